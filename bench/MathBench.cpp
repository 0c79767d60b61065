// The math kernels on the per-frame paths: rotating points, blending keys,
// decoding compressed rotations, matrix products and the triangle sorting test.
#include "core/BoundingBox.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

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

void BM_RotateVector(benchmark::State& state)
{
    std::vector<Quaternion> rotations = RandomRotations(1024);
    Vector3 v(1, 2, 3);
    size_t i = 0;
    for (auto _ : state) {
        v = Quaternion::RotateVector(v, rotations[i++ & 1023]);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_RotateVector);

void BM_Slerp(benchmark::State& state)
{
    std::vector<Quaternion> rotations = RandomRotations(1024);
    Quaternion out;
    size_t i = 0;
    for (auto _ : state) {
        Slerp(rotations[i & 1023], rotations[(i + 1) & 1023], 0.3f, out);
        ++i;
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Slerp);

void BM_Decompress32(benchmark::State& state)
{
    std::vector<Quaternion> rotations = RandomRotations(1024);
    std::vector<uint32_t> keys;
    for (Quaternion& q : rotations)
        keys.push_back(q.Compress32());
    Quaternion out;
    size_t i = 0;
    for (auto _ : state) {
        out.Decompress32(keys[i++ & 1023]);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Decompress32);

void BM_MatrixMultiplyInverse(benchmark::State& state)
{
    Matrix4 a, b, out;
    a.Compose(Vector3(1, 2, 3), RandomRotations(1)[0], Vector3(4, 5, 6));
    b.SetPerspectiveFovLH(1.0f, 1.5f, 0.1f, 100.0f);
    for (auto _ : state) {
        a.MultiplyByInverse(b, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MatrixMultiplyInverse);

void BM_BoxIntersectsTriangle(benchmark::State& state)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-3, 3);
    std::vector<Vector3> points(3 * 1024);
    for (Vector3& p : points)
        p = Vector3(u(rng), u(rng), u(rng));
    const BoundingBox box{{-1, -1, -1}, {1, 1, 1}};
    size_t i = 0;
    for (auto _ : state) {
        size_t t = 3 * (i++ & 1023);
        benchmark::DoNotOptimize(box.IntersectsTriangle(points[t], points[t + 1], points[t + 2]));
    }
}
BENCHMARK(BM_BoxIntersectsTriangle);

} // namespace
