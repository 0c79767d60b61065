// Writing and rebuilding archives: written bytes against hand-made bytes of
// the format, read-back through the reader in both modes with and without the
// cipher, rewrites of chunked archives, and failures that must leave the old
// archive file as it was.
#include "FileSysTestUtil.h"

#include "core/Blowfish.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileMemory.h"
#include "filesys/FileSysBase.h"
#include "filesys/KXArchive.h"
#include "filesys/KXArchiveSymbolTable.h"
#include "filesys/KXArchiveWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace FileSysTest;

namespace {

using Bytes = std::string;

// Appends the value low byte first whatever the byte order of the host, so 0x12345678 goes out as
// 78 56 34 12.
void Put32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Window bits of -15 give a bare deflate stream, without zlib header or checksum. The tests
// compare packed chunks and tables byte for byte, so level, window, memory level and strategy must
// equal those of the writer; a change to one of them alters the bytes even though the data still
// inflates.
Bytes RawDeflate(const Bytes& in)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflate is called once with Z_FINISH, so the buffer must hold the whole stream. With too
    // little room the call would return Z_OK instead of Z_STREAM_END, and the expectation below
    // would report it.
    Bytes out(deflateBound(&stream, static_cast<uLong>(in.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Enciphers in place and keeps the length. Blowfish works on 8-byte blocks, so a tail of up to 7
// bytes stays plain: of 13 bytes the first 8 are enciphered and the last 5 are not.
void Encipher(Bytes& bytes)
{
    Blowfish cipher;
    cipher.InitWithBuiltInKey();
    cipher.Encrypt(bytes.data(), static_cast<uint32_t>(bytes.size() - bytes.size() % 8));
}

// mt19937 yields the same sequence for a seed on every platform, so a failure can be repeated. The
// bytes have no pattern for deflate to use, which is how tests force chunks that are stored raw.
Bytes Random(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Everything a version-9 archive states, laid out by hand.
struct Layout {
    bool mbEncrypted = false;
    uint32_t mFormatWord = 2;
    uint32_t mMode = 1;
    uint32_t mReserved2 = 0;
    bool mbNoDebugStrings = false;
    bool mbNoMemberBlocks = false;
    // Written to the header in both modes, but it only cuts the data in mode 2.
    uint32_t mChunkSizeKB = 64;
    std::vector<std::pair<uint64_t, uint32_t>> mSymbols; // empty: no table
    // This flag alone decides whether the table is written. When it is set with mSymbols empty, a
    // count of 0 follows the flag byte.
    bool mbSymbolTable = false;
    std::vector<std::string> mFolders;
    struct Entry {
        std::string mName;
        // Offset into the plain data content, not into the file. In mode 2 it therefore counts
        // unpacked bytes and says nothing about where a chunk lies on disk.
        uint32_t mOffset;
        uint32_t mSize;
    };
    // Written in the order given, without sorting, so an expected layout must list its entries in
    // the order the writer is to produce.
    std::vector<Entry> mEntries; // in table order
    Bytes mPlain;                // the plain data content
};

// Builds the table first, since the header holds its checksum and size, then the data, since the
// header also lists the chunk sizes, and joins them last. It shares no code with the archive
// writer apart from the cipher, so a format error there is not mirrored here.
Bytes ArchiveBytes(const Layout& layout)
{
    Bytes table;
    Put32(table, static_cast<uint32_t>(layout.mFolders.size()));
    for (const std::string& folder : layout.mFolders) {
        Put32(table, static_cast<uint32_t>(folder.size()));
        table += folder;
    }
    Put32(table, static_cast<uint32_t>(layout.mEntries.size()));
    uint32_t dataEnd = 0;
    for (const Layout::Entry& entry : layout.mEntries) {
        Put32(table, static_cast<uint32_t>(entry.mName.size()));
        table += entry.mName;
        Put32(table, 0);
        Put32(table, entry.mOffset);
        Put32(table, entry.mSize);
        // The highest end of the entries, not the sum of their sizes, so gaps count. Entries at 20
        // (size 10) and 350 (size 5) give 355.
        dataEnd = std::max(dataEnd, entry.mOffset + entry.mSize);
    }
    // The checksum covers the plain table, so it has to be taken before the cipher changes the
    // bytes in place.
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(table.data()),
                                                     static_cast<uInt>(table.size())));
    const uint32_t tableSize = static_cast<uint32_t>(table.size());
    if (layout.mbEncrypted)
        Encipher(table);

    std::vector<uint32_t> chunkSizes;
    Bytes data;
    // Chunks are cut from the joined data without regard to entries, so one chunk can hold several
    // entries and one entry can span chunks. With 1 KB chunks, 1039 bytes give two pieces: 1024
    // bytes, then 15 bytes and 1009 zeros.
    if (layout.mMode == 2) {
        const size_t chunk = layout.mChunkSizeKB * 1024;
        for (size_t at = 0; at < layout.mPlain.size(); at += chunk) {
            Bytes piece = layout.mPlain.substr(at, chunk);
            piece.resize(chunk, '\0');
            Bytes stored = RawDeflate(piece);
            // A piece that deflate cannot shrink is kept raw, so its recorded size equals the full
            // chunk size. The test has to come before the cipher, and the cipher after packing,
            // because enciphered bytes would no longer compress.
            if (stored.size() >= chunk)
                stored = piece;
            if (layout.mbEncrypted)
                Encipher(stored);
            chunkSizes.push_back(static_cast<uint32_t>(stored.size()));
            data += stored;
        }
    } else {
        // In mode 1 the data stays plain even when the cipher flag is set; only the table is
        // enciphered.
        data = layout.mPlain;
    }

    // Without chunk sizes and symbols the header takes 53 bytes: eleven 32-bit words (44), the
    // symbol table flag (1), then the checksum and the table size (8).
    Bytes out;
    Put32(out, 9);
    Put32(out, layout.mbEncrypted ? 1 : 0);
    Put32(out, layout.mFormatWord);
    Put32(out, layout.mMode);
    // Mode 1 writes a count of 0 here and no list after it.
    Put32(out, static_cast<uint32_t>(chunkSizes.size()));
    for (uint32_t size : chunkSizes)
        Put32(out, size);
    // Mode 2 states the packed length of all chunks together, mode 1 the end of the furthest
    // entry.
    Put32(out, layout.mMode == 2 ? static_cast<uint32_t>(data.size()) : dataEnd);
    Put32(out, 0);
    Put32(out, layout.mReserved2);
    Put32(out, layout.mbNoDebugStrings ? 1 : 0);
    Put32(out, layout.mbNoMemberBlocks ? 1 : 0);
    Put32(out, layout.mChunkSizeKB);
    out.push_back(layout.mbSymbolTable ? 1 : 0);
    if (layout.mbSymbolTable) {
        Put32(out, static_cast<uint32_t>(layout.mSymbols.size()));
        for (const auto& [symbol, count] : layout.mSymbols) {
            // A 64-bit symbol is stored as two words, low half first.
            Put32(out, static_cast<uint32_t>(symbol));
            Put32(out, static_cast<uint32_t>(symbol >> 32));
            Put32(out, count);
        }
    }
    Put32(out, crc);
    Put32(out, tableSize);
    // In mode 2 the table, enciphered already if the flag is set, is deflated and preceded by its
    // packed size. The size written just before remains the unpacked one.
    if (layout.mMode == 2) {
        const Bytes packed = RawDeflate(table);
        Put32(out, static_cast<uint32_t>(packed.size()));
        out += packed;
    } else {
        out += table;
    }
    return out + data;
}

// A source whose reads stop after a number of bytes, while its size claims
// more: the copy into the new archive fails half-way.
class FailingFile : public FileMemory {
public:
    // The limit counts from the start of the file, not from the first read. GetSize is inherited
    // and still gives the full length written.
    explicit FailingFile(int64_t readable) : mReadable(readable) {}
    int64_t Read(void* buffer, int64_t count) override
    {
        // Caps each read at what is left before the limit and never goes below zero. With a limit
        // of 1410, reads of 1024 bytes return 1024, then 386, then 0.
        const int64_t allowed = std::max<int64_t>(0, std::min(count, mReadable - Tell()));
        return allowed > 0 ? FileMemory::Read(buffer, allowed) : 0;
    }

private:
    int64_t mReadable;
};

// A file whose content never reaches the disk: Close answers false, as a
// written disk file does when it cannot take the place of the old one.
class RefusingFile : public FileMemory {
public:
    // The base file is still closed properly; only the answer differs. A caller that ignores the
    // result of Close would take the write for a success.
    bool Close() override
    {
        FileMemory::Close();
        return false;
    }
};

// A disk folder that refuses to complete one file name opened for writing.
class FaultyDirectory : public DirectoryWin32 {
public:
    using DirectoryWin32::DirectoryWin32;
    // Only opening for writing is intercepted, so a file of the same name can still be read. The
    // name is compared without its path and in lower case.
    FileInterface* OpenFile(const String& name, int mode) override
    {
        String fileName = name.FileName();
        fileName.ToLower();
        if (mode == FileInterface::eModeWrite && !mFailName.empty() && fileName == mFailName)
            return new RefusingFile;
        return DirectoryWin32::OpenFile(name, mode);
    }
    // Must be given in lower case, as it is compared with a lowered name. Empty, the default, lets
    // each open through to the disk.
    String mFailName;
};

class ArchiveWriteFixture : public testing::Test {
public:
    // Public because the failure actions are free functions that hold nothing but a pointer to the
    // fixture.
    FaultyDirectory* GetData() { return mData.get(); }
    FaultyDirectory* GetTool() { return mTool.get(); }

protected:
protected:
    // The file system receives raw pointers, while the fixture keeps ownership of both
    // directories. Temporary files of a rewrite go to the tool directory, which is why tests look
    // there for leftovers.
    void SetUp() override
    {
        mScratch.MakeFolder("Data/Sub");
        mScratch.MakeFolder("Tool");
        mFileSys = std::make_unique<FileSysBase>();
        mData = std::make_unique<FaultyDirectory>(mScratch.EngineFolder("Data"), true);
        mTool = std::make_unique<FaultyDirectory>(mScratch.EngineFolder("Tool"), true);
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->AddDirectory(mTool.get(), false);
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
        mFileSys->SetNamedDirectory(FileSysBase::eToolDirectory, mTool.get());
    }
    void TearDown() override
    {
        // The archive goes first, while the directories and the file system still exist.
        mArchive.reset();
        mTool.reset();
        mData.reset();
        mFileSys.reset();
    }

    String ArchivePath(const std::string& fileName = "test.kxarch") const
    {
        // The file name is appended directly, so EngineFolder has to end in a separator.
        return String((ToStd(mScratch.EngineFolder("Data")) + fileName).c_str());
    }
    // A new archive object opened on an archive file written from layout.
    KXArchive* OpenLayout(const Layout& layout, const std::string& fileName = "test.kxarch")
    {
        mScratch.Write("Data/" + fileName, ArchiveBytes(layout));
        return Reopen(fileName);
    }
    KXArchive* Reopen(const std::string& fileName = "test.kxarch")
    {
        // The old object is destroyed before the new one opens the file, so two archives never
        // hold it at once. Pointers returned by earlier calls are dead from here on; callers must
        // take the returned one.
        mArchive.reset();
        mArchive = std::make_unique<KXArchive>();
        mArchive->Open(ArchivePath(fileName));
        return mArchive.get();
    }
    // A queued memory file named name.
    FileMemory* MemoryFile(const std::string& name, const Bytes& content)
    {
        auto file = std::make_unique<FileMemory>();
        file->SetName(String(name.c_str()));
        file->Write(content.data(), static_cast<int64_t>(content.size()));
        // Writing leaves the position at the end, so a reader starting from there would get
        // nothing.
        file->Seek(0, FileInterface::eSeekBegin);
        // The queue takes a raw pointer, so the fixture keeps the file alive until the test ends.
        // When the vector grows it moves the owning pointers, not the files, and addresses handed
        // out earlier stay valid.
        mMemoryFiles.push_back(std::move(file));
        return mMemoryFiles.back().get();
    }
    // The entry's bytes as the archive reads them; "<missing>" when absent.
    static Bytes ReadEntry(KXArchive* archive, const std::string& name)
    {
        FileInterface* file = archive->OpenFile(String(name.c_str()), FileInterface::eModeRead);
        if (file == nullptr)
            return "<missing>";
        Bytes bytes(static_cast<size_t>(file->GetSize()), '\0');
        const int64_t got = file->Read(bytes.data(), static_cast<int64_t>(bytes.size()));
        // A short read shortens the result and a negative one empties it, so either shows up as a
        // mismatch instead of being hidden by zero bytes.
        bytes.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
        archive->CloseFile(file);
        return bytes;
    }
    std::string DiskBytes(const std::string& fileName = "test.kxarch") const
    {
        // Reads the raw file rather than going through the archive, so it also shows headers and
        // padding.
        return mScratch.Read("Data/" + fileName);
    }

    // Declared first and therefore destroyed last, after the objects that work on files inside the
    // folder.
    ScratchFolder mScratch;
    ConsoleCapture mConsole;
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<FaultyDirectory> mData;
    std::unique_ptr<FaultyDirectory> mTool;
    std::unique_ptr<KXArchive> mArchive;
    std::vector<std::unique_ptr<FileMemory>> mMemoryFiles;
};

// ---- Written bytes and read-back, per mode and cipher ----------------------------

struct ModeCase {
    // Becomes the suffix of the test name, so it may hold only characters valid there and must be
    // unique in its suite.
    const char* mName;
    uint32_t mMode;
    bool mbEncrypted;
};

class ArchiveWriteModes : public ArchiveWriteFixture, public testing::WithParamInterface<ModeCase> {
protected:
    // An empty archive of the case's kind with unusual header values (all
    // kept by a rewrite) and 1 KB chunks.
    Layout EmptyLayout() const
    {
        Layout layout;
        layout.mMode = GetParam().mMode;
        layout.mbEncrypted = GetParam().mbEncrypted;
        layout.mFormatWord = 7;
        layout.mReserved2 = 0x12345678;
        layout.mbNoDebugStrings = true;
        layout.mbNoMemberBlocks = true;
        layout.mChunkSizeKB = 1;
        layout.mbSymbolTable = true;
        // The first symbol fills both halves and is written as 0x55667788, then 0x11223344. It is
        // also the larger one, so the byte comparison demands that a rewrite keep the table's
        // order instead of sorting it.
        layout.mSymbols = {{0x1122334455667788ull, 3}, {0x99ull, 5}};
        return layout;
    }
};

TEST_P(ArchiveWriteModes, BuildWritesTheHandMadeBytesAndReadsBack)
{
    KXArchive* archive = OpenLayout(EmptyLayout());
    ASSERT_EQ(archive->GetMode(), GetParam().mMode);

    // A disk file in a sub-folder, an incompressible 1 KB block that fills
    // chunk 0 (stored raw in mode 2), and a small text that runs into a
    // zero-filled last chunk.
    const Bytes readme = "read me, please\n";
    // The readme has 16 bytes, so the noise gets 1008 and both end exactly at 1024. The text then
    // starts at offset 1024 and is the only content of the second chunk.
    const Bytes noise = Random(1024 - readme.size(), 7);
    const Bytes text = "Mixed Case Name";
    mScratch.Write("Data/Sub/ReadMe.TXT", readme);
    const String sub = mScratch.EngineFolder("Data/Sub");
    ASSERT_TRUE(archive->QueueFile(sub + "ReadMe.TXT", sub, false));
    ASSERT_TRUE(archive->QueueFileObject(MemoryFile("noise.bin", noise), false));
    ASSERT_TRUE(archive->QueueFileObject(MemoryFile("Foo.TXT", text), false));
    archive->Build(nullptr);

    Layout expected = EmptyLayout();
    expected.mFolders = {"sub\\"};
    const uint32_t r = static_cast<uint32_t>(readme.size());
    const uint32_t n = static_cast<uint32_t>(noise.size());
    // The table is in name order with lowered names, while the data lies in the order of queueing:
    // readme at 0, noise at 16, foo at 1024.
    expected.mEntries = {{"foo.txt", r + n, static_cast<uint32_t>(text.size())},
                         {"noise.bin", r, n},
                         {"readme.txt", 0, r}};
    expected.mPlain = readme + noise + text;
    EXPECT_EQ(DiskBytes(), ArchiveBytes(expected));

    // The archive object serves the new entries at once, and so does a
    // fresh reader of the file.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(ReadEntry(archive, "readme.txt"), readme);
        // Opening an entry ignores case, unlike DeleteEntry, which takes the exact stored name.
        EXPECT_EQ(ReadEntry(archive, "NOISE.BIN"), noise);
        EXPECT_EQ(ReadEntry(archive, "foo.txt"), text);
        EXPECT_EQ(archive->GetFormatWord(), 7u);
        EXPECT_EQ(archive->GetReservedWord2(), 0x12345678u);
        EXPECT_TRUE(archive->HasNoDebugStrings());
        EXPECT_TRUE(archive->HasNoMemberBlocks());
        ASSERT_NE(archive->GetSymbolTable(), nullptr);
        EXPECT_EQ(archive->GetSymbolTable()->GetCount(0x99), 5u);
        archive = Reopen();
    }
    // A build must leave no temporary file behind.
    EXPECT_TRUE(mScratch.List("Tool").empty());
}

TEST_P(ArchiveWriteModes, DeleteAndUpdateRebuildTheArchive)
{
    KXArchive* archive = OpenLayout(EmptyLayout());
    const Bytes a = Random(700, 1);
    // With 1 KB chunks this entry covers offsets 700 to 2500 and so touches chunks 0, 1 and 2,
    // which it shares with its neighbours. Deleting it moves c.dat from 2500 to 700, so mode 2 has
    // to cut and pack the chunks anew.
    const Bytes b = Bytes(1500, 'b') + Random(300, 2);
    const Bytes c = Random(300, 3);
    archive->QueueFileObject(MemoryFile("a.dat", a), false);
    archive->QueueFileObject(MemoryFile("b.dat", b), false);
    archive->QueueFileObject(MemoryFile("c.dat", c), false);
    archive->Build(nullptr);
    ASSERT_EQ(ReadEntry(archive, "b.dat"), b);

    archive->DeleteEntry("b.dat");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(ReadEntry(archive, "a.dat"), a);
        EXPECT_EQ(ReadEntry(archive, "b.dat"), "<missing>");
        EXPECT_EQ(ReadEntry(archive, "c.dat"), c);
        EXPECT_EQ(archive->GetEntries().size(), 2u);
        EXPECT_FALSE(archive->IsDisabled());
        archive = Reopen();
    }

    // Replace a.dat with a larger file and c.dat with a smaller one, their
    // sources in the opposite order of the entries; add d.dat under its bare
    // name.
    const Bytes newA = Random(2100, 4);
    const Bytes newC = "cc";
    const Bytes d = "ddd";
    mScratch.Write("Data/src_z.bin", newA);
    mScratch.Write("Data/src_b.bin", newC);
    mScratch.Write("Data/src_d.bin", d);
    Map<String, String> files;
    // The key is the source file in the data folder, the value the entry to write. Entry names are
    // lowered and lose their path, so A.DAT replaces a.dat and Some\Folder\D.dat becomes d.dat.
    files[String("src_z.bin")] = String("A.DAT");
    files[String("src_b.bin")] = String("c.dat");
    files[String("src_d.bin")] = String("Some\\Folder\\D.dat");
    archive->UpdateFromFileMap(files);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(ReadEntry(archive, "a.dat"), newA);
        EXPECT_EQ(ReadEntry(archive, "c.dat"), newC);
        EXPECT_EQ(ReadEntry(archive, "d.dat"), d);
        EXPECT_EQ(archive->GetEntries().size(), 3u);
        EXPECT_FALSE(archive->IsDisabled());
        archive = Reopen();
    }

