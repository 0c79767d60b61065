/*
 * Builds, converts, blends and packs rotations held as unit quaternions. Blending rests on the
 * free Slerp, which CatmullRom chains six times, and the closeness tests compare turned axes, so q
 * and -q count as equal. The packed forms code the axis in absolute values through
 * CompressedDirection, with the signs in bits of their own and w as the square root of its
 * distance from 1. The packing and unpacking functions of one width must agree on bit positions,
 * scale and last row.
 */
#include "core/Quaternion.h"

#include "core/CompressedDirection.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSlerpTolerance = 1e-6f;
constexpr float kAxisAngleTolerance = 1e-6f;
// Compared with x * y + z * w, which is half the sine of the third angle: 0.499 is reached at
// about 86.4 degrees.
constexpr float kGimbalTest = 0.499f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kDegToRad = 0.017453292f;

// Both rotations applied to each constant axis; false as soon as a pair lies
// further apart than limit (radians).
bool AxesWithin(const Quaternion& a, const Quaternion& b, float limit)
{
    for (const Vector3& axis : Vector3::kAxes) {
        float dot = Vector3::Dot(Quaternion::RotateVector(axis, a), Quaternion::RotateVector(axis, b));
        // Below -1 only by rounding: acos would give NaN and pass the test.
        if (dot < 1.0f && std::acos(std::max(dot, -1.0f)) > limit)
            return false;
    }
    return true;
}

// Fills x, y and z so that they make a unit quaternion with w: for w = 0.5 the direction is scaled
// to length 0.866. A direction of almost no length is left unscaled, which avoids a division by
// zero. The sign bits put back what AxisIndex dropped.
void SetAxisPart(Quaternion& q, Vector3 direction, float w, uint32_t signBits)
{
    float length = direction.Length();
    if (length >= kMathZeroLength)
        direction = direction * (std::sqrt(std::max(0.0f, 1.0f - w * w)) / length);
    q.x = (signBits & 1) ? -direction.x : direction.x;
    q.y = (signBits & 2) ? -direction.y : direction.y;
    q.z = (signBits & 4) ? -direction.z : direction.z;
}

uint32_t AxisIndex(const Quaternion& q, uint32_t lastRow)
{
    // Absolute values fold the eight octants into one, so the index spends no bits on signs; the
    // callers store those themselves.
    Vector3 v(std::fabs(q.x), std::fabs(q.y), std::fabs(q.z));
    float length = v.Length();
    if (length < kMathZeroLength)
        return 0;
    return CompressedDirection::Encode(v / length, lastRow);
}

} // namespace

void Quaternion::Normalize()
{
    float length = std::sqrt(x * x + y * y + z * z + w * w);
    if (length < kMathZeroLength) {
        *this = Quaternion();
        return;
    }
    x /= length;
    y /= length;
    z /= length;
    w /= length;
}

void Quaternion::Slerp(const Quaternion& other, float t, Quaternion& out) const
{
    ::Slerp(*this, other, t, out);
}

Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

void Slerp(const Quaternion& a, const Quaternion& b, float t, Quaternion& out)
{
    float c = Quaternion::Dot(a, b);
    Quaternion to = b;
    // q and -q are the same rotation; turning b round when the dot product is negative makes the
    // blend take the shorter arc.
    if (c < 0.0f) {
        c = -c;
        to = Quaternion(-b.x, -b.y, -b.z, -b.w);
    }
    float s0;
    float s1;
    // For nearly equal inputs sinTheta approaches 0, so the weights become linear. A dot product
    // rounded above 1 also lands there and never reaches acos. Otherwise, at 60 degrees of arc and
    // t = 0.5, both weights are 0.5 / 0.866 = 0.577.
    if (1.0f - c > kSlerpTolerance) {
        float theta = std::acos(c);
        float sinTheta = std::sin(theta);
        s0 = std::sin((1.0f - t) * theta) / sinTheta;
        s1 = std::sin(t * theta) / sinTheta;
    } else {
        s0 = 1.0f - t;
        s1 = t;
    }
    out = Quaternion(s0 * a.x + s1 * to.x, s0 * a.y + s1 * to.y, s0 * a.z + s1 * to.z, s0 * a.w + s1 * to.w);
}

