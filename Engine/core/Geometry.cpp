/*
 * Answers geometric queries and finds polynomial roots with free functions that share no state.
 * The triangle query projects its point onto the plane, asks PointInTriangle, and falls back to
 * the header's segment routine on the three edges. The overlap test first proves with OffLine that
 * the segments are collinear, then compares parameters taken along both. When the plane, overlap
 * and solver functions return false, their outputs are left unwritten.
 */
#include "core/Geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Parameter of p along start→end (0 at start, 1 at end).
float ParameterAlong(const Vector3& p, const Vector3& start, const Vector3& end)
{
    Vector3 d = end - start;
    // Dividing by the squared length needs no square root, but start and end must differ.
    return Vector3::Dot(p - start, d) / d.LengthSquared();
}

bool InUnitRange(float t)
{
    return t >= 0.0f && t <= 1.0f;
}

// Whether p lies off the line through p0 along u; a point near p0 counts as on it.
bool OffLine(const Vector3& u, const Vector3& p0, const Vector3& p)
{
    Vector3 d = p - p0;
    if (!(d.LengthSquared() > 0.001f))
        return false;
    // u must be of unit length. The limit is on the angle, about 0.26 degrees, so the permitted
    // offset grows with the distance from p0.
    return std::fabs(Vector3::Dot(u, d.Normalized())) < 0.99999f;
}

} // namespace

void ClosestPointOnRay(Vector3& out, const Vector3& origin, const Vector3& dir, const Vector3& p)
{
    // t is still scaled by the squared length of dir: origin 0, dir (2,0,0) and p (6,0,0) give t =
    // 12, and 12 / 4 = 3 steps of dir reach p.
    float t = Vector3::Dot(p, dir) - Vector3::Dot(origin, dir);
    float lengthSquared = dir.LengthSquared();
    if (t < 0.0f || lengthSquared == 0.0f)
        out = origin;
    else
        out = origin + dir * (t / lengthSquared);
}

float DistancePointToLine(const Vector3& a, const Vector3& b, const Vector3& p)
{
    Vector3 d = b - a;
    float lengthSquared = d.LengthSquared();
    // Through a single point the line is that point.
    if (lengthSquared == 0.0f)
        return Vector3::Distance(a, p);
    return std::sqrt(Vector3::Cross(a - p, d).LengthSquared() / lengthSquared);
}

bool PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    // The normal follows the winding of a, b, c, so the sign tests work for either winding.
    Vector3 n = Vector3::Cross(b - a, c - b);
    float length = n.Length();
    // A triangle without area has no inside; the sign tests would all give 0
    // and accept every point.
    if (length < kMathZeroLength)
        return false;
    n = n / length;
    // Points on an edge count as inside. Height above the plane has no effect, so p is judged by
    // its projection.
    return Vector3::Dot(n, Vector3::Cross(b - a, p - a)) >= 0.0f &&
           Vector3::Dot(n, Vector3::Cross(c - b, p - b)) >= 0.0f &&
           Vector3::Dot(n, Vector3::Cross(a - c, p - c)) >= 0.0f;
}

