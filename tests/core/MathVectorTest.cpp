/*
 * Tests vector normalization, the polar and spherical conversions, and the packing of floats into
 * bit fields and back. Directions are compared with a tolerance against double-precision formulas,
 * while quantized codes are compared exactly, since a code is an integer and one step off is a
 * different value. The NaN test depends on a report count that outlives a single call, so it
 * resets the count before capturing the console.
 */
#include "MathTestUtil.h"

#include "core/Quantize.h"
#include "core/Vector.h"
#include "core/VectorReports.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace MathTest;

TEST(MathVectorTest, DefaultsAndNormalize)
{
    EXPECT_EQ(Vector3(), Vector3(0, 0, 0));
    Vector3 v(3, 0, -4);
    v.Normalize();
    ExpectNear(v, {0.6, 0, -0.8}, 1e-7);
    // Unlike a quaternion, which falls back to the identity, a vector too short to normalize is
    // left unchanged.
    Vector3 tiny(1e-21f, 0, 0);
    tiny.Normalize();
    EXPECT_EQ(tiny, Vector3(1e-21f, 0, 0));
    EXPECT_EQ(Vector3::Cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(0, 0, 1));
}

TEST(MathVectorTest, PolarGetVectorPitchesUpThenYaws)
{
    // A positive φ raises the point and θ then swings it from z toward x: r = 1, θ = 0, φ = π/2
    // gives (0, 1, 0), and r = 2, θ = π/2, φ = 0 gives (2, 0, 0).
    struct Case {
        Polar polar;
    } cases[] = {{{1, 0, 0}}, {{2, kPi / 2, 0}}, {{1, 0, kPi / 2}}, {{3, 0.7f, -0.4f}}, {{0.5f, -2.0f, 1.2f}}};
    for (const Case& c : cases) {
        // (0, 0, r) turned by φ about −x, then by θ about y.
        DVec expected = AxisAngle({0, 1, 0}, c.polar.mTheta)
                            .Rotate(AxisAngle({-1, 0, 0}, c.polar.mPhi).Rotate({0, 0, c.polar.mR}));
        Vector3 out;
        c.polar.GetVector(out);
        ExpectNear(out, expected, 1e-5);
    }
}

TEST(MathVectorTest, PolarSetFromVector)
{
    // The stored pitch has the opposite sign to the one GetVector raises by, so (0, 5, 0) read in
    // here and written out there becomes (0, -5, 0). A zero vector gives zeros, and the tiny one
    // still yields a heading of π/2 although its pitch is 0.
    struct Case {
        Vector3 v;
        float r, theta, phi;
    } cases[] = {
        {{0, 0, 2}, 2, 0, 0},
        {{3, 0, 0}, 3, float(kPi / 2), 0},
        // The pitch is stored as −asin of the unit vector's y.
        {{0, 5, 0}, 5, 0, float(-kPi / 2)},
        {{1, 1, 1}, float(std::sqrt(3.0)), float(kPi / 4), float(-std::asin(1 / std::sqrt(3.0)))},
        {{0, 0, 0}, 0, 0, 0},
        {{1e-21f, 0, 0}, 0, float(kPi / 2), 0},
    };
    for (const Case& c : cases) {
        Polar p;
        p.SetFromVector(c.v);
        EXPECT_NEAR(p.mR, c.r, 1e-6);
        EXPECT_NEAR(p.mTheta, c.theta, 1e-6);
        EXPECT_NEAR(p.mPhi, c.phi, 1e-6);
    }
}

TEST(MathVectorTest, SphericalConversions)
{
    ExpectNear(SphericalToVector3(0.3f, 1.1f), {std::cos(0.3) * std::sin(1.1), std::sin(0.3) * std::sin(1.1),
                                                std::cos(1.1)},
               1e-6);
    // Here z is the pole: theta is the heading in the xy plane from x, and phi the angle down from
    // +z. At the poles theta is 0, and a z of 1.5, where acos has no value, counts as straight up.
    struct Case {
        Vector3 n;
        float theta, phi;
    } cases[] = {
        {{0, 0, 1}, 0, 0},
        {{0, 0, -1}, 0, 3.1415927f},
        {{0, 0, 1.5f}, 0, 0},
        {{1, 0, 0}, 0, float(kPi / 2)},
        {{0, 1, 0}, float(kPi / 2), float(kPi / 2)},
        {{-0.6f, 0, 0.8f}, float(kPi), float(std::acos(0.8))},
    };
    for (const Case& c : cases) {
        Vector2 s = NormalToSpherical(c.n);
        EXPECT_NEAR(s.x, c.theta, 1e-6);
        EXPECT_NEAR(s.y, c.phi, 1e-6);
    }
}

