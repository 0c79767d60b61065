/*
 * Measures a walk path and finds points along it by going through its chain of pieces in order;
 * the path owns those pieces and deletes them when cleared or destroyed.
 */
#include "scene/WalkPath.h"

#include "scene/WalkBoxesDescriptions.h"

#include <algorithm>
#include <cmath>

Vector3 PathSegment::GetPosAtDistance(float distance) const
{
    float t = distance / mLength;
    // A zero-length piece at distance 0 gives 0/0, which the clamp would let through.
    if (std::isnan(t))
        t = 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return mStart + (mEnd - mStart) * t;
}

WalkPath::~WalkPath()
{
    Clear();
}

void WalkPath::Clear()
{
    mTris.clear();
    while (PathBase* head = mSegments.GetHead()) {
        mSegments.Remove(head);
        delete head;
    }
}

float WalkPath::GetLength() const
{
    float length = 0.0f;
    for (PathBase* s = mSegments.GetHead(); s != nullptr; s = LinkedList<PathBase, 0>::GetNext(s))
        length += s->GetLength();
    return length;
}

Vector3 WalkPath::GetPosAtDistance(float distance) const
{
    for (PathBase* s = mSegments.GetHead(); s != nullptr; s = LinkedList<PathBase, 0>::GetNext(s)) {
        // With lengths 3 and 4, distance 5 leaves 2 for the second piece.
        if (s->GetLength() >= distance)
            return s->GetPosAtDistance(distance);
        distance -= s->GetLength();
    }
    PathBase* tail = mSegments.GetTail();
    return tail != nullptr ? tail->GetEnd() : Vector3();
}

bool WalkPath::ReachesDestination() const
{
    return Vector3::Distance(mDestination, mPathEnd) < 0.01f;
}
