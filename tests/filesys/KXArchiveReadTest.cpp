// Reading archives of every header version and both data modes from byte
// fixtures, the chunk cache, and the validation of damaged headers and tables.
#include "ArchiveFixture.h"
#include "FileSysTestUtil.h"

#include "core/JobManager.h"
#include "filesys/KXArchive.h"
#include "filesys/KXArchiveSymbolTable.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <map>

using namespace ArchiveFixture;

namespace {

// Installs a job manager of four workers for the scope.
class ScopedJobManager {
public:
    // With false nothing is installed, and the archives do their work inline on the calling
    // thread.
    explicit ScopedJobManager(bool use)
    {
        if (use) {
            mpManager = std::make_unique<JobManager_Async>(4);
            KXArchive::SetJobManager(mpManager.get());
        }
    }
    // The body runs before the members are destroyed, so KXArchive lets go of the manager before
    // its workers end. Archives used with it should be declared after this object so that they go
    // first.
    ~ScopedJobManager() { KXArchive::SetJobManager(nullptr); }

private:
    std::unique_ptr<JobManager_Async> mpManager;
};

struct VersionCase {
    const char* mLabel;
    int32_t mVersion;
    uint32_t mMode;
    bool mbEncrypted;
    int32_t mChunkSizeKB;
};

// Versions below 7 are listed with 64 KB because they do not take their chunk size from the
// layout; MixedLayout counts on the same limit.
const VersionCase kVersionCases[] = {
    {"v2_plain", 2, 1, false, 64},
    {"v2_plain_enciphered", 2, 1, true, 64},
    {"v5_plain", 5, 1, false, 64},
    {"v5_chunked", 5, 2, false, 64},
    {"v5_chunked_enciphered", 5, 2, true, 64},
    {"v6_plain_enciphered", 6, 1, true, 64},
    {"v6_chunked_enciphered", 6, 2, true, 64},
    {"v8_chunked_1k", 8, 2, false, 1},
    {"v8_chunked_enciphered_4k", 8, 2, true, 4},
    {"v9_plain", 9, 1, false, 64},
    {"v9_plain_enciphered", 9, 1, true, 64},
    {"v9_chunked_1k_enciphered", 9, 2, true, 1},
    {"v9_chunked_2k", 9, 2, false, 2},
    {"v9_chunked_64k_enciphered", 9, 2, true, 64},
};

// Fills in every optional header field whatever the version, so that the test can also check which
// versions drop a field. The entries cover one byte, no bytes, a repeated name, data that
// compresses and noise.
Layout MixedLayout(const VersionCase& c)
{
    Layout layout;
    layout.mVersion = c.mVersion;
    layout.mMode = c.mMode;
    layout.mbEncrypted = c.mbEncrypted;
    layout.mChunkSizeKB = c.mChunkSizeKB;
    layout.mFormatWord = 0x1234;
    layout.mReservedWord2 = 0xBEEF;
    layout.mbNoDebugStrings = true;
    layout.mbNoMemberBlocks = true;
    layout.mbSymbolTable = true;
    // The first symbol appears twice, with counts 3 and 4, and must be reported as 7.
    layout.mSymbols = {{0x1122334455667788ull, 3}, {7, 1}, {0x1122334455667788ull, 4}};
    // Written with capitals to show that folder names are lower-cased when read.
    layout.mFolders = {"Data\\Menu\\", "data\\ui\\"};
    // Entry sizes are derived from the real chunk size so that they cross boundaries in each case.
    // With 1 KB chunks big.d3dtx has 3 * 1024 + 777 = 3849 bytes and noise.bin 2053.
    const size_t chunk = static_cast<size_t>(c.mVersion >= 7 ? c.mChunkSizeKB : 64) * 1024;
    layout.mEntries = {
        {"alpha.prop", Text("hello, archive"), -1},
        {"big.d3dtx", PatternBytes(3 * chunk + 777, 1), -1},
        {"dup.prop", Text("first copy"), -1},
        {"noise.bin", NoiseBytes(2 * chunk + 5, 2), -1},
        {"one.txt", Text("x"), -1},
        {"empty.txt", Bytes(), -1},
        {"dup.prop", Text("second copy, longer"), -1},
    };
    return layout;
}

class ArchiveVersionTest : public ::testing::TestWithParam<std::tuple<VersionCase, bool>> {};

// Runs each layout with and without jobs and checks the header fields against what that version
// can store. Older versions must report defaults: mode 1 and data size 0 below version 3, reserved
// word 0 below 4, both flags off below 5.
TEST_P(ArchiveVersionTest, EveryEntryReadsByteIdentical)
{
    const VersionCase& c = std::get<0>(GetParam());
    // Declared before the archive, so the archive is destroyed while the job manager is still
    // installed.
    ScopedJobManager jobs(std::get<1>(GetParam()));
    const Layout layout = MixedLayout(c);
    const Built built = Build(layout);
    FileSysTest::ConsoleCapture console;
    auto archive = OpenArchive(built.mFile);

    EXPECT_EQ(console.Count("damaged"), 0);
    ASSERT_EQ(archive->GetEntries().size(), layout.mEntries.size());
    EXPECT_EQ(archive->GetDataStart(), static_cast<int32_t>(built.mDataStart));
    EXPECT_EQ(archive->IsEncrypted(), c.mbEncrypted);
    EXPECT_EQ(archive->GetMode(), c.mVersion >= 3 ? c.mMode : 1u);
    EXPECT_EQ(archive->GetFormatWord(), 0x1234u);
    EXPECT_EQ(archive->GetReservedWord2(), c.mVersion >= 4 ? 0xBEEFu : 0u);
    EXPECT_EQ(archive->HasNoDebugStrings(), c.mVersion >= 5);
    EXPECT_EQ(archive->HasNoMemberBlocks(), c.mVersion >= 5);
    EXPECT_EQ(archive->GetChunkSizeKB(), built.mChunkKB);
    EXPECT_EQ(archive->GetDataSize(), c.mVersion >= 3 ? static_cast<int32_t>(built.mDataSize) : 0);
    EXPECT_EQ(archive->GetChunkSizes().GetSize(), static_cast<int32_t>(built.mStoredSizes.size()));
    std::vector<std::string> folders;
    for (const String& folder : archive->GetFolders())
        folders.push_back(FileSysTest::ToStd(folder));
    EXPECT_EQ(folders, (std::vector<std::string>{"data\\menu\\", "data\\ui\\"}));
    if (c.mVersion >= 8) {
        ASSERT_NE(archive->GetSymbolTable(), nullptr);
        EXPECT_EQ(archive->GetSymbolTable()->GetCount(0x1122334455667788ull), 7u) << "equal symbols add up";
        EXPECT_EQ(archive->GetSymbolTable()->GetCount(7), 1u);
    } else {
        EXPECT_EQ(archive->GetSymbolTable(), nullptr);
    }

    // Equal names keep table order.
    std::map<std::string, std::deque<Bytes>> expected;
    // A queue per name, because dup.prop occurs twice. The archive lists entries by name but keeps
    // equal names in table order, so the front of the queue is the copy that belongs to the
    // current entry.
    for (const Entry& entry : layout.mEntries)
        expected[entry.mName].push_back(entry.mData);
    for (const auto& [name, info] : archive->GetEntries()) {
        ASSERT_FALSE(expected[name].empty()) << name;
        // Has to be a copy, since pop_front destroys the element before the comparisons use it.
        const Bytes want = expected[name].front();
        expected[name].pop_front();
        EXPECT_EQ(ReadEntry(*archive, info), want) << name << " read whole";
        // 1000 does not divide any chunk size used here, so the pieces meet the chunk boundaries
        // at changing places.
        EXPECT_EQ(ReadEntry(*archive, info, 1000), want) << name << " read in 1000-byte pieces";
    }
}

// Fourteen layouts times two give 28 tests; the suffix keeps the two runs of one layout apart by
// name.
INSTANTIATE_TEST_SUITE_P(Versions, ArchiveVersionTest,
                         ::testing::Combine(::testing::ValuesIn(kVersionCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).mLabel) +
                                    (std::get<1>(info.param) ? "_jobs" : "_inline");
                         });

