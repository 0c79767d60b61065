// What walk boxes keep between queries: the triangle lookup behind
// ValidatePosition must answer exactly as a look at every triangle does, and
// what one path search leaves (numbers of entered edges, the list of closed
// triangles) must not change the next search's answer or flags.
#include "support/ConsoleCapture.h"
#include "WalkBoxFloorParts.h"

#include "scene/WalkBoxes.h"
#include "scene/WalkPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// Named: in a unity build the other walk-box tests' file-local helpers
// share this unit.
namespace walkboxes_reuse {

using walkbox_floors::AddTri;
using walkbox_floors::AddVert;
using walkbox_floors::Random;

void Grid(WalkBoxes& boxes, int cols, int rows, float jitter, float holes, uint32_t seed, float slope, float y0 = 0.0f)
{
    walkbox_floors::Grid(boxes, cols, rows, jitter, holes, seed, slope, y0, false);
}

struct FloorCase {
    const char* mName;
    std::function<void(WalkBoxes&)> mBuild;
};

const std::vector<FloorCase>& Floors()
{
    static const std::vector<FloorCase> floors = {
        {"a jittered sloping grid with holes", [](WalkBoxes& b) { Grid(b, 24, 18, 0.5f, 0.15f, 7, 0.05f); }},
        {"two floors, one above the other", [](WalkBoxes& b) {
             Grid(b, 16, 16, 0.4f, 0.1f, 5, 0.0f);
             Grid(b, 16, 16, 0.4f, 0.1f, 6, 0.0f, 2.0f);
         }},
        {"a steep slope", [](WalkBoxes& b) { Grid(b, 12, 12, 0.3f, 0.05f, 9, 1.5f); }},
        // Triangles a thousandth wide: the inside test's tolerance reaches
        // far beyond them.
        {"tiny triangles beside a grid", [](WalkBoxes& b) {
             for (int i = 0; i < 40; ++i) {
                 const float x = 0.001f * float(i);
                 AddTri(b, AddVert(b, x, 0, 0), AddVert(b, x, 0, 0.001f), AddVert(b, x + 0.001f, 0, 0.001f));
             }
             Grid(b, 4, 4, 0.0f, 0.0f, 1, 0.0f);
         }},
        // A repeated corner (no normal: every point is inside it), a flat
        // triangle (bad), a wall, and one large triangle over everything.
        {"odd triangles", [](WalkBoxes& b) {
             Grid(b, 8, 8, 0.2f, 0.1f, 11, 0.0f);
             const int a = AddVert(b, 3, 0, 3);
             AddTri(b, a, AddVert(b, 3, 0, 3), AddVert(b, 4, 0, 4));
             AddTri(b, AddVert(b, 20, 0, 0), AddVert(b, 21, 0, 0), AddVert(b, 22, 0, 0));
             const int w = AddVert(b, 2, 0, 2);
             AddTri(b, w, AddVert(b, 2, 3, 2), AddVert(b, 3, 0, 2));
             const int f = AddVert(b, -1, 5, -1);
             AddTri(b, f, AddVert(b, -1, 5, 30), AddVert(b, 30, 5, 30));
         }},
    };
    return floors;
}

// ValidatePosition as a look at every triangle in turn: the nearest plane of
// those that hold the point's projection, the first on equal distances.
int EveryTriangle(const WalkBoxes& boxes, const Vector3& pos)
{
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < boxes.mTris.GetSize(); ++i) {
        Vector3 projected;
        if (!boxes.NearestPointOnTri(i, pos, 0.0f, &projected, true))
            continue;
        const float d = Vector3::Distance(projected, pos);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

class WalkBoxesLookupTest : public ::testing::TestWithParam<size_t> {};

TEST_P(WalkBoxesLookupTest, ValidatePositionAnswersAsALookAtEveryTriangle)
{
    const FloorCase& floor = Floors()[GetParam()];
    ConsoleCaptureBase console;
    WalkBoxes boxes;
    floor.mBuild(boxes);
    boxes.Prepare();
    Vector3 low = boxes.mVerts[0].mPos, high = low;
    for (const WalkBoxes::Vert& v : boxes.mVerts) {
        low = Vector3(std::min(low.x, v.mPos.x), std::min(low.y, v.mPos.y), std::min(low.z, v.mPos.z));
        high = Vector3(std::max(high.x, v.mPos.x), std::max(high.y, v.mPos.y), std::max(high.z, v.mPos.z));
    }
    Random random(uint32_t(GetParam()) + 3u);
    std::vector<Vector3> points;
    // On, above, below and beside the floors, and far away.
    auto around = [&random](float a, float b) { return a + (b - a) * (random.Next() * 1.4f - 0.2f); };
    for (int i = 0; i < 400; ++i)
        points.emplace_back(around(low.x, high.x), around(low.y - 3.0f, high.y + 3.0f), around(low.z, high.z));
    // Exactly on corners and edges, where neighbours tie.
    for (int v = 0; v < boxes.mVerts.GetSize(); v += 7)
        points.push_back(boxes.mVerts[v].mPos);
    points.emplace_back(0.5f, 0.0f, 0.0f);
    points.emplace_back(1e7f, 3.0f, -1e7f);
    points.emplace_back(-3e6f, 1e9f, 0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    points.emplace_back(nan, 0.0f, 1.0f);
    points.emplace_back(inf, 0.0f, 1.0f);
    int found = 0;
    for (const Vector3& p : points) {
        const int expected = EveryTriangle(boxes, p);
        found += expected >= 0 ? 1 : 0;
        ASSERT_EQ(boxes.ValidatePosition(p), expected)
            << floor.mName << " at (" << p.x << ", " << p.y << ", " << p.z << ")";
    }
    EXPECT_GT(found, int(points.size()) / 4) << floor.mName;

    // A copy answers the same; so do walk boxes changed without a new
    // preparation (a triangle removed).
    const WalkBoxes copy = boxes;
    for (size_t i = 0; i < points.size(); i += 5)
        ASSERT_EQ(copy.ValidatePosition(points[i]), EveryTriangle(copy, points[i])) << floor.mName;
    boxes.RemoveTri(boxes.mTris.GetSize() / 2);
    for (size_t i = 0; i < points.size(); i += 5)
        ASSERT_EQ(boxes.ValidatePosition(points[i]), EveryTriangle(boxes, points[i])) << floor.mName;
}

INSTANTIATE_TEST_SUITE_P(Floors, WalkBoxesLookupTest, ::testing::Range(size_t(0), Floors().size()));

// Everything a search writes into the path, bit for bit, and the triangles'
// flags after it.
std::string Answer(const WalkBoxes& boxes, const WalkPath& path, bool found)
{
    std::string text = found ? "found" : "none";
    // Appended piece by piece: gcc 12 wrongly warns (-Wrestrict) on a text
    // literal plus a temporary string.
    auto add = [&text](const Vector3& v) {
        uint32_t bits[3];
        std::memcpy(bits, &v, sizeof bits);
        for (const uint32_t b : bits)
            (text += ' ') += std::to_string(b);
    };
    add(path.mStart);
    add(path.mDestination);
    add(path.mPathStart);
    add(path.mPathEnd);
    for (PathBase* piece = path.mSegments.GetHead(); piece != nullptr; piece = path.mSegments.GetNext(piece)) {
        const PathSegment* segment = static_cast<const PathSegment*>(piece);
        (text += " |") += std::to_string(segment->mTri);
        add(segment->mStart);
        add(segment->mEnd);
    }
    text += " tris";
    for (const int t : path.mTris)
        (text += ' ') += std::to_string(t);
    text += " closed";
    for (int t = 0; t < boxes.mTris.GetSize(); ++t)
        if (boxes.mTris[t].mFlags.Has(WalkBoxes::eTriFlagClosed))
            (text += ' ') += std::to_string(t);
    return text;
}

// The search on a copy of boxes, which starts with nothing kept.
std::string FreshAnswer(const WalkBoxes& boxes, const Vector3& from, const Vector3& to, float radius, bool repath)
{
    WalkBoxes fresh = boxes;
    WalkPath path;
    const bool found = fresh.FindPath(from, to, radius, path, repath);
    return Answer(fresh, path, found);
}

TEST(WalkBoxesSearchReuse, EachSearchAnswersAsTheFirstSearchOnFreshWalkBoxes)
{
    ConsoleCaptureBase console;
    WalkBoxes boxes;
    Grid(boxes, 20, 14, 0.4f, 0.12f, 21, 0.02f);
    boxes.Prepare();
    // Searches in turn over one floor: long and short, both ways round (the
    // second enters through the edges the first entered), with and without
    // a radius, unreachable ends with the repath (a second search inside the
    // first), and after triangles are disabled and enabled again. A path
    // kept over all of them (its pieces and triangles reused, from routes
    // longer and shorter, and first filled on other walk boxes) answers as a
    // new one.
    WalkBoxes other;
    Grid(other, 30, 3, 0.2f, 0.0f, 8, 0.0f);
    other.Prepare();
    WalkPath kept;
    ASSERT_TRUE(other.FindPath({0.5f, 0.0f, 0.5f}, {29.5f, 0.0f, 2.5f}, 0.0f, kept, false));
    ASSERT_GT(kept.mSegments.GetCount(), 30);
    Random random(5);
    for (int q = 0; q < 40; ++q) {
        const Vector3 from(random.Next() * 20.0f, 0.0f, random.Next() * 14.0f);
        const Vector3 to(random.Next() * 20.0f, 0.0f, random.Next() * 14.0f);
        const float radius = q % 3 == 0 ? 0.15f : 0.0f;
        const bool repath = q % 2 == 0;
        if (q == 20)
            for (int t = 0; t < boxes.mTris.GetSize(); t += 3)
                boxes.mTris[t].mFlags.Set(WalkBoxes::eTriFlagDisabled);
        if (q == 30)
            boxes.EnableAll();
        for (const bool backwards : {false, true}) {
            const Vector3& a = backwards ? to : from;
            const Vector3& b = backwards ? from : to;
            const std::string expected = FreshAnswer(boxes, a, b, radius, repath);
            WalkPath path;
            const bool found = boxes.FindPath(a, b, radius, path, repath);
            ASSERT_EQ(Answer(boxes, path, found), expected) << "query " << q << (backwards ? " backwards" : "");
            const bool keptFound = boxes.FindPath(a, b, radius, kept, repath);
            ASSERT_EQ(Answer(boxes, kept, keptFound), expected)
                << "query " << q << (backwards ? " backwards" : "") << " on a kept path";
        }
    }
}

TEST(WalkBoxesSearchReuse, ClosedFlagsFromBeforeAPreparationAreCleared)
{
    ConsoleCaptureBase console;
    WalkBoxes boxes;
    Grid(boxes, 10, 10, 0.3f, 0.0f, 4, 0.0f);
    boxes.Prepare();
    const Vector3 from(0.5f, 0.0f, 0.5f), to(9.5f, 0.0f, 9.5f);
    WalkPath path;
    ASSERT_TRUE(boxes.FindPath(from, to, 0.0f, path, false));

    // Walk boxes read from a file may carry the flag on any triangle; their
    // preparation follows, and the next search clears it everywhere.
    for (WalkBoxes::Tri& t : boxes.mTris)
        t.mFlags.Set(WalkBoxes::eTriFlagClosed);
    boxes.Prepare();
    const std::string expected = FreshAnswer(boxes, to, from, 0.0f, false);
    EXPECT_NE(expected.find("found"), std::string::npos);
    bool found = boxes.FindPath(to, from, 0.0f, path, false);
    EXPECT_EQ(Answer(boxes, path, found), expected);
    int closed = 0;
    for (const WalkBoxes::Tri& t : boxes.mTris)
        closed += t.mFlags.Has(WalkBoxes::eTriFlagClosed) ? 1 : 0;
    EXPECT_GT(closed, 0);
    EXPECT_LT(closed, boxes.mTris.GetSize());

    // A removed triangle moves the others down: the list of the triangles
    // the last search closed no longer names them.
    boxes.RemoveTri(0);
    boxes.Prepare();
    found = boxes.FindPath(from, to, 0.0f, path, false);
    EXPECT_EQ(Answer(boxes, path, found), FreshAnswer(boxes, from, to, 0.0f, false));

    // Triangles added (and the walk boxes prepared): the numbers of entered
    // edges grow with them.
    boxes.AddTri({10, 0, 0}, {10, 0, 1}, {11, 0, 1}, false);
    boxes.AddTri({10, 0, 0}, {11, 0, 1}, {11, 0, 0}, false);
    found = boxes.FindPath(from, {10.8f, 0.0f, 0.3f}, 0.0f, path, false);
    EXPECT_EQ(Answer(boxes, path, found), FreshAnswer(boxes, from, {10.8f, 0.0f, 0.3f}, 0.0f, false));
}

} // namespace walkboxes_reuse
