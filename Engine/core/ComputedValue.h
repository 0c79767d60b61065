// Computed values: the short-lived result of one evaluation of an animated
// property of a reflected type. The requester creates one through the type's
// eMetaOpCreateComputedValue, lets the animated value write into the data
// part (through GetValue), asks HasContribution and then blends or copies the
// result into the property with ComputeValue.
#pragma once

#include "core/GPool.h"
#include "core/Transform.h"

#include <cstddef>

class ComputedValueBase {
public:
    virtual ~ComputedValueBase() = default;
    virtual void* GetValue() = 0;
    virtual const void* GetValueConst() const = 0;
    virtual bool HasContribution() const = 0;
    virtual void ComputeValue(void* output, float weight) = 0;
};

// The data part shared by every computed value; animated values write into
// it through a pointer to mValue.
template <class T>
class ComputedValue : public ComputedValueBase {
public:
    T mValue{};
    T mAdditiveValue{};
    float mContribution = 0.0f;
    float mAdditiveMix = 1.0f;

    void* GetValue() override { return &mValue; }
    const void* GetValueConst() const override { return &mValue; }
};

// Translation and rotation contribute apart: mContribution is the
// translation's, mRotContribution the rotation's.
template <>
class ComputedValue<Transform> : public ComputedValueBase {
public:
    Transform mValue;
    Transform mAdditiveValue;
    float mContribution = 0.0f;
    float mRotContribution = 0.0f;
    float mAdditiveMix = 1.0f;

    void* GetValue() override { return &mValue; }
    const void* GetValueConst() const override { return &mValue; }
};

// The concrete form per value type; each type family specialises ComputeValue
// and HasContribution where its blending differs.
template <class T>
class ComputedValueDerived;

// Blocks come from the smallest size-class pool that holds the object; null
// when the pool is exhausted.
template <class Derived>
struct ComputedValuePool {
    static void* Alloc() noexcept { return GPoolBySize<Derived>::Alloc("ComputedValueDerived"); }
    static void Free(void* block) { GPoolBySize<Derived>::Free(block); }
};

// Contributions at or below this count as none.
constexpr float kComputedValueMinContribution = 1e-6f;
