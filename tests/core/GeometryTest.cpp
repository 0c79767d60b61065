/*
 * Checks free geometry functions: closest points, distances, plane hits, segment overlap, triangle
 * tangents and polynomial roots. Tables fix the edge cases and the conventions for degenerate
 * input, while seeded random tests compare results with closed formulas, dense sampling or a
 * second way of calling the same function. Where random cases are skipped or sorted into kinds,
 * counters at the end of the test make sure enough of them were really checked.
 */
#include "MathTestUtil.h"

#include "core/Geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

using namespace MathTest;

// The segment is limited at both ends but the ray only at its start: for (5, 1, 1) the segment
// stops at x = 2 while the ray goes on to 5. Exact comparison works because these inputs give
// results a float holds exactly.
TEST(GeometryTest, ClosestPointOnSegmentAndRay)
{
    struct Case {
        Vector3 a, b, p;
        Vector3 onSegment, onRay;
    } cases[] = {
        {{0, 0, 0}, {2, 0, 0}, {1, 5, 0}, {1, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {2, 0, 0}, {-1, 1, 0}, {0, 0, 0}, {0, 0, 0}},
        {{0, 0, 0}, {2, 0, 0}, {5, 1, 1}, {2, 0, 0}, {5, 0, 0}},
        {{1, 1, 1}, {1, 1, 3}, {0, 0, 2.5f}, {1, 1, 2.5f}, {1, 1, 2.5f}},
        // A segment or ray of length 0 gives its start point.
        {{1, 2, 3}, {1, 2, 3}, {4, 4, 4}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        Vector3 out;
        ClosestPointOnSegment(out, c.a, c.b, c.p);
        EXPECT_EQ(out, c.onSegment);
        ClosestPointOnRay(out, c.a, c.b - c.a, c.p);
        EXPECT_EQ(out, c.onRay);
    }
    // The ray's direction need not be of unit length.
    Vector3 out;
    // The parameter must be divided by the squared length: 0.07 / 0.0001 = 700, and 700 × 0.01 =
    // 7. Without the division the point would end up near 0.
    ClosestPointOnRay(out, Vector3(0, 0, 0), Vector3(0, 0.01f, 0), Vector3(3, 7, 0));
    ExpectNear(out, {0, 7, 0}, 1e-5);
}

// Limiting one parameter can shift the other, so the pair has to be settled together. In the last
// case b0 projects to x = 6, which is limited to 4 on A, and the nearest point on B is then its
// start at 6.
TEST(GeometryTest, ClosestPointsBetweenSegments)
{
    struct Case {
        const char* what;
        Vector3 a0, a1, b0, b1;
        Vector3 onA, onB;
    } cases[] = {
        {"crossing skew", {-1, 0, 0}, {1, 0, 0}, {0.25f, -1, 1}, {0.25f, 1, 1}, {0.25f, 0, 0}, {0.25f, 0, 1}},
        {"A clamped at its end", {-1, 0, 0}, {1, 0, 0}, {3, -1, 1}, {3, 1, 1}, {1, 0, 0}, {3, 0, 1}},
        {"B clamped at its end", {-1, 0, 0}, {1, 0, 0}, {0.5f, 2, 1}, {0.5f, 4, 1}, {0.5f, 0, 0}, {0.5f, 2, 1}},
        // Parallel: A holds b0's projection, B that point's projection.
        {"parallel", {0, 0, 0}, {4, 0, 0}, {1, 1, 0}, {3, 1, 0}, {1, 0, 0}, {1, 1, 0}},
        {"parallel, beyond A", {0, 0, 0}, {4, 0, 0}, {6, 1, 0}, {9, 1, 0}, {4, 0, 0}, {6, 1, 0}},
    };
    for (const Case& c : cases) {
        Vector3 onA(9, 9, 9), onB(9, 9, 9);
        ClosestPointsBetweenSegments(c.a0, c.a1, c.b0, c.b1, onA, &onB);
        ExpectNear(onA, ToD(c.onA), 1e-6);
        ExpectNear(onB, ToD(c.onB), 1e-6);
        Vector3 alone;
        // The second output is optional, and omitting it must leave the first exactly equal.
        ClosestPointsBetweenSegments(c.a0, c.a1, c.b0, c.b1, alone, nullptr);
        EXPECT_EQ(alone, onA) << c.what;
    }
}

// Asked without the second point, the first is told without working out
// the second's parameter where it can be: it must be the same, bit for bit,
// at every scale, near parallel, through the overflowing and the vanishing.
TEST(GeometryTest, WithoutTheSecondPointTheFirstIsTheSameBitForBit)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    // Squared lengths double these exponents. At 2^-75 a square falls below the smallest float and
    // becomes 0, and at 2^70 it exceeds the largest and becomes infinite, so both extremes are
    // reached.
    std::uniform_int_distribution<int> exponent(-75, 70), pick(0, 9);
    // The scale is shared by the whole case so that its points are of comparable size; the default
    // branch varies it by -9 to 8 more powers of two per coordinate.
    auto coordinate = [&](int scale) {
        // Now and then an exact zero, an infinity or no number.
        switch (pick(rng)) {
        case 0:
            return 0.0f;
        case 1:
            // Infinity, and NaN in the next case, need a second draw of 0, about one coordinate in
            // a hundred each. More would drown the ordinary cases.
            return pick(rng) == 0 ? std::numeric_limits<float>::infinity() : std::ldexp(mantissa(rng), scale);
        case 2:
            return pick(rng) == 0 ? std::numeric_limits<float>::quiet_NaN() : std::ldexp(mantissa(rng), scale);
        default:
            return std::ldexp(mantissa(rng), scale + exponent(rng) / 8);
        }
    };
    // Comparing bit patterns lets a NaN equal itself and tells 0 from -0, neither of which float
    // comparison does. The copy relies on the vector starting with three packed floats.
    auto bits = [](const Vector3& v) {
        uint32_t out[3];
        std::memcpy(out, &v, sizeof out);
        return std::array<uint32_t, 3>{out[0], out[1], out[2]};
    };
    int interior = 0, beyond = 0;
    for (int i = 0; i < 150000; ++i) {
        const int scale = exponent(rng);
        // The order in which constructor arguments are evaluated is unspecified, so the same case
        // number may hold other coordinates under another compiler.
        Vector3 a0(coordinate(scale), coordinate(scale), coordinate(scale));
        Vector3 a1(coordinate(scale), coordinate(scale), coordinate(scale));
        Vector3 b0(coordinate(scale), coordinate(scale), coordinate(scale));
        Vector3 b1(coordinate(scale), coordinate(scale), coordinate(scale));
        // Of every four pairs one nearly parallel, one with B a long way
        // off, one starting next to A's start (the second parameter then
        // so small against the first that its quotient vanishes).
        if (i % 4 == 1)
            b1 = b0 + (a1 - a0) * (1.0f + std::ldexp(mantissa(rng), -20));
        else if (i % 4 == 2)
            b1 = b0 + (b1 - b0) * std::ldexp(1.0f, exponent(rng));
        else if (i % 4 == 3)
            b0 = Vector3(std::ldexp(mantissa(rng), -140 - pick(rng)), std::ldexp(mantissa(rng), -140 - pick(rng)),
                         0.0f);
        if (i % 4 == 3)
            a0 = Vector3(0.0f, 0.0f, 0.0f);
        Vector3 onA, onB, alone;
        ClosestPointsBetweenSegments(a0, a1, b0, b1, onA, &onB);
        ClosestPointsBetweenSegments(a0, a1, b0, b1, alone, nullptr);
        // Stops at the first mismatch, as a systematic error would otherwise print up to 150000
        // failures.
        ASSERT_EQ(bits(alone), bits(onA)) << "case " << i;
        const Vector3 onSegmentB = onB;
        // Sorts the cases by where B's point landed: strictly between the ends, or at b1. The
        // minimum counts below show that both kinds were really exercised.
        interior += onSegmentB != b0 && onSegmentB != b1 ? 1 : 0;
        beyond += onSegmentB == b1 ? 1 : 0;
    }
    EXPECT_GT(interior, 5000);
    EXPECT_GT(beyond, 5000);
}

TEST(GeometryTest, ClosestPointsOfInteriorSkewLinesAreExact)
{
    // Both closest points interior: they must be the closed-form ones.
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> u(-2, 2);
    int checked = 0;
    for (int i = 0; i < 500; ++i) {
        DVec a0{u(rng), u(rng), u(rng)}, a1{u(rng), u(rng), u(rng)}, b0{u(rng), u(rng), u(rng)},
            b1{u(rng), u(rng), u(rng)};
        DVec d1 = a1 - a0, d2 = b1 - b0, r = a0 - b0;
        double a = d1.Dot(d1), e = d2.Dot(d2), b = d1.Dot(d2), c = d1.Dot(r), f = d2.Dot(r);
        // This is the squared length of d1 × d2: it is 0 for parallel segments, and a small value
        // magnifies rounding errors in s and t.
        double denom = a * e - b * b;
        double s = (b * f - c * e) / denom, t = (a * f - b * c) / denom;
        // The formula treats both segments as endless lines, so it holds only if both parameters
        // lie within 0 to 1. The margins keep float rounding from pushing a point into the limits,
        // and the last condition drops nearly parallel pairs.
        if (s < 0.01 || s > 0.99 || t < 0.01 || t > 0.99 || denom < 0.1)
            continue;
        Vector3 onA, onB;
        ClosestPointsBetweenSegments(ToF(a0), ToF(a1), ToF(b0), ToF(b1), onA, &onB);
        ExpectNear(onA, a0 + d1 * s, 1e-4);
        ExpectNear(onB, b0 + d2 * t, 1e-4);
        ++checked;
    }
    // Guards against the filter rejecting nearly everything and leaving the comparison empty.
    EXPECT_GT(checked, 20);
}

TEST(GeometryTest, DistancePointToLine)
{
    // From the x axis, (5, 3, 4) is sqrt(9 + 16) = 5 away. The line is endless: in the next check
    // z = -7 lies far outside the two given points but still on it.
    EXPECT_FLOAT_EQ(DistancePointToLine(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(5, 3, 4)), 5.0f);
    EXPECT_FLOAT_EQ(DistancePointToLine(Vector3(1, 1, 1), Vector3(1, 1, 5), Vector3(1, 1, -7)), 0.0f);
    // Through one point only: the distance to that point.
    EXPECT_FLOAT_EQ(DistancePointToLine(Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(4, 5, 1)), 5.0f);
}

// Height above the plane is ignored, so (1, 1, 5) is inside. Edges and vertices belong to the
// triangle: (2, 2, 0) lies on the long edge.
TEST(GeometryTest, PointInTriangle)
{
    const Vector3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    struct Case {
        Vector3 p;
        bool inside;
    } cases[] = {
        {{1, 1, 0}, true}, {{1, 1, 5}, true}, {{2, 2, 0}, true}, {{0, 0, 0}, true}, {{3, 3, 0}, false},
        {{-0.1f, 1, 0}, false}, {{1, -0.1f, 0}, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(PointInTriangle(k.p, a, b, c), k.inside);
        EXPECT_EQ(PointInTriangle(k.p, a, c, b), k.inside) << "other winding";
    }
    // A triangle without area contains nothing.
    EXPECT_FALSE(PointInTriangle(Vector3(9, 9, 9), a, b, Vector3(2, 0, 0)));
    // With three equal vertices even a point elsewhere is refused, rather than accepted because
    // every edge test is 0.
    EXPECT_FALSE(PointInTriangle(Vector3(1, 0, 0), a, a, a));
}

// The cases cover the different regions around a triangle: face, vertex and edge. (3, 3, -1) lies
// beyond the edge x + y = 4, whose nearest point is (2, 2, 0).
TEST(GeometryTest, ClosestPointOnTriangle)
{
    const Vector3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    struct Case {
        Vector3 p, expected;
    } cases[] = {
        {{1, 1, 3}, {1, 1, 0}},     // above the interior: its projection
        {{-2, -3, 1}, {0, 0, 0}},   // beyond a vertex
        {{6, -1, 2}, {4, 0, 0}},
        {{2, -5, 0}, {2, 0, 0}},    // beside an edge
        {{3, 3, -1}, {2, 2, 0}},
    };
    for (const Case& k : cases) {
        Vector3 out;
        ClosestPointOnTriangle(out, k.p, a, b, c);
        ExpectNear(out, ToD(k.expected), 1e-6);
    }
    // A degenerate triangle gives the nearest point of its segment.
    Vector3 out;
    // The third vertex lies between the other two, so the triangle shrinks to the segment from x =
    // 0 to 4 and the answer is the foot at x = 1.
    ClosestPointOnTriangle(out, Vector3(1, 3, 0), a, b, Vector3(2, 0, 0));
    ExpectNear(out, {1, 0, 0}, 1e-6);
}

TEST(GeometryTest, ClosestPointOnTriangleAgreesWithSampling)
{
    std::mt19937 rng(43);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int i = 0; i < 40; ++i) {
        DVec a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)}, c{u(rng), u(rng), u(rng)},
            p{u(rng), u(rng), u(rng)};
        double best = 1e30;
        const int n = 300;
        // Keeping s + t at or below n confines the samples to the triangle, edges included; that
        // makes 301 × 302 / 2 = 45451 points.
        for (int s = 0; s <= n; ++s)
            for (int t = 0; s + t <= n; ++t) {
                DVec q = a + (b - a) * (double(s) / n) + (c - a) * (double(t) / n);
                best = std::min(best, (q - p).Length());
            }
        Vector3 out;
        ClosestPointOnTriangle(out, ToF(p), ToF(a), ToF(b), ToF(c));
        double distance = (ToD(out) - p).Length();
        // No sample can be nearer than the true closest point, so only rounding is allowed for
        // here.
        EXPECT_LE(distance, best + 1e-4);
        // Catches a result that is too near because it lies off the triangle. Sides are at most 6
        // · sqrt(3) = 10.4 long, so neighbouring samples are at most 0.035 apart and the best one
        // overshoots by less than 0.05.
        EXPECT_GE(distance, best - 0.05);
    }
}

