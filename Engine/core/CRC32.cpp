/*
 * Folds data into 32-bit hashes through one table built at compile time. The byte-wise CRC shifts
 * right and the word hash shifts left, so their results are not interchangeable.
 */
#include "core/CRC32.h"

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) ? (value >> 1) ^ kPolynomial : value >> 1;
        table[i] = value;
    }
    return table;
}

inline uint32_t Step(uint32_t crc, uint8_t byte)
{
    return (crc >> 8) ^ kCRC32Table[(crc ^ byte) & 0xFFu];
}

} // namespace

constexpr std::array<uint32_t, 256> kCRC32Table = MakeTable();

uint32_t UpdateCRC32(uint32_t crc, const void* data, size_t length)
{
    if (data == nullptr)
        return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Undoes the inversion that ended the previous call, so chained buffers hash like one; a start
    // of 0 becomes 0xFFFFFFFF.
    crc = ~crc;
    for (; length >= 4; length -= 4, bytes += 4) {
        crc = Step(crc, bytes[0]);
        crc = Step(crc, bytes[1]);
        crc = Step(crc, bytes[2]);
        crc = Step(crc, bytes[3]);
    }
    for (; length > 0; --length, ++bytes)
        crc = Step(crc, *bytes);
    return ~crc;
}

uint32_t UpdateCRC32Words(uint32_t hash, const uint32_t* words, size_t count)
{
    if (words == nullptr)
        return hash;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t word = words[i];
        // The sum wraps at 32 bits and its top byte is the index: hash 0 with word 0x01000000
        // picks entry 1.
        hash = (hash << 8) ^ kCRC32Table[(hash + word) >> 24] ^ word;
    }
    return hash;
}