    Set<String> names;
    names.insert(String("c.dat"));
    archive->RemoveEntries(names);
    EXPECT_EQ(ReadEntry(archive, "c.dat"), "<missing>");
    EXPECT_EQ(ReadEntry(archive, "a.dat"), newA);
    EXPECT_EQ(archive->GetEntries().size(), 2u);
    EXPECT_EQ(ReadEntry(Reopen(), "d.dat"), d);
    EXPECT_TRUE(mScratch.List("Tool").empty());
}

INSTANTIATE_TEST_SUITE_P(ModesAndCipher, ArchiveWriteModes,
                         testing::Values(ModeCase{"Plain", 1, false}, ModeCase{"PlainEnciphered", 1, true},
                                         ModeCase{"Chunked", 2, false}, ModeCase{"ChunkedEnciphered", 2, true}),
                         [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.mName); });

// ---- Header and chunk writer ---------------------------------------------------

TEST_F(ArchiveWriteFixture, AnEmptyArchiveIsAHeaderAndAnEightByteTable)
{
    KXArchive archive;
    FileMemory out;
    archive.WriteHeader(&out);
    Bytes written(static_cast<size_t>(out.GetSize()), '\0');
    out.Seek(0, FileInterface::eSeekBegin);
    out.Read(written.data(), static_cast<int64_t>(written.size()));
    // The table is two zero counts, so 53 header bytes and 8 table bytes make 61, which is also
    // where the data starts. The comparison ties the defaults of Layout to those of a new archive:
    // changing one side requires changing the other.
    EXPECT_EQ(written, ArchiveBytes(Layout{}));
    EXPECT_EQ(archive.GetDataStart(), static_cast<int32_t>(written.size()));
}

