/*
 * Answers overlap, containment and ray queries on a box given by its lowest and highest corner.
 * Many of them rest on GetOutcode, which tells the faces a point lies beyond. For a line, the
 * outcodes of its two ends are combined: a shared bit rules a hit out, and a differing bit names a
 * face plane to cut the line with, the cut counting only if it lies within that face. Placed boxes
 * are compared through their Transforms, the overlap test looking for an axis that separates them.
 */
#include "core/BoundingBox.h"

#include "core/Geometry.h"
#include "core/Sphere.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kFaceTolerance = 1e-6f;
// Rays are cut off here, in multiples of the direction's length: a direction of length 2 reaches
// 2000 units.
constexpr float kRayLength = 1000.0f;

// The outcode bit's plane: its axis and whether it lies at mMax.
struct FacePlane {
    // Must be the bit GetOutcode sets for a point beyond this plane, or the crossing tests cut the
    // line with the wrong face.
    uint32_t bit;
    int axis;
    bool atMax;
};

// In the order the triangle test tries them.
constexpr FacePlane kFacePlanes[6] = {
    {4, 0, false}, {8, 0, true}, {2, 1, false}, {1, 1, true}, {0x10, 2, false}, {0x20, 2, true},
};

bool WithinFace(const BoundingBox& box, const Vector3& p, int axis)
{
    for (int other = 0; other < 3; ++other) {
        if (other != axis && (p[other] < box.mMin[other] || p[other] > box.mMax[other]))
            return false;
    }
    return true;
}

// The point where start→end crosses the face plane, with its parameter.
Vector3 CrossFace(const BoundingBox& box, const FacePlane& face, const Vector3& start, const Vector3& end, float& t)
{
    float plane = face.atMax ? box.mMax[face.axis] : box.mMin[face.axis];
    // Callers pass only planes whose outcode bit differs between the two ends, so the ends differ
    // on this axis and the divisor isn't 0. From x = -1 to x = 3, the plane x = 0 gives t = 1 / 4.
    t = (plane - start[face.axis]) / (end[face.axis] - start[face.axis]);
    Vector3 point = start + (end - start) * t;
    // Puts the point exactly on the plane, which the rounding in the line above may miss;
    // GetFaceOfPoint later looks for that plane.
    point[face.axis] = plane;
    return point;
}

Vector3 WorldCenter(const BoundingBox& box, const Transform& place)
{
    return Quaternion::RotateVector(box.GetCenter(), place.mRot) + place.mTrans;
}

} // namespace

// A point inside or on a face gets 0, and each axis sets at most one of its two bits. A point
// below mMin.x and above mMax.y gets 4 | 1 = 5.
uint32_t BoundingBox::GetOutcode(const Vector3& p) const
{
    uint32_t code = 0;
    if (p.x < mMin.x)
        code |= 4;
    else if (p.x > mMax.x)
        code |= 8;
    if (p.y < mMin.y)
        code |= 2;
    else if (p.y > mMax.y)
        code |= 1;
    if (p.z < mMin.z)
        code |= 0x10;
    else if (p.z > mMax.z)
        code |= 0x20;
    return code;
}

// Needs mMin <= mMax on entry, as SetPoint leaves them: a point moves at most one bound per axis,
// so an inverted box would not take its first point into both.
void BoundingBox::Expand(const Vector3& p)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (mMin[axis] > p[axis])
            mMin[axis] = p[axis];
        else if (p[axis] > mMax[axis])
            mMax[axis] = p[axis];
    }
}

void BoundingBox::SetPoint(const Vector3& p)
{
    mMin = p;
    mMax = p;
}

void BoundingBox::Clamp(const Vector3& p, Vector3& out) const
{
    for (int axis = 0; axis < 3; ++axis)
        out[axis] = std::min(std::max(p[axis], mMin[axis]), mMax[axis]);
}

