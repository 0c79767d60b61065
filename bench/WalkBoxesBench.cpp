// Path search over walk boxes: a floor of 2,000 triangles (a 32 × 32 grid
// of cells, two triangles each, with a wall of cells missing across most of
// it), searched corner to corner. Its anchor is a plain A* over the same
// triangle graph, from triangle centre to triangle centre, written here.
#include "BenchRatio.h"

#include "scene/WalkBoxes.h"
#include "scene/WalkPath.h"

#include <cmath>
#include <queue>
#include <vector>

namespace {

constexpr int kCells = 32;

bool Walkable(int col, int row)
{
    // A wall at column 16 with a gap at the top rows; 24 cells missing.
    return !(col == 16 && row < 24);
}

struct Floor {
    WalkBoxes boxes;
    std::vector<Vector3> centres;

    Floor()
    {
        for (int row = 0; row <= kCells; ++row)
            for (int col = 0; col <= kCells; ++col) {
                WalkBoxes::Vert v;
                v.mPos = Vector3(float(col), 0.0f, float(row));
                boxes.mVerts.Add(v);
            }
        auto vert = [](int col, int row) { return row * (kCells + 1) + col; };
        auto add = [this](int a, int b, int c) {
            WalkBoxes::Tri tri;
            tri.mVerts[0] = a;
            tri.mVerts[1] = b;
            tri.mVerts[2] = c;
            boxes.mTris.Add(tri);
        };
        for (int row = 0; row < kCells; ++row)
            for (int col = 0; col < kCells; ++col) {
                if (!Walkable(col, row))
                    continue;
                add(vert(col, row), vert(col, row + 1), vert(col + 1, row + 1));
                add(vert(col, row), vert(col + 1, row + 1), vert(col + 1, row));
            }
        boxes.Prepare();
        for (int i = 0; i < boxes.mTris.GetSize(); ++i)
            centres.push_back((boxes.CornerPos(i, 0) + boxes.CornerPos(i, 1) + boxes.CornerPos(i, 2)) / 3.0f);
    }

    // A* from triangle to triangle over the prepared neighbour links;
    // answers the route's length between centres.
    float PlainAStar(int from, int to) const
    {
        const int n = boxes.mTris.GetSize();
        std::vector<float> cost(n, INFINITY);
        std::vector<bool> closed(n, false);
        using Entry = std::pair<float, int>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        cost[from] = 0.0f;
        open.push({Vector3::Distance(centres[from], centres[to]), from});
        while (!open.empty()) {
            const int t = open.top().second;
            open.pop();
            if (t == to)
                return cost[t];
            if (closed[t])
                continue;
            closed[t] = true;
            for (int k = 0; k < 3; ++k) {
                const WalkBoxes::Edge& e = boxes.mTris[t].mEdgeInfo[k];
                if ((e.mEdgeFlags & WalkBoxes::eEdgeFlagShared) == 0 || closed[e.mEdgeDest])
                    continue;
                const float c = cost[t] + Vector3::Distance(centres[t], centres[e.mEdgeDest]);
                if (c < cost[e.mEdgeDest]) {
                    cost[e.mEdgeDest] = c;
                    open.push({c + Vector3::Distance(centres[e.mEdgeDest], centres[to]), e.mEdgeDest});
                }
            }
        }
        return -1.0f;
    }
};

void BM_WalkBoxesFindPath(benchmark::State& state)
{
    static Floor floor;
    const Vector3 start(0.5f, 0.0f, 0.3f), end(31.5f, 0.0f, 0.7f);
    const int startTri = floor.boxes.ValidatePosition(start);
    const int endTri = floor.boxes.ValidatePosition(end);
    WalkPath path;
    float sink = 0.0f;
    benchratio::Run(
        state, "ratio_vs_plain_astar",
        [&] {
            floor.boxes.FindPath(start, end, 0.0f, path, false);
            sink += path.GetLength();
        },
        [&] { sink += floor.PlainAStar(startTri, endTri); });
    benchmark::DoNotOptimize(sink);
    state.counters["triangles"] = floor.boxes.mTris.GetSize();
}

} // namespace

BENCHMARK(BM_WalkBoxesFindPath)->UseManualTime()->Unit(benchmark::kMicrosecond);
