// The engine cipher: the full key schedule its users run before every buffer,
// and enciphering a buffer the size of an archive chunk.
#include "core/Blowfish.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void BM_InitWithBuiltInKey(benchmark::State& state)
{
    Blowfish cipher;
    for (auto _ : state) {
        cipher.InitWithBuiltInKey();
        benchmark::DoNotOptimize(&cipher);
    }
}
BENCHMARK(BM_InitWithBuiltInKey);

void BM_Encrypt(benchmark::State& state)
{
    Blowfish cipher;
    cipher.InitWithBuiltInKey();
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        cipher.Encrypt(buffer.data(), static_cast<uint32_t>(buffer.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Encrypt)->Arg(256)->Arg(65536);

} // namespace
