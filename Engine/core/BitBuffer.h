// Bit fields of any width at any bit position, least significant bit first:
// bit i of the buffer is bit (i mod 8) of byte (i / 8). Packed animation data
// decodes through it.
#pragma once

#include <cstdint>

class BitBuffer {
public:
    BitBuffer() = default;
    ~BitBuffer() { Free(); }
    BitBuffer(const BitBuffer&) = delete;
    BitBuffer& operator=(const BitBuffer&) = delete;

    // Reads the caller's bytes, which must outlive the buffer's use.
    void SetBuffer(const void* bytes, uint32_t byteCount);
    // Zeroed bytes of the buffer's own; false (buffer empty) when the heap has
    // none.
    bool AllocateBits(uint32_t bits);
    bool AllocateBytes(uint32_t bytes) { return AllocateBits(bytes * 8); }
    // Frees owned bytes and clears every field; a buffer on the caller's bytes
    // keeps its fields.
    void Free();

    void SetPosition(uint32_t bit) { mPosition = bit; }
    uint32_t GetPosition() const { return mPosition; }
    uint32_t GetSize() const { return mSize; }
    const uint8_t* GetData() const { return mpData; }

    // n up to 32 bits at a position, without moving. Bits past the end read
    // as 0.
    uint32_t ReadBits(uint32_t position, uint32_t n) const;
    // The next n bits; the position moves on.
    uint32_t ReadBits(uint32_t n);
    float ReadFloat();
    // count consecutive fields from startBit, the i-th widths[i] bits wide
    // (0 to 31), into out; answers the bit after the last field.
    uint32_t ReadFields(uint32_t startBit, uint32_t* out, const uint8_t* widths, uint32_t count) const;

    // The low n bits of value at the position, leaving the other bits of
    // each touched byte as they were; the position moves on. Bits past the
    // end are dropped.
    void WriteBits(uint32_t value, uint32_t n);
    static void WriteBitsAt(uint8_t* bytes, uint32_t value, uint32_t position, uint32_t n);
    void WriteFloat(float value);
    // All of other's bits at this buffer's position; other is read from its
    // start.
    void Append(BitBuffer& other);

private:
    uint8_t* mpData = nullptr;
    uint32_t mSize = 0;  // bits
    uint32_t mPosition = 0;
    bool mbOwned = false;
};
