#include "scene/WalkBoxes.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/Geometry.h"
#include "core/Map.h"
#include "core/Transform.h"
#include "scene/WalkPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

bool WalkBoxes::sDebugTrace = false;
bool WalkBoxes::sHeightLock = false;

namespace {

constexpr float kTolerance = 0.00001f;
constexpr float kNoDistance = 3.4028235e38f;
constexpr float kFitRadius = 0.01f;
constexpr Vector3 kDown = {0.0f, -1.0f, 0.0f};

Vector3 Unit(const Vector3& v)
{
    return v.Normalized();
}

// AddNormal's tolerance (squared) and AddVert's.
constexpr float kSameNormal = 1.0000001e-6f;
constexpr float kSameVert = 1e-12f;

int AppendNormal(DCArray<Vector3>& normals, const Vector3& v)
{
    if (normals.GetSize() == normals.GetCapacity())
        normals.Reallocate(normals.GetCapacity() + std::max(normals.GetCapacity(), 10));
    normals.Add(v);
    return normals.GetSize() - 1;
}

// Answers what a search of a whole list for the first point within a
// tolerance answers, looking only at the points of the 27 grid cells around
// the one asked about: the cells are wider than the tolerance. A point that
// is not finite is never within the tolerance of anything.
class PointIndex {
public:
    // tolerance is squared, as the lists' searches compare it.
    explicit PointIndex(float tolerance) : mTolerance(tolerance), mCell(2.0f * std::sqrt(tolerance)) {}

    // The lowest index of a listed point within the tolerance of p, or -1.
    template <class PosOf>
    int Find(const Vector3& p, const PosOf& posOf) const
    {
        if (!IsFinite(p))
            return -1;
        const int64_t cx = CellOf(p.x), cy = CellOf(p.y), cz = CellOf(p.z);
        int best = -1;
        for (int64_t x = cx - 1; x <= cx + 1; ++x)
            for (int64_t y = cy - 1; y <= cy + 1; ++y)
                for (int64_t z = cz - 1; z <= cz + 1; ++z) {
                    const auto it = mHeads.find(Key(x, y, z));
                    if (it == mHeads.end())
                        continue;
                    for (int i = it->second; i >= 0; i = mNext[size_t(i)])
                        if ((best < 0 || i < best) && (posOf(i) - p).LengthSquared() < mTolerance)
                            best = i;
                }
        return best;
    }

    // Lists point index at p (indices come in rising order).
    void Add(int index, const Vector3& p)
    {
        if (mNext.size() <= size_t(index))
            mNext.resize(size_t(index) + 1, -1);
        if (!IsFinite(p))
            return;
        int& head = mHeads.try_emplace(Key(CellOf(p.x), CellOf(p.y), CellOf(p.z)), -1).first->second;
        mNext[size_t(index)] = head;
        head = index;
    }

private:
    static bool IsFinite(const Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
    int64_t CellOf(float v) const
    {
        // Far cells share one: more candidates, never a missed one.
        constexpr double kLimit = 1e15;
        return int64_t(std::floor(std::clamp(double(v) / double(mCell), -kLimit, kLimit)));
    }
    static uint64_t Key(int64_t x, int64_t y, int64_t z)
    {
        // Cells that share a key only add candidates.
        return uint64_t(x) * 73856093u ^ uint64_t(y) * 19349663u ^ uint64_t(z) * 83492791u;
    }

    float mTolerance;
    float mCell;
    std::unordered_map<uint64_t, int> mHeads;
    std::vector<int> mNext;
};

// The palette of unit vectors while Prepare fills it: AddNormal's answers.
class NormalPalette {
public:
    explicit NormalPalette(DCArray<Vector3>& normals) : mNormals(normals), mIndex(kSameNormal)
    {
        for (int i = 0; i < mNormals.GetSize(); ++i)
            mIndex.Add(i, mNormals[i]);
    }

    int Add(const Vector3& v)
    {
        const int found = mIndex.Find(v, [this](int i) { return mNormals[i]; });
        if (found >= 0)
            return found;
        const int index = AppendNormal(mNormals, v);
        mIndex.Add(index, v);
        return index;
    }

private:
    DCArray<Vector3>& mNormals;
    PointIndex mIndex;
};

// Border edges (not shared) at each vertex: the first of the first triangle
// that has one there, and the first of the last such triangle when that is
// another.
struct BorderEdges {
    struct At {
        int mTriA = -1;
        int mEdgeA = -1;
        int mTriB = -1;
        int mEdgeB = -1;
    };
    std::vector<At> mAt;

