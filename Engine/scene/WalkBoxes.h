// The walk-box resource (".wbox"): the walkable floor of a scene as
// triangles over a vertex list, with a palette of unit vectors and the quads
// of a file. Prepare derives normals, neighbours and the per-corner offsets
// that shrink the floor by a walk radius; the queries and the path search
// work on prepared walk boxes.
#pragma once

#include "core/DCArray.h"
#include "core/SArray.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/Flags.h"
#include "scene/WalkBoxesLookup.h"

#include <cstdint>
#include <memory>

class WalkPath;
struct BoundingBox;
struct Transform;

class WalkBoxes {
public:
    enum : uint32_t {
        eTriFlagSelected = 0x1,
        eTriFlagClosed = 0x10,
        eTriFlagDisabled = 0x20,
        eTriFlagBad = 0x40,
        eTriFlagNoPick = 0x800,
        eTriFlagUnusable = eTriFlagDisabled | eTriFlagBad,
    };
    enum : uint32_t { eEdgeFlagShared = 0x2 };
    enum : uint32_t { eVertFlagSelected = 0x1, eVertFlagSplit = 0x4 };

    struct Vert {
        Flags mFlags;
        Vector3 mPos;
    };

    struct Edge {
        // Never stored: recomputed by the update.
        uint32_t mEdgeFlags = 0;
        int32_t mV1 = 0;
        int32_t mV2 = 0;
        int32_t mEdgeDest = -1;
        int32_t mEdgeDestEdge = 0;
        int32_t mEdgeDir = 0;
        float mMaxRadius = 0.0f;
    };

    struct Tri {
        Flags mFlags;
        int32_t mNormal = -1;
        int32_t mQuadBuddy = -1;
        float mMaxRadius = 0.0f;
        SArray<int32_t, 3> mVerts;
        SArray<Edge, 3> mEdgeInfo;
        SArray<int32_t, 3> mVertOffsets;
        SArray<float, 3> mVertScales;
    };

    struct Quad {
        SArray<int32_t, 4> mVerts;
    };

    WalkBoxes() = default;
    WalkBoxes(const WalkBoxes&) = default;
    WalkBoxes& operator=(const WalkBoxes&) = default;
    virtual ~WalkBoxes() = default;

    // ---- Construction and preparation ----
    int AddNormal(const Vector3& v);
    int AddVert(float x, float y, float z, bool noMerge);
    int AddTri(const Vector3& a, const Vector3& b, const Vector3& c, bool noMerge);
    void Prepare();
    // Each quad becomes two triangles, then everything is prepared once more:
    // the end of every load.
    void PrepareLoaded();
    bool FitBorderCornerAtStart(int tri, int edge, float radius, Vector3& p1, Vector3& p2, Vector3& p3,
                                Vector3& p4) const;
    bool FitBorderCornerAtEnd(int tri, int edge, float radius, Vector3& p1, Vector3& p2, Vector3& p3,
                              Vector3& p4) const;

    // ---- Queries ----
    bool NearestPointOnTri(int tri, const Vector3& pos, float radius, Vector3* out, bool projectOnly = false) const;
    int ValidatePosition(const Vector3& pos) const;
    bool PosOnWalkBoxes(const Vector3& pos, float radius, Vector3* out, bool includeDisabled = false,
                        float height = -1.0f) const;
    bool GetClickPos(const Vector3& origin, const Vector3& dir, float radius, Vector3* out,
                     bool includeDisabled = false, float height = -1.0f) const;
    void EnableAll();
    void SetAreaAroundAgentEnabled(const BoundingBox& box, const Transform& agent, bool enable);
    bool IsUsable(int tri) const;

    // ---- Path search ----
    Vector3 GetEdgeCrossPoint(int tri, int edge, float radius, const Vector3& from, const Vector3& to) const;
    bool FindPath(const Vector3& start, const Vector3& end, float radius, WalkPath& path, bool repath);
    // Writes the search's trace to the console; off unless a developer turns
    // it on.
    static bool sDebugTrace;

    // ---- Editing (tools) ----
    void SelectVert(int index, bool clearFirst);
    void SelectTri(int index, bool clearFirst);
    void SelectTrisOfSelectedVerts();
    Set<int> GetTrisUsingVert(int vert) const;
    Set<int> GetSelectedTris() const;
    Set<int> GetSelectedVerts() const;
    Set<int> GetVertsOfSelectedTris() const;
    int PickTri(const Vector3& origin, const Vector3& dir, float* distance) const;
    int PickVert(const Vector3& origin, const Vector3& dir, float* distance) const;
    // The edge nearest to the ray, as edge + 256 × triangle; −1 when none is
    // within 0.5. The edge a triangle shares with its quad partner is not
    // offered.
    int PickEdge(const Vector3& origin, const Vector3& dir, float* distance) const;
    // The two vertices of PickEdge's edge; empty when none.
    Set<int> PickEdgeVerts(const Vector3& origin, const Vector3& dir, float* distance) const;
    // Adjusts a move of the selected vertices: with snap, onto a nearby
    // vertex or edge; then to nothing when it would turn a triangle over.
    void ConstrainVertexMove(Vector3& offset, bool snap) const;
    void MoveSelectedVerts(const Vector3& offset);
    void SplitSelectedVerts();
    void MergeCoincidentVerts();
    void RemoveTri(int index);
    void RemoveUnusedVerts();
    bool IsInsideTri(int tri, const Vector3& pos) const;
    // Keeps heights while moving vertices.
    static bool sHeightLock;

    const Vector3& CornerPos(int tri, int corner) const { return mVerts[mTris[tri].mVerts[corner]].mPos; }
    Vector3 ShrunkCorner(int tri, int corner, float radius) const;

    String mName;
    DCArray<Tri> mTris;
    DCArray<Vert> mVerts;
    DCArray<Vector3> mNormals;
    DCArray<Quad> mQuads;

private:
    // What a path search leaves for the next one on these walk boxes, so that
    // a search costs what it visits, not what the floor holds.
    struct PathSearch;
    // Never stored; a copy starts without (its first search clears every
    // closed flag).
    class SearchState {
    public:
        SearchState();
        SearchState(const SearchState&);
        SearchState& operator=(const SearchState&);
        ~SearchState();
        PathSearch& Get();
        // The triangles changed: the next search trusts no closed flag.
        void Forget();

    private:
        std::unique_ptr<PathSearch> mp;
    };

    // Edits from outside, like the member functions' own, are followed by
    // Prepare, which brings these up to date.
    WalkBoxesLookup mLookup;
    SearchState mSearch;
};
