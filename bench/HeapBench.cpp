// Global heap and the range heap against the C runtime's malloc, on a mixed
// pattern of small allocations like the engine's.
#include "core/GlobalHeap.h"
#include "core/TlsfHeap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

std::vector<size_t> MakeSizes(size_t count)
{
    std::mt19937 rng(42);
    std::vector<size_t> sizes(count);
    for (size_t& s : sizes)
        s = 8 + rng() % 248;
    return sizes;
}

template <class AllocFn, class FreeFn>
void Churn(benchmark::State& state, AllocFn alloc, FreeFn free)
{
    const std::vector<size_t> sizes = MakeSizes(1024);
    std::vector<void*> live(sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i)
            live[i] = alloc(sizes[i]);
        for (size_t i = 0; i < sizes.size(); i += 2)
            free(live[i]);
        for (size_t i = 0; i < sizes.size(); i += 2)
            live[i] = alloc(sizes[(i * 7) % sizes.size()]);
        for (void* p : live)
            free(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * sizes.size() * 3 / 2);
}

void BM_Malloc(benchmark::State& state)
{
    Churn(state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

void BM_GlobalHeap(benchmark::State& state)
{
    Churn(state, [](size_t n) { return GlobalHeap::Alloc(n); }, [](void* p) { GlobalHeap::Free(p); });
}

void BM_TlsfHeap(benchmark::State& state)
{
    const size_t size = 0x500000;
    char* range = static_cast<char*>(GlobalHeap::Alloc(size));
    TlsfHeap heap;
    heap.Initialize(-1, range, range + size);
    Churn(state, [&](size_t n) { return heap.Alloc(n); }, [&](void* p) { heap.Free(p); });
    GlobalHeap::Free(range);
}

} // namespace

BENCHMARK(BM_Malloc);
BENCHMARK(BM_GlobalHeap);
BENCHMARK(BM_TlsfHeap);
