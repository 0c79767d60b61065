// The read buffer over a disk file: the same bytes and positions as the file
// itself for every mix of small, large and out-of-range reads and seeks, with
// one read of the disk per buffer; and zip folders, which read through it.
#include "ZipFolderSupport.h"

#include "filesys/DirectoryZip.h"
#include "filesys/FileReadBuffer.h"
#include "filesys/FileWin32.h"
#include "platform/os/OsFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace ziptest;

namespace {

std::unique_ptr<FileWin32> OpenDisk(const std::filesystem::path& path)
{
    auto file = std::make_unique<FileWin32>();
    if (!file->Open(String(path.c_str()), FileInterface::eModeRead, 0))
        return nullptr;
    return file;
}

// One step on both files: a seek (origin, offset) or a read of count bytes.
struct Step {
    bool mbSeek;
    int mOrigin;
    int64_t mValue;
};

} // namespace

TEST(FileReadBuffer, AnswersAsTheFileItselfDoes)
{
    TempFolder temp;
    const int64_t size = 3 * FileReadBuffer::kBufferSize + 123;
    const Bytes content = RandomBytes(static_cast<size_t>(size), 9);
    WriteDiskFile(temp.Path() / "data.bin", content);

    const int64_t kBuf = FileReadBuffer::kBufferSize;
    const std::vector<Step> steps = {
        {false, 0, 1},          {false, 0, 3},           {false, 0, 100},       // small reads in the first buffer
        {true, 1, kBuf - 110},  {false, 0, 20},                                  // across the buffer's end
        {true, 0, 5},           {false, 0, 7},                                   // back into an older buffer
        {false, 0, 2 * kBuf},                                                    // a large read, partly buffered
        {true, 2, -10},         {false, 0, 50},                                  // the last bytes, then the end
        {false, 0, 1},                                                           // at the end: nothing
        {true, 0, size + 100},  {false, 0, 4},                                   // past the end
        {true, 1, -(size + 500)},                                                // before the start: refused
        {true, 0, kBuf},        {false, 0, kBuf},                                // exactly one buffer
        {true, 0, 0},           {false, 0, size + 10},                           // everything at once
    };

    std::unique_ptr<FileWin32> plain = OpenDisk(temp.Path() / "data.bin");
    std::unique_ptr<FileWin32> inner = OpenDisk(temp.Path() / "data.bin");
    ASSERT_TRUE(plain && inner);
    FileReadBuffer buffered(inner.release());
    EXPECT_EQ(buffered.GetSize(), size);

    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        if (step.mbSeek) {
            EXPECT_EQ(buffered.Seek(step.mValue, step.mOrigin), plain->Seek(step.mValue, step.mOrigin));
        } else {
            std::vector<uint8_t> a(static_cast<size_t>(step.mValue)), b(a.size());
            const int64_t got = buffered.Read(a.data(), step.mValue);
            ASSERT_EQ(got, plain->Read(b.data(), step.mValue));
            if (got > 0) {
                EXPECT_TRUE(std::equal(a.begin(), a.begin() + got, b.begin()));
            }
        }
        EXPECT_EQ(buffered.Tell(), plain->Tell());
    }
    uint8_t byte = 0;
    EXPECT_EQ(buffered.Write(&byte, 1), -1);
    EXPECT_TRUE(buffered.Close());
    EXPECT_EQ(buffered.Read(&byte, 1), -1);
}

TEST(FileReadBuffer, SmallReadsCostOneDiskReadPerBuffer)
{
    TempFolder temp;
    const Bytes content = RandomBytes(static_cast<size_t>(FileReadBuffer::kBufferSize) * 2, 4);
    WriteDiskFile(temp.Path() / "data.bin", content);
    std::unique_ptr<FileWin32> inner = OpenDisk(temp.Path() / "data.bin");
    ASSERT_TRUE(inner);
    FileReadBuffer buffered(inner.release());

    const uint64_t before = OS::GetReadCallCount();
    Bytes got;
    uint8_t byte;
    while (buffered.Read(&byte, 1) == 1)
        got.push_back(byte);
    EXPECT_EQ(got, content);
    // Two full buffers; the end is known from the size, not from a read.
    EXPECT_EQ(OS::GetReadCallCount() - before, 2u);
}

TEST(FileReadBuffer, ZipListingAndEntryTakeAFewDiskReads)
{
    std::vector<FixtureEntry> entries;
    for (int i = 0; i < 20; ++i)
        entries.push_back({"entry" + std::to_string(i) + ".txt", RandomBytes(200, i), {}, {}, ""});
    ConsoleCapture console;
    TempFolder temp;
    WriteDiskFile(temp.Path() / "small.zip", ZipBytes::Build(entries));

    const uint64_t start = OS::GetReadCallCount();
    DirectoryZip zip;
    ASSERT_TRUE(zip.Open(String((temp.Path() / "small.zip").c_str())));
    const uint64_t listing = OS::GetReadCallCount() - start;

    FileInterface* file = zip.OpenFile("entry7.txt", FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadToEnd(file, 10), entries[7].mData);
    EXPECT_TRUE(zip.CloseFile(file));
    const uint64_t entry = OS::GetReadCallCount() - start - listing;

    // The zip (under 6 KB) fits one buffer: one read for the listing and one
    // for the entry's own reader. A byte at a time it took thousands.
    EXPECT_EQ(listing, 1u);
    EXPECT_EQ(entry, 1u);
}