void ClosestPointOnTriangle(Vector3& out, const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    Vector3 n = Vector3::Cross(b - a, c - a).Normalized();
    Vector3 q = p - n * (Vector3::Dot(n, p) - Vector3::Dot(n, a));
    if (PointInTriangle(q, a, b, c)) {
        out = q;
        return;
    }
    // The nearest point is now on an edge. Searching from q finds the same point as from p, since
    // p − q is perpendicular to the plane.
    const Vector3* edges[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    float best = 0.0f;
    for (int i = 0; i < 3; ++i) {
        Vector3 candidate;
        ClosestPointOnSegment(candidate, *edges[i][0], *edges[i][1], q);
        float distanceSquared = (candidate - p).LengthSquared();
        if (i == 0 || distanceSquared < best) {
            best = distanceSquared;
            out = candidate;
        }
    }
}

bool IntersectRayPlane(const Vector3& from, const Vector3& toward, const float plane[4], Vector3& out)
{
    Vector3 n(plane[0], plane[1], plane[2]);
    Vector3 dir = (toward - from).Normalized();
    float h = Vector3::Dot(n, dir);
    // Only an exactly parallel ray is rejected here, including one lying in the plane.
    if (h == 0.0f)
        return false;
    // −w, not −w·|n|²: the point must satisfy n·X + w = 0 for a normal of any length.
    float t = (-plane[3] - Vector3::Dot(n, from)) / h;
    if (t < 0.0f)
        return false;
    // dir has unit length, so t is a distance, and hits beyond toward count too.
    out = from + dir * t;
    return true;
}

bool CollinearSegmentsOverlap(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1,
                              int& outFirst, int& outSecond)
{
    // A segment of length 0 has no direction and no part to share.
    if ((p1 - p0).LengthSquared() < kMathZeroLength || (q1 - q0).LengthSquared() < kMathZeroLength)
        return false;
    Vector3 u = (p1 - p0).Normalized();
    // Both ends of q are needed: one end on the line would also fit a segment that merely crosses
    // it.
    if (OffLine(u, p0, q0) || OffLine(u, p0, q1))
        return false;

    float e0 = ParameterAlong(p0, q0, q1);
    float e1 = ParameterAlong(p1, q0, q1);
    float f0 = ParameterAlong(q0, p0, p1);
    float f1 = ParameterAlong(q1, p0, p1);
    // Both ends of p lie at or past the same end of q, so at most they touch: p from 1 to 2
    // against q from 0 to 1 gives e0 = 1, e1 = 2.
    if ((e0 >= 0.99999f && e1 >= 0.99999f) || (e0 <= 0.00001f && e1 <= 0.00001f))
        return false;

    auto report = [&](int first, int second) {
        outFirst = first;
        outSecond = second;
        return true;
    };
    // Full containment is tested before partial overlap, so identical segments report 0, 1. For p
    // from 0 to 4 and q from 2 to 6, e1 = f0 = 0.5 are the only parameters in range, giving 2, 1.
    if (InUnitRange(e0) && InUnitRange(e1))
        return report(0, 1);
    if (InUnitRange(f0) && InUnitRange(f1))
        return report(2, 3);
    if (InUnitRange(e0) && InUnitRange(f1))
        return report(0, 3);
    if (InUnitRange(f0) && InUnitRange(e1))
        return report(2, 1);
    if (InUnitRange(e1) && InUnitRange(f1))
        return report(1, 3);
    if (InUnitRange(e0) && InUnitRange(f0))
        return report(0, 2);
    return false;
}

void ComputeTriangleTangents(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                             const Vector2& uv1, const Vector2& uv2, Vector3& tangent, Vector3& bitangent)
{
    float du1 = uv1.x - uv0.x, dv1 = uv1.y - uv0.y;
    float du2 = uv2.x - uv0.x, dv2 = uv2.y - uv0.y;
    float det = dv2 * du1 - dv1 * du2;
    // The texture coordinates span almost no area, so no direction can be solved for; callers get
    // zero vectors.
    if (std::fabs(det) < 1e-8f) {
        tangent = Vector3();
        bitangent = Vector3();
        return;
    }
    Vector3 e1 = p1 - p0;
    Vector3 e2 = p2 - p0;
    // Solves e1 = du1·T + dv1·B and e2 = du2·T + dv2·B. Dividing by det keeps the directions right
    // for mirrored coordinates, where det is negative.
    tangent = ((e1 * dv2) - (e2 * dv1)) / det;
    bitangent = ((e2 * du1) - (e1 * du2)) / det;
    tangent.Normalize();
    bitangent.Normalize();
}

Vector3 ComputeTriangleTangent(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                               const Vector2& uv1, const Vector2& uv2)
{
    Vector3 tangent, bitangent;
    ComputeTriangleTangents(p0, p1, p2, uv0, uv1, uv2, tangent, bitangent);
    return tangent;
}

Vector3 ComputeTriangleBitangent(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                                 const Vector2& uv1, const Vector2& uv2)
{
    Vector3 tangent, bitangent;
    ComputeTriangleTangents(p0, p1, p2, uv0, uv1, uv2, tangent, bitangent);
    return bitangent;
}

bool SolveQuadratic(float a, float b, float c, float& x1, float& x2)
{
    // Not a quadratic: a line has one root at most, not the two asked for.
    if (a == 0.0f)
        return false;
    float discriminant = b * b - 4.0f * a * c;
    // Written as a negation so that NaN is refused along with double roots.
    if (!(discriminant > 0.0f))
        return false;
    // With b = 0 the sign is taken as + so that q is not 0 (the roots are ±sqrt(−c/a)).
    float sign = b < 0.0f ? -1.0f : 1.0f;
    // b and the root are added with equal signs, which avoids cancellation; the other root follows
    // from the product c/a. For 1, −3, 2: q = 2, x1 = 2, x2 = 1.
    float q = -(b + sign * std::sqrt(discriminant)) * 0.5f;
    x1 = q / a;
    x2 = c / q;
    return true;
}

bool SolveCubic(float a, float b, float c, float d, float& x1, float& x2, float& x3)
{
    // Not a cubic: it cannot have three roots.
    if (a == 0.0f)
        return false;
    float f = b / a;
    float g = c / a;
    float h = d / a;
    // Substituting x = y − f/3 removes the square term, leaving y³ + p·y + q = 0.
    float p = g - f * f / 3.0f;
    float q = h - f * g / 3.0f + 2.0f * f * f * f / 27.0f;
    float discriminant = q * q / 4.0f + p * p * p / 27.0f;
    if (!(discriminant <= 0.0f))
        return false;
    // A triple root; r would be 0 below and the division by it invalid.
    if (discriminant == 0.0f && q == 0.0f) {
        x1 = x2 = x3 = -f / 3.0f;
        return true;
    }
    float r = std::sqrt(q * q / 4.0f - discriminant);
    float k = std::cbrt(r);
    // Rounding can carry the cosine just past ±1.
    float phi = std::acos(std::clamp(-q / (2.0f * r), -1.0f, 1.0f)) / 3.0f;
    float cosPhi = std::cos(phi);
    float sinPhi = std::sin(phi);
    const float sqrt3 = 1.7320508f;
    // phi lies between 0 and 60 degrees, so x2 ≤ x3 ≤ x1 apart from rounding. For 1, −6, 11, −6: p
    // = −1, q = 0, phi is 30 degrees, and the roots are 3, 1, 2.
    x1 = 2.0f * k * cosPhi - f / 3.0f;
    x2 = -k * (cosPhi + sqrt3 * sinPhi) - f / 3.0f;
    x3 = -k * (cosPhi - sqrt3 * sinPhi) - f / 3.0f;
    return true;
}
