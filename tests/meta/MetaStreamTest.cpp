/*
 * Checks MetaStream on memory buffers: nested blocks, texts, class entries, names, closing, and
 * what happens when data runs out. Writing tests compare the produced bytes with an array built by
 * hand; reading tests feed such arrays in through MetaTest::OpenRead. The data carries no tags, so
 * reads have to follow the stored order exactly, and a value read after the tested step serves as
 * proof that the position is right. Failure tests also compare the console output, so message
 * wording is part of what is fixed here.
 */
#include "MetaTestSupport.h"
#include "MetaTestTypes.h"

#include "meta/MetaStream.h"
#include "meta/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using MetaStreamTest = MetaTest::Fixture;
using MetaTest::Bytes;

void WriteU32(MetaStream& stream, uint32_t value)
{
    stream.WriteBytes(&value, 4);
}

// The odd starting value keeps a read that delivers nothing from passing as a stored 0.
uint32_t ReadU32(MetaStream& stream)
{
    uint32_t value = 0xDEADBEEF;
    stream.ReadBytes(&value, 4);
    return value;
}

} // namespace

TEST_F(MetaStreamTest, BlockSizesCountTheirOwnFourBytes)
{
    MetaStream out;
    out.OpenMemory("blocks", eMetaStream_Write);
    out.BeginBlock();
    out.EndBlock();
    out.BeginBlock();
    WriteU32(out, 0x11111111);
    out.BeginBlock();
    uint8_t byte = 0x22;
    out.WriteBytes(&byte, 1);
    out.EndBlock();
    out.EndBlock();
    WriteU32(out, 0x33333333);
    Bytes expected = {
        0x04, 0x00, 0x00, 0x00,  // an empty block
        0x0D, 0x00, 0x00, 0x00,  // outer block: 4 + 4 + 5
        0x11, 0x11, 0x11, 0x11,
        0x05, 0x00, 0x00, 0x00,  // inner block: 4 + 1
        0x22,
        0x33, 0x33, 0x33, 0x33,  // after both blocks
    };
    EXPECT_EQ(MetaTest::WrittenBytes(out), expected);

    MetaStream in;
    MetaTest::OpenRead(in, expected);
    // The first block holds nothing but its size, so beginning it moves to 4, and its end is also
    // 4.
    in.BeginBlock();
    EXPECT_EQ(in.GetPosition(), 4);
    in.EndBlock();
    EXPECT_EQ(in.GetPosition(), 4);
    // A serializer that stops early continues after the block's end.
    in.BeginBlock();
    // The outer block starts at 4 and is 13 bytes long, so ending it jumps to 17, past the inner
    // block that was never opened. The value 0x33333333 sits there.
    in.EndBlock();
    EXPECT_EQ(ReadU32(in), 0x33333333u);
    EXPECT_FALSE(in.IsFailed());
}

TEST_F(MetaStreamTest, SkipToBlockEndKeepsTheBlockOpen)
{
    // The size 12 counts from the block's own start, so the block ends at 12 and holds the values
    // 1 and 2; the 7 lies behind it.
    Bytes data = {0x0C, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0};
    MetaStream in;
    MetaTest::OpenRead(in, data);
    in.BeginBlock();
    EXPECT_EQ(ReadU32(in), 1u);
    // Moves from 8 to 12 over the unread 2. EndBlock then finds the position already at the end
    // and moves no further.
    in.SkipToBlockEnd();
    EXPECT_EQ(in.GetPosition(), 12);
    in.EndBlock();
    EXPECT_EQ(ReadU32(in), 7u);
    // Nothing open: nothing moves.
    in.SkipToBlockEnd();
    in.EndBlock();
    EXPECT_EQ(in.GetPosition(), 16);
}

TEST_F(MetaStreamTest, Texts)
{
    MetaStream out;
    out.OpenMemory("texts", eMetaStream_Write);
    String text = "hello";
    String empty;
    DebugString debug("dbg");
    // The same call writes or reads depending on the stream's mode. A DebugString handed directly
    // to the stream keeps its text, unlike through the serialize operation, which writes it empty.
    out.SerializeString(text);
    out.SerializeString(empty);
    out.SerializeString(debug);
    Bytes expected;
    MetaTest::PutText(expected, "hello");
    MetaTest::PutText(expected, "");
    MetaTest::PutText(expected, "dbg");
    EXPECT_EQ(MetaTest::WrittenBytes(out), expected);

    // A stored 0 byte ends the text; a stored empty text clears the value.
    Bytes stored;
    // The length is given because a plain literal would stop at the 0 byte. The stored count is 5,
    // so all five characters must be consumed though the value keeps only "ab"; otherwise the
    // texts after it would be misread.
    MetaTest::PutText(stored, std::string("ab\0cd", 5));
    MetaTest::PutText(stored, "");
    MetaTest::PutText(stored, "tail");
    MetaStream in;
    MetaTest::OpenRead(in, stored);
    String cut;
    String cleared = "old";
    DebugString tail;
    in.SerializeString(cut);
    in.SerializeString(cleared);
    in.SerializeString(tail);
    EXPECT_EQ(std::string(cut.c_str()), "ab");
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(std::string(tail.c_str()), "tail");
    EXPECT_FALSE(in.IsFailed());
}

