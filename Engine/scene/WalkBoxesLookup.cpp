#include "scene/WalkBoxesLookup.h"

#include "scene/WalkBoxes.h"

#include <algorithm>
#include <cmath>

namespace {

// Beyond this a position's arithmetic may overflow; such walk boxes and
// points are left to the search of every triangle.
constexpr double kLargest = 1e15;
// The inside test's tolerance (NearestPointOnTri), in units of edge length
// times distance.
constexpr double kInsideTolerance = 0.00001;
// A triangle listed in more cells than this is looked at everywhere.
constexpr int64_t kMostCells = 64;
constexpr int kMostColumns = 2048;
// The plane distance NearestPointOnTri measures is the true one times the
// squared length of the pooled normal; normals further from unit length than
// this are not bounded.
constexpr double kNormalSlack = 0.02;

struct Point {
    double x, y, z;
};

Point ToPoint(const Vector3& v)
{
    return {double(v.x), double(v.y), double(v.z)};
}
Point operator-(const Point& a, const Point& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Point operator+(const Point& a, const Point& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Point operator*(const Point& a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(const Point& a, const Point& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Point Cross(const Point& a, const Point& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Point& a)
{
    return std::sqrt(Dot(a, a));
}

bool IsBounded(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= kLargest &&
           std::fabs(v.y) <= kLargest && std::fabs(v.z) <= kLargest;
}

double LargestPart(const Vector3& v)
{
    return std::max({std::fabs(double(v.x)), std::fabs(double(v.y)), std::fabs(double(v.z))});
}

// Room for rounding in the single-precision test, beyond the exact region.
double Slack(double largest)
{
    return 1e-4 * (1.0 + largest);
}

// A box holding every point that NearestPointOnTri's inside test (radius 0)
// can accept for triangle tri: its outline projected onto the triangle's
// plane, each edge moved out by the tolerance over the edge's length, which
// lies within the outline grown about its incentre. False when the
// triangle's data gives no such bound (a flat or turned-over outline, a
// normal far from unit length, a corner offset that is not finite).
bool BoundTriangle(const WalkBoxes& boxes, int tri, float* lo, float* hi)
{
    const WalkBoxes::Tri& t = boxes.mTris[tri];
    if (t.mFlags.Has(WalkBoxes::eTriFlagBad))
        return false;
    for (int k = 0; k < 3; ++k) {
        // A corner moved by 0 × a scale that is not finite is not a number,
        // and the inside test then accepts every point.
        if (!std::isfinite(t.mVertScales[k]) || !IsBounded(boxes.mNormals[t.mVertOffsets[k]]))
            return false;
    }
    const Point n = ToPoint(boxes.mNormals[t.mNormal]);
    const double n2 = Dot(n, n);
    if (!(std::fabs(n2 - 1.0) <= kNormalSlack))
        return false;
    const double nLength = std::sqrt(n2);
    const Point unit = n * (1.0 / nLength);
    const Point a = ToPoint(boxes.CornerPos(tri, 0));
    const Point b0 = ToPoint(boxes.CornerPos(tri, 1));
    const Point c0 = ToPoint(boxes.CornerPos(tri, 2));
    const Point b = b0 - unit * Dot(unit, b0 - a);
    const Point c = c0 - unit * Dot(unit, c0 - a);
    const double ab = Length(b - a), bc = Length(c - b), ca = Length(a - c);
    const double area2 = Dot(Cross(b - a, c - a), unit);
    const double perimeter = ab + bc + ca;
    if (!(area2 > 0.0) || !(perimeter > 0.0))
        return false;
    const double inradius = area2 / perimeter;
    const Point centre = (a * bc + b * ca + c * ab) * (1.0 / perimeter);
    const double reach = std::max({Length(a - centre), Length(b - centre), Length(c - centre)});
    const double shortest = std::min({ab, bc, ca});
    const double grow = 1.01 * kInsideTolerance / (nLength * shortest) * reach / inradius;
    if (!std::isfinite(grow) || grow > 1e6)
        return false;
    const double largest = std::max({LargestPart(boxes.CornerPos(tri, 0)), LargestPart(boxes.CornerPos(tri, 1)),
                                     LargestPart(boxes.CornerPos(tri, 2))});
    const double margin = grow + Slack(largest);
    const Point corners[3] = {a, b, c};
    for (int axis = 0; axis < 3; ++axis) {
        double low = 0.0, high = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double v = axis == 0 ? corners[k].x : axis == 1 ? corners[k].y : corners[k].z;
            low = k == 0 ? v : std::min(low, v);
            high = k == 0 ? v : std::max(high, v);
        }
        lo[axis] = float(low - margin);
        hi[axis] = float(high + margin);
    }
    return true;
}

} // namespace

void WalkBoxesLookup::Clear()
{
    mbBuilt = false;
    mTriCount = 0;
    mVertCount = 0;
    mBounds.clear();
    mEverywhere.clear();
    mColumns = 0;
    mRows = 0;
    mCellStart.clear();
    mCellTris.clear();
}

void WalkBoxesLookup::Build(const WalkBoxes& boxes)
{
    Clear();
    const int count = boxes.mTris.GetSize();
    const int verts = boxes.mVerts.GetSize();
    const int normals = boxes.mNormals.GetSize();
    for (int i = 0; i < count; ++i) {
        const WalkBoxes::Tri& t = boxes.mTris[i];
        if (t.mNormal < 0 || t.mNormal >= normals || !IsBounded(boxes.mNormals[t.mNormal]))
            return;
        for (int k = 0; k < 3; ++k)
            if (t.mVerts[k] < 0 || t.mVerts[k] >= verts || t.mVertOffsets[k] < 0 || t.mVertOffsets[k] >= normals ||
                !IsBounded(boxes.CornerPos(i, k)))
                return;
    }

    mBounds.resize(size_t(count));
    std::vector<bool> bounded(size_t(count), false);
    double minX = 0.0, maxX = 0.0, minZ = 0.0, maxZ = 0.0;
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        Bounds& b = mBounds[size_t(i)];
        if (!BoundTriangle(boxes, i, b.mMin, b.mMax)) {
            mEverywhere.push_back(i);
            continue;
        }
        bounded[size_t(i)] = true;
        minX = listed == 0 ? b.mMin[0] : std::min(minX, double(b.mMin[0]));
        maxX = listed == 0 ? b.mMax[0] : std::max(maxX, double(b.mMax[0]));
        minZ = listed == 0 ? b.mMin[2] : std::min(minZ, double(b.mMin[2]));
        maxZ = listed == 0 ? b.mMax[2] : std::max(maxZ, double(b.mMax[2]));
        ++listed;
    }

    if (listed > 0) {
        // About one cell per triangle over the floor's extent.
        const double width = maxX - minX, depth = maxZ - minZ;
        double size = width * depth > 0.0 ? std::sqrt(width * depth / listed) : std::max(width, depth) / listed;
        size = std::max(size, std::max(width, depth) / kMostColumns);
        if (!(size > 0.0) || !std::isfinite(size))
            size = 1.0;
        mOriginX = float(minX);
        mOriginZ = float(minZ);
        mCellSize = float(size);
        mColumns = int(std::min(double(kMostColumns), std::floor(width / size))) + 1;
        mRows = int(std::min(double(kMostColumns), std::floor(depth / size))) + 1;
        auto column = [this](double x) {
            return int(std::clamp(std::floor((x - mOriginX) / mCellSize), 0.0, double(mColumns - 1)));
        };
        auto row = [this](double z) {
            return int(std::clamp(std::floor((z - mOriginZ) / mCellSize), 0.0, double(mRows - 1)));
        };
        mCellStart.assign(size_t(mColumns) * size_t(mRows) + 1, 0);
        // Twice over the triangles: count each cell's, then place them.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<int> next;
            if (pass == 1) {
                for (size_t c = 1; c < mCellStart.size(); ++c)
                    mCellStart[c] += mCellStart[c - 1];
                mCellTris.resize(size_t(mCellStart.back()));
                next.assign(mCellStart.begin(), mCellStart.end() - 1);
            }
            for (int i = 0; i < count; ++i) {
                if (!bounded[size_t(i)])
                    continue;
                const Bounds& b = mBounds[size_t(i)];
                const int x0 = column(b.mMin[0]), x1 = column(b.mMax[0]);
                const int z0 = row(b.mMin[2]), z1 = row(b.mMax[2]);
                if (int64_t(x1 - x0 + 1) * int64_t(z1 - z0 + 1) > kMostCells) {
                    if (pass == 0)
                        mEverywhere.push_back(i);
                    continue;
                }
                for (int z = z0; z <= z1; ++z)
                    for (int x = x0; x <= x1; ++x) {
                        const size_t cell = size_t(z) * size_t(mColumns) + size_t(x);
                        if (pass == 0)
                            ++mCellStart[cell + 1];
                        else
                            mCellTris[size_t(next[cell]++)] = i;
                    }
            }
        }
    }
    mTriCount = count;
    mVertCount = verts;
    mbBuilt = true;
}

float WalkBoxesLookup::DistanceTo(const Bounds& bounds, const Vector3& pos)
{
    const float p[3] = {pos.x, pos.y, pos.z};
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double out = std::max({double(bounds.mMin[axis]) - p[axis], 0.0, p[axis] - double(bounds.mMax[axis])});
        sum += out * out;
    }
    return float(std::sqrt(sum));
}

