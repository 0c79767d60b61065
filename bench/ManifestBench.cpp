// A synchronised file system's manifest read from a memory file: one of
// 4 MiB holding one long string, against sixteen of 256 KiB of the same form
// (the anchor, the same bytes in all). ratio_per_byte_256k_vs_4m is the
// anchor's time / the large read's: 1 means the reader's time grows with
// the document's size alone; a reader that read a long token again at every
// piece of input would fall with its length (16 times the size, about a
// sixteenth).
//
// BM_ManifestFindByMD5/N (N 16,000 or 64,000 entries): each entry of a
// manifest of N looked up by its MD5 once, in shuffled order, against the
// same in N / 1,000 manifests of 1,000 entries (the anchor: as many lookups,
// of as many entries and bytes, as the manifest reads' anchor above).
// ratio_per_entry_1000_vs_N is the anchor's time / the large manifest's: the
// goal is at least 0.67 (a lookup at N within 1.5 times its cost at 1,000).
// Timed by processor time.
#include "BenchRatio.h"

#include "core/Console.h"
#include "filesys/FileMemory.h"
#include "launcher/SyncFsManifest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::unique_ptr<FileMemory> Document(size_t size)
{
    const std::string head = R"({"objects": [{"name": "a", "md5": "m"}], "padding": ")";
    const std::string tail = "\"}";
    const std::string text = head + std::string(size - head.size() - tail.size(), 'p') + tail;
    auto file = std::make_unique<FileMemory>();
    file->Write(text.data(), static_cast<int64_t>(text.size()));
    file->SetName(String("bench.json"));
    return file;
}

bool Read(FileMemory& file)
{
    file.Seek(0, FileInterface::eSeekBegin);
    SyncFs::Manifest manifest;
    return manifest.Read(&file) && manifest.GetNumEntries() == 1;
}

void BM_ManifestRead(benchmark::State& state)
{
    ConsoleBase quiet;
    quiet.SetEchoToStdStreams(false);
    ConsoleBase::SetGlobal(&quiet);
    std::unique_ptr<FileMemory> large = Document(4 << 20);
    std::vector<std::unique_ptr<FileMemory>> small;
    for (int i = 0; i < 16; ++i)
        small.push_back(Document(256 << 10));
    bool ok = true;
    const int64_t runs = benchratio::Run(
        state, "ratio_per_byte_256k_vs_4m", [&] { ok = Read(*large) && ok; },
        [&] {
            for (const auto& file : small)
                ok = Read(*file) && ok;
        });
    ConsoleBase::SetGlobal(nullptr);
    if (!ok)
        state.SkipWithError("a manifest did not read");
    state.SetBytesProcessed(state.iterations() * runs * (4 << 20));
}

BENCHMARK(BM_ManifestRead)->UseManualTime()->Unit(benchmark::kMillisecond);

// A manifest of count entries with distinct MD5s of the engine's form (32
// lower-case hex digits), and those MD5s in shuffled order.
struct Listed {
    SyncFs::Manifest mManifest;
    std::vector<String> mLookups;

    Listed(int count, uint32_t seed)
    {
        std::mt19937_64 random(seed);
        for (int i = 0; i < count; ++i) {
            char md5[33];
            std::snprintf(md5, sizeof md5, "%016llx%016llx", static_cast<unsigned long long>(random()),
                          static_cast<unsigned long long>(random()));
            auto* entry = new SyncFs::FileInfo;
            entry->mName = String(("file" + std::to_string(i)).c_str());
            entry->mMD5 = String(md5);
            mManifest.AddEntry(entry);
            mLookups.push_back(entry->mMD5);
        }
        std::shuffle(mLookups.begin(), mLookups.end(), random);
    }

    // Every entry found.
    bool FindAll()
    {
        bool found = true;
        for (const String& md5 : mLookups)
            found = mManifest.FindByMD5(md5) != nullptr && found;
        return found;
    }
};

void BM_ManifestFindByMD5(benchmark::State& state)
{
    const int count = int(state.range(0));
    constexpr int kSmall = 1000;
    Listed large(count, 1);
    std::vector<std::unique_ptr<Listed>> small;
    for (int i = 0; i < count / kSmall; ++i)
        small.push_back(std::make_unique<Listed>(kSmall, uint32_t(2 + i)));
    bool ok = true;
    const int64_t runs = benchratio::Run<benchratio::CpuClock>(
        state, "ratio_per_entry_1000_vs_" + std::to_string(count), [&] { ok = large.FindAll() && ok; },
        [&] {
            for (const auto& manifest : small)
                ok = manifest->FindAll() && ok;
        });
    if (!ok)
        state.SkipWithError("an entry was not found");
    state.SetItemsProcessed(state.iterations() * runs * count);
}

BENCHMARK(BM_ManifestFindByMD5)->Arg(16000)->Arg(64000)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