TEST_F(ArchiveWriteFixture, ChunksCutTheSourceIntoZeroFilledPieces)
{
    KXArchive archive;
    archive.SetMode(KXArchive::kModeChunked);
    FileMemory empty;
    FileMemory none;
    // The destination comes first, the source second. An empty source gives no chunk at all, not
    // one chunk of zeros.
    archive.WriteChunks(&none, &empty, nullptr);
    EXPECT_EQ(archive.GetChunkSizes().GetSize(), 0);
    EXPECT_EQ(none.GetSize(), 0);

    // 64 KB chunks: 65,537 bytes give two, the second a 1 and zeros.
    FileMemory source;
    const Bytes plain = Random(65536, 9) + "x";
    // The source is not rewound after writing, yet the expected chunks begin with its first byte,
    // so WriteChunks must not depend on the current position.
    source.Write(plain.data(), static_cast<int64_t>(plain.size()));
    FileMemory stored;
    std::vector<float> progress;
    // A static variable can be used without a capture, and only a lambda without captures converts
    // to a plain function pointer. It is set before each use because the vector it points to dies
    // with the test.
    static std::vector<float>* sProgress = nullptr;
    sProgress = &progress;
    archive.WriteChunks(&stored, &source, [](float value) { sProgress->push_back(value); });
    ASSERT_EQ(archive.GetChunkSizes().GetSize(), 2);
    EXPECT_EQ(archive.GetChunkSizes()[0], 65536); // incompressible: raw
    Bytes second(static_cast<size_t>(archive.GetChunkSizes()[1]), '\0');
    // The first chunk is raw and takes exactly 65536 bytes, so the second begins there.
    stored.Seek(65536, FileInterface::eSeekBegin);
    stored.Read(second.data(), static_cast<int64_t>(second.size()));
    Bytes expectedPiece = "x";
    expectedPiece.resize(65536, '\0');
    EXPECT_EQ(second, RawDeflate(expectedPiece));
    // Progress is reported before each chunk as the share of the source already done: 0 / 65537,
    // then 65536 / 65537. It never reaches 1.
    EXPECT_EQ(progress, (std::vector<float>{0.0f, 65536.0f / 65537.0f}));

    // Readers stage chunks in 2 MB: a larger chunk size is refused.
    archive.SetChunkSizeKB(4096);
    FileMemory refused;
    archive.WriteChunks(&refused, &source, nullptr);
    EXPECT_EQ(refused.GetSize(), 0);
    // The refusal also empties the list of two sizes left by the previous call.
    EXPECT_EQ(archive.GetChunkSizes().GetSize(), 0);
    EXPECT_EQ(mConsole.Count("KXArchive::WriteChunks: a chunk size of 4096 KB is outside 1 to 2048 KB"), 1);
}

