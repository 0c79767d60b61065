/*
 * Checks box operations in two ways: against tables of cases worked out by hand, and, for
 * triangles and rays, against slower double-precision references on random input. The random tests
 * hand the double values to the reference and float copies to the box, then compare the answers.
 * They also count hits, so that a sample with hardly any intersections cannot pass unnoticed. The
 * two boxes shared by the tests are constant, so no test depends on another having run.
 */
#include "MathTestUtil.h"

#include "core/BoundingBox.h"
#include "core/Sphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace MathTest;

namespace {

const BoundingBox kUnit{{0, 0, 0}, {1, 1, 1}};
const BoundingBox kCentered{{-1, -1, -1}, {1, 1, 1}};

// Triangle against box by the 13 separating axes, in double precision.
bool ReferenceTriangleHitsBox(const BoundingBox& box, const DVec tri[3])
{
    // Moving the triangle so that the box centre is the origin makes the box's projection on an
    // axis simply -r to r.
    DVec c = ToD(box.GetCenter());
    DVec h = ToD(box.GetHalfExtents());
    DVec v[3] = {tri[0] - c, tri[1] - c, tri[2] - c};
    // Three face normals, the triangle's normal and 3 × 3 edge cross products fill the 13 slots
    // exactly.
    DVec axes[13];
    int count = 0;
    DVec unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    DVec edges[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    for (const DVec& u : unit)
        axes[count++] = u;
    axes[count++] = edges[0].Cross(edges[1]);
    for (const DVec& u : unit)
        for (const DVec& e : edges)
            axes[count++] = u.Cross(e);
    // An edge parallel to a box axis gives a zero cross product. All projections and r are then 0,
    // and the strict comparisons below find no separation, so such an axis needs no special case.
    // Mere touching counts as a hit for the same reason.
    for (const DVec& a : axes) {
        double p0 = v[0].Dot(a), p1 = v[1].Dot(a), p2 = v[2].Dot(a);
        // The box's reach along a, scaled by a's length just as the projections are, so a need not
        // be normalised. Half extents of 1 and a = (1, 1, 0) give r = 2.
        double r = h.x * std::fabs(a.x) + h.y * std::fabs(a.y) + h.z * std::fabs(a.z);
        if (std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r)
            return false;
    }
    return true;
}

// Entry of the segment origin → origin + 1000·dir into the box by slabs.
bool ReferenceRayEntry(const BoundingBox& box, const DVec& origin, const DVec& dir, DVec& entry)
{
    DVec d = dir * 1000;
    // Starting at 0 rather than minus infinity makes an origin inside the box its own entry point;
    // the limit of 1 rejects a box beyond the segment's end.
    double t0 = 0, t1 = 1;
    double o[3] = {origin.x, origin.y, origin.z}, dd[3] = {d.x, d.y, d.z};
    for (int axis = 0; axis < 3; ++axis) {
        double lo = box.mMin[axis], hi = box.mMax[axis];
        // A segment parallel to this pair of faces never crosses them: it lies between them
        // throughout or misses. Dividing would give 0/0 for an origin on a face.
        if (dd[axis] == 0) {
            if (o[axis] < lo || o[axis] > hi)
                return false;
            continue;
        }
        // Which of a and b is the entry depends on the sign of the direction. From 3 by -4 into
        // -1..1, a = 1 and b = 0.5, so the slab is entered at 0.5 and left at 1.
        double a = (lo - o[axis]) / dd[axis], b = (hi - o[axis]) / dd[axis];
        t0 = std::max(t0, std::min(a, b));
        t1 = std::min(t1, std::max(a, b));
    }
    // Equal values mean the segment only grazes an edge or corner, which still counts as a hit.
    if (t0 > t1)
        return false;
    entry = origin + d * t0;
    return true;
}

} // namespace

// The bits are 1 above y, 2 below y, 4 below x, 8 above x, 0x10 below z and 0x20 above z. A point
// on the boundary sets none. In x and z this is the reverse of the face codes tested further down,
// where 4 is +x and 16 is +z, so the two must not be mixed.
TEST(GeometryBoxTest, OutcodesMarkOneBitPerAxis)
{
    struct Case {
        Vector3 p;
        uint32_t code;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, 0}, {{0, 1, 1}, 0},     {{-1, 0.5f, 0.5f}, 4}, {{2, 0.5f, 0.5f}, 8},
        {{0.5f, -1, 0.5f}, 2},   {{0.5f, 2, 0.5f}, 1}, {{0.5f, 0.5f, -1}, 0x10}, {{0.5f, 0.5f, 2}, 0x20},
        {{-1, 2, 3}, 4 | 1 | 0x20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kUnit.GetOutcode(c.p), c.code);
}

TEST(GeometryBoxTest, ExpandCornersAndCenters)
{
    BoundingBox box;
    // SetPoint gives both corners a known value first, so the expected bounds come from these
    // three points alone.
    box.SetPoint(Vector3(1, 2, 3));
    box.Expand(Vector3(0, 5, 3));
    box.Expand(Vector3(2, 1, -1));
    EXPECT_EQ(box.mMin, Vector3(0, 1, -1));
    EXPECT_EQ(box.mMax, Vector3(2, 5, 3));
    EXPECT_EQ(box.GetCenter(), Vector3(1, 3, 1));
    EXPECT_EQ(box.GetHalfExtents(), Vector3(1, 2, 2));

    Vector3 corner;
    // A set bit in the corner index selects the minimum: 0 is the maximum corner and 7 the minimum
    // one. Index 2 takes only y from the minimum, giving (2, 1, 3).
    box.GetCorner(0, corner);
    EXPECT_EQ(corner, box.mMax);
    box.GetCorner(7, corner);
    EXPECT_EQ(corner, box.mMin);
    box.GetCorner(2, corner);
    EXPECT_EQ(corner, Vector3(2, 1, 3));

    Vector3 clamped;
    // Each coordinate is limited separately: -5 rises to 0, 3 stays, and 10 drops to 3.
    box.Clamp(Vector3(-5, 3, 10), clamped);
    EXPECT_EQ(clamped, Vector3(0, 3, 3));

    Sphere sphere;
    box.GetBoundingSphere(sphere);
    EXPECT_EQ(sphere.mCenter, Vector3(1, 3, 1));
    EXPECT_FLOAT_EQ(sphere.mRadius, 3.0f);  // half of sqrt(4 + 16 + 16)
}

// Only the offset's component along the face's own axis is used: face 1 moves the maximum y from 1
// to 1 + 2 = 3. A face may pass its opposite, as face 2 does with minimum y 2 above maximum y 1,
// and the box is left inverted. Codes that name no single face, here 3 and 0, give the centre of
// +z but move nothing.
TEST(GeometryBoxTest, FacesByCode)
{
    struct Case {
        uint32_t face;
        Vector3 center;
        BoundingBox moved;  // after MoveFace by (1, 2, 3)
    } cases[] = {
        {1, {0.5f, 1, 0.5f}, {{0, 0, 0}, {1, 3, 1}}},    {2, {0.5f, 0, 0.5f}, {{0, 2, 0}, {1, 1, 1}}},
        {4, {1, 0.5f, 0.5f}, {{0, 0, 0}, {2, 1, 1}}},    {8, {0, 0.5f, 0.5f}, {{1, 0, 0}, {1, 1, 1}}},
        {16, {0.5f, 0.5f, 1}, {{0, 0, 0}, {1, 1, 4}}},   {32, {0.5f, 0.5f, 0}, {{0, 0, 3}, {1, 1, 1}}},
        {3, {0.5f, 0.5f, 1}, {{0, 0, 0}, {1, 1, 1}}},    {0, {0.5f, 0.5f, 1}, {{0, 0, 0}, {1, 1, 1}}},
    };
    for (const Case& c : cases) {
        Vector3 center;
        kUnit.GetFaceCenter(c.face, center);
        EXPECT_EQ(center, c.center) << c.face;
        BoundingBox box = kUnit;
        box.MoveFace(c.face, Vector3(1, 2, 3));
        EXPECT_EQ(box.mMin, c.moved.mMin) << c.face;
        EXPECT_EQ(box.mMax, c.moved.mMax) << c.face;
    }
}

// After z comes x, then y: (0, 1, 0.5) lies on both -x and +y and yields 8. A tiny deviation such
// as 1.0000005 is still on the face, while 1.00001 is not. Code 2 is also the answer for a point
// on no face, so it does not prove that the point lies on -y.
TEST(GeometryBoxTest, FaceOfPointTestsZFirst)
{
    struct Case {
        Vector3 p;
        uint32_t face;
    } cases[] = {
        {{1, 0.5f, 1}, 16},          // the edge of +x and +z
        {{0.5f, 0.5f, 0.5f}, 2},     // inside, on no face
        {{0.5f, 0.5f, 1.0000005f}, 16},
        {{0.5f, 0.5f, 0}, 32},       {{1, 0.5f, 0.5f}, 4},   {{0, 1, 0.5f}, 8},
        {{0.5f, 1, 0.5f}, 1},        {{0.5f, 0, 0.5f}, 2},   {{0.5f, 1.00001f, 0.5f}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kUnit.GetFaceOfPoint(c.p), c.face);
}

TEST(GeometryBoxTest, NextFaceCycles)
{
    const uint32_t cycle[] = {1, 2, 4, 32, 8, 16};
    // The remainder closes the ring, so 16 is followed by 1. Passing true walks the same ring
    // backwards.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(BoundingBox::NextFace(cycle[i], false), cycle[(i + 1) % 6]);
        EXPECT_EQ(BoundingBox::NextFace(cycle[(i + 1) % 6], true), cycle[i]);
    }
    // Zero, two bits at once, a single bit past the last face and all bits set must each yield 0.
    for (uint32_t notFace : {0u, 3u, 64u, 0xFFFFFFFFu})
        EXPECT_EQ(BoundingBox::NextFace(notFace, false), 0u);
}

// The distance is measured to the nearest point of the box, over all axes together. (2, 2, 2) is
// sqrt(3) = 1.732 away, so 1.7 misses and 1.75 hits, though either exceeds the distance of 1 along
// each axis. Touching counts: a centre 2 away with radius 2 is a hit.
TEST(GeometryBoxTest, IntersectsSphereCountsTheDistanceOutside)
{
    struct Case {
        Vector3 center;
        float radius;
        bool hit;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, 0.1f, true}, {{3, 0.5f, 0.5f}, 2, true},  {{3, 0.5f, 0.5f}, 1.9f, false},
        {{2, 2, 1}, 1.5f, true},          {{2, 2, 2}, 1.7f, false},    {{2, 2, 2}, 1.75f, true},
        {{-0.5f, -0.5f, 0.5f}, 0.70f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kUnit.IntersectsSphere(Sphere{c.center, c.radius}), c.hit);
}

// The two corner cases lie in the planes x + y + z = 3.5 and 2.5. The box's farthest corner sums
// to 3, so only the second plane reaches it.
TEST(GeometryBoxTest, IntersectsTriangleTable)
{
    struct Case {
        const char* what;
        Vector3 a, b, c;
        bool hit;
    } cases[] = {
        {"vertex inside", {0.5f, 0.5f, 0.5f}, {5, 5, 5}, {5, 6, 5}, true},
        {"vertex on the boundary", {1, 1, 1}, {5, 5, 5}, {5, 6, 5}, true},
        {"all beyond +x", {2, 0, 0}, {3, 1, 1}, {2, 5, -5}, false},
        {"edge crosses a face", {-2, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {0, 5, 0.5f}, true},
        {"cuts through, no edge inside", {-10, -10, 0.5f}, {20, -10, 0.5f}, {-10, 20, 0.5f}, true},
        {"plane misses the corner", {3.5f, 0, 0}, {0, 3.5f, 0}, {0, 0, 3.5f}, false},
        {"plane clips the corner", {2.5f, 0, 0}, {0, 2.5f, 0}, {0, 0, 2.5f}, true},
        {"beside the box", {2, -1, -1}, {2, 3, -1}, {-1, 3, -1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kUnit.IntersectsTriangle(c.a, c.b, c.c), c.hit) << c.what;
        // Swapping the first and last vertex flips the normal, which must not change the answer.
        EXPECT_EQ(kUnit.IntersectsTriangle(c.c, c.b, c.a), c.hit) << c.what << " (reversed)";
    }
}

TEST(GeometryBoxTest, IntersectsTriangleAgreesWithSeparatingAxes)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(-3, 3);
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        DVec tri[3];
        for (DVec& v : tri)
            v = {u(rng), u(rng), u(rng)};
        bool expected = ReferenceTriangleHitsBox(kCentered, tri);
        hits += expected;
        EXPECT_EQ(kCentered.IntersectsTriangle(ToF(tri[0]), ToF(tri[1]), ToF(tri[2])), expected) << i;
    }
    // Both outcomes must be well represented, or the agreement above would say little.
    EXPECT_GT(hits, 300);
    EXPECT_LT(hits, 2700);
}

// The direction is stretched by 1000 before testing. -0.001 therefore covers one unit and stops at
// x = 4, while 0.0015 goes from -1 to 0.5 and ends inside. A result of 0 means no hit. An origin
// inside reports face 2 and returns itself as the point.
TEST(GeometryBoxTest, IntersectRayTable)
{
    struct Case {
        const char* what;
        Vector3 origin, dir;
        uint32_t face;
        Vector3 point;
    } cases[] = {
        {"origin inside", {0.5f, 0.5f, 0.5f}, {1, 0, 0}, 2, {0.5f, 0.5f, 0.5f}},
        {"enters +x", {5, 0.5f, 0.25f}, {-1, 0, 0}, 4, {1, 0.5f, 0.25f}},
        {"enters -z", {0.5f, 0.5f, -3}, {0, 0, 1}, 32, {0.5f, 0.5f, 0}},
        {"enters +y slanted", {0.5f, 3, 0.5f}, {0.1f, -1, 0}, 1, {0.7f, 1, 0.5f}},
        {"both beyond +y", {5, 5, 0.5f}, {-1, 0, 0}, 0, {}},
        {"passes beside a corner", {3, -0.5f, 0.5f}, {-1, 1, 0}, 0, {}},
        {"points away", {5, 0.5f, 0.5f}, {1, 0, 0}, 0, {}},
        {"too short", {5, 0.5f, 0.5f}, {-0.001f, 0, 0}, 0, {}},
        // The end lies inside: the entry point, not the origin.
        {"ends inside", {-1, 0.5f, 0.5f}, {0.0015f, 0, 0}, 8, {0, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        Vector3 point(9, 9, 9);
        EXPECT_EQ(kUnit.IntersectRay(c.origin, c.dir, &point), c.face) << c.what;
        if (c.face != 0)
            ExpectNear(point, ToD(c.point), 1e-5);
        // The point is optional; leaving it out must not change the face.
        EXPECT_EQ(kUnit.IntersectRay(c.origin, c.dir, nullptr), c.face) << c.what;
    }
}

TEST(GeometryBoxTest, IntersectRayAgreesWithSlabs)
{
    std::mt19937 rng(37);
    std::uniform_real_distribution<double> u(-4, 4);
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        DVec origin{u(rng), u(rng), u(rng)};
        // After the stretch by 1000 a component spans up to 8 units, so segments can fall short,
        // end inside or pass right through.
        DVec dir = DVec{u(rng), u(rng), u(rng)} * 0.002;
        DVec entry;
        bool expected = ReferenceRayEntry(kCentered, origin, dir, entry);
        Vector3 point;
        uint32_t face = kCentered.IntersectRay(ToF(origin), ToF(dir), &point);
        EXPECT_EQ(face != 0, expected) << i;
        // The reference writes its entry only on a hit, so the points are compared only when both
        // sides report one; a disagreement has already failed above.
        if (expected && face != 0) {
            ++hits;
            ExpectNear(point, entry, 1e-4);
        }
    }
    EXPECT_GT(hits, 100);
}

TEST(GeometryBoxTest, IntersectsTransformedTable)
{
    // A cube of half size 1 turned by 45 degrees reaches sqrt(2) along x instead of 1. Offsets
    // 0.05 to either side of the contact distance show which answer flips.
    const double r2 = std::sqrt(2.0);
    Transform identity;
    Transform turnZ{ToF(AxisAngle({0, 0, 1}, kPi / 4)), {}};
    struct Case {
        const char* what;
        BoundingBox a;
        Transform placeA;
        BoundingBox b;
        Transform placeB;
        bool hit;
    } cases[] = {
        {"same place", kCentered, identity, kCentered, identity, true},
        {"apart along x", kCentered, identity, kCentered, {{}, {2.1f, 0, 0}}, false},
        {"touching faces", kCentered, identity, kCentered, {{}, {2, 0, 0}}, true},
        // The turned box's edge reaches x = sqrt 2 + 1 only along its diagonal.
        {"turned, corner short of the face", kCentered, turnZ, kCentered, {{}, {float(r2 + 1.05), 0, 0}}, false},
        {"turned, corner into the face", kCentered, turnZ, kCentered, {{}, {float(r2 + 0.95), 0, 0}}, true},
        // Only a cross product of edges (here the x axis) separates these.
        {"edge against edge, apart", kCentered, turnZ, kCentered,
         {ToF(AxisAngle({0, 1, 0}, kPi / 4)), {float(2 * r2 + 0.05), 0, 0}}, false},
        {"edge against edge, crossing", kCentered, turnZ, kCentered,
         {ToF(AxisAngle({0, 1, 0}, kPi / 4)), {float(2 * r2 - 0.05), 0, 0}}, true},
        {"small inside large", {{-5, -5, -5}, {5, 5, 5}}, identity, {{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}},
         {ToF(AxisAngle({1, 2, 3}, 1)), {1, 2, 3}}, true},
        // Local boxes away from their origins: the quick reject uses their corners.
        {"offset boxes overlapping", {{10, 0, 0}, {11, 1, 1}}, identity, {{0, 0, 0}, {1, 1, 1}},
         {{}, {10.5f, 0.5f, 0.5f}}, true},
        {"offset boxes apart", {{10, 0, 0}, {11, 1, 1}}, identity, {{0, 0, 0}, {1, 1, 1}}, {{}, {12, 0, 0}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoundingBox::IntersectsTransformed(c.a, c.placeA, c.b, c.placeB), c.hit) << c.what;
        // Overlap is symmetric, so exchanging the boxes together with their placements must give
        // the same result.
        EXPECT_EQ(BoundingBox::IntersectsTransformed(c.b, c.placeB, c.a, c.placeA), c.hit) << c.what << " (swapped)";
    }
}

TEST(GeometryBoxTest, ContainsTransformedTable)
{
    Transform identity;
    struct Case {
        const char* what;
        BoundingBox b;
        Transform placeB;
        bool inside;
    } cases[] = {
        {"equal", kCentered, identity, true},
        {"smaller, moved", {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, {{}, {0.4f, 0, 0}}, true},
        {"sticks out", {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, {{}, {0.6f, 0, 0}}, false},
        {"quarter turn", {{-0.5f, -0.25f, -0.5f}, {0.5f, 0.25f, 0.5f}}, {ToF(AxisAngle({0, 0, 1}, kPi / 2)), {}},
         true},
        {"far away", kCentered, {{}, {10, 0, 0}}, false},
    };
    // The half turn maps the outer cube onto itself, so expected results stay simple while its
    // rotation still takes part in the calculation.
    Transform placeA{ToF(AxisAngle({0, 1, 0}, kPi)), {}};
    for (const Case& c : cases)
        EXPECT_EQ(BoundingBox::ContainsTransformed(kCentered, placeA, c.b, c.placeB), c.inside) << c.what;
}