void Quaternion::SetEuler(float ax, float ay, float az)
{
    float sx = std::sin(ax * 0.5f), cx = std::cos(ax * 0.5f);
    float sy = std::sin(ay * 0.5f), cy = std::cos(ay * 0.5f);
    float sz = std::sin(az * 0.5f), cz = std::cos(az * 0.5f);
    w = cx * cy * cz + sx * sy * sz;
    x = sx * cy * cz - cx * sy * sz;
    y = cx * sy * cz + sx * cy * sz;
    z = cx * cy * sz - sx * sy * cz;
    Normalize();
}

void Quaternion::GetEuler(float& out1, float& out2, float& out3) const
{
    float test = x * y + z * w;
    // Near the poles the first and second angles turn about the same line, so the first is set to
    // 0 and the second takes the whole turn. This also keeps the asin argument below within 0.998.
    if (test > kGimbalTest) {
        out1 = 0.0f;
        out2 = 2.0f * std::atan2(x, w);
        out3 = kHalfPi;
    } else if (test < -kGimbalTest) {
        out1 = 0.0f;
        out2 = -2.0f * std::atan2(x, w);
        out3 = -kHalfPi;
    } else {
        out1 = std::atan2(2.0f * (w * x - y * z), 1.0f - 2.0f * x * x - 2.0f * z * z);
        out2 = std::atan2(2.0f * (w * y - x * z), 1.0f - 2.0f * y * y - 2.0f * z * z);
        out3 = std::asin(2.0f * test);
    }
}

void Quaternion::GetAxisAngle(Vector3& axis, float& angle) const
{
    // A unit quaternion's w can round past 1, where acos gives NaN.
    angle = 2.0f * std::acos(std::clamp(w, -1.0f, 1.0f));
    // Near 0 or a full turn sin(angle / 2) is almost 0 and the axis is undefined, so x stands in;
    // angle keeps its computed value.
    if (std::fabs(angle) < kAxisAngleTolerance || (angle >= 6.2831845f && angle <= 6.2831864f)) {
        axis = Vector3(1.0f, 0.0f, 0.0f);
        return;
    }
    axis = Vector3(x, y, z) / std::sin(angle * 0.5f);
    axis.Normalize();
}

void Quaternion::SetFromRotationVector(const Vector3& v)
{
    float theta = v.Length();
    // The factor is sin(theta / 2) / theta. Small angles use its series 1/2 - theta²/48, which
    // needs no division, so a zero vector gives the identity. The next term, theta⁴/3840, is below
    // 5e-9 at the switch.
    float s = theta < 0.06499675f ? 0.5f - theta * theta * 0.020833334f : std::sin(theta * 0.5f) / theta;
    x = v.x * s;
    y = v.y * s;
    z = v.z * s;
    w = std::cos(theta * 0.5f);
}

void Quaternion::GetRotationVector(Vector3& out) const
{
    Vector3 axis(x, y, z);
    float length = axis.Length();
    if (length < 0.001f) {
        out = Vector3();
        return;
    }
    // The angle runs from 0 to a full turn and is not reduced to the shorter way: w = -0.5 gives a
    // vector of length 4.19.
    out = axis * (2.0f * std::acos(std::clamp(w, -1.0f, 1.0f)) / length);
}

void Quaternion::SetDirection(const Vector3& d)
{
    float length = d.Length();
    if (length < 0.999999f || length > 1.000001f)
        return;
    // Turns +z onto d with no roll: d = (1, 0, 0) gives 0 about x and a quarter turn about y.
    SetEuler(-std::asin(std::clamp(d.y, -1.0f, 1.0f)), std::atan2(d.x, d.z), 0.0f);
}