// ---- User archive fill -----------------------------------------------------------

struct PadCase {
    const char* mName;
    // The exact name decides whether an archive is filled: user.kxarch is, User.kxarch is not.
    const char* mFileName;
    // The wanted size of the whole file, header and table included. Zero turns filling off.
    int32_t mPadSize;
    size_t mContentSize;
    bool mbPadded;
    bool mbMessage;
};

class UserArchivePad : public ArchiveWriteFixture, public testing::WithParamInterface<PadCase> {
protected:
    void TearDown() override
    {
        // The size is static and outlives the fixture, so without this reset it would carry over
        // into later tests.
        KXArchiveWriter::SetUserArchiveSize(KXArchiveWriter::kDefaultUserArchiveSize);
        ArchiveWriteFixture::TearDown();
    }
};

TEST_P(UserArchivePad, TheUserArchiveIsFilledToThePadSize)
{
    const PadCase& param = GetParam();
    KXArchiveWriter::SetUserArchiveSize(param.mPadSize);
    KXArchive* archive = OpenLayout(Layout{}, param.mFileName);
    archive->QueueFileObject(MemoryFile("save.dat", Bytes(param.mContentSize, 's')), false);
    archive->Build(nullptr);
    const Bytes written = DiskBytes(param.mFileName);
    Layout expected;
    expected.mEntries = {{"save.dat", 0, static_cast<uint32_t>(param.mContentSize)}};
    expected.mPlain = Bytes(param.mContentSize, 's');
    Bytes unpadded = ArchiveBytes(expected);
    // Zeros are added only after the data. Header and table stay those of the unfilled archive, so
    // the stated data size does not include the filling.
    if (param.mbPadded)
        unpadded.resize(static_cast<size_t>(param.mPadSize), '\0');
    EXPECT_EQ(written.size(), unpadded.size());
    // A failure here says only that the bytes differ, whereas EXPECT_EQ would print both strings
    // of about 3 MB.
    EXPECT_TRUE(written == unpadded);
    // The message needs a file larger than the pad size. With 85 bytes ahead of the data, 0x300000
    // - 85 bytes of content fit exactly and stay silent, and one byte more triggers it.
    EXPECT_EQ(mConsole.Count("******** Archive is bigger than pad size!"), param.mbMessage ? 1 : 0);
    EXPECT_EQ(ReadEntry(archive, "save.dat"), expected.mPlain);
}

