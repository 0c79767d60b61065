// Meta stream files through the file layer: a hand-made fixture of every
// stream kind loads, streams the engine writes are taken apart by an
// independent reader, the scrambler meets one written from the byte layout,
// the named open and close paths with their messages, and corrupt streams.
#include "FileSysTestUtil.h"
#include "meta/MetaStreamFixtures.h"
#include "meta/MetaTestSupport.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/FileMemory.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/SerializedVersionInfo.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The smaller of two reflected test types, nested in StreamTestOuter. Its member names, order and
// types are spelled out again by hand in SaveWritesAVersionFileOnce, so a change here needs the
// same change there.
struct StreamTestInner {
    int mCount = 0;
    String mLabel;
};

// Mixes a plain int, a nested struct, a text and a bool, so one serialized object covers a struct
// inside a struct and text on both levels.
struct StreamTestOuter {
    int mValue = 0;
    StreamTestInner mInner;
    String mText;
    bool mFlag = false;
};

META_STRUCT_NAME(StreamTestInner);
META_STRUCT_NAME(StreamTestOuter);
META_DECLARE_BUILDER(StreamTestInner);
META_DECLARE_BUILDER(StreamTestOuter);

// Members are registered in declaration order. The version record lists them in this order too:
// SaveWritesAVersionFileOnce expects mCount before mLabel.
META_DEFINE_BUILDER(StreamTestInner)
{
    description.mpVTable = MetaObjectFunctions<StreamTestInner>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, StreamTestInner, mCount, 0);
    META_MEMBER(members, StreamTestInner, mLabel, 0);
}

// mInner is registered as a member of its own type, which is why serializing an outer object also
// brings an entry for StreamTestInner into the stream's class table.
META_DEFINE_BUILDER(StreamTestOuter)
{
    description.mpVTable = MetaObjectFunctions<StreamTestOuter>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, StreamTestOuter, mValue, 0);
    META_MEMBER(members, StreamTestOuter, mInner, 0);
    META_MEMBER(members, StreamTestOuter, mText, 0);
    META_MEMBER(members, StreamTestOuter, mFlag, 0);
}

using namespace FileSysTest;
namespace Fixture = MetaStreamFixture;
using Fixture::Bytes;

namespace {

// Shorthand for the type's description. Its mHash is the value that class table entries and
// version files store for the type.
template <class T>
MetaClassDescription* TypeOf()
{
    return MetaClassDescriptionStore<T>::Get();
}

// The version CRC of the type as this program has it now. A table entry with this value counts as
// current, and any other value makes the stream not version-current.
template <class T>
uint32_t VersionOf()
{
    return TypeOf<T>()->GetSerializedVersionInfo()->mVersionCrc;
}

// Gives a file that is named, filled and rewound, ready for a stream to read from its start. With
// empty bytes the write is skipped, since data() of an empty vector may be null. The default name
// has a folder part, so tests can tell the full name from the file name.
std::unique_ptr<FileMemory> MemoryFile(const Bytes& bytes, const char* name = "Data\\fixture.dat")
{
    auto file = std::make_unique<FileMemory>();
    file->SetName(name);
    if (!bytes.empty())
        file->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    file->Seek(0, FileInterface::eSeekBegin);
    return file;
}

// Rewinds before reading, because a writer leaves the position behind its last byte. The file's
// position is at the end afterwards, so a caller who wants to read again must seek first.
Bytes ContentOf(FileInterface& file)
{
    Bytes bytes(static_cast<size_t>(file.GetSize()));
    file.Seek(0, FileInterface::eSeekBegin);
    if (!bytes.empty())
        file.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

Bytes DiskBytes(const ScratchFolder& scratch, const std::string& relative)
{
    const std::string text = scratch.Read(relative);
    return Bytes(text.begin(), text.end());
}

// Starts from a value that no test expects, so a read that leaves it untouched cannot pass for a
// good one.
uint32_t ReadU32(MetaStream& stream)
{
    uint32_t value = 0xDEADBEEF;
    stream.ReadBytes(&value, 4);
    return value;
}

// Serves both directions: the same operation writes the object or fills it, depending on the mode
// the stream was opened with.
template <class T>
MetaOpResult Serialize(T& object, MetaStream& stream)
{
    return Meta::PerformOperation(&object, TypeOf<T>(), nullptr, eMetaOpSerialize, &stream);
}

// Each member gets a value other than its default, so a member that a load leaves out shows up in
// the comparison. The text comes to 60 times 10, or 600 characters.
StreamTestOuter MakeOuter()
{
    StreamTestOuter outer;
    outer.mValue = -42;
    outer.mInner.mCount = 7;
    outer.mInner.mLabel = "inner label";
    // Long enough for full scrambled blocks of each treatment.
    for (int i = 0; i < 60; ++i)
        outer.mText += "outer text";
    outer.mFlag = true;
    return outer;
}

// What the engine writes for outer, on a memory file.
Bytes WrittenOuter(StreamTestOuter& outer)
{
    // Declared before the stream, so that it is destroyed after it; the stream holds just a plain
    // pointer to the file.
    auto file = MemoryFile({});
    MetaStream out;
    EXPECT_TRUE(out.Open(file.get(), eMetaStream_Write));
    EXPECT_EQ(Serialize(outer, out), eMetaOpSuccess);
    // Must come before ContentOf, because the bytes reach the caller's file at Close and not while
    // objects are being serialized.
    EXPECT_TRUE(out.Close());
    return ContentOf(*file);
}

// The messages of a stream that failed to load.
const char* const kCorruptMessages[] = {
    "is not a meta stream file", "Unexpected end of", "Too many class entries", "Class table runs past the end",
    "Text runs past the end",    "Bad block size",    "Need to remap",          "Version information",
};

// Looks for a part of the line instead of comparing it whole, as the messages also carry file
// names and other details that differ from case to case.
bool IsCorruptMessage(const std::string& line)
{
    for (const char* message : kCorruptMessages) {
        if (line.find(message) != std::string::npos)
            return true;
    }
    return false;
}

// A caller's file that takes only the first mLimit bytes written to it.
class ShortFile : public FileMemory {
public:
    explicit ShortFile(int64_t limit) : mLimit(limit) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        // The room left is counted from the current position. With a limit of 100 and the position
        // at 60, a write of 50 bytes passes on 40. Past the limit the max keeps the room at 0,
        // where it would otherwise turn negative.
        const int64_t room = std::max<int64_t>(0, mLimit - Tell());
        return FileMemory::Write(buffer, std::min(count, room));
    }

private:
    int64_t mLimit;
};

// A game's folders: Data (the game data, current) and Tool with its Meta
// folder for version files, plus Data/Sub.
class MetaStreamFileTest : public testing::Test {
protected:
    // Builds a fresh file system for each test. The intrinsic types are registered first, since
    // the tests look up their hashes and versions, and state that outlives a test in this process
    // is reset before the new folders are used.
    void SetUp() override
    {
        MetaTest::RegisterIntrinsics();
        DirectoryWin32::ResetSymbolCache();
        // The version files of earlier runs in this process are not these.
        SerializedVersionInfo::ForgetLoadedVersionFiles();
        // The folders are made on disk before the directory objects are built on them. Data/Sub
        // gets no object of its own here: the tests reach it through the Data directory.
        mScratch.MakeFolder("Data/Sub");
        mScratch.MakeFolder("Tool/Meta");
        mFileSys = std::make_unique<FileSysBase>();
        mTool = std::make_unique<DirectoryWin32>(mScratch.EngineFolder("Tool"), true);
        mData = std::make_unique<DirectoryWin32>(mScratch.EngineFolder("Data"), true);
        mFileSys->AddDirectory(mTool.get(), true);
        // The tool directory is where Save puts version files: SaveWritesAVersionFileOnce looks
        // for its file in Tool/Meta.
        mFileSys->SetNamedDirectory(FileSysBase::eToolDirectory, mTool.get());
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
        // Data is both the game data directory and the current one. Streams opened for writing
        // under a folder that can't be used land here.
        mFileSys->SetCurrentDirectory(mData.get());
    }

