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

} // namespace walkbox_floors
