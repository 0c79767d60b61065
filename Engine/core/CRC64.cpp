/*
 * Computes a left-shifting 64-bit CRC with one table lookup per byte. The text and buffer forms
 * share the same step, so equal bytes from an equal start give equal results. Case-folded text
 * hashes as its lower-case spelling does through the plain form.
 */
#include "core/CRC64.h"

namespace CRC64 {

namespace {

constexpr uint64_t kPolynomial = 0x42F0E1EBA9EA3693ull;

constexpr std::array<uint64_t, 256> MakeTable()
{
    std::array<uint64_t, 256> table{};
    for (uint64_t i = 0; i < 256; ++i) {
        // The byte sits in the top bits because the register shifts left; for i = 1 the eighth
        // shift pushes the bit out and leaves the polynomial itself.
        uint64_t value = i << 56;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x8000000000000000ull) ? (value << 1) ^ kPolynomial : value << 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint8_t, 256> MakeCaseFoldTable()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i);
    return table;
}

inline uint64_t Step(uint64_t crc, uint8_t byte)
{
    // The shift leaves only the top byte, so the index stays below 256 without a mask.
    return (crc << 8) ^ kTable[(crc >> 56) ^ byte];
}

} // namespace

constexpr std::array<uint64_t, 256> kTable = MakeTable();
constexpr std::array<uint8_t, 256> kCaseFoldTable = MakeCaseFoldTable();

uint64_t UpdateNoCase(uint64_t crc, const char* text)
{
    if (text == nullptr)
        return crc;
    // Read as unsigned, since a negative char would index before the table.
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p)
        crc = Step(crc, kCaseFoldTable[*p]);
    return crc;
}

uint64_t Update(uint64_t crc, const char* text)
{
    if (text == nullptr)
        return crc;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p)
        crc = Step(crc, *p);
    return crc;
}

uint64_t UpdateBuffer(uint64_t crc, const void* data, uint32_t length)
{
    if (data == nullptr)
        return crc;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (; length >= 4; length -= 4, bytes += 4) {
        crc = Step(crc, bytes[0]);
        crc = Step(crc, bytes[1]);
        crc = Step(crc, bytes[2]);
        crc = Step(crc, bytes[3]);
    }
    for (; length > 0; --length, ++bytes)
        crc = Step(crc, *bytes);
    return crc;
}

} // namespace CRC64