TEST(ArchiveHeaderTest, FirstWordZeroIsAnEmptyArchiveWithoutHeader)
{
    Layout layout;
    layout.mVersion = 0;
    Built built = Build(layout);
    // The built file is replaced by four zero bytes. Nothing follows the first word, which is why
    // the data start is 4 below.
    built.mFile = {0, 0, 0, 0};
    FileSysTest::ConsoleCapture console;
    auto archive = OpenArchive(built.mFile);
    EXPECT_TRUE(archive->GetEntries().empty());
    EXPECT_TRUE(archive->GetFolders().empty());
    EXPECT_EQ(archive->GetDataStart(), 4);
    EXPECT_EQ(archive->GetMode(), 1u);
    EXPECT_EQ(console.Count("damaged"), 0);
}

TEST(ArchiveHeaderTest, TableCrcMismatchLeavesNoEntriesWithTheMessage)
{
    VersionCase c{"", 9, 2, true, 4};
    Layout layout = MixedLayout(c);
    // Only the checksum is wrong while the rest of the file is well formed, so this must give the
    // encryption key message and leave the data start at 0.
    layout.mbWrongCrc = true;
    FileSysTest::ConsoleCapture console;
    auto archive = OpenArchive(Build(layout).mFile, "bad.kxarch");
    EXPECT_TRUE(archive->GetEntries().empty());
    EXPECT_EQ(archive->GetDataStart(), 0);
    EXPECT_EQ(archive->GetParent(), nullptr);
    EXPECT_EQ(console.Count("KXArchive 'bad.kxarch' failed CRC test, check your encryption key!"), 1);
    char byte = 0;
    EXPECT_EQ(archive->ReadChunked(&byte, 1), 0) << "no mode-2 reading state";
}

