// Walk-box preparation and path search keep their answers on larger and less
// regular floors than the grid layouts: jittered grids with holes and random
// diagonals, fans and strips with edges shared by three triangles, repeated
// corners and flat triangles, and floors loaded as quads. The preparation's
// answer is a digest of every prepared field, bit for bit, as the all-pairs
// preparation gave it. The paths' answers are those of the search before it
// entered each triangle only once per edge: the same pairs are joined, each
// route bending at the crossing points of the edges it crosses.
#include "support/ConsoleCapture.h"
#include "WalkBoxFloorParts.h"

#include "scene/WalkBoxes.h"
#include "scene/WalkPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

class Digest {
public:
    void Add(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            mValue ^= (v >> (8 * i)) & 0xFFu;
            mValue *= 1099511628211ull;
        }
    }
    void Add(int32_t v) { Add(uint32_t(v)); }
    void Add(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Add(bits);
    }
    void Add(const Vector3& v)
    {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
    uint64_t Get() const { return mValue; }

private:
    uint64_t mValue = 14695981039346656037ull;
};

uint64_t PreparedDigest(const WalkBoxes& boxes)
{
    Digest d;
    for (const WalkBoxes::Tri& t : boxes.mTris) {
        d.Add(t.mFlags.mFlags);
        d.Add(t.mNormal);
        d.Add(t.mMaxRadius);
        for (int k = 0; k < 3; ++k) {
            const WalkBoxes::Edge& e = t.mEdgeInfo[k];
            d.Add(t.mVerts[k]);
            d.Add(e.mEdgeFlags);
            d.Add(e.mV1);
            d.Add(e.mV2);
            d.Add(e.mEdgeDest);
            d.Add(e.mEdgeDestEdge);
            d.Add(e.mEdgeDir);
            d.Add(t.mVertOffsets[k]);
            d.Add(t.mVertScales[k]);
        }
    }
    for (const Vector3& n : boxes.mNormals)
        d.Add(n);
    for (const WalkBoxes::Vert& v : boxes.mVerts)
        d.Add(v.mPos);
    return d.Get();
}

using walkbox_floors::AddTri;
using walkbox_floors::AddVert;
using walkbox_floors::Random;

// x drawn before z, as separate statements: the order in which a call's
// arguments are worked out differs between compilers, and so would the
// floors and the queries.
Vector3 RandomPoint(Random& random, float width, float depth)
{
    const float x = random.Next() * width;
    const float z = random.Next() * depth;
    return Vector3(x, 0.0f, z);
}

// cols × rows cells, corners moved by up to jitter, a share of the inner
// cells left out, each cell split over a random diagonal; a gentle slope in y.
void JitteredGrid(WalkBoxes& boxes, int cols, int rows, float jitter, float holes, uint32_t seed)
{
    walkbox_floors::Grid(boxes, cols, rows, jitter, holes, seed, 0.05f, 0.0f, true);
}

// A fan around one centre, then a strip along it, with an edge three
// triangles share, a flat triangle, one with a repeated corner, and a
// vertex at the same place as another (not merged).
void FanAndStrip(WalkBoxes& boxes)
{
    const int centre = AddVert(boxes, 0, 0, 0);
    const int spokes = 12;
    for (int i = 0; i < spokes; ++i) {
        const float angle = 6.2831853f * float(i) / float(spokes);
        AddVert(boxes, 3.0f * std::cos(angle), 0, 3.0f * std::sin(angle));
    }
    for (int i = 0; i < spokes - 1; ++i)
        AddTri(boxes, centre, 1 + (i + 1) % spokes, 1 + i);
    const int first = boxes.mVerts.GetSize();
    for (int i = 0; i < 10; ++i) {
        AddVert(boxes, 3.0f + float(i), 0, -0.5f);
        AddVert(boxes, 3.0f + float(i), 0, 0.5f);
    }
    for (int i = 0; i < 9; ++i) {
        const int a = first + 2 * i;
        AddTri(boxes, a, a + 1, a + 3);
        AddTri(boxes, a, a + 3, a + 2);
    }
    // A third triangle on the strip's second diagonal, hanging below it.
    const int below = AddVert(boxes, 4.5f, -1.0f, 0.0f);
    AddTri(boxes, first + 2, first + 5, below);
    // Flat, and with a repeated corner.
    const int line = AddVert(boxes, 20.0f, 0, 0);
    AddTri(boxes, first + 18, first + 19, first + 19);
    // Added one at a time, in order (see RandomPoint).
    const int middle = AddVert(boxes, 21.0f, 0, 0);
    AddTri(boxes, line, middle, AddVert(boxes, 22.0f, 0, 0));
    // A twin of a strip corner.
    const int twin = AddVert(boxes, 3.0f, 0, 0.5f);
    AddTri(boxes, twin, first + 3, AddVert(boxes, 3.5f, 0, 1.5f));
}

