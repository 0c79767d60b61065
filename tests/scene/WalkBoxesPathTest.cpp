// Walk-box preparation, queries and path search on floors built from grid
// cells. Routes bend at the crossing points of the edges they cross; they are
// checked against a shortest path computed here on its own terms (Dijkstra
// over the floor's corners, two points seeing each other when the straight
// line between them stays on the walkable cells): never shorter, and the
// straight line itself where that stays on the floor.
#include "support/ConsoleCapture.h"
#include "WalkBoxFloorParts.h"

#include "core/BoundingBox.h"
#include "core/Transform.h"
#include "scene/WalkBoxes.h"
#include "scene/WalkPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// A floor on y = 0: column and row coordinates, and one text row per z row
// with '#' for a walkable cell.
struct Layout {
    // Column borders: column i runs from xs[i] to xs[i + 1], so a row of n cells needs n + 1
    // values, and zs does the same for the text rows. Both must ascend, because std::clamp needs
    // its lower bound first.
    std::vector<float> xs;
    std::vector<float> zs;
    std::vector<std::string> cells;

    // Anything outside the text counts as not walkable. The row is tested before the column
    // because the column's limit is read from cells[row].
    bool Walkable(int col, int row) const
    {
        return row >= 0 && row < int(cells.size()) && col >= 0 && col < int(cells[row].size()) &&
               cells[row][col] == '#';
    }
};

