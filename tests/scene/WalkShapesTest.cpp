// The walk-box tool's shapes (tools/wboxmake): the triangles it makes of a
// ground less its holes cover exactly the walkable ground, face up, meet
// edge to edge (every side inside the ground is shared by two triangles, so
// that the walk boxes' neighbours join them), and the engine's walk boxes
// built from them validate points and find paths around the holes.
#include "Shapes.h"

#include "scene/WalkBoxes.h"
#include "scene/WalkPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Triangulates a table of grounds and holes and judges the result with geometry worked out here,
// independently of the code under test. Two tests walk the same table: one measures the triangles
// themselves, the other loads them into WalkBoxes, prepares these, and then compares point
// validation and a path with the outlines. Outlines are rings of x/z corners whose last corner
// joins the first. The last test stands apart and feeds shape text and names to the reader.
Shapes::Outline Rect(double x0, double x1, double z0, double z1)
{
    return {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
}

// Casts a ray from the point towards +x and flips the answer at each side it crosses, so the
// winding of the outline does not matter. For Rect(2, 4, 1, 3) and the point (3, 2) only the side
// at x = 4 lies ahead: one flip, inside.
bool InsideOutline(const Shapes::Outline& o, double x, double z)
{
    bool inside = false;
    // j trails i and starts at the last corner, which brings the closing side into the loop.
    for (size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
        // One end must be strictly above z and the other not. This counts a corner shared by two
        // sides once where the outline passes through z, and it keeps level sides, whose ends have
        // equal z, away from the division.
        if ((o[i].z > z) != (o[j].z > z) && x < o[i].x + (o[j].x - o[i].x) * (z - o[i].z) / (o[j].z - o[i].z))
            inside = !inside;
    }
    return inside;
}

double DistanceToOutline(const Shapes::Outline& o, double x, double z)
{
    // Larger than any distance in these cases; an outline without corners would return it
    // unchanged.
    double best = 1e30;
    for (size_t i = 0; i < o.size(); ++i) {
        const Shapes::Point& a = o[i];
        const Shapes::Point& b = o[(i + 1) % o.size()];
        const double dx = b.x - a.x, dz = b.z - a.z;
        // t is the place of the nearest point along the side, 0 at a and 1 at b. The clamp makes
        // the nearer corner count when the point lies beyond an end. Successive corners must
        // differ, or the division is 0 / 0.
        const double t = std::clamp(((x - a.x) * dx + (z - a.z) * dz) / (dx * dx + dz * dz), 0.0, 1.0);
        best = std::min(best, std::hypot(x - a.x - t * dx, z - a.z - t * dz));
    }
    return best;
}

struct Case {
    const char* mName;
    std::vector<Shapes::Outline> mGrounds;
    std::vector<Shapes::Outline> mHoles;
    // Area of the union of the grounds less the union of the holes, so overlaps must count once
    // when a case is added.
    double mArea;
    // A walk from one walkable point to another around the holes.
    Shapes::Point mFrom, mTo;
};

// In three of the five cases the straight line from mFrom to mTo runs into a hole, which forces a
// detour; the first and the last can be walked straight.
std::vector<Case> Cases()
{
    // Areas are written as sums to show their parts. In the last case the grounds of 6 and 9 share
    // a 1 by 1 square and the triangle takes 0.5, which leaves 13.5.
    return {
        {"one rectangle", {Rect(0, 4, 0, 2)}, {}, 8, {0.5, 0.5}, {3.5, 1.5}},
        {"a hole in the middle", {Rect(0, 6, 0, 4)}, {Rect(2, 4, 1, 3)}, 20, {1, 2}, {5, 2}},
        // The demo's kind: cut-outs that meet and overlap, one reaching
        // the ground's edge.
        {"cut-outs that overlap",
         {Rect(-4.6, 4.6, -0.8, 4.6)},
         {Rect(-1, 1, -0.35, 0.35), Rect(0.45, 2.55, 0.1, 2), Rect(-1, 1, 1.5, 3.5), Rect(-3.55, -2.45, 3.55, 4.6)},
         9.2 * 5.4 - (1.4 + 2.1 * 1.9 + 4 - 0.55 * 0.25 - 0.55 * 0.5 + 1.1 * 1.05),
         {0, -0.6},
         {0, 4.2}},
        {"a turned square across a rectangle",
         {Rect(0, 6, 0, 6)},
         {{{3, 1}, {5, 3}, {3, 5}, {1, 3}}, Rect(2.5, 3.5, 0.5, 5.5)},
         36 - 8 - 2 * 0.5 * 1 - 2 * 0.5 * 0.5 * 0.5 * 2,
         {0.5, 3},
         {5.5, 3}},
        {"two grounds that overlap, a triangle hole",
         {Rect(0, 3, 0, 2), Rect(2, 5, 1, 4)},
         {{{3.5, 2}, {4.5, 2}, {4, 3}}},
         6 + 9 - 1 - 0.5,
         {0.5, 0.5},
         {4.5, 3.8}},
    };
}

TEST(WalkShapes, TheTrianglesCoverTheGroundLessTheHolesEdgeToEdge)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.mName);
        const Shapes::Triangulation made = Shapes::Triangulate(c.mGrounds, c.mHoles);
        // A failed ASSERT leaves the whole test, so the cases after it do not run.
        ASSERT_FALSE(made.triangles.empty());
        double area = 0;
        // Each side by its two vertices: how many triangles have it.
        std::map<std::pair<int, int>, int> sides;
        for (const auto& t : made.triangles) {
            const Shapes::Point& a = made.points[size_t(t[0])];
            const Shapes::Point& b = made.points[size_t(t[1])];
            const Shapes::Point& p = made.points[size_t(t[2])];
            // Facing up: (b - a) x (p - a) has a positive y.
            const double up = (b.z - a.z) * (p.x - a.x) - (b.x - a.x) * (p.z - a.z);
            // up is twice the triangle's area, so the bound refuses flat slivers as well as
            // triangles facing down.
            EXPECT_GT(up, 1e-9);
            area += up / 2;
            for (int k = 0; k < 3; ++k) {
                const int u = t[size_t(k)], v = t[size_t((k + 1) % 3)];
                // Two neighbours that face the same way run along their common side in opposite
                // directions; ordering the indices gives both the same key.
                ++sides[{std::min(u, v), std::max(u, v)}];
            }
        }
        EXPECT_NEAR(area, c.mArea, 1e-9);
        for (const auto& [side, count] : sides) {
            const Shapes::Point& a = made.points[size_t(side.first)];
            const Shapes::Point& b = made.points[size_t(side.second)];
            // A third triangle on a side would have to overlap one of the other two.
            EXPECT_LE(count, 2);
            if (count == 2)
                continue;
            // A side of one triangle only lies on an outline: no corner of
            // another triangle sits on it.
            const double mx = (a.x + b.x) / 2, mz = (a.z + b.z) / 2;
            double nearest = 1e30;
            for (const std::vector<Shapes::Outline>* set : {&c.mGrounds, &c.mHoles})
                for (const Shapes::Outline& o : *set)
                    nearest = std::min(nearest, DistanceToOutline(o, mx, mz));
            EXPECT_LT(nearest, 1e-9) << "a side at " << mx << " " << mz << " has no neighbour";
        }
    }
}

