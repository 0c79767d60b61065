// Walk-box preparation and path search keep their answers on larger and less
// regular floors than the grid layouts: jittered grids with holes and random
// diagonals, fans and strips with edges shared by three triangles, repeated
// corners and flat triangles, and floors loaded as quads. The answers are
// digests of every prepared field (bit for bit) and of every path segment,
// taken from the straightforward all-pairs preparation and the search before
// they were made to scale.
#include "support/ConsoleCapture.h"

#include "scene/WalkBoxes.h"
#include "scene/WalkPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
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

uint64_t PathDigest(bool found, const WalkPath& path)
{
    Digest d;
    d.Add(int32_t(found));
    for (PathBase* piece = path.mSegments.GetHead(); piece != nullptr; piece = path.mSegments.GetNext(piece)) {
        const auto* segment = static_cast<const PathSegment*>(piece);
        d.Add(segment->mTri);
        d.Add(segment->mStart);
        d.Add(segment->mEnd);
    }
    d.Add(path.mPathStart);
    d.Add(path.mPathEnd);
    return d.Get();
}

// A repeatable sequence in [0, 1).
class Random {
public:
    explicit Random(uint32_t seed) : mState(seed) {}
    float Next()
    {
        mState = mState * 1664525u + 1013904223u;
        return float(mState >> 8) / float(1u << 24);
    }

private:
    uint32_t mState;
};

void AddTri(WalkBoxes& boxes, int a, int b, int c)
{
    WalkBoxes::Tri tri;
    tri.mVerts[0] = a;
    tri.mVerts[1] = b;
    tri.mVerts[2] = c;
    boxes.mTris.Add(tri);
}

int AddVert(WalkBoxes& boxes, float x, float y, float z)
{
    WalkBoxes::Vert v;
    v.mPos = Vector3(x, y, z);
    boxes.mVerts.Add(v);
    return boxes.mVerts.GetSize() - 1;
}

// cols × rows cells, corners moved by up to jitter, a share of the cells
// left out, each cell split over a random diagonal; a gentle slope in y.
void JitteredGrid(WalkBoxes& boxes, int cols, int rows, float jitter, float holes, uint32_t seed)
{
    Random random(seed);
    for (int row = 0; row <= rows; ++row)
        for (int col = 0; col <= cols; ++col) {
            const float dx = col == 0 || col == cols ? 0.0f : (random.Next() - 0.5f) * jitter;
            const float dz = row == 0 || row == rows ? 0.0f : (random.Next() - 0.5f) * jitter;
            AddVert(boxes, float(col) + dx, 0.05f * float(col), float(row) + dz);
        }
    auto vert = [cols](int col, int row) { return row * (cols + 1) + col; };
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            if (random.Next() < holes && col > 0 && row > 0 && col < cols - 1 && row < rows - 1)
                continue;
            const int a = vert(col, row), b = vert(col, row + 1), c = vert(col + 1, row + 1), d = vert(col + 1, row);
            if (random.Next() < 0.5f) {
                AddTri(boxes, a, b, c);
                AddTri(boxes, a, c, d);
            } else {
                AddTri(boxes, a, b, d);
                AddTri(boxes, b, c, d);
            }
        }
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
    AddTri(boxes, line, AddVert(boxes, 21.0f, 0, 0), AddVert(boxes, 22.0f, 0, 0));
    // A twin of a strip corner.
    const int twin = AddVert(boxes, 3.0f, 0, 0.5f);
    AddTri(boxes, twin, first + 3, AddVert(boxes, 3.5f, 0, 1.5f));
}

// The jittered grid's vertices, its cells as quads read from a file.
void QuadFloor(WalkBoxes& boxes, int cols, int rows, uint32_t seed)
{
    Random random(seed);
    for (int row = 0; row <= rows; ++row)
        for (int col = 0; col <= cols; ++col)
            AddVert(boxes, float(col) + 0.3f * (random.Next() - 0.5f), 0, float(row) + 0.3f * (random.Next() - 0.5f));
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
    std::vector<uint64_t> mPaths;
};