    // The engine's folder names end with a separator, so a file name can be appended directly.
    std::string DataPath() const { return ToStd(mScratch.EngineFolder("Data")); }

    // Declared first and so destroyed last, after the directory objects that work in its folders.
    ScratchFolder mScratch;
    // Holds plain pointers to the two directories below. The unique_ptrs of the fixture own them,
    // so a directory must not be reset while the file system may still search it.
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mTool;
    std::unique_ptr<DirectoryWin32> mData;
};

// Two built-in types in the table: current versions, so the stream is
// version-current.
std::vector<Fixture::Entry> CurrentEntries()
{
    // Each entry carries both a name and a hash, because some kinds of stream store type names and
    // others store CRCs. One list can therefore be used with every kind.
    return {{"int", TypeOf<int>()->mHash, VersionOf<int>()},
            {"class String", TypeOf<String>()->mHash, VersionOf<String>()}};
}

} // namespace

// ---- Reading every kind ----------------------------------------------------------

TEST_F(MetaStreamFileTest, AHandMadeFixtureOfEveryKindLoads)
{
    // Long enough for block 128 of the 64-byte kind, and for enciphered,
    // inverted and plain blocks of every scrambled kind.
    const Bytes body = Fixture::Pattern(9000);
    // The capture, the file and the stream are made anew for each kind, so the check for an empty
    // console at the end speaks for that kind alone.
    for (const Fixture::Kind& kind : Fixture::kKinds) {
        SCOPED_TRACE(kind.mpName);
        ConsoleCapture capture;
        const Bytes file = Fixture::File(kind, CurrentEntries(), body);
        auto memory = MemoryFile(file);
        // Declared after the memory file, so the stream is gone before the file it points to.
        MetaStream in;
        ASSERT_TRUE(in.Open(memory.get(), eMetaStream_Read));
        EXPECT_EQ(in.IsScrambled(), kind.IsScrambled());
        EXPECT_EQ(in.GetFile(), memory.get());
        // The full name is the one given to the file, unchanged; the file name is the part after
        // the last separator.
        EXPECT_EQ(ToStd(in.GetFullName()), "Data\\fixture.dat");
        EXPECT_EQ(ToStd(in.GetFileName()), "fixture.dat");
        ASSERT_EQ(in.GetClassEntryCount(), 2);
        EXPECT_EQ(in.GetClassEntries()[0].mTypeSymbolCrc, TypeOf<int>()->mHash);
        EXPECT_EQ(in.GetClassEntries()[1].mTypeSymbolCrc, TypeOf<String>()->mHash);
        EXPECT_EQ(in.GetClassEntries()[1].mVersionCrc, VersionOf<String>());
        // True because both entries carry the versions this program has now. One entry with
        // another version is enough to turn it false, as the later tests show.
        EXPECT_TRUE(in.IsVersionCurrent());

        // Uneven pieces cross every block boundary somewhere.
        Bytes read(body.size());
        size_t at = 0;
        // The sizes run 1, 4, 7 up to 97, then 3, 6 up to 99, then 5, 8 up to 98, and then from 4
        // again. Since they are no multiple of the block size as a rule, reads begin and end at
        // changing places within the blocks.
        for (int piece = 1; at < read.size(); piece = piece % 97 + 3) {
            // Cuts the last piece to what is left, so the read neither overruns the buffer nor
            // asks for more than the stream holds.
            const int n = static_cast<int>(std::min<size_t>(piece, read.size() - at));
            ASSERT_EQ(in.ReadBytes(read.data() + at, n), n);
            at += static_cast<size_t>(n);
        }
        EXPECT_EQ(read, body);
        // The position counts from the start of the file, with magic and class table included, so
        // after the last body byte it equals the size of the whole file and not that of the body.
        EXPECT_EQ(in.GetPosition(), static_cast<int>(file.size()));
        EXPECT_FALSE(in.IsFailed());
        EXPECT_TRUE(in.Close());
        EXPECT_TRUE(capture.Lines().empty());
    }

    // The fixture's own scrambler keeps MBES block 100 plain and enciphers
    // block 128 (the blocks start after the magic).
    const Bytes content = Fixture::Content(Fixture::kMBES, CurrentEntries(), body);
    const Bytes file = Fixture::File(Fixture::kMBES, CurrentEntries(), body);
    // The argument first is the offset at which block 0 begins: 4 in a whole file, behind the
    // magic, and 0 in bare content. Block 100 of the file is thus bytes 6404 to 6467, and block
    // 128 starts at 8196, which the body of 9000 bytes still covers.
    auto block = [](const Bytes& bytes, size_t first, size_t number) {
        return Bytes(bytes.begin() + first + 64 * number, bytes.begin() + first + 64 * (number + 1));
    };
    EXPECT_EQ(block(file, 4, 100), block(content, 0, 100));
    EXPECT_NE(block(file, 4, 128), block(content, 0, 128));
    // Block 99 stands for the third treatment: each of its bytes is stored with all bits flipped.
    Bytes inverted = block(content, 0, 99);
    for (uint8_t& b : inverted)
        b = static_cast<uint8_t>(~b);
    EXPECT_EQ(block(file, 4, 99), inverted);
}

// This kind stores the type as text, so the reader has to turn the text into a hash. A type
// without a description is no error: the stream still opens, and the hash of the cleaned name is
// kept in the entry.
TEST_F(MetaStreamFileTest, NameFormEntriesFindTheirTypes)
{
    // A leading "class" or "struct" is dropped along with the spaces behind it: "class  Nowhere"
    // has two spaces and still gives the hash of "Nowhere". D3DTexture is looked up as Z4Texture,
    // and the warning shows that new name.
    const struct {
        const char* stored;
        uint64_t crc;
        const char* warning;  // the form named in the warning, or null
    } cases[] = {
        {"int", TypeOf<int>()->mHash, nullptr},
        {"class String", TypeOf<String>()->mHash, nullptr},
        {"struct StreamTestOuter", TypeOf<StreamTestOuter>()->mHash, nullptr},
        {"class  Nowhere", Symbol("Nowhere").mCrc64, "Nowhere"},
        {"class D3DTexture", Symbol("Z4Texture").mCrc64, "Z4Texture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ConsoleCapture capture;
        // The CRC in the entry is 0 on purpose, so the expected hash can come from nothing but the
        // stored name.
        auto memory = MemoryFile(Fixture::File(Fixture::kMBIN, {{c.stored, 0, 1}}, {}));
        MetaStream in;
        ASSERT_TRUE(in.Open(memory.get(), eMetaStream_Read));
        ASSERT_EQ(in.GetClassEntryCount(), 1);
        EXPECT_EQ(in.GetClassEntries()[0].mTypeSymbolCrc, c.crc);
        EXPECT_EQ(in.GetClassEntries()[0].mVersionCrc, 1u);
        // The stored version 1 is not the current one of the known types, and the unknown types
        // have none to agree with, so no case is version-current.
        EXPECT_FALSE(in.IsVersionCurrent());
        if (c.warning == nullptr) {
            EXPECT_TRUE(capture.Lines().empty());
            continue;
        }
        // One warning for the single unknown name. The exact count also shows that opening logs
        // nothing else.
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].mText,
                  std::string("Warning! Didn't find meta class desription for \"") + c.warning + "\"");
        EXPECT_EQ(capture.Lines()[0].mLevel, 2);
        EXPECT_EQ(capture.Lines()[0].mChannel, "");
    }
}

// ---- Writing -------------------------------------------------------------------