    explicit BorderEdges(const WalkBoxes& boxes)
    {
        mAt.resize(size_t(boxes.mVerts.GetSize()));
        for (int i = 0; i < boxes.mTris.GetSize(); ++i) {
            const WalkBoxes::Tri& t = boxes.mTris[i];
            int seen[3];
            int seenCount = 0;
            for (int k = 0; k < 3; ++k) {
                const WalkBoxes::Edge& e = t.mEdgeInfo[k];
                if ((e.mEdgeFlags & WalkBoxes::eEdgeFlagShared) != 0)
                    continue;
                for (const int v : {e.mV1, e.mV2}) {
                    if (v < 0 || v >= int(mAt.size()) || std::find(seen, seen + seenCount, v) != seen + seenCount)
                        continue;
                    seen[seenCount++] = v;
                    At& at = mAt[size_t(v)];
                    if (at.mTriA < 0) {
                        at.mTriA = i;
                        at.mEdgeA = k;
                    } else {
                        at.mTriB = i;
                        at.mEdgeB = k;
                    }
                }
            }
        }
    }
};

bool FitBorderCorner(const WalkBoxes& boxes, const BorderEdges& borders, int tri, int edge, int corner, float radius,
                     Vector3& p1, Vector3& p2, Vector3& p3, Vector3& p4);

} // namespace

// ---- Construction and preparation ------------------------------------------

int WalkBoxes::AddNormal(const Vector3& v)
{
    for (int i = 0; i < mNormals.GetSize(); ++i)
        if ((mNormals[i] - v).LengthSquared() < kSameNormal)
            return i;
    return AppendNormal(mNormals, v);
}

int WalkBoxes::AddVert(float x, float y, float z, bool noMerge)
{
    const Vector3 pos(x, y, z);
    if (!noMerge)
        for (int i = 0; i < mVerts.GetSize(); ++i)
            if ((mVerts[i].mPos - pos).LengthSquared() < kSameVert)
                return i;
    Vert vert;
    vert.mPos = pos;
    mVerts.Add(vert);
    return mVerts.GetSize() - 1;
}

int WalkBoxes::AddTri(const Vector3& a, const Vector3& b, const Vector3& c, bool noMerge)
{
    Tri tri;
    tri.mVerts[0] = AddVert(a.x, a.y, a.z, noMerge);
    tri.mVerts[1] = AddVert(b.x, b.y, b.z, noMerge);
    tri.mVerts[2] = AddVert(c.x, c.y, c.z, noMerge);
    mTris.Add(tri);
    Prepare();
    return mTris.GetSize() - 1;
}

Vector3 WalkBoxes::ShrunkCorner(int tri, int corner, float radius) const
{
    const Tri& t = mTris[tri];
    return CornerPos(tri, corner) + mNormals[t.mVertOffsets[corner]] * (radius * t.mVertScales[corner]);
}

void WalkBoxes::Prepare()
{
    mNormals.ClearElements();
    NormalPalette palette(mNormals);
    const int count = mTris.GetSize();
    const size_t triCount = count > 0 ? size_t(count) : 0;
    for (int i = 0; i < count; ++i) {
        Tri& t = mTris[i];
        const Vector3 e1 = Unit(CornerPos(i, 1) - CornerPos(i, 0));
        const Vector3 e2 = Unit(CornerPos(i, 2) - CornerPos(i, 0));
        t.mNormal = palette.Add(Unit(Vector3::Cross(e1, e2)));
        if (Vector3::Dot(e1, e2) >= 0.99999f) {
            ConsoleLog(0) << "Walkboxes have bad triangle (#" << i << ")\n";
            t.mFlags.Set(eTriFlagBad);
        } else {
            t.mFlags.Clear(eTriFlagBad);
        }
        for (int k = 0; k < 3; ++k)
            t.mEdgeInfo[k].mEdgeDir = palette.Add(Unit(CornerPos(i, (k + 1) % 3) - CornerPos(i, k)));
    }

    // Neighbours, by vertex index: the edges sorted by their two vertices
    // (either way round), so that those of one pair lie together. An edge's
    // neighbour is the last other triangle with that pair, at its last edge
    // with it.
    struct EdgeRef {
        uint64_t mPair;
        int32_t mTri;
        int32_t mEdge;
    };
    std::vector<EdgeRef> edges;
    edges.reserve(triCount * 3);
    for (int i = 0; i < count; ++i) {
        Tri& t = mTris[i];
        for (int k = 0; k < 3; ++k) {
            t.mEdgeInfo[k].mEdgeFlags &= ~eEdgeFlagShared;
            t.mEdgeInfo[k].mEdgeDest = -1;
            const uint32_t a = uint32_t(t.mVerts[k]), b = uint32_t(t.mVerts[(k + 1) % 3]);
            edges.push_back({uint64_t(std::min(a, b)) << 32 | std::max(a, b), i, k});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const EdgeRef& x, const EdgeRef& y) {
        return x.mPair != y.mPair ? x.mPair < y.mPair : x.mTri != y.mTri ? x.mTri < y.mTri : x.mEdge < y.mEdge;
    });
    for (size_t first = 0; first < edges.size();) {
        size_t last = first;
        while (last + 1 < edges.size() && edges[last + 1].mPair == edges[first].mPair)
            ++last;
        for (size_t e = first; e <= last; ++e) {
            size_t other = last;
            while (other > first && edges[other].mTri == edges[e].mTri)
                --other;
            if (edges[other].mTri == edges[e].mTri)
                continue;
            Edge& info = mTris[edges[e].mTri].mEdgeInfo[edges[e].mEdge];
            info.mEdgeFlags |= eEdgeFlagShared;
            info.mEdgeDest = edges[other].mTri;
            info.mEdgeDestEdge = edges[other].mEdge;
        }
        first = last + 1;
    }

    // Corner bisectors: a corner moved by r × scale lies r from both edges of
    // its own triangle.
    for (int i = 0; i < count; ++i) {
        Tri& t = mTris[i];
        for (int k = 0; k < 3; ++k) {
            t.mEdgeInfo[k].mV1 = t.mVerts[k];
            t.mEdgeInfo[k].mV2 = t.mVerts[(k + 1) % 3];
            const Vector3 a = Unit(CornerPos(i, (k + 1) % 3) - CornerPos(i, k));
            const Vector3 b = Unit(CornerPos(i, (k + 2) % 3) - CornerPos(i, k));
            t.mVertOffsets[k] = palette.Add(Unit(a + b));
            t.mVertScales[k] = 1.0f / std::sin(std::acos(std::clamp(Vector3::Dot(a, b), -1.0f, 1.0f)) / 2.0f);
        }
    }

    // Corners on the outer border move to where the border, shrunk, meets
    // itself, so that every triangle at the corner shrinks to the same point.
    std::vector<SArray<int32_t, 3>> offsets(triCount);
    std::vector<SArray<float, 3>> scales(triCount);
    for (int i = 0; i < count; ++i) {
        offsets[size_t(i)] = mTris[i].mVertOffsets;
        scales[size_t(i)] = mTris[i].mVertScales;
    }
    auto fit = [&](int t, int corner, const Vector3& p1, const Vector3& p2, const Vector3& p3, const Vector3& p4) {
        const Vector3& v = CornerPos(t, corner);
        Vector3 joint;
        if (Vector3::Cross(p1 - p2, p3 - p4).LengthSquared() < 1e-12f) {
            // A straight border through the corner: the corner moves inward
            // at right angles to it.
            Vector3 along = Unit(p1 - p2);
            joint = p1 + along * Vector3::Dot(v - p1, along);
        } else {
            ClosestPointsBetweenSegments(p2, p2 + (p1 - p2) * 1000.0f, p4, p4 + (p3 - p4) * 1000.0f, joint, nullptr);
        }
        Vector3 w = joint - v;
        float len = w.Length();
        if (len < kMathZeroLength)
            len = 0.0f;
        offsets[size_t(t)][corner] = palette.Add(len == 0.0f ? w : w / len);
        scales[size_t(t)][corner] = len / kFitRadius;
    };
    const BorderEdges borders(*this);
    for (int t = 0; t < count; ++t) {
        for (int k = 0; k < 3; ++k) {
            Vector3 p1, p2, p3, p4;
            if (FitBorderCorner(*this, borders, t, k, k, kFitRadius, p1, p2, p3, p4))
                fit(t, k, p1, p2, p3, p4);
            if (FitBorderCorner(*this, borders, t, k, (k + 1) % 3, kFitRadius, p1, p2, p3, p4))
                fit(t, (k + 1) % 3, p1, p2, p3, p4);
        }
    }
    for (int i = 0; i < count; ++i) {
        mTris[i].mVertOffsets = offsets[size_t(i)];
        mTris[i].mVertScales = scales[size_t(i)];
        mTris[i].mMaxRadius = 100000.0f;
    }
    mLookup.Build(*this);
    mSearch.Forget();
}

namespace {

bool FitBorderCorner(const WalkBoxes& boxes, const BorderEdges& borders, int tri, int edge, int corner, float radius,
                     Vector3& p1, Vector3& p2, Vector3& p3, Vector3& p4)
{
    if ((boxes.mTris[tri].mEdgeInfo[edge].mEdgeFlags & WalkBoxes::eEdgeFlagShared) == 0)
        return false;
    const int v = boxes.mTris[tri].mVerts[corner];
    if (v < 0 || v >= int(borders.mAt.size()))
        return false;
    const BorderEdges::At& at = borders.mAt[size_t(v)];
    if (at.mTriA < 0 || at.mTriB < 0)
        return false;
    auto ends = [&](int t, int e, Vector3& atV, Vector3& other) {
        const int c0 = e, c1 = (e + 1) % 3;
        const bool firstAtV = boxes.mTris[t].mVerts[c0] == v;
        atV = boxes.ShrunkCorner(t, firstAtV ? c0 : c1, radius);
        other = boxes.ShrunkCorner(t, firstAtV ? c1 : c0, radius);
    };
    ends(at.mTriA, at.mEdgeA, p1, p2);
    ends(at.mTriB, at.mEdgeB, p3, p4);
    return true;
}

} // namespace

bool WalkBoxes::FitBorderCornerAtStart(int tri, int edge, float radius, Vector3& p1, Vector3& p2, Vector3& p3,
                                       Vector3& p4) const
{
    return FitBorderCorner(*this, BorderEdges(*this), tri, edge, edge, radius, p1, p2, p3, p4);
}

bool WalkBoxes::FitBorderCornerAtEnd(int tri, int edge, float radius, Vector3& p1, Vector3& p2, Vector3& p3,
                                     Vector3& p4) const
{
    return FitBorderCorner(*this, BorderEdges(*this), tri, edge, (edge + 1) % 3, radius, p1, p2, p3, p4);
}

void WalkBoxes::PrepareLoaded()
{
    // Records naming vertices that do not exist are dropped: everything
    // else reads corner positions through those indices.
    auto valid = [this](const int32_t* verts, int n) {
        for (int i = 0; i < n; ++i)
            if (verts[i] < 0 || verts[i] >= mVerts.GetSize())
                return false;
        return true;
    };
    for (int i = mTris.GetSize() - 1; i >= 0; --i) {
        if (!valid(&mTris[i].mVerts[0], 3)) {
            ConsoleLog(0) << "Walkboxes have a triangle with a bad vertex index (#" << i << ")\n";
            mTris.RemoveElement(i);
        }
    }
    // The first vertex at the place of each quad corner, as AddVert merges.
    PointIndex places(kSameVert);
    for (int i = 0; i < mVerts.GetSize(); ++i)
        places.Add(i, mVerts[i].mPos);
    auto merged = [&](int index) {
        const Vector3 p = mVerts[index].mPos;
        const int found = places.Find(p, [this](int i) { return mVerts[i].mPos; });
        if (found >= 0)
            return found;
        const int added = AddVert(p.x, p.y, p.z, true);
        places.Add(added, p);
        return added;
    };
    const int quadCount = mQuads.GetSize();
    for (int i = 0; i < quadCount; ++i) {
        const Quad q = mQuads[i];
        if (!valid(&q.mVerts[0], 4)) {
            ConsoleLog(0) << "Walkboxes have a quad with a bad vertex index (#" << i << ")\n";
            continue;
        }
        // As AddTri without its preparation each time: only the last one
        // counts, and a file of many quads would cost a preparation each.
        const int v[4] = {merged(q.mVerts[0]), merged(q.mVerts[1]), merged(q.mVerts[2]), merged(q.mVerts[3])};
        auto add = [this](int a, int b, int c) {
            Tri tri;
            tri.mVerts[0] = a;
            tri.mVerts[1] = b;
            tri.mVerts[2] = c;
            mTris.Add(tri);
        };
        add(v[0], v[1], v[2]);
        add(v[3], v[2], v[1]);
    }
    mQuads.ClearElements();
    Prepare();
}

// ---- Queries ---------------------------------------------------------------

bool WalkBoxes::IsUsable(int tri) const
{
    return !mTris[tri].mFlags.Has(eTriFlagUnusable);
}

bool WalkBoxes::NearestPointOnTri(int tri, const Vector3& pos, float radius, Vector3* out, bool projectOnly) const
{
    const Tri& t = mTris[tri];
    if (t.mFlags.Has(eTriFlagBad))
        return false;
    const Vector3& n = mNormals[t.mNormal];
    const Vector3 p = pos - n * (Vector3::Dot(n, pos) - Vector3::Dot(n, CornerPos(tri, 0)));
    const Vector3 s[3] = {ShrunkCorner(tri, 0, radius), ShrunkCorner(tri, 1, radius), ShrunkCorner(tri, 2, radius)};
    bool outside[3];
    for (int k = 0; k < 3; ++k)
        outside[k] = Vector3::Dot(Vector3::Cross(s[(k + 1) % 3] - s[k], p - s[k]), n) < -kTolerance;
    const bool inside = !outside[0] && !outside[1] && !outside[2];
    if (out == nullptr)
        return inside;
    if (projectOnly || inside) {
        *out = p;
        return projectOnly ? inside : true;
    }
    // The nearest point of the edges p lies beyond; the first on equal ones.
    float bestDistance = 0.0f;
    bool found = false;
    for (int k = 0; k < 3; ++k) {
        if (!outside[k])
            continue;
        Vector3 candidate;
        ClosestPointOnSegment(candidate, s[k], s[(k + 1) % 3], p);
        const float d = (candidate - p).LengthSquared();
        if (!found || d < bestDistance) {
            *out = candidate;
            bestDistance = d;
            found = true;
        }
    }
    return true;
}

int WalkBoxes::ValidatePosition(const Vector3& pos) const
{
    int best = -1;
    if (mLookup.FindTriangle(*this, pos, best))
        return best;
    float bestDistance = 0.0f;
    for (int i = 0; i < mTris.GetSize(); ++i) {
        Vector3 projected;
        if (!NearestPointOnTri(i, pos, 0.0f, &projected, true))
            continue;
        const float d = Vector3::Distance(projected, pos);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

bool WalkBoxes::PosOnWalkBoxes(const Vector3& pos, float radius, Vector3* out, bool includeDisabled,
                               float height) const
{
    if (mTris.GetSize() == 0)
        return false;
    if (height != -1.0f)
        return GetClickPos(pos + Vector3(0.0f, height, 0.0f), kDown, 0.0f, out, false, height);
    Vector3 best = pos;
    bool haveCandidate = false;
    for (int i = 0; i < mTris.GetSize(); ++i) {
        if (!includeDisabled && !IsUsable(i))
            continue;
        if (mTris[i].mFlags.Has(eTriFlagBad))
            continue;
        const Vector3& n = mNormals[mTris[i].mNormal];
        const float facing = Vector3::Dot(n, kDown);
        if (facing == 0.0f)
            continue;
        // Along the vertical through pos onto the plane.
        const float t = (Vector3::Dot(n, CornerPos(i, 0)) - Vector3::Dot(n, pos)) / facing;
        const Vector3 g = pos + kDown * t;
        Vector3 q;
        if (!NearestPointOnTri(i, g, radius, &q))
            continue;
        const float d = Vector3::Distance(q, g);
        if (d < kTolerance) {
            if (out != nullptr)
                *out = q;
            return true;
        }
        if (!haveCandidate || Vector3::Distance(g, best) > d) {
            best = q;
            haveCandidate = true;
        }
    }
    if (out != nullptr)
        *out = best;
    return false;
}

bool WalkBoxes::GetClickPos(const Vector3& origin, const Vector3& dir, float radius, Vector3* out,
                            bool includeDisabled, float height) const
{
    if (mTris.GetSize() == 0)
        return false;
    float bestDistance = kNoDistance;
    Vector3 best;
    for (int i = 0; i < mTris.GetSize(); ++i) {
        if (!includeDisabled && !IsUsable(i))
            continue;
        if (mTris[i].mFlags.Has(eTriFlagBad))
            continue;
        const Vector3& n = mNormals[mTris[i].mNormal];
        const float nd = Vector3::Dot(n, dir);
        if (nd == 0.0f)
            continue;
        const Vector3 hit = origin - dir * ((Vector3::Dot(n, origin) - Vector3::Dot(n, CornerPos(i, 0))) / nd);
        Vector3 q;
        if (!NearestPointOnTri(i, hit, radius, &q))
            continue;
        float d;
        if (height == -1.0f) {
            d = Vector3::Distance(q, hit);
        } else {
            if (std::fabs(origin.y - height - hit.y) > height)
                continue;
            d = std::hypot(q.x - hit.x, q.z - hit.z);
        }
        if (d < kTolerance) {
            if (out != nullptr)
                *out = q;
            return true;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = q;
        }
    }
    if (out != nullptr)
        *out = best;
    return false;
}

void WalkBoxes::EnableAll()
{
    for (Tri& t : mTris)
        t.mFlags.Clear(eTriFlagDisabled);
}

void WalkBoxes::SetAreaAroundAgentEnabled(const BoundingBox& box, const Transform& agent, bool enable)
{
    for (int i = 0; i < mTris.GetSize(); ++i) {
        const Vector3 a = agent.ToLocal(CornerPos(i, 0));
        const Vector3 b = agent.ToLocal(CornerPos(i, 1));
        const Vector3 c = agent.ToLocal(CornerPos(i, 2));
        if (!box.IntersectsTriangle(a, b, c))
            continue;
        if (enable)
            mTris[i].mFlags.Clear(eTriFlagDisabled);
        else
            mTris[i].mFlags.Set(eTriFlagDisabled);
    }
}

// ---- Path search -----------------------------------------------------------

namespace {

// GetEdgeCrossPoint over the edge from start to end; inline, as the search
// asks it for every move.
inline Vector3 EdgeCrossPoint(const Vector3& start, const Vector3& end, float radius, const Vector3& from,
                              const Vector3& to)
{
    Vector3 u = end - start;
    Vector3 cross;
    // Without a radius the direction times 0 is a zero of the same signs as
    // the signs of u times the radius: no need for its length and division.
    // Only a nearly empty edge keeps u as it is.
    const float lengthSquared = u.LengthSquared();
    if (radius == 0.0f && lengthSquared > 1e-30f && lengthSquared <= std::numeric_limits<float>::max()) {
        const Vector3 zero =
            Vector3(std::copysign(1.0f, u.x), std::copysign(1.0f, u.y), std::copysign(1.0f, u.z)) * radius;
        ClosestPointsBetweenSegments(start + zero, end - zero, from, to, cross, nullptr);
        return cross;
    }
    if (u.Length() >= kMathZeroLength)
        u = u.Normalized() * radius;
    ClosestPointsBetweenSegments(start + u, end - u, from, to, cross, nullptr);
    return cross;
}

} // namespace

Vector3 WalkBoxes::GetEdgeCrossPoint(int tri, int edge, float radius, const Vector3& from, const Vector3& to) const
{
    return EdgeCrossPoint(CornerPos(tri, edge), CornerPos(tri, (edge + 1) % 3), radius, from, to);
}

namespace {

// A move across an edge of mFromTri into mToTri. Moves live in one array
// for the search; mParent is the index of the move before, or -1.
struct SearchElement {
    int mFromTri = -1;
    int mToTri = -1;
    int mEdge = -1;
    float mCost = 0.0f;
    float mEstimate = 0.0f;
    int mParent = -1;
    // The edge of mToTri that the move enters by.
    int mToEdge = 0;
    Vector3 mPos;

    // Cost plus estimate, added in single precision.
    float Key() const { return mCost + mEstimate; }
    // Cheaper first. The open set keeps each move's key beside its index and
    // orders on those, as this does.
    static bool Compare(const SearchElement& a, const SearchElement& b) { return a.Key() < b.Key(); }
};

// The open moves, cheapest first; of equal ones the earliest opened. Equal
// ones are all kept: dropping a move because another costs the same could
// lose the only way through.
class OpenMoves {
    // An entry is the move's key (high half) and its index (low half): one
    // word, which the heap moves and compares as one. The key's bits are
    // turned so that as unsigned numbers they order as the floats do: -0 as
    // 0, and a key that is no number after all others.
    static uint64_t Entry(float key, int move)
    {
        uint32_t bits;
        if (key == 0.0f)
            key = 0.0f;
        std::memcpy(&bits, &key, sizeof bits);
        bits ^= (bits & 0x80000000u) != 0 ? 0xffffffffu : 0x80000000u;
        if (std::isnan(key))
            bits = 0xffffffffu;
        return uint64_t(bits) << 32 | uint32_t(move);
    }
    static int Move(uint64_t entry) { return int(uint32_t(entry)); }

    // The heap's order: true when entry a comes out after entry b.
    struct Later {
        bool operator()(uint64_t a, uint64_t b) const { return a > b; }
    };

public:
    explicit OpenMoves(std::vector<uint64_t>& heap) : mHeap(heap) { mHeap.clear(); }

    bool IsEmpty() const { return mHeap.empty(); }
    void Push(const SearchElement& element, int move)
    {
        mHeap.push_back(Entry(element.Key(), move));
        std::push_heap(mHeap.begin(), mHeap.end(), Later());
    }
    int Pop()
    {
        std::pop_heap(mHeap.begin(), mHeap.end(), Later());
        const int move = Move(mHeap.back());
        mHeap.pop_back();
        return move;
    }

private:
    std::vector<uint64_t>& mHeap;
};

void TracePoint(const char* label, const Vector3& p)
{
    ConsoleLog(0) << label << p.x << "," << p.y << "," << p.z << "\n";
}

// The pieces and triangle entries of the routes found before, kept for the
// next route: a search allocates only for a route longer than any before.
class SpareParts {
public:
    SpareParts() = default;
    SpareParts(const SpareParts&) = delete;
    SpareParts& operator=(const SpareParts&) = delete;
    ~SpareParts()
    {
        while (PathBase* head = mSegments.GetHead()) {
            mSegments.Remove(head);
            delete head;
        }
    }

    // Empties the path into the spares.
    void Take(WalkPath& path)
    {
        while (PathBase* head = path.mSegments.GetHead()) {
            path.mSegments.Remove(head);
            mSegments.Insert(nullptr, head);
        }
        while (!path.mTris.empty())
            mTris.push_back(path.mTris.extract(path.mTris.begin()));
    }

    void AddSegment(WalkPath& path, const Vector3& from, const Vector3& to, int tri)
    {
        // PathSegment is the only piece a search makes.
        PathSegment* segment = static_cast<PathSegment*>(mSegments.GetHead());
        if (segment != nullptr)
            mSegments.Remove(segment);
        else
            segment = new PathSegment;
        segment->mStart = from;
        segment->mEnd = to;
        segment->mTri = tri;
        segment->UpdateLength();
        path.mSegments.Insert(path.mSegments.GetHead(), segment);
        if (mTris.empty()) {
            path.mTris.insert(tri);
            return;
        }
        mTris.back().value() = tri;
        // A triangle already in the set leaves the node in the handle.
        auto inserted = path.mTris.insert(std::move(mTris.back()));
        if (inserted.inserted)
            mTris.pop_back();
        else
            mTris.back() = std::move(inserted.node);
    }

private:
    LinkedList<PathBase, 0> mSegments;
    std::vector<Set<int>::node_type> mTris;
};

// The route runs from crossing point to crossing point and bends only there,
// one segment per triangle; built from the end backwards, each piece put at
// the head.
void BuildPath(const std::vector<SearchElement>& elements, int lastMove, const Vector3& start, const Vector3& end,
               WalkPath& path, SpareParts& spares)
{
    const SearchElement& last = elements[size_t(lastMove)];
    spares.AddSegment(path, last.mPos, end, last.mToTri);
    for (int c = lastMove; c >= 0; c = elements[size_t(c)].mParent) {
        const SearchElement& move = elements[size_t(c)];
        const Vector3& from = move.mParent >= 0 ? elements[size_t(move.mParent)].mPos : start;
        spares.AddSegment(path, from, move.mPos, move.mFromTri);
    }
}

} // namespace

struct WalkBoxes::PathSearch {
    std::vector<SearchElement> mElements;
    std::vector<uint64_t> mOpen;
    SpareParts mSpares;
    // Four numbers per triangle, side by side: per edge, the search that
    // last entered the triangle through it, then the search that closed it.
    // The search reads these, not the triangles' flags, to tell closed
    // neighbours: they lie in far fewer lines.
    std::vector<uint32_t> mStamps;
    uint32_t mSearch = 0;
    // The triangles whose closed flag the searches since the last
    // preparation set; when mbClosedListed is false others may carry it too.
    std::vector<int> mClosed;
    bool mbClosedListed = false;
    int mListedTris = 0;

    // Clears the closed flags and starts a new search number.
    void Begin(DCArray<Tri>& tris)
    {
        const int count = tris.GetSize();
        if (mbClosedListed && mListedTris == count) {
            for (const int t : mClosed)
                tris[t].mFlags.Clear(eTriFlagClosed);
        } else {
            for (Tri& t : tris)
                t.mFlags.Clear(eTriFlagClosed);
        }
        mClosed.clear();
        mbClosedListed = true;
        mListedTris = count;
        const size_t stamps = size_t(std::max(count, 0)) * 4;
        if (mStamps.size() != stamps) {
            mStamps.assign(stamps, 0);
            mSearch = 0;
        }
        // After 2^32 searches the numbers start again from a clean slate.
        if (++mSearch == 0) {
            std::fill(mStamps.begin(), mStamps.end(), 0u);
            mSearch = 1;
        }
        mElements.clear();
    }

    // Sets the triangle's closed flag too: the flags are what callers see.
    void Close(DCArray<Tri>& tris, int tri)
    {
        uint32_t& closed = mStamps[size_t(tri) * 4 + 3];
        if (closed == mSearch)
            return;
        closed = mSearch;
        tris[tri].mFlags.Set(eTriFlagClosed);
        mClosed.push_back(tri);
    }

    bool IsClosed(int tri) const { return mStamps[size_t(tri) * 4 + 3] == mSearch; }

    // True the first time this search enters the triangle through the edge.
    bool Enter(int tri, int edge)
    {
        uint32_t& entered = mStamps[size_t(tri) * 4 + size_t(edge)];
        if (entered == mSearch)
            return false;
        entered = mSearch;
        return true;
    }
};

WalkBoxes::SearchState::SearchState() = default;
WalkBoxes::SearchState::SearchState(const SearchState&) {}
WalkBoxes::SearchState::~SearchState() = default;

WalkBoxes::SearchState& WalkBoxes::SearchState::operator=(const SearchState&)
{
    mp.reset();
    return *this;
}

WalkBoxes::PathSearch& WalkBoxes::SearchState::Get()
{
    if (!mp)
        mp = std::make_unique<PathSearch>();
    return *mp;
}

void WalkBoxes::SearchState::Forget()
{
    if (mp)
        mp->mbClosedListed = false;
}

bool WalkBoxes::FindPath(const Vector3& start, const Vector3& end, float radius, WalkPath& path, bool repath)
{
    if (sDebugTrace) {
        ConsoleLog(0) << "Pathing:\n";
        TracePoint("Start: ", start);
        TracePoint("End:   ", end);
    }
    PathSearch& search = mSearch.Get();
    search.mSpares.Take(path);
    search.Begin(mTris);
    path.mStart = start;
    path.mDestination = end;

    auto place = [this, radius](const Vector3& p, Vector3& placed) {
        placed = p;
        int tri = ValidatePosition(p);
        if (tri < 0) {
            PosOnWalkBoxes(p, radius, &placed, false);
            tri = ValidatePosition(placed);
        }
        return tri;
    };
    Vector3 s, e;
    const int startTri = place(start, s);
    const int endTri = place(end, e);
    if (startTri < 0 || endTri < 0)
        return false;
    path.mPathStart = s;
    path.mPathEnd = e;

    if (startTri == endTri) {
        search.mSpares.AddSegment(path, s, e, startTri);
        return true;
    }

    // Each triangle is entered once through each of its edges: the first
    // move popped across an edge is the cheapest there, and a later one
    // would only open dearer moves.
    std::vector<SearchElement>& elements = search.mElements;
    OpenMoves open(search.mOpen);
    auto openMove = [&](int from, int edge, const Vector3& pos, float cost, int parent) {
        SearchElement element;
        element.mFromTri = from;
        element.mToTri = mTris[from].mEdgeInfo[edge].mEdgeDest;
        element.mToEdge = mTris[from].mEdgeInfo[edge].mEdgeDestEdge;
        element.mEdge = edge;
        element.mPos = pos;
        element.mCost = cost;
        element.mEstimate = Vector3::Distance(pos, e);
        element.mParent = parent;
        elements.push_back(element);
        const int index = int(elements.size()) - 1;
        open.Push(element, index);
        return index;
    };
    auto neighbour = [this](int tri, int edge) {
        const Edge& info = mTris[tri].mEdgeInfo[edge];
        return (info.mEdgeFlags & eEdgeFlagShared) != 0 ? info.mEdgeDest : -1;
    };

    float bestEstimate = 100000000.0f;
    int bestTri = -1;
    for (int k = 0; k < 3; ++k) {
        const int next = neighbour(startTri, k);
        if (next < 0 || !IsUsable(next))
            continue;
        const Vector3 pos = GetEdgeCrossPoint(startTri, k, radius, s, e);
        openMove(startTri, k, pos, Vector3::Distance(s, pos), -1);
    }
    while (!open.IsEmpty()) {
        const int index = open.Pop();
        const SearchElement move = elements[size_t(index)];
        search.Close(mTris, move.mFromTri);
        if (bestEstimate >= move.mEstimate) {
            bestEstimate = move.mEstimate;
            bestTri = move.mToTri;
        }
        // Moves cross shared edges only: the neighbour across is mToTri.
        const int next = move.mToTri;
        if (next == endTri) {
            BuildPath(elements, index, s, e, path, search.mSpares);
            return true;
        }
        if (!IsUsable(next))
            continue;
        if (!search.Enter(next, move.mToEdge))
            continue;
        if (sDebugTrace)
            ConsoleLog(0) << "Exploring moving from tri: " << move.mFromTri << " to tri: " << next << "\n";
        // The crossing points first, then the moves: the points do not
        // depend on each other, and are worked out side by side. A closed
        // neighbour's flags are not read at all.
        int edges[3];
        int edgeCount = 0;
        for (int k = 0; k < 3; ++k) {
            const int j = neighbour(next, k);
            if (j >= 0 && !search.IsClosed(j) && IsUsable(j))
                edges[edgeCount++] = k;
        }
        Vector3 crossings[3];
        for (int i = 0; i < edgeCount; ++i)
            crossings[i] = EdgeCrossPoint(CornerPos(next, edges[i]), CornerPos(next, (edges[i] + 1) % 3), radius,
                                          move.mPos, e);
        for (int i = 0; i < edgeCount; ++i) {
            const Vector3& pos = crossings[i];
            const int opened = openMove(next, edges[i], pos, move.mCost + Vector3::Distance(move.mPos, pos), index);
            if (sDebugTrace)
                ConsoleLog(0) << "Opening a move from tri: " << next << " to " << neighbour(next, edges[i])
                              << " (est to dest " << elements[size_t(opened)].mEstimate << ")\n";
        }
    }
    if (sDebugTrace)
        ConsoleLog(0) << "No path exist...\n";

    if (bestTri >= 0 && repath) {
        if (sDebugTrace)
            ConsoleLog(0) << "Repathing to triangle " << bestTri << "\n";
        Vector3 target;
        if (NearestPointOnTri(bestTri, e, radius, &target)) {
            const bool found = FindPath(s, target, radius, path, false);
            path.mStart = start;
            path.mDestination = end;
            return found;
        }
    }
    return false;
}

// ---- Editing ---------------------------------------------------------------

void WalkBoxes::SelectVert(int index, bool clearFirst)
{
    if (clearFirst)
        for (Vert& v : mVerts)
            v.mFlags.Clear(eVertFlagSelected);
    if (index >= 0 && index < mVerts.GetSize())
        mVerts[index].mFlags.Set(eVertFlagSelected);
}

void WalkBoxes::SelectTri(int index, bool clearFirst)
{
    if (clearFirst)
        for (Tri& t : mTris)
            t.mFlags.Clear(eTriFlagSelected);
    if (index < 0 || index >= mTris.GetSize())
        return;
    mTris[index].mFlags.Set(eTriFlagSelected);
    const int buddy = mTris[index].mQuadBuddy;
    if (buddy >= 0 && buddy < mTris.GetSize()) {
        mTris[buddy].mFlags.Set(eTriFlagSelected);
        for (int k = 0; k < 3; ++k)
            SelectVert(mTris[buddy].mVerts[k], false);
    }
}

void WalkBoxes::SelectTrisOfSelectedVerts()
{
    for (Tri& t : mTris)
        if (mVerts[t.mVerts[0]].mFlags.Has(eVertFlagSelected) && mVerts[t.mVerts[1]].mFlags.Has(eVertFlagSelected) &&
            mVerts[t.mVerts[2]].mFlags.Has(eVertFlagSelected))
            t.mFlags.Set(eTriFlagSelected);
}

Set<int> WalkBoxes::GetTrisUsingVert(int vert) const
{
    Set<int> result;
    for (int i = 0; i < mTris.GetSize(); ++i)
        for (int k = 0; k < 3; ++k)
            if (mTris[i].mVerts[k] == vert)
                result.insert(i);
    return result;
}

namespace {

template <class Records>
Set<int> SelectedIndices(const Records& records, uint32_t flag)
{
    Set<int> result;
    for (int i = 0; i < records.GetSize(); ++i)
        if (records[i].mFlags.Has(flag))
            result.insert(i);
    return result;
}

} // namespace

Set<int> WalkBoxes::GetSelectedTris() const
{
    return SelectedIndices(mTris, eTriFlagSelected);
}

Set<int> WalkBoxes::GetSelectedVerts() const
{
    return SelectedIndices(mVerts, eVertFlagSelected);
}

Set<int> WalkBoxes::GetVertsOfSelectedTris() const
{
    Set<int> result;
    for (const Tri& t : mTris)
        if (t.mFlags.Has(eTriFlagSelected))
            for (int k = 0; k < 3; ++k)
                result.insert(t.mVerts[k]);
    return result;
}

int WalkBoxes::PickTri(const Vector3& origin, const Vector3& dir, float* distance) const
{
    int best = -1;
    float bestDistance = 10000000.0f;
    for (int i = 0; i < mTris.GetSize(); ++i) {
        const Tri& t = mTris[i];
        if (t.mFlags.Has(eTriFlagUnusable | eTriFlagNoPick))
            continue;
        const Vector3& n = mNormals[t.mNormal];
        const float nd = Vector3::Dot(n, dir);
        if (nd == 0.0f)
            continue;
        const Vector3 hit = origin - dir * ((Vector3::Dot(n, origin) - Vector3::Dot(n, CornerPos(i, 0))) / nd);
        if (!IsInsideTri(i, hit))
            continue;
        const Vector3 centroid = (CornerPos(i, 0) + CornerPos(i, 1) + CornerPos(i, 2)) / 3.0f;
        Vector3 onRay;
        ClosestPointOnRay(onRay, origin, dir, centroid);
        const float d = Vector3::Distance(onRay, centroid);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    if (distance != nullptr)
        *distance = bestDistance;
    return best;
}

int WalkBoxes::PickVert(const Vector3& origin, const Vector3& dir, float* distance) const
{
    int best = -1;
    float bestDistance = 0.5f;
    for (int i = 0; i < mVerts.GetSize(); ++i) {
        Vector3 onRay;
        ClosestPointOnRay(onRay, origin, dir, mVerts[i].mPos);
        const float d = Vector3::Distance(onRay, mVerts[i].mPos);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    if (distance != nullptr)
        *distance = bestDistance;
    return best;
}

namespace {

// Whether edge k of triangle t joins two vertices of its quad partner.
bool IsQuadDiagonal(const WalkBoxes& boxes, int t, int k)
{
    const int buddy = boxes.mTris[t].mQuadBuddy;
    if (buddy < 0 || buddy >= boxes.mTris.GetSize())
        return false;
    const WalkBoxes::Tri& tri = boxes.mTris[t];
    const WalkBoxes::Tri& other = boxes.mTris[buddy];
    auto uses = [&](int v) { return other.mVerts[0] == v || other.mVerts[1] == v || other.mVerts[2] == v; };
    return uses(tri.mVerts[k]) && uses(tri.mVerts[(k + 1) % 3]);
}

} // namespace

int WalkBoxes::PickEdge(const Vector3& origin, const Vector3& dir, float* distance) const
{
    int best = -1;
    float bestDistance = 0.5f;
    const Vector3 far = origin + dir * 1000.0f;
    for (int i = 0; i < mTris.GetSize(); ++i)
        for (int k = 0; k < 3; ++k) {
            if (IsQuadDiagonal(*this, i, k))
                continue;
            Vector3 onRay;
            Vector3 onEdge;
            ClosestPointsBetweenSegments(origin, far, CornerPos(i, k), CornerPos(i, (k + 1) % 3), onRay, &onEdge);
            const float d = Vector3::Distance(onRay, onEdge);
            if (d < bestDistance) {
                bestDistance = d;
                best = k + i * 256;
            }
        }
    if (distance != nullptr)
        *distance = bestDistance;
    return best;
}

Set<int> WalkBoxes::PickEdgeVerts(const Vector3& origin, const Vector3& dir, float* distance) const
{
    Set<int> result;
    const int edge = PickEdge(origin, dir, distance);
    if (edge < 0)
        return result;
    const Tri& t = mTris[edge / 256];
    result.insert(t.mVerts[edge % 256]);
    result.insert(t.mVerts[(edge % 256 + 1) % 3]);
    return result;
}

void WalkBoxes::ConstrainVertexMove(Vector3& offset, bool snap) const
{
    constexpr float kSnapDistance = 0.05f;
    for (int t = 0; t < mTris.GetSize(); ++t) {
        const Tri& tri = mTris[t];
        for (int k = 0; k < 3 && snap; ++k) {
            const int v = tri.mVerts[k];
            if (!mVerts[v].mFlags.Has(eVertFlagSelected))
                continue;
            const Vector3 moved = mVerts[v].mPos + offset;
            float nearest = kSnapDistance;
            Vector3 target;
            bool found = false;
            if (!mVerts[v].mFlags.Has(eVertFlagSplit))
                for (int w = 0; w < mVerts.GetSize(); ++w) {
                    if (w == v || mVerts[w].mFlags.Has(eVertFlagSelected))
                        continue;
                    const float d = Vector3::Distance(mVerts[w].mPos, moved);
                    if (d < nearest) {
                        nearest = d;
                        target = mVerts[w].mPos;
                        found = true;
                    }
                }
            if (!found)
                for (int u = 0; u < mTris.GetSize(); ++u) {
                    const Tri& other = mTris[u];
                    if (u == t || other.mVerts[0] == v || other.mVerts[1] == v || other.mVerts[2] == v)
                        continue;
                    for (int e = 0; e < 3; ++e) {
                        Vector3 onEdge;
                        ClosestPointOnSegment(onEdge, CornerPos(u, e), CornerPos(u, (e + 1) % 3), moved);
                        const float d = Vector3::Distance(onEdge, moved);
                        if (d < nearest) {
                            nearest = d;
                            target = onEdge;
                            found = true;
                        }
                    }
                }
            if (found)
                offset = target - mVerts[v].mPos;
        }
        if (tri.mNormal < 0 || tri.mNormal >= mNormals.GetSize())
            continue;
        Vector3 p[3];
        for (int c = 0; c < 3; ++c) {
            const Vert& vert = mVerts[tri.mVerts[c]];
            p[c] = vert.mFlags.Has(eVertFlagSelected) ? vert.mPos + offset : vert.mPos;
        }
        const Vector3& n = mNormals[tri.mNormal];
        for (int c = 0; c < 3; ++c)
            if (Vector3::Dot(Vector3::Cross(p[(c + 1) % 3] - p[c], p[(c + 2) % 3] - p[c]), n) < 0.0f) {
                offset = Vector3();
                return;
            }
    }
}

void WalkBoxes::MoveSelectedVerts(const Vector3& offset)
{
    for (Vert& v : mVerts) {
        if (!v.mFlags.Has(eVertFlagSelected))
            continue;
        const float y = v.mPos.y;
        v.mPos += offset;
        if (sHeightLock)
            v.mPos.y = y;
        v.mFlags.Clear(eVertFlagSplit);
    }
    Prepare();
}

void WalkBoxes::SplitSelectedVerts()
{
    mLookup.Clear();
    const int vertCount = mVerts.GetSize();
    for (int v = 0; v < vertCount; ++v) {
        if (!mVerts[v].mFlags.Has(eVertFlagSelected))
            continue;
        bool first = true;
        for (Tri& t : mTris) {
            for (int k = 0; k < 3; ++k) {
                if (t.mVerts[k] != v)
                    continue;
                if (first) {
                    first = false;
                    continue;
                }
                const Vector3 p = mVerts[v].mPos;
                const int copy = AddVert(p.x, p.y, p.z, true);
                mVerts[copy].mFlags.Set(eVertFlagSplit);
                t.mVerts[k] = copy;
            }
        }
    }
}

namespace {

// Removes vertex v, pointing corners at it to replacement (when given) and
// lowering the indices above it.
void RemoveVert(WalkBoxes& boxes, int v, int replacement)
{
    for (WalkBoxes::Tri& t : boxes.mTris)
        for (int k = 0; k < 3; ++k) {
            if (t.mVerts[k] == v)
                t.mVerts[k] = replacement;
            if (t.mVerts[k] > v)
                --t.mVerts[k];
        }
    boxes.mVerts.RemoveElement(v);
}

} // namespace

void WalkBoxes::MergeCoincidentVerts()
{
    mLookup.Clear();
    for (bool merged = true; merged;) {
        merged = false;
        for (int i = 0; i < mVerts.GetSize() && !merged; ++i)
            for (int j = i + 1; j < mVerts.GetSize() && !merged; ++j)
                if ((mVerts[i].mPos - mVerts[j].mPos).LengthSquared() < 1e-12f) {
                    RemoveVert(*this, j, i);
                    merged = true;
                }
    }
}

void WalkBoxes::RemoveTri(int index)
{
    if (index < 0 || index >= mTris.GetSize())
        return;
    mTris.RemoveElement(index);
    mSearch.Forget();
    RemoveUnusedVerts();
}

void WalkBoxes::RemoveUnusedVerts()
{
    mLookup.Clear();
    for (int v = mVerts.GetSize() - 1; v >= 0; --v)
        if (GetTrisUsingVert(v).empty())
            RemoveVert(*this, v, v);
}

bool WalkBoxes::IsInsideTri(int tri, const Vector3& pos) const
{
    const Tri& t = mTris[tri];
    const Vector3& n = mNormals[t.mNormal];
    const Vector3 p = pos - n * (Vector3::Dot(n, pos) - Vector3::Dot(n, CornerPos(tri, 0)));
    for (int k = 0; k < 3; ++k)
        if (Vector3::Dot(Vector3::Cross(mNormals[t.mEdgeInfo[k].mEdgeDir], p - CornerPos(tri, k)), n) < 0.0f)
            return false;
    return true;
}
