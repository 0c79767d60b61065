// The triangles of prepared walk boxes by place: a grid over x and z whose
// cells list the triangles that may answer for a point in them, so that
// finding the triangle under a point looks at the triangles near it, not at
// every one. Derived from the triangles by WalkBoxes::Prepare, never stored.
#pragma once

#include "core/Vector.h"

#include <cstdint>
#include <vector>

class WalkBoxes;

class WalkBoxesLookup {
public:
    // Lists the triangles of boxes, which Prepare has just brought up to date.
    // Walk boxes it cannot bound safely (a position that is not finite or is
    // huge, an index out of range) leave the lookup empty.
    void Build(const WalkBoxes& boxes);
    // Forgets every triangle: the walk boxes changed.
    void Clear();

    // ValidatePosition's answer for boxes, found among the triangles near
    // pos: the triangle whose plane lies nearest to pos of those whose
    // outline holds its projection, the lowest index on equal distances, -1
    // when none. False, with tri untouched, when the lookup cannot answer
    // (empty, built for other triangles, pos not finite); the caller then
    // looks at every triangle.
    bool FindTriangle(const WalkBoxes& boxes, const Vector3& pos, int& tri) const;

private:
    struct Bounds {
        float mMin[3];
        float mMax[3];
    };

    // A lower bound of the distance from pos to any point in the bounds.
    static float DistanceTo(const Bounds& bounds, const Vector3& pos);

    bool mbBuilt = false;
    int mTriCount = 0;
    int mVertCount = 0;
    // Per triangle: a box that holds every projection its inside test accepts.
    std::vector<Bounds> mBounds;
    // Triangles whose box could not be bounded or spans too many cells:
    // looked at for every point.
    std::vector<int> mEverywhere;
    // The grid: mCellStart[c] .. mCellStart[c + 1] index mCellTris.
    float mOriginX = 0.0f;
    float mOriginZ = 0.0f;
    float mCellSize = 1.0f;
    int mColumns = 0;
    int mRows = 0;
    std::vector<int> mCellStart;
    std::vector<int> mCellTris;
};
