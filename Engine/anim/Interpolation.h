// The per-type rules of keyframed evaluation for the numeric and geometric
// value types: the two-key blend InterpolateValue (also used with u = 2 to
// reflect a key through its neighbour) and the four-point curve
// CatmullRomCurve<T> (Setup once, then Evaluate, which clamps u to [0, 1]).
#pragma once

#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector.h"

#include <cstdint>

namespace AnimInterpolation {

// u not above 0 (or not a number) gives 0; u not below 1 gives 1.
inline float ClampUnit(float u)
{
    if (!(u > 0.0f))
        return 0.0f;
    return u < 1.0f ? u : 1.0f;
}

// The Catmull-Rom coefficients of one component, in single precision.
struct Cubic {
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;

    void Setup(float p0, float p1, float p2, float p3)
    {
        a = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
        b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
        c = -0.5f * p0 + 0.5f * p2;
        d = p1;
    }
    // u already clamped.
    float At(float u) const { return ((a * u + b) * u + c) * u + d; }
};

// Truncated toward zero; values outside the int range (and NaN) saturate
// instead of being undefined.
inline int TruncToInt(double v)
{
    if (!(v > -2147483648.0))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int>(v);
}

} // namespace AnimInterpolation

inline bool InterpolateValue(bool a, bool b, float u)
{
    return u >= 0.5f ? b : a;
}

inline int InterpolateValue(int a, int b, float u)
{
    float step = u * static_cast<float>(int64_t(b) - int64_t(a));
    return AnimInterpolation::TruncToInt(double(a) + double(AnimInterpolation::TruncToInt(step)));
}

inline float InterpolateValue(float a, float b, float u)
{
    return a + (b - a) * u;
}

inline Vector3 InterpolateValue(const Vector3& a, const Vector3& b, float u)
{
    return {InterpolateValue(a.x, b.x, u), InterpolateValue(a.y, b.y, u), InterpolateValue(a.z, b.z, u)};
}

inline Color InterpolateValue(const Color& a, const Color& b, float u)
{
    return {InterpolateValue(a.r, b.r, u), InterpolateValue(a.g, b.g, u), InterpolateValue(a.b, b.b, u),
            InterpolateValue(a.a, b.a, u)};
}

// Angles are blended as plain numbers, never wrapped.
inline Polar InterpolateValue(const Polar& a, const Polar& b, float u)
{
    return {InterpolateValue(a.mR, b.mR, u), InterpolateValue(a.mTheta, b.mTheta, u),
            InterpolateValue(a.mPhi, b.mPhi, u)};
}

// Short arc; not normalised.
inline Quaternion InterpolateValue(const Quaternion& a, const Quaternion& b, float u)
{
    Quaternion out;
    Slerp(a, b, u, out);
    return out;
}

inline Transform InterpolateValue(const Transform& a, const Transform& b, float u)
{
    return {InterpolateValue(a.mRot, b.mRot, u), InterpolateValue(a.mTrans, b.mTrans, u)};
}

template <class T>
class CatmullRomCurve;

// A segment is true wherever its earlier key is, and for u > 0 also whenever
// a coefficient other than D is not zero.
template <>
class CatmullRomCurve<bool> {
public:
    void Setup(bool p0, bool p1, bool p2, bool p3)
    {
        AnimInterpolation::Cubic cubic;
        cubic.Setup(p0 ? 1.0f : 0.0f, p1 ? 1.0f : 0.0f, p2 ? 1.0f : 0.0f, p3 ? 1.0f : 0.0f);
        mCubic.Setup(0.0f, 0.0f, 0.0f, 0.0f);
        mCubic.a = cubic.a != 0.0f ? 1.0f : 0.0f;
        mCubic.b = cubic.b != 0.0f ? 1.0f : 0.0f;
        mCubic.c = cubic.c != 0.0f ? 1.0f : 0.0f;
        mCubic.d = cubic.d != 0.0f ? 1.0f : 0.0f;
    }
    bool Evaluate(float u) const { return mCubic.At(AnimInterpolation::ClampUnit(u)) != 0.0f; }

private:
    AnimInterpolation::Cubic mCubic;
};