TEST(ArchiveHeaderTest, EmptyNameTakesTheDataFileName)
{
    Layout layout;
    layout.mEntries = {{"a.txt", Text("a"), -1}};
    KXArchive archive;
    // ReadHeader is called directly on an archive that was never given a name. The name comes from
    // the data file, with the closing backslash of a directory added.
    archive.ReadHeader(MemoryFile(Build(layout).mFile, "from_file.kxarch"));
    EXPECT_EQ(FileSysTest::ToStd(archive.GetName()), "from_file.kxarch\\");
}

// Damage: each case patches one field of a valid archive.
struct DamageCase {
    const char* mLabel;
    int32_t mVersion;
    uint32_t mMode;
    // A plain function pointer is enough because the lambdas in the table capture nothing. The
    // patch works on the finished file, using the field offsets that Build recorded.
    void (*mPatch)(Built& built);
};

// Fields inside the table are patched in version 5, where they can be reached directly. With no
// folders, the two counts take 8 bytes, the name length 4 and "a.txt" 5; after 4 more bytes the
// patch for entry_past_data lands at offset 21, and entry_past_chunks at 25.
const DamageCase kDamageCases[] = {
    {"chunk_size_above_2mb", 9, 2, [](Built& b) { SetU32(b.mFile, b.mChunkSizeOffset, 4096); }},
    {"chunk_size_zero", 9, 2, [](Built& b) { SetU32(b.mFile, b.mChunkSizeOffset, 0); }},
    {"stored_chunk_above_2mb", 9, 2, [](Built& b) { SetU32(b.mFile, b.mChunkCountOffset + 4, 3u << 20); }},
    {"stored_chunk_zero", 9, 2, [](Built& b) { SetU32(b.mFile, b.mChunkCountOffset + 4, 0); }},
    {"chunk_count_huge", 9, 2, [](Built& b) { SetU32(b.mFile, b.mChunkCountOffset, 0x10000000); }},
    {"chunks_past_file_end", 9, 2, [](Built& b) { b.mFile.resize(b.mFile.size() - 10); }},
    {"table_size_past_file_end", 5, 1, [](Built& b) { SetU32(b.mFile, b.mTableSizeOffset, 0x7FFFFFF0); }},
    {"packed_table_size_huge", 9, 2, [](Built& b) { SetU32(b.mFile, b.mTableSizeOffset, 0x7FFFFFF0); }},
    {"packed_table_does_not_inflate", 6, 2, [](Built& b) { b.mFile[b.mTableOffset] ^= 0xFF; b.mFile[b.mTableOffset + 1] ^= 0xFF; }},
    {"folder_count_huge", 5, 1, [](Built& b) { SetU32(b.mFile, b.mTableOffset, 0x01000000); }},
    {"file_count_huge", 5, 1, [](Built& b) { SetU32(b.mFile, b.mTableOffset + 4, 0x01000000); }},
    {"name_length_huge", 5, 1, [](Built& b) { SetU32(b.mFile, b.mTableOffset + 8, 0xFFFFFFF0); }},
    {"entry_past_data", 5, 1, [](Built& b) { SetU32(b.mFile, b.mTableOffset + 8 + 4 + 5 + 4, 0x7FFFFF00); }},
    {"entry_past_chunks", 5, 2, [](Built& b) { SetU32(b.mFile, b.mTableOffset + 8 + 4 + 5 + 4 + 4, 0x00FFFFFF); }},
    {"truncated_header", 9, 2, [](Built& b) { b.mFile.resize(b.mChunkCountOffset + 2); }},
};

class ArchiveDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ArchiveDamageTest, MountsWithoutEntriesAndSaysSo)
{
    const DamageCase& c = GetParam();
    Layout layout;
    layout.mVersion = c.mVersion;
    layout.mMode = c.mMode;
    layout.mChunkSizeKB = 1;
    // The patch offsets depend on the first name having five letters and on there being no
    // folders. The data comes to 3003 bytes, which is three chunks of 1 KB.
    layout.mEntries = {{"a.txt", PatternBytes(3000, 3), -1}, {"b.txt", Text("bee"), -1}};
    Built built = Build(layout);
    c.mPatch(built);
    FileSysTest::ConsoleCapture console;
    auto archive = OpenArchive(built.mFile, "hurt.kxarch");
    EXPECT_TRUE(archive->GetEntries().empty());
    EXPECT_EQ(archive->OpenFile("a.txt", 2), nullptr);
    // Exactly one message: reading must stop at the first damage found instead of reporting what
    // follows from it.
    EXPECT_EQ(console.Count("KXArchive 'hurt.kxarch' is damaged"), 1);
}

INSTANTIATE_TEST_SUITE_P(Damages, ArchiveDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.mLabel); });

// Chunk cache.
class ArchiveChunkTest : public ::testing::TestWithParam<bool> {
protected:
    // Can be called again within a test: it replaces the archive, so the cache starts empty and
    // mpFile points to the new data file. An earlier mpFile must not be used after that.
    void Open(int32_t chunkKB, const Bytes& content, bool encrypted = false)
    {
        Layout layout;
        layout.mMode = 2;
        layout.mChunkSizeKB = chunkKB;
        layout.mbEncrypted = encrypted;
        layout.mEntries = {{"all.bin", content, -1}};
        mBuilt = Build(layout);
        mContent = content;
        mArchive = OpenArchive(mBuilt.mFile, "chunks.kxarch", &mpFile);
    }
    // Takes a position in the unpacked data. The buffer comes back at full length even when the
    // read fails, so a test that expects failure has to look at the result, which is then 0.
    Bytes ReadAt(int64_t plain, int length, int* result = nullptr)
    {
        Bytes out(static_cast<size_t>(length));
        mArchive->SeekData(static_cast<int>(mArchive->GetDataStart() + plain), 0);
        int got = mArchive->ReadChunked(out.data(), length);
        if (result != nullptr)
            *result = got;
        return out;
    }
    // The range must lie within mContent; nothing is clamped.
    Bytes Slice(int64_t plain, int length) const
    {
        return Bytes(mContent.begin() + plain, mContent.begin() + plain + length);
    }

    // Declared first and therefore destroyed last, after the archive that may use its workers.
    ScopedJobManager mJobs{GetParam()};
    Built mBuilt;
    Bytes mContent;
    std::unique_ptr<KXArchive> mArchive;
    CountingFile* mpFile = nullptr;
};

TEST_P(ArchiveChunkTest, ReadAcrossABoundaryCachesBothChunksAndServesTheNextReadWithoutFileAccess)
{
    const int c = 1024;
    Open(1, PatternBytes(8 * c, 4));
    // Covers bytes 1020 to 1029: four from chunk 0 and six from chunk 1. Both are partial reads,
    // so both chunks are kept.
    EXPECT_EQ(ReadAt(c - 4, 10), Slice(c - 4, 10));
    EXPECT_TRUE(mArchive->IsChunkCached(0));
    EXPECT_TRUE(mArchive->IsChunkCached(1));
    EXPECT_EQ(mArchive->GetPosition(), mArchive->GetDataStart() + c + 6);
    const int reads = mpFile->mReads;
    // Bytes 1030 to 1129 lie wholly in chunk 1, so the read counter of the data file must not
    // move.
    EXPECT_EQ(ReadAt(c + 6, 100), Slice(c + 6, 100));
    EXPECT_EQ(mpFile->mReads, reads) << "served from the cache";
}