// The second argument is a point to aim at, not a direction: from (1, 1, 5) toward (1, 1, 0) the
// ray runs straight down. It does not end there either, since aiming at (3, 3, 0) still finds (5,
// 5, 0), where 0.6 · 5 + 0.8 · 5 = 7. The plane holds the points where ax + by + cz + d = 0.
TEST(GeometryTest, IntersectRayPlane)
{
    struct Case {
        Vector3 from, toward;
        float plane[4];
        bool hit;
        Vector3 point;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 5}, {0, 0, 1, -2}, true, {0, 0, 2}},
        {{1, 1, 5}, {1, 1, 0}, {0, 0, 1, -2}, true, {1, 1, 2}},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1, -2}, false, {}},   // parallel
        {{0, 0, 0}, {0, 0, -5}, {0, 0, 1, -2}, false, {}},  // plane behind
        {{0, 0, 0}, {3, 3, 0}, {0.6f, 0.8f, 0, -7}, true, {5, 5, 0}},
        // 2z − 2 = 0 is the plane z = 1 whatever the normal's length.
        {{0, 0, 0}, {0, 0, 5}, {0, 0, 2, -2}, true, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Vector3 out(9, 9, 9);
        EXPECT_EQ(IntersectRayPlane(c.from, c.toward, c.plane, out), c.hit);
        if (c.hit)
            ExpectNear(out, ToD(c.point), 1e-5);
    }
}

