/*
 * Runs the float Quaternion and Transform code against double-precision references. A typical test
 * builds a rotation with AxisAngle or EulerReference, narrows it with ToF, calls the method being
 * tested, and widens the result with ToD to measure the error. Whole rotations are compared by the
 * angle between them, so q and -q pass as equal; components are compared where the sign or the
 * exact value matters. The random tests use fixed seeds, so a failing sample comes back on the
 * next run with the same standard library.
 */
#include "MathTestUtil.h"

#include "core/Quaternion.h"
#include "core/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace MathTest;

namespace {

// Angles are in radians. The rightmost factor acts first on a vector, so the order matters: with
// ax = ay = π/2, (0, 0, 1) first turns to (0, -1, 0) about x and then stays there about y, whereas
// y first would give (1, 0, 0).
DQuat EulerReference(double ax, double ay, double az)
{
    // Rz · Ry · Rx: x is applied first.
    return AxisAngle({0, 0, 1}, az) * AxisAngle({0, 1, 0}, ay) * AxisAngle({1, 0, 0}, ax);
}

void ExpectSameRotation(const Quaternion& actual, const DQuat& expected, double tolerance)
{
    // The tolerance is an angle in radians. RotationDistance divides the length out, so a result
    // that is not of unit length is not caught here; callers that care check the length
    // separately.
    EXPECT_LT(RotationDistance(ToD(actual), expected), tolerance)
        << actual.x << "," << actual.y << "," << actual.z << "," << actual.w;
}

} // namespace

TEST(MathQuaternionTest, NormalizeScalesToUnitLengthOrFallsBackToIdentity)
{
    // The comparison is by component, so Normalize must keep the signs: (0, -3, 4, 0) has length 5
    // and gives (0, -0.6, 0.8, 0). The square of 1e-21 is 1e-42, below the smallest normal float,
    // and such a length is treated like zero.
    struct Case {
        Quaternion in;
        Quaternion expected;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 1}},
        {{1e-21f, 0, 0, 0}, {0, 0, 0, 1}},
        {{0, 0, 0, 2}, {0, 0, 0, 1}},
        {{0, -3, 4, 0}, {0, -0.6f, 0.8f, 0}},
        {{1, 2, 3, 4}, {float(1 / std::sqrt(30.0)), float(2 / std::sqrt(30.0)), float(3 / std::sqrt(30.0)),
                        float(4 / std::sqrt(30.0))}},
    };
    for (const Case& c : cases) {
        Quaternion q = c.in;
        q.Normalize();
        EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
        EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
    }
}

TEST(MathQuaternionTest, RotateVectorMatchesTheHamiltonProduct)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-5, 5);
    for (int i = 0; i < 200; ++i) {
        DQuat q = RandomRotation(rng);
        DVec v{u(rng), u(rng), u(rng)};
        // The tolerance is absolute and per component. Components of v reach 5, so a rotated one
        // can reach about 8.7, where neighbouring floats lie roughly 1e-6 apart.
        ExpectNear(Quaternion::RotateVector(ToF(v), ToF(q)), q.Rotate(v), 1e-5);
    }
}

TEST(MathQuaternionTest, SetEulerComposesZYXWithXFirst)
{
    // Includes a quarter turn about y, where the x and z turns act about the same line. Comparing
    // rotations rather than angles keeps that case well defined.
    const double angles[][3] = {
        {0, 0, 0}, {kPi / 2, 0, 0}, {0, kPi / 2, 0}, {0, 0, kPi / 2}, {0.3, -1.2, 2.5},
        {-2.9, 0.7, -0.4}, {kPi, kPi / 3, -kPi / 6}, {1.0, 1.0, 1.0},
    };
    for (const auto& a : angles) {
        Quaternion q;
        q.SetEuler(float(a[0]), float(a[1]), float(a[2]));
        EXPECT_NEAR(std::sqrt(Quaternion::Dot(q, q)), 1.0, 1e-6);
        ExpectSameRotation(q, EulerReference(a[0], a[1], a[2]), 1e-5);
    }
}

