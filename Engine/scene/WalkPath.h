// A path found over walk boxes: a chain of pieces from the start it uses to
// the end it uses, with the triangles it crosses and the points it was asked
// for.
#pragma once

#include "core/LinkedList.h"
#include "core/Set.h"
#include "core/Vector.h"
#include "meta/Handle.h"

class WalkBoxes;

class PathBase : public ListNode<PathBase, 0> {
public:
    virtual ~PathBase() = default;
    virtual Vector3 GetStart() const = 0;
    virtual Vector3 GetEnd() const = 0;
    virtual float GetLength() const = 0;
    virtual Vector3 GetPosAtDistance(float distance) const = 0;
};

// A straight piece inside one triangle.
class PathSegment : public PathBase {
public:
    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    float GetLength() const override { return mLength; }
    Vector3 GetPosAtDistance(float distance) const override;
    void UpdateLength() { mLength = Vector3::Distance(mStart, mEnd); }

    int mTri = -1;
    float mLength = 0.0f;
    Vector3 mStart;
    Vector3 mEnd;
};

class WalkPath {
public:
    WalkPath() = default;
    WalkPath(const WalkPath&) = delete;
    WalkPath& operator=(const WalkPath&) = delete;
    ~WalkPath();

    // Empties the triangle set and deletes the pieces; the points and the
    // walk boxes stay.
    void Clear();
    float GetLength() const;
    Vector3 GetPosAtDistance(float distance) const;
    bool ReachesDestination() const;

    LinkedList<PathBase, 0> mSegments;
    Set<int> mTris;
    Vector3 mStart;
    Vector3 mDestination;
    Vector3 mPathStart;
    Vector3 mPathEnd;
    Handle<WalkBoxes> mhWalkBoxes;
};
