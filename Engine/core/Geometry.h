// Closest points and intersections of points, segments, rays, planes and
// triangles, triangle tangents, and two small polynomial solvers.
#pragma once

#include "core/Vector.h"

void ClosestPointOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p);
// dir need not be of unit length.
void ClosestPointOnRay(Vector3& out, const Vector3& origin, const Vector3& dir, const Vector3& p);
// outB may be null.
void ClosestPointsBetweenSegments(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1,
                                  Vector3& outA, Vector3* outB);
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
