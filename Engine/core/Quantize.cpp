/*
 * Converts floats to integer codes of a given bit width and back, and packs two or three such
 * codes into one word for vectors inside a box. A width becomes its all-ones mask, which is both
 * the top code and the divisor when decoding. The scalar functions differ in how they treat the
 * end codes, reversed bounds and width 0, so an encoder and a decoder have to be paired with care.
 */
#include "core/Quantize.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// 2^bits - 1; bit counts beyond a 32-bit field are held to it.
uint32_t LevelMask(int bits)
{
    if (bits <= 0)
        return 0;
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own branch.
    if (bits >= 32)
        return 0xFFFFFFFFu;
    return (1u << bits) - 1;
}

// The fraction is held to [0, 1] so that a component outside the box cannot
// spill into its neighbours' bits.
uint32_t QuantizeComponent(float v, float min, float max, uint32_t levels)
{
    float size = max - min;
    float f = size <= 0.0f ? 0.0f : (v - min) / size;
    // Written as a negation so that a NaN fraction also ends here, before the integer conversion.
    if (!(f > 0.0f))
        return 0;
    f = std::min(f, 1.0f);
    return std::min(static_cast<uint32_t>(f * static_cast<float>(levels)), levels);
}

float DequantizeComponent(uint32_t field, float min, float max, uint32_t levels)
{
    // Levels is the top code, not the number of codes, so the top code lands on max. A flat side
    // reads back as min.
    return min + (max - min) * static_cast<float>(field) / static_cast<float>(levels);
}

} // namespace

bool IsFloatValid(float x)
{
    return std::isfinite(x) && std::fabs(x) < 1e30f;
}

uint32_t QuantizeFloatMinMax(float x, int bits, float min, float max)
{
    // Clamping would let a NaN through, and converting it to an integer is undefined.
    if (!IsFloatValid(x))
        return 0;
    if (min > max)
        std::swap(min, max);
    x = std::clamp(x, min, max);
    if (max == min)
        return 0;
    uint32_t mask = LevelMask(bits);
    // Double keeps a 32-bit field's top level from rounding past the mask.
    double scaled = static_cast<double>(static_cast<float>(mask) * ((x - min) / (max - min)));
    // At 32 bits the mask as a float rounds up to 2^32, which this comparison catches. Codes are
    // truncated: 0.5 in [0, 1] at 8 bits is 127.5 and becomes 127.
    return scaled >= static_cast<double>(mask) ? mask : static_cast<uint32_t>(scaled);
}

float DequantizeFloatMinMax(uint32_t value, int bits, float min, float max)
{
    if (min > max)
        std::swap(min, max);
    uint32_t mask = LevelMask(bits);
    if (mask == 0)
        return min;
    float result = min + (max - min) * static_cast<float>(value & mask) / static_cast<float>(mask);
    return std::clamp(result, min, max);
}

float DequantizeFloat(uint32_t value, int bits, float min, float max)
{
    const uint32_t mask = LevelMask(bits);
    // The mask is tested before zero, so code 0 at width 0 gives max and never reaches the
    // division.
    if (value == mask)
        return max;
    if (value == 0)
        return min;
    const float result = float(double(min) + double(max - min) * double(value & mask) / double(mask));
    // The bounds may arrive reversed, and std::clamp requires the lower one first.
    return min <= max ? std::clamp(result, min, max) : std::clamp(result, max, min);
}

float DequantizeSymmetric(uint32_t value, int bits, float scale)
{
    if (bits < 1)
        return 0.0f;
    const uint32_t mask = LevelMask(bits);
    // The mask is odd, so for a nonzero scale no code falls midway: at 8 bits and scale 1, code
    // 127 gives about -0.004 and 128 about 0.004.
    return float(-double(scale) + 2.0 * double(scale) * (double(value & mask) / double(mask)));
}

float DequantizeDelta(uint32_t value, int bits, float scale, bool relative)
{
    if (bits < 1)
        return 0.0f;
    const uint32_t mask = LevelMask(bits);
    const double lo = relative ? -double(scale) : 0.0;
    const double range = relative ? 2.0 * double(scale) : double(scale);
    // With 4 bits and scale 3, code 5 is a third of the range: 1 when not relative, -1 when
    // relative.
    return float(double(value & mask) / double(mask) * range + lo);
}

float DequantizeUnsigned(uint32_t value, int bits, float max)
{
    // Width 32 wraps to 0 here, so every code then gives max.
    const uint32_t mask = LevelMask(bits & 31);
    if (value == mask || mask == 0)
        return max;
    if (value == 0)
        return 0.0f;
    const float result = float(double(max) * double(value) / double(mask));
    // The code is not masked above, so one wider than the field is held here: 30 at 4 bits gives
    // max, not twice max.
    return max >= 0.0f ? std::clamp(result, 0.0f, max) : std::clamp(result, max, 0.0f);
}