// The table of one entry named save.dat is 4 + 4 + 4 + 8 + 12 = 32 bytes and
// the header 53 more: 85 bytes before the data.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UserArchivePad,
    testing::Values(PadCase{"SmallIsFilled", "user.kxarch", 0x300000, 1000000, true, false},
                    PadCase{"ExactlyThePadSize", "user.kxarch", 0x300000, 0x300000 - 85, false, false},
                    PadCase{"OneByteOver", "user.kxarch", 0x300000, 0x300000 - 84, false, true},
                    PadCase{"CapitalNameIsNotTheUserArchive", "User.kxarch", 0x300000, 1000, false, false},
                    PadCase{"NoPadSize", "user.kxarch", 0, 1000, false, false}),
    [](const testing::TestParamInfo<PadCase>& info) { return std::string(info.param.mName); });

// ---- Failures keep the old archive -------------------------------------------------

struct FailureCase {
    const char* mName;
    uint32_t mMode;
    std::function<void(ArchiveWriteFixture*, KXArchive*)> mAction;
};

class ArchiveWriteFailure : public ArchiveWriteFixture, public testing::WithParamInterface<FailureCase> {
public:
    // Lets a free function take the tool directory away. SetUp builds a new file system for each
    // test, so the change does not outlast the case.
    void SetToolDirectory(FileSys_Directory* tool) { mFileSys->SetNamedDirectory(FileSysBase::eToolDirectory, tool); }
};