// This order, y · z · x, differs from the z · y · x that SetEuler composes, so feeding these three
// outputs to SetEuler does not in general restore the rotation.
TEST(MathQuaternionTest, GetEulerReturnsBankHeadingAttitude)
{
    // out1 about x (applied first), out3 about z, out2 about y (applied last).
    const double angles[][3] = {
        {0.2, 0.4, 0.6}, {-1.0, 2.0, -0.5}, {2.8, -2.8, 1.2}, {0, 0, 0}, {-0.1, 3.0, -1.3},
    };
    for (const auto& a : angles) {
        DQuat d = AxisAngle({0, 1, 0}, a[1]) * AxisAngle({0, 0, 1}, a[2]) * AxisAngle({1, 0, 0}, a[0]);
        float out1, out2, out3;
        ToF(d).GetEuler(out1, out2, out3);
        EXPECT_NEAR(out1, a[0], 1e-5);
        EXPECT_NEAR(out2, a[1], 1e-5);
        EXPECT_NEAR(out3, a[2], 1e-5);
    }
}

TEST(MathQuaternionTest, GetEulerTakesTheGimbalBranchNearAQuarterTurnAboutZ)
{
    // At a quarter turn about z the x and y turns share one line, so they cannot be told apart:
    // out1 is fixed at 0 and out2 takes the whole turn. In the last case x = sin(0.25)·√½ and w =
    // cos(0.25)·√½, so 2·atan2(x, w) = 0.5.
    struct Case {
        DQuat q;
        float out2;
        float out3;
    } cases[] = {
        {AxisAngle({0, 0, 1}, kPi / 2), 0.0f, float(kPi / 2)},
        {AxisAngle({0, 0, 1}, -kPi / 2), 0.0f, float(-kPi / 2)},
        // Heading 0.5 then a quarter turn about z: out2 = 2·atan2(x, w).
        {AxisAngle({0, 1, 0}, 0.5) * AxisAngle({0, 0, 1}, kPi / 2), 0.5f, float(kPi / 2)},
    };
    for (const Case& c : cases) {
        // The start value 9 is none of the expected results, so an output that is left unwritten
        // fails.
        float out1 = 9, out2 = 9, out3 = 9;
        ToF(c.q).GetEuler(out1, out2, out3);
        EXPECT_EQ(out1, 0.0f);
        EXPECT_NEAR(out2, c.out2, 1e-5);
        EXPECT_FLOAT_EQ(out3, c.out3);
    }
}

TEST(MathQuaternionTest, SlerpFollowsTheGreatArc)
{
    std::mt19937 rng(11);
    for (int i = 0; i < 100; ++i) {
        DQuat a = RandomRotation(rng);
        DQuat b = RandomRotation(rng);
        // The reference: a · exp(t · log(a⁻¹ b)) along the shorter arc.
        DQuat rel = a.Conjugate() * b;
        // q and -q are one rotation, but a negative w stands for an angle above π. Flipping the
        // sign picks the shorter way round.
        if (rel.w < 0)
            rel = {-rel.x, -rel.y, -rel.z, -rel.w};
        // Rounding can leave rel.w slightly above 1, where acos has no value.
        double angle = 2 * std::acos(std::min(1.0, rel.w));
        for (double t : {0.0, 0.25, 0.5, 0.9, 1.0}) {
            // With almost no angle between a and b the axis has nearly zero length and cannot be
            // normalized, so the reference is a itself.
            DQuat expected = angle < 1e-9 ? a : a * AxisAngle({rel.x, rel.y, rel.z}, angle * t);
            Quaternion out;
            ToF(a).Slerp(ToF(b), float(t), out);
            ExpectSameRotation(out, expected, 2e-3);
            EXPECT_NEAR(std::sqrt(Quaternion::Dot(out, out)), 1.0, 1e-4);
            Quaternion free;
            // The free function must give a result equal to the member's, not just a close one.
            Slerp(ToF(a), ToF(b), float(t), free);
            EXPECT_EQ(free, out);
        }
    }
}

TEST(MathQuaternionTest, SlerpEdgeCases)
{
    Quaternion q = ToF(AxisAngle({1, 2, 3}, 0.8));
    // The dot product of q and -q is -1, yet they are the same rotation. The shorter arc between
    // them has length zero, so the result has to stay at q for every t.
    Quaternion minus(-q.x, -q.y, -q.z, -q.w);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        Quaternion out;
        q.Slerp(minus, t, out);
        ExpectSameRotation(out, ToD(q), 1e-5);
        EXPECT_NEAR(std::sqrt(Quaternion::Dot(out, out)), 1.0, 1e-5);
    }
    // 1 − dot within 1e-6: a linear blend, not normalized afterwards.
    Quaternion a(0, 0, 0, 1);
    // The dot product with a is exactly 1, which selects the linear blend: halfway, x is 0.001 / 2
    // = 0.0005 and w stays 1.
    Quaternion b(0.001f, 0, 0, 1);
    Quaternion out;
    a.Slerp(b, 0.5f, out);
    EXPECT_FLOAT_EQ(out.x, 0.0005f);
    EXPECT_FLOAT_EQ(out.w, 1.0f);
}