void Quaternion::CatmullRom(float t, Quaternion& out) const
{
    const Quaternion* q = this;
    t = std::clamp(t, 0.0f, 1.0f);
    // The outer pairs are extrapolated, with t + 1 in 1..2 and t - 1 in -1..0, which Slerp allows.
    // At t = 0 the first two blends give q[1] and so does the result; at t = 1 it is q[2], up to
    // sign.
    Quaternion p01, p12, p23, p012, p123;
    ::Slerp(q[0], q[1], t + 1.0f, p01);
    ::Slerp(q[1], q[2], t, p12);
    ::Slerp(q[2], q[3], t - 1.0f, p23);
    ::Slerp(p01, p12, (t + 1.0f) * 0.5f, p012);
    ::Slerp(p12, p23, t * 0.5f, p123);
    ::Slerp(p012, p123, t, out);
}

bool Quaternion::IsRotationClose(const Quaternion& a, const Quaternion& b)
{
    return AxesWithin(a, b, 89.0f * kDegToRad);
}

bool Quaternion::IsRotationWithin(const Quaternion& a, const Quaternion& b, float s)
{
    return AxesWithin(a, b, 0.015f * s * kDegToRad);
}

uint32_t Quaternion::Compress32()
{
    Normalize();
    // With w made non-negative, its sign needs no bit.
    Quaternion q = w < 0.0f ? Quaternion(-x, -y, -z, -w) : *this;
    // The square root makes the steps nearly even in the rotation angle. For w = 0.75 it is 0.5,
    // stored as 1023, and unpacks to w = 0.7502.
    uint32_t a = static_cast<uint32_t>(2047.0f * std::sqrt(std::max(0.0f, 1.0f - q.w)));
    uint32_t signs = (q.x < 0.0f ? 1u : 0u) | (q.y < 0.0f ? 2u : 0u) | (q.z < 0.0f ? 4u : 0u);
    uint32_t index = AxisIndex(q, CompressedDirection::kLastRow32);
    // Bits 0 to 2 hold the signs, 3 to 13 the w code and 14 upwards the index; the min keeps the
    // code out of the index bits.
    return signs | (std::min(a, 2047u) << 3) | (index << 14);
}

void Quaternion::Decompress32(uint32_t bits)
{
    uint32_t a = (bits >> 3) & 0x7FF;
    // Code 0 covers turns below about 0.0014 radians; their index and signs are ignored.
    if (a == 0) {
        *this = Quaternion();
        return;
    }
    float scaled = static_cast<float>(a) / 2047.0f;
    w = 1.0f - scaled * scaled;
    SetAxisPart(*this, CompressedDirection::Decode(bits >> 14, CompressedDirection::kLastRow32), w, bits & 7);
    Normalize();
}

uint64_t Quaternion::Compress48()
{
    Normalize();
    uint64_t signs = (x < 0.0f ? 1u : 0u) | (y < 0.0f ? 2u : 0u) | (z < 0.0f ? 4u : 0u) | (w < 0.0f ? 8u : 0u);
    uint32_t a = static_cast<uint32_t>(4095.0f * std::sqrt(std::max(0.0f, 1.0f - std::fabs(w))));
    // Held in 64 bits because the shift by 16 can carry it past bit 31.
    uint64_t index = AxisIndex(*this, CompressedDirection::kLastRow48);
    return signs | (uint64_t(std::min(a, 4095u)) << 4) | (index << 16);
}

void Quaternion::Decompress48(uint64_t bits)
{
    uint32_t a = static_cast<uint32_t>(bits >> 4) & 0xFFF;
    bool negativeW = (bits & 8) != 0;
    if (a == 0) {
        *this = Quaternion(0.0f, 0.0f, 0.0f, negativeW ? -1.0f : 1.0f);
        return;
    }
    float scaled = static_cast<float>(a) / 4095.0f;
    w = 1.0f - scaled * scaled;
    uint32_t index = static_cast<uint32_t>(bits >> 16);
    SetAxisPart(*this, CompressedDirection::Decode(index, CompressedDirection::kLastRow48), w,
                static_cast<uint32_t>(bits & 7));
    // The sign of w comes last: the code holds its magnitude, and unlike the 32-bit form this one
    // keeps q and -q apart.
    if (negativeW)
        w = -w;
    Normalize();
}
