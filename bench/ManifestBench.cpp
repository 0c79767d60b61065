// A synchronised file system's manifest read from a memory file: one of
// 4 MiB holding one long string, against sixteen of 256 KiB of the same form
// (the anchor, the same bytes in all). ratio_per_byte_256k_vs_4m is the
// anchor's time / the large read's: 1 means the reader's time grows with
// the document's size alone; a reader that read a long token again at every
// piece of input would fall with its length (16 times the size, about a
// sixteenth).
#include "BenchRatio.h"

#include "core/Console.h"
#include "filesys/FileMemory.h"
#include "launcher/SyncFsManifest.h"

#include <benchmark/benchmark.h>

#include <memory>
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

} // namespace
