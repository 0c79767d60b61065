// Walk boxes at scale. Path search over floors of 2,000, 20,000 and 100,000
// triangles (a square grid of cells, two triangles each, with a wall of cells
// missing across most of it), searched corner to corner; its anchor is a
// plain A* over the same triangle graph, from triangle centre to triangle
// centre, written here (ratio_vs_plain_astar: 0.5 means twice its time; the
// same ratio at every size means the same growth). Preparation of a floor
// with its corners moved at random (as a modelled floor has them): the
// subject prepares 32,768 triangles, the anchor sixteen floors of 2,048
// (ratio_per_triangle_2048_vs_32768: 1 means the cost per triangle does not
// grow with the floor).
#include "BenchRatio.h"

#include "scene/WalkBoxes.h"
#include "scene/WalkPath.h"

#include <cmath>
#include <queue>
#include <vector>

namespace {

// Corners of inner cells move by up to jitter / 2 along x and z, the same
// for every run. The wall runs across the middle column with a gap in its
// last quarter.
void BuildFloor(WalkBoxes& boxes, int cells, float jitter, bool wall)
{
    uint32_t random = 12345;
    auto next = [&random] {
        random = random * 1664525u + 1013904223u;
        return float(random >> 8) / float(1u << 24) - 0.5f;
    };
    for (int row = 0; row <= cells; ++row)
        for (int col = 0; col <= cells; ++col) {
            const bool inner = row > 0 && row < cells && col > 0 && col < cells;
            WalkBoxes::Vert v;
            v.mPos = Vector3(float(col) + (inner ? jitter * next() : 0.0f), 0.0f,
                             float(row) + (inner ? jitter * next() : 0.0f));
            boxes.mVerts.Add(v);
        }
    auto vert = [cells](int col, int row) { return row * (cells + 1) + col; };
    auto add = [&boxes](int a, int b, int c) {
        WalkBoxes::Tri tri;
        tri.mVerts[0] = a;
        tri.mVerts[1] = b;
        tri.mVerts[2] = c;
        boxes.mTris.Add(tri);
    };
    auto walkable = [cells, wall](int col, int row) { return !(wall && col == cells / 2 && row < cells * 3 / 4); };
    for (int row = 0; row < cells; ++row)
        for (int col = 0; col < cells; ++col) {
            if (!walkable(col, row))
                continue;
            add(vert(col, row), vert(col, row + 1), vert(col + 1, row + 1));
            add(vert(col, row), vert(col + 1, row + 1), vert(col + 1, row));
        }
}

struct Floor {
    WalkBoxes boxes;
    std::vector<Vector3> centres;

    explicit Floor(int cells)
    {
        BuildFloor(boxes, cells, 0.0f, true);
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
    const int cells = int(state.range(0));
    const Floor floor(cells);
    WalkBoxes boxes = floor.boxes;
    const float far = float(cells) - 0.5f;
    const Vector3 start(0.5f, 0.0f, 0.3f), end(far, 0.0f, 0.7f);
    const int startTri = boxes.ValidatePosition(start);
    const int endTri = boxes.ValidatePosition(end);
    WalkPath path;
    float sink = 0.0f;
    benchratio::Run(
        state, "ratio_vs_plain_astar",
        [&] {
            boxes.FindPath(start, end, 0.0f, path, false);
            sink += path.GetLength();
        },
        [&] { sink += floor.PlainAStar(startTri, endTri); });
    benchmark::DoNotOptimize(sink);
    state.counters["triangles"] = boxes.mTris.GetSize();
}

void BM_WalkBoxesPrepare(benchmark::State& state)
{
    WalkBoxes small, large;
    BuildFloor(small, 32, 0.6f, false);
    BuildFloor(large, 128, 0.6f, false);
    benchratio::Run(
        state, "ratio_per_triangle_2048_vs_32768", [&] { large.Prepare(); },
        [&] {
            for (int round = 0; round < 16; ++round)
                small.Prepare();
        });
    state.counters["triangles"] = large.mTris.GetSize();
}

} // namespace

BENCHMARK(BM_WalkBoxesFindPath)->Arg(32)->Arg(100)->Arg(224)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkBoxesPrepare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
