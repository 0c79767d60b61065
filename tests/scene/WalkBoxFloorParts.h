// Test support: the parts the walk-box tests build their floors from.
#pragma once

#include "scene/WalkBoxes.h"
#include "scene/WalkPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>

namespace walkbox_floors {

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

// A triangle over three listed vertices, not prepared.
inline void AddTri(WalkBoxes& boxes, int a, int b, int c)
{
    WalkBoxes::Tri tri;
    tri.mVerts[0] = a;
    tri.mVerts[1] = b;
    tri.mVerts[2] = c;
    boxes.mTris.Add(tri);
}

// A vertex, never merged with another.
inline int AddVert(WalkBoxes& boxes, float x, float y, float z)
{
    WalkBoxes::Vert v;
    v.mPos = Vector3(x, y, z);
    boxes.mVerts.Add(v);
    return boxes.mVerts.GetSize() - 1;
}

// cols × rows cells from height y0, corners moved by up to jitter (those
// on the border stay), a share of the cells left out (with innerHoles, only
// cells off the border), each cell split over a random diagonal; rising by
// slope a column.
inline void Grid(WalkBoxes& boxes, int cols, int rows, float jitter, float holes, uint32_t seed, float slope,
                 float y0, bool innerHoles)
{
    Random random(seed);
    const int base = boxes.mVerts.GetSize();
    for (int row = 0; row <= rows; ++row)
        for (int col = 0; col <= cols; ++col) {
            const float dx = col == 0 || col == cols ? 0.0f : (random.Next() - 0.5f) * jitter;
            const float dz = row == 0 || row == rows ? 0.0f : (random.Next() - 0.5f) * jitter;
            AddVert(boxes, float(col) + dx, y0 + slope * float(col), float(row) + dz);
        }
    auto vert = [&](int col, int row) { return base + row * (cols + 1) + col; };
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            const bool inner = col > 0 && row > 0 && col < cols - 1 && row < rows - 1;
            if (random.Next() < holes && (inner || !innerHoles))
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

// Checks a found route against what the search promises: one segment per
// triangle from the path's start to its end, each next triangle usable and
// across a shared edge, each bend a crossing point on that edge, pulled in by
// the radius at both ends, nearest there to the line from the bend before
// towards the end. Returns the number of segments.
inline int ExpectRouteBendsAtCrossingPoints(const WalkBoxes& boxes, const WalkPath& path, float radius)
{
    std::vector<const PathSegment*> segments;
    for (PathBase* s = path.mSegments.GetHead(); s != nullptr; s = path.mSegments.GetNext(s))
        segments.push_back(static_cast<const PathSegment*>(s));
    EXPECT_FALSE(segments.empty());
    if (segments.empty())
        return 0;
    EXPECT_EQ(segments.front()->mStart, path.mPathStart);
    EXPECT_EQ(segments.back()->mEnd, path.mPathEnd);
    std::set<int> tris;
    for (size_t i = 0; i < segments.size(); ++i) {
        const PathSegment& seg = *segments[i];
        tris.insert(seg.mTri);
        EXPECT_NEAR(seg.mLength, Vector3::Distance(seg.mStart, seg.mEnd), 1e-5f);
        if (i + 1 == segments.size())
            break;
        const PathSegment& next = *segments[i + 1];
        EXPECT_EQ(seg.mEnd, next.mStart) << "segment " << i << " joins the next";
        EXPECT_TRUE(boxes.IsUsable(next.mTri)) << "segment " << i + 1;
        int edge = -1;
        for (int k = 0; k < 3; ++k) {
            const WalkBoxes::Edge& info = boxes.mTris[seg.mTri].mEdgeInfo[k];
            if ((info.mEdgeFlags & WalkBoxes::eEdgeFlagShared) != 0 && info.mEdgeDest == next.mTri)
                edge = k;
        }
        EXPECT_GE(edge, 0) << "triangles " << seg.mTri << " and " << next.mTri << " share an edge";
        if (edge < 0)
            continue;
        // The edge pulled in by the radius at both ends (ends that pass each
        // other stay where they are: the nearest point is still on s-g).
        const Vector3& a = boxes.CornerPos(seg.mTri, edge);
        const Vector3& b = boxes.CornerPos(seg.mTri, (edge + 1) % 3);
        const Vector3 u = (b - a).Length() >= 1e-20f ? (b - a).Normalized() * radius : b - a;
        const Vector3 s = a + u, g = b - u;
        auto distanceToSegment = [](const Vector3& p, const Vector3& from, const Vector3& to) {
            const Vector3 d = to - from;
            const float len2 = Vector3::Dot(d, d);
            const float t = len2 > 0.0f ? std::clamp(Vector3::Dot(p - from, d) / len2, 0.0f, 1.0f) : 0.0f;
            return Vector3::Distance(p, from + d * t);
        };
        const Vector3& p = seg.mEnd;
        EXPECT_LT(distanceToSegment(p, s, g), 1e-4f) << "bend " << i << " lies on the pulled-in edge";
        const float gap = distanceToSegment(p, seg.mStart, path.mPathEnd);
        for (int j = 0; j <= 64; ++j) {
            const Vector3 q = s + (g - s) * (float(j) / 64.0f);
            EXPECT_GE(distanceToSegment(q, seg.mStart, path.mPathEnd), gap - 1e-4f)
                << "bend " << i << " is the edge's point nearest the way to the end";
        }
    }
    EXPECT_EQ(path.mTris.size(), tris.size());
    for (const int t : tris)
        EXPECT_EQ(path.mTris.count(t), 1u);
    return int(segments.size());
}

} // namespace walkbox_floors