const std::vector<FloorCase>& FloorCases()
{
    static const std::vector<FloorCase> cases = {
        {"a jittered grid with holes", [](WalkBoxes& b) { JitteredGrid(b, 24, 18, 0.5f, 0.15f, 7); }, false, 24, 18,
         16757887898311962648ull,
         {15674948969848660370ull, 5419464316324466167ull, 6313526600895966567ull,
         1603309306596076967ull, 12713222373662271700ull, 13165073809904503408ull,
         2776368742583930173ull, 10152711271231835129ull, 11738999186011704345ull,
         12870424927813314005ull, 6700090354182876607ull, 13300164540522892986ull,
         8609031590055159373ull, 14464974117592218417ull, 9686112155777320955ull,
         6160925118686493275ull, 14116939987459377671ull, 14411317061673739408ull,
         8221217954990828957ull, 320582775818962553ull, 10256946133471658868ull,
         1769861678255601713ull, 1187593520405016137ull, 3296305723359973022ull}},
        {"a large jittered grid with many holes", [](WalkBoxes& b) { JitteredGrid(b, 60, 50, 0.6f, 0.3f, 99); },
         false, 60, 50, 18353040030025559288ull,
         {7557414668131529542ull, 18395621972003870374ull, 5307246429981267261ull,
         5816163238216386129ull, 13081168909482483016ull, 16328906138033587885ull,
         3481514587105632719ull, 4038415882360635788ull, 4469792134653560112ull,
         10894076567661051722ull, 16113581572468626536ull, 4978714297963940421ull,
         2481522112060792550ull, 2728891211399395965ull, 11357043701436016933ull,
         5606129234526330800ull, 8090126241377908723ull, 6141564975019990364ull,
         8417243744371368849ull, 14688189610322153855ull, 4118770482638974487ull,
         18279207988425117507ull, 1258667804919779338ull, 8221414946244139623ull}},
        {"a regular grid (equal costs everywhere)", [](WalkBoxes& b) { JitteredGrid(b, 20, 20, 0.0f, 0.1f, 3); },
         false, 20, 20, 2038720579057166129ull,
         {9908966066214794034ull, 2978878937087149978ull, 5837864867336029046ull,
         15288394830790083564ull, 14472235617080758039ull, 8462670850600844174ull,
         11503074711264354860ull, 3859875967582045639ull, 3941293649993741424ull,
         639142004677432832ull, 7643900109345628829ull, 7734424239888451418ull,
         15976440282028770822ull, 442237154019693438ull, 13194291836356186569ull,
         12167910287145494681ull, 3601999409813655456ull, 14155829095395736740ull,
         2999900792615164906ull, 13961876858448847759ull, 6061732297708515307ull,
         12856430037070311802ull, 823216014597975741ull, 16216406563173313913ull}},
        {"a fan and a strip with odd triangles", [](WalkBoxes& b) { FanAndStrip(b); }, false, 12, 3, 15827839878238976421ull,
         {14585478814003470873ull, 14585478814003470873ull, 12790764205253731583ull,
         7373005169404977952ull, 14252383012542418481ull, 5022153917274118302ull,
         12529099111200858240ull, 12529099111200858240ull, 5507493585486457032ull,
         15799951656576207284ull, 4874803161095995636ull, 14596006911681295973ull,
         16433837975853538213ull, 9753302406587166320ull, 2073829110311874352ull,
         11922495111103088156ull, 8040782458315116013ull, 11101791436037256149ull,
         12323076763521554104ull, 9766505848709426208ull, 17997573228615623871ull,
         18258387300867714815ull, 17536085617336352640ull, 9093797598972756288ull}},
        {"quads with twinned corners", [](WalkBoxes& b) { QuadFloor(b, 16, 12, 5); }, true, 16, 12, 9372963243429258124ull,
         {2991492947134514714ull, 7612199103787682682ull, 11674755839153347594ull,
         2476927919864772738ull, 3768147179715215679ull, 16530499261344508583ull,
         14775791815846030805ull, 7710622784905014213ull, 16182936828599379165ull,
         14220387225020743257ull, 11241745055791308092ull, 16748942917762090680ull,
         2182013775982374914ull, 18400009799383026138ull, 6247575913703382548ull,
         4046412802534040452ull, 6641197250095595642ull, 1145687412905042454ull,
         10143297233220278323ull, 440689562788679611ull, 1690497769424504022ull,
         7723493204261598654ull, 8634293501869815300ull, 13025188095743735576ull}},
    };
    return cases;
}

constexpr int kQueries = 12;
constexpr float kRadii[] = {0.0f, 0.15f};

class WalkBoxesAnswers : public ::testing::TestWithParam<size_t> {};

TEST_P(WalkBoxesAnswers, PreparationAndPathsAreBitForBitTheSame)
{
    const FloorCase& floor = FloorCases()[GetParam()];
    ConsoleCaptureBase console;
    WalkBoxes boxes;
    floor.mBuild(boxes);
    if (floor.mLoaded)
        boxes.PrepareLoaded();
    else
        boxes.Prepare();
    const uint64_t prepared = PreparedDigest(boxes);

    std::vector<uint64_t> paths;
    Random random(uint32_t(GetParam()) + 11u);
    for (int q = 0; q < kQueries; ++q) {
        const Vector3 from(random.Next() * floor.mWidth, 0.0f, random.Next() * floor.mDepth);
        const Vector3 to(random.Next() * floor.mWidth, 0.0f, random.Next() * floor.mDepth);
        for (float radius : kRadii) {
            WalkPath path;
            const bool found = boxes.FindPath(from, to, radius, path, q % 2 == 0);
            paths.push_back(PathDigest(found, path));
        }
    }

    std::string table = std::to_string(prepared) + "ull, {";
    for (uint64_t p : paths)
        table += std::to_string(p) + "ull, ";
    EXPECT_EQ(prepared, floor.mPrepared) << floor.mName << "\n" << table;
    ASSERT_EQ(paths.size(), floor.mPaths.size()) << floor.mName << "\n" << table;
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(paths[i], floor.mPaths[i]) << floor.mName << ", query " << i / 2 << ", radius " << kRadii[i % 2];
}

INSTANTIATE_TEST_SUITE_P(Floors, WalkBoxesAnswers, ::testing::Range(size_t(0), FloorCases().size()));

} // namespace
