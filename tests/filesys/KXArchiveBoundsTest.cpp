// What a chunked archive can really give: chunks that do not inflate to a
// whole chunk fail the read with a message, entries cannot claim more than
// their stored chunks can produce, entry positions past 32 bits, and a heap
// that refuses the chunk cache's buffer.
#include "ArchiveFixture.h"
#include "FileSysTestUtil.h"

#include "core/GlobalHeap.h"
#include "core/JobManager.h"
#include "filesys/KXArchive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace ArchiveFixture;

namespace {

class JobsOrInline : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam()) {
            mpJobs = std::make_unique<JobManager_Async>(2);
            KXArchive::SetJobManager(mpJobs.get());
        }
    }
    void TearDown() override { KXArchive::SetJobManager(nullptr); }

    std::unique_ptr<JobManager_Async> mpJobs;
};

// The stored bytes of chunk index in the file.
uint8_t* StoredChunk(Built& built, int index)
{
    size_t at = built.mDataStart;
    for (int i = 0; i < index; ++i)
        at += built.mStoredSizes[static_cast<size_t>(i)];
    return built.mFile.data() + at;
}

struct BadChunkCase {
    const char* mLabel;
    // Spoils the stored bytes of one chunk, keeping their count.
    void (*mSpoil)(uint8_t* stored, uint32_t size);
};

const BadChunkCase kBadChunks[] = {
    // A block of the reserved type: inflate stops with an error.
    {"not_deflate", [](uint8_t* stored, uint32_t size) { std::fill(stored, stored + size, 0xFF); }},
    // A complete stream of ten bytes, where a chunk needs 1024.
    {"short_stream", [](uint8_t* stored, uint32_t size) {
         const Bytes ten = RawDeflate(Bytes(10, 'x'));
         ASSERT_LE(ten.size(), size);
         std::copy(ten.begin(), ten.end(), stored);
     }},
    // The stream cut off in the middle.
    {"truncated_stream", [](uint8_t* stored, uint32_t size) {
         const Bytes whole = RawDeflate(NoiseBytes(600, 5));
         ASSERT_GT(whole.size(), size);
         std::copy(whole.begin(), whole.begin() + size, stored);
     }},
};

TEST_P(JobsOrInline, ChunkThatDoesNotInflateFailsTheReadAndNamesItself)
{
    const int c = 1024;
    for (const BadChunkCase& bad : kBadChunks) {
        SCOPED_TRACE(bad.mLabel);
        Layout layout;
        layout.mMode = 2;
        layout.mChunkSizeKB = 1;
        const Bytes content = PatternBytes(6 * c, 21);
        layout.mEntries = {{"all.bin", content, -1}};
        Built built = Build(layout);
        ASSERT_LT(built.mStoredSizes[2], static_cast<uint32_t>(c)) << "chunk 2 must be compressed";
        bad.mSpoil(StoredChunk(built, 2), built.mStoredSizes[2]);

        FileSysTest::ConsoleCapture console;
        auto archive = OpenArchive(built.mFile, "spoiled.kxarch");
        ASSERT_EQ(archive->GetEntries().size(), 1u);
        // Whole chunks, a partial one, and the bad chunk alone.
        struct Read {
            int64_t mPlain;
            int mLength;
        };
        for (Read read : {Read{0, 6 * c}, Read{2 * c + 5, 10}, Read{c + 100, 2 * c}}) {
            std::vector<uint8_t> out(static_cast<size_t>(read.mLength), 0xAB);
            archive->SeekData(archive->GetDataStart() + read.mPlain, FileInterface::eSeekBegin);
            EXPECT_EQ(archive->ReadChunked(out.data(), read.mLength), 0) << read.mPlain;
            EXPECT_FALSE(archive->IsChunkCached(2));
        }
        EXPECT_EQ(console.Count("KXArchive 'spoiled.kxarch': chunk 2 does not inflate"), 3);

        // The entry's file object fails too; chunks around the bad one still read.
        const KXArchive::FileInfo* info = archive->FindEntry("all.bin");
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(ReadEntry(*archive, *info).empty());
        std::vector<uint8_t> out(static_cast<size_t>(c));
        for (int chunk : {1, 3}) {
            archive->SeekData(archive->GetDataStart() + chunk * c, FileInterface::eSeekBegin);
            ASSERT_EQ(archive->ReadChunked(out.data(), c), c);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), content.begin() + chunk * c)) << chunk;
        }
    }
}

TEST_P(JobsOrInline, RefusedCacheBufferFailsTheReadWithAMessage)
{
    const int c = 8 * 1024;
    Layout layout;
    layout.mMode = 2;
    layout.mChunkSizeKB = 8;
    const Bytes content = PatternBytes(3 * c, 22);
    layout.mEntries = {{"all.bin", content, -1}};
    FileSysTest::ConsoleCapture console;
    auto archive = OpenArchive(Build(layout).mFile, "tight.kxarch");

    // A partial chunk goes through the cache, whose buffer the heap refuses.
    GlobalHeap::SetRefuseHook([](size_t size) { return size == 8 * 1024; });
    std::vector<uint8_t> out(100);
    archive->SeekData(archive->GetDataStart() + c + 50, FileInterface::eSeekBegin);
    const int got = archive->ReadChunked(out.data(), 100);
    GlobalHeap::SetRefuseHook(nullptr);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(console.Count("KXArchive 'tight.kxarch': no memory to cache chunk 1"), 1);
    EXPECT_EQ(archive->GetCachedChunkCount(), 0);

    archive->SeekData(archive->GetDataStart() + c + 50, FileInterface::eSeekBegin);
    ASSERT_EQ(archive->ReadChunked(out.data(), 100), 100);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), content.begin() + c + 50));
}