TEST_P(ArchiveWriteFailure, TheOldArchiveStaysByteForByte)
{
    Layout layout;
    layout.mMode = GetParam().mMode;
    layout.mChunkSizeKB = 1;
    // The data is 1510 bytes, so with 1 KB chunks one.txt spans both chunks and two.txt shares the
    // second with its end.
    layout.mEntries = {{"one.txt", 0, 1500}, {"two.txt", 1500, 10}};
    layout.mPlain = Random(1500, 5) + "0123456789";
    KXArchive* archive = OpenLayout(layout);
    ASSERT_EQ(ReadEntry(archive, "two.txt"), "0123456789");
    const Bytes before = DiskBytes();

    GetParam().mAction(this, archive);

    EXPECT_EQ(DiskBytes(), before);
    // The three texts belong to different failure points. Their sum must be 1, so a failure is
    // reported once and not again by the callers further up.
    EXPECT_EQ(mConsole.Count("is left as it was") + mConsole.Count("no tool directory") +
                  mConsole.Count("was not written"),
              1);
    // The object in memory must recover as well: entries, offsets and, in mode 2, the chunk list
    // have to match the old file again, or these reads would return wrong bytes.
    EXPECT_EQ(ReadEntry(archive, "one.txt"), layout.mPlain.substr(0, 1500));
    EXPECT_EQ(ReadEntry(archive, "two.txt"), "0123456789");
    EXPECT_EQ(archive->GetEntries().size(), 2u);
    EXPECT_FALSE(archive->IsDisabled());
    // No half-written or temporary file may remain beside the archive.
    EXPECT_EQ(mScratch.List("Data"), (std::vector<std::string>{"Sub", "test.kxarch"}));
}