TEST_P(ArchiveChunkTest, WholeChunksBypassTheCache)
{
    const int c = 1024;
    Open(1, PatternBytes(8 * c, 5));
    // A chunk that is wanted whole does not take up a cache entry.
    EXPECT_EQ(ReadAt(2 * c, c), Slice(2 * c, c));
    EXPECT_EQ(mArchive->GetCachedChunkCount(), 0);
    // Bytes 512 to 5631 touch chunks 0 to 5. Chunks 1 to 4 are wanted whole and only 0 and 5 in
    // part, hence two cache entries.
    EXPECT_EQ(ReadAt(c / 2, 5 * c), Slice(c / 2, 5 * c)) << "spans six chunks";
    EXPECT_EQ(mArchive->GetCachedChunkCount(), 2) << "only the partial first and last";
}

TEST_P(ArchiveChunkTest, NinthPartialChunkEvictsTheLeastRecentlyUsed)
{
    const int c = 1024;
    Open(1, PatternBytes(12 * c, 6));
    // Fills the eight cache entries with chunks 0 to 7, leaving chunk 0 the oldest.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(ReadAt(k * c + 1, 10), Slice(k * c + 1, 10));
    EXPECT_EQ(mArchive->GetCachedChunkCount(), 8);
    EXPECT_EQ(ReadAt(0 * c + 20, 10), Slice(20, 10)) << "chunk 0 becomes the most recently used";
    // Chunk 0 was just used again, so chunk 1 is now the oldest and makes room for chunk 9.
    EXPECT_EQ(ReadAt(9 * c + 1, 10), Slice(9 * c + 1, 10));
    EXPECT_EQ(mArchive->GetCachedChunkCount(), 8);
    EXPECT_TRUE(mArchive->IsChunkCached(0));
    EXPECT_FALSE(mArchive->IsChunkCached(1));
    EXPECT_TRUE(mArchive->IsChunkCached(9));
}

TEST_P(ArchiveChunkTest, LastChunkOfAReadNeverTakesTheEntryOfItsFirst)
{
    // Chunks 1 to 7 cached; a read from chunk 0 to chunk 8 touches them all,
    // which leaves chunk 0's new entry the least recently used when chunk 8
    // needs one.
    const int c = 1024;
    Open(1, PatternBytes(12 * c, 13));
    for (int k = 1; k <= 7; ++k)
        ReadAt(k * c + 1, 10);
    // Bytes 10 to 8201: 1014 from chunk 0, all of chunks 1 to 7, and 10 from chunk 8. If chunk 8
    // took over the entry of chunk 0, the start of the result could be wrong.
    EXPECT_EQ(ReadAt(10, 8 * c), Slice(10, 8 * c));
    EXPECT_EQ(mArchive->GetCachedChunkCount(), 8);
    EXPECT_TRUE(mArchive->IsChunkCached(0));
    EXPECT_TRUE(mArchive->IsChunkCached(8));
    EXPECT_FALSE(mArchive->IsChunkCached(1)) << "the oldest other entry went";
}

TEST_P(ArchiveChunkTest, ReadBeyondTheStagingBufferReusesItAndStaysExact)
{
    // 1 MB chunks that compress to about half: five of them fill the 2 MB
    // staging buffer more than once.
    Bytes content(5u << 20);
    std::mt19937 random(7);
    // Sixteen equally likely values carry four bits per byte, which is what brings the chunks down
    // to about half their size.
    for (uint8_t& byte : content)
        byte = static_cast<uint8_t>(random() % 16);
    Open(1024, content, true);
    int64_t stored = 0;
    for (uint32_t size : mBuilt.mStoredSizes)
        stored += size;
    // Guards the premise: if the chunks packed better and fitted into the staging buffer together,
    // the test would pass without reusing it.
    ASSERT_GT(stored, KXArchive::kStagingBufferSize);
    int result = 0;
    // Leaves out 100 bytes at either end, so the first and last chunks are partial and the three
    // between are whole.
    EXPECT_EQ(ReadAt(100, static_cast<int>(content.size() - 200), &result), Slice(100, static_cast<int>(content.size() - 200)));
    EXPECT_EQ(result, static_cast<int>(content.size() - 200));
}

