// Archive read throughput of a large chunked archive of mixed content (slices
// of the system's own text and program files), plain and enciphered, with 0
// to 8 inflating workers. The anchor deciphers and inflates the same chunks
// straight from memory on as many threads (one when there are no workers),
// with no archive: ratio_vs_raw_inflate is its time over the archive's.
#include "BenchRatio.h"

#include "core/Blowfish.h"
#include "core/Inflate.h"
#include "core/JobManager.h"
#include "filesys/FileMemory.h"
#include "filesys/KXArchive.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kChunkKB = 64;
constexpr size_t kChunkBytes = kChunkKB * 1024;
constexpr size_t kContentBytes = 32u << 20;

// Files every Debian system has: license texts and programs.
const char* const kSourceFiles[] = {
    "/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
    "/usr/share/common-licenses/LGPL-2.1", "/usr/share/common-licenses/Artistic",
    "/bin/bash", "/bin/ls", "/bin/tar", "/usr/bin/perl",
};

// Slices of 1 to 17 KB taken at random from the source files, one after
// another; words of a small vocabulary when none of the files is there.
std::vector<uint8_t> MixedContent(size_t bytes)
{
    std::vector<std::vector<uint8_t>> sources;
    for (const char* path : kSourceFiles) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (data.size() > 20000)
            sources.push_back(std::move(data));
    }
    std::mt19937 random(1);
    std::vector<uint8_t> content;
    content.reserve(bytes);
    if (sources.empty()) {
        const char* const kWords[] = {"the ", "scene ", "agent ", "walks ", "to ", "a ", "door ", "and ", "opens ",
                                      "it ", "slowly ", "while ", "music ", "plays ", "\n"};
        while (content.size() < bytes) {
            const char* word = kWords[random() % std::size(kWords)];
            content.insert(content.end(), word, word + std::strlen(word));
        }
    }
    while (content.size() < bytes) {
        const std::vector<uint8_t>& source = sources[random() % sources.size()];
        const size_t length = 1024 + random() % 16384;
        const size_t at = random() % (source.size() - length);
        content.insert(content.end(), source.begin() + at, source.begin() + at + length);
    }
    content.resize(bytes);
    return content;
}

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
        const std::vector<uint8_t> content = MixedContent(kContentBytes);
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

// What the archive does for each chunk, without the archive: the stored
// bytes staged, deciphered with a copy of the keyed cipher and inflated (or
// copied when stored whole) into the destination. Chunks are shared among
// the threads as the archive shares them among its workers.
void RawRead(const BenchArchive& source, const Blowfish& keyed, uint8_t* out, int threads)
{
    auto work = [&](int first) {
        std::vector<uint8_t> staging(kChunkBytes);
        Blowfish cipher;
        for (size_t chunk = static_cast<size_t>(first); chunk < source.mStoredChunks.size();
             chunk += static_cast<size_t>(threads)) {
            const std::vector<uint8_t>& stored = source.mStoredChunks[chunk];
            uint8_t* destination = out + chunk * kChunkBytes;
            std::memcpy(staging.data(), stored.data(), stored.size());
            const uint32_t size = static_cast<uint32_t>(stored.size());
            if (source.mbEncrypted) {
                cipher = keyed;
                cipher.Decrypt(staging.data(), size - size % 8);
            }
            if (size >= kChunkBytes) {
                std::memcpy(destination, staging.data(), kChunkBytes);
            } else {
                uint32_t length = kChunkBytes;
                InflateRaw(destination, &length, staging.data(), size);
            }
        }
    };
    if (threads <= 1) {
        work(0);
        return;
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work, t);
    for (std::thread& thread : pool)
        thread.join();
}

void BM_ArchiveRead(benchmark::State& state)
{
    const bool encrypted = state.range(0) != 0;
    const int workers = static_cast<int>(state.range(1));
    const BenchArchive& source = Archive(encrypted);
    Blowfish keyed;
    keyed.InitWithBuiltInKey();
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
        std::vector<uint8_t> anchorOut(kContentBytes);
        bool shortRead = false;
        const int64_t runs = benchratio::Run(
            state, "ratio_vs_raw_inflate",
            [&] {
                FileInterface* entry = archive.OpenFile("all.bin", FileInterface::eModeRead);
                int64_t got = entry->Read(out.data(), static_cast<int64_t>(out.size()));
                benchmark::DoNotOptimize(got);
                archive.CloseFile(entry);
                shortRead |= got != static_cast<int64_t>(kContentBytes);
            },
            [&] {
                RawRead(source, keyed, anchorOut.data(), workers > 0 ? workers : 1);
                benchmark::DoNotOptimize(anchorOut.data());
            });
        if (shortRead)
            state.SkipWithError("short read");
        else if (out != anchorOut)
            state.SkipWithError("the archive and the anchor read different bytes");
        state.SetBytesProcessed(state.iterations() * runs * static_cast<int64_t>(kContentBytes));
        state.counters["workers"] = workers;
    }
    KXArchive::SetJobManager(nullptr);
}
// Arguments: enciphered, workers (0: inflate on the reading thread).
BENCHMARK(BM_ArchiveRead)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