// The jittered grid's vertices, its cells as quads read from a file.
void QuadFloor(WalkBoxes& boxes, int cols, int rows, uint32_t seed)
{
    Random random(seed);
    for (int row = 0; row <= rows; ++row)
        for (int col = 0; col <= cols; ++col) {
            // x's offset drawn first (see RandomPoint).
            const float dx = 0.3f * (random.Next() - 0.5f);
            const float dz = 0.3f * (random.Next() - 0.5f);
            AddVert(boxes, float(col) + dx, 0, float(row) + dz);
        }
    // Twins of every tenth corner: quads name either, and merging maps them
    // onto the first.
    const int twins = boxes.mVerts.GetSize();
    for (int i = 0; i < twins; i += 10)
        AddVert(boxes, boxes.mVerts[i].mPos.x, boxes.mVerts[i].mPos.y, boxes.mVerts[i].mPos.z);
    auto vert = [&](int col, int row) {
        const int v = row * (cols + 1) + col;
        return v % 10 == 0 && (col + row) % 2 == 0 ? twins + v / 10 : v;
    };
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            WalkBoxes::Quad q;
            q.mVerts[0] = vert(col, row);
            q.mVerts[1] = vert(col, row + 1);
            q.mVerts[2] = vert(col + 1, row);
            q.mVerts[3] = vert(col + 1, row + 1);
            boxes.mQuads.Add(q);
        }
}

struct FloorCase {
    const char* mName;
    std::function<void(WalkBoxes&)> mBuild;
    bool mLoaded;
    // Corner to corner of the area the paths are asked over.
    float mWidth;
    float mDepth;
    uint64_t mPrepared;
    // Per query, at each radius: -1 when no route is found, else the length
    // the route had when straightened (no route is shorter than the line
    // from its start to its end; these are kept as the record of which
    // pairs are joined).
    std::vector<float> mLengths;
};