TEST(WalkShapes, TheWalkBoxesHoldTheWalkableGroundAndWalkAroundTheHoles)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.mName);
        const Shapes::Triangulation made = Shapes::Triangulate(c.mGrounds, c.mHoles);
        WalkBoxes boxes;
        // Vertices go in by the order of made.points, so the triangles' indices can be copied over
        // unchanged.
        for (const Shapes::Point& p : made.points) {
            WalkBoxes::Vert v;
            v.mPos = Vector3(float(p.x), 0.0f, float(p.z));
            boxes.mVerts.Add(v);
        }
        for (const auto& t : made.triangles) {
            WalkBoxes::Tri tri;
            for (int k = 0; k < 3; ++k)
                tri.mVerts[k] = t[size_t(k)];
            boxes.mTris.Add(tri);
        }
        // Runs once the vertices and triangles are in, and before the first flag, position or path
        // is asked for.
        boxes.Prepare();
        for (int i = 0; i < boxes.mTris.GetSize(); ++i)
            EXPECT_FALSE(boxes.mTris[i].mFlags.Has(WalkBoxes::eTriFlagBad)) << i;
        // Points a little away from every outline: on the walk boxes
        // exactly where the ground is walkable.
        int walkable = 0;
        // The grid reaches past the grounds on each side, so refusals are tested too. The uneven
        // steps keep most points off the outlines.
        for (double x = -5; x <= 6.5; x += 0.41) {
            for (double z = -1; z <= 6.5; z += 0.33) {
                double nearest = 1e30;
                bool ground = false, hole = false;
                for (const Shapes::Outline& o : c.mGrounds) {
                    nearest = std::min(nearest, DistanceToOutline(o, x, z));
                    ground = ground || InsideOutline(o, x, z);
                }
                for (const Shapes::Outline& o : c.mHoles) {
                    nearest = std::min(nearest, DistanceToOutline(o, x, z));
                    hole = hole || InsideOutline(o, x, z);
                }
                // This close to an outline, rounding to float could put the point on either side.
                if (nearest < 1e-3)
                    continue;
                // Being in one ground is enough, and being in one hole rules the point out,
                // however many shapes overlap there.
                const bool expected = ground && !hole;
                walkable += expected ? 1 : 0;
                EXPECT_EQ(boxes.ValidatePosition(Vector3(float(x), 0.0f, float(z))) >= 0, expected)
                    << x << " " << z;
            }
        }
        // Guards against a grid that tests nearly nothing. The smallest case, the 4 by 2
        // rectangle, catches 9 columns of 6 points, 54 in all.
        EXPECT_GT(walkable, 50);
        WalkPath path;
        const Vector3 from(float(c.mFrom.x), 0.0f, float(c.mFrom.z));
        const Vector3 to(float(c.mTo.x), 0.0f, float(c.mTo.z));
        ASSERT_TRUE(boxes.FindPath(from, to, 0.0f, path, false));
        EXPECT_EQ(path.mPathEnd, to);
        // Every piece of the route runs over the walk boxes.
        for (PathBase* s = path.mSegments.GetHead(); s != nullptr; s = path.mSegments.GetNext(s)) {
            // The cast is unchecked: the route is taken to consist of PathSegment pieces only.
            const PathSegment& segment = *static_cast<const PathSegment*>(s);
            // Takes ten samples a piece, from 0.05 to 0.95, leaving out the ends.
            for (float t = 0.05f; t < 1.0f; t += 0.1f) {
                const Vector3 p = segment.mStart + (segment.mEnd - segment.mStart) * t;
                bool hole = false;
                // A route may run along a hole's side, where float rounding can put a sample
                // slightly inside; only a depth above 1e-4 counts as crossing.
                for (const Shapes::Outline& o : c.mHoles)
                    hole = hole || (InsideOutline(o, p.x, p.z) && DistanceToOutline(o, p.x, p.z) > 1e-4);
                EXPECT_FALSE(hole) << "the route crosses a hole at " << p.x << " " << p.z;
            }
        }
    }
}

