// Types described for the reflection tests (builders in MetaTestTypes.cpp).
#pragma once

#include "core/DCArray.h"
#include "core/Long32.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/EnumBase.h"
#include "meta/MetaDescribe.h"

#include <cstdint>

// The small object of the byte fixture.
struct TestSmall {
    bool mOn = false;
    bool mOff = false;
    int mValue = 0;
    String mText;
};

struct TestInner {
    int mCount = 0;
    String mLabel;
};

struct TestBase {
    float mWeight = 0.0f;
};

// Every built-in member kind, a nested described struct and a base class.
struct TestRecord : TestBase {
    bool mFlag = false;
    int mInt = 0;
    Long32 mLong{0};
    ULong32 mULong{0};
    unsigned int mUInt = 0;
    float mFloat = 0.0f;
    uint64_t mBig = 0;
    String mName;
    TestInner mInner;
    Symbol mSymbol;
};

// Base classes at non-zero offsets, two levels deep:
// TestTop = {TestPad, TestMid = {TestLeft, TestBase}}.
struct TestPad {
    double mPad = 0.0;
};
struct TestLeft {
    uint64_t mLeft = 0;
};
struct TestMid : TestLeft, TestBase {
    int mMid = 0;
};
struct TestTop : TestPad, TestMid {
    int mTop = 0;
};
struct TestUnrelated {
    int mValue = 0;
};

// Member flags: mSkipped is not serialised, mUnblocked carries the no-block
// flag, mQuiet is left out of the object state.
struct TestFlagged {
    int mSkipped = 0;
    String mUnblocked;
    int mQuiet = 0;
    TestInner mInner;
};

// A type flagged as not serialised, and one whose members all are.
struct TestOwnerSerialized {
    int mValue = 0;
};
struct TestAllSkipped {
    int mA = 0;
    String mB;
};

// Left out of the object-state checksum as a type.
struct TestStateless {
    int mValue = 0;
};

// Two layouts with the same members in the same order but different names,
// sizes and offsets: their version CRCs agree.
struct TestLayoutA {
    int mCount = 0;
    String mLabel;
};
struct TestLayoutB {
    char mPadding[12] = {};
    int mCount = 0;
    String mLabel;
};
// Like TestLayoutA with one member renamed.
struct TestLayoutRenamed {
    int mNumber = 0;
    String mLabel;
};
// Contains TestLayoutA: changes with it.
struct TestLayoutOuter {
    TestLayoutA mA;
};

// Types found by file extension.
struct TestChore {
    int mValue = 0;
};
struct TestSoundData {
    int mValue = 0;
};

// A reflected enumeration: its value follows the EnumBase sub-object.
struct TestEnum : EnumBase {
    int32_t mVal = 0;
};

// Containers reached through their ContainerInterface base.
struct TestIntArray : DCArray<int> {};
struct TestFloatArray : DCArray<float> {};

// A described type that no test calls: its hook is set before main.
struct TestNeverCalled {
    int mValue = 0;
};

// For the type-name table.
template <class T>
struct TestHandle {};

META_STRUCT_NAME(TestSmall);
META_STRUCT_NAME(TestInner);
META_STRUCT_NAME(TestBase);
META_STRUCT_NAME(TestRecord);
META_STRUCT_NAME(TestPad);
META_STRUCT_NAME(TestLeft);
META_STRUCT_NAME(TestMid);
META_STRUCT_NAME(TestTop);
META_STRUCT_NAME(TestUnrelated);
META_STRUCT_NAME(TestFlagged);
META_STRUCT_NAME(TestOwnerSerialized);
META_STRUCT_NAME(TestAllSkipped);
META_STRUCT_NAME(TestStateless);
META_STRUCT_NAME(TestLayoutA);
META_STRUCT_NAME(TestLayoutB);
META_STRUCT_NAME(TestLayoutRenamed);
META_STRUCT_NAME(TestLayoutOuter);
META_TYPE_NAME(TestChore, "class Chore");
META_TYPE_NAME(TestSoundData, "class SoundData");
META_STRUCT_NAME(TestEnum);
META_STRUCT_NAME(TestIntArray);
META_STRUCT_NAME(TestFloatArray);
META_STRUCT_NAME(TestNeverCalled);

template <class T>
struct MetaTypeName<TestHandle<T>> {
    static constexpr auto kName = kMetaTemplateName<"class Handle", MetaTypeName<T>::kName>;
};

META_DECLARE_BUILDER(TestSmall);
META_DECLARE_BUILDER(TestInner);
META_DECLARE_BUILDER(TestBase);
META_DECLARE_BUILDER(TestRecord);
META_DECLARE_BUILDER(TestPad);
META_DECLARE_BUILDER(TestLeft);
META_DECLARE_BUILDER(TestMid);
META_DECLARE_BUILDER(TestTop);
META_DECLARE_BUILDER(TestUnrelated);
META_DECLARE_BUILDER(TestFlagged);
META_DECLARE_BUILDER(TestOwnerSerialized);
META_DECLARE_BUILDER(TestAllSkipped);
META_DECLARE_BUILDER(TestStateless);
META_DECLARE_BUILDER(TestLayoutA);
META_DECLARE_BUILDER(TestLayoutB);
META_DECLARE_BUILDER(TestLayoutRenamed);
META_DECLARE_BUILDER(TestLayoutOuter);
META_DECLARE_BUILDER(TestChore);
META_DECLARE_BUILDER(TestSoundData);
META_DECLARE_BUILDER(TestEnum);
META_DECLARE_BUILDER(TestIntArray);
META_DECLARE_BUILDER(TestFloatArray);
META_DECLARE_BUILDER(TestNeverCalled);

template <class T>
MetaClassDescription* Describe()
{
    return MetaClassDescriptionStore<T>::Get();
}