TEST_P(ArchiveChunkTest, RawChunkIsCopiedAndDecipheredWithoutAJob)
{
    const int c = 1024;
    Open(1, NoiseBytes(3 * c, 8), true);
    // A stored size equal to the chunk size marks a chunk that was not compressed. The partial
    // read then takes it through the cache, and the full read after it covers whole chunks.
    ASSERT_EQ(mBuilt.mStoredSizes[1], static_cast<uint32_t>(c)) << "noise is stored raw";
    EXPECT_EQ(ReadAt(c + 3, 50), Slice(c + 3, 50));
    EXPECT_EQ(ReadAt(0, 3 * c), mContent);
}

TEST_P(ArchiveChunkTest, FailedReadWaitsForItsJobsAndKeepsNothing)
{
    const int c = 1024;
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "enciphered" : "plain");
        // A fresh archive for each pass, so no chunk cached by the pass before can stand in for a
        // file read.
        Open(1, PatternBytes(20 * c, 9), encrypted);
        // The third stored chunk of the read cannot be read.
        mpFile->mFailFromRead = mpFile->mReads + 3;
        auto* destination = new uint8_t[12 * c];
        // Starting at 10 makes the first chunk partial, so the read has already claimed a cache
        // entry when it fails. That entry must not survive with unfinished contents.
        mArchive->SeekData(mArchive->GetDataStart() + 10, 0);
        EXPECT_EQ(mArchive->ReadChunked(destination, 12 * c), 0);
        // Freed at once: a worker still inflating into it would be caught.
        delete[] destination;
        EXPECT_EQ(mArchive->GetPosition(), mArchive->GetDataStart() + 10) << "position unchanged";
        EXPECT_EQ(mArchive->GetCachedChunkCount(), 0) << "entries of the failed read are dropped";
        mpFile->mFailFromRead = 0;
        // The same read succeeds once the file works again, which shows that the failure left
        // nothing behind in the archive.
        EXPECT_EQ(ReadAt(10, 12 * c), Slice(10, 12 * c));
    }
}

// Chunks read from the file again land where their earlier bytes were staged
// and must be deciphered once more, no more.
TEST_P(ArchiveChunkTest, ChunksReadAgainFromTheFileAreDecipheredOnceEachTime)
{
    const int c = 1024;
    Open(1, PatternBytes(8 * c, 11), true);
    struct Read {
        int64_t mPlain;
        int mLength;
    };
    // Whole chunks are not cached, so repeating the first read goes to the file again. The fourth
    // read takes chunks 1 and 3 in part and caches them; the last one then mixes cached chunks
    // with chunks from the file.
    const Read reads[] = {{c, 4 * c}, {c, 4 * c}, {0, 8 * c}, {c + 7, 2 * c}, {c, 4 * c}};
    for (const Read& read : reads)
        EXPECT_EQ(ReadAt(read.mPlain, read.mLength), Slice(read.mPlain, read.mLength))
            << "at " << read.mPlain << ", " << read.mLength << " bytes";
}

TEST_P(ArchiveChunkTest, ReadsOutsideTheChunksFail)
{
    // 1500 bytes occupy two chunks, so positions up to 2048 can be read although the content ends
    // earlier.
    Open(1, PatternBytes(1500, 10));
    int result = -1;
    // Starts at 2038 and would end at 2049, one byte past the last chunk. The whole read is
    // refused, not shortened.
    ReadAt(2048 - 10, 11, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadAt(1500, 548), Bytes(548, 0)) << "the last piece is filled with zero bytes";
}

INSTANTIATE_TEST_SUITE_P(JobsOrInline, ArchiveChunkTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "jobs" : "inline"); });