TEST_F(MetaStreamFileTest, AWrittenStreamIsTakenApartByHand)
{
    // Outlives the stream in the inner scope, so its content can be examined when the stream is
    // gone.
    auto file = MemoryFile({});
    const Bytes payload = Fixture::Pattern(7000, 5);
    {
        MetaStream out;
        ASSERT_TRUE(out.Open(file.get(), eMetaStream_Write));
        // A write stream counts as version-current from the start, before any version has been
        // added to it.
        EXPECT_TRUE(out.IsVersionCurrent());
        out.AddVersionInfo(*TypeOf<int>()->GetSerializedVersionInfo());
        out.AddVersionInfo(*TypeOf<String>()->GetSerializedVersionInfo());
        // The int version is added a second time. The table must still have two entries, in the
        // order in which the types were first added.
        out.AddVersionInfo(*TypeOf<int>()->GetSerializedVersionInfo());
        uint32_t head = 0x11223344;
        out.WriteBytes(&head, 4);
        // Two blocks are nested: the outer one holds a text, an empty inner block and the payload.
        // The sizes are not known when the blocks begin, so they have to be filled in when the
        // blocks end.
        out.BeginBlock();
        String hello = "hello";
        out.SerializeString(hello);
        out.BeginBlock();
        out.EndBlock();
        out.WriteBytes(payload.data(), static_cast<int>(payload.size()));
        out.EndBlock();
        uint32_t tail = 0x55667788;
        out.WriteBytes(&tail, 4);
        // Nothing reaches the caller's file before Close.
        EXPECT_EQ(file->GetSize(), 0);
        EXPECT_TRUE(out.Close());
    }
    const Bytes written = ContentOf(*file);
    ASSERT_GE(written.size(), 4u);
    // Compared with literal bytes, so this check does not rest on the fixture's constant for the
    // same magic.
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{0xAA, 0xDE, 0xAF, 0x64}));

    const Fixture::Parsed parsed = Fixture::Parse(written);
    ASSERT_TRUE(parsed.mbOk);
    EXPECT_EQ(parsed.mpKind->mMagic, Fixture::kScrambledMTRE.mMagic);
    ASSERT_EQ(parsed.mEntries.size(), 2u);
    EXPECT_EQ(parsed.mEntries[0].mCrc, TypeOf<int>()->mHash);
    EXPECT_EQ(parsed.mEntries[0].mVersion, VersionOf<int>());
    EXPECT_EQ(parsed.mEntries[1].mCrc, TypeOf<String>()->mHash);
    EXPECT_EQ(parsed.mEntries[1].mVersion, VersionOf<String>());

    Fixture::Cursor body{parsed.mBody};
    EXPECT_EQ(body.U32(), 0x11223344u);
    // The sum is 7017: 4 for the size field itself, 9 for "hello" with its 4-byte length in front,
    // 4 for the empty inner block and 7000 for the payload.
    EXPECT_EQ(body.U32(), 4u + 9u + 4u + 7000u);  // the outer block counts its own size field
    EXPECT_EQ(body.Text(), "hello");
    EXPECT_EQ(body.U32(), 4u);  // an empty block
    EXPECT_EQ(body.Take(payload.size()), payload);
    EXPECT_EQ(body.U32(), 0x55667788u);
    // Shows that no read so far ran out of bytes. The check below it shows that the writer left
    // nothing behind the tail.
    EXPECT_TRUE(body.mbOk);
    EXPECT_EQ(body.Left(), 0u);

    // And through the engine's reader.
    auto again = MemoryFile(written);
    MetaStream in;
    ASSERT_TRUE(in.Open(again.get(), eMetaStream_Read));
    EXPECT_TRUE(in.IsVersionCurrent());
    EXPECT_EQ(ReadU32(in), 0x11223344u);
    // Reading must make the same sequence of block, text and byte calls as writing did, since the
    // body holds no marks that say what comes next.
    in.BeginBlock();
    String text;
    in.SerializeString(text);
    EXPECT_EQ(ToStd(text), "hello");
    in.BeginBlock();
    in.EndBlock();
    Bytes read(payload.size());
    in.ReadBytes(read.data(), static_cast<int>(read.size()));
    EXPECT_EQ(read, payload);
    in.EndBlock();
    EXPECT_EQ(ReadU32(in), 0x55667788u);
    EXPECT_FALSE(in.IsFailed());
}

// The writer against the fixture's scrambler, byte for byte, around the
// sizes where the first block fills: a stream shorter than one block is
// stored plain.
TEST_F(MetaStreamFileTest, TheWriterScramblesLikeTheIndependentScrambler)
{
    // The class count takes the first 4 bytes of the content, so a body of 252 bytes fills the
    // first block of 256 exactly. The sizes 251, 252 and 253 lie just below, on and above that
    // edge, and the larger ones run on into further blocks.
    for (size_t bodySize : {0u, 100u, 251u, 252u, 253u, 600u, 2300u, 6200u}) {
        SCOPED_TRACE(bodySize);
        // The size is also the seed of the pattern, so the bodies differ in their bytes and not
        // just in length.
        const Bytes body = Fixture::Pattern(bodySize, static_cast<uint32_t>(bodySize));
        auto file = MemoryFile({});
        MetaStream out;
        ASSERT_TRUE(out.Open(file.get(), eMetaStream_Write));
        out.WriteBytes(body.data(), static_cast<int>(body.size()));
        ASSERT_TRUE(out.Close());
        const Bytes written = ContentOf(*file);
        EXPECT_EQ(written, Fixture::File(Fixture::kScrambledMTRE, {}, body));
        // At most 4 + 251 = 255 bytes of content, one short of a block. The stored bytes behind
        // the magic must therefore equal the unscrambled content.
        if (bodySize < 252) {
            EXPECT_EQ(Bytes(written.begin() + 4, written.end()), Fixture::Content(Fixture::kScrambledMTRE, {}, body));
        }
    }
}

// Takes a written stream apart, puts table and body together again as a scrambled and as a plain
// file, and loads both. The result must not depend on how the bytes were stored.
TEST_F(MetaStreamFileTest, ObjectsRoundTripThroughScrambledFiles)
{
    StreamTestOuter outer = MakeOuter();
    const Bytes written = WrittenOuter(outer);
    const Fixture::Parsed parsed = Fixture::Parse(written);
    ASSERT_TRUE(parsed.mbOk);
    // The types in the order first met.
    ASSERT_GE(parsed.mEntries.size(), 2u);
    // The outer type is entered before its members' types, because serializing starts with it.
    // StoredLayoutsThatDifferFailTheLoad relies on finding it at index 0.
    EXPECT_EQ(parsed.mEntries[0].mCrc, TypeOf<StreamTestOuter>()->mHash);
    int inner = 0;
    // Counts the entries of the nested type: there must be exactly one, at whatever place in the
    // table.
    for (const Fixture::Entry& entry : parsed.mEntries)
        inner += entry.mCrc == TypeOf<StreamTestInner>()->mHash ? 1 : 0;
    EXPECT_EQ(inner, 1);

    for (const Fixture::Kind* kind : {&Fixture::kScrambledMTRE, &Fixture::kMTRE}) {
        SCOPED_TRACE(kind->mpName);
        auto file = MemoryFile(Fixture::File(*kind, parsed.mEntries, parsed.mBody));
        MetaStream in;
        ASSERT_TRUE(in.Open(file.get(), eMetaStream_Read));
        EXPECT_TRUE(in.IsVersionCurrent());
        StreamTestOuter back;
        EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
        EXPECT_FALSE(in.IsFailed());
        EXPECT_EQ(back.mValue, outer.mValue);
        EXPECT_EQ(back.mInner.mCount, outer.mInner.mCount);
        EXPECT_EQ(ToStd(back.mInner.mLabel), ToStd(outer.mInner.mLabel));
        EXPECT_EQ(ToStd(back.mText), ToStd(outer.mText));
        EXPECT_EQ(back.mFlag, outer.mFlag);
    }
}

