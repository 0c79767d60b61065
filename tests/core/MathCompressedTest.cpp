/*
 * Tests quaternions packed into 32 or 48 bits as sign bits, a quantised sqrt(1 − |w|) and an index
 * for the direction of the vector part. The index counts points on one octant, in rows from the
 * pole at +y down to the horizon, with row r starting at r² and holding 2r + 1 yaw steps.
 * ReferenceFields recomputes the fields in double precision, SplitIndex recovers them from the
 * packed bits, and round trips then bound the decoded error in degrees.
 */
#include "MathTestUtil.h"

#include "core/CompressedDirection.h"
#include "core/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

using namespace MathTest;

namespace {

// Worst rotation error of a decoded key. 32 bits: rows 90/510 degrees apart
// and sqrt(1 − w) in steps of 1/2047; 48 bits: the float asin near the pole
// limits the direction to about sqrt(float epsilon) radians.
constexpr double kBound32Degrees = 0.5;
constexpr double kBound48Degrees = 0.07;
// Rows are 90/510 ≈ 0.18 degrees apart in the 32-bit form, and the bound also leaves room for the
// yaw step. In the 48-bit form sqrt(float epsilon) ≈ 0.02 degrees outweighs the row spacing of
// about 0.0014.
constexpr double kDirectionBound32Degrees = 0.25;
constexpr double kDirectionBound48Degrees = 0.03;

struct Fields {
    uint32_t signs;
    uint32_t a;
    uint32_t row;
    uint32_t step;
};

// The stored encoding worked out in double precision.
Fields ReferenceFields(DQuat q, int aLevels, uint32_t lastRow, bool keepW)
{
    Fields f{};
    // q and −q are the same rotation, so without a stored sign for w the quaternion is flipped to
    // w ≥ 0 before the other signs are taken.
    if (!keepW && q.w < 0)
        q = {-q.x, -q.y, -q.z, -q.w};
    f.signs = (q.x < 0 ? 1 : 0) | (q.y < 0 ? 2 : 0) | (q.z < 0 ? 4 : 0) | (keepW && q.w < 0 ? 8 : 0);
    f.a = uint32_t(aLevels * std::sqrt(1 - std::fabs(q.w)));
    DVec v{std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)};
    // Needs a non-zero vector part, which is why the identity is not among the Cases and has a
    // test of its own.
    v = v.Unit();
    double pitch = std::asin(v.y) * 180 / kPi;
    double yaw = std::atan2(v.x, v.z) * 180 / kPi;
    // With lastRow 510, pitch 45 gives row 510 − 255 = 255 and yaw 45 gives step 255, so the index
    // is 255² + 255 = 65280.
    f.row = lastRow - uint32_t(pitch / 90 * lastRow);
    f.step = uint32_t(yaw / 90 * 2 * f.row);
    return f;
}

void ExpectFieldsClose(const Fields& actual, const Fields& expected)
{
    // Float and double results may truncate to neighbouring integers. A shift of one row moves the
    // step by up to 2, and its own truncation adds 1, hence 3. The signed casts keep the
    // differences from wrapping.
    EXPECT_EQ(actual.signs, expected.signs);
    EXPECT_LE(std::abs(int64_t(actual.a) - int64_t(expected.a)), 1);
    EXPECT_LE(std::abs(int64_t(actual.row) - int64_t(expected.row)), 1);
    EXPECT_LE(std::abs(int64_t(actual.step) - int64_t(expected.step)), 3);
}

Fields SplitIndex(uint32_t signs, uint32_t a, uint64_t index)
{
    // Row r covers the indices r² to r² + 2r, so the truncated square root gives the row and the
    // remainder is the step.
    uint32_t row = uint32_t(std::sqrt(double(index)));
    return {signs, a, row, uint32_t(index - uint64_t(row) * row)};
}

std::vector<DQuat> Cases()
{
    std::vector<DQuat> cases = {
        AxisAngle({1, 0, 0}, kPi / 2), AxisAngle({0, 1, 0}, 1.0),  AxisAngle({0, 0, 1}, -2.0),
        AxisAngle({1, 2, 3}, 0.5),     AxisAngle({-1, -2, 3}, 3.0), AxisAngle({3, -2, -1}, 5.5),
        {0.5, 0.5, 0.5, 0.5},          {-0.5, 0.5, -0.5, -0.5},
    };
    std::mt19937 rng(5);
    for (int i = 0; i < 40; ++i)
        cases.push_back(RandomRotation(rng));
    return cases;
}

} // namespace

TEST(MathCompressedTest, Compress32FieldsFollowTheEncoding)
{
    for (const DQuat& d : Cases()) {
        Quaternion q = ToF(d);
        uint32_t bits = q.Compress32();
        // Bits 0–2 hold the signs, 3–13 the quantised w term and 14–31 the index, whose maximum
        // 510² + 1020 = 261120 fits in 18 bits.
        ExpectFieldsClose(SplitIndex(bits & 7, (bits >> 3) & 0x7FF, bits >> 14),
                          ReferenceFields(d, 2047, 510, false));
        Quaternion back;
        back.Decompress32(bits);
        EXPECT_LT(RotationDistance(d, ToD(back)) * 180 / kPi, kBound32Degrees);
    }
}