// The two numbers name the ends of the shared stretch: 0 and 1 for p0 and p1, 2 and 3 for q0 and
// q1. With p from 2 to 6 and q from 0 to 4 the stretch is 2 to 4, bounded by p0 and q1, hence 0
// and 3. A shared point alone is no overlap, nor is a segment of length 0.
TEST(GeometryTest, CollinearSegmentsOverlap)
{
    struct Case {
        const char* what;
        Vector3 p0, p1, q0, q1;
        bool overlap;
        int first, second;
    } cases[] = {
        {"p inside q", {1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {4, 0, 0}, true, 0, 1},
        {"q inside p", {0, 0, 0}, {4, 0, 0}, {3, 0, 0}, {1, 0, 0}, true, 2, 3},
        {"p0 in q, q1 in p", {2, 0, 0}, {6, 0, 0}, {0, 0, 0}, {4, 0, 0}, true, 0, 3},
        {"q0 in p, p1 in q", {0, 0, 0}, {4, 0, 0}, {2, 0, 0}, {6, 0, 0}, true, 2, 1},
        {"p1 in q, q1 in p", {6, 0, 0}, {2, 0, 0}, {0, 0, 0}, {4, 0, 0}, true, 1, 3},
        {"p0 in q, q0 in p", {2, 0, 0}, {6, 0, 0}, {4, 0, 0}, {0, 0, 0}, true, 0, 2},
        {"touching ends", {0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {4, 0, 0}, false, 0, 0},
        {"apart on one line", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}, false, 0, 0},
        {"not collinear", {0, 0, 0}, {4, 0, 0}, {1, 0.1f, 0}, {3, 0.1f, 0}, false, 0, 0},
        {"q of length 0", {0, 0, 0}, {4, 0, 0}, {2, 0, 0}, {2, 0, 0}, false, 0, 0},
        {"p of length 0", {2, 0, 0}, {2, 0, 0}, {0, 0, 0}, {4, 0, 0}, false, 0, 0},
    };
    for (const Case& c : cases) {
        int first = -1, second = -1;
        EXPECT_EQ(CollinearSegmentsOverlap(c.p0, c.p1, c.q0, c.q1, first, second), c.overlap) << c.what;
        // The indices mean something only when an overlap is reported, so they are not checked
        // otherwise.
        if (c.overlap) {
            EXPECT_EQ(first, c.first) << c.what;
            EXPECT_EQ(second, c.second) << c.what;
        }
    }
}

TEST(GeometryTest, TriangleTangentsSolveTheUVSystem)
{
    std::mt19937 rng(47);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int i = 0; i < 50; ++i) {
        DVec p0{u(rng), u(rng), u(rng)}, p1{u(rng), u(rng), u(rng)}, p2{u(rng), u(rng), u(rng)};
        double uv[3][2] = {{u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}};
        // E1 = du1·T + dv1·B, E2 = du2·T + dv2·B, solved by Cramer's rule.
        double du1 = uv[1][0] - uv[0][0], dv1 = uv[1][1] - uv[0][1];
        double du2 = uv[2][0] - uv[0][0], dv2 = uv[2][1] - uv[0][1];
        // Zero when the texture coordinates lie on one line. Nearly flat cases are skipped because
        // dividing by a small value would enlarge float errors beyond the tolerance.
        double det = du1 * dv2 - du2 * dv1;
        if (std::fabs(det) < 0.05)
            continue;
        DVec e1 = p1 - p0, e2 = p2 - p0;
        // Multiplying the first equation by dv2 and the second by dv1 and subtracting cancels B,
        // leaving det · T. The bitangent follows in the same way with du1 and du2.
        DVec t = (e1 * dv2 - e2 * dv1) * (1 / det);
        DVec b = (e2 * du1 - e1 * du2) * (1 / det);
        Vector2 uv0{float(uv[0][0]), float(uv[0][1])};
        Vector2 uv1{float(uv[1][0]), float(uv[1][1])};
        Vector2 uv2{float(uv[2][0]), float(uv[2][1])};
        Vector3 tangent, bitangent;
        ComputeTriangleTangents(ToF(p0), ToF(p1), ToF(p2), uv0, uv1, uv2, tangent, bitangent);
        // The function returns unit vectors, so the reference is normalised too; only directions
        // are compared.
        ExpectNear(tangent, t.Unit(), 1e-3);
        ExpectNear(bitangent, b.Unit(), 1e-3);
        // The single-result functions must match the combined one exactly, not just closely, so
        // that callers can switch between them.
        EXPECT_EQ(ComputeTriangleTangent(ToF(p0), ToF(p1), ToF(p2), uv0, uv1, uv2), tangent);
        EXPECT_EQ(ComputeTriangleBitangent(ToF(p0), ToF(p1), ToF(p2), uv0, uv1, uv2), bitangent);
    }
    // Collinear texture coordinates: both zero.
    Vector3 tangent(9, 9, 9), bitangent(9, 9, 9);
    // Here the determinant is 1 · 2 - 2 · 1 = 0. The outputs start at 9 to show that zeros are
    // actually written.
    ComputeTriangleTangents(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector2(0, 0), Vector2(1, 1),
                            Vector2(2, 2), tangent, bitangent);
    EXPECT_EQ(tangent, Vector3());
    EXPECT_EQ(bitangent, Vector3());
}

