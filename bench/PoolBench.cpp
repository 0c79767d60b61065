// The general block pools against the C runtime's malloc, for each pooled
// size and for several counts of live blocks: the blocks are allocated, half
// of them freed in shuffled order and allocated again, then all freed in
// shuffled order. Reports ratio_vs_malloc (malloc's time / the pool's), by
// processor time (see BenchRatio.h).
#include "BenchRatio.h"

#include "core/GPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Churn {
    std::vector<void*> mLive;
    std::vector<size_t> mOrder;

    explicit Churn(size_t live) : mLive(live), mOrder(live)
    {
        for (size_t i = 0; i < live; ++i)
            mOrder[i] = i;
        std::shuffle(mOrder.begin(), mOrder.end(), std::mt19937(7));
    }

    template <class AllocFn, class FreeFn>
    void Run(AllocFn alloc, FreeFn free)
    {
        for (void*& p : mLive)
            p = alloc();
        const size_t half = mOrder.size() / 2;
        for (size_t i = 0; i < half; ++i)
            free(mLive[mOrder[i]]);
        for (size_t i = 0; i < half; ++i)
            mLive[mOrder[i]] = alloc();
        for (size_t i : mOrder)
            free(mLive[i]);
        benchmark::ClobberMemory();
    }
};

void BM_GPool(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const size_t live = static_cast<size_t>(state.range(1));
    GPool* pool = GPool::FindPool(size);
    if (!pool) {
        state.SkipWithError("no pool for this size");
        return;
    }
    Churn churn(live);
    const int64_t runs = benchratio::Run<benchratio::CpuClock>(
        state, "ratio_vs_malloc",
        [&] { churn.Run([&] { return pool->Alloc(size, "bench"); }, [&](void* p) { pool->Free(p); }); },
        [&] { churn.Run([&] { return std::malloc(size); }, [](void* p) { std::free(p); }); });
    state.SetItemsProcessed(state.iterations() * runs * static_cast<int64_t>(live) * 3);
}

void PooledSizes(benchmark::internal::Benchmark* b)
{
    for (int live : {512, 8192, 65536})
        for (int size : {8, 12, 16, 24, 40, 56, 96, 192, 512, 1024})
            b->Args({size, live});
}

} // namespace

// Arguments: block size, live blocks.
BENCHMARK(BM_GPool)->Apply(PooledSizes)->UseManualTime();
