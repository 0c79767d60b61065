// The engine containers against the standard ones with their default allocator
// (which also reaches the global heap, through operator new) for the engine's
// common operations: append, indexed read, insert and find by key, and
// iteration, typed and through ContainerInterface. Reports ratio_vs_std (the
// standard container's time / the engine container's).
#include "BenchRatio.h"

#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Set.h"

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <type_traits>
#include <vector>

namespace {

// Keys in a scattered but repeatable order.
std::vector<int> ScatteredKeys(int count)
{
    std::vector<int> keys(count);
    // The seed is fixed, so calls with the same count return the same keys and a benchmark can be
    // repeated on identical input.
    uint32_t x = 12345;
    for (int i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on; a signed x would
        // overflow. The first step from 12345 gives 87628868, so the first key is 342300.
        x = x * 1664525u + 1013904223u;
        // The low bits of such a sequence repeat with short periods, so the low eight are dropped.
        // Keys lie between 0 and 2^24 - 1 and never turn negative in the cast. Nothing here
        // removes duplicates.
        keys[i] = int(x >> 8);
    }
    return keys;
}

// Starts from an empty array with no reserve, so the time covers growth and, on return,
// destruction as well as the appends.
template <class Array>
void Append(int count)
{
    Array array;
    // The branch must be chosen at compile time: std::vector has no Add, so a plain if would not
    // compile for it.
    if constexpr (std::is_same_v<Array, std::vector<int>>) {
        for (int i = 0; i < count; ++i)
            array.push_back(i);
        benchmark::DoNotOptimize(array.data());
    } else {
        for (int i = 0; i < count; ++i)
            array.Add(i);
        benchmark::DoNotOptimize(array.GetData());
    }
}

void BM_DCArrayAppend(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_std", [&] { Append<DCArray<int>>(count); }, [&] { Append<std::vector<int>>(count); });
    state.SetItemsProcessed(state.iterations() * runs * count);
}

template <class Array>
long SumByIndex(const Array& array, int count)
{
    // The largest count in use, 65536, sums 0 to 65535 to 2147450880, which still fits where long
    // has 32 bits. One more element would pass 2147483647.
    long sum = 0;
    for (int i = 0; i < count; ++i)
        sum += array[i];
    return sum;
}

// Typed (argument 0) and through ContainerInterface (argument 1), against
// std::vector's indexing.
void BM_DCArrayIndexedRead(benchmark::State& state)
{
    const int count = int(state.range(0));
    const bool throughInterface = state.range(1) != 0;
    DCArray<int> array;
    std::vector<int> vector(count);
    for (int i = 0; i < count; ++i) {
        array.Add(i);
        vector[size_t(i)] = i;
    }
    // A view of the same array, so both modes read the same elements and differ only in how they
    // reach them.
    ContainerInterface& container = array;
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_std",
        [&] {
            long sum = 0;
            // Tested once per pass, outside the element loops, so the choice adds no cost per
            // element.
            if (throughInterface) {
                for (int i = 0; i < count; ++i)
                    sum += *static_cast<int*>(container.GetElement(i));
            } else {
                sum = SumByIndex(array, count);
            }
            benchmark::DoNotOptimize(sum);
        },
        [&] { benchmark::DoNotOptimize(SumByIndex(vector, count)); });
    state.SetItemsProcessed(state.iterations() * runs * count);
}

// A repeated key just writes the same value again, so the map can end up with fewer entries than
// there are keys.
template <class M>
void FillMap(M& map, const std::vector<int>& keys)
{
    for (int key : keys)
        map[key] = key;
}

void BM_MapInsert(benchmark::State& state)
{
    const std::vector<int> keys = ScatteredKeys(int(state.range(0)));
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_std",
        [&] {
            // The map lives inside the timed lambda, so its destruction counts too, as it does for
            // std::map below.
            Map<int, int> map;
            FillMap(map, keys);
            benchmark::DoNotOptimize(map.size());
        },
        [&] {
            std::map<int, int> map;
            FillMap(map, keys);
            benchmark::DoNotOptimize(map.size());
        });
    state.SetItemsProcessed(state.iterations() * runs * state.range(0));
}

// Every key must be present, because the result of find is dereferenced without a check against
// end(). BM_MapFind meets this by filling both maps from the same keys it looks up.
template <class M>
long FindAll(const M& map, const std::vector<int>& keys)
{
    long sum = 0;
    for (int key : keys)
        sum += map.find(key)->second;
    return sum;
}