TEST(MathCompressedTest, Compress48FieldsFollowTheEncoding)
{
    for (const DQuat& d : Cases()) {
        Quaternion q = ToF(d);
        uint64_t bits = q.Compress48();
        EXPECT_EQ(bits >> 48, 0u);
        ExpectFieldsClose(SplitIndex(uint32_t(bits & 15), uint32_t(bits >> 4) & 0xFFF, bits >> 16),
                          ReferenceFields(d, 4095, 65534, true));
        Quaternion back;
        back.Decompress48(bits);
        EXPECT_LT(RotationDistance(d, ToD(back)) * 180 / kPi, kBound48Degrees);
        // The sign of w survives.
        EXPECT_EQ(back.w < 0, d.w < 0);
    }
}

TEST(MathCompressedTest, RoundTripsStayWithinTheResolution)
{
    std::mt19937 rng(17);
    double worst32 = 0, worst48 = 0;
    for (int i = 0; i < 20000; ++i) {
        DQuat d = RandomRotation(rng);
        // Separate copies, since Compress32 normalises the quaternion it is called on.
        Quaternion q32 = ToF(d), q48 = ToF(d);
        Quaternion back32, back48;
        back32.Decompress32(q32.Compress32());
        back48.Decompress48(q48.Compress48());
        worst32 = std::max(worst32, RotationDistance(d, ToD(back32)));
        worst48 = std::max(worst48, RotationDistance(d, ToD(back48)));
    }
    EXPECT_LT(worst32 * 180 / kPi, kBound32Degrees);
    EXPECT_LT(worst48 * 180 / kPi, kBound48Degrees);
}

TEST(MathCompressedTest, IdentityAndNegationEdges)
{
    Quaternion identity;
    uint32_t bits = identity.Compress32();
    EXPECT_EQ((bits >> 3) & 0x7FF, 0u);
    Quaternion back(1, 2, 3, 4);
    back.Decompress32(bits);
    EXPECT_EQ(back, Quaternion(0, 0, 0, 1));

    // a = 0 decodes as the identity whatever the other fields hold.
    back.Decompress32(0xFFFFC007u);
    EXPECT_EQ(back, Quaternion(0, 0, 0, 1));
    back.Decompress48(0x0000FFFFFFFF0008ull);
    EXPECT_EQ(back, Quaternion(0, 0, 0, -1));
    back.Decompress48(0);
    EXPECT_EQ(back, Quaternion(0, 0, 0, 1));

    for (const DQuat& d : Cases()) {
        Quaternion q = ToF(d);
        Quaternion minus(-q.x, -q.y, -q.z, -q.w);
        EXPECT_EQ(q.Compress32(), minus.Compress32());
    }
}

TEST(MathCompressedTest, Compress32NormalizesInPlace)
{
    Quaternion q(0, 0, 0, 3);
    q.Compress32();
    EXPECT_EQ(q, Quaternion(0, 0, 0, 1));
}

TEST(MathCompressedTest, DirectionIndexOfTheOctantCorners)
{
    struct Case {
        Vector3 direction;
        uint32_t lastRow;
        uint32_t index;
    } cases[] = {
        {{0, 1, 0}, 510, 0},                         // the pole is row 0
        {{0, 0, 1}, 510, 510 * 510},                 // last row, yaw 0
        {{1, 0, 0}, 510, 510 * 510 + 2 * 510},       // last row, yaw 90
        {{0, 0, 1}, 65534, 65534u * 65534u},
        {{1, 0, 0}, 65534, 65534u * 65534u + 2 * 65534u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompressedDirection::Encode(c.direction, c.lastRow), c.index);
        ExpectNear(CompressedDirection::Decode(c.index, c.lastRow), ToD(c.direction), 1e-6);
    }
    // Decoding row 1 of 510: pitch 90·509/510 degrees; its 3 yaw steps span 0-90.
    double pitch = 90.0 * 509 / 510 * kPi / 180;
    // Row 1 holds the indices 1, 2 and 3 at yaws of 0, 45 and 90 degrees, so these two are its
    // ends.
    ExpectNear(CompressedDirection::Decode(1, 510), {0, std::sin(pitch), std::cos(pitch)}, 1e-6);
    ExpectNear(CompressedDirection::Decode(3, 510), {std::cos(pitch), std::sin(pitch), 0}, 1e-6);
}

TEST(MathCompressedTest, DirectionRoundTripsWithinTheRowSpacing)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 5000; ++i) {
        DVec v = DVec{u(rng), u(rng), u(rng)}.Unit();
        for (auto [lastRow, bound] : {std::pair{510u, kDirectionBound32Degrees}, {65534u, kDirectionBound48Degrees}}) {
            Vector3 back = CompressedDirection::Decode(CompressedDirection::Encode(ToF(v), lastRow), lastRow);
            // Rounding can push the dot product just above 1, where acos would return NaN and fail
            // the comparison.
            EXPECT_LT(std::acos(std::min(1.0, ToD(back).Dot(v))) * 180 / kPi, bound);
        }
    }
}

TEST(MathCompressedTest, CorruptIndicesDecodeToUnitVectors)
{
    // For 510 rows the valid indices end at 511² − 1, so 511² is the first one past the lattice
    // and 0x3FFFF the largest that 18 bits can hold. For 65534 rows only 0xFFFFFFFF is out of
    // range.
    for (uint32_t index : {0x3FFFFu, 0xFFFFFFFFu, 511u * 511u}) {
        for (uint32_t lastRow : {510u, 65534u}) {
            Vector3 v = CompressedDirection::Decode(index, lastRow);
            EXPECT_NEAR(v.Length(), 1.0f, 1e-5f);
        }
    }
}
