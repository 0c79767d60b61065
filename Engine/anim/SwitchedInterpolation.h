// The per-type rules of keyframed evaluation for the value types without
// arithmetic: texts, script enumerations, animation-or-chore references,
// phoneme keys and resource handles. Each picks one of the keys (or a fixed
// default); nothing is blended and no resource is loaded.
#pragma once

#include "anim/AnimOrChore.h"
#include "anim/PhonemeKey.h"
#include "anim/ScriptEnum.h"
#include "core/String.h"
#include "meta/Handle.h"

template <class T>
class CatmullRomCurve;

// The nearer key; a tie goes to the later one.
template <class T>
class SwitchedCurve {
public:
    void Setup(const T&, const T& p1, const T& p2, const T&)
    {
        mP1 = p1;
        mP2 = p2;
    }
    T Evaluate(float u) const { return u < 0.5f ? mP1 : mP2; }

private:
    T mP1;
    T mP2;
};

inline String InterpolateValue(const String& a, const String& b, float u)
{
    return u >= 0.5f ? b : a;
}

inline ScriptEnum InterpolateValue(const ScriptEnum& a, const ScriptEnum& b, float u)
{
    return u >= 0.5f ? b : a;
}

// Both handles come from the same value.
inline AnimOrChore InterpolateValue(const AnimOrChore& a, const AnimOrChore& b, float u)
{
    return u >= 0.5f ? b : a;
}

template <>
class CatmullRomCurve<String> : public SwitchedCurve<String> {};
template <>
class CatmullRomCurve<ScriptEnum> : public SwitchedCurve<ScriptEnum> {};
template <>
class CatmullRomCurve<AnimOrChore> : public SwitchedCurve<AnimOrChore> {};

// The earlier key, whatever u: two knot keys hold the earlier one.
inline PhonemeKey InterpolateValue(const PhonemeKey& a, const PhonemeKey&, float)
{
    return a;
}

// A key has no sums or scalings; every point of the curve comes out as the
// default key.
template <>
class CatmullRomCurve<PhonemeKey> {
public:
    void Setup(const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, const PhonemeKey&) {}
    PhonemeKey Evaluate(float) const { return PhonemeKey(); }
};

// The later key, whatever u: two knot keys give the later one from the
// earlier key's time on.
template <class R>
Handle<R> InterpolateValue(const Handle<R>&, const Handle<R>& b, float)
{
    return b;
}

// Only the fourth point is kept; it is the answer whatever u.
template <class R>
class CatmullRomCurve<Handle<R>> {
public:
    void Setup(const Handle<R>&, const Handle<R>&, const Handle<R>&, const Handle<R>& p3) { mP3 = p3; }
    Handle<R> Evaluate(float) const { return mP3; }

private:
    Handle<R> mP3;
};
