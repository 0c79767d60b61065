// CRC-64/ECMA-182: polynomial 0x42F0E1EBA9EA3693, most significant bit first,
// caller-given start value, no final XOR. Symbols are the case-folded form of
// it from 0, and those values are stored in files, so the result is fixed.
#pragma once

#include <array>
#include <cstdint>

namespace CRC64 {

extern const std::array<uint64_t, 256> kTable;

// 'A'-'Z' map to 'a'-'z', every other byte to itself. Deliberately not the C
// library's tolower: stored name hashes must not depend on the locale.
extern const std::array<uint8_t, 256> kCaseFoldTable;

// NUL-terminated text; a null text leaves crc unchanged.
uint64_t UpdateNoCase(uint64_t crc, const char* text);
uint64_t Update(uint64_t crc, const char* text);

// A null data pointer leaves crc unchanged.
uint64_t UpdateBuffer(uint64_t crc, const void* data, uint32_t length);

} // namespace CRC64