void ShortSource(ArchiveWriteFixture*, KXArchive* archive)
{
    // The data stops 100 bytes before the size the source claims.
    FailingFile source(1410);
    const Bytes plain(1510, 'z');
    source.Write(plain.data(), static_cast<int64_t>(plain.size()));
    source.Seek(0, FileInterface::eSeekBegin);
    // In mode 2 WriteArchive takes data that is already packed, so the short read happens in
    // WriteChunks, where the second chunk gets 386 of its 486 bytes. In mode 1 WriteArchive copies
    // the source itself and meets the short read there.
    if (archive->GetMode() == KXArchive::kModeChunked) {
        FileMemory stored;
        archive->WriteChunks(&stored, &source, nullptr);
        stored.Seek(0, FileInterface::eSeekBegin);
        archive->WriteArchive(&stored, nullptr);
    } else {
        archive->WriteArchive(&source, nullptr);
    }
}

void MissingUpdateSource(ArchiveWriteFixture*, KXArchive* archive)
{
    Map<String, String> files;
    files[String("no_such_source.bin")] = String("one.txt");
    archive->UpdateFromFileMap(files);
}

void DeleteWithoutToolDirectory(ArchiveWriteFixture* fixture, KXArchive* archive)
{
    // The cast holds because these actions run only from ArchiveWriteFailure tests.
    static_cast<ArchiveWriteFailure*>(fixture)->SetToolDirectory(nullptr);
    archive->DeleteEntry("one.txt");
}

void NewFileNotPutInPlace(ArchiveWriteFixture* fixture, KXArchive* archive)
{
    // The failure comes at the last step: the new archive is written in full, and only its Close
    // answers false. Reading the old file is not affected, since only writing is intercepted.
    fixture->GetData()->mFailName = "test.kxarch";
    archive->DeleteEntry("two.txt");
}

void ChunkedTempNotWritten(ArchiveWriteFixture* fixture, KXArchive* archive)
{
    // The chunk list is already rebuilt when the packed data is lost.
    fixture->GetTool()->mFailName = "compressed_temp.data";
    archive->DeleteEntry("two.txt");
}

void PlainTempNotWritten(ArchiveWriteFixture* fixture, KXArchive* archive)
{
    // Removing entries goes through this file in both modes, so the case is run for mode 1 and
    // mode 2.
    fixture->GetTool()->mFailName = "uncompressed_temp.data";
    Set<String> names;
    names.insert(String("one.txt"));
    archive->RemoveEntries(names);
}

INSTANTIATE_TEST_SUITE_P(
    Injected, ArchiveWriteFailure,
    testing::Values(FailureCase{"ShortSourcePlain", 1, &ShortSource},
                    FailureCase{"ShortSourceChunked", 2, &ShortSource},
                    FailureCase{"MissingUpdateSourcePlain", 1, &MissingUpdateSource},
                    FailureCase{"MissingUpdateSourceChunked", 2, &MissingUpdateSource},
                    FailureCase{"DeleteWithoutToolDirectory", 2, &DeleteWithoutToolDirectory},
                    FailureCase{"NewFileNotPutInPlacePlain", 1, &NewFileNotPutInPlace},
                    FailureCase{"NewFileNotPutInPlaceChunked", 2, &NewFileNotPutInPlace},
                    FailureCase{"ChunkedTempNotWritten", 2, &ChunkedTempNotWritten},
                    FailureCase{"PlainTempNotWrittenPlain", 1, &PlainTempNotWritten},
                    FailureCase{"PlainTempNotWrittenChunked", 2, &PlainTempNotWritten}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.mName); });

// ---- Queue -----------------------------------------------------------------------

