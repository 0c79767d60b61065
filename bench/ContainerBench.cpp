// The engine containers against the standard ones with their default allocator
// (which also reaches the global heap, through operator new) for the engine's
// common operations: append, indexed read, insert and find by key, and
// iteration, typed and through ContainerInterface.
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Set.h"

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <vector>

namespace {

// Keys in a scattered but repeatable order.
std::vector<int> ScatteredKeys(int count)
{
    std::vector<int> keys(count);
    uint32_t x = 12345;
    for (int i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u;
        keys[i] = int(x >> 8);
    }
    return keys;
}

void BM_DCArrayAppend(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        DCArray<int> array;
        for (int i = 0; i < count; ++i)
            array.Add(i);
        benchmark::DoNotOptimize(array.GetData());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_VectorAppend(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        std::vector<int> vector;
        for (int i = 0; i < count; ++i)
            vector.push_back(i);
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_DCArrayIndexedRead(benchmark::State& state)
{
    const int count = int(state.range(0));
    DCArray<int> array;
    for (int i = 0; i < count; ++i)
        array.Add(i);
    for (auto _ : state) {
        long sum = 0;
        for (int i = 0; i < count; ++i)
            sum += array[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_DCArrayInterfaceRead(benchmark::State& state)
{
    const int count = int(state.range(0));
    DCArray<int> array;
    for (int i = 0; i < count; ++i)
        array.Add(i);
    ContainerInterface& container = array;
    for (auto _ : state) {
        long sum = 0;
        for (int i = 0; i < count; ++i)
            sum += *static_cast<int*>(container.GetElement(i));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_VectorIndexedRead(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::vector<int> vector(count);
    for (int i = 0; i < count; ++i)
        vector[i] = i;
    for (auto _ : state) {
        long sum = 0;
        for (int i = 0; i < count; ++i)
            sum += vector[size_t(i)];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <class M>
void MapInsert(benchmark::State& state)
{
    const std::vector<int> keys = ScatteredKeys(int(state.range(0)));
    for (auto _ : state) {
        M map;
        for (int key : keys)
            map[key] = key;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class M>
void MapFind(benchmark::State& state)
{
    const std::vector<int> keys = ScatteredKeys(int(state.range(0)));
    M map;
    for (int key : keys)
        map[key] = key;
    for (auto _ : state) {
        long sum = 0;
        for (int key : keys)
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class M>
void MapIterate(benchmark::State& state)
{
    const std::vector<int> keys = ScatteredKeys(int(state.range(0)));
    M map;
    for (int key : keys)
        map[key] = key;
    for (auto _ : state) {
        long sum = 0;
        for (const auto& entry : map)
            sum += entry.second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The reflected walk with the node cursor: linear, like the typed one.
void BM_MapInterfaceWalk(benchmark::State& state)
{
    const std::vector<int> keys = ScatteredKeys(int(state.range(0)));
    Map<int, int> map;
    for (int key : keys)
        map[key] = key;
    ContainerInterface& container = map;
    for (auto _ : state) {
        long sum = 0;
        void* cursor = container.AllocateIterator();
        do
            sum += *static_cast<int*>(container.GetElementAtIterator(cursor));
        while (container.IteratorNext(cursor));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class S>
void SetInsertFind(benchmark::State& state)
{
    const std::vector<int> keys = ScatteredKeys(int(state.range(0)));
    for (auto _ : state) {
        S set;
        for (int key : keys)
            set.insert(key);
        long found = 0;
        for (int key : keys)
            found += set.find(key) != set.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class S>
void SetIterate(benchmark::State& state)
{
    const std::vector<int> keys = ScatteredKeys(int(state.range(0)));
    S set;
    for (int key : keys)
        set.insert(key);
    for (auto _ : state) {
        long sum = 0;
        for (int key : set)
            sum += key;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EngineMapInsert(benchmark::State& state) { MapInsert<Map<int, int>>(state); }
void BM_StdMapInsert(benchmark::State& state) { MapInsert<std::map<int, int>>(state); }
void BM_EngineMapFind(benchmark::State& state) { MapFind<Map<int, int>>(state); }
void BM_StdMapFind(benchmark::State& state) { MapFind<std::map<int, int>>(state); }
void BM_EngineMapIterate(benchmark::State& state) { MapIterate<Map<int, int>>(state); }
void BM_StdMapIterate(benchmark::State& state) { MapIterate<std::map<int, int>>(state); }

void BM_EngineSetInsertFind(benchmark::State& state) { SetInsertFind<Set<int>>(state); }
void BM_StdSetInsertFind(benchmark::State& state) { SetInsertFind<std::set<int>>(state); }
void BM_EngineSetIterate(benchmark::State& state) { SetIterate<Set<int>>(state); }
void BM_StdSetIterate(benchmark::State& state) { SetIterate<std::set<int>>(state); }

} // namespace

BENCHMARK(BM_DCArrayAppend)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_VectorAppend)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_DCArrayIndexedRead)->Arg(1024)->Arg(65536);
BENCHMARK(BM_DCArrayInterfaceRead)->Arg(1024)->Arg(65536);
BENCHMARK(BM_VectorIndexedRead)->Arg(1024)->Arg(65536);
BENCHMARK(BM_EngineMapInsert)->Arg(64)->Arg(4096);
BENCHMARK(BM_StdMapInsert)->Arg(64)->Arg(4096);
BENCHMARK(BM_EngineMapFind)->Arg(64)->Arg(4096);
BENCHMARK(BM_StdMapFind)->Arg(64)->Arg(4096);
BENCHMARK(BM_EngineMapIterate)->Arg(64)->Arg(4096);
BENCHMARK(BM_StdMapIterate)->Arg(64)->Arg(4096);
BENCHMARK(BM_MapInterfaceWalk)->Arg(64)->Arg(4096);
BENCHMARK(BM_EngineSetInsertFind)->Arg(64)->Arg(4096);
BENCHMARK(BM_StdSetInsertFind)->Arg(64)->Arg(4096);
BENCHMARK(BM_EngineSetIterate)->Arg(64)->Arg(4096);
BENCHMARK(BM_StdSetIterate)->Arg(64)->Arg(4096);