// Each cell is two triangles over its diagonal; shared corners merge.
void Build(WalkBoxes& boxes, const Layout& layout)
{
    for (int row = 0; row < int(layout.cells.size()); ++row)
        for (int col = 0; col < int(layout.cells[row].size()); ++col) {
            if (!layout.Walkable(col, row))
                continue;
            const float x0 = layout.xs[col], x1 = layout.xs[col + 1];
            const float z0 = layout.zs[row], z1 = layout.zs[row + 1];
            // The diagonal runs from (x0, z0) to (x1, z1). In a unit cell, points with z above x
            // fall in the first triangle, the others in the second. On an empty floor the nth
            // walkable cell, counted from 0 in row order, gives triangles 2n and 2n + 1, and the
            // tests rely on those numbers.
            boxes.AddTri({x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, false);
            boxes.AddTri({x0, 0, z0}, {x1, 0, z1}, {x1, 0, z0}, false);
        }
}

// ---- The independent computation -------------------------------------------

bool OnFloor(const Layout& layout, float x, float z)
{
    // Slack around each cell, so that rounding does not push a sample off the floor when a line
    // runs exactly along a border or through a corner, as shortest ways round the hole do.
    constexpr float kEdge = 1e-4f;
    for (int row = 0; row < int(layout.cells.size()); ++row)
        for (int col = 0; col < int(layout.cells[row].size()); ++col)
            if (layout.Walkable(col, row) && x >= layout.xs[col] - kEdge && x <= layout.xs[col + 1] + kEdge &&
                z >= layout.zs[row] - kEdge && z <= layout.zs[row + 1] + kEdge)
                return true;
    return false;
}

// Samples the line about every 0.004, some 500 points for a length of 2, and gives up at the first
// one off the floor. Two steps are the least, so even a very short line has its middle looked at
// as well as its ends.
bool Sees(const Layout& layout, const Vector3& a, const Vector3& b)
{
    const int steps = std::max(2, int(Vector3::Distance(a, b) / 0.004f));
    for (int i = 0; i <= steps; ++i) {
        const Vector3 p = a + (b - a) * (float(i) / float(steps));
        if (!OnFloor(layout, p.x, p.z))
            return false;
    }
    return true;
}

// The nearest point of the walkable cells.
Vector3 NearestOnFloor(const Layout& layout, const Vector3& p)
{
    Vector3 best;
    float bestDistance = std::numeric_limits<float>::max();
    for (int row = 0; row < int(layout.cells.size()); ++row)
        for (int col = 0; col < int(layout.cells[row].size()); ++col) {
            if (!layout.Walkable(col, row))
                continue;
            // Clamping to a cell's rectangle gives the nearest point within that cell, so the best
            // over the cells is the nearest on the floor. The comparison is strict: at equal
            // distances the cell met first stays.
            const Vector3 q(std::clamp(p.x, layout.xs[col], layout.xs[col + 1]), 0.0f,
                            std::clamp(p.z, layout.zs[row], layout.zs[row + 1]));
            if (Vector3::Distance(p, q) < bestDistance) {
                bestDistance = Vector3::Distance(p, q);
                best = q;
            }
        }
    return best;
}

// Around rectangular cells a shortest way turns only at cell corners, so the grid crossings that
// lie on the floor, with the two ends, are nodes enough.
std::vector<Vector3> ShortestPath(const Layout& layout, const Vector3& from, const Vector3& to)
{
    // Node 0 is the start and node 1 the end; the stop test in the loop and the walk back
    // afterwards depend on these places.
    std::vector<Vector3> nodes = {from, to};
    for (float x : layout.xs)
        for (float z : layout.zs)
            if (OnFloor(layout, x, z))
                nodes.emplace_back(x, 0.0f, z);
    const int n = int(nodes.size());
    std::vector<float> dist(n, std::numeric_limits<float>::max());
    std::vector<int> prev(n, -1);
    std::vector<bool> done(n, false);
    dist[0] = 0.0f;
    for (;;) {
        int u = -1;
        for (int i = 0; i < n; ++i)
            if (!done[i] && dist[i] < std::numeric_limits<float>::max() && (u < 0 || dist[i] < dist[u]))
                u = i;
        // Either no node that can be reached is left, or the end is the nearest open one.
        // Distances never shrink along a way, so nothing found later could improve on it.
        if (u < 0 || u == 1)
            break;
        done[u] = true;
        for (int v = 0; v < n; ++v) {
            const float d = dist[u] + Vector3::Distance(nodes[u], nodes[v]);
            // Sees comes last because it samples the whole line; it runs only for a way that would
            // be shorter than the one known.
            if (!done[v] && d < dist[v] && Sees(layout, nodes[u], nodes[v])) {
                dist[v] = d;
                prev[v] = u;
            }
        }
    }
    std::vector<Vector3> path;
    // Follows prev back from the end until the start, whose prev stays -1. An end that was never
    // reached gives a list with just that point.
    for (int i = 1; i >= 0; i = prev[i])
        path.insert(path.begin(), nodes[i]);
    return path;
}

// Drops repeated points and points where the way goes straight on.
std::vector<Vector3> Corners(const std::vector<Vector3>& points)
{
    std::vector<Vector3> out;
    for (const Vector3& p : points) {
        // Repeats are skipped first, so the directions below are taken between distinct points.
        if (!out.empty() && Vector3::Distance(out.back(), p) < 1e-4f)
            continue;
        if (out.size() >= 2) {
            const Vector3 a = (out[out.size() - 1] - out[out.size() - 2]).Normalized();
            const Vector3 b = (p - out.back()).Normalized();
            // Parallel and not reversed: of (0, 0, 0), (1, 0, 0), (3, 0, 0) the middle point is
            // taken out before the third is added. The dot product keeps a point where the way
            // turns straight back.
            if (Vector3::Cross(a, b).Length() < 1e-4f && Vector3::Dot(a, b) > 0.0f)
                out.pop_back();
        }
        out.push_back(p);
    }
    return out;
}

// One point more than there are segments: the first start, then each end. Every start is compared
// with the end before it, so a gap between segments fails the calling test. A path without
// segments gives an empty list.
std::vector<Vector3> PathPoints(const WalkPath& path)
{
    std::vector<Vector3> points;
    for (PathBase* s = path.mSegments.GetHead(); s != nullptr; s = LinkedList<PathBase, 0>::GetNext(s)) {
        if (points.empty())
            points.push_back(s->GetStart());
        EXPECT_LT(Vector3::Distance(points.back(), s->GetStart()), 1e-5f) << "segments join";
        points.push_back(s->GetEnd());
    }
    return points;
}

float Length(const std::vector<Vector3>& points)
{
    float length = 0.0f;
    for (size_t i = 1; i < points.size(); ++i)
        length += Vector3::Distance(points[i - 1], points[i]);
    return length;
}

// ---- Layouts ---------------------------------------------------------------

const Layout kHole = {{0, 1, 2, 3}, {0, 1, 2, 3}, {"###", "#.#", "###"}};
// Two rooms joined by a corridor 0.2 wide and 2 long.
const Layout kCorridor = {{0, 2, 4, 6}, {0, 0.9f, 1.1f, 2}, {"#.#", "###", "#.#"}};
// Two rooms with nothing between them.
const Layout kIslands = {{0, 2, 3, 5}, {0, 2}, {"#.#"}};

struct PathCase {
    const char* name;
    const Layout* layout;
    Vector3 start;
    Vector3 end;
    // False when the end is on another island. The search must still succeed there, since the test
    // asks for the repath, but ReachesDestination has to say no.
    bool reachable;
};

// Two starts lie off the floor and are moved onto it. From (3, 0, 0.5) beside the corridor the
// nearest floor is (3, 0, 0.9), 0.4 away, while both rooms are 1 away.
const PathCase kPathCases[] = {
    {"around the hole", &kHole, {0.8f, 0, 1.2f}, {2.8f, 0, 1.3f}, true},
    {"around the hole diagonally", &kHole, {0.5f, 0, 1.5f}, {1.5f, 0, 2.7f}, true},
    {"around two corners of the hole", &kHole, {0.5f, 0, 0.5f}, {2.5f, 0, 2.8f}, true},
    {"past the hole", &kHole, {0.2f, 0, 1.6f}, {2.6f, 0, 1.2f}, true},
    {"from corner to corner", &kHole, {2.5f, 0, 0.5f}, {0.5f, 0, 2.2f}, true},
    {"through the corridor", &kCorridor, {1.0f, 0, 0.3f}, {5.0f, 0, 1.7f}, true},
    {"along the corridor", &kCorridor, {1.0f, 0, 1.0f}, {5.0f, 0, 1.0f}, true},
    {"through the corridor crosswise", &kCorridor, {0.2f, 0, 1.8f}, {5.8f, 0, 0.2f}, true},
    {"through the corridor, other way", &kCorridor, {1.5f, 0, 1.5f}, {4.5f, 0, 0.5f}, true},
    {"from beside the floor", &kHole, {-1.0f, 0, 0.5f}, {2.5f, 0, 0.5f}, true},
    {"from beside the corridor", &kCorridor, {3.0f, 0, 0.5f}, {3.5f, 0, 1.0f}, true},
    {"to the other island, repathing", &kIslands, {0.5f, 0, 1.0f}, {4.0f, 0, 0.7f}, false},
};

class WalkBoxesPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(WalkBoxesPathTest, RoutesBendAtCrossingPointsOnTheFloorAndNeverUndercutTheShortest)
{
    const PathCase& c = GetParam();
    WalkBoxes boxes;
    Build(boxes, *c.layout);
    WalkPath path;
    ASSERT_TRUE(boxes.FindPath(c.start, c.end, 0.0f, path, true));

    // The shortest path has to be measured between the ends the search really uses, so a start off
    // the floor is moved here in the same way before the lengths are compared.
    Vector3 from = c.start;
    if (!OnFloor(*c.layout, from.x, from.z))
        from = NearestOnFloor(*c.layout, from);
    Vector3 to = c.end;
    if (!c.reachable) {
        // The repath goes to the nearest point of the floor that can be
        // reached: here the start's island.
        Layout island = *c.layout;
        // Cuts away the columns beyond the start's island. With the start at x = 0.5, those
        // beginning past 1.5 go, at x = 2 and x = 3, which leaves the cell from 0 to 2. The
        // expected end for (4, 0, 0.7) is then (2, 0, 0.7).
        for (int col = 0; col < int(island.cells[0].size()); ++col)
            if (island.xs[col] > from.x + 1.0f)
                island.cells[0][col] = '.';
        to = NearestOnFloor(island, c.end);
    }
    EXPECT_LT(Vector3::Distance(path.mPathStart, from), 1e-3f) << c.name;
    EXPECT_LT(Vector3::Distance(path.mPathEnd, to), 1e-3f) << c.name;
    walkbox_floors::ExpectRouteBendsAtCrossingPoints(boxes, path, 0.0f);

    const std::vector<Vector3> points = PathPoints(path);
    for (size_t i = 1; i < points.size(); ++i)
        EXPECT_TRUE(Sees(*c.layout, points[i - 1], points[i])) << c.name << ", segment " << i - 1 << " stays on";
    const std::vector<Vector3> shortest = Corners(ShortestPath(*c.layout, from, to));
    EXPECT_NEAR(path.GetLength(), Length(points), 1e-5f) << c.name;
    EXPECT_GE(path.GetLength(), Length(shortest) - 1e-3f) << c.name;
    // Two corners mean that only the start and the end are left, as along the corridor from (1, 0,
    // 1) to (5, 0, 1).
    if (shortest.size() == 2) {
        // With a clear line to the end every crossing point lies on it.
        EXPECT_EQ(Corners(points).size(), 2u) << c.name;
        EXPECT_NEAR(path.GetLength(), Length(shortest), 1e-3f) << c.name;
    }

    // A path keeps the request next to the ends it uses: for a start at (-1, 0, 0.5) mStart stays
    // as asked, while mPathStart is (0, 0, 0.5).
    EXPECT_EQ(path.mStart, c.start);
    EXPECT_EQ(path.mDestination, c.end) << "the requested end stays";
    EXPECT_EQ(path.ReachesDestination(), c.reachable);
}

// Around the hole the route does not straighten: from the start it heads for
// the end until an edge turns it, and bends at the crossing points only.
TEST(WalkBoxesPath, AroundTheHoleTheRouteFollowsTheCrossingPointsUnstraightened)
{
    WalkBoxes boxes;
    Build(boxes, kHole);
    WalkPath path;
    // The straight line keeps z = x + 0.3 and would enter the hole at (1, 0, 1.3), so the route
    // has to turn. The shortest way bends at the hole's corner (1, 0, 2) and is about 3.27 long.
    const Vector3 start(0.3f, 0, 0.6f), end(2.5f, 0, 2.8f);
    ASSERT_TRUE(boxes.FindPath(start, end, 0.0f, path, false));
    const std::vector<Vector3> points = PathPoints(path);
    const float shortest = Length(Corners(ShortestPath(kHole, start, end)));
    EXPECT_GT(path.GetLength(), shortest + 0.01f) << "a straightened route would be as short as the shortest";
    // The first crossing point is where the line from the start to the end
    // leaves the start's triangle.
    ASSERT_GE(points.size(), 3u);
    // The line runs parallel to the cell's diagonal, so it leaves the first triangle through the
    // edge z = 1, at (0.7, 0, 1).
    const Vector3 first = points[1];
    const Vector3 towards = (end - start).Normalized();
    // As towards has length 1, the length of this cross product is the point's distance from the
    // line.
    EXPECT_LT(Vector3::Cross(first - start, towards).Length(), 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WalkBoxesPathTest, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                             std::string name = info.param.name;
                             // Google Test takes only letters, digits and underscores in the names
                             // of parameterized tests, and no name twice. Case names must
                             // therefore still differ once their spaces and commas have become
                             // underscores.
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

TEST(WalkBoxesPath, OneTriangleOneSegmentAndNeighboursTwo)
{
    WalkBoxes boxes;
    Build(boxes, kHole);
    WalkPath path;
    // Both points have z above x, so they lie in the first triangle of the first cell and no edge
    // is crossed.
    ASSERT_TRUE(boxes.FindPath({0.1f, 0, 0.5f}, {0.3f, 0, 0.9f}, 0.0f, path, false));
    ASSERT_EQ(path.mSegments.GetCount(), 1);
    EXPECT_EQ(path.mTris.size(), 1u);

    // The same path object is searched into again, so the counts below also show that a new route
    // replaces the old one. This one crosses the diagonal at (0.5, 0, 0.5), which gives two
    // segments of 0.3.
    ASSERT_TRUE(boxes.FindPath({0.2f, 0, 0.5f}, {0.8f, 0, 0.5f}, 0.0f, path, false));
    EXPECT_EQ(path.mSegments.GetCount(), 2) << "start, crossing point, end";
    EXPECT_EQ(path.mTris.size(), 2u);
    EXPECT_NEAR(path.GetLength(), 0.6f, 1e-5f);
}

TEST(WalkBoxesPath, WithoutTheRepathAnUnreachableEndFails)
{
    WalkBoxes boxes;
    Build(boxes, kIslands);
    WalkPath path;
    EXPECT_FALSE(boxes.FindPath({0.5f, 0, 1.0f}, {4.0f, 0, 0.7f}, 0.0f, path, false));
    EXPECT_EQ(path.mSegments.GetCount(), 0);

    // Every way out of the start's cell disabled: no repath either.
    Build(boxes, {{0, 1, 2}, {0, 1}, {"##"}});
    WalkBoxes strip;
    Build(strip, {{0, 1, 2}, {0, 1}, {"##"}});
    const int startTri = strip.ValidatePosition({0.2f, 0, 0.5f});
    for (int i = 0; i < strip.mTris.GetSize(); ++i)
        if (i != startTri)
            strip.mTris[i].mFlags.Set(WalkBoxes::eTriFlagDisabled);
    // The repath is asked for and the start's own triangle is still enabled, but with no usable
    // neighbour the search reports failure.
    EXPECT_FALSE(strip.FindPath({0.2f, 0, 0.5f}, {1.8f, 0, 0.5f}, 0.0f, path, true));
}

TEST(WalkBoxesPath, ADisabledEndTriangleIsNeverEnteredAndTheRepathStopsBeforeIt)
{
    WalkBoxes boxes;
    Build(boxes, {{0, 1, 2}, {0, 1}, {"##"}});
    const Vector3 end(1.9f, 0, 0.5f);
    // This is triangle 3, the second one of the second cell. The other three stay enabled, so the
    // repath has floor to end on.
    const int endTri = boxes.ValidatePosition(end);
    boxes.mTris[endTri].mFlags.Set(WalkBoxes::eTriFlagDisabled);
    WalkPath path;
    ASSERT_TRUE(boxes.FindPath({0.1f, 0, 0.5f}, end, 0.0f, path, true));
    EXPECT_EQ(path.mTris.count(endTri), 0u);
    // FindPath returned true all the same: its result says that there is a route, and only
    // ReachesDestination tells whether it goes to the requested end.
    EXPECT_FALSE(path.ReachesDestination());
    EXPECT_EQ(path.mDestination, end);
}

TEST(WalkBoxesPath, MovesOverACornerThatIsNoNumberComeLast)
{
    // The way ahead is walled off; the cells before the wall have a corner
    // made no number after the preparation, and every move from there on
    // costs no number. Its sign set, as the processor makes such values:
    // those bits order before every number's.
    WalkBoxes boxes;
    // Row 0 has no cell from x = 3 to 4, so a way to the end has to go through the cell below it,
    // between z = 1 and 2.
    Build(boxes, {{0, 1, 2, 3, 4, 5}, {0, 1, 2}, {"###.#", "#####"}});
    const float nan = -std::numeric_limits<float>::quiet_NaN();
    // Merging has left one vertex at this place. Three triangles use it: the second one of the
    // cell from x = 1 to 2, and both of the cell from x = 2 to 3. Their links to neighbours were
    // worked out earlier and stay as they are.
    for (WalkBoxes::Vert& v : boxes.mVerts)
        if (v.mPos == Vector3(2.0f, 0.0f, 0.0f))
            v.mPos = Vector3(nan, 0.0f, nan);
    WalkPath path;
    ASSERT_TRUE(boxes.FindPath({0.5f, 0, 0.5f}, {4.5f, 0, 0.5f}, 0.0f, path, false));
    // One bend that is no number would make the whole sum no number, so a finite length shows that
    // the route has none.
    EXPECT_TRUE(std::isfinite(path.GetLength()));
    // The point lies on the diagonal of the cell under the gap. A route through that cell from
    // side to side enters both of its triangles, so either index will do.
    EXPECT_EQ(path.mTris.count(boxes.ValidatePosition({3.5f, 0, 1.5f})), 1u) << "over the wall";
}

TEST(WalkBoxesPath, SegmentsAndPathsGivePositionsAlongThemselves)
{
    PathSegment s;
    s.mEnd = {10, 0, 0};
    // The length is kept in the segment, so after an end is set by hand it has to be brought up to
    // date before positions are asked for. Distances below 0 or past the length then give the
    // start or the end.
    s.UpdateLength();
    EXPECT_EQ(s.GetPosAtDistance(5), Vector3(5, 0, 0));
    EXPECT_EQ(s.GetPosAtDistance(-1), Vector3(0, 0, 0));
    EXPECT_EQ(s.GetPosAtDistance(20), Vector3(10, 0, 0));
    PathSegment empty;
    EXPECT_EQ(empty.GetPosAtDistance(1), Vector3()) << "0 / 0 counts as the start";

    WalkBoxes boxes;
    Build(boxes, kHole);
    WalkPath path;
    ASSERT_TRUE(boxes.FindPath({0.5f, 0, 0.5f}, {2.5f, 0, 0.5f}, 0.0f, path, false));
    // The route is straight but made of several segments, so the distance has to be carried from
    // one to the next: 1 along from x = 0.5 is x = 1.5.
    EXPECT_LT(Vector3::Distance(path.GetPosAtDistance(1.0f), {1.5f, 0, 0.5f}), 1e-5f);
    EXPECT_EQ(path.GetPosAtDistance(100.0f), Vector3(2.5f, 0, 0.5f));
    WalkPath none;
    EXPECT_EQ(none.GetPosAtDistance(1.0f), Vector3());
    EXPECT_EQ(none.GetLength(), 0.0f);
}

TEST(WalkBoxesPath, ARadiusKeepsThePathOffTheBorder)
{
    WalkBoxes boxes;
    Build(boxes, kHole);
    WalkPath path;
    ASSERT_TRUE(boxes.FindPath({0.5f, 0, 1.5f}, {2.5f, 0, 1.3f}, 0.1f, path, false));
    // Crossing points are pulled in along their edges: r from the hole's
    // corners, and off its sides.
    for (const Vector3& p : PathPoints(path)) {
        for (Vector3 corner : {Vector3(1, 0, 1), Vector3(2, 0, 1), Vector3(1, 0, 2), Vector3(2, 0, 2)})
            EXPECT_GT(Vector3::Distance(p, corner), 0.1f - 1e-4f) << p.x << "," << p.z;
        // How far the point is outside the hole's span from 1 to 2 on each axis, 0 when within it;
        // together they give the distance to the square. For (0.5, 0, 1.5) that is 0.5 and 0.
        const float dx = std::max({1.0f - p.x, 0.0f, p.x - 2.0f});
        const float dz = std::max({1.0f - p.z, 0.0f, p.z - 2.0f});
        // The bound is less than the radius because points are pulled in along their edge, not
        // straight away from the side. On the diagonal that ends at (1, 0, 2), 0.1 along it leads
        // to about (0.93, 0, 1.93), only 0.07 from the side x = 1.
        EXPECT_GT(std::hypot(dx, dz), 0.05f) << p.x << "," << p.z;
    }
}

// ---- Preparation and queries -----------------------------------------------

Vector3 Shrunk(const WalkBoxes& boxes, int tri, int corner, float r)
{
    return boxes.ShrunkCorner(tri, corner, r);
}

TEST(WalkBoxesPrepare, ASquareShrinksToTheSquareAndNeighboursShareTheirEdge)
{
    WalkBoxes boxes;
    Build(boxes, {{0, 2}, {0, 2}, {"#"}});
    ASSERT_EQ(boxes.mTris.GetSize(), 2);
    EXPECT_EQ(boxes.mTris[0].mEdgeInfo[2].mEdgeDest, 1) << "across the diagonal";
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k) {
            const Vector3 corner = boxes.CornerPos(t, k);
            // Only the square's outer sides push a corner inwards; the shared diagonal does not.
            // The corner (2, 0, 0) goes to (1.75, 0, 0.25), and triangles that meet at a corner
            // agree on where it goes.
            const Vector3 expected(corner.x == 0 ? 0.25f : 1.75f, 0, corner.z == 0 ? 0.25f : 1.75f);
            EXPECT_LT(Vector3::Distance(Shrunk(boxes, t, k, 0.25f), expected), 1e-4f) << t << "," << k;
        }

    // Coincident but separate vertices make no neighbours.
    WalkBoxes apart;
    // The last argument keeps vertices apart even at equal positions. Neighbours are found through
    // shared vertices, so these two triangles get none, which mEdgeDest shows as -1.
    apart.AddTri({0, 0, 0}, {0, 0, 1}, {1, 0, 1}, true);
    apart.AddTri({0, 0, 0}, {1, 0, 1}, {1, 0, 0}, true);
    EXPECT_EQ(apart.mTris[0].mEdgeInfo[2].mEdgeDest, -1);
}

TEST(WalkBoxesPrepare, DegenerateTrianglesAreMarkedBadOnce)
{
    ConsoleCaptureBase console;
    WalkBoxes boxes;
    // All three corners are on one line, with p1 and p2 on the same side of p0.
    boxes.AddTri({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, false);
    EXPECT_TRUE(boxes.mTris[0].mFlags.Has(WalkBoxes::eTriFlagBad));
    EXPECT_TRUE(console.Has("Walkboxes have bad triangle (#0)"));
    EXPECT_EQ(boxes.ValidatePosition({1, 0, 0}), -1) << "a bad triangle gives no point";
    // Also on one line, but p1 and p2 lie on opposite sides of p0, and the flag stays clear. A
    // clear flag is therefore no proof that a triangle has an area.
    boxes.AddTri({5, 0, 0}, {4, 0, 0}, {6, 0, 0}, false);
    EXPECT_FALSE(boxes.mTris[1].mFlags.Has(WalkBoxes::eTriFlagBad)) << "p0 between p1 and p2";
    // Normals that differ by as little as 0.0005 share one entry, so the same index comes back for
    // both.
    EXPECT_EQ(boxes.AddNormal({0.0f, 1.0005f, 0.0f}), boxes.AddNormal({0.0f, 1.0f, 0.0f}));
}

struct PosCase {
    const char* name;
    Vector3 pos;
    float radius;
    // The expected return value. The position is written in either case: false means that it had
    // to be moved.
    bool onFloor;
    Vector3 expected;
};

TEST(WalkBoxesQueries, PositionsMoveOntoTheFloor)
{
    WalkBoxes boxes;
    Build(boxes, kHole);
    // The point in the hole is 0.4 from the side z = 2, 0.5 from the sides x = 1 and x = 2, and
    // 0.6 from z = 1, so it goes to z = 2. With a radius of 0.2 the border itself counts as 0.2
    // further in.
    const PosCase cases[] = {
        {"on the floor, above it", {0.5f, 2.0f, 0.5f}, 0.0f, true, {0.5f, 0, 0.5f}},
        {"on an edge", {1.0f, 0, 0.5f}, 0.0f, true, {1.0f, 0, 0.5f}},
        {"beside the floor", {-1.0f, 0, 0.5f}, 0.0f, false, {0, 0, 0.5f}},
        {"beside, with a radius", {-1.0f, 0, 0.5f}, 0.2f, false, {0.2f, 0, 0.5f}},
        {"in the hole", {1.5f, 0, 1.6f}, 0.0f, false, {1.5f, 0, 2.0f}},
        {"past a corner", {-1.0f, 0, -1.0f}, 0.0f, false, {0, 0, 0}},
    };
    for (const PosCase& c : cases) {
        // Preset far from every expected point, so a query that leaves it unwritten fails the
        // comparison.
        Vector3 out(99, 99, 99);
        EXPECT_EQ(boxes.PosOnWalkBoxes(c.pos, c.radius, &out), c.onFloor) << c.name;
        EXPECT_LT(Vector3::Distance(out, c.expected), 1e-4f) << c.name << ": " << out.x << "," << out.y << "," << out.z;
    }
    WalkBoxes empty;
    Vector3 untouched(7, 7, 7);
    // With no triangles there is no nearest point, and the caller's vector is left alone.
    EXPECT_FALSE(empty.PosOnWalkBoxes({0, 0, 0}, 0.0f, &untouched));
    EXPECT_EQ(untouched, Vector3(7, 7, 7));
}

TEST(WalkBoxesQueries, StackedFloorsClicksAndDisabledTriangles)
{
    WalkBoxes boxes;
    Build(boxes, {{0, 1}, {0, 1}, {"#"}});
    boxes.AddTri({0, 3, 0}, {0, 3, 1}, {1, 3, 1}, false);
    boxes.AddTri({0, 3, 0}, {1, 3, 1}, {1, 3, 0}, false);
    // The lower floor has triangles 0 and 1, the upper one 2 and 3. With x above z the point
    // belongs to the second of a pair, 1 or 3. From y = 1 the lower floor is 1 away and the upper
    // 2; from y = 2.5 the upper is only 0.5 away.
    EXPECT_EQ(boxes.ValidatePosition({0.7f, 1.0f, 0.3f}), 1) << "the lower floor is nearer";
    EXPECT_EQ(boxes.ValidatePosition({0.7f, 2.5f, 0.3f}), 3);

    Vector3 out;
    EXPECT_TRUE(boxes.GetClickPos({0.3f, 10, 0.7f}, {0, -1, 0}, 0.0f, &out));
    // The ray passes through both floors and the test accepts either one: the height tells which
    // was hit, and with z above x it must be the first triangle of that floor, 0 or 2.
    EXPECT_EQ(boxes.ValidatePosition(out), 0 + (out.y > 1 ? 2 : 0));
    EXPECT_FALSE(boxes.GetClickPos({0.3f, 10, 0.7f}, {1, 0, 0}, 0.0f, &out)) << "parallel to every floor";
    // A click that misses sets the result to zero, unlike PosOnWalkBoxes on an empty floor, which
    // does not touch it.
    EXPECT_EQ(out, Vector3());

    // A height window of 1 sees only the floor near the position.
    EXPECT_TRUE(boxes.PosOnWalkBoxes({0.3f, 2.5f, 0.7f}, 0.0f, &out, false, 1.0f));
    EXPECT_NEAR(out.y, 3.0f, 1e-5f);
    EXPECT_TRUE(boxes.PosOnWalkBoxes({0.3f, 0.5f, 0.7f}, 0.0f, &out, false, 1.0f));
    EXPECT_NEAR(out.y, 0.0f, 1e-5f);

    // Disabling around an agent standing on the lower floor, then enabling
    // again, restores exactly what the box met.
    boxes.mTris[3].mFlags.Set(WalkBoxes::eTriFlagDisabled);
    // The box is given relative to the agent. Placed at the agent it spans 0.4 to 0.6 in x and z
    // and -0.1 to 0.1 in y, so it lies across the lower floor's diagonal, meets triangles 0 and 1,
    // and stays well below the upper floor.
    BoundingBox box;
    box.mMin = {-0.1f, -0.1f, -0.1f};
    box.mMax = {0.1f, 0.1f, 0.1f};
    Transform agent;
    agent.mTrans = {0.5f, 0, 0.5f};
    boxes.SetAreaAroundAgentEnabled(box, agent, false);
    EXPECT_TRUE(boxes.mTris[0].mFlags.Has(WalkBoxes::eTriFlagDisabled));
    EXPECT_TRUE(boxes.mTris[1].mFlags.Has(WalkBoxes::eTriFlagDisabled));
    EXPECT_FALSE(boxes.mTris[2].mFlags.Has(WalkBoxes::eTriFlagDisabled));
    EXPECT_EQ(boxes.ValidatePosition({0.7f, 0.5f, 0.3f}), 1) << "the disabled flag is not tested";
    // The upper floor gives no help here: above this point is triangle 3, also disabled, and the
    // enabled triangle 2 covers the other half of the cell.
    EXPECT_FALSE(boxes.PosOnWalkBoxes({0.7f, 0.0f, 0.3f}, 0.0f, &out)) << "disabled triangles give no position";
    EXPECT_TRUE(boxes.PosOnWalkBoxes({0.7f, 0.0f, 0.3f}, 0.0f, &out, true));
    boxes.SetAreaAroundAgentEnabled(box, agent, true);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(boxes.mTris[i].mFlags.Has(WalkBoxes::eTriFlagDisabled)) << i;
    // Disabled before the box was used and never met by it, so enabling the area must leave it
    // alone. Only EnableAll brings it back.
    EXPECT_TRUE(boxes.mTris[3].mFlags.Has(WalkBoxes::eTriFlagDisabled));
    boxes.EnableAll();
    EXPECT_FALSE(boxes.mTris[3].mFlags.Has(WalkBoxes::eTriFlagDisabled));
}

TEST(WalkBoxesEditing, PickMoveSplitMergeAndRemove)
{
    WalkBoxes boxes;
    Build(boxes, {{0, 1, 2}, {0, 1}, {"##"}});
    ASSERT_EQ(boxes.mVerts.GetSize(), 6);
    float distance = 0.0f;
    const int picked = boxes.PickTri({1.7f, 5, 0.2f}, {0, -1, 0}, &distance);
    EXPECT_EQ(picked, boxes.ValidatePosition({1.7f, 0, 0.2f}));
    // The ray passes about 0.14 from the corner (1, 0, 0), far nearer than from any other vertex.
    const int vert = boxes.PickVert({1.1f, 5, 0.1f}, {0, -1, 0}, &distance);
    ASSERT_GE(vert, 0);
    EXPECT_EQ(boxes.mVerts[vert].mPos, Vector3(1, 0, 0));
    EXPECT_EQ(boxes.GetTrisUsingVert(vert).size(), 3u);

    boxes.SelectVert(vert, true);
    // The corner is used by triangles 1, 2 and 3. One of them keeps the original vertex and the
    // other two get copies, hence 6 + 2.
    boxes.SplitSelectedVerts();
    EXPECT_EQ(boxes.mVerts.GetSize(), 8) << "two of its three triangles get copies";
    boxes.MergeCoincidentVerts();
    EXPECT_EQ(boxes.mVerts.GetSize(), 6);

    // This relies on the selection and the index in vert still holding after the split and the
    // merge. As the copies are merged again, all three triangles follow the move.
    boxes.MoveSelectedVerts({0, 0, -0.5f});
    EXPECT_EQ(boxes.mVerts[vert].mPos, Vector3(1, 0, -0.5f));
    // Before the move this point lay outside the floor, which ended at z = 0.
    EXPECT_TRUE(boxes.IsInsideTri(boxes.ValidatePosition({1.0f, 0, -0.2f}), {1.0f, 0, -0.2f}));

    // Triangle 0 shares (0, 0, 0) and (1, 0, 1) with others, so only its corner (0, 0, 1) goes
    // with it.
    boxes.RemoveTri(0);
    EXPECT_EQ(boxes.mTris.GetSize(), 3);
    EXPECT_EQ(boxes.mVerts.GetSize(), 5) << "only the corner no other triangle uses goes";
    boxes.RemoveTri(0);
    boxes.RemoveTri(0);
    EXPECT_EQ(boxes.mVerts.GetSize(), 3);
    // Removing a vertex renumbers those after it, so the remaining triangle's indexes must have
    // been changed to match, or they would point past the three vertices left.
    for (const WalkBoxes::Tri& t : boxes.mTris)
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(t.mVerts[k], 3);
}


TEST(WalkBoxesEditing, EdgesArePickedNearestFirstAndTheQuadDiagonalIsNot)
{
    WalkBoxes boxes;
    Build(boxes, {{0, 1, 2}, {0, 1}, {"##"}});
    // PickEdge answers with the edge plus 256 times the triangle: 257 is edge 1 of triangle 1, and
    // a plain 2 is edge 2 of triangle 0. No edge gives -1.
    float distance = 0.0f;
    // The edge x = 1 belongs to triangles 1 (its edge 1) and 2; the first
    // found wins.
    EXPECT_EQ(boxes.PickEdge({1.02f, 5, 0.5f}, {0, -1, 0}, &distance), 1 + 1 * 256);
    EXPECT_NEAR(distance, 0.02f, 1e-5f);
    const Set<int> verts = boxes.PickEdgeVerts({1.02f, 5, 0.5f}, {0, -1, 0}, &distance);
    ASSERT_EQ(verts.size(), 2u);
    for (int v : verts)
        EXPECT_EQ(boxes.mVerts[v].mPos.x, 1.0f);
    // The first cell's diagonal, until its triangles are quad partners:
    // then every other edge is exactly 0.5 away, which does not count.
    EXPECT_EQ(boxes.PickEdge({0.5f, 5, 0.5f}, {0, -1, 0}, &distance), 2);
    // Partners name each other, so both sides are set. The edge between them is then passed over,
    // whichever triangle it is reached from.
    boxes.mTris[0].mQuadBuddy = 1;
    boxes.mTris[1].mQuadBuddy = 0;
    EXPECT_EQ(boxes.PickEdge({0.5f, 5, 0.5f}, {0, -1, 0}, &distance), -1);
    EXPECT_TRUE(boxes.PickEdgeVerts({0.5f, 5, 0.5f}, {0, -1, 0}, &distance).empty());
    EXPECT_EQ(boxes.PickEdge({9, 5, 9}, {0, -1, 0}, &distance), -1);
}

TEST(WalkBoxesEditing, VertexMovesSnapAndNeverTurnATriangleOver)
{
    // Two separate triangles; the second's first corner (vertex 3, at
    // (2, 0, 0)) is the one moved.
    WalkBoxes boxes;
    boxes.AddTri({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, false);
    boxes.AddTri({2, 0, 0}, {2, 0, 1}, {3, 0, 0}, false);
    ASSERT_EQ(boxes.mVerts[3].mPos, Vector3(2, 0, 0));
    // ConstrainVertexMove takes no vertex: it works on the selected ones, so the selection has to
    // be made first.
    boxes.SelectVert(3, true);
    struct Case {
        const char* name;
        Vector3 offset;
        bool snap;
        Vector3 expected;
    };
    // The moved triangle's other corners lie on the line x + z = 3, and its first corner starts at
    // a sum of 2. An offset of (2, 0, 0.5) takes it to (4, 0, 0.5), a sum of 4.5, across that
    // line, and the whole move is refused as a zero offset.
    const Case cases[] = {
        {"onto the vertex within 0.05", {-0.98f, 0, 0.03f}, true, {-1, 0, 0}},
        {"not without snapping", {-0.98f, 0, 0.03f}, false, {-0.98f, 0, 0.03f}},
        // Moved to (0.53, 0, 0.52), 0.035 from the first triangle's long
        // edge x + z = 1: onto its nearest point (0.505, 0, 0.495).
        {"onto the nearest point of an edge", {-1.47f, 0, 0.52f}, true, {-1.495f, 0, 0.495f}},
        {"nothing near", {0.1f, 0, 0.1f}, true, {0.1f, 0, 0.1f}},
        {"a move that turns the triangle over", {2, 0, 0.5f}, true, {0, 0, 0}},
        {"turned over without snapping too", {2, 0, 0.5f}, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The offset is changed in place, so each case works on a copy, and as the vertex itself
        // does not move, they all start from the same floor.
        Vector3 offset = c.offset;
        boxes.ConstrainVertexMove(offset, c.snap);
        EXPECT_NEAR(offset.x, c.expected.x, 1e-5f) << c.name;
        EXPECT_NEAR(offset.y, c.expected.y, 1e-5f) << c.name;
        EXPECT_NEAR(offset.z, c.expected.z, 1e-5f) << c.name;
    }
    EXPECT_EQ(boxes.mVerts[3].mPos, Vector3(2, 0, 0)) << "only the offset changes";
}

} // namespace