TEST_F(ArchiveWriteFixture, QueueRefusesDuplicatesAndSkipsUnknownFolders)
{
    KXArchive* archive = OpenLayout(Layout{});
    mScratch.Write("Data/Sub/x.txt", "xx");
    mScratch.Write("Data/Sub/y.txt", "yyy");
    const String sub = mScratch.EngineFolder("Data/Sub");
    EXPECT_FALSE(archive->QueueFile(String(), sub, false));
    EXPECT_FALSE(archive->QueueFile(sub + "x.txt", String(), false));
    EXPECT_TRUE(archive->QueueFile(sub + "x.txt", sub, false));
    EXPECT_FALSE(archive->QueueFile(sub + "x.txt", sub, false));
    // The last argument allows duplicates: the same file is refused with false and queued a second
    // time with true.
    EXPECT_TRUE(archive->QueueFile(sub + "x.txt", sub, true));
    EXPECT_TRUE(archive->QueueFile(sub + "y.txt", sub, false));
    // Queueing does not check that the folder or the file exists, so this returns true. The folder
    // is looked up during Build, which reports it and goes on with the remaining files.
    EXPECT_TRUE(archive->QueueFile(String("\\nowhere\\z.txt"), String("\\nowhere\\"), false));
    archive->Build(nullptr);

    EXPECT_EQ(mConsole.Count("KXArchive::AddQueuedFile: Unable to find directory \"/nowhere/\""), 1);
    EXPECT_EQ(archive->GetEntries().count("x.txt"), 2u);
    EXPECT_EQ(ReadEntry(archive, "y.txt"), "yyy");
    ASSERT_EQ(archive->GetFolders().size(), 1u);
    Layout expected;
    expected.mFolders = {"sub\\"};
    // Both copies of x.txt keep their own data, at 0 and 2, so y.txt starts at 4. The unknown
    // folder leaves no trace in the table.
    expected.mEntries = {{"x.txt", 0, 2}, {"x.txt", 2, 2}, {"y.txt", 4, 3}};
    expected.mPlain = "xxxxyyy";
    EXPECT_EQ(DiskBytes(), ArchiveBytes(expected));
}

TEST_F(ArchiveWriteFixture, DeletingMovesLaterEntriesBack)
{
    // Entries at 20 (size 10), 100 (size 50) and 400 (size 5), with gaps.
    Layout layout;
    layout.mEntries = {{"a", 20, 10}, {"b", 100, 50}, {"c", 400, 5}};
    layout.mPlain = Random(405, 11);
    KXArchive* archive = OpenLayout(layout);
    archive->DeleteEntry("B"); // exact names only
    EXPECT_EQ(archive->GetEntries().size(), 3u);
    archive->DeleteEntry("b");
    Layout expected;
    // Only entries behind the deleted one move, and by its size: c goes from 400 to 350 while a
    // stays at 20. The gaps are kept, so 405 bytes of data become 355.
    expected.mEntries = {{"a", 20, 10}, {"c", 350, 5}};
    expected.mPlain = layout.mPlain.substr(0, 100) + layout.mPlain.substr(150);
    EXPECT_EQ(DiskBytes(), ArchiveBytes(expected));
    EXPECT_EQ(archive->GetDataSize(), 355);
}

TEST_F(ArchiveWriteFixture, OnlyTheUserArchivesFilesAreClosed)
{
    mScratch.Write("Data/user.kxarch", ArchiveBytes(Layout{}));
    mScratch.Write("Data/other.kxarch", ArchiveBytes(Layout{}));
    KXArchive user;
    user.Open(ArchivePath("user.kxarch"));
    KXArchive other;
    other.Open(ArchivePath("other.kxarch"));
    ASSERT_NE(user.GetDataFile(), nullptr);
    ASSERT_NE(other.GetDataFile(), nullptr);
    // The call is static and is given no archive. The two files have the same bytes, so the choice
    // can rest only on the file name.
    KXArchive::CloseUserArchiveFiles();
    // The archive keeps the closed file; only its handle is gone.
    EXPECT_NE(user.GetDataFile(), nullptr);
    EXPECT_EQ(user.GetDataFile()->GetSize(), 0);
    EXPECT_GT(other.GetDataFile()->GetSize(), 0);
}

TEST_F(ArchiveWriteFixture, DumpListsEntriesInDataOrder)
{
    Layout layout;
    // The table lists a before b, but b lies at offset 0 and a at 8, so the dump has to order by
    // offset.
    layout.mEntries = {{"a", 8, 2}, {"b", 0, 8}};
    layout.mPlain = "0123456789";
    KXArchive* archive = OpenLayout(layout);
    // Drops messages from opening the archive, since the complete list of lines is compared below.
    mConsole.Clear();
    archive->Dump();
    std::vector<std::string> lines;
    for (const auto& line : mConsole.Lines())
        lines.push_back(line.mText);
    EXPECT_EQ(lines, (std::vector<std::string>{"ARCHIVE DUMP", "offset: 0", "size: 8", "offset: 8", "size: 2",
                                               "Total DataSize = 10"}));
}

} // namespace