TEST(MathVectorTest, NormalToSphericalReportsNaNAtMostFiftyTimes)
{
    // The count carries over between calls, so reports made earlier in the same process would
    // otherwise use up part of the fifty.
    ResetNormalToSphericalReports();
    ConsoleCaptureBase capture;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 60; ++i) {
        // One NaN component is enough to reject the normal. The result is (0, 0) for all 60 calls,
        // including the ten that print nothing.
        Vector2 s = NormalToSpherical(Vector3(0, nan, 1));
        EXPECT_EQ(s, Vector2(0, 0));
    }
    std::vector<std::string> lines = capture.Texts();
    // An ASSERT, so that a wrong count ends the test before lines[0] is read from a list that may
    // be empty.
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[0], "NormalToSpherical - given invalid normal");
}

TEST(MathVectorTest, QuantizeFloatMinMax)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The position in the range is clamped to 0 to 1, multiplied by 2^bits - 1 and truncated: 0.5
    // · 255 = 127.5 gives 127, and 0.25 · 15 = 3.75 gives 3. An empty range gives 0, and so does
    // 1e31, even though it lies inside its bounds. The 32-bit case needs a full mask, which a
    // plain 32-bit shift by 32 cannot produce.
    struct Case {
        float x;
        int bits;
        float min, max;
        uint32_t expected;
    } cases[] = {
        {nan, 8, 0, 1, 0},         {1e31f, 8, 0, 1e32f, 0},   {inf, 8, 0, 1, 0},
        {-5, 8, 0, 1, 0},          {1, 8, 0, 1, 255},         {7, 8, 0, 1, 255},
        {0.5f, 8, 0, 1, 127},      {0.5f, 8, 1, 0, 127},      {2, 8, 2, 2, 0},
        {1, 16, -1, 1, 65535},     {0, 16, -1, 1, 32767},     {100, 32, 0, 100, 0xFFFFFFFFu},
        {0.25f, 4, 0, 1, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuantizeFloatMinMax(c.x, c.bits, c.min, c.max), c.expected) << c.x << " " << c.bits;
}

