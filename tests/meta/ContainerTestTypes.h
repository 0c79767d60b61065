// Types of the container tests (builders in ContainerTestTypes.cpp).
#pragma once

#include "MetaTestTypes.h"

#include "core/IntrusiveSet.h"
#include "meta/ContainerDescriptions.h"

// Targets of Ptr elements; no description of their own.
struct TestTarget {
    int mValue = 0;
};
struct TestOtherTarget {
    int mValue = 0;
};

// Its equivalence compares mValue and counts its calls.
struct TestTally {
    int mValue = 0;
    static inline int sCompared = 0;
};

// Its serializer numbers the calls into mValue and fails the one numbered
// sFailAt.
struct TestPicky {
    int mValue = 0;
    static inline int sCalls = 0;
    static inline int sFailAt = 0;
};

// Containers as members.
struct TestHolder {
    DCArray<TestInner> mArray;
    Map<int, TestInner> mMap;
    Deque<TestInner> mDeque;
};
struct TestWithArray {
    DCArray<String> mNames;
    int mAfter = 0;
};

// Elements of an intrusive set, ordered by mKey.
struct TestKeyTag {};
struct TestKeyed : IntrusiveSetHook<TestKeyTag> {
    int mKey = 0;
    String mName;
};

template <>
struct IntrusiveSetKeyOf<int, TestKeyed, TestKeyTag> {
    static const int& Get(const TestKeyed& element) { return element.mKey; }
};

using TestKeyedSet = IntrusiveSet<int, TestKeyed, TestKeyTag>;

META_STRUCT_NAME(TestTarget);
META_STRUCT_NAME(TestOtherTarget);
META_STRUCT_NAME(TestTally);
META_STRUCT_NAME(TestPicky);
META_STRUCT_NAME(TestHolder);
META_STRUCT_NAME(TestWithArray);
META_STRUCT_NAME(TestKeyTag);
META_STRUCT_NAME(TestKeyed);

META_DECLARE_BUILDER(TestTally);
META_DECLARE_BUILDER(TestPicky);
META_DECLARE_BUILDER(TestHolder);
META_DECLARE_BUILDER(TestWithArray);
META_DECLARE_BUILDER(TestKeyed);
