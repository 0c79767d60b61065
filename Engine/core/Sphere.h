// Spheres: merging, the cone test, and the overlap and containment tests of
// spheres and boxes placed by a Transform.
#pragma once

#include "core/Transform.h"
#include "core/Vector.h"

struct BoundingBox;

struct Sphere {
    Vector3 mCenter;
    float mRadius = 0.0f;

    // A sphere of radius 0 counts as absent.
    void Merge(const Sphere& other, Sphere& out) const;
    // axis of unit length; cosHalfAngle is the cosine of the cone's half angle.
    bool IntersectsCone(const Vector3& apex, const Vector3& axis, float length, float cosHalfAngle) const;
};

bool SpheresOverlapTransformed(const Sphere& s1, const Transform& place1, const Sphere& s2, const Transform& place2);
bool SphereContainsSphereTransformed(const Sphere& s1, const Transform& place1, const Sphere& s2,
                                     const Transform& place2);
// Boundary included.
bool SphereOverlapsBoxTransformed(const BoundingBox& box, const Transform& placeBox, const Sphere& s,
                                  const Transform& placeS);
bool SphereInsideBoxTransformed(const BoundingBox& box, const Transform& placeBox, const Sphere& s,
                                const Transform& placeS);
bool SphereContainsBoxTransformed(const Sphere& s, const Transform& placeS, const BoundingBox& box,
                                  const Transform& placeBox);
