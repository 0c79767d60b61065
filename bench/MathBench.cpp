// The math kernels on the per-frame paths: rotating points, blending keys,
// decoding compressed rotations, matrix products and the triangle sorting
// test. Each runs against a textbook form of the same computation written
// here (the anchor): ratio_vs_textbook is the textbook form's time / ours.
#include "BenchRatio.h"

#include "core/BoundingBox.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr size_t kCount = 1024;

// Four normally distributed components, normalized, give directions spread evenly over the unit
// sphere, so no rotation is favoured. The seed is fixed: a shorter list is the start of a longer
// one.
std::vector<Quaternion> RandomRotations(size_t count)
{
    std::mt19937 rng(1);
    std::normal_distribution<float> n;
    std::vector<Quaternion> out(count);
    for (Quaternion& q : out) {
        q = Quaternion(n(rng), n(rng), n(rng), n(rng));
        q.Normalize();
    }
    return out;
}

// The Hamilton product, with w the last component. Order matters: (1,0,0,0) times (0,1,0,0) gives
// (0,0,1,0), and swapping the two gives (0,0,-1,0).
Quaternion Product(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// q (v, 0) q*: two full quaternion products.
Vector3 TextbookRotate(const Vector3& v, const Quaternion& q)
{
    // q must have unit length, since only then is the conjugate its inverse; a q of length 2 would
    // scale the vector by 4. The w of the result is zero but for rounding and is dropped.
    const Quaternion r = Product(Product(q, Quaternion(v.x, v.y, v.z, 0.0f)), q.Conjugate());
    return {r.x, r.y, r.z};
}

// The shorter arc, sin-weighted; linear when the two are nearly the same.
Quaternion TextbookSlerp(const Quaternion& a, Quaternion b, float t)
{
    float c = Quaternion::Dot(a, b);
    // q and -q are the same rotation. A negative dot product means that b lies on the far side, so
    // negating it, and c with it, takes the shorter way.
    if (c < 0.0f) {
        c = -c;
        b = Quaternion(-b.x, -b.y, -b.z, -b.w);
    }
    float wa = 1.0f - t, wb = t;
    // Near c = 1 the sine goes to zero and the division below loses its precision; a c rounded to
    // just above 1 would also make acos return NaN. Such pairs keep the linear weights. Otherwise,
    // with c = 0 and t = 0.3, the angle is 90 degrees and the weights are sin 63 = 0.891 and sin
    // 27 = 0.454.
    if (c < 0.9999f) {
        const float angle = std::acos(c);
        const float s = std::sin(angle);
        wa = std::sin((1.0f - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

// Gauss-Jordan elimination with partial pivoting, then the product.
void TextbookMultiplyByInverse(const Matrix4& a, const Matrix4& b, Matrix4& out)
{
    // The left half starts as b and the right half as the identity. The row operations that turn
    // the left into the identity turn the right into b's inverse. b must be invertible, or a pivot
    // becomes zero.
    float m[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            m[r][c] = b(r, c);
            m[r][c + 4] = r == c ? 1.0f : 0.0f;
        }
    for (int c = 0; c < 4; ++c) {
        // Taking the largest remaining value of the column as the pivot avoids dividing by zero or
        // by a tiny number, which would magnify rounding errors. If the row is already in place,
        // the swap changes nothing.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                pivot = r;
        for (int k = 0; k < 8; ++k)
            std::swap(m[c][k], m[pivot][k]);
        // Taken before the loop, which overwrites m[c][c] with 1.
        const float scale = 1.0f / m[c][c];
        for (int k = 0; k < 8; ++k)
            m[c][k] *= scale;
        for (int r = 0; r < 4; ++r) {
            // Subtracting the pivot row from itself would wipe it out.
            if (r == c)
                continue;
            // Copied first, because the loop sets m[r][c] to zero at k = c, while the later
            // columns still need the factor.
            const float f = m[r][c];
            for (int k = 0; k < 8; ++k)
                m[r][k] -= f * m[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a(r, k) * m[k][c + 4];
            // out must not be the same matrix as a, whose row r is still read for the later
            // columns. It may be b, which was copied into m at the start.
            out(r, c) = sum;
        }
}

// The separating-axis test: the box's three axes, the triangle's normal and
// the nine cross products of edges.
bool TextbookBoxTriangle(const BoundingBox& box, const Vector3& a, const Vector3& b, const Vector3& c)
{
    // With the triangle moved so that the box is centred on the origin, the box's projection on an
    // axis is simply the interval from -r to r.
    const Vector3 center = (box.mMin + box.mMax) * 0.5f;
    const Vector3 half = (box.mMax - box.mMin) * 0.5f;
    const Vector3 v[3] = {a - center, b - center, c - center};
    const Vector3 edges[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    const Vector3 units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The axis need not be normalized, as its length scales both sides alike: for half (1,1,1) and
    // axis (1,1,0), r is 2. A zero axis, from parallel edges, compares 0 with 0 and separates
    // nothing. The comparisons are strict, so a triangle that just touches the box counts as
    // intersecting.
    auto separated = [&](const Vector3& axis) {
        const float p0 = Vector3::Dot(v[0], axis), p1 = Vector3::Dot(v[1], axis), p2 = Vector3::Dot(v[2], axis);
        const float r = half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z);
        return std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r;
    };
    for (const Vector3& u : units)
        if (separated(u))
            return false;
    if (separated(Vector3::Cross(edges[0], edges[1])))
        return false;
    for (const Vector3& u : units)
        for (const Vector3& e : edges)
            if (separated(Vector3::Cross(u, e)))
                return false;
    // None of the 3 + 1 + 9 axes separates the two, which for convex shapes proves that they
    // overlap.
    return true;
}

void BM_RotateVector(benchmark::State& state)
{
    const std::vector<Quaternion> rotations = RandomRotations(kCount);
    // Each rotation takes the previous result as its input, so the calls form a chain and cannot
    // overlap freely: this times the latency of a rotation. The two sides keep separate vectors,
    // which carry over from run to run.
    Vector3 v(1, 2, 3), w(1, 2, 3);
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_textbook",
        [&] {
            for (const Quaternion& q : rotations)
                v = Quaternion::RotateVector(v, q);
            benchmark::DoNotOptimize(v);
        },
        [&] {
            for (const Quaternion& q : rotations)
                w = TextbookRotate(w, q);
            benchmark::DoNotOptimize(w);
        });
    state.SetItemsProcessed(state.iterations() * runs * static_cast<int64_t>(kCount));
}
BENCHMARK(BM_RotateVector)->UseManualTime();

void BM_Slerp(benchmark::State& state)
{
    const std::vector<Quaternion> rotations = RandomRotations(kCount);
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_textbook",
        [&] {
            Quaternion out;
            // Blends neighbouring rotations, so 1024 keys make 1023 pairs, the number counted as
            // items below.
            for (size_t i = 0; i + 1 < kCount; ++i) {
                Slerp(rotations[i], rotations[i + 1], 0.3f, out);
                benchmark::DoNotOptimize(out);
            }
        },
        [&] {
            for (size_t i = 0; i + 1 < kCount; ++i) {
                Quaternion out = TextbookSlerp(rotations[i], rotations[i + 1], 0.3f);
                benchmark::DoNotOptimize(out);
            }
        });
    state.SetItemsProcessed(state.iterations() * runs * static_cast<int64_t>(kCount - 1));
}
BENCHMARK(BM_Slerp)->UseManualTime();

// Against keys kept as four floats and normalized when read.
void BM_Decompress32(benchmark::State& state)
{
    std::vector<Quaternion> rotations = RandomRotations(kCount);
    std::vector<uint32_t> keys;
    for (Quaternion& q : rotations)
        keys.push_back(q.Compress32());
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_textbook",
        [&] {
            Quaternion out;
            for (uint32_t key : keys) {
                out.Decompress32(key);
                benchmark::DoNotOptimize(out);
            }
        },
        [&] {
            for (const Quaternion& q : rotations) {
                // Works on a copy, so the stored key stays as it was and each run normalizes the
                // same input.
                Quaternion out = q;
                out.Normalize();
                benchmark::DoNotOptimize(out);
            }
        });
    state.SetItemsProcessed(state.iterations() * runs * static_cast<int64_t>(kCount));
}
BENCHMARK(BM_Decompress32)->UseManualTime();

void BM_MatrixMultiplyInverse(benchmark::State& state)
{
    Matrix4 a, b, out, textbookOut;
    a.Compose(Vector3(1, 2, 3), RandomRotations(1)[0], Vector3(4, 5, 6));
    // A perspective matrix has an inverse, as the elimination in the textbook form requires.
    b.SetPerspectiveFovLH(1.0f, 1.5f, 0.1f, 100.0f);
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_textbook",
        [&] {
            a.MultiplyByInverse(b, out);
            benchmark::DoNotOptimize(out);
        },
        [&] {
            TextbookMultiplyByInverse(a, b, textbookOut);
            benchmark::DoNotOptimize(textbookOut);
        });
    state.SetItemsProcessed(state.iterations() * runs);
}
BENCHMARK(BM_MatrixMultiplyInverse)->UseManualTime();

void BM_BoxIntersectsTriangle(benchmark::State& state)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-3, 3);
    std::vector<Vector3> points(3 * kCount);
    // Coordinates from -3 to 3 against a box from -1 to 1 give a mix of early and late exits. All
    // three corners lie beyond the same face with a chance of 1/27, so the box's own axes reject
    // about 1 - (25/27)^3 = 21% of the triangles.
    for (Vector3& p : points)
        p = Vector3(u(rng), u(rng), u(rng));
    const BoundingBox box{{-1, -1, -1}, {1, 1, 1}};
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_textbook",
        [&] {
            // Summing the results and handing over the total keeps the compiler from dropping the
            // tests as unused.
            int hits = 0;
            for (size_t t = 0; t < points.size(); t += 3)
                hits += box.IntersectsTriangle(points[t], points[t + 1], points[t + 2]) ? 1 : 0;
            benchmark::DoNotOptimize(hits);
        },
        [&] {
            int hits = 0;
            for (size_t t = 0; t < points.size(); t += 3)
                hits += TextbookBoxTriangle(box, points[t], points[t + 1], points[t + 2]) ? 1 : 0;
            benchmark::DoNotOptimize(hits);
        });
    state.SetItemsProcessed(state.iterations() * runs * static_cast<int64_t>(kCount));
}
BENCHMARK(BM_BoxIntersectsTriangle)->UseManualTime();

} // namespace
