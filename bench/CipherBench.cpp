// The engine cipher. The full key schedule, which the archive writer runs
// before every buffer, against copying a keyed cipher, which the archive
// reader does instead (ratio_vs_keyed_copy: the copy's time / the schedule's);
// and enciphering a buffer the size of an archive chunk against copying it
// (ratio_vs_memcpy: the copy's time / the cipher's).
#include "BenchRatio.h"

#include "core/Blowfish.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void BM_InitWithBuiltInKey(benchmark::State& state)
{
    Blowfish cipher, copy;
    Blowfish keyed;
    keyed.InitWithBuiltInKey();
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_keyed_copy",
        [&] {
            cipher.InitWithBuiltInKey();
            benchmark::DoNotOptimize(&cipher);
        },
        [&] {
            copy = keyed;
            benchmark::DoNotOptimize(&copy);
        });
    state.SetItemsProcessed(state.iterations() * runs);
}
BENCHMARK(BM_InitWithBuiltInKey)->UseManualTime();

void BM_Encrypt(benchmark::State& state)
{
    Blowfish cipher;
    cipher.InitWithBuiltInKey();
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)), 0x5A);
    std::vector<uint8_t> target(buffer.size());
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_memcpy",
        [&] {
            cipher.Encrypt(buffer.data(), static_cast<uint32_t>(buffer.size()));
            benchmark::ClobberMemory();
        },
        [&] {
            std::memcpy(target.data(), buffer.data(), buffer.size());
            benchmark::ClobberMemory();
        });
    state.SetBytesProcessed(state.iterations() * runs * state.range(0));
}
BENCHMARK(BM_Encrypt)->Arg(256)->Arg(65536)->UseManualTime();

} // namespace