TEST(MathQuaternionTest, AxisAngleOfKnownRotations)
{
    // Angles run past π without wrapping: 5.0 gives w = cos(2.5), about -0.8, and must come back
    // as 5.0 about the same axis, not as 1.28 about the opposite one.
    struct Case {
        DVec axis;
        double angle;
    } cases[] = {
        {{0, 1, 0}, 1.0}, {{1, 1, 0}, 2.5}, {{-1, 2, 3}, 0.01}, {{0, 0, -1}, 3.0}, {{1, 0, 1}, 5.0},
    };
    for (const Case& c : cases) {
        Vector3 axis;
        float angle;
        ToF(AxisAngle(c.axis, c.angle)).GetAxisAngle(axis, angle);
        EXPECT_NEAR(angle, c.angle, 2e-3);
        ExpectNear(axis, c.axis.Unit(), 2e-3);
    }
    // No rotation (angle 0 or a full turn) reports the x axis.
    for (Quaternion q : {Quaternion(0, 0, 0, 1), Quaternion(0, 0, 0, -1), Quaternion(0, 0, 0, 1.0000001f)}) {
        // The third quaternion has w one float step above 1, outside the domain of acos, hence the
        // NaN check below.
        Vector3 axis(9, 9, 9);
        float angle = 9;
        q.GetAxisAngle(axis, angle);
        EXPECT_EQ(axis, Vector3(1, 0, 0));
        EXPECT_FALSE(std::isnan(angle));
    }
}

TEST(MathQuaternionTest, RotationVectorRoundTripsThroughTheExponentialMap)
{
    // A rotation vector points along the axis and its length is the angle: (0.03, 0.04, 0.02)
    // turns by about 0.054 radians.
    const DVec vectors[] = {
        {0.5, -1, 2}, {0.01, 0, 0}, {0.03, 0.04, 0.02}, {0, 0.0649, 0}, {0, 0.065, 0}, {3, 0, 0.1}, {0, 0, 0},
    };
    for (const DVec& v : vectors) {
        double theta = v.Length();
        // The zero vector has no direction to normalize; a default DQuat is the identity.
        DQuat expected = theta == 0 ? DQuat{} : AxisAngle(v, theta);
        Quaternion q;
        q.SetFromRotationVector(ToF(v));
        EXPECT_NEAR(q.x, expected.x, 2e-7);
        EXPECT_NEAR(q.y, expected.y, 2e-7);
        EXPECT_NEAR(q.z, expected.z, 2e-7);
        EXPECT_NEAR(q.w, expected.w, 2e-7);

        Vector3 back(9, 9, 9);
        ToF(expected).GetRotationVector(back);
        // Below an axis length of 0.001 the vector reads as zero.
        double axisLength = std::sqrt(expected.x * expected.x + expected.y * expected.y + expected.z * expected.z);
        // An angle of 0.01 has an axis length of sin(0.005), about 0.005, and is still read in
        // full. In this table just the zero vector falls under the limit.
        ExpectNear(back, axisLength < 0.001 ? DVec{} : v, 2e-3);
    }
}

TEST(MathQuaternionTest, SetDirectionTurnsZTowardAUnitDirection)
{
    const DVec directions[] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {1, 2, -3}, {-0.3, 0.4, -0.5}};
    for (const DVec& d : directions) {
        Quaternion q;
        q.SetDirection(ToF(d.Unit()));
        // Checks where z ends up and not the roll about it, which matters for straight up and
        // down, where no heading is defined.
        ExpectNear(Quaternion::RotateVector(Vector3(0, 0, 1), q), d.Unit(), 1e-5);
    }
    // A direction that is not of unit length leaves the quaternion as it was. Length 0.99999 is
    // already refused, while 1.0000005 further down is accepted.
    Quaternion q(0.1f, 0.2f, 0.3f, 0.4f);
    q.SetDirection(Vector3(0, 0, 2));
    EXPECT_EQ(q, Quaternion(0.1f, 0.2f, 0.3f, 0.4f));
    q.SetDirection(Vector3(0, 0, 0.99999f));
    EXPECT_EQ(q, Quaternion(0.1f, 0.2f, 0.3f, 0.4f));
    // Within the length tolerance y may pass 1, where asin has no value.
    q.SetDirection(Vector3(0, 1.0000005f, 0));
    EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w));
    ExpectNear(Quaternion::RotateVector(Vector3(0, 0, 1), q), {0, 1, 0}, 1e-5);
}

