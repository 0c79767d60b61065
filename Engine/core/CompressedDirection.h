// A unit direction with non-negative components as one index into rows of
// constant pitch (row r holds 2r + 1 yaw steps), shared by the compressed
// rotations. lastRow is 510 for the 32-bit form and 65534 for the 48-bit one.
#pragma once

#include "core/Vector.h"

#include <cstdint>

namespace CompressedDirection {

inline constexpr uint32_t kLastRow32 = 510;
inline constexpr uint32_t kLastRow48 = 65534;

uint32_t Encode(const Vector3& direction, uint32_t lastRow);
Vector3 Decode(uint32_t index, uint32_t lastRow);

} // namespace CompressedDirection
