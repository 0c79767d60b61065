/*
 * Merges spheres and tests them against cones, boxes and each other. The placed sphere pairs are
 * compared in world space, while the box tests bring the sphere's centre into the box's own space,
 * where its sides follow the axes. Radii are used as they stand, without regard to the transforms.
 */
#include "core/Sphere.h"

#include "core/BoundingBox.h"

#include <algorithm>
#include <cmath>

namespace {

// The box grown (or, for a negative margin, shrunk) on every side; boundary
// included.
bool InsideGrownBox(const BoundingBox& box, const Vector3& p, float margin)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (p[axis] < box.mMin[axis] - margin || p[axis] > box.mMax[axis] + margin)
            return false;
    }
    return true;
}

} // namespace

void Sphere::Merge(const Sphere& other, Sphere& out) const
{
    if (mRadius == 0.0f) {
        out = other;
        return;
    }
    if (other.mRadius == 0.0f) {
        out = *this;
        return;
    }
    // Built aside because out may be one of the two inputs. Half the distance plus the larger
    // radius covers both: radii 1 and 3 with centres 4 apart give 5, which need not be the
    // smallest sphere.
    Sphere merged;
    merged.mCenter = (mCenter + other.mCenter) * 0.5f;
    merged.mRadius = Vector3::Distance(mCenter, other.mCenter) * 0.5f + std::max(mRadius, other.mRadius);
    out = merged;
}

bool Sphere::IntersectsCone(const Vector3& apex, const Vector3& axis, float length, float cosHalfAngle) const
{
    Vector3 d = mCenter - apex;
    float r = mRadius;
    float distanceSquared = d.LengthSquared();
    if (distanceSquared > (r + length) * (r + length))
        return false;
    if (distanceSquared < r * r)
        return true;
    float along = Vector3::Dot(d, axis);
    if (along < -r)
        return false;
    // Splits d into a part along the axis and an offset e across it; a centre on the axis has no e
    // to normalize.
    Vector3 e = d - axis * along;
    float p = e.Length();
    if (p < kMathZeroLength)
        p = 0.0f;
    else
        e = e / p;
    float s = std::sqrt(1.0f - cosHalfAngle * cosHalfAngle);
    // The centre lies within the cone's angle, and the first test has already limited its
    // distance.
    if (p <= (s / cosHalfAngle) * along)
        return true;
    // Unit vector along the cone's edge nearest the centre; clamping t keeps the closest point
    // between the apex and the edge's end.
    Vector3 side = axis * cosHalfAngle + e * s;
    float t = std::clamp(Vector3::Dot(d, side), 0.0f, length);
    return r * r > (d - side * t).LengthSquared();
}

bool SpheresOverlapTransformed(const Sphere& s1, const Transform& place1, const Sphere& s2, const Transform& place2)
{
    return s1.mRadius + s2.mRadius > Vector3::Distance(place1.ToWorld(s1.mCenter), place2.ToWorld(s2.mCenter));
}

bool SphereContainsSphereTransformed(const Sphere& s1, const Transform& place1, const Sphere& s2,
                                     const Transform& place2)
{
    return s1.mRadius - s2.mRadius > Vector3::Distance(place1.ToWorld(s1.mCenter), place2.ToWorld(s2.mCenter));
}

bool SphereOverlapsBoxTransformed(const BoundingBox& box, const Transform& placeBox, const Sphere& s,
                                  const Transform& placeS)
{
    return InsideGrownBox(box, placeBox.ToLocal(placeS.ToWorld(s.mCenter)), s.mRadius);
}

bool SphereInsideBoxTransformed(const BoundingBox& box, const Transform& placeBox, const Sphere& s,
                                const Transform& placeS)
{
    // A box from 0 to 4 and radius 1 allow centres from 1 to 3. A box narrower than the sphere
    // allows none, as the limits cross.
    return InsideGrownBox(box, placeBox.ToLocal(placeS.ToWorld(s.mCenter)), -s.mRadius);
}

bool SphereContainsBoxTransformed(const Sphere& s, const Transform& placeS, const BoundingBox& box,
                                  const Transform& placeBox)
{
    Vector3 center = placeBox.ToLocal(placeS.ToWorld(s.mCenter));
    for (uint32_t bits = 0; bits < 8; ++bits) {
        Vector3 corner;
        box.GetCorner(bits, corner);
        // A box is convex, so testing its corners is enough. Written as a negation, the test also
        // rejects a NaN distance.
        if (!(Vector3::Distance(corner, center) < s.mRadius))
            return false;
    }
    return true;
}