// A scrambled read stream cannot move: Seek answers 0 and does nothing. A
// serializer that stops early in a block still goes on after it: EndBlock and
// SkipToBlockEnd read what is left of the block, across scrambler blocks.
TEST_F(MetaStreamFileTest, ScrambledReadStreamsDoNotSeekButReadOnToABlocksEnd)
{
    // The last position is magic, class count and block size, 12 bytes, then the values and the
    // marker. For 2 values that is 12 + 8 + 4 = 24, and for 150 values 12 + 600 + 4 = 616. The
    // plain stream does move on Seek and so ends at 0.
    const struct {
        const Fixture::Kind* kind;
        uint32_t values; // u32 values in the block
        int positionAfterSeek;
    } cases[] = {{&Fixture::kMTRE, 2, 0},
                 {&Fixture::kScrambledMTRE, 2, 24},
                 // Over three scrambler blocks: enciphered, inverted, inverted.
                 {&Fixture::kScrambledMTRE, 150, 616}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind->mpName << ", " << c.values << " values");
        Bytes body;
        // The block size counts its own 4 bytes, so 2 values give 12 and 150 values give 604.
        Fixture::PutU32(body, 4 + 4 * c.values);
        for (uint32_t i = 1; i <= c.values; ++i)
            Fixture::PutU32(body, i);
        // A marker right behind the block. Reading it correctly shows that the end of the block
        // was hit to the byte. The zero after it keeps the stream from being at its end when Seek
        // is tried.
        Fixture::PutU32(body, 0xCAFEF00Du);
        Fixture::PutU32(body, 0);
        for (bool skipFirst : {false, true}) {
            SCOPED_TRACE(skipFirst ? "SkipToBlockEnd, then EndBlock" : "EndBlock");
            auto file = MemoryFile(Fixture::File(*c.kind, {}, body));
            MetaStream in;
            ASSERT_TRUE(in.Open(file.get(), eMetaStream_Read));
            in.BeginBlock();
            EXPECT_EQ(in.GetPosition(), 12); // magic, count, block size
            // Takes just the first value and leaves the others unread, which is the early stop
            // that EndBlock has to make up for.
            EXPECT_EQ(ReadU32(in), 1u);
            if (skipFirst) {
                in.SkipToBlockEnd();
                // The block end lies behind all the values: position 20 for 2 values and 612 for
                // 150.
                EXPECT_EQ(in.GetPosition(), static_cast<int>(12 + 4 * c.values));
            }
            // After SkipToBlockEnd nothing of the block is left. EndBlock must then close it
            // without moving further, or the marker below would be missed.
            in.EndBlock();
            EXPECT_EQ(ReadU32(in), 0xCAFEF00Du);
            // The answer is 0 for both kinds, so it can't tell them apart. What Seek really did
            // shows in the position that follows.
            EXPECT_EQ(in.Seek(0, 0), 0);
            EXPECT_EQ(in.GetPosition(), c.positionAfterSeek);
            EXPECT_FALSE(in.IsFailed());
        }
    }
}

// Archive entries carry no member blocks and no debug texts: a property set
// read from one has no size before its parent list and 8-byte Symbols, but
// still a size before its key groups.
TEST_F(MetaStreamFileTest, APropertySetReadsFromAFileWithoutMemberBlocks)
{
    // The file, not the stream, answers whether member blocks and debug texts are stored.
    // Overriding the two answers is enough to make an ordinary memory file read like an archive
    // entry.
    class BareFile : public FileMemory {
    public:
        bool ReadsMemberBlocks() override { return false; }
        bool ReadsDebugStrings() override { return false; }
    };
    Bytes body;
    Fixture::PutU32(body, 1); // version
    Fixture::PutU32(body, 0); // flags
    Fixture::PutU32(body, 0); // no parents, with no size before them
    Bytes keys;
    // One key group by hand: the number of groups, the symbol of the value type, the number of
    // keys in the group, then the key's symbol and its value.
    Fixture::PutU32(keys, 1);
    Fixture::PutU64(keys, TypeOf<int>()->GetDescriptionSymbol().mCrc64);
    Fixture::PutU32(keys, 1);
    Fixture::PutU64(keys, Symbol("depth").mCrc64);
    Fixture::PutU32(keys, 42);
    // The keys take 4 + 8 + 4 + 8 + 4 = 28 bytes, and the size counts itself, so 32 is stored.
    Fixture::PutU32(body, static_cast<uint32_t>(keys.size() + 4));
    Fixture::PutBytes(body, keys);
    Fixture::PutU32(body, 0xCAFEF00Du); // what follows the set
    // The entries are the property set itself and types used inside it, all with current versions.
    // The names are empty, as this kind of stream identifies types by CRC.
    const std::vector<Fixture::Entry> entries = {
        {"", TypeOf<PropertySet>()->mHash, VersionOf<PropertySet>()},
        {"", TypeOf<Flags>()->mHash, VersionOf<Flags>()},
        {"", TypeOf<List<Handle<PropertySet>>>()->mHash, VersionOf<List<Handle<PropertySet>>>()},
        {"", TypeOf<Symbol>()->mHash, VersionOf<Symbol>()}};
    const Bytes stored = Fixture::File(Fixture::kMTRE, entries, body);
    // MemoryFile can't be used, since it makes a plain FileMemory without the two overrides. The
    // naming, filling and rewinding are therefore done here by hand.
    BareFile file;
    file.SetName("Data\\bare.prop");
    file.Write(stored.data(), static_cast<int64_t>(stored.size()));
    file.Seek(0, FileInterface::eSeekBegin);

    MetaStream in;
    ASSERT_TRUE(in.Open(&file, eMetaStream_Read));
    PropertySet set;
    EXPECT_EQ(Serialize(set, in), eMetaOpSuccess);
    int value = 0;
    EXPECT_TRUE(set.GetKeyValue<int>(Symbol("depth"), &value, false));
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(set.mParentList.empty());
    // Reading the marker shows that the set took exactly its own bytes. A size wrongly expected
    // before the parent list would have shifted everything after it.
    EXPECT_EQ(ReadU32(in), 0xCAFEF00Du);
    EXPECT_FALSE(in.IsFailed());
    PropertySet::UpdateAll();
}

// ---- Opening by name -------------------------------------------------------------

TEST_F(MetaStreamFileTest, OpenOnANameFindsTheFileByItsFileName)
{
    // Ten bytes of junk in front of the stream: four letters and six zeros. They match the offset
    // 10 given to Open below, where the magic has to begin.
    Bytes stored = {'j', 'u', 'n', 'k', 0, 0, 0, 0, 0, 0};
    Fixture::PutBytes(stored, Fixture::File(Fixture::kScrambledMTRE, CurrentEntries(), Fixture::Pattern(300)));
    mScratch.Write("Data/Sub/Prefixed.Scene", std::string(stored.begin(), stored.end()));

    ConsoleCapture capture;
    MetaStream in;
    // The folder part of the name is not used: the search finds the file.
    ASSERT_TRUE(in.Open("Elsewhere\\prefixed.scene", eMetaStream_Read, 10));
    // The folder comes from where the file was found, and the file name from the caller, in the
    // caller's lower case. The search itself ignores case, as the file on disk is called
    // Prefixed.Scene.
    EXPECT_EQ(ToStd(in.GetFullName()), ToStd(mScratch.EngineFolder("Data/Sub")) + "prefixed.scene");
    EXPECT_NE(in.GetFile(), nullptr);
    EXPECT_EQ(in.GetClassEntryCount(), 2);
    Bytes read(300);
    EXPECT_EQ(in.ReadBytes(read.data(), 300), 300);
    EXPECT_EQ(read, Fixture::Pattern(300));
    EXPECT_TRUE(in.Close());
    // Close lets go of the file that the stream opened by name, so no pointer to it is left to
    // hand out.
    EXPECT_EQ(in.GetFile(), nullptr);

    MetaStream missing;
    EXPECT_FALSE(missing.Open("Data\\missing.scene", eMetaStream_Read));
    // The capture has been running since before the first Open. A count of one therefore also
    // shows that the successful open, read and close logged nothing.
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].mText, "MetaStream::Open: Unable to open \"missing.scene\".");
    EXPECT_EQ(capture.Lines()[0].mLevel, 0);
    EXPECT_EQ(capture.Lines()[0].mChannel, "");
}

