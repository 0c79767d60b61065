// String against std::string: appending and comparing short (inline) and long
// texts.
#include "core/String.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kShortPiece = "ab";
constexpr const char* kLongPiece = "a piece of text of forty characters ----";

// Appends pieces until the text reaches the target length, starting empty.
template <class Text>
void Append(benchmark::State& state, const char* piece, size_t target)
{
    // Hidden from the optimiser so neither type gets a constant-length copy.
    benchmark::DoNotOptimize(piece);
    for (auto _ : state) {
        Text text;
        while (text.size() < target)
            text += piece;
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// Compares pairs of equal-length texts that differ only in their last
// character, so every comparison reads the whole text.
template <class Text>
void Compare(benchmark::State& state, size_t length)
{
    std::vector<Text> texts;
    for (int i = 0; i < 16; ++i) {
        Text t(length - 1, 'k');
        t += static_cast<char>('a' + i);
        texts.push_back(t);
    }
    for (auto _ : state) {
        int less = 0;
        for (size_t i = 0; i < texts.size(); ++i)
            for (size_t j = 0; j < texts.size(); ++j)
                less += texts[i] < texts[j] ? 1 : 0;
        benchmark::DoNotOptimize(less);
    }
    state.SetItemsProcessed(state.iterations() * texts.size() * texts.size());
}

void StringAppendShort(benchmark::State& s) { Append<String>(s, kShortPiece, 14); }
void StdStringAppendShort(benchmark::State& s) { Append<std::string>(s, kShortPiece, 14); }
void StringAppendLong(benchmark::State& s) { Append<String>(s, kLongPiece, 4000); }
void StdStringAppendLong(benchmark::State& s) { Append<std::string>(s, kLongPiece, 4000); }
void StringCompareShort(benchmark::State& s) { Compare<String>(s, 12); }
void StdStringCompareShort(benchmark::State& s) { Compare<std::string>(s, 12); }
void StringCompareLong(benchmark::State& s) { Compare<String>(s, 400); }
void StdStringCompareLong(benchmark::State& s) { Compare<std::string>(s, 400); }

} // namespace

BENCHMARK(StringAppendShort);
BENCHMARK(StdStringAppendShort);
BENCHMARK(StringAppendLong);
BENCHMARK(StdStringAppendLong);
BENCHMARK(StringCompareShort);
BENCHMARK(StdStringCompareShort);
BENCHMARK(StringCompareLong);
BENCHMARK(StdStringCompareLong);
