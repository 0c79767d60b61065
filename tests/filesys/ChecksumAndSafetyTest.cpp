// The checksum footer of data files against zlib's CRC-32 and hand-made
// bytes; whole-file writes; names that try to leave their directory.
#include "FileSysTestUtil.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>

using namespace FileSysTest;

namespace {

// Mounts only Data in a file system and makes it the game data directory. Outside lies next to it
// on disk but is not mounted, so it is the target for names that climb out of Data.
class FileSysFixture : public testing::Test {
protected:
    void SetUp() override
    {
        mScratch.Write("Data/readme.txt", "readme");
        mScratch.Write("Data/Sub/inner.txt", "inner");
        mScratch.Write("Outside/secret.txt", "secret");
        mFileSys = std::make_unique<FileSysBase>();
        // The files come first, because the directory reads its sub-folders when it is constructed
        // with true.
        mData = std::make_unique<DirectoryWin32>(mScratch.EngineFolder("Data"), true);
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
    }
    void TearDown() override
    {
        // The directory goes first, while the file system it was added to still exists.
        mData.reset();
        mFileSys.reset();
    }

    ScratchFolder mScratch;
    ConsoleCapture mConsole;
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mData;
};

// A reference computed by zlib alone, independent of the file system's own checksum code. An empty
// string gives 0.
uint32_t ZlibCrc(const std::string& bytes)
{
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Lowest byte first whatever the machine's byte order: 0x352441C2 becomes C2 41 24 35.
std::string LittleEndian32(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// ---- Checksum footer -------------------------------------------------------------

using ChecksumFooterTest = FileSysFixture;

TEST_F(ChecksumFooterTest, AHandMadeFooterIsReadAndVerified)
{
    // "abc", then the tag 0xBEBEF00D and CRC-32("abc") = 0x352441C2, both
    // little-endian.
    const std::string file = std::string("abc") + "\x0D\xF0\xBE\xBE" + "\xC2\x41\x24\x35";
    mScratch.Write("Data/fixture.bin", file);
    // Starts at a wrong value, so the check below shows that the call really stored the result.
    uint32_t crc = 1;
    EXPECT_TRUE(mFileSys->ReadChecksumFooter("fixture.bin", crc));
    EXPECT_EQ(crc, 0x352441C2u);
    EXPECT_TRUE(mFileSys->HasChecksumFooter("FIXTURE.BIN"));
    EXPECT_TRUE(mFileSys->VerifyChecksumFooter("fixture.bin"));
    uint32_t computed = 0;
    EXPECT_TRUE(mFileSys->ComputeFileChecksum("fixture.bin", computed, false));
    EXPECT_EQ(computed, 0x352441C2u) << "computed without the footer";

    // One byte of the content changed: the footer no longer fits.
    mScratch.Write("Data/fixture.bin", std::string("abd") + file.substr(3));
    EXPECT_TRUE(mFileSys->HasChecksumFooter("fixture.bin"));
    EXPECT_FALSE(mFileSys->VerifyChecksumFooter("fixture.bin"));
}

TEST_F(ChecksumFooterTest, FilesWithoutTheTagHaveNoFooter)
{
    // The seven-byte file holds a correct tag but is one byte short of a whole footer. Its length
    // is given explicitly because the literal contains zero bytes, where a plain C string would
    // end. In wrongtag.bin only the last tag byte differs, BF instead of BE.
    const std::pair<const char*, std::string> cases[] = {
        {"empty.bin", ""},
        {"seven.bin", std::string("\x0D\xF0\xBE\xBE\x00\x00\x00", 7)},
        {"wrongtag.bin", std::string("abc\x0D\xF0\xBE\xBF\xC2\x41\x24\x35", 11)},
        {"plain.bin", "just some text"},
    };
    for (const auto& [name, content] : cases) {
        mScratch.Write(std::string("Data/") + name, content);
        uint32_t crc = 1;
        EXPECT_FALSE(mFileSys->ReadChecksumFooter(name, crc)) << name;
        // On failure the output is set to 0 rather than left at the caller's value.
        EXPECT_EQ(crc, 0u) << name;
        EXPECT_FALSE(mFileSys->VerifyChecksumFooter(name)) << name;
    }
    uint32_t crc = 1;
    EXPECT_FALSE(mFileSys->ReadChecksumFooter("missing.bin", crc));
    // Appending works on an existing file only; a missing one is reported as a failure.
    EXPECT_FALSE(mFileSys->AppendChecksumFooter("missing.bin"));
}

TEST_F(ChecksumFooterTest, AppendedFootersMatchZlibAndAreReplacedNotStacked)
{
    // Sizes on both sides of the footer's 8 bytes, where content and footer could be confused,
    // plus an empty file and one just above 64 KiB.
    const size_t sizes[] = {0, 1, 7, 8, 9, 65536 + 3};
    for (size_t size : sizes) {
        std::string content(size, '\0');
        // The size is part of the pattern, so files of different sizes also start differently:
        // byte 0 is 7 in the seven-byte file and 9 in the nine-byte one.
        for (size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>((i * 37 + size) & 0xFF);
        const std::string name = "file" + std::to_string(size) + ".bin";
        mScratch.Write("Data/" + name, content);

        ASSERT_TRUE(mFileSys->AppendChecksumFooter(name.c_str())) << size;
        const std::string expected = content + "\x0D\xF0\xBE\xBE" + LittleEndian32(ZlibCrc(content));
        EXPECT_EQ(mScratch.Read("Data/" + name), expected) << size;
        EXPECT_TRUE(mFileSys->VerifyChecksumFooter(name.c_str())) << size;

        // Again: the old footer is left out of the CRC and replaced.
        ASSERT_TRUE(mFileSys->AppendChecksumFooter(name.c_str())) << size;
        EXPECT_EQ(mScratch.Read("Data/" + name), expected) << size;
        uint32_t crc = 0;
        EXPECT_TRUE(mFileSys->ComputeFileChecksum(name.c_str(), crc, false));
        EXPECT_EQ(crc, ZlibCrc(content));
    }
    // Sub and readme.txt from SetUp plus one file for each size makes 8 entries.
    EXPECT_EQ(mScratch.List("Data").size(), 2u + std::size(sizes)) << "no temporaries left behind";
}

// A bare name is found in a sub-folder without regard to case, and the footer has to go into that
// very file. Writing by the requested name instead would create Data/Inner.TXT.
TEST_F(ChecksumFooterTest, AFooterAppendedBelowTheTopLevelGoesToTheFileFound)
{
    ASSERT_TRUE(mFileSys->AppendChecksumFooter("Inner.TXT"));
    EXPECT_EQ(mScratch.Read("Data/Sub/inner.txt"), std::string("inner") + "\x0D\xF0\xBE\xBE" + LittleEndian32(ZlibCrc("inner")));
    EXPECT_FALSE(mScratch.Exists("Data/Inner.TXT"));
}

// ---- Whole files ------------------------------------------------------------------

TEST_F(FileSysFixture, AFileOpenedForWritingAppearsWhenClosed)
{
    FileInterface* file = mFileSys->OpenFile("readme.txt", FileInterface::eModeWrite, 1);
    ASSERT_NE(file, nullptr);
    file->Write("replaced", 8);
    // The old content stays readable under the name until CloseFile, which is what puts the new
    // content in its place.
    EXPECT_EQ(mScratch.Read("Data/readme.txt"), "readme");
    EXPECT_TRUE(mFileSys->CloseFile(file));
    EXPECT_EQ(mScratch.Read("Data/readme.txt"), "replaced");
    // The folder holds the same two entries as before, so the write left no extra file behind.
    EXPECT_EQ(mScratch.List("Data"), (std::vector<std::string>{"Sub", "readme.txt"}));
}

TEST_F(FileSysFixture, CreateEmptyFileAndCreateDirectory)
{
    const String path = mScratch.EngineFolder("Data/New/Inner") + "empty.dat";
    // Neither New nor Inner exists yet; the call makes the missing folders along with the file.
    EXPECT_TRUE(mFileSys->CreateEmptyFile(path));
    EXPECT_TRUE(mScratch.Exists("Data/New/Inner/empty.dat"));
    EXPECT_EQ(mScratch.Read("Data/New/Inner/empty.dat"), "");
    EXPECT_FALSE(mFileSys->CreateEmptyFile(path)) << "already there";
    // Found by its bare name, so the new folders have also joined the directory tree that is
    // searched.
    EXPECT_TRUE(mFileSys->FileExists("empty.dat"));

    // Spelled in another case, the path leads to the existing directory, which keeps the name it
    // has on disk.
    FileSys_Directory* inner = mFileSys->CreateDirectory(mScratch.EngineFolder("Data/new/INNER"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(ToStd(inner->GetName()), ToStd(mScratch.EngineFolder("Data/New/Inner")));
    EXPECT_EQ(mFileSys->CreateDirectory(mScratch.EngineFolder("Outside/x")), nullptr)
        << "under no directory of the list";
    EXPECT_FALSE(mScratch.Exists("Outside/x"));

    const String diskPath = mScratch.EngineFolder("Made/By/Path") + "file.bin";
    // Works on the disk path alone: Made lies outside Data, where CreateDirectory would return
    // null.
    mFileSys->CreateDirectoryPath(diskPath);
    EXPECT_TRUE(std::filesystem::is_directory(mScratch.Root() / "Made/By/Path"));
    EXPECT_FALSE(mScratch.Exists("Made/By/Path/file.bin")) << "the last component is not made";
}

TEST_F(FileSysFixture, ForwardedOperationsReachTheDirectoryThatHoldsTheName)
{
    // The destination has no folder part, so the copy lands beside its source in Sub and not at
    // the top of Data.
    mFileSys->CopyFile("INNER.txt", "inner2.txt");
    EXPECT_EQ(mScratch.Read("Data/Sub/inner2.txt"), "inner");
    EXPECT_EQ(mFileSys->GetFileAccess("inner2.txt"), 3u);
    // Passing 2 takes the owner's write permission away. The DeleteFile below therefore has to
    // remove a file that is read-only.
    EXPECT_TRUE(mFileSys->SetFileWritable("inner2.txt", 2));
    EXPECT_EQ(std::filesystem::status(mScratch.Root() / "Data/Sub/inner2.txt").permissions() &
                  std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    FileSys_Directory::FileTimes times;
    EXPECT_TRUE(mFileSys->GetFileInfo("sub\\inner2.txt", &times));
    EXPECT_GT(times.mLastWriteTime, 0u);
    mFileSys->DeleteFile("inner2.txt");
    EXPECT_FALSE(mScratch.Exists("Data/Sub/inner2.txt"));
    // The answer is false even though readme.txt exists.
    EXPECT_FALSE(mFileSys->PrefetchFile("readme.txt", 0));
    EXPECT_FALSE(mFileSys->SetFileWritable("missing.txt", 3));
    EXPECT_FALSE(mFileSys->GetFileInfo("missing.txt", &times));
}

// ---- Names that leave their directory ------------------------------------------

TEST_F(FileSysFixture, NamesOutsideTheirDirectoryAreRefusedWithAMessage)
{
    // A full path to a file that exists, so a refusal cannot be mistaken for a file that was not
    // found.
    const std::string outside = ToStd(mScratch.EngineFolder("Outside")) + "secret.txt";
    const std::string names[] = {
        "..\\Outside\\secret.txt",
        "../Outside/secret.txt",
        "Sub\\..\\..\\Outside\\secret.txt",
        "sub/../../outside/SECRET.TXT",
        outside,
        "C:\\secret.txt",
    };
    for (const std::string& name : names) {
        // Cleared for each name, so the counts below belong to this name alone.
        mConsole.Clear();
        EXPECT_FALSE(mFileSys->FileExists(name.c_str())) << name;
        EXPECT_EQ(mFileSys->OpenFile(name.c_str(), FileInterface::eModeRead, 1), nullptr) << name;
        EXPECT_EQ(mFileSys->OpenFileWithMode(name.c_str(), "a"), nullptr) << name;
        mFileSys->DeleteFile(name.c_str());
        mFileSys->CopyFile("readme.txt", name.c_str());
        EXPECT_FALSE(mFileSys->SetFileWritable(name.c_str(), 0)) << name;
        EXPECT_GE(mConsole.Count("Refused a name outside its directory: \""), 4) << name;
        // The line is dereferenced below, hence the assertion on the pointer first.
        const ConsoleCapture::Line* line = mConsole.Find("Refused");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->mChannel, "FileSystem");
        EXPECT_EQ(line->mLevel, 1);
        EXPECT_EQ(mConsole.Count("\\"), 0) << "names are shown with '/': " << name;
    }
    // After all the attempts to delete, overwrite or append, the file and its folder have to be
    // unchanged.
    EXPECT_EQ(mScratch.Read("Outside/secret.txt"), "secret");
    EXPECT_EQ(mScratch.List("Outside"), std::vector<std::string>{"secret.txt"});

    // Writing: a name that climbs is refused; a full path is written in the
    // directory of its folder part, or by its file name in the game data.
    mConsole.Clear();
    EXPECT_EQ(mFileSys->OpenFile("..\\Outside\\secret.txt", FileInterface::eModeWrite, 1), nullptr);
    EXPECT_EQ(mConsole.Count("FileSysBase::OpenFile: Refused a name outside its directory"), 1);
    // Outside is not a mounted directory, so only the file name is used and the file goes to the
    // game data as Data/secret.txt.
    FileInterface* full = mFileSys->OpenFile(outside.c_str(), FileInterface::eModeWrite, 1);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetDirectory(), mData.get());
    // The file appears under its name only on closing, so this has to come before the check that
    // it exists.
    mFileSys->CloseFile(full);
    EXPECT_EQ(mScratch.Read("Outside/secret.txt"), "secret");
    EXPECT_TRUE(mScratch.Exists("Data/secret.txt"));
}

// Calls the directory itself, without the file system in front, so the directory has to refuse
// these names on its own.
TEST_F(FileSysFixture, FoldersRefuseNamesOutsideThemselves)
{
    const std::string names[] = {"..\\x.txt", "a/../../x.txt", "\\etc\\x.txt", "/etc/x.txt", "C:x.txt"};
    for (const std::string& name : names) {
        mConsole.Clear();
        EXPECT_FALSE(mData->HasFile(name.c_str())) << name;
        EXPECT_EQ(mConsole.Lines().size(), 0u) << "a question is answered quietly: " << name;
        mData->DeleteFile(name.c_str());
        mData->CopyFile("readme.txt", name.c_str());
        EXPECT_FALSE(mData->MoveFile("readme.txt", name.c_str(), nullptr));
        EXPECT_EQ(mData->GetFileAccess(name.c_str()), 0u);
        // One message each from DeleteFile, CopyFile, MoveFile and GetFileAccess; HasFile adds
        // none.
        EXPECT_EQ(mConsole.Count("Refused a name outside its directory"), 4) << name;
        EXPECT_EQ(mConsole.Count("\\"), 0) << "names are shown with '/': " << name;
    }
    EXPECT_EQ(mData->OpenFile("..\\x.txt", FileInterface::eModeWrite), nullptr);
    EXPECT_EQ(mData->CreateChildDirectory(".."), nullptr);
    // The refused moves left their source in place.
    EXPECT_EQ(mScratch.Read("Data/readme.txt"), "readme");
    EXPECT_FALSE(mScratch.Exists("x.txt"));
    // An empty name is how a listing reports that there is no match.
    EXPECT_EQ(ToStd(mData->FindFirstFile("..\\Outside\\*.*")), "");
}

} // namespace