// Disk files are read a buffer at a time: every kind still reads whole in
// uneven pieces across buffer ends, and a caller that takes the file itself
// finds it at the stream's position, not where the buffer ran ahead to.
TEST_F(MetaStreamFileTest, DiskStreamsReadThroughABufferAndHandOutTheirPlace)
{
    // Larger than the body of the memory file test, so that the file is longer than one buffer of
    // the reader.
    const Bytes body = Fixture::Pattern(40000);
    int number = 0;
    for (const Fixture::Kind& kind : Fixture::kKinds) {
        SCOPED_TRACE(kind.mpName);
        const Bytes file = Fixture::File(kind, CurrentEntries(), body);
        // Numbered names keep the files of the kinds apart. The part below the loop uses
        // kind0.dat, the file of the first kind.
        const std::string name = "kind" + std::to_string(number++) + ".dat";
        mScratch.Write("Data/" + name, std::string(file.begin(), file.end()));
        ConsoleCapture capture;
        MetaStream in;
        ASSERT_TRUE(in.Open(name.c_str(), eMetaStream_Read));
        // Counts the bytes of the body still to be read. The header is already behind the stream,
        // so right after Open the whole body is left.
        EXPECT_EQ(in.BytesLeft(), static_cast<int64_t>(body.size()));
        Bytes read(body.size());
        size_t at = 0;
        // The sizes grow as 1, 8, 15 and so on up to 743, and the last piece is cut to the 196
        // bytes that remain of the 40000.
        for (int piece = 1; at < read.size(); piece = piece % 3001 + 7) {
            const int n = static_cast<int>(std::min<size_t>(piece, read.size() - at));
            ASSERT_EQ(in.ReadBytes(read.data() + at, n), n);
            at += static_cast<size_t>(n);
        }
        EXPECT_EQ(read, body);
        EXPECT_EQ(in.BytesLeft(), 0);
        EXPECT_TRUE(in.Close());
        EXPECT_TRUE(capture.Lines().empty());
    }

    MetaStream in;
    ASSERT_TRUE(in.Open("kind0.dat", eMetaStream_Read));
    Bytes first(100);
    ASSERT_EQ(in.ReadBytes(first.data(), 100), 100);
    // The buffer may have been filled past the 100 bytes read so far. Handing out the file must
    // put its position back to where the stream stands, which the Tell check verifies.
    FileInterface* file = in.GetFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Tell(), in.GetPosition());
    // The caller reads on by itself; the stream then reads where it stands.
    Bytes aside(500);
    ASSERT_EQ(file->Read(aside.data(), 500), 500);
    Bytes next(100);
    ASSERT_EQ(in.ReadBytes(next.data(), 100), 100);
    // The stream has to go on with body bytes 100 to 199, although the caller moved the file by
    // 500 bytes in between. It may neither trust the file's position nor lose its own.
    EXPECT_EQ(next, Bytes(body.begin() + 100, body.begin() + 200));
    EXPECT_TRUE(in.Close());
}

// Open decides on the target and gives the messages, while the file itself appears at Close. A
// folder that the file system knows is used as it is; anything else falls back to the data folder.
TEST_F(MetaStreamFileTest, OpenOnANameForWritingCreatesTheFileAtClose)
{
    const std::string root = ToStd(mScratch.EngineFolder());
    const std::string data = DataPath();
    // The tail that the fallback messages share. They start with the folder that was refused,
    // which is empty when the name has no folder part.
    const std::string wontWrite = "\", writing to \"" + data + "\" instead.";
    const std::string unqualified =
        "MetaStreams open for write should have a qualified path name! Saving to home directory.";
    // The absolute path to a missing folder gives one message. The relative name and the bare name
    // give two, because they also lack a qualified path.
    const struct {
        std::string name;
        std::string written;  // where the file lands, relative to the scratch folder
        std::vector<std::string> messages;
    } cases[] = {
        {ToStd(mScratch.EngineFolder("Data/Sub")) + "a.prop", "Data/Sub/a.prop", {}},
        {root + "Missing\\b.prop", "Data/b.prop", {"Won't write to \"" + root + "Missing\\" + wontWrite}},
        {"Relative\\c.prop", "Data/c.prop", {"Won't write to \"Relative\\" + wontWrite, unqualified}},
        {"d.prop", "Data/d.prop", {"Won't write to \"" + wontWrite, unqualified}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture capture;
        MetaStream out;
        ASSERT_TRUE(out.Open(c.name.c_str(), eMetaStream_Write));
        uint32_t value = 0xC0FFEE;
        out.WriteBytes(&value, 4);
        // Checked after bytes have been written to the stream, to show that they are still held
        // back.
        EXPECT_FALSE(mScratch.Exists(c.written));
        EXPECT_TRUE(out.Close());
        ASSERT_TRUE(mScratch.Exists(c.written));
        Bytes body;
        Fixture::PutU32(body, 0xC0FFEE);
        // The whole file is compared with the fixture's own build of it, so header and body on
        // disk are both covered.
        EXPECT_EQ(DiskBytes(mScratch, c.written), Fixture::File(Fixture::kScrambledMTRE, {}, body));
        std::vector<std::string> lines;
        for (const ConsoleCapture::Line& line : capture.Lines()) {
            lines.push_back(line.mText);
            EXPECT_EQ(line.mLevel, 0);
            EXPECT_EQ(line.mChannel, "");
        }
        // Messages show paths with the system's separator.
        std::vector<std::string> shown = c.messages;
        for (std::string& message : shown)
            std::replace(message.begin(), message.end(), '\\', '/');
        EXPECT_EQ(lines, shown);
    }

    // A write stream destroyed while open is written.
    {
        MetaStream out;
        // The stream is never closed by hand here: leaving the scope has to do it. The check for
        // the file therefore comes after the closing brace.
        ASSERT_TRUE(out.Open((DataPath() + "destroyed.prop").c_str(), eMetaStream_Write));
        uint32_t value = 5;
        out.WriteBytes(&value, 4);
    }
    EXPECT_TRUE(mScratch.Exists("Data/destroyed.prop"));
}

// Three ways for Close to fail: a target directory that was switched off, one that can't create
// files, and a file that takes too few bytes. In each case Open has succeeded, so the result of
// Close is the one sign that the data is lost.
TEST_F(MetaStreamFileTest, AFailedCloseWritesNothing)
{
    // The target directory is disabled before Close: false, no file, no message.
    {
        ConsoleCapture capture;
        MetaStream out;
        ASSERT_TRUE(out.Open(mScratch.EngineFolder("Data/Sub") + "off.prop", eMetaStream_Write));
        out.WriteBytes("abcd", 4);
        // Data/Sub was not added by name. The file system knows it because Data was added together
        // with its subfolders.
        FileSys_Directory* sub = mFileSys->FindDirectory(mScratch.EngineFolder("Data/Sub"));
        ASSERT_NE(sub, nullptr);
        // Disabled after Open on purpose, so that the failure is met when the file is to be
        // created and not when the target is chosen.
        sub->SetDisabled(true, false, String());
        EXPECT_FALSE(out.Close());
        // Enabled again after the failed Close; the check that follows shows that nothing was
        // written in the meantime.
        sub->SetDisabled(false, false, String());
        EXPECT_FALSE(mScratch.Exists("Data/Sub/off.prop"));
        EXPECT_TRUE(capture.Lines().empty());
    }
    // A directory that creates no files.
    {
        MemoryDirectory archive(mScratch.EngineFolder("Data") + "pack.kxarch");
        mFileSys->AddDirectory(&archive, true);
        ConsoleCapture capture;
        MetaStream out;
        ASSERT_TRUE(out.Open(archive.GetName() + "z.prop", eMetaStream_Write));
        out.WriteBytes("abcd", 4);
        EXPECT_FALSE(out.Close());
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].mText, "MetaStream::Close: Unable to open for writing \"z.prop\".");
        EXPECT_EQ(capture.Lines()[0].mLevel, 0);
        EXPECT_EQ(capture.Lines()[0].mChannel, "FileSystem");
    }
    // A caller's file that stops taking bytes: Close reports the failure.
    {
        ConsoleCapture capture;
        // Takes 100 bytes of a stream that needs 1008: 4 for the magic, 4 for the class count and
        // 1000 for the body.
        ShortFile file(100);
        file.SetName("short.dat");
        MetaStream out;
        ASSERT_TRUE(out.Open(&file, eMetaStream_Write));
        const Bytes body = Fixture::Pattern(1000);
        out.WriteBytes(body.data(), static_cast<int>(body.size()));
        EXPECT_FALSE(out.Close());
        // The message must come once, even if the writer would have more bytes to deliver after
        // the first short write.
        EXPECT_EQ(capture.Count("MetaStream::WriteBytes: Unable to write \"short.dat\""), 1);
    }
}

