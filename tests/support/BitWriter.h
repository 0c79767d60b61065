// Test support: bit fields appended least significant bit first, across byte
// boundaries (the bit order of the packed streams and of Vorbis headers).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace TestBits {

class BitWriter {
public:
    BitWriter& Put(uint32_t value, uint32_t bits)
    {
        for (uint32_t i = 0; i < bits; ++i, ++mBit) {
            if (mBit % 8 == 0)
                mBytes.push_back(0);
            if (value >> i & 1)
                mBytes.back() |= static_cast<uint8_t>(1u << (mBit % 8));
        }
        return *this;
    }
    BitWriter& Float(float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        return Put(bits, 32);
    }
    const std::vector<uint8_t>& Get() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
    uint32_t mBit = 0;
};

} // namespace TestBits