// The key streams' dequantisers: the end codes give their bounds exactly,
// width 0 gives 0 (deltas) or the maximum (unsigned).
TEST(MathVectorTest, KeyStreamDequantisers)
{
    struct Case {
        const char* mName;
        float mGot;
        float mExpected;
    };
    // A relative delta spans -max to max and an absolute one 0 to max, so code 5 of 15 with max 3
    // reads -3 + 6 · 5 / 15 = -1. The comparison is exact.
    const Case cases[] = {
        {"delta absolute, all ones", DequantizeDelta(15, 4, 0.5f, false), 0.5f},
        {"delta absolute, 0", DequantizeDelta(0, 4, 0.5f, false), 0.0f},
        {"delta relative, 0", DequantizeDelta(0, 4, 0.5f, true), -0.5f},
        {"delta relative, all ones", DequantizeDelta(15, 4, 0.5f, true), 0.5f},
        {"delta relative, 5 of 15", DequantizeDelta(5, 4, 3.0f, true), float(-3.0 + 6.0 * 5 / 15)},
        {"delta width 0", DequantizeDelta(7, 0, 9.0f, true), 0.0f},
        {"unsigned, all ones", DequantizeUnsigned(1023, 10, 2.0f / 3.0f), 2.0f / 3.0f},
        {"unsigned, 0", DequantizeUnsigned(0, 10, 2.0f), 0.0f},
        {"unsigned, width 0", DequantizeUnsigned(0, 0, 0.1f), 0.1f},
        {"unsigned, 1 of 3", DequantizeUnsigned(1, 2, 1.0f), float(1.0 / 3.0)},
        {"float, width 0", DequantizeFloat(0, 0, 0.5f, 3.0f), 3.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mGot, c.mExpected) << c.mName;
    // The writers' inverse reads back at or above the value, one code up at
    // the most.
    for (float v : {0.0f, 0.3f, 1.7f, 2.0f}) {
        // This writer rounds up where QuantizeFloatMinMax truncates: 0.3 · 255 / 2 = 38.25 becomes
        // 39, which reads back as 0.306, while 38 would read 0.298.
        const uint32_t q = QuantizeFloat(v, 8, 0.0f, 2.0f);
        EXPECT_GE(DequantizeFloat(q, 8, 0.0f, 2.0f), v) << v;
        // Code 0 has no code below it, and the unsigned q - 1 would wrap around.
        if (q > 0) {
            EXPECT_LT(DequantizeFloat(q - 1, 8, 0.0f, 2.0f), v) << v;
        }
    }
    EXPECT_EQ(QuantizeFloat(1.0f, 8, 1.0f, 1.0f), 0u);
}

TEST(MathVectorTest, DequantizeFloatMinMaxAndFixedPoint)
{
    EXPECT_FLOAT_EQ(DequantizeFloatMinMax(255, 8, 0, 1), 1.0f);
    EXPECT_FLOAT_EQ(DequantizeFloatMinMax(0, 8, -2, 2), -2.0f);
    // 51 / 255 = 0.2, and reversed bounds read the same as 0 to 1; counting down from 1 would give
    // 0.8.
    EXPECT_FLOAT_EQ(DequantizeFloatMinMax(51, 8, 1, 0), 0.2f);
    // Bits above the mask are ignored.
    EXPECT_FLOAT_EQ(DequantizeFloatMinMax(0x1FF, 8, 0, 1), 1.0f);
    EXPECT_FLOAT_EQ(DequantizeFloatMinMax(0x100, 8, 0, 1), 0.0f);

    // The low 16 bits are a signed number divided by 2 to the given power: 0x0100 is 256 / 256 = 1
    // and 0xFFFF is -1 / 256. Higher bits are dropped, as 0x12340100 shows.
    EXPECT_FLOAT_EQ(FixedToFloat16(0x0100, 8), 1.0f);
    EXPECT_FLOAT_EQ(FixedToFloat16(0xFFFF, 8), -1.0f / 256);
    EXPECT_FLOAT_EQ(FixedToFloat16(0x8000, 0), -32768.0f);
    EXPECT_FLOAT_EQ(FixedToFloat16(0x12340100, 8), 1.0f);
    EXPECT_FLOAT_EQ(FixedToFloat16(0x7FFF, 15), 32767.0f / 32768);

    // Validity also bounds the magnitude: 1e29 passes, while 1e30 is refused although it is
    // finite.
    for (float x : {0.0f, -1e29f, 1e29f, 3.5f})
        EXPECT_TRUE(IsFloatValid(x));
    for (float x : {1e30f, -1e31f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()})
        EXPECT_FALSE(IsFloatValid(x));
}

TEST(MathVectorTest, VectorPackingsPlaceTheirFields)
{
    const Vector3 min(0, 0, 0), max(1, 1, 1);
    // x 1023 (bits 0-9), y trunc(0.5·2047) = 1023 (bits 10-20), z 2047 (bits 21-31).
    EXPECT_EQ(QuantizeVector3_10_11_11({1, 0.5f, 1}, min, max), 0x3FFu | 0x3FFu << 10 | 0x7FFu << 21);
    // x takes the lowest byte: 255 is 0xFF, y is 127 or 0x7F, and z is 0.25 · 255 = 63.75, cut to
    // 63 or 0x3F.
    EXPECT_EQ(QuantizeVector3_8_8_8({1, 0.5f, 0.25f}, min, max), 0x003F7FFFu);
    // x 31, y 63, z 15.
    EXPECT_EQ(QuantizeVector3_5_6_5({1, 1, 0.5f}, min, max), 0x7FFFu);
    // x fills the low half with 0xFFFF and y the high half with 0x7FFF.
    EXPECT_EQ(QuantizeVector2_16_16({1, 0.5f}, {0, 0}, {1, 1}), 0x7FFFFFFFu);
    // A box side of size 0 packs 0.
    EXPECT_EQ(QuantizeVector3_8_8_8({5, 5, 5}, {5, 5, 5}, {5, 5, 5}), 0u);
    // A component outside the box stays in its own field.
    EXPECT_EQ(QuantizeVector3_8_8_8({2, -1, 0}, min, max), 0xFFu);

    // No 11-bit code hits the middle of the box: y code 1024 of 2047 reads about 0.0005 rather
    // than 0.
    Vector3 decoded = DequantizeVector3_10_11_11(0x3FFu | 0x400u << 10 | 0u << 21, {-1, -1, -1}, {1, 1, 1});
    ExpectNear(decoded, {1, -1 + 2.0 * 1024 / 2047, -1}, 1e-6);
    ExpectNear(DequantizeVector3_5_6_5(0x1Fu | 0x20u << 5 | 0x10u << 11, min, max), {1, 32.0 / 63, 16.0 / 31}, 1e-6);
    ExpectNear(DequantizeVector3_8_8_8(0x00FF8000u, min, max), {0, 128.0 / 255, 1}, 1e-6);
    Vector2 d2 = DequantizeVector2_16_16(0xFFFF0000u, {0, -10}, {1, 10});
    EXPECT_FLOAT_EQ(d2.x, 0.0f);
    EXPECT_FLOAT_EQ(d2.y, 10.0f);
}
