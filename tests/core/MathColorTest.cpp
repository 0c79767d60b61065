/*
 * Tests colour conversions, clamping, packing and the broadcast limit on known values. For the
 * broadcast tests, Composite recomputes the signal in double precision as an independent
 * reference, with sign +1 for the peak of the chroma swing and −1 for its trough.
 * BroadcastSafeExcess detects a colour outside the limits, and MakeBroadcastSafe then reduces its
 * saturation while keeping luminance and alpha.
 */
#include "core/Color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The composite of the broadcast test in double precision: luma plus the
// chroma amplitude (the 33 degree turn does not change the amplitude).
double Composite(double r, double g, double b, double sign)
{
    // The weights add up to 1, so a grey has y equal to its channels and no chroma: (1, 1, 1)
    // gives exactly 1 for either sign.
    double y = 0.299 * r + 0.587 * g + 0.114 * b;
    double v = (r - y) * 0.877;
    double u = (b - y) * 0.492;
    return y + sign * std::sqrt(v * v + u * u);
}

} // namespace

TEST(MathColorTest, GammaConversionsLeaveAlpha)
{
    Color c(0.5f, 0.25f, 1.0f, 0.3f);
    c.GammaToLinear();
    EXPECT_NEAR(c.r, std::pow(0.5, 2.2), 1e-6);
    EXPECT_NEAR(c.g, std::pow(0.25, 2.2), 1e-6);
    EXPECT_FLOAT_EQ(c.b, 1.0f);
    EXPECT_FLOAT_EQ(c.a, 0.3f);
    c.LinearToGamma();
    EXPECT_NEAR(c.r, 0.5, 1e-5);
    EXPECT_NEAR(c.g, 0.25, 1e-5);
}

TEST(MathColorTest, ClampScalesTheChannelsTogether)
{
    // Dividing by the largest channel keeps the hue: (0.5, 4, 1) / 4 = (0.125, 1, 0.25). Alpha is
    // limited on its own, 3 to 1, and colours already in range are unchanged.
    struct Case {
        Color in, expected;
    } cases[] = {
        {{2, 1, 0.5f, 3}, {1, 0.5f, 0.25f, 1}},
        {{0.2f, 0.4f, 0.6f, 0.5f}, {0.2f, 0.4f, 0.6f, 0.5f}},
        {{0.5f, 4, 1, 1}, {0.125f, 1, 0.25f, 1}},
    };
    for (const Case& c : cases) {
        Color out = c.in;
        out.Clamp();
        EXPECT_EQ(out, c.expected);
    }
}

TEST(MathColorTest, ToPackedIsARGBWithTruncation)
{
    // Red is the lowest byte, then green, blue and alpha: 0.2 · 255 = 51 = 0x33 ends the third
    // value. 0.5 · 255 = 127.5 is cut to 0x7F, not rounded to 0x80.
    struct Case {
        Color c;
        uint32_t packed;
    } cases[] = {
        {{1, 0.5f, 0, 1}, 0xFF007FFFu},
        {{0, 0, 0, 0}, 0u},
        {{0.2f, 0.4f, 0.6f, 0.8f}, 0xCC996633u},
        // 2·255 = 510 keeps its low byte 0xFE; −1·255 = −255 keeps 0x01.
        {{2, 0, -1, 0}, 0x000100FEu},
        {{std::numeric_limits<float>::quiet_NaN(), 1e30f, 0, 0}, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.c.ToPacked(), c.packed) << std::hex << c.packed;
}

TEST(MathColorTest, IsValid)
{
    // Negative channels are valid; the magnitude limit is exclusive, so 1e29 passes and 1e30 does
    // not.
    EXPECT_TRUE(Color(0, 1, -5, 1e29f).IsValid());
    EXPECT_FALSE(Color(0, 1e30f, 0, 0).IsValid());
    EXPECT_FALSE(Color(0, 0, std::numeric_limits<float>::infinity(), 0).IsValid());
    EXPECT_FALSE(Color(0, 0, 0, std::numeric_limits<float>::quiet_NaN()).IsValid());
}

TEST(MathColorTest, BroadcastSafeExcess)
{
    // The result is the offending composite itself, not its distance from the limit, and 0 when
    // both extremes are inside. Yellow has y = 0.886 and amplitude about 0.447, giving about
    // 1.333.
    struct Case {
        float r, g, b;
        double expected;
    } cases[] = {
        {1, 1, 1, 0},
        {0, 0, 0, 0},
        {0.5f, 0.5f, 0.5f, 0},
        {1, 1, 0, Composite(1, 1, 0, 1)},
        {0, 1, 1, Composite(0, 1, 1, 1)},
        {0, 0, 1, Composite(0, 0, 1, -1)},
        {1, 0, 0, Composite(1, 0, 0, -1)},
        {0.6f, 0.4f, 0.3f, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Color::BroadcastSafeExcess(c.r, c.g, c.b), c.expected, 1e-5) << c.r << c.g << c.b;
}

TEST(MathColorTest, MakeBroadcastSafeBringsTheCompositeToTheLimit)
{
    struct Case {
        Color c;
        double sign;
        double limit;
    } cases[] = {{{1, 1, 0, 0.5f}, 1, 1.199}, {{0, 1, 1, 1}, 1, 1.199}, {{0, 0, 1, 1}, -1, -0.199}};
    for (const Case& c : cases) {
        Color out = c.c;
        out.MakeBroadcastSafe();
        // The conversion matrices are rounded, so the limit is met to about 0.01.
        EXPECT_NEAR(Composite(out.r, out.g, out.b, c.sign), c.limit, 0.01);
        EXPECT_EQ(out.a, c.c.a);
        EXPECT_NEAR(0.299 * out.r + 0.587 * out.g + 0.114 * out.b,
                    0.299 * c.c.r + 0.587 * c.c.g + 0.114 * c.c.b, 0.01);
    }
    Color safe(0.3f, 0.6f, 0.2f, 1);
    safe.MakeBroadcastSafe();
    EXPECT_EQ(safe, Color(0.3f, 0.6f, 0.2f, 1));

    // Colours whose luminance alone is past a limit (channels outside [0, 1])
    // lose all their saturation: the grey of their luminance, never NaN and
    // never the opposite hue.
    for (Color bright : {Color(2, 2, 2, 1), Color(-0.5f, -0.5f, -0.5f, 0.5f), Color(2, 1.5f, 1.5f, 1),
                         Color(-0.5f, -0.2f, -0.6f, 1)}) {
        // Makes sure each case really enters the correction. For (2, 1.5, 1.5) the luminance is
        // 0.598 + 0.8805 + 0.171 = 1.6495, too high before any chroma is added.
        ASSERT_NE(Color::BroadcastSafeExcess(bright.r, bright.g, bright.b), 0.0f);
        double luminance = 0.299 * bright.r + 0.587 * bright.g + 0.114 * bright.b;
        Color out = bright;
        out.MakeBroadcastSafe();
        EXPECT_NEAR(out.r, luminance, 1e-5);
        EXPECT_NEAR(out.g, luminance, 1e-5);
        EXPECT_NEAR(out.b, luminance, 1e-5);
        EXPECT_EQ(out.a, bright.a);
    }
}