// A set bit picks the low side: 0 gives mMax, 7 gives mMin, and 1 gives mMin.x with the high y and
// z.
void BoundingBox::GetCorner(uint32_t bits, Vector3& out) const
{
    out.x = (bits & 1) ? mMin.x : mMax.x;
    out.y = (bits & 2) ? mMin.y : mMax.y;
    out.z = (bits & 4) ? mMin.z : mMax.z;
}

Vector3 BoundingBox::GetCenter() const
{
    return (mMin + mMax) * 0.5f;
}

Vector3 BoundingBox::GetHalfExtents() const
{
    return (mMax - mMin) * 0.5f;
}

void BoundingBox::GetFaceCenter(uint32_t face, Vector3& out) const
{
    out = GetCenter();
    switch (face) {
    case eFacePosY: out.y = mMax.y; break;
    case eFaceNegY: out.y = mMin.y; break;
    case eFacePosX: out.x = mMax.x; break;
    case eFaceNegX: out.x = mMin.x; break;
    case eFaceNegZ: out.z = mMin.z; break;
    default: out.z = mMax.z; break;
    }
}

void BoundingBox::MoveFace(uint32_t face, const Vector3& v)
{
    switch (face) {
    case eFacePosY: mMax.y += v.y; break;
    case eFaceNegY: mMin.y += v.y; break;
    case eFacePosX: mMax.x += v.x; break;
    case eFaceNegX: mMin.x += v.x; break;
    case eFacePosZ: mMax.z += v.z; break;
    case eFaceNegZ: mMin.z += v.z; break;
    default: break;
    }
}

// Expects a point on the surface. On an edge or corner the first match wins, z before x before y,
// so mMax itself gives eFacePosZ; a point near none of the tested faces comes out as eFaceNegY.
uint32_t BoundingBox::GetFaceOfPoint(const Vector3& p) const
{
    if (std::fabs(p.z - mMax.z) <= kFaceTolerance)
        return eFacePosZ;
    if (std::fabs(p.z - mMin.z) <= kFaceTolerance)
        return eFaceNegZ;
    if (std::fabs(p.x - mMax.x) <= kFaceTolerance)
        return eFacePosX;
    if (std::fabs(p.x - mMin.x) <= kFaceTolerance)
        return eFaceNegX;
    if (std::fabs(p.y - mMax.y) <= kFaceTolerance)
        return eFacePosY;
    return eFaceNegY;
}

uint32_t BoundingBox::NextFace(uint32_t face, bool backwards)
{
    static constexpr uint32_t kCycle[6] = {eFacePosY, eFaceNegY, eFacePosX, eFaceNegZ, eFaceNegX, eFacePosZ};
    for (int i = 0; i < 6; ++i) {
        // Adding 5 modulo 6 steps back by one without going negative: backwards from eFacePosY,
        // index 0, leads to index 5, eFacePosZ.
        if (kCycle[i] == face)
            return kCycle[(i + (backwards ? 5 : 1)) % 6];
    }
    return 0;
}

void BoundingBox::GetBoundingSphere(Sphere& out) const
{
    out.mCenter = GetCenter();
    out.mRadius = (mMax - mMin).Length() * 0.5f;
}

// Compares the squared distance from the centre to the box's nearest point with the squared
// radius. A centre 3 beyond one face and 4 beyond another is 25 away squared, so a radius of 5
// just touches, which counts.
bool BoundingBox::IntersectsSphere(const Sphere& sphere) const
{
    float distanceSquared = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        float c = sphere.mCenter[axis];
        float outside = c < mMin[axis] ? mMin[axis] - c : (c > mMax[axis] ? c - mMax[axis] : 0.0f);
        distanceSquared += outside * outside;
    }
    return distanceSquared <= sphere.mRadius * sphere.mRadius;
}