const std::vector<FloorCase>& FloorCases()
{
    static const std::vector<FloorCase> cases = {
        {"a jittered grid with holes", [](WalkBoxes& b) { JitteredGrid(b, 24, 18, 0.5f, 0.15f, 7); }, false, 24, 18,
         16757887898311962648ull,
         {10.701f, 5.76693f, 16.5296f, 16.5209f, 17.1462f, 17.1759f,
         7.59998f, 7.60672f, 7.43113f, 7.60503f, 22.3237f, 22.637f,
         7.14487f, 7.09951f, 12.1367f, 12.1272f, 21.1541f, 21.7029f,
         21.1475f, 21.4244f, 11.6606f, 12.0595f, 11.3996f, 11.3012f}},
        {"a large jittered grid with many holes", [](WalkBoxes& b) { JitteredGrid(b, 60, 50, 0.6f, 0.3f, 99); },
         false, 60, 50, 18353040030025559288ull,
         {21.0249f, 21.5241f, 11.1325f, 10.7531f, 50.6602f, 51.4198f,
         29.6704f, 29.7318f, 32.0545f, 31.8997f, 29.3577f, 29.103f,
         23.1286f, 23.3878f, 24.2915f, 25.0125f, 15.7983f, 15.218f,
         24.9247f, 24.3167f, 25.6681f, 25.7938f, 38.0548f, 38.6068f}},
        {"a regular grid (equal costs everywhere)", [](WalkBoxes& b) { JitteredGrid(b, 20, 20, 0.0f, 0.1f, 3); },
         false, 20, 20, 2038720579057166129ull,
         {14.8491f, 15.3654f, 19.1242f, 19.3991f, 13.2982f, 13.402f,
         15.3203f, 15.5299f, 11.7671f, 11.8356f, 16.5334f, 16.7851f,
         14.2896f, 14.4028f, 4.0014f, 4.0014f, 17.3023f, 17.0118f,
         8.89689f, 8.89614f, 13.6124f, 13.697f, 14.2283f, 14.4299f}},
        {"a fan and a strip with odd triangles", [](WalkBoxes& b) { FanAndStrip(b); }, false, 12, 3, 15827839878238976421ull,
         {2.24776f, 2.24776f, -1.0f, -1.0f, -1.0f, -1.0f,
         -1.0f, -1.0f, 3.46724f, 3.45657f, -1.0f, -1.0f,
         -1.0f, -1.0f, 2.65785f, 2.65785f, 3.63319f, 3.63319f,
         0.560759f, 0.560759f, 0.608289f, 0.608289f, 1.39007f, 1.39942f}},
        {"quads with twinned corners", [](WalkBoxes& b) { QuadFloor(b, 16, 12, 5); }, true, 16, 12, 9372963243429258124ull,
         {5.55108f, 5.55243f, 8.76192f, 8.77371f, 9.06841f, 9.07387f,
         4.89712f, 4.9008f, 14.5564f, 14.4363f, 10.5805f, 10.5865f,
         9.82691f, 9.84527f, 7.11965f, 7.11965f, 2.10205f, 2.10205f,
         3.12446f, 3.12706f, 12.8245f, 12.8272f, 5.13264f, 5.13541f}},
    };
    return cases;
}

constexpr int kQueries = 12;
constexpr float kRadii[] = {0.0f, 0.15f};

class WalkBoxesAnswers : public ::testing::TestWithParam<size_t> {};

TEST_P(WalkBoxesAnswers, PreparationIsBitForBitAndPathsJoinTheSamePairsThroughCrossingPoints)
{
    const FloorCase& floor = FloorCases()[GetParam()];
    ConsoleCaptureBase console;
    WalkBoxes boxes;
    floor.mBuild(boxes);
    if (floor.mLoaded)
        boxes.PrepareLoaded();
    else
        boxes.Prepare();
    EXPECT_EQ(PreparedDigest(boxes), floor.mPrepared) << floor.mName;

    Random random(uint32_t(GetParam()) + 11u);
    size_t answer = 0;
    for (int q = 0; q < kQueries; ++q) {
        const Vector3 from = RandomPoint(random, floor.mWidth, floor.mDepth);
        const Vector3 to = RandomPoint(random, floor.mWidth, floor.mDepth);
        for (float radius : kRadii) {
            ASSERT_LT(answer, floor.mLengths.size());
            const float before = floor.mLengths[answer++];
            WalkPath path;
            const bool found = boxes.FindPath(from, to, radius, path, q % 2 == 0);
            SCOPED_TRACE(std::string(floor.mName) + ", query " + std::to_string(q) + ", radius " +
                         std::to_string(radius));
            ASSERT_EQ(found, before >= 0.0f);
            if (!found)
                continue;
            walkbox_floors::ExpectRouteBendsAtCrossingPoints(boxes, path, radius);
            EXPECT_GE(path.GetLength(), Vector3::Distance(path.mPathStart, path.mPathEnd) - 1e-4f);
        }
    }
    EXPECT_EQ(answer, floor.mLengths.size());
}

INSTANTIATE_TEST_SUITE_P(Floors, WalkBoxesAnswers, ::testing::Range(size_t(0), FloorCases().size()));

} // namespace
