// Axis-aligned boxes: their queries, the triangle and ray tests used to sort
// mesh and walk-box triangles into spatial trees, and the overlap tests of
// boxes placed by a Transform.
#pragma once

#include "core/Transform.h"
#include "core/Vector.h"

#include <cstdint>

struct Sphere;

struct BoundingBox {
    // One-bit face codes.
    enum Face : uint32_t {
        eFacePosY = 1,
        eFaceNegY = 2,
        eFacePosX = 4,
        eFaceNegX = 8,
        eFacePosZ = 16,
        eFaceNegZ = 32,
    };

    Vector3 mMin;
    Vector3 mMax;

    // Per point: 4 below mMin.x else 8 above mMax.x, 2 below mMin.y else 1
    // above mMax.y, 0x10 below mMin.z else 0x20 above mMax.z; 0 inside
    // (boundary included).
    uint32_t GetOutcode(const Vector3& p) const;

    void Expand(const Vector3& p);
    void SetPoint(const Vector3& p);
    void Clamp(const Vector3& p, Vector3& out) const;
    // A set bit picks the mMin coordinate: bit 1 x, bit 2 y, bit 4 z.
    void GetCorner(uint32_t bits, Vector3& out) const;
    Vector3 GetCenter() const;
    Vector3 GetHalfExtents() const;
    // Codes other than 1, 2, 4, 8 and 32 give the +z face.
    void GetFaceCenter(uint32_t face, Vector3& out) const;
    void MoveFace(uint32_t face, const Vector3& v);
    // Inclusive within 1e-6, tested +z, -z, +x, -x, +y; 2 when none holds.
    uint32_t GetFaceOfPoint(const Vector3& p) const;
    // Through 1, 2, 4, 32, 8, 16; 0 for a value that is not a face code.
    static uint32_t NextFace(uint32_t face, bool backwards);
    void GetBoundingSphere(Sphere& out) const;
    bool IntersectsSphere(const Sphere& sphere) const;
    // Inclusive.
    bool IntersectsTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const;
    // The ray is the segment origin → origin + 1000·dir. Returns the face
    // code of the point found (written to out when given), 0 for a miss.
    uint32_t IntersectRay(const Vector3& origin, const Vector3& dir, Vector3* out) const;
    // The fraction of the segment start → start + offset at which it enters
    // the box: 0 for a start inside, 1 for only the end inside, else the
    // smallest face crossing; false for a miss.
    bool GetSegmentEntry(const Vector3& start, const Vector3& offset, float& t) const;

    // Separating-axis test of two placed boxes.
    static bool IntersectsTransformed(const BoundingBox& boxA, const Transform& placeA, const BoundingBox& boxB,
                                      const Transform& placeB);
    // Whether placed A holds placed B (boundary included).
    static bool ContainsTransformed(const BoundingBox& boxA, const Transform& placeA, const BoundingBox& boxB,
                                    const Transform& placeB);
};