// Cheap outcode tests come first, then the triangle's edges against the box's faces, and last the
// box's diagonals against the triangle.
bool BoundingBox::IntersectsTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const
{
    const Vector3* vertices[3] = {&a, &b, &c};
    uint32_t codes[3] = {GetOutcode(a), GetOutcode(b), GetOutcode(c)};
    if ((codes[0] & codes[1] & codes[2]) != 0)
        return false;
    if (codes[0] == 0 || codes[1] == 0 || codes[2] == 0)
        return true;

    for (int edge = 0; edge < 3; ++edge) {
        int next = (edge + 1) % 3;
        uint32_t crossed = codes[edge] ^ codes[next];
        for (const FacePlane& face : kFacePlanes) {
            if ((crossed & face.bit) == 0)
                continue;
            float t;
            Vector3 point = CrossFace(*this, face, *vertices[edge], *vertices[next], t);
            if (WithinFace(*this, point, face.axis))
                return true;
        }
    }

    // No edge of the triangle meets the box by now, so they can only meet where the triangle's
    // inside cuts right through it. Its plane then parts the box's corners, and at least one of
    // the four diagonals crosses the triangle.
    Vector3 n = Vector3::Cross(b - a, c - a).Normalized();
    float d = -Vector3::Dot(n, a);
    const Vector3 diagonals[4][2] = {
        {{mMin.x, mMin.y, mMin.z}, {mMax.x, mMax.y, mMax.z}},
        {{mMin.x, mMin.y, mMax.z}, {mMax.x, mMax.y, mMin.z}},
        {{mMin.x, mMax.y, mMin.z}, {mMax.x, mMin.y, mMax.z}},
        {{mMin.x, mMax.y, mMax.z}, {mMax.x, mMin.y, mMin.z}},
    };
    for (const auto& diagonal : diagonals) {
        float s0 = Vector3::Dot(n, diagonal[0]) + d;
        float s1 = Vector3::Dot(n, diagonal[1]) + d;
        // Both ends on one side means no crossing. Skipping these also keeps s0 - s1 below from
        // being 0; s0 = 3 and s1 = -1 give t = 3 / 4.
        if ((s0 >= 0.0f) == (s1 >= 0.0f))
            continue;
        float t = s0 / (s0 - s1);
        Vector3 point = diagonal[0] + (diagonal[1] - diagonal[0]) * t;
        if (PointInTriangle(point, a, b, c))
            return true;
    }
    return false;
}

// Answers the face hit, or 0 with *out untouched on a miss. An origin inside the box is its own
// hit point.
uint32_t BoundingBox::IntersectRay(const Vector3& origin, const Vector3& dir, Vector3* out) const
{
    Vector3 end = origin + dir * kRayLength;
    uint32_t originCode = GetOutcode(origin);
    Vector3 point = origin;
    if (originCode != 0) {
        uint32_t endCode = GetOutcode(end);
        if ((originCode & endCode) != 0)
            return 0;
        // An end inside the box is searched too: its entry point is the hit,
        // not the origin outside.
        uint32_t crossed = originCode ^ endCode;
        // Crossings of the planes tried lie between 0 and 1, so 2 stands for no hit and can be
        // compared exactly afterwards.
        float best = 2.0f;
        for (const FacePlane& face : kFacePlanes) {
            if ((crossed & face.bit) == 0)
                continue;
            float t;
            Vector3 crossing = CrossFace(*this, face, origin, end, t);
            if (WithinFace(*this, crossing, face.axis) && t < best) {
                best = t;
                point = crossing;
            }
        }
        if (best == 2.0f)
            return 0;
    }
    if (out != nullptr)
        *out = point;
    return GetFaceOfPoint(point);
}