// The default loader opens a stream on the resource's name.
TEST_F(MetaStreamFileTest, TheDefaultLoaderReadsANamedStream)
{
    StreamTestOuter outer = MakeOuter();
    const Bytes written = WrittenOuter(outer);
    mScratch.Write("Data/Sub/outer.dat", std::string(written.begin(), written.end()));
    mScratch.Write("Data/Sub/notastream.dat", "plain text");
    MetaClassDescription* type = TypeOf<StreamTestOuter>();

    MetaLoadInfo info;
    // Just the file name is given. The file lies in Data/Sub, so the loader depends on the same
    // search as Open on a name.
    info.mName = "outer.dat";
    // No object is passed in: the load creates one and returns it through the info.
    ASSERT_EQ(Meta::PerformOperation(nullptr, type, nullptr, eMetaOpLoad, &info), eMetaOpSuccess);
    ASSERT_TRUE(info.mbLoaded);
    auto* loaded = static_cast<StreamTestOuter*>(info.mpObject);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mValue, outer.mValue);
    EXPECT_EQ(ToStd(loaded->mText), ToStd(outer.mText));
    // The size of the body alone: the file without 4 bytes of magic, 4 bytes of class count and 12
    // bytes for each table entry, an 8-byte CRC and a 4-byte version.
    EXPECT_EQ(info.mBytes, written.size() - 4 - 4 - 12 * Fixture::Parse(written).mEntries.size());
    // The loaded object belongs to the caller. It is released through its description, which
    // matches the way it was created.
    type->Delete(loaded);

    ConsoleCapture capture;
    MetaLoadInfo refused;
    refused.mName = "notastream.dat";
    // A file that is no stream fails the load and leaves no object behind, so there is nothing to
    // release here.
    EXPECT_EQ(Meta::PerformOperation(nullptr, type, nullptr, eMetaOpLoad, &refused), eMetaOpFail);
    EXPECT_EQ(refused.mpObject, nullptr);
    EXPECT_EQ(capture.Count("notastream.dat\" is not a meta stream file."), 1);
}

// ---- Corrupt streams ----------------------------------------------------------------

TEST_F(MetaStreamFileTest, RefusedHeaders)
{
    // Builds a header whose count need not agree with the table behind it, which Fixture::File
    // does not offer. The content is scrambled before the magic is put in front, as the magic
    // itself is stored plain.
    auto withCount = [](const Fixture::Kind& kind, uint32_t count, const Bytes& rest) {
        Bytes content;
        Fixture::PutU32(content, count);
        Fixture::PutBytes(content, rest);
        Fixture::Scramble(content, kind, true);
        Bytes file;
        Fixture::PutU32(file, kind.mMagic);
        Fixture::PutBytes(file, content);
        return file;
    };
    Bytes oneEntry;
    Fixture::PutU64(oneEntry, 1);
    Fixture::PutU32(oneEntry, 2);
    // Claims a name of 0x7FFFFFFF bytes, with 8 bytes behind it: the length and the letters that
    // PutText adds. The reader has to compare the claim with the bytes left before it makes room
    // for the text.
    Bytes hugeName;
    Fixture::PutU32(hugeName, 0x7FFFFFFF);
    Fixture::PutText(hugeName, "abcd");
    // A table of 1000 entries, 12000 bytes with distinct CRCs, so that the largest accepted count
    // has all the data it asks for.
    Bytes thousandEntries;
    for (int i = 0; i < 1000; ++i) {
        Fixture::PutU64(thousandEntries, 1000 + i);
        Fixture::PutU32(thousandEntries, 0);
    }
    const std::string quoted = "\"Data/fixture.dat\"";
    // The limit of 1000 is tested from both sides. Count 1001 comes with one entry too few and
    // still gets the message about too many, so the limit is checked before the table length.
    // Count 3 is within the limit but needs 36 bytes where 12 exist. Counts with the top bit set
    // must not pass as small negative numbers.
    const struct {
        const char* what;
        Bytes file;
        bool opens;
        std::string message;
        int level;
        const char* channel;
    } cases[] = {
        {"empty file", {}, false, "MetaStream::Open: " + quoted + " is not a meta stream file.", 0, "FileSystem"},
        {"three bytes", {'N', 'I', 'B'}, false, "MetaStream::Open: " + quoted + " is not a meta stream file.", 0,
         "FileSystem"},
        {"unknown magic", {'X', 'X', 'X', 'X', 0, 0, 0, 0}, false,
         "MetaStream::Open: " + quoted + " is not a meta stream file.", 0, "FileSystem"},
        {"count cut short", {'E', 'R', 'T', 'M', 1, 0}, false, "MetaStream::ReadBytes: Unexpected end of " + quoted,
         1, ""},
        {"count 1001", withCount(Fixture::kMTRE, 1001, thousandEntries), false,
         "MetaStream::Open: Too many class entries in " + quoted, 1, ""},
        {"count with the top bit", withCount(Fixture::kMTRE, 0x80000000u, oneEntry), false,
         "MetaStream::Open: Too many class entries in " + quoted, 1, ""},
        {"scrambled count 0xFFFFFFFF", withCount(Fixture::kScrambledMTRE, 0xFFFFFFFFu, oneEntry), false,
         "MetaStream::Open: Too many class entries in " + quoted, 1, ""},
        {"more entries than bytes", withCount(Fixture::kMTRE, 3, oneEntry), false,
         "MetaStream::Open: Class table runs past the end of " + quoted, 1, ""},
        {"huge type name", withCount(Fixture::kMBIN, 1, hugeName), false,
         "MetaStream::SerializeString: Text runs past the end of " + quoted, 1, ""},
        {"count 1000", withCount(Fixture::kMTRE, 1000, thousandEntries), true, "", 0, ""},
        {"ERTM and a zero count", {'E', 'R', 'T', 'M', 0, 0, 0, 0}, true, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleCapture capture;
        auto file = MemoryFile(c.file);
        MetaStream in;
        EXPECT_EQ(in.Open(file.get(), eMetaStream_Read), c.opens);
        // Open's result and the failed state have to agree: a refused stream stays marked as
        // failed, and an accepted one starts without the mark.
        EXPECT_EQ(in.IsFailed(), !c.opens);
        if (c.opens) {
            EXPECT_TRUE(capture.Lines().empty());
            continue;
        }
        // One message per refused header: a failure deep in the reading is not reported again by
        // Open itself.
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].mText, c.message);
        EXPECT_EQ(capture.Lines()[0].mLevel, c.level);
        EXPECT_EQ(capture.Lines()[0].mChannel, c.channel);
    }
}

// Every prefix of a stored object, scrambled and plain, fails its load with
// a message; none crashes or reads past its bytes.
TEST_F(MetaStreamFileTest, TruncatedStreamsFailTheirLoad)
{
    StreamTestOuter outer = MakeOuter();
    const Bytes scrambled = WrittenOuter(outer);
    const Fixture::Parsed parsed = Fixture::Parse(scrambled);
    ASSERT_TRUE(parsed.mbOk);
    // The same table and body stored plain. Here a cut removes bytes and changes nothing else,
    // while in the scrambled form it can also leave an incomplete last block.
    const Bytes plain = Fixture::File(Fixture::kMTRE, parsed.mEntries, parsed.mBody);

    for (const Bytes* stream : {&scrambled, &plain}) {
        // Goes from no bytes at all up to one byte short. The full length is left out, as that
        // stream would load.
        for (size_t cut = 0; cut < stream->size(); ++cut) {
            SCOPED_TRACE(testing::Message() << (stream == &plain ? "plain" : "scrambled") << ", cut at " << cut);
            ConsoleCapture capture;
            auto file = MemoryFile(Bytes(stream->begin(), stream->begin() + static_cast<std::ptrdiff_t>(cut)));
            MetaStream in;
            // Short cuts are refused by Open. With later ones the header is still whole, and the
            // object load has to run into the end.
            if (in.Open(file.get(), eMetaStream_Read)) {
                StreamTestOuter back;
                Serialize(back, in);
            }
            // The stream's own state is checked and not the result of Serialize, as this covers
            // cuts in the header and in the body alike.
            EXPECT_TRUE(in.IsFailed());
            ASSERT_FALSE(capture.Lines().empty());
            // Just the first message is judged, since that is the one that names the cause; others
            // may follow it.
            EXPECT_TRUE(IsCorruptMessage(capture.Lines()[0].mText)) << capture.Lines()[0].mText;
        }
    }
}

