// The evaluation shared by keyframed values and compressed key lists: the
// segment search over ascending key times and the choice, by the tangent
// modes of the segment's two keys, between the two-key blend, the held key
// and the four-point curve. Keys come through an accessor:
//   float Time(int) const; const T& Value(int) const; int Mode(int) const;
//   float Recip(int lo, int hi) const;  // 1 / gap of the segment, or 0
#pragma once

#include "anim/AnimatedValueInterface.h"
#include "anim/AnimatedValueTypes.h"
#include "anim/ComputedValueData.h"
#include "anim/Interpolation.h"
#include "anim/SwitchedInterpolation.h"
#include "anim/VertexSampleInterpolation.h"

#include <cstdint>

// Stored as 2-bit codes (the mode minus one) in compressed keys.
enum AnimTangentMode : int32_t {
    eTangentUnknown = 0,
    eTangentStepped = 1,
    eTangentKnot = 2,
    eTangentSmooth = 3,
    eTangentFlat = 4,
};

namespace AnimKeys {

// The value at a time; at least one key.
template <class T, class Keys>
T Evaluate(const Keys& keys, int n, float time)
{
    if (time < keys.Time(0) || n == 1)
        return keys.Value(0);
    if (time >= keys.Time(n - 1))
        return keys.Value(n - 1);
    int lo = 0;
    int hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) >> 1;
        if (keys.Time(mid) > time)
            hi = mid;
        else
            lo = mid;
    }
    const T& a = keys.Value(lo);
    const T& b = keys.Value(hi);
    const int modeLo = keys.Mode(lo);
    const int modeHi = keys.Mode(hi);
    const float u = (time - keys.Time(lo)) * keys.Recip(lo, hi);
    if (modeLo == eTangentKnot && modeHi == eTangentKnot)
        return InterpolateValue(a, b, u);
    if (modeLo == eTangentStepped)
        return a;
    T p0;
    switch (modeLo) {
    case eTangentFlat:
        p0 = b;
        break;
    case eTangentSmooth:
        p0 = lo >= 1 ? keys.Value(lo - 1) : a;
        break;
    default:
        p0 = InterpolateValue(b, a, 2.0f);
        break;
    }
    T p3;
    switch (modeHi) {
    case eTangentFlat:
        p3 = a;
        break;
    case eTangentSmooth:
        p3 = hi + 1 < n ? keys.Value(hi + 1) : b;
        break;
    default:
        p3 = InterpolateValue(a, b, 2.0f);
        break;
    }
    CatmullRomCurve<T> curve;
    curve.Setup(p0, a, b, p3);
    return curve.Evaluate(u);
}

// A value's result into its record: the value part with contribution 1, or
// for an additive value the additive part with contribution 0; the other
// part is left as it was.
template <class T>
void Store(void* record, uint32_t flags, const T& value)
{
    auto& out = *static_cast<ComputedValueData<T>*>(record);
    if ((flags & eAnimValueAdditive) != 0) {
        out.mAdditiveValue = value;
        out.SetContribution(0.0f);
    } else {
        out.mValue = value;
        out.SetContribution(1.0f);
    }
}

// The result of a value with n keys into its record: the value part with
// contribution 1, or for an additive value the additive part with
// contribution 0; without keys the type's empty value with contribution 0.
template <class T, class Keys>
void Compute(void* record, uint32_t flags, const Keys& keys, int n, float time)
{
    if (n == 0) {
        auto& out = *static_cast<ComputedValueData<T>*>(record);
        if ((flags & eAnimValueAdditive) != 0)
            out.mAdditiveValue = AnimatedValueType<T>::EmptyAdditive();
        else
            out.mValue = AnimatedValueType<T>::Empty();
        out.SetContribution(0.0f);
        return;
    }
    Store<T>(record, flags, Evaluate<T>(keys, n, time));
}

} // namespace AnimKeys
