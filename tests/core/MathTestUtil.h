// Double-precision references for the math tests: rotations and matrices
// computed from the textbook definitions (Hamilton products, axis-angle,
// explicit matrix products), never through the engine's own code.
#pragma once

#include "core/Quaternion.h"
#include "core/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace MathTest {

constexpr double kPi = 3.14159265358979323846;

struct DVec {
    double x = 0, y = 0, z = 0;

    DVec operator+(const DVec& o) const { return {x + o.x, y + o.y, z + o.z}; }
    DVec operator-(const DVec& o) const { return {x - o.x, y - o.y, z - o.z}; }
    DVec operator*(double s) const { return {x * s, y * s, z * s}; }
    double Dot(const DVec& o) const { return x * o.x + y * o.y + z * o.z; }
    DVec Cross(const DVec& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double Length() const { return std::sqrt(Dot(*this)); }
    // A zero vector gives NaN components, since 0 · (1 / 0) has no value. Callers must handle zero
    // length themselves.
    DVec Unit() const { return *this * (1.0 / Length()); }
};

// (x, y, z) is the vector part and w the scalar part; the default value is the identity rotation.
struct DQuat {
    double x = 0, y = 0, z = 0, w = 1;

    DQuat operator*(const DQuat& o) const
    {
        return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
                w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
    }
    // Equals the inverse only at unit length, which Rotate and RotationDistance's reading of a⁻¹ b
    // rely on.
    DQuat Conjugate() const { return {-x, -y, -z, w}; }
    DVec Rotate(const DVec& v) const
    {
        // Sandwiches v, as a quaternion with w = 0, between q and its conjugate. A q of length 2
        // would scale the result by 4.
        DQuat r = *this * DQuat{v.x, v.y, v.z, 0} * Conjugate();
        return {r.x, r.y, r.z};
    }
};

inline DVec ToD(const Vector3& v) { return {v.x, v.y, v.z}; }
inline DQuat ToD(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
inline Quaternion ToF(const DQuat& q) { return Quaternion(float(q.x), float(q.y), float(q.z), float(q.w)); }
inline Vector3 ToF(const DVec& v) { return Vector3(float(v.x), float(v.y), float(v.z)); }

inline DQuat AxisAngle(DVec axis, double angle)
{
    // The axis may have any nonzero length. A quarter turn about z gives (0, 0, 0.7071, 0.7071),
    // because the quaternion holds the half angle.
    axis = axis.Unit();
    double s = std::sin(angle / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}

// The angle of the rotation that takes a to b (q and -q are one rotation).
inline double RotationDistance(const DQuat& a, const DQuat& b)
{
    DQuat d = a.Conjugate() * b;
    double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
    // The result lies between 0 and π. The absolute value merges q and -q, the division allows for
    // float inputs that are not quite unit, and min keeps rounding from pushing acos past 1.
    return 2.0 * std::acos(std::min(1.0, std::fabs(d.w) / len));
}

// Uniformly distributed unit quaternions.
inline DQuat RandomRotation(std::mt19937& rng)
{
    // Four independent normal values have no preferred direction in four dimensions, so scaling
    // them to unit length spreads the rotations evenly.
    std::normal_distribution<double> n;
    DQuat q{n(rng), n(rng), n(rng), n(rng)};
    double len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

// The tolerance applies to each component, not to the distance between the vectors.
inline void ExpectNear(const Vector3& actual, const DVec& expected, double tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace MathTest