TEST(ArchiveThreadTest, ReadsFromSeveralThreadsShareTheStagingBufferSafely)
{
    ScopedJobManager jobs(true);
    Layout layout;
    layout.mMode = 2;
    layout.mbEncrypted = true;
    layout.mChunkSizeKB = 4;
    layout.mEntries = {{"a.bin", PatternBytes(200000, 11), -1}, {"b.bin", PatternBytes(150000, 12), -1}};
    auto first = OpenArchive(Build(layout).mFile, "first.kxarch");
    // The second archive holds the same entries in mode 1, so chunked and plain reads run side by
    // side. The layout must not change once the threads start, because they compare against it.
    layout.mMode = 1;
    auto second = OpenArchive(Build(layout).mFile, "second.kxarch");
    auto worker = [&](KXArchive* archive, int seed, bool* ok) {
        // Each thread has its own generator, and its seed makes the sequence of reads repeatable.
        std::mt19937 random(static_cast<uint32_t>(seed));
        *ok = true;
        for (int round = 0; round < 20; ++round) {
            const auto& [name, info] = *std::next(archive->GetEntries().begin(), static_cast<long>(random() % 2));
            const Bytes& want = layout.mEntries[std::string(name) == "a.bin" ? 0 : 1].mData;
            // Pieces of 1 to 20000 bytes fall both below and above the 4 KB chunk size, mixing
            // cached and direct reads.
            if (ReadEntry(*archive, info, 1 + random() % 20000) != want)
                *ok = false;
        }
    };
    // Each thread writes only its own flag, and the flags are read after all threads have been
    // joined, so they need no lock.
    bool ok[4] = {};
    std::thread threads[] = {std::thread(worker, first.get(), 1, &ok[0]), std::thread(worker, first.get(), 2, &ok[1]),
                             std::thread(worker, second.get(), 3, &ok[2]), std::thread(worker, second.get(), 4, &ok[3])};
    for (std::thread& thread : threads)
        thread.join();
    for (bool each : ok)
        EXPECT_TRUE(each);
}

TEST(ArchiveFileTest, ReadStopsAtTheEndOfTheEntry)
{
    Layout layout;
    layout.mEntries = {{"ten.bin", Text("0123456789"), -1}, {"next.bin", Text("abc"), -1}};
    auto archive = OpenArchive(Build(layout).mFile);
    FileInterface* file = archive->OpenFile("TEN.BIN", 2);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsArchiveEntry());
    EXPECT_EQ(file->GetSize(), 10);
    EXPECT_EQ(file->Seek(8, 0), 8);
    char buffer[5] = {};
    // Only two bytes are left after position 8, so a request for five returns 2 and does not run
    // on into next.bin.
    EXPECT_EQ(file->Read(buffer, 5), 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(file->Read(buffer, 5), 0);
    EXPECT_EQ(file->Write("x", 1), 0);
    EXPECT_EQ(file->Seek(3, 2), 7) << "origin 2 counts back from the size";
    // Taken while the file is already open. The duplicate raises it by one, and closing both ends
    // one below it.
    const int32_t open = KXArchive_File::GetOpenCount();
    FileInterface* copy = file->Duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(KXArchive_File::GetOpenCount(), open + 1);
    // The duplicate starts at the position of its original, 7, and so reads "789".
    EXPECT_EQ(copy->Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_TRUE(archive->CloseFile(copy));
    EXPECT_TRUE(archive->CloseFile(file));
    EXPECT_EQ(KXArchive_File::GetOpenCount(), open - 1);
}

TEST(ArchiveFileTest, EntriesReportTheStreamFlagsAndSymbolTable)
{
    Layout layout;
    layout.mVersion = 8;
    // The flag is stored in the negative, so setting it makes ReadsMemberBlocks answer false. The
    // debug string flag is not set here, and ReadsDebugStrings stays true.
    layout.mbNoMemberBlocks = true;
    layout.mbSymbolTable = true;
    layout.mSymbols = {{5, 2}};
    layout.mEntries = {{"a.anm", Text("anim"), -1}};
    auto archive = OpenArchive(Build(layout).mFile);
    FileInterface* file = archive->OpenFile("a.anm", 2);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->ReadsDebugStrings());
    EXPECT_FALSE(file->ReadsMemberBlocks());
    // The file hands out the archive's own table, not a copy, so the pointer should not be used
    // after the archive is gone.
    EXPECT_EQ(file->GetSymbolTable(), archive->GetSymbolTable());
    archive->CloseFile(file);
}

} // namespace
