// The global heap, operator new and the range heap against the C runtime's
// malloc, on a mixed pattern of small allocations like the engine's, on 1,
// 2, 4 and 8 threads. Reports ratio_vs_malloc (malloc's time / the heap's),
// each thread timed by its processor time (see BenchRatio.h).
#include "BenchRatio.h"

#include "core/GlobalHeap.h"
#include "core/TlsfHeap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace {

// The fixed seed makes each call return the same sequence, so all threads and runs churn the same
// sizes. They range from 8 to 8 + 247 = 255 bytes.
std::vector<size_t> MakeSizes(size_t count)
{
    std::mt19937 rng(42);
    std::vector<size_t> sizes(count);
    for (size_t& s : sizes)
        s = 8 + rng() % 248;
    return sizes;
}

// The working set of one benchmark thread. mSizes must stay declared before mLive, whose
// initializer reads its length.
struct Churn {
    std::vector<size_t> mSizes = MakeSizes(1024);
    std::vector<void*> mLive = std::vector<void*>(mSizes.size());

    // Each block is freed again before the return, so the heap under test and malloc can take
    // turns on the same mLive.
    template <class AllocFn, class FreeFn>
    void Run(AllocFn alloc, FreeFn free)
    {
        for (size_t i = 0; i < mSizes.size(); ++i)
            mLive[i] = alloc(mSizes[i]);
        for (size_t i = 0; i < mSizes.size(); i += 2)
            free(mLive[i]);
        // Refills the holes mostly with sizes other than those freed, so a heap cannot just hand
        // the same block back: slot 2 takes mSizes[14], slot 148 takes mSizes[1036 % 1024 = 12].
        for (size_t i = 0; i < mSizes.size(); i += 2)
            mLive[i] = alloc(mSizes[(i * 7) % mSizes.size()]);
        for (void* p : mLive)
            free(p);
        benchmark::ClobberMemory();
    }
};

void RunMalloc(Churn& churn)
{
    churn.Run([](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

void BM_GlobalHeap(benchmark::State& state)
{
    Churn churn;
    const int64_t runs = benchratio::Run<benchratio::CpuClock>(
        state, "ratio_vs_malloc",
        [&] { churn.Run([](size_t n) { return GlobalHeap::Alloc(n); }, [](void* p) { GlobalHeap::Free(p); }); },
        [&] { RunMalloc(churn); });
    // A run makes 1024 + 512 allocations and as many frees, 3072 operations, hence the factor 3
    // per size.
    state.SetItemsProcessed(state.iterations() * runs * static_cast<int64_t>(churn.mSizes.size()) * 3);
}

void BM_OperatorNew(benchmark::State& state)
{
    Churn churn;
    const int64_t runs = benchratio::Run<benchratio::CpuClock>(
        state, "ratio_vs_malloc",
        [&] { churn.Run([](size_t n) { return ::operator new(n); }, [](void* p) { ::operator delete(p); }); },
        [&] { RunMalloc(churn); });
    state.SetItemsProcessed(state.iterations() * runs * static_cast<int64_t>(churn.mSizes.size()) * 3);
}

void BM_TlsfHeap(benchmark::State& state)
{
    const size_t size = 0x500000;
    char* range = static_cast<char*>(GlobalHeap::Alloc(size));
    {
        // The inner scope destroys the heap before the range it manages goes back to the global
        // heap. At most 1024 * 255 bytes are live at once, far below the range's 5 MiB.
        TlsfHeap heap;
        heap.Initialize(-1, range, range + size);
        Churn churn;
        const int64_t runs = benchratio::Run<benchratio::CpuClock>(
            state, "ratio_vs_malloc",
            [&] { churn.Run([&](size_t n) { return heap.Alloc(n); }, [&](void* p) { heap.Free(p); }); },
            [&] { RunMalloc(churn); });
        state.SetItemsProcessed(state.iterations() * runs * static_cast<int64_t>(churn.mSizes.size()) * 3);
    }
    GlobalHeap::Free(range);
}

} // namespace

BENCHMARK(BM_GlobalHeap)->ThreadRange(1, 8)->UseManualTime();
BENCHMARK(BM_OperatorNew)->ThreadRange(1, 8)->UseManualTime();
BENCHMARK(BM_TlsfHeap)->UseManualTime();