uint32_t QuantizeFloat(float v, int bits, float min, float max)
{
    const uint32_t mask = LevelMask(bits);
    uint32_t i = 0;
    if (max != min) {
        const double scaled = double(float((v - min) / (max - min))) * double(mask);
        // A NaN fails the first comparison and becomes code 0.
        i = !(scaled > 0.0) ? 0 : scaled >= double(mask) ? mask : uint32_t(scaled);
    }
    // The truncated guess can decode below v, so it climbs until it does not. For 1.5 in [0, 3] at
    // 2 bits the guess 1 decodes to 1, and 2 is returned. A v above max stops at the mask.
    while (i < mask && DequantizeFloat(i, bits, min, max) < v)
        ++i;
    return i;
}

float DequantizeFloatToScale(uint32_t value, uint32_t bits, float scale)
{
    // Limited while still unsigned: a huge width cast to int could turn negative and yield an
    // empty mask.
    const uint32_t mask = LevelMask(int(std::min<uint32_t>(bits, 32)));
    if (value == mask)
        return scale;
    // Width 0 keeps no bits of any other code.
    if (value == 0 || mask == 0)
        return 0.0f;
    // Bits above the width are dropped: at width 4 and scale 30, codes 5 and 21 both give 10.
    float result = scale * float(value & mask) / float(mask);
    if (!(result > 0.0f))
        result = 0.0f;
    if (!(result < scale))
        result = scale;
    return result;
}

float FixedToFloat16(uint32_t bits, int fractionBits)
{
    // The 16-bit cast restores the sign: 0xFF80 with 8 fraction bits is -128 / 256 = -0.5.
    return static_cast<float>(static_cast<int16_t>(bits & 0xFFFF)) / std::ldexp(1.0f, fractionBits);
}

uint32_t QuantizeVector2_16_16(const Vector2& v, const Vector2& min, const Vector2& max)
{
    return QuantizeComponent(v.x, min.x, max.x, 65535) | QuantizeComponent(v.y, min.y, max.y, 65535) << 16;
}

Vector2 DequantizeVector2_16_16(uint32_t bits, const Vector2& min, const Vector2& max)
{
    return {DequantizeComponent(bits & 0xFFFF, min.x, max.x, 65535),
            DequantizeComponent(bits >> 16, min.y, max.y, 65535)};
}

uint32_t QuantizeVector3_10_11_11(const Vector3& v, const Vector3& min, const Vector3& max)
{
    // The level counts must match the field widths, or a component would overrun the next shift.
    return QuantizeComponent(v.x, min.x, max.x, 1023) | QuantizeComponent(v.y, min.y, max.y, 2047) << 10 |
           QuantizeComponent(v.z, min.z, max.z, 2047) << 21;
}

Vector3 DequantizeVector3_10_11_11(uint32_t bits, const Vector3& min, const Vector3& max)
{
    // The unsigned shift by 21 leaves just z's 11 bits, so z needs no mask.
    return {DequantizeComponent(bits & 0x3FF, min.x, max.x, 1023),
            DequantizeComponent((bits >> 10) & 0x7FF, min.y, max.y, 2047),
            DequantizeComponent(bits >> 21, min.z, max.z, 2047)};
}

uint32_t QuantizeVector3_8_8_8(const Vector3& v, const Vector3& min, const Vector3& max)
{
    return QuantizeComponent(v.x, min.x, max.x, 255) | QuantizeComponent(v.y, min.y, max.y, 255) << 8 |
           QuantizeComponent(v.z, min.z, max.z, 255) << 16;
}

Vector3 DequantizeVector3_8_8_8(uint32_t bits, const Vector3& min, const Vector3& max)
{
    // Bits 24-31 are masked off and do not affect z.
    return {DequantizeComponent(bits & 0xFF, min.x, max.x, 255),
            DequantizeComponent((bits >> 8) & 0xFF, min.y, max.y, 255),
            DequantizeComponent((bits >> 16) & 0xFF, min.z, max.z, 255)};
}

uint32_t QuantizeVector3_5_6_5(const Vector3& v, const Vector3& min, const Vector3& max)
{
    // The centre of a box from 0 to 1 gives 15, 31 and 15, packed as 0x7BEF.
    return QuantizeComponent(v.x, min.x, max.x, 31) | QuantizeComponent(v.y, min.y, max.y, 63) << 5 |
           QuantizeComponent(v.z, min.z, max.z, 31) << 11;
}

Vector3 DequantizeVector3_5_6_5(uint32_t bits, const Vector3& min, const Vector3& max)
{
    return {DequantizeComponent(bits & 0x1F, min.x, max.x, 31),
            DequantizeComponent((bits >> 5) & 0x3F, min.y, max.y, 63),
            DequantizeComponent((bits >> 11) & 0x1F, min.z, max.z, 31)};
}