TEST(WalkShapes, ShapesAreReadOrRefusedWithTheirFault)
{
    struct Row {
        const char* mText;
        bool mRead;
        size_t mCorners;
        // Part of the expected message, looked at only for refused rows, just as mCorners is
        // looked at only for read ones.
        const char* mError;
    };
    // The seven-number polygon has three whole corners and one number left over, and is still
    // refused. Three corners on one line fail for their area, not their count.
    const Row rows[] = {
        {"rect -1 1 -0.5 0.5", true, 4, ""},
        {"polygon 0 0 1 0 0 1", true, 3, ""},
        {"rect 1 -1 0 1", false, 0, "rect needs X0 X1 Z0 Z1, X0 below X1 and Z0 below Z1"},
        {"rect 0 1 0", false, 0, "rect needs X0 X1 Z0 Z1"},
        {"polygon 0 0 1 0", false, 0, "polygon needs three corners or more"},
        {"polygon 0 0 1 0 2 0", false, 0, "the polygon has no area"},
        {"polygon 0 0 1 0 0 1 5", false, 0, "polygon needs three corners or more"},
        {"rect 0 1 0 1 wide", false, 0, "unexpected \"wide\""},
        {"rect 0 1e7 0 1", false, 0, "a coordinate beyond a million"},
        {"circle 0 0 1", false, 0, "a shape is rect or polygon"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mText);
        std::istringstream in(row.mText);
        Shapes::Outline outline;
        std::string error;
        EXPECT_EQ(Shapes::Read(in, outline, error), row.mRead);
        if (row.mRead)
            EXPECT_EQ(outline.size(), row.mCorners);
        else
            EXPECT_NE(error.find(row.mError), std::string::npos) << error;
    }
    EXPECT_TRUE(Shapes::IsName("Keeper_2"));
    EXPECT_FALSE(Shapes::IsName("2Keeper"));
    EXPECT_FALSE(Shapes::IsName("the-keeper"));
    EXPECT_FALSE(Shapes::IsName(""));
    // Refused as a whole word, although its letters alone would make a name.
    EXPECT_FALSE(Shapes::IsName("end"));
}

} // namespace
