/*
 * Moves bit fields in and out of a byte array piece by piece, each piece ending at a byte boundary
 * or at the field's end. Sequential reads and writes share one position, which runs on past the
 * end, where reads give 0 and writes are dropped. The bytes are either the caller's or owned, and
 * only owned ones go back to GlobalHeap.
 */
#include "core/BitBuffer.h"

#include "core/GlobalHeap.h"

#include <cstring>

void BitBuffer::SetBuffer(const void* bytes, uint32_t byteCount)
{
    if (mbOwned)
        Free();
    mpData = static_cast<uint8_t*>(const_cast<void*>(bytes));
    mSize = byteCount * 8;
    mPosition = 0;
    mbOwned = false;
}

bool BitBuffer::AllocateBits(uint32_t bits)
{
    if (mbOwned)
        Free();
    // Widened to 64 bits so that adding 7 can't wrap for a count near 2^32; 9 bits give 16 / 8 = 2
    // bytes.
    const uint32_t bytes = uint32_t((uint64_t(bits) + 7) / 8);
    mpData = nullptr;
    mSize = 0;
    mPosition = 0;
    mbOwned = false;
    if (bytes == 0)
        return true;
    void* block = GlobalHeap::Alloc(bytes);
    if (block == nullptr)
        return false;
    std::memset(block, 0, bytes);
    mpData = static_cast<uint8_t*>(block);
    mSize = bits;
    mbOwned = true;
    return true;
}

void BitBuffer::Free()
{
    if (!mbOwned)
        return;
    GlobalHeap::Free(mpData);
    mpData = nullptr;
    mSize = 0;
    mPosition = 0;
    mbOwned = false;
}

// Byte by byte, so nothing past the last byte is touched.
uint32_t BitBuffer::ReadBits(uint32_t position, uint32_t n) const
{
    if (n > 32)
        n = 32;
    uint64_t value = 0;
    uint32_t got = 0;
    while (got < n) {
        const uint64_t bit = uint64_t(position) + got;
        if (bit >= mSize)
            break;
        const uint32_t shift = uint32_t(bit & 7);
        // Stops at the byte's end: 5 bits from position 6 come as 2 bits of byte 0, then 3 bits of
        // byte 1, which land at bit 2 of value.
        const uint32_t take = n - got < 8 - shift ? n - got : 8 - shift;
        const uint32_t bits = (uint32_t(mpData[bit >> 3]) >> shift) & ((1u << take) - 1u);
        value |= uint64_t(bits) << got;
        got += take;
    }
    // Bits past the end stay 0.
    if (n < 32)
        value &= (uint64_t(1) << n) - 1;
    return uint32_t(value);
}

uint32_t BitBuffer::ReadBits(uint32_t n)
{
    const uint32_t value = ReadBits(mPosition, n);
    mPosition += n;
    return value;
}

float BitBuffer::ReadFloat()
{
    const uint32_t bits = ReadBits(32);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

uint32_t BitBuffer::ReadFields(uint32_t startBit, uint32_t* out, const uint8_t* widths, uint32_t count) const
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t width = widths[i] & 31u;
        out[i] = ReadBits(startBit, width);
        startBit += width;
    }
    return startBit;
}

// Has no size to check against, so the caller must make sure the bytes reach as far as bit
// position + n - 1.
void BitBuffer::WriteBitsAt(uint8_t* bytes, uint32_t value, uint32_t position, uint32_t n)
{
    if (n > 32)
        n = 32;
    uint32_t done = 0;
    while (done < n) {
        const uint32_t bit = position + done;
        const uint32_t shift = bit & 7;
        const uint32_t take = n - done < 8 - shift ? n - done : 8 - shift;
        const uint32_t mask = ((1u << take) - 1u) << shift;
        const uint32_t bits = ((value >> done) << shift) & mask;
        bytes[bit >> 3] = static_cast<uint8_t>((bytes[bit >> 3] & ~mask) | bits);
        done += take;
    }
}

void BitBuffer::WriteBits(uint32_t value, uint32_t n)
{
    if (n > 32)
        n = 32;
    // With 10 bits in the buffer and the position at 8, a 4-bit write stores its low 2 bits and
    // still moves the position to 12, so later writes are dropped too.
    uint32_t fits = mPosition < mSize ? mSize - mPosition : 0;
    if (mpData != nullptr && fits > 0)
        WriteBitsAt(mpData, value, mPosition, n < fits ? n : fits);
    mPosition += n;
}

void BitBuffer::WriteFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    WriteBits(bits, 32);
}

void BitBuffer::Append(BitBuffer& other)
{
    other.mPosition = 0;
    const uint32_t total = other.mSize;
    while (total - other.mPosition >= 32)
        WriteBits(other.ReadBits(32), 32);
    const uint32_t rest = total - other.mPosition;
    if (rest > 0)
        WriteBits(other.ReadBits(rest), rest);
}