TEST(MathQuaternionTest, CatmullRomOnEvenlySpacedTurnsIsLinearInAngle)
{
    const DVec axis{1, -2, 0.5};
    const double step = 0.4;
    // CatmullRom is given no neighbours: it works from the quaternions that follow the object in
    // memory. Call it on the first of four contiguous keys.
    Quaternion keys[4];
    for (int i = 0; i < 4; ++i)
        keys[i] = ToF(AxisAngle(axis, step * i));
    // The curve runs from keys[1] at t = 0 to keys[2] at t = 1, so t = 0.5 gives 1.5 · 0.4 = 0.6
    // radians. Values of t outside 0 to 1 are clamped to the ends.
    struct Case {
        float t;
        double angle;
    } cases[] = {{0.0f, step}, {0.5f, 1.5 * step}, {1.0f, 2 * step}, {-1.0f, step}, {2.0f, 2 * step}};
    for (const Case& c : cases) {
        Quaternion out;
        keys[0].CatmullRom(c.t, out);
        ExpectSameRotation(out, AxisAngle(axis, c.angle), 1e-4);
    }
}

TEST(MathQuaternionTest, RotationClosenessLimits)
{
    // The angles straddle both limits: 1.4 and 1.6 lie around 1.5 degrees, and 88.5 and 89.5
    // enclose the limit of IsRotationClose.
    struct Case {
        double degrees;
        bool close;
        bool within100;  // limit 0.015 × 100 = 1.5 degrees
    } cases[] = {{0, true, true}, {1.4, true, true}, {1.6, true, false}, {88.5, true, false}, {89.5, false, false},
                 {180, false, false}};
    for (const Case& c : cases) {
        // A turn about a local axis moves the two constant axes across it by the full angle.
        for (DVec axis : {DVec{0, 1, 0}, DVec{1, 0, 0}}) {
            Quaternion a = ToF(AxisAngle({0.2, 0.3, 1}, 0.7));
            // Multiplying on the right turns about a's own axes, so the angle between a and b is
            // c.degrees whatever a is.
            Quaternion b = ToF(ToD(a) * AxisAngle(axis, c.degrees * kPi / 180));
            EXPECT_EQ(Quaternion::IsRotationClose(a, b), c.close) << c.degrees;
            EXPECT_EQ(Quaternion::IsRotationWithin(a, b, 100.0f), c.within100) << c.degrees;
        }
    }
}

TEST(MathQuaternionTest, HalfTurnAboutUp)
{
    // Bit for bit the float construction: up · sin(π/2), cos(π/2), normalized.
    const float halfAngle = 3.1415927f / 2.0f;
    // The float nearest π/2 is not exactly π/2, so the cosine comes out near -4e-8 instead of 0.
    // The constant has to carry that residue to compare equal.
    Quaternion built(0.0f, std::sin(halfAngle), 0.0f, std::cos(halfAngle));
    built.Normalize();
    EXPECT_EQ(Quaternion::kHalfTurnAboutUp, built);
    ExpectSameRotation(Quaternion::kHalfTurnAboutUp, AxisAngle({0, 1, 0}, kPi), 1e-6);
    ExpectNear(Quaternion::RotateVector(Vector3(1, 2, 3), Quaternion::kHalfTurnAboutUp), {-1, 2, -3}, 1e-5);
}

TEST(MathQuaternionTest, TransformPlacesAndReturnsPoints)
{
    // ToWorld rotates and then translates: (1, 0, 0) turns to (0, 1, 0) and moves to (10, 1, 0).
    // ToLocal undoes the steps in reverse order, subtracting the position first.
    Transform place{ToF(AxisAngle({0, 0, 1}, kPi / 2)), Vector3(10, 0, 0)};
    ExpectNear(place.ToWorld(Vector3(1, 0, 0)), {10, 1, 0}, 1e-6);
    ExpectNear(place.ToLocal(Vector3(10, 1, 0)), {1, 0, 0}, 1e-6);
}
