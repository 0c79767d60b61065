// Computed values of the animated value types and of script enumerations:
// the record an evaluation of a property fills (its data part is laid out as
// ComputedValueData<T>, so mixers and animated values write into it through
// GetValue), and how its result is blended into the property with a weight.
// Handles have theirs beside Handle<T>.
#pragma once

#include "anim/AnimatedValueTypes.h"
#include "anim/ComputedValueData.h"
#include "core/ComputedValue.h"

#include <type_traits>

namespace ComputedValueBlend {

inline float Toward(float target, float value, float t)
{
    return target + t * (value - target);
}

// The target moved toward value by t, as the type blends.
template <class T>
void Apply(T& target, const T& value, float t)
{
    if constexpr (std::is_same_v<T, float>) {
        target = Toward(target, value, t);
    } else if constexpr (std::is_same_v<T, int>) {
        // The difference in integers, the product in floating point.
        target = target + static_cast<int>(t * static_cast<float>(value - target));
    } else if constexpr (std::is_same_v<T, Vector3>) {
        target = Vector3(Toward(target.x, value.x, t), Toward(target.y, value.y, t), Toward(target.z, value.z, t));
    } else if constexpr (std::is_same_v<T, Polar>) {
        target = Polar(Toward(target.mR, value.mR, t), Toward(target.mTheta, value.mTheta, t),
                       Toward(target.mPhi, value.mPhi, t));
    } else if constexpr (std::is_same_v<T, Color>) {
        target = Color{Toward(target.r, value.r, t), Toward(target.g, value.g, t), Toward(target.b, value.b, t),
                       Toward(target.a, value.a, t)};
    } else if constexpr (std::is_same_v<T, Quaternion>) {
        Quaternion out;
        Slerp(target, value, t, out);
        target = out;
    } else if constexpr (std::is_same_v<T, PhonemeKey>) {
        // A lip-sync key is never blended into its target.
    } else {
        // bool, String, ScriptEnum, AnimOrChore: taken whole from half on.
        if (t >= 0.5f)
            target = value;
    }
}

} // namespace ComputedValueBlend

// The fresh record: the replacing value empty, the additive part neutral, no
// contribution, the additive parts of lower layers let through fully.
template <class T>
class ComputedValueDerived : public ComputedValue<T> {
public:
    static void* operator new(size_t) noexcept { return ComputedValuePool<ComputedValueDerived>::Alloc(); }
    static void operator delete(void* block) { ComputedValuePool<ComputedValueDerived>::Free(block); }

    ComputedValueDerived()
    {
        this->mValue = AnimatedValueType<T>::Empty();
        this->mAdditiveValue = AnimatedValueType<T>::Default();
    }

    bool HasContribution() const override
    {
        if constexpr (std::is_same_v<T, Transform>)
            return this->mContribution > kComputedValueMinContribution ||
                   this->mRotContribution > kComputedValueMinContribution;
        else
            return this->mContribution > kComputedValueMinContribution;
    }

    void ComputeValue(void* output, float weight) override
    {
        if (output == nullptr)
            return;
        T& target = *static_cast<T*>(output);
        if constexpr (std::is_same_v<T, Transform>) {
            const float t = this->mContribution * weight;
            ComputedValueBlend::Apply(target.mTrans, this->mValue.mTrans, t);
            ComputedValueBlend::Apply(target.mRot, this->mValue.mRot, this->mRotContribution * weight);
        } else {
            ComputedValueBlend::Apply(target, this->mValue, this->mContribution * weight);
        }
    }
};

namespace ComputedValueDetail {

// User data: the address of the ComputedValueBase pointer to fill; an
// exhausted pool leaves null there and still succeeds.
template <class T>
MetaOpResult CreateComputedValue(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (userData == nullptr)
        return eMetaOpFail;
    *static_cast<ComputedValueBase**>(userData) = new ComputedValueDerived<T>();
    return eMetaOpSuccess;
}

} // namespace ComputedValueDetail

namespace Meta {

// The computed-value registration group of the value types: the
// create-computed-value operation of Vector3, Quaternion, Transform, float,
// int, bool, String, Color, AnimOrChore, PhonemeKey and Polar, in that order.
void RegisterComputedValueCreators();

} // namespace Meta
