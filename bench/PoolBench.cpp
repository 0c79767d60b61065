// The general block pools against the C runtime's malloc, for each pooled
// size: a batch of blocks allocated, half of them freed and allocated again,
// then all freed.
#include "core/GPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kBatch = 512;

template <class AllocFn, class FreeFn>
void Churn(benchmark::State& state, AllocFn alloc, FreeFn free)
{
    std::vector<void*> live(kBatch);
    for (auto _ : state) {
        for (void*& p : live)
            p = alloc();
        for (size_t i = 0; i < kBatch; i += 2)
            free(live[i]);
        for (size_t i = 0; i < kBatch; i += 2)
            live[i] = alloc();
        for (void* p : live)
            free(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch * 3 / 2);
}

void BM_GPool(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    GPool* pool = GPool::FindPool(size);
    if (!pool) {
        state.SkipWithError("no pool for this size");
        return;
    }
    Churn(state, [&] { return pool->Alloc(size, "bench"); }, [&](void* p) { pool->Free(p); });
}

void BM_Malloc(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    Churn(state, [&] { return std::malloc(size); }, [](void* p) { std::free(p); });
}

void PooledSizes(benchmark::internal::Benchmark* b)
{
    for (int size : {8, 12, 16, 24, 40, 56, 96, 192, 512, 1024})
        b->Arg(size);
}

} // namespace

BENCHMARK(BM_GPool)->Apply(PooledSizes);
BENCHMARK(BM_Malloc)->Apply(PooledSizes);
