/*
 * Turns a direction into pitch and yaw, then into an index, and back. Row r starts at index r * r,
 * so the integer square root gives the row and the remainder the yaw step. Row 0 points straight
 * up.
 */
#include "core/CompressedDirection.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kRadToDeg = 57.29578f;
constexpr float kDegToRad = 0.017453292f;

// floor(sqrt(n)) without the rounding of a floating-point root near squares.
uint32_t IntegerSqrt(uint32_t n)
{
    // 64 bits, because the square of root + 1 can reach 2^32.
    uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
    while (root * root > n)
        --root;
    while ((root + 1) * (root + 1) <= n)
        ++root;
    return static_cast<uint32_t>(root);
}

} // namespace

namespace CompressedDirection {

uint32_t Encode(const Vector3& direction, uint32_t lastRow)
{
    float pitch = std::asin(std::clamp(direction.y, -1.0f, 1.0f)) * kRadToDeg;
    float yaw = std::atan2(direction.x, direction.z) * kRadToDeg;
    // The octant's components are non-negative; rounding must not leave [0, 90].
    pitch = std::clamp(pitch, 0.0f, 90.0f);
    yaw = std::clamp(yaw, 0.0f, 90.0f);
    uint32_t row = lastRow - static_cast<uint32_t>(pitch / 90.0f * static_cast<float>(lastRow));
    uint32_t step = static_cast<uint32_t>(yaw / 90.0f * static_cast<float>(2 * row));
    // Pitch 45 with lastRow 510 gives row 255; yaw 90 is step 510, so the index is 65025 + 510 =
    // 65535.
    return row * row + std::min(step, 2 * row);
}

Vector3 Decode(uint32_t index, uint32_t lastRow)
{
    uint32_t row = IntegerSqrt(index);
    uint32_t step = index - row * row;
    // An index of (lastRow + 1) squared or more would make the pitch negative.
    float pitch = (static_cast<float>(lastRow) - static_cast<float>(row)) / static_cast<float>(lastRow) * 90.0f;
    float yaw = row == 0 ? 0.0f : static_cast<float>(step) / static_cast<float>(2 * row) * 90.0f;
    Vector3 out;
    Polar(1.0f, yaw * kDegToRad, pitch * kDegToRad).GetVector(out);
    return out;
}

} // namespace CompressedDirection