// Coefficients and result truncated toward zero.
template <>
class CatmullRomCurve<int> {
public:
    void Setup(int p0, int p1, int p2, int p3)
    {
        AnimInterpolation::Cubic cubic;
        cubic.Setup(float(p0), float(p1), float(p2), float(p3));
        mCubic.a = float(AnimInterpolation::TruncToInt(cubic.a));
        mCubic.b = float(AnimInterpolation::TruncToInt(cubic.b));
        mCubic.c = float(AnimInterpolation::TruncToInt(cubic.c));
        mCubic.d = float(AnimInterpolation::TruncToInt(cubic.d));
    }
    int Evaluate(float u) const { return AnimInterpolation::TruncToInt(mCubic.At(AnimInterpolation::ClampUnit(u))); }

private:
    AnimInterpolation::Cubic mCubic;
};

template <>
class CatmullRomCurve<float> {
public:
    void Setup(float p0, float p1, float p2, float p3) { mCubic.Setup(p0, p1, p2, p3); }
    float Evaluate(float u) const { return mCubic.At(AnimInterpolation::ClampUnit(u)); }

private:
    AnimInterpolation::Cubic mCubic;
};

template <>
class CatmullRomCurve<Vector3> {
public:
    void Setup(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3)
    {
        mX.Setup(p0.x, p1.x, p2.x, p3.x);
        mY.Setup(p0.y, p1.y, p2.y, p3.y);
        mZ.Setup(p0.z, p1.z, p2.z, p3.z);
    }
    Vector3 Evaluate(float u) const
    {
        u = AnimInterpolation::ClampUnit(u);
        return {mX.At(u), mY.At(u), mZ.At(u)};
    }

private:
    AnimInterpolation::Cubic mX, mY, mZ;
};

template <>
class CatmullRomCurve<Color> {
public:
    void Setup(const Color& p0, const Color& p1, const Color& p2, const Color& p3)
    {
        mR.Setup(p0.r, p1.r, p2.r, p3.r);
        mG.Setup(p0.g, p1.g, p2.g, p3.g);
        mB.Setup(p0.b, p1.b, p2.b, p3.b);
        mA.Setup(p0.a, p1.a, p2.a, p3.a);
    }
    Color Evaluate(float u) const
    {
        u = AnimInterpolation::ClampUnit(u);
        return {mR.At(u), mG.At(u), mB.At(u), mA.At(u)};
    }

private:
    AnimInterpolation::Cubic mR, mG, mB, mA;
};

template <>
class CatmullRomCurve<Polar> {
public:
    void Setup(const Polar& p0, const Polar& p1, const Polar& p2, const Polar& p3)
    {
        mCurve.Setup(AsVector(p0), AsVector(p1), AsVector(p2), AsVector(p3));
    }
    Polar Evaluate(float u) const
    {
        Vector3 v = mCurve.Evaluate(u);
        return {v.x, v.y, v.z};
    }

private:
    static Vector3 AsVector(const Polar& p) { return {p.mR, p.mTheta, p.mPhi}; }
    CatmullRomCurve<Vector3> mCurve;
};

// The pyramidal spline through the four rotations, normalised.
template <>
class CatmullRomCurve<Quaternion> {
public:
    void Setup(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, const Quaternion& p3)
    {
        mPoints[0] = p0;
        mPoints[1] = p1;
        mPoints[2] = p2;
        mPoints[3] = p3;
    }
    Quaternion Evaluate(float u) const
    {
        Quaternion out;
        mPoints[0].CatmullRom(AnimInterpolation::ClampUnit(u), out);
        out.Normalize();
        return out;
    }

private:
    Quaternion mPoints[4];
};

template <>
class CatmullRomCurve<Transform> {
public:
    void Setup(const Transform& p0, const Transform& p1, const Transform& p2, const Transform& p3)
    {
        mRot.Setup(p0.mRot, p1.mRot, p2.mRot, p3.mRot);
        mTrans.Setup(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans);
    }
    Transform Evaluate(float u) const { return {mRot.Evaluate(u), mTrans.Evaluate(u)}; }

private:
    CatmullRomCurve<Quaternion> mRot;
    CatmullRomCurve<Vector3> mTrans;
};