INSTANTIATE_TEST_SUITE_P(Archive, JobsOrInline, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "jobs" : "inline"); });

// A version-5 chunked archive (64 KB chunks, plain table) made of the given
// stored chunks and entries (name, plain offset, size).
struct HandEntry {
    std::string mName;
    uint32_t mOffset;
    uint32_t mSize;
};

Bytes ChunkedVersion5(const std::vector<Bytes>& chunks, const std::vector<HandEntry>& entries, size_t* dataStart)
{
    Bytes table;
    PutU32(table, 0);
    PutU32(table, static_cast<uint32_t>(entries.size()));
    for (const HandEntry& entry : entries) {
        PutU32(table, static_cast<uint32_t>(entry.mName.size()));
        table.insert(table.end(), entry.mName.begin(), entry.mName.end());
        PutU32(table, 0);
        PutU32(table, entry.mOffset);
        PutU32(table, entry.mSize);
    }
    Bytes out;
    PutU32(out, 5); // version
    PutU32(out, 0); // not enciphered
    PutU32(out, 2); // format word
    PutU32(out, 2); // chunked
    PutU32(out, static_cast<uint32_t>(chunks.size()));
    uint32_t dataSize = 0;
    for (const Bytes& chunk : chunks) {
        PutU32(out, static_cast<uint32_t>(chunk.size()));
        dataSize += static_cast<uint32_t>(chunk.size());
    }
    PutU32(out, dataSize);
    for (int i = 0; i < 4; ++i)
        PutU32(out, 0); // reserved words, stream flags
    PutU32(out, static_cast<uint32_t>(table.size()));
    out.insert(out.end(), table.begin(), table.end());
    *dataStart = out.size();
    for (const Bytes& chunk : chunks)
        out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

TEST(ArchiveBoundsTest, EntriesCannotClaimMoreThanTheirChunksCanProduce)
{
    const uint32_t c = 64 * 1024;
    struct Case {
        const char* mLabel;
        std::vector<Bytes> mChunks;
        uint32_t mEntrySize;
        bool mbMounts;
    };
    const Bytes full = RawDeflate(Bytes(c, 0));
    const Case cases[] = {
        // One stored byte gives at most 1032 plain bytes: 100 such chunks
        // cannot hold 6 MB.
        {"one_byte_chunks", std::vector<Bytes>(100, Bytes(1, 0x03)), 100 * c, false},
        // A small chunk ends what the archive can give, even before others.
        {"small_chunk_first", {Bytes(2, 0x03), full, full}, 2 * c, false},
        {"entry_within_the_small_chunk", {Bytes(2, 0x03), full}, 2000, true},
        {"real_chunks", {full, full, full}, 3 * c, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mLabel);
        size_t dataStart = 0;
        const Bytes file = ChunkedVersion5(k.mChunks, {{"big.bin", 0, k.mEntrySize}}, &dataStart);
        FileSysTest::ConsoleCapture console;
        auto archive = OpenArchive(file, "claims.kxarch");
        EXPECT_EQ(archive->FindEntry("big.bin") != nullptr, k.mbMounts);
        EXPECT_EQ(console.Count("KXArchive 'claims.kxarch' is damaged (entry outside the data)"), k.mbMounts ? 0 : 1);
    }
}

TEST(ArchiveBoundsTest, EntryPositionsPastThirtyTwoBitsAreKeptWhole)
{
    // 32767 chunks of 64 KB: the plain space ends just below 2^31, and the
    // table's 128 KB put data start + offset of the last entry above it.
    const uint32_t c = 64 * 1024;
    const uint32_t count = 32767;
    const uint32_t offset = count * c - 16;
    std::vector<Bytes> chunks(count, Bytes(64, 0xFF));
    size_t dataStart = 0;
    const Bytes file = ChunkedVersion5(chunks, {{"far.bin", offset, 16}}, &dataStart);
    ASSERT_GT(static_cast<int64_t>(dataStart) + offset, static_cast<int64_t>(INT32_MAX));

    FileSysTest::ConsoleCapture console;
    auto archive = OpenArchive(file, "far.kxarch");
    ASSERT_NE(archive->FindEntry("far.bin"), nullptr);
    FileInterface* entry = archive->OpenFile("far.bin", FileInterface::eModeRead);
    ASSERT_NE(entry, nullptr);
    auto* archiveFile = static_cast<KXArchive_File*>(entry);
    EXPECT_EQ(archiveFile->GetStart(), static_cast<int64_t>(dataStart) + offset);
    EXPECT_EQ(entry->GetSize(), 16);
    // Read-ahead reaches the data file at the 64-bit position.
    archive->PrefetchFile("far.bin", 0);
    entry->ReadAsync(0, 16, 0);
    // Its chunk is noise: the read reaches the right chunk and fails there.
    uint8_t out[16];
    EXPECT_EQ(entry->Read(out, 16), 0);
    EXPECT_EQ(console.Count("chunk 32766 does not inflate"), 1);
    archive->CloseFile(entry);
}

} // namespace
