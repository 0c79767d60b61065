// The walk-box resource (".wbox"): the walkable floor of a scene as
// triangles over a vertex list, with a pool of unit vectors and the quads of
// a file. Here so far: the stored records; path finding and the update that
// fills the edge and corner data come with navigation.
#pragma once

#include "core/DCArray.h"
#include "core/SArray.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/Flags.h"

#include <cstdint>

class WalkBoxes {
public:
    struct Vert {
        Flags mFlags;
        Vector3 mPos;
    };

    struct Edge {
        enum : uint32_t { eShared = 0x2 };

        // Never stored: recomputed by the update.
        uint32_t mEdgeFlags = 0;
        int32_t mV1 = 0;
        int32_t mV2 = 0;
        int32_t mEdgeDest = -1;
        int32_t mEdgeDestEdge = 0;
        int32_t mEdgeDir = 0;
        float mMaxRadius = 0.0f;
    };

    struct Tri {
        Flags mFlags;
        int32_t mNormal = -1;
        int32_t mQuadBuddy = -1;
        float mMaxRadius = 0.0f;
        SArray<int32_t, 3> mVerts;
        SArray<Edge, 3> mEdgeInfo;
        SArray<int32_t, 3> mVertOffsets;
        SArray<float, 3> mVertScales;
    };

    struct Quad {
        SArray<int32_t, 4> mVerts;
    };

    WalkBoxes() = default;
    WalkBoxes(const WalkBoxes&) = default;
    WalkBoxes& operator=(const WalkBoxes&) = default;
    virtual ~WalkBoxes() = default;

    String mName;
    DCArray<Tri> mTris;
    DCArray<Vert> mVerts;
    DCArray<Vector3> mNormals;
    DCArray<Quad> mQuads;
};