TEST_F(MetaStreamFileTest, StoredLayoutsThatDifferFailTheLoad)
{
    StreamTestOuter outer = MakeOuter();
    const Fixture::Parsed parsed = Fixture::Parse(WrittenOuter(outer));
    ASSERT_TRUE(parsed.mbOk);
    ASSERT_EQ(parsed.mEntries[0].mCrc, TypeOf<StreamTestOuter>()->mHash);

    std::vector<Fixture::Entry> otherVersion = parsed.mEntries;
    // Flipping one bit is enough to make it a version other than the current one, whatever the
    // current value is.
    otherVersion[0].mVersion ^= 1;
    // Without the type's entry; an entry of a type this program lacks keeps
    // the stream from being version-current, which would skip the lookups.
    std::vector<Fixture::Entry> missing(parsed.mEntries.begin() + 1, parsed.mEntries.end());
    missing.push_back({"", Symbol("NotInThisProgram").mCrc64, 1});
    const struct {
        const char* what;
        std::vector<Fixture::Entry> entries;
        std::string message;
    } cases[] = {
        {"another version", otherVersion, "Need to remap Data/fixture.dat"},
        {"no entry", missing, "(\"fixture.dat\") Version information \"StreamTestOuter\" not found."},
    };
    // The body is unchanged in both cases. The load must fail because of the table alone, before
    // the stored values can be taken for the members of today's type.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleCapture capture;
        auto file = MemoryFile(Fixture::File(Fixture::kScrambledMTRE, c.entries, parsed.mBody));
        MetaStream in;
        ASSERT_TRUE(in.Open(file.get(), eMetaStream_Read));
        EXPECT_FALSE(in.IsVersionCurrent());
        StreamTestOuter back;
        EXPECT_EQ(Serialize(back, in), eMetaOpFail);
        EXPECT_TRUE(in.IsFailed());
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].mText, c.message);
    }
}

// ---- Version files ---------------------------------------------------------------------

namespace {

// The body of a version file, format 1, by hand.
Bytes VersionBody(uint64_t type, uint32_t version, uint32_t size, bool blocked,
                  const std::vector<SerializedVersionInfo::MemberDesc>& members)
{
    // A format 1 body starts with the tag 0xFFFFFFFF and the format number. A format 0 body has
    // the length of a text in that place, so the tag is what tells the two apart.
    Bytes body;
    Fixture::PutU32(body, 0xFFFFFFFF);
    Fixture::PutU32(body, 1);
    Fixture::PutU64(body, type);
    Fixture::PutU32(body, version);
    Fixture::PutU32(body, size);
    // Flags are stored as one byte with the character 1 or 0, not as a binary value.
    body.push_back(blocked ? '1' : '0');
    Fixture::PutU32(body, static_cast<uint32_t>(members.size()));
    for (const SerializedVersionInfo::MemberDesc& member : members) {
        Fixture::PutText(body, ToStd(member.mName));
        Fixture::PutU64(body, member.mTypeSymbolCrc);
        Fixture::PutU32(body, member.mSize);
        body.push_back(member.mbBlocked ? '1' : '0');
        Fixture::PutU32(body, member.mVersionCrc);
    }
    return body;
}

// Fills one member record, so that expected layouts can be written as a table in the tests.
SerializedVersionInfo::MemberDesc Member(const char* name, uint64_t type, uint32_t size, bool blocked,
                                         uint32_t version)
{
    SerializedVersionInfo::MemberDesc member;
    member.mName = name;
    member.mTypeSymbolCrc = type;
    member.mSize = size;
    member.mbBlocked = blocked;
    member.mVersionCrc = version;
    return member;
}

// Compares all that a version file stores. The file name is not stored in it, so mFileName is left
// out and the callers check it themselves.
void ExpectSameRecord(const SerializedVersionInfo& a, const SerializedVersionInfo& b)
{
    EXPECT_EQ(a.mTypeSymbolCrc, b.mTypeSymbolCrc);
    EXPECT_EQ(a.mVersionCrc, b.mVersionCrc);
    EXPECT_EQ(a.mSize, b.mSize);
    EXPECT_EQ(a.mbBlocked, b.mbBlocked);
    // The loop below indexes both lists by the length of the first, so different lengths have to
    // end the helper here. The assertion leaves this function but not the calling test.
    ASSERT_EQ(a.mMembers.GetSize(), b.mMembers.GetSize());
    for (int i = 0; i < a.mMembers.GetSize(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ToStd(a.mMembers[i].mName), ToStd(b.mMembers[i].mName));
        EXPECT_EQ(a.mMembers[i].mTypeSymbolCrc, b.mMembers[i].mTypeSymbolCrc);
        EXPECT_EQ(a.mMembers[i].mSize, b.mMembers[i].mSize);
        EXPECT_EQ(a.mMembers[i].mbBlocked, b.mMembers[i].mbBlocked);
        EXPECT_EQ(a.mMembers[i].mVersionCrc, b.mMembers[i].mVersionCrc);
    }
}

} // namespace

