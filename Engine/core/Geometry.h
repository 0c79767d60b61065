// Closest points and intersections of points, segments, rays, planes and
// triangles, triangle tangents, and two small polynomial solvers.
#pragma once

#include "core/Vector.h"

#include <limits>

// The two below are inline: the path search calls them for every move.

inline void ClosestPointOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p)
{
    Vector3 d = b - a;
    float lengthSquared = d.LengthSquared();
    float t = Vector3::Dot(p, d) - Vector3::Dot(a, d);
    // A segment of length 0 is its start point (t / 0 would be NaN).
    if (t < 0.0f || lengthSquared == 0.0f)
        out = a;
    else if (t > lengthSquared)
        out = b;
    else
        out = a + d * (t / lengthSquared);
}

// outB may be null.
inline void ClosestPointsBetweenSegments(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1,
                                         Vector3& outA, Vector3* outB)
{
    Vector3 d1 = a1 - a0;
    Vector3 d2 = b1 - b0;
    Vector3 w = b0 - a0;
    Vector3 n = Vector3::Cross(d1, d2);
    float nn = n.LengthSquared();
    // Parallel segments: both parameters count as not greater than 0.
    float s = nn == 0.0f ? 0.0f : Vector3::Dot(Vector3::Cross(w, d2), n) / nn;
    const float nt = Vector3::Dot(Vector3::Cross(w, d1), n);
    float t;
    // Without outB only t's side of 0 and 1 counts, and nt against nn tells
    // it as the quotient would (the path search asks this for every move):
    // nt < nn gives a quotient under 1, and one at least 2^-64 does not
    // round to 0. Anything else is divided.
    if (outB == nullptr && nn > 0.0f && nn <= std::numeric_limits<float>::max() && nt == nt) {
        if (nt >= nn)
            t = 1.0f;
        else if (nt <= 0.0f)
            t = 0.0f;
        else if (nt * 0x1p64f >= nn)
            t = 0.5f;
        else
            t = nt / nn;
    } else {
        t = nn == 0.0f ? 0.0f : nt / nn;
    }

    bool clampedA = true;
    if (s >= 1.0f) {
        outA = a1;
    } else if (s <= 0.0f) {
        outA = a0;
    } else {
        outA = a0 + d1 * s;
        clampedA = false;
    }

    Vector3 pointB;
    if (t > 0.0f && t < 1.0f) {
        pointB = b0 + d2 * t;
        if (outB != nullptr)
            *outB = pointB;
        return;
    }
    pointB = t >= 1.0f ? b1 : b0;
    ClosestPointOnSegment(outA, a0, a1, pointB);
    if (outB == nullptr)
        return;
    if (!clampedA)
        *outB = pointB;
    else
        ClosestPointOnSegment(*outB, b0, b1, outA);
}

// dir need not be of unit length.
void ClosestPointOnRay(Vector3& out, const Vector3& origin, const Vector3& dir, const Vector3& p);
// Distance from p to the infinite line through a and b.
float DistancePointToLine(const Vector3& a, const Vector3& b, const Vector3& p);
bool PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);
void ClosestPointOnTriangle(Vector3& out, const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);
// plane is (n.x, n.y, n.z, w) for n·X + w = 0.
bool IntersectRayPlane(const Vector3& from, const Vector3& toward, const float plane[4], Vector3& out);
// The end points (0 = p0, 1 = p1, 2 = q0, 3 = q1) that bound the common part
// of two collinear segments; false when they are not collinear or do not
// overlap beyond a touching end.
bool CollinearSegmentsOverlap(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1,
                              int& outFirst, int& outSecond);

void ComputeTriangleTangents(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                             const Vector2& uv1, const Vector2& uv2, Vector3& tangent, Vector3& bitangent);
Vector3 ComputeTriangleTangent(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                               const Vector2& uv1, const Vector2& uv2);
Vector3 ComputeTriangleBitangent(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                                 const Vector2& uv1, const Vector2& uv2);

// Two distinct real roots of a·x² + b·x + c = 0, or false.
bool SolveQuadratic(float a, float b, float c, float& x1, float& x2);
// Only the case of three real roots is solved; false when nothing was written.
bool SolveCubic(float a, float b, float c, float d, float& x1, float& x2, float& x3);