// The order of the roots is part of the result: the one larger in magnitude comes first, as -2
// before 1, and for b = 0 the negative one does.
TEST(GeometryTest, SolveQuadratic)
{
    struct Case {
        float a, b, c;
        bool solved;
        float x1, x2;
    } cases[] = {
        {1, -3, 2, true, 2, 1},
        {2, 2, -4, true, -2, 1},
        {1, -2, 1, false, 0, 0},  // a double root counts as none
        {1, 0, 1, false, 0, 0},
        // b = 0: ±sqrt(−c/a) rather than 0 and c/0.
        {1, 0, -4, true, -2, 2},
        {1, -2, 0, true, 2, 0},
        // Not a quadratic.
        {0, 2, -4, false, 0, 0},
        {0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        float x1 = 99, x2 = 99;
        EXPECT_EQ(SolveQuadratic(c.a, c.b, c.c, x1, x2), c.solved) << c.a << " " << c.b << " " << c.c;
        if (!c.solved)
            continue;
        EXPECT_FLOAT_EQ(x1, c.x1);
        EXPECT_FLOAT_EQ(x2, c.x2);
        // Putting the roots back into the equation checks them independently of the expected
        // values in the table.
        for (double x : {double(x1), double(x2)})
            EXPECT_NEAR(c.a * x * x + c.b * x + c.c, 0.0, 1e-5);
    }
    float x1, x2;
    // Comparisons with NaN are false, so a plain test for a negative discriminant would let it
    // through. The outputs are left unset and must not be read.
    EXPECT_FALSE(SolveQuadratic(std::numeric_limits<float>::quiet_NaN(), 1, 1, x1, x2));
}

// Success means three real roots, counted with multiplicity. A double root is therefore reported
// twice, unlike in the quadratic solver, which refuses it.
TEST(GeometryTest, SolveCubic)
{
    struct Case {
        float a, b, c, d;
        bool solved;
        float roots[3];  // sorted
    } cases[] = {
        {1, -6, 11, -6, true, {1, 2, 3}},     // (x−1)(x−2)(x−3)
        {2, -12, 22, -12, true, {1, 2, 3}},
        {1, -6, 12, -8, true, {2, 2, 2}},     // (x−2)³: D = 0 and q = 0
        {1, 0, -3, 2, true, {-2, 1, 1}},      // (x−1)²(x+2): D = 0
        {1, 0, -1, 0, true, {-1, 0, 1}},
        {1, 0, 1, 1, false, {}},              // one real root is not reported
        {0, 1, -3, 2, false, {}},             // not a cubic
    };
    for (const Case& c : cases) {
        float x[3] = {99, 99, 99};
        EXPECT_EQ(SolveCubic(c.a, c.b, c.c, c.d, x[0], x[1], x[2]), c.solved) << c.a << c.b << c.c << c.d;
        if (!c.solved) {
            // On failure the first output must keep its old value.
            EXPECT_EQ(x[0], 99.0f);
            continue;
        }
        // The solver's order is not part of what is tested, so the roots are sorted to line up
        // with the table.
        std::sort(x, x + 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(x[i], c.roots[i], 1e-4);
    }
}