TEST_F(MetaStreamFileTest, SaveWritesAVersionFileOnce)
{
    const SerializedVersionInfo& info = *TypeOf<StreamTestInner>()->GetSerializedVersionInfo();
    const std::string name =
        ToStd(SerializedVersionInfo::GetVersionFileName(info.mTypeSymbolCrc, info.mVersionCrc, false));
    const std::string relative = "Tool/Meta/" + name;

    ConsoleCapture capture;
    // Save runs on a copy, so the record that the type's description shares with the whole process
    // stays as it is.
    SerializedVersionInfo record = info;
    record.Save();
    ASSERT_TRUE(mScratch.Exists(relative));
    const Fixture::Parsed parsed = Fixture::Parse(DiskBytes(mScratch, relative));
    ASSERT_TRUE(parsed.mbOk);
    EXPECT_EQ(parsed.mpKind->mMagic, Fixture::kScrambledMTRE.mMagic);
    // A version file describes types but carries no class table of its own, so its count is 0 and
    // the body begins right after it.
    EXPECT_TRUE(parsed.mEntries.empty());
    EXPECT_EQ(parsed.mBody,
              VersionBody(info.mTypeSymbolCrc, info.mVersionCrc, sizeof(StreamTestInner), true,
                          {Member("mCount", TypeOf<int>()->mHash, 4, false, VersionOf<int>()),
                           Member("mLabel", TypeOf<String>()->mHash, sizeof(String), true, VersionOf<String>())}));
    // Left read-only.
    const auto permissions = std::filesystem::status(mScratch.Root() / relative).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::owner_write, std::filesystem::perms::none);

    // Never rewritten.
    std::filesystem::permissions(mScratch.Root() / relative, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    mScratch.Write(relative, "kept");
    // The file is writable again at this point, so its permissions can't be what protects it. Save
    // has to notice by itself that the file exists and leave it alone.
    record.Save();
    EXPECT_EQ(mScratch.Read(relative), "kept");
    EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(MetaStreamFileTest, LoadVersionFileReadsBothFormats)
{
    const uint64_t outerType = TypeOf<StreamTestOuter>()->mHash;
    const uint64_t innerType = TypeOf<StreamTestInner>()->mHash;

    // Format 1, stored scrambled as the engine writes it.
    SerializedVersionInfo expected;
    // The version, size and member versions are made up and differ from the real type. A loader
    // that answered from the current description instead of the file would be caught.
    expected.mTypeSymbolCrc = innerType;
    expected.mVersionCrc = 12345;
    expected.mSize = 40;
    expected.mbBlocked = true;
    expected.mMembers.Add(Member("mCount", TypeOf<int>()->mHash, 4, false, 77));
    expected.mMembers.Add(Member("mLabel", TypeOf<String>()->mHash, 32, true, 88));
    const Bytes formatOne = VersionBody(innerType, 12345, 40, true,
                                        {expected.mMembers[0], expected.mMembers[1]});
    const std::string innerName = ToStd(SerializedVersionInfo::GetVersionFileName(innerType, 12345, false));
    // The version is written in base 36: 12345 is 9 * 1296 + 18 * 36 + 33, and with a standing for
    // 10 the digits are 9, i and x.
    EXPECT_EQ(innerName, "StreamTestInner(9ix).vers");
    {
        const Bytes file = Fixture::File(Fixture::kScrambledMTRE, {}, formatOne);
        mScratch.Write("Data/" + innerName, std::string(file.begin(), file.end()));
    }

    // Format 0: a leading text, then type names instead of CRCs.
    Bytes formatZero;
    // The length of this text, 7, stands where format 1 has its tag. The reader must take that
    // word as a length and skip the text.
    Fixture::PutText(formatZero, "skipped");
    Fixture::PutText(formatZero, "StreamTestOuter");
    Fixture::PutU32(formatZero, 777);
    Fixture::PutU32(formatZero, 48);
    formatZero.push_back('0');
    Fixture::PutU32(formatZero, 3);
    // One known type and two that give no CRC. Unlike a class table entry in a stream, a member
    // whose type name has no description gets 0 here and not the hash of its name.
    const struct {
        const char* name;
        const char* type;
    } members[] = {{"mValue", "int"}, {"mGone", "NoSuchType"}, {"mTexture", "D3DTexture"}};
    for (const auto& m : members) {
        Fixture::PutText(formatZero, m.name);
        Fixture::PutText(formatZero, m.type);
        Fixture::PutU32(formatZero, 4);
        formatZero.push_back('1');
        Fixture::PutU32(formatZero, 9);
    }
    const std::string outerName = ToStd(SerializedVersionInfo::GetVersionFileName(outerType, 777, false));
    // By the same rule 777 is 21 * 36 + 21, and 21 is the letter l.
    EXPECT_EQ(outerName, "StreamTestOuter(ll).vers");
    {
        const Bytes file = Fixture::File(Fixture::kMTRE, {}, formatZero);
        // Lies in a subfolder and in the plain kind, while the other file is in Data and
        // scrambled. Neither the place nor the kind may matter to the loader.
        mScratch.Write("Data/Sub/" + outerName, std::string(file.begin(), file.end()));
    }

    ConsoleCapture capture;
    SerializedVersionInfo* inner = SerializedVersionInfo::LoadVersionFile(innerType, 12345);
    ASSERT_NE(inner, nullptr);
    ExpectSameRecord(*inner, expected);
    EXPECT_EQ(ToStd(inner->mFileName), innerName);
    // The second call must return the same pointer, which shows that the record is cached and
    // shared and not read again.
    EXPECT_EQ(SerializedVersionInfo::LoadVersionFile(innerType, 12345), inner);

    SerializedVersionInfo* outer = SerializedVersionInfo::LoadVersionFile(outerType, 777);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->mTypeSymbolCrc, outerType);
    EXPECT_EQ(outer->mVersionCrc, 777u);
    EXPECT_EQ(outer->mSize, 48u);
    EXPECT_FALSE(outer->mbBlocked);
    ASSERT_EQ(outer->mMembers.GetSize(), 3);
    EXPECT_EQ(ToStd(outer->mMembers[0].mName), "mValue");
    EXPECT_EQ(outer->mMembers[0].mTypeSymbolCrc, TypeOf<int>()->mHash);
    // An unresolved type does not fail the load: the member keeps its place in the list with a CRC
    // of 0, and the members after it are still read correctly.
    EXPECT_EQ(outer->mMembers[1].mTypeSymbolCrc, 0u);
    EXPECT_EQ(outer->mMembers[2].mTypeSymbolCrc, 0u);
    EXPECT_TRUE(outer->mMembers[2].mbBlocked);
    EXPECT_EQ(outer->mMembers[2].mVersionCrc, 9u);

    // Missing: null once, then the cached empty record; nothing logged.
    EXPECT_EQ(SerializedVersionInfo::LoadVersionFile(outerType, 778), nullptr);
    // A failed search is remembered too. Callers therefore can't take a non-null answer as proof
    // of a file: on a repeated call they may get a record without members.
    SerializedVersionInfo* empty = SerializedVersionInfo::LoadVersionFile(outerType, 778);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->mVersionCrc, 778u);
    EXPECT_EQ(empty->mMembers.GetSize(), 0);
    EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(MetaStreamFileTest, CorruptVersionFilesLoadNothing)
{
    const uint64_t type = TypeOf<StreamTestInner>()->mHash;
    // A valid body to begin with, so the damaged count below is the one thing wrong with it.
    Bytes hugeCount = VersionBody(type, 500, 8, true, {Member("mCount", 1, 4, false, 2)});
    // The member count sits after tag, format, type, version, size, blocked.
    hugeCount[4 + 4 + 8 + 4 + 4 + 1] = 0xFF;
    hugeCount[4 + 4 + 8 + 4 + 4 + 2] = 0xFF;
    hugeCount[4 + 4 + 8 + 4 + 4 + 3] = 0xFF;
    hugeCount[4 + 4 + 8 + 4 + 4 + 4] = 0xFF;
    Bytes otherFormat = VersionBody(type, 501, 8, true, {});
    // The format number follows the 4-byte tag, low byte first, so this turns format 1 into format
    // 2.
    otherFormat[4] = 2;
    // The first word is not the tag and is therefore read as the length of a format 0 text, far
    // beyond the single byte that follows.
    Bytes hugeLead;
    Fixture::PutU32(hugeLead, 0x7FFFFFF0);
    hugeLead.push_back('x');
    // Each case has a version of its own, because results are cached by type and version, failures
    // included. With a shared version the later cases would get the cached record and never open
    // their file.
    const struct {
        uint32_t version;
        Bytes body;
        const char* message;
    } cases[] = {
        {500, hugeCount, "MetaStream::ReadBytes: Unexpected end of"},
        {501, otherFormat, "SerializedVersionInfo::Serialize: Unknown version file format 2"},
        {502, hugeLead, "MetaStream::ReadBytes: Unexpected end of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string name = ToStd(SerializedVersionInfo::GetVersionFileName(type, c.version, false));
        const Bytes file = Fixture::File(Fixture::kScrambledMTRE, {}, c.body);
        mScratch.Write("Data/" + name, std::string(file.begin(), file.end()));
        ConsoleCapture capture;
        EXPECT_EQ(SerializedVersionInfo::LoadVersionFile(type, c.version), nullptr);
        EXPECT_EQ(capture.Count(c.message), 1);
        // After a corrupt file the second call behaves as it does after a missing one: an empty
        // record with the asked version, and none of the members that were read before the
        // failure.
        SerializedVersionInfo* cached = SerializedVersionInfo::LoadVersionFile(type, c.version);
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(cached->mMembers.GetSize(), 0);
        EXPECT_EQ(cached->mVersionCrc, c.version);
    }
}

TEST_F(MetaStreamFileTest, SavedVersionFilesLoadBack)
{
    // A copy, so the changed version below does not reach the type's own description.
    SerializedVersionInfo record = *TypeOf<StreamTestOuter>()->GetSerializedVersionInfo();
    // A version of its own, so the process-wide cache holds nothing for it.
    record.mVersionCrc ^= 0x5A5A5A5A;
    record.Save();
    // Save writes to Tool/Meta and the loader is told no folder, so this also shows that the
    // version folder is among those searched.
    SerializedVersionInfo* loaded = SerializedVersionInfo::LoadVersionFile(record.mTypeSymbolCrc, record.mVersionCrc);
    ASSERT_NE(loaded, nullptr);
    ExpectSameRecord(*loaded, record);
    EXPECT_EQ(ToStd(loaded->mFileName),
              ToStd(SerializedVersionInfo::GetVersionFileName(record.mTypeSymbolCrc, record.mVersionCrc, false)));
}