// An end inside the box gives t = 1 without a search for the crossing; only when both ends are
// outside is the smallest crossing taken. On false, t is left as it was.
bool BoundingBox::GetSegmentEntry(const Vector3& start, const Vector3& offset, float& t) const
{
    const uint32_t startCode = GetOutcode(start);
    if (startCode == 0) {
        t = 0.0f;
        return true;
    }
    const uint32_t endCode = GetOutcode(start + offset);
    if (endCode == 0) {
        t = 1.0f;
        return true;
    }
    if ((startCode & endCode) != 0)
        return false;
    const uint32_t crossed = startCode ^ endCode;
    float best = 2.0f;
    for (const FacePlane& face : kFacePlanes) {
        if ((crossed & face.bit) == 0)
            continue;
        const float plane = face.atMax ? mMax[face.axis] : mMin[face.axis];
        // A differing bit means the offset on this axis isn't 0. From x = -2 with an offset of 8,
        // the plane x = 0 is met at 2 / 8 = 0.25.
        const float crossing = (plane - start[face.axis]) / offset[face.axis];
        Vector3 point = start + offset * crossing;
        point[face.axis] = plane;
        if (WithinFace(*this, point, face.axis) && crossing < best)
            best = crossing;
    }
    if (best == 2.0f)
        return false;
    t = best;
    return true;
}

bool BoundingBox::IntersectsTransformed(const BoundingBox& boxA, const Transform& placeA, const BoundingBox& boxB,
                                        const Transform& placeB)
{
    float rA = std::sqrt(std::max(boxA.mMin.LengthSquared(), boxA.mMax.LengthSquared()));
    float rB = std::sqrt(std::max(boxB.mMin.LengthSquared(), boxB.mMax.LengthSquared()));
    if (Vector3::Distance(placeA.mTrans, placeB.mTrans) >= rA + rB)
        return false;

    Vector3 t = WorldCenter(boxB, placeB) - WorldCenter(boxA, placeA);
    Vector3 halfA = boxA.GetHalfExtents();
    Vector3 halfB = boxB.GetHalfExtents();
    Vector3 axesA[3];
    Vector3 axesB[3];
    for (int i = 0; i < 3; ++i) {
        Vector3 unit;
        // The other two components have to be 0 already for this to be a unit axis.
        unit[i] = 1.0f;
        axesA[i] = Quaternion::RotateVector(unit, placeA.mRot);
        axesB[i] = Quaternion::RotateVector(unit, placeB.mRot);
    }
    // True when the centres lie further apart along l than both boxes reach together: reaches of 1
    // and 1 with centres 3 apart separate, while 2 apart only touch and do not. Both sides scale
    // with l, so its length doesn't matter.
    auto separates = [&](const Vector3& l) {
        float radius = 0.0f;
        for (int i = 0; i < 3; ++i)
            radius += halfA[i] * std::fabs(Vector3::Dot(axesA[i], l)) + halfB[i] * std::fabs(Vector3::Dot(axesB[i], l));
        return std::fabs(Vector3::Dot(t, l)) > radius;
    };
    for (const Vector3& l : axesA) {
        if (separates(l))
            return false;
    }
    for (const Vector3& l : axesB) {
        if (separates(l))
            return false;
    }
    // The face axes alone miss boxes that pass each other edge to edge, so each pair of edge
    // directions adds an axis. Parallel edges give a zero vector, for which 0 > 0 fails and
    // nothing is separated.
    for (const Vector3& a : axesA) {
        for (const Vector3& b : axesB) {
            if (separates(Vector3::Cross(a, b)))
                return false;
        }
    }
    return true;
}

bool BoundingBox::ContainsTransformed(const BoundingBox& boxA, const Transform& placeA, const BoundingBox& boxB,
                                      const Transform& placeB)
{
    Vector3 ends[2] = {placeA.ToLocal(placeB.ToWorld(boxB.mMin)), placeA.ToLocal(placeB.ToWorld(boxB.mMax))};
    for (uint32_t bits = 0; bits < 8; ++bits) {
        Vector3 p(ends[bits & 1].x, ends[(bits >> 1) & 1].y, ends[(bits >> 2) & 1].z);
        if (boxA.GetOutcode(p) != 0)
            return false;
    }
    return true;
}
