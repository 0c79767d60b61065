/*
 * Brings vectors to unit length and converts between directions and angles. Polar takes its yaw
 * from z towards x, whereas the spherical functions take theta from x towards y and phi down from
 * z, so the angles of one are not valid input for the other.
 */
#include "core/Vector.h"
#include "core/VectorReports.h"

#include "core/Console.h"

#include <atomic>
#include <cmath>

void Vector3::Normalize()
{
    float length = Length();
    if (length >= kMathZeroLength)
        *this = *this / length;
}

Vector3 Vector3::Normalized() const
{
    Vector3 result = *this;
    result.Normalize();
    return result;
}

void Polar::SetFromVector(const Vector3& v)
{
    float length = v.Length();
    Vector3 unit = v;
    if (length < kMathZeroLength) {
        mR = 0.0f;
    } else {
        mR = length;
        unit = v / length;
    }
    mTheta = std::atan2(unit.x, unit.z);
    // Rounding can carry a unit component past 1.
    mPhi = -std::asin(std::fmax(-1.0f, std::fmin(1.0f, unit.y)));
}

void Polar::GetVector(Vector3& out) const
{
    float cosPhi = std::cos(mPhi);
    out = {mR * cosPhi * std::sin(mTheta), mR * std::sin(mPhi), mR * cosPhi * std::cos(mTheta)};
}

Vector3 SphericalToVector3(float a, float b)
{
    float sinB = std::sin(b);
    return {std::cos(a) * sinB, std::sin(a) * sinB, std::cos(b)};
}

namespace {
std::atomic<int> sNaNNormalReports{0};
} // namespace

void ResetNormalToSphericalReports()
{
    sNaNNormalReports = 0;
}

Vector2 NormalToSpherical(const Vector3& n)
{
    if (std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z)) {
        // fetch_add returns the count before this call, so the values 0 to 49 print and the 51st
        // bad normal is silent.
        if (sNaNNormalReports.fetch_add(1) < 50)
            ConsoleLog(0) << "NormalToSpherical - given invalid normal\n";
        return {0.0f, 0.0f};
    }
    // A normal along z may hold -0, for which atan2 can answer pi; theta is pinned to 0 there.
    float theta = (n.x == 0.0f && n.y == 0.0f) ? 0.0f : std::atan2(n.y, n.x);
    float phi;
    // Rounding may leave z just past 1, where acos would give NaN.
    if (n.z >= 1.0f)
        phi = 0.0f;
    else if (n.z <= -1.0f)
        phi = 3.1415927f;
    else
        phi = std::acos(n.z);
    return {theta, phi};
}
