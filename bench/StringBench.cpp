// String against std::string: appending, copying, comparing and finding in
// short (inline) and long texts, on one thread and on four. Reports
// ratio_vs_std_string (std::string's time / String's).
#include "BenchRatio.h"

#include "core/String.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kShortPiece = "ab";
constexpr const char* kLongPiece = "a piece of text of forty characters ----";
// Texts made from C text in a run of BM_StringFromTextAndCopy, at least:
// a run keeping more than twice as many alive makes them all once.
constexpr size_t kMadePerRun = 64;

size_t RoundsPerRun(size_t alive)
{
    const size_t perRound = alive / 2;
    return perRound >= kMadePerRun ? 1 : kMadePerRun / perRound;
}

// Appends pieces until the text reaches the target length, starting empty.
template <class Text>
void Append(const char* piece, size_t target)
{
    Text text;
    while (text.size() < target)
        text += piece;
    benchmark::DoNotOptimize(text.data());
}

// Texts of one length that differ only in their last character, so every
// comparison reads the whole text.
template <class Text>
std::vector<Text> Texts(size_t length)
{
    std::vector<Text> texts;
    for (int i = 0; i < 16; ++i) {
        Text t(length - 1, 'k');
        t += static_cast<char>('a' + i);
        texts.push_back(t);
    }
    return texts;
}

template <class Text>
void Copy(const std::vector<Text>& texts)
{
    for (const Text& t : texts) {
        Text copy(t);
        benchmark::DoNotOptimize(copy.data());
    }
}

// Each text built from C text, then copied: the path of names and keys made
// from literals and handed on. Each round keeps count texts alive at once
// (made and copies) before it lets them go.
template <class Text>
void FromTextAndCopy(const std::vector<std::string>& sources, size_t count, std::vector<Text>& alive)
{
    const size_t perRound = count / 2;
    const size_t rounds = RoundsPerRun(count);
    size_t next = 0;
    for (size_t round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < perRound; ++i) {
            Text made(sources[next].c_str());
            next = next + 1 == sources.size() ? 0 : next + 1;
            Text copy(made);
            alive.push_back(std::move(made));
            alive.push_back(std::move(copy));
        }
        benchmark::DoNotOptimize(alive.back().data());
        alive.clear();
    }
}

template <class Text>
void Compare(const std::vector<Text>& texts)
{
    int less = 0;
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = 0; j < texts.size(); ++j)
            less += texts[i] < texts[j] ? 1 : 0;
    benchmark::DoNotOptimize(less);
}

// Finds each text's last character and a two-character needle at its end.
template <class Text>
void Find(const std::vector<Text>& texts)
{
    size_t sum = 0;
    for (const Text& t : texts) {
        sum += t.find(t.back());
        sum += t.find("ka");
    }
    benchmark::DoNotOptimize(sum);
}

void BM_StringAppend(benchmark::State& state)
{
    const bool isLong = state.range(0) != 0;
    const char* piece = isLong ? kLongPiece : kShortPiece;
    const size_t target = isLong ? 4000 : 14;
    // Hidden from the optimiser so neither type gets a constant-length copy.
    benchmark::DoNotOptimize(piece);
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_std_string", [&] { Append<String>(piece, target); },
        [&] { Append<std::string>(piece, target); });
    state.SetItemsProcessed(state.iterations() * runs);
}

template <void (*StringOp)(const std::vector<String>&), void (*StdOp)(const std::vector<std::string>&)>
void TextBench(benchmark::State& state)
{
    const size_t length = static_cast<size_t>(state.range(0));
    const std::vector<String> texts = Texts<String>(length);
    const std::vector<std::string> stdTexts = Texts<std::string>(length);
    const int64_t runs = benchratio::Run(state, "ratio_vs_std_string", [&] { StringOp(texts); }, [&] { StdOp(stdTexts); });
    state.SetItemsProcessed(state.iterations() * runs * static_cast<int64_t>(texts.size()));
}

void BM_StringCopy(benchmark::State& state) { TextBench<Copy<String>, Copy<std::string>>(state); }

void BM_StringFromTextAndCopy(benchmark::State& state)
{
    const std::vector<std::string> sources = Texts<std::string>(static_cast<size_t>(state.range(0)));
    const size_t alive = static_cast<size_t>(state.range(1));
    std::vector<String> texts;
    std::vector<std::string> stdTexts;
    texts.reserve(alive);
    stdTexts.reserve(alive);
    const int64_t runs = benchratio::Run(
        state, "ratio_vs_std_string", [&] { FromTextAndCopy(sources, alive, texts); },
        [&] { FromTextAndCopy(sources, alive, stdTexts); });
    const size_t made = RoundsPerRun(alive) * (alive / 2);
    state.SetItemsProcessed(state.iterations() * runs * static_cast<int64_t>(made));
}
void BM_StringCompare(benchmark::State& state) { TextBench<Compare<String>, Compare<std::string>>(state); }
void BM_StringFind(benchmark::State& state) { TextBench<Find<String>, Find<std::string>>(state); }

} // namespace

// Argument: 0 short pieces to 14 characters, 1 long pieces to 4000.
BENCHMARK(BM_StringAppend)->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseManualTime();
// Argument: text length.
BENCHMARK(BM_StringCopy)->Arg(12)->Arg(100)->Arg(400)->Threads(1)->Threads(4)->UseManualTime();
// Arguments: text length, texts alive at once (made and copies, an even
// count): from 2 to the thousands a game with loader threads keeps, past the
// sizes of the pool's per-thread lists.
BENCHMARK(BM_StringFromTextAndCopy)
    ->Args({12, 2})
    ->Args({73, 2})
    ->Args({73, 8})
    ->Args({73, 32})
    ->Args({73, 128})
    ->Args({73, 160})
    ->Args({73, 256})
    ->Args({73, 1024})
    ->Args({73, 4096})
    ->Args({100, 2})
    ->Args({400, 2})
    ->Threads(1)
    ->Threads(4)
    ->UseManualTime();
BENCHMARK(BM_StringCompare)->Arg(12)->Arg(400)->Threads(1)->Threads(4)->UseManualTime();
BENCHMARK(BM_StringFind)->Arg(12)->Arg(400)->Threads(1)->Threads(4)->UseManualTime();