template <class C>
long SumValues(const C& container)
{
    long sum = 0;
    for (const auto& entry : container) {
        // entry is a const reference, so its type is decayed before the comparison. Sets of int
        // add the element itself, maps add the mapped value.
        if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, int>)
            sum += entry;
        else
            sum += entry.second;
    }
    return sum;
}

void BM_MapFind(benchmark::State& state)
{
    const std::vector<int> keys = ScatteredKeys(int(state.range(0)));
    Map<int, int> map;
    std::map<int, int> stdMap;
    FillMap(map, keys);
    FillMap(stdMap, keys);
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_std", [&] { benchmark::DoNotOptimize(FindAll(map, keys)); },
        [&] { benchmark::DoNotOptimize(FindAll(stdMap, keys)); });
    state.SetItemsProcessed(state.iterations() * runs * state.range(0));
}

// Typed (argument 0) and the reflected walk with the node cursor (argument
// 1), against std::map's iteration.
void BM_MapIterate(benchmark::State& state)
{
    const std::vector<int> keys = ScatteredKeys(int(state.range(0)));
    const bool throughInterface = state.range(1) != 0;
    Map<int, int> map;
    std::map<int, int> stdMap;
    FillMap(map, keys);
    FillMap(stdMap, keys);
    ContainerInterface& container = map;
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_std",
        [&] {
            long sum = 0;
            if (throughInterface) {
                void* cursor = container.AllocateIterator();
                // The first element is read before the cursor moves, so the map must not be empty;
                // the smallest registered size is 64 keys.
                do
                    sum += *static_cast<int*>(container.GetElementAtIterator(cursor));
                while (container.IteratorNext(cursor));
            } else {
                sum = SumValues(map);
            }
            benchmark::DoNotOptimize(sum);
        },
        [&] { benchmark::DoNotOptimize(SumValues(stdMap)); });
    state.SetItemsProcessed(state.iterations() * runs * state.range(0));
}

template <class S>
long InsertFind(const std::vector<int>& keys)
{
    S set;
    for (int key : keys)
        set.insert(key);
    long found = 0;
    // Looks up the keys just inserted, duplicates included, so the result equals keys.size()
    // rather than the set's size.
    for (int key : keys)
        found += set.find(key) != set.end();
    return found;
}

void BM_SetInsertFind(benchmark::State& state)
{
    const std::vector<int> keys = ScatteredKeys(int(state.range(0)));
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_std", [&] { benchmark::DoNotOptimize(InsertFind<Set<int>>(keys)); },
        [&] { benchmark::DoNotOptimize(InsertFind<std::set<int>>(keys)); });
    state.SetItemsProcessed(state.iterations() * runs * state.range(0));
}

void BM_SetIterate(benchmark::State& state)
{
    const std::vector<int> keys = ScatteredKeys(int(state.range(0)));
    Set<int> set;
    std::set<int> stdSet;
    // Filled before the timed part, so only the walk is measured, and both sets hold the same
    // keys.
    for (int key : keys) {
        set.insert(key);
        stdSet.insert(key);
    }
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_std", [&] { benchmark::DoNotOptimize(SumValues(set)); },
        [&] { benchmark::DoNotOptimize(SumValues(stdSet)); });
    state.SetItemsProcessed(state.iterations() * runs * state.range(0));
}

} // namespace

BENCHMARK(BM_DCArrayAppend)->Arg(16)->Arg(1024)->Arg(65536)->UseManualTime();
// The product registers four cases: each count in range(0) paired with typed (0) and interface (1)
// access in range(1).
BENCHMARK(BM_DCArrayIndexedRead)->ArgsProduct({{1024, 65536}, {0, 1}})->UseManualTime();
BENCHMARK(BM_MapInsert)->Arg(64)->Arg(4096)->UseManualTime();
BENCHMARK(BM_MapFind)->Arg(64)->Arg(4096)->UseManualTime();
BENCHMARK(BM_MapIterate)->ArgsProduct({{64, 4096}, {0, 1}})->UseManualTime();
BENCHMARK(BM_SetInsertFind)->Arg(64)->Arg(4096)->UseManualTime();
BENCHMARK(BM_SetIterate)->Arg(64)->Arg(4096)->UseManualTime();