bool WalkBoxesLookup::FindTriangle(const WalkBoxes& boxes, const Vector3& pos, int& tri) const
{
    if (!mbBuilt || boxes.mTris.GetSize() != mTriCount || boxes.mVerts.GetSize() != mVertCount || !IsBounded(pos))
        return false;
    // A triangle whose box lies further than the best distance so far, with
    // room for rounding and for a pooled normal's length, cannot do better.
    const double slack = Slack(LargestPart(pos));
    int best = -1;
    float bestDistance = 0.0f;
    auto beyond = [&](double lowest) { return best >= 0 && lowest * (1.0 - kNormalSlack) - slack > bestDistance; };
    auto consider = [&](int t) {
        Vector3 projected;
        if (!boxes.NearestPointOnTri(t, pos, 0.0f, &projected, true))
            return;
        const float d = Vector3::Distance(projected, pos);
        if (best < 0 || d < bestDistance || (d == bestDistance && t < best)) {
            best = t;
            bestDistance = d;
        }
    };
    for (const int t : mEverywhere)
        consider(t);

    if (mColumns > 0) {
        // Rings of cells around the point's cell, nearest first, until a ring
        // lies further than the best answer.
        constexpr double kFar = 1e12;
        const int64_t cx = int64_t(std::clamp(std::floor((double(pos.x) - mOriginX) / mCellSize), -kFar, kFar));
        const int64_t cz = int64_t(std::clamp(std::floor((double(pos.z) - mOriginZ) / mCellSize), -kFar, kFar));
        const int64_t lastColumn = mColumns - 1, lastRow = mRows - 1;
        const int64_t first = std::max({int64_t(0), -cx, cx - lastColumn, -cz, cz - lastRow});
        const int64_t last = std::max({cx, lastColumn - cx, cz, lastRow - cz});
        auto visit = [&](int64_t x, int64_t z) {
            const size_t cell = size_t(z) * size_t(mColumns) + size_t(x);
            for (int i = mCellStart[cell]; i < mCellStart[cell + 1]; ++i) {
                const int t = mCellTris[size_t(i)];
                if (!beyond(DistanceTo(mBounds[size_t(t)], pos)))
                    consider(t);
            }
        };
        for (int64_t r = first; r <= last; ++r) {
            // Every cell of ring r lies at least r - 1 cells away.
            if (r >= 1 && beyond(double(r - 1) * mCellSize))
                break;
            for (const int64_t z : {cz - r, cz + r}) {
                if (z >= 0 && z <= lastRow)
                    for (int64_t x = std::max(cx - r, int64_t(0)); x <= std::min(cx + r, lastColumn); ++x)
                        visit(x, z);
                if (r == 0)
                    break;
            }
            for (const int64_t x : {cx - r, cx + r}) {
                if (r == 0 || x < 0 || x > lastColumn)
                    continue;
                for (int64_t z = std::max(cz - r + 1, int64_t(0)); z <= std::min(cz + r - 1, lastRow); ++z)
                    visit(x, z);
            }
        }
    }
    tri = best;
    return true;
}