TEST_F(MetaStreamTest, ReadingPastTheEndFailsTheStream)
{
    // Each case damages the data in one way and names the single message it must cause. read is a
    // plain function pointer, so its lambdas cannot capture anything.
    struct Case {
        const char* what;
        Bytes data;
        void (*read)(MetaStream&);
        const char* message;
    } cases[] = {
        {"bytes", {1, 2},
         [](MetaStream& s) {
             // A short read reports the bytes it did get, 2 of the 4 wanted, and still fails the
             // stream.
             uint32_t v = 0;
             EXPECT_EQ(s.ReadBytes(&v, 4), 2);
         },
         "MetaStream::ReadBytes: Unexpected end of \"Data/cut.dat\""},
        {"a text longer than the data", {0xFF, 0xFF, 0xFF, 0x7F, 'a'},
         [](MetaStream& s) {
             // The count claims 0x7FFFFFFF characters where one byte is left. The value is
             // cleared; it does not keep "old".
             String text = "old";
             s.SerializeString(text);
             EXPECT_TRUE(text.empty());
         },
         "MetaStream::SerializeString: Text runs past the end of \"Data/cut.dat\""},
        {"a block larger than the data", {0x40, 0, 0, 0, 1},
         [](MetaStream& s) {
             // The size says 64 but the data has 5 bytes, so ending the block stops at the end of
             // the data.
             s.BeginBlock();
             s.EndBlock();
             EXPECT_EQ(s.GetPosition(), 5);
         },
         "MetaStream::BeginBlock: Bad block size in \"Data/cut.dat\""},
        {"a block size below 4", {0x03, 0, 0, 0, 1},
         [](MetaStream& s) {
             // A size includes its own four bytes, so 3 is impossible.
             s.BeginBlock();
             s.EndBlock();
         },
         "MetaStream::BeginBlock: Bad block size in \"Data/cut.dat\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case and before the stream, so it holds this case's messages alone.
        // The comparison below is with the full list: a second message, say from EndBlock after a
        // bad BeginBlock, would fail the test.
        MetaTest::ConsoleCapture capture;
        MetaStream in;
        // Named as the engine spells it; shown as the system does.
        MetaTest::OpenRead(in, c.data, {}, "Data\\cut.dat");
        c.read(in);
        EXPECT_TRUE(in.IsFailed());
        EXPECT_EQ(capture.Lines(), std::vector<std::string>{c.message});
    }
}

TEST_F(MetaStreamTest, ClassEntries)
{
    MetaStream out;
    out.OpenMemory("entries", eMetaStream_Write);
    EXPECT_TRUE(out.IsVersionCurrent());
    SerializedVersionInfo a;
    a.mTypeSymbolCrc = 10;
    a.mVersionCrc = 1;
    // Same type with another version: the second entry is ignored and the first version, 1, stays,
    // so three calls leave two entries.
    SerializedVersionInfo again = a;
    again.mVersionCrc = 2;
    SerializedVersionInfo b;
    b.mTypeSymbolCrc = 20;
    b.mVersionCrc = 3;
    out.AddVersionInfo(a);
    out.AddVersionInfo(again);
    out.AddVersionInfo(b);
    ASSERT_EQ(out.GetClassEntryCount(), 2);
    EXPECT_EQ(out.GetClassEntries()[0].mVersionCrc, 1u);
    EXPECT_EQ(out.GetClassEntries()[1].mTypeSymbolCrc, 20u);

    MetaClassDescription* small = Describe<TestSmall>();
    uint32_t version = small->GetSerializedVersionInfo()->mVersionCrc;
    MetaStream current;
    MetaTest::OpenRead(current, {}, {{small->mHash, version}});
    EXPECT_TRUE(current.IsVersionCurrent());
    ASSERT_NE(current.FindVersionEntry(*small), nullptr);
    EXPECT_EQ(current.FindVersionEntry(*small)->mVersionCrc, version);
    EXPECT_EQ(current.FindVersionEntry(*Describe<TestInner>()), nullptr);

    MetaStream stale;
    // Flipping the lowest bit gives a version that is certain to differ from the current one.
    MetaTest::OpenRead(stale, {}, {{small->mHash, version ^ 1}});
    EXPECT_FALSE(stale.IsVersionCurrent());
}

TEST_F(MetaStreamTest, OpenOnANameHasNoFileSystemYet)
{
    // The file name is what follows the last backslash; a slash counts only when there is no
    // backslash. So "x\y/z.chore" gives "y/z.chore".
    struct Case {
        const char* name;
        const char* fileName;
    } cases[] = {{"Data\\Scenes\\room.scene", "room.scene"}, {"a/b.prop", "b.prop"}, {"x\\y/z.chore", "y/z.chore"},
                 {"plain.anm", "plain.anm"}};
    for (const Case& c : cases) {
        MetaTest::ConsoleCapture capture;
        MetaStream stream;
        EXPECT_FALSE(stream.Open(c.name, eMetaStream_Read));
        // The name is set even though opening failed, and the message uses that shortened form.
        EXPECT_EQ(std::string(stream.GetFileName().c_str()), c.fileName);
        EXPECT_EQ(capture.Lines(),
                  std::vector<std::string>{std::string("MetaStream::Open: Unable to open \"") + c.fileName + "\"."});
    }
}

TEST_F(MetaStreamTest, WrittenBytesOutliveClose)
{
    MetaStream out;
    out.OpenMemory("Data/kept.dat", eMetaStream_Write);
    WriteU32(out, 0x01020304);
    EXPECT_EQ(std::string(out.GetFullName().c_str()), "Data/kept.dat");
    EXPECT_EQ(std::string(out.GetFileName().c_str()), "kept.dat");
    EXPECT_TRUE(out.Close());
    // Closing keeps the written bytes readable but takes no more: a later write stores 0 bytes,
    // and closing again still succeeds.
    EXPECT_EQ(MetaTest::WrittenBytes(out), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(out.WriteBytes("x", 1), 0);
    EXPECT_TRUE(out.Close());
}
