/*
 * Checks merging of spheres, a sphere against a cone, and overlap and containment between spheres
 * and boxes that each carry their own placement. Expected values are worked out by hand or from
 * plain geometry, with radii chosen just either side of the contact distance. The placed tests ask
 * several questions of the same pair, so that overlap and containment are told apart.
 */
#include "MathTestUtil.h"

#include "core/BoundingBox.h"
#include "core/Sphere.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace MathTest;

TEST(GeometrySphereTest, MergeEnclosesBothOrKeepsThePresentOne)
{
    Sphere a{{0, 0, 0}, 1};
    Sphere b{{4, 0, 0}, 2};
    Sphere none{{7, 7, 7}, 0};
    Sphere out;
    // The centre is the midpoint, and the radius is half the distance plus the larger radius: 2 +
    // 2 = 4. The result spans x from -2 to 6 and so covers -1 to 1 and 2 to 6.
    a.Merge(b, out);
    EXPECT_EQ(out.mCenter, Vector3(2, 0, 0));
    EXPECT_FLOAT_EQ(out.mRadius, 4.0f);
    for (const Sphere& s : {a, b})
        EXPECT_LE(Vector3::Distance(out.mCenter, s.mCenter) + s.mRadius, out.mRadius + 1e-6f);

    // A radius of 0 marks an absent sphere. Its centre at (7, 7, 7) must not pull the result,
    // whichever side it is on.
    none.Merge(b, out);
    EXPECT_EQ(out.mCenter, b.mCenter);
    EXPECT_EQ(out.mRadius, b.mRadius);
    b.Merge(none, out);
    EXPECT_EQ(out.mCenter, b.mCenter);
    EXPECT_EQ(out.mRadius, b.mRadius);
}

TEST(GeometrySphereTest, IntersectsConeTable)
{
    const Vector3 apex(0, 0, 0), axis(0, 0, 1);
    const float length = 10;
    const float cosHalf = float(std::cos(kPi / 6));
    // Distance from (5, 0, 5) to the cone's side line toward it.
    const DVec side{0.5, 0, std::cos(kPi / 6)};
    const DVec d{5, 0, 5};
    // Removing the part of d along the unit side direction leaves the perpendicular, about 1.83
    // long. The last two radii differ from it by 0.01 each way.
    const double sideDistance = (d - side * d.Dot(side)).Length();
    struct Case {
        const char* what;
        Vector3 center;
        float radius;
        bool hit;
    } cases[] = {
        {"on the axis", {0, 0, 5}, 1, true},
        {"beyond the length", {0, 0, 12}, 1, false},
        {"just past the length", {0, 0, 10.5f}, 1, true},
        {"behind the apex", {0, 0, -2}, 1, false},
        {"around the apex", {0, 0, -0.5f}, 1, true},
        {"inside the half angle", {2, 0, 5}, 0.1f, true},
        {"beside, short of the side", {5, 0, 5}, float(sideDistance - 0.01), false},
        {"beside, over the side", {5, 0, 5}, float(sideDistance + 0.01), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ((Sphere{c.center, c.radius}).IntersectsCone(apex, axis, length, cosHalf), c.hit) << c.what;
}

// The centres end up 2 apart. Both relations are strict: radii 1 and 1 only touch and do not
// overlap, and 2.5 does not contain 0.5 because 2 + 0.5 merely equals it, while 2.6 does.
TEST(GeometrySphereTest, PlacedSpheres)
{
    // (1, 0, 0) turned a quarter about z lies at (0, 1, 0); the other is at (0, 3, 0).
    Transform place1{ToF(AxisAngle({0, 0, 1}, kPi / 2)), {}};
    Transform place2{{}, {0, 3, 0}};
    struct Case {
        float r1, r2;
        bool overlap, contains;
    } cases[] = {
        {1, 0.5f, false, false}, {1, 1, false, false}, {1.6f, 0.5f, true, false}, {2.6f, 0.5f, true, true},
        {2.5f, 0.5f, true, false},
    };
    for (const Case& c : cases) {
        Sphere s1{{1, 0, 0}, c.r1};
        Sphere s2{{}, c.r2};
        EXPECT_EQ(SpheresOverlapTransformed(s1, place1, s2, place2), c.overlap) << c.r1 << " " << c.r2;
        EXPECT_EQ(SphereContainsSphereTransformed(s1, place1, s2, place2), c.contains) << c.r1 << " " << c.r2;
    }
}

// The half turn negates x and z, so relative to placeS the box spans -1..0, 0..1 and -1..0,
// centred at (-0.5, 0.5, -0.5). Its corners are sqrt(0.75) = 0.866 from there, hence the radii
// 0.86 and 0.88. Unlike between two spheres, touching a face counts here, both as overlapping and
// as being inside.
TEST(GeometrySphereTest, SpheresAgainstPlacedBoxes)
{
    const BoundingBox unit{{0, 0, 0}, {1, 1, 1}};
    // The box turned a half turn about y around its origin, then moved to x = 10.
    Transform placeBox{ToF(AxisAngle({0, 1, 0}, kPi)), {10, 0, 0}};
    Transform placeS{{}, {10, 0, 0}};
    struct Case {
        const char* what;
        Vector3 center;  // relative to placeS
        float radius;
        bool overlaps, inside, contains;
    } cases[] = {
        {"centred, small", {-0.5f, 0.5f, -0.5f}, 0.25f, true, true, false},
        {"centred, touching the faces", {-0.5f, 0.5f, -0.5f}, 0.5f, true, true, false},
        {"centred, around the corners", {-0.5f, 0.5f, -0.5f}, 0.88f, true, false, true},
        {"centred, short of the corners", {-0.5f, 0.5f, -0.5f}, 0.86f, true, false, false},
        {"outside, touching", {0.5f, 0.5f, -0.5f}, 0.5f, true, false, false},
        {"outside, apart", {0.6f, 0.5f, -0.5f}, 0.5f, false, false, false},
        // Before the half turn this would be inside.
        {"unturned position", {0.5f, 0.5f, 0.5f}, 0.25f, false, false, false},
    };
    for (const Case& c : cases) {
        Sphere s{c.center, c.radius};
        EXPECT_EQ(SphereOverlapsBoxTransformed(unit, placeBox, s, placeS), c.overlaps) << c.what;
        EXPECT_EQ(SphereInsideBoxTransformed(unit, placeBox, s, placeS), c.inside) << c.what;
        EXPECT_EQ(SphereContainsBoxTransformed(s, placeS, unit, placeBox), c.contains) << c.what;
    }
}
