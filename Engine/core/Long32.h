// Long32 and ULong32: the stored types "long" and "unsigned long". In the
// engine's files they are 32 bits wide and distinct from int and unsigned int
// (they have their own names, name hashes and meta operations), while long on
// this 64-bit platform is 64 bits. These wrappers keep both properties: four
// bytes, a type of their own, and conversion to and from the 32-bit integers.
#pragma once

#include <cstdint>

class Long32 {
public:
    Long32() = default;
    constexpr Long32(int32_t value) : mValue(value) {}
    constexpr operator int32_t() const { return mValue; }

    Long32& operator+=(int32_t value)
    {
        mValue += value;
        return *this;
    }
    Long32& operator-=(int32_t value)
    {
        mValue -= value;
        return *this;
    }
    Long32& operator++() { return *this += 1; }
    Long32& operator--() { return *this -= 1; }

    int32_t mValue;
};

class ULong32 {
public:
    ULong32() = default;
    constexpr ULong32(uint32_t value) : mValue(value) {}
    constexpr operator uint32_t() const { return mValue; }

    ULong32& operator+=(uint32_t value)
    {
        mValue += value;
        return *this;
    }
    ULong32& operator-=(uint32_t value)
    {
        mValue -= value;
        return *this;
    }
    ULong32& operator++() { return *this += 1; }
    ULong32& operator--() { return *this -= 1; }

    uint32_t mValue;
};

static_assert(sizeof(Long32) == 4 && sizeof(ULong32) == 4, "stored as 4 bytes");
