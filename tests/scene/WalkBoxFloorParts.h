// Test support: the parts the walk-box tests build their floors from.
#pragma once

#include "scene/WalkBoxes.h"

#include <cstdint>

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

} // namespace walkbox_floors
