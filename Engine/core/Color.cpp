#include "core/Color.h"

#include <algorithm>
#include <cmath>

namespace {

struct YIQ {
    float y;
    float i;
    float q;
};

YIQ ToYIQ(float r, float g, float b)
{
    // The chroma axes turned by 33 degrees; computed once, on first use, so
    // that static initialisers may call this too.
    static const float kChromaCos = std::cos(0.5759587f);
    static const float kChromaSin = std::sin(0.5759587f);
    float y = 0.299f * r + 0.587f * g + 0.114f * b;
    float v = (r - y) * 0.877f;
    float u = (b - y) * 0.492f;
    return {y, kChromaCos * v - kChromaSin * u, kChromaSin * v + kChromaCos * u};
}

// Truncated toward zero, low 8 bits kept; a channel too large for an integer
// (or not a number) packs as 0.
uint32_t PackChannel(float c)
{
    float scaled = c * 255.0f;
    if (!(std::fabs(scaled) < 9.2e18f))
        return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(scaled)) & 0xFF;
}

} // namespace

void Color::GammaToLinear()
{
    r = std::pow(r, 2.2f);
    g = std::pow(g, 2.2f);
    b = std::pow(b, 2.2f);
}

void Color::LinearToGamma()
{
    r = std::pow(r, 0.45454544f);
    g = std::pow(g, 0.45454544f);
    b = std::pow(b, 0.45454544f);
}

void Color::Clamp()
{
    if (r > 1.0f || g > 1.0f || b > 1.0f) {
        float largest = std::max(r, std::max(g, b));
        r /= largest;
        g /= largest;
        b /= largest;
    }
    if (a > 1.0f)
        a = 1.0f;
}

uint32_t Color::ToPacked() const
{
    return PackChannel(a) << 24 | PackChannel(b) << 16 | PackChannel(g) << 8 | PackChannel(r);
}

bool Color::IsValid() const
{
    for (float c : {r, g, b, a}) {
        if (!std::isfinite(c) || !(std::fabs(c) < 1e30f))
            return false;
    }
    return true;
}

float Color::BroadcastSafeExcess(float r, float g, float b)
{
    YIQ yiq = ToYIQ(r, g, b);
    float m = std::sqrt(yiq.i * yiq.i + yiq.q * yiq.q);
    if (yiq.y + m > 1.2f)
        return yiq.y + m;
    if (yiq.y - m < -0.2f)
        return yiq.y - m;
    return 0.0f;
}

void Color::MakeBroadcastSafe()
{
    float excess = BroadcastSafeExcess(r, g, b);
    if (excess == 0.0f)
        return;
    YIQ yiq = ToYIQ(r, g, b);
    float m = std::sqrt(yiq.i * yiq.i + yiq.q * yiq.q);
    float s = excess > 0.0f ? (1.199f - yiq.y) / m : (yiq.y + 0.199f) / m;
    // Luminance alone past the limit (channels outside [0, 1]): the scale
    // would turn the hue round, or be NaN for a grey. All the saturation goes,
    // which is as near the limit as saturation can bring it.
    if (!(s > 0.0f))
        s = 0.0f;
    float i = yiq.i * s;
    float q = yiq.q * s;
    r = yiq.y + 0.956f * i + 0.62f * q;
    g = yiq.y - 0.272f * i - 0.647f * q;
    b = yiq.y - 1.108f * i + 1.705f * q;
}
