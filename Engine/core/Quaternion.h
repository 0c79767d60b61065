// Rotations as quaternions (x, y, z, w; w last; identity (0, 0, 0, 1)), their
// Euler, axis-angle and rotation-vector forms, interpolation and the 32- and
// 48-bit compressed forms of the animation keys.
#pragma once

#include "core/Vector.h"

#include <cstdint>

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}

    constexpr bool operator==(const Quaternion& o) const = default;

    static constexpr float Dot(const Quaternion& a, const Quaternion& b)
    {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    constexpr Quaternion Conjugate() const { return {-x, -y, -z, w}; }

    // A length below kMathZeroLength gives the identity.
    void Normalize();
    // Not normalized afterwards.
    void Slerp(const Quaternion& other, float t, Quaternion& out) const;
    // Rz(z) · Ry(y) · Rx(x), x applied first; normalized.
    void SetEuler(float x, float y, float z);
    // Angles about x, y and z (heading, attitude, bank); not the exact
    // inverse of SetEuler, whose order of composition differs.
    void GetEuler(float& out1, float& out2, float& out3) const;
    void GetAxisAngle(Vector3& axis, float& angle) const;
    void SetFromRotationVector(const Vector3& v);
    void GetRotationVector(Vector3& out) const;
    // Only for a direction of unit length (within 1e-6); otherwise unchanged.
    void SetDirection(const Vector3& d);
    // On this and the three quaternions that follow it in memory; the curve
    // runs from this[1] to this[2].
    void CatmullRom(float t, Quaternion& out) const;

    // q v q⁻¹ for a unit q.
    static Vector3 RotateVector(const Vector3& v, const Quaternion& q);
    // Whether a and b turn each constant axis to within 89 degrees of each other.
    static bool IsRotationClose(const Quaternion& a, const Quaternion& b);
    // The same with the limit 0.015 × s degrees.
    static bool IsRotationWithin(const Quaternion& a, const Quaternion& b, float s);

    // Both normalize this quaternion first (in place).
    uint32_t Compress32();
    void Decompress32(uint32_t bits);
    // 48 bits in the low bits of the result.
    uint64_t Compress48();
    void Decompress48(uint64_t bits);

    // The half turn about the up axis (axis · sin(π/2), cos(π/2), normalized,
    // in float); read by the renderer's effect matrices. A constant, so that
    // static initialisers elsewhere see it too.
    static const Quaternion kHalfTurnAboutUp;
};

// Inline: it runs per vertex and per node on the frame's paths.
inline Vector3 Quaternion::RotateVector(const Vector3& v, const Quaternion& q)
{
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return {(1.0f - 2.0f * yy - 2.0f * zz) * v.x + (2.0f * xy - 2.0f * wz) * v.y + (2.0f * xz + 2.0f * wy) * v.z,
            (2.0f * xy + 2.0f * wz) * v.x + (1.0f - 2.0f * xx - 2.0f * zz) * v.y + (2.0f * yz - 2.0f * wx) * v.z,
            (2.0f * xz - 2.0f * wy) * v.x + (2.0f * yz + 2.0f * wx) * v.y + (1.0f - 2.0f * xx - 2.0f * yy) * v.z};
}

inline constexpr Quaternion Quaternion::kHalfTurnAboutUp{0.0f, 1.0f, 0.0f, -0x1.777a5cp-25f};

// Hamilton product, a applied after b: (a × b) v = a (b v).
Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b);

// The same as Quaternion::Slerp.
void Slerp(const Quaternion& a, const Quaternion& b, float t, Quaternion& out);
