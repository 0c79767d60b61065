// Archive read throughput of a large chunked archive, beside single-threaded
// raw inflate of the same chunks: reading with N workers should approach N
// times the raw inflate rate.
#include "core/Blowfish.h"
#include "core/Inflate.h"
#include "core/JobManager.h"
#include "filesys/FileMemory.h"
#include "filesys/KXArchive.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int32_t kChunkKB = 64;
constexpr size_t kChunkBytes = kChunkKB * 1024;
constexpr size_t kContentBytes = 64u << 20;

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A version-5 chunked archive of one entry (its table is stored plain, so no
// table CRC or packing is needed here).
struct BenchArchive {
    std::vector<uint8_t> mFile;
    std::vector<std::vector<uint8_t>> mStoredChunks;
    bool mbEncrypted = false;

    explicit BenchArchive(bool encrypted) : mbEncrypted(encrypted)
    {
        std::mt19937 random(1);
        std::vector<uint8_t> content(kContentBytes);
        // Text-like data: compresses to roughly a third.
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<uint8_t>('a' + random() % 16);
        Blowfish cipher;
        cipher.InitWithBuiltInKey();
        for (size_t at = 0; at < content.size(); at += kChunkBytes) {
            std::vector<uint8_t> stored(kChunkBytes);
            uint32_t size = kChunkBytes;
            if (KXArchive::DeflateRaw(content.data() + at, kChunkBytes, stored.data(), &size, 9) != 0 ||
                size >= kChunkBytes) {
                std::memcpy(stored.data(), content.data() + at, kChunkBytes);
                size = kChunkBytes;
            }
            stored.resize(size);
            if (encrypted)
                cipher.Encrypt(stored.data(), size - size % 8);
            mStoredChunks.push_back(std::move(stored));
        }
        std::vector<uint8_t> table;
        PutU32(table, 0);
        PutU32(table, 1);
        PutU32(table, 7);
        table.insert(table.end(), {'a', 'l', 'l', '.', 'b', 'i', 'n'});
        PutU32(table, 0);
        PutU32(table, 0);
        PutU32(table, static_cast<uint32_t>(content.size()));
        if (encrypted)
            cipher.Encrypt(table.data(), static_cast<uint32_t>(table.size() - table.size() % 8));
        uint32_t dataSize = 0;
        for (const auto& chunk : mStoredChunks)
            dataSize += static_cast<uint32_t>(chunk.size());
        PutU32(mFile, 5);
        PutU32(mFile, encrypted ? 1 : 0);
        PutU32(mFile, 2);
        PutU32(mFile, 2);
        PutU32(mFile, static_cast<uint32_t>(mStoredChunks.size()));
        for (const auto& chunk : mStoredChunks)
            PutU32(mFile, static_cast<uint32_t>(chunk.size()));
        PutU32(mFile, dataSize);
        PutU32(mFile, 0);
        PutU32(mFile, 0);
        PutU32(mFile, 0);
        PutU32(mFile, 0);
        PutU32(mFile, static_cast<uint32_t>(table.size()));
        mFile.insert(mFile.end(), table.begin(), table.end());
        for (const auto& chunk : mStoredChunks)
            mFile.insert(mFile.end(), chunk.begin(), chunk.end());
    }
};

const BenchArchive& Archive(bool encrypted)
{
    static BenchArchive plain(false);
    static BenchArchive enciphered(true);
    return encrypted ? enciphered : plain;
}

void BM_ArchiveRead(benchmark::State& state)
{
    const bool encrypted = state.range(0) != 0;
    const int workers = static_cast<int>(state.range(1));
    const BenchArchive& source = Archive(encrypted);
    std::unique_ptr<JobManager_Async> jobs;
    if (workers > 0) {
        jobs = std::make_unique<JobManager_Async>(workers);
        KXArchive::SetJobManager(jobs.get());
    }
    {
        KXArchive archive;
        archive.SetName(String("bench.kxarch"));
        FileMemory* file = new FileMemory;
        file->Write(source.mFile.data(), static_cast<int64_t>(source.mFile.size()));
        archive.ReadHeader(file);
        std::vector<uint8_t> out(kContentBytes);
        for (auto _ : state) {
            FileInterface* entry = archive.OpenFile("all.bin", FileInterface::eModeRead);
            int64_t got = entry->Read(out.data(), static_cast<int64_t>(out.size()));
            benchmark::DoNotOptimize(got);
            archive.CloseFile(entry);
            if (got != static_cast<int64_t>(kContentBytes))
                state.SkipWithError("short read");
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kContentBytes));
        state.counters["workers"] = workers;
    }
    KXArchive::SetJobManager(nullptr);
}
// Arguments: enciphered, workers (0: inflate on the reading thread).
BENCHMARK(BM_ArchiveRead)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same chunks inflated one after another on one thread, no archive.
void BM_RawInflateSingleThread(benchmark::State& state)
{
    const BenchArchive& source = Archive(false);
    std::vector<uint8_t> out(kChunkBytes);
    for (auto _ : state) {
        for (const auto& chunk : source.mStoredChunks) {
            uint32_t length = kChunkBytes;
            if (chunk.size() >= kChunkBytes)
                std::memcpy(out.data(), chunk.data(), kChunkBytes);
            else
                InflateRaw(out.data(), &length, chunk.data(), static_cast<uint32_t>(chunk.size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kContentBytes));
}
BENCHMARK(BM_RawInflateSingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
