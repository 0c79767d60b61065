#include "FileSysTestUtil.h"

#include "filesys/FileMemory.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileWin32.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsTestSupport.h"
#include "support/OrdinaryUser.h"
#include "support/PipeRelease.h"
#include "support/SystemCallFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>

using namespace FileSysTest;

namespace {

std::string Pattern(size_t size, int seed = 0)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return bytes;
}

std::string ReadAll(FileInterface& file)
{
    std::string bytes(static_cast<size_t>(file.GetSize()), '\0');
    file.Seek(0, FileInterface::eSeekBegin);
    const int64_t got = file.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

// ---- FileMemory ---------------------------------------------------------------

TEST(FileMemory, SeeksClampToTheContentAcrossBlocks)
{
    FileMemory file;
    EXPECT_TRUE(file.IsOpenedForRead());
    EXPECT_TRUE(file.IsOpenedForWrite());
    const std::string bytes = Pattern(70000);
    ASSERT_EQ(file.Write(bytes.data(), 70000), 70000);
    EXPECT_EQ(file.GetSize(), 70000);

    struct SeekCase {
        int64_t offset;
        int origin;
        int64_t expected;
    };
    const SeekCase cases[] = {
        {-5, 0, 0},
        {100000, 0, 70000},
        {10, 2, 69990},   // counted back from the end
        {-20, 1, 69970},  // from the position the row above left
        {-100000, 1, 0},
        {-10, 2, 70000},
    };
    for (const SeekCase& c : cases)
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;

    EXPECT_EQ(file.Seek(200000, 0), 70000);
    ASSERT_EQ(file.Write("x", 1), 1);
    EXPECT_EQ(file.GetSize(), 70001);
    EXPECT_EQ(ReadAll(file), bytes + "x");
}

TEST(FileMemory, ReadsAndOverwritesAcrossTheBlockBoundary)
{
    FileMemory file;
    const std::string bytes = Pattern(3 * 65536 + 17);
    file.Write(bytes.data(), static_cast<int64_t>(bytes.size()));

    file.Seek(65530, 0);
    char middle[12];
    ASSERT_EQ(file.Read(middle, 12), 12);
    EXPECT_EQ(std::string(middle, 12), bytes.substr(65530, 12));

    file.Seek(131070, 0);
    file.Write("ABCD", 4);
    std::string expected = bytes;
    expected.replace(131070, 4, "ABCD");
    EXPECT_EQ(file.GetSize(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(ReadAll(file), expected);

    // Reading stops at the end of the content.
    file.Seek(static_cast<int64_t>(bytes.size()) - 3, 0);
    char tail[10];
    EXPECT_EQ(file.Read(tail, 10), 3);
    EXPECT_EQ(file.Read(tail, 10), 0);

    std::string flat(bytes.size(), '\0');
    file.CopyToBuffer(flat.data());
    EXPECT_EQ(flat, expected);

    FileMemory copy;
    EXPECT_EQ(file.CopyTo(&copy), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(ReadAll(copy), expected);

    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.Tell(), 0);
}

// ---- FileInterface_MemBuffer and DummyFile -------------------------------------

TEST(FileInterface_MemBuffer, ReadsAndWritesOnlyInsideItsWindow)
{
    char data[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    FileInterface_MemBuffer file;
    file.SetBuffer(data, 10, 100, false);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.Seek(105, 0), 105);
    char out[20];
    EXPECT_EQ(file.Read(out, 20), 5);
    EXPECT_EQ(std::string(out, 5), "56789");
    EXPECT_EQ(file.Read(out, 20), 0);

    file.Seek(100, 0);
    EXPECT_EQ(file.Write("ab", 2), 0) << "not writable";

    file.SetBuffer(data, 10, 100, true);
    file.Seek(108, 0);
    EXPECT_EQ(file.Write("XYZ", 3), 2);
    EXPECT_EQ(std::string(data, 10), "01234567XY");

    // Before the window there is nothing to read or write.
    file.Seek(50, 0);
    EXPECT_EQ(file.Read(out, 4), 0);
    EXPECT_EQ(file.Write("q", 1), 0);
}

TEST(DummyFile, CountsTheBytesWrittenToIt)
{
    DummyFile file;
    EXPECT_EQ(file.Write("abcd", 4), 4);
    EXPECT_EQ(file.Write("abcdefg", 7), 7);
    EXPECT_EQ(file.Write("", 0), 0);
    EXPECT_EQ(file.Tell(), 11);
    EXPECT_EQ(file.GetSize(), 0);
}

// ---- Content comparison and copy ------------------------------------------------

TEST(FileInterface, IsContentEqualComparesEveryByteAndKeepsPositions)
{
    const std::string bytes = Pattern(20000);
    FileMemory a;
    FileMemory b;
    a.Write(bytes.data(), 20000);
    b.Write(bytes.data(), 20000);
    a.Seek(123, 0);
    b.Seek(4567, 0);
    EXPECT_TRUE(a.IsContentEqual(&b));
    EXPECT_EQ(a.Tell(), 123);
    EXPECT_EQ(b.Tell(), 4567);

    // A difference in the last byte, past the first 8 KB half.
    b.Seek(19999, 0);
    b.Write("!", 1);
    EXPECT_FALSE(a.IsContentEqual(&b));

    FileMemory three;
    FileMemory four;
    three.Write("abc", 3);
    four.Write("abcd", 4);
    EXPECT_FALSE(three.IsContentEqual(&four));
}

TEST(FileInterface, IsContentEqualAcrossKindsAndCopyToKeepsThePosition)
{
    ScratchFolder scratch;
    const std::string bytes = Pattern(30000, 3);
    scratch.Write("f.bin", bytes);

    FileWin32 disk;
    ASSERT_TRUE(disk.Open(scratch.EngineFolder() + "f.bin", FileInterface::eModeRead, 1));
    FileMemory memory;
    memory.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(disk.IsContentEqual(&memory));

    disk.Seek(77, 0);
    FileMemory copy;
    EXPECT_EQ(disk.CopyTo(&copy), 30000);
    EXPECT_EQ(disk.Tell(), 77);
    EXPECT_EQ(ReadAll(copy), bytes);
    EXPECT_TRUE(disk.Close());
}

// ---- FileWin32 ---------------------------------------------------------------------

class FileWin32Test : public testing::Test {
protected:
    String Path(const char* name) const { return mScratch.EngineFolder() + name; }

    OsTest::EnglishSession mEnglish;
    ScratchFolder mScratch;
    ConsoleCapture mConsole;
};

TEST_F(FileWin32Test, OpenModesSetFlagsAndPosition)
{
    mScratch.Write("a.txt", "0123456789");
    struct ModeCase {
        int mode;
        uint32_t flags;
        int64_t position;
        int64_t size;
    };
    const ModeCase cases[] = {
        {FileInterface::eModeRead, 0x10 | 0x2, 0, 10},
        {FileInterface::eModeAppend, 0x20 | 0x2, 10, 10},
        {FileInterface::eModeWrite, 0x20 | 0x2, 0, 0},
    };
    for (const ModeCase& c : cases) {
        FileWin32 file;
        ASSERT_TRUE(file.Open(Path("a.txt"), c.mode, 0x2)) << c.mode;
        EXPECT_EQ(file.GetFlags(), c.flags) << c.mode;
        EXPECT_EQ(file.Tell(), c.position) << c.mode;
        EXPECT_EQ(file.GetSize(), c.size) << c.mode;
        EXPECT_EQ(ToStd(file.GetName()), ToStd(Path("a.txt")));
        EXPECT_TRUE(file.Close());
        mScratch.Write("a.txt", "0123456789");
    }
}

TEST_F(FileWin32Test, AppendWritesAtTheEndAndSeeksFollowTheOrigins)
{
    mScratch.Write("log.txt", "abc");
    FileWin32 file;
    ASSERT_TRUE(file.Open(Path("log.txt"), FileInterface::eModeAppend, 1));
    EXPECT_EQ(file.Write("def", 3), 3);
    EXPECT_EQ(file.Tell(), 6);
    EXPECT_EQ(file.Seek(1, FileInterface::eSeekBegin), 1);
    EXPECT_EQ(file.Seek(2, FileInterface::eSeekCurrent), 3);
    EXPECT_EQ(file.Seek(-2, FileInterface::eSeekEnd), 4) << "the disk's rule: end plus offset";
    char two[2];
    EXPECT_EQ(file.Read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "ef");
    EXPECT_EQ(file.Read(two, 2), 0);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(mScratch.Read("log.txt"), "abcdef");
    // A new file for append.
    FileWin32 fresh;
    ASSERT_TRUE(fresh.Open(Path("new.txt"), FileInterface::eModeAppend, 1));
    EXPECT_EQ(fresh.Write("x", 1), 1);
    EXPECT_TRUE(fresh.Close());
    EXPECT_EQ(mScratch.Read("new.txt"), "x");
}

// A failed open: the class's own lines are details (level 2); the one line
// a player meets names the file as the system spells it and the reason.
TEST_F(FileWin32Test, FailedOpensLogTheirLinesAndLeaveNoHandle)
{
    struct FailCase {
        const char* name;
        int mode;
        const char* error;
        const char* shown;
    };
    const FailCase cases[] = {
        {"missing.txt", FileInterface::eModeRead, "ERROR: (2)No such file or directory",
         "Unable to read \"%s\": No such file or directory"},
        {"a.txt", 3, "ERROR: (22)Invalid argument", "Unable to open \"%s\": Invalid argument"},
        {"nofolder\\b.txt", FileInterface::eModeWrite, "ERROR: (2)No such file or directory",
         "Unable to write \"%s\": No such file or directory"},
        {"nofolder\\c.txt", FileInterface::eModeAppend, "ERROR: (2)No such file or directory",
         "Unable to write \"%s\": No such file or directory"},
    };
    mScratch.Write("a.txt", "x");
    for (const FailCase& c : cases) {
        mConsole.Clear();
        FileWin32 file;
        EXPECT_FALSE(file.Open(Path(c.name), c.mode, 1)) << c.name;
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.Tell(), 0);
        EXPECT_EQ(file.GetSize(), 0);
        EXPECT_FALSE(file.Close());
        ASSERT_EQ(mConsole.Lines().size(), 4u) << c.name;
        EXPECT_EQ(mConsole.Lines()[0].mText, "FileWin32::Open");
        EXPECT_EQ(mConsole.Lines()[1].mText, c.error);
        EXPECT_EQ(mConsole.Lines()[1].mChannel, "");
        // The path as the system spells it.
        std::string shown = ToStd(Path(c.name));
        std::replace(shown.begin(), shown.end(), '\\', '/');
        EXPECT_EQ(mConsole.Lines()[2].mText, "FileWin32::Open:Failed to open \"" + shown + "\"");
        EXPECT_EQ(mConsole.Lines()[2].mChannel, "FileSystem");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(mConsole.Lines()[i].mLevel, 2) << c.name << " line " << i;
        std::string player = c.shown;
        player.replace(player.find("%s"), 2, shown);
        EXPECT_EQ(mConsole.Lines()[3].mText, player);
        EXPECT_EQ(mConsole.Lines()[3].mChannel, "FileSystem");
        EXPECT_EQ(mConsole.Lines()[3].mLevel, 0);
    }
}

// A write that did not reach the disk fails the close: the player's line
// names the file and the reason, the class's line is a detail.
TEST_F(FileWin32Test, AFailedCloseTellsThePlayerWhichFileWasNotWritten)
{
    mScratch.Write("keep.dat", "intact");
    FileWin32 file;
    ASSERT_TRUE(file.Open(Path("keep.dat"), FileInterface::eModeWrite, 1));
    EXPECT_EQ(file.Write("partial", 7), 7);
    // A write refused (a null buffer: EINVAL) fails the file.
    EXPECT_EQ(file.Write(nullptr, 5), 0);
    mConsole.Clear();
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(mScratch.Read("keep.dat"), "intact");
    std::string shown = ToStd(Path("keep.dat"));
    std::replace(shown.begin(), shown.end(), '\\', '/');
    std::vector<std::string> player;
    for (const auto& line : mConsole.Lines()) {
        if (line.mLevel == 0)
            player.push_back(line.mText);
        else
            EXPECT_EQ(line.mLevel, 2) << line.mText;
    }
    EXPECT_EQ(player, std::vector<std::string>{"Unable to write \"" + shown + "\": Invalid argument"});
    ASSERT_EQ(mConsole.Lines().size(), 3u);
    EXPECT_EQ(mConsole.Lines()[1].mText, "FileWin32::Close:Failed to write \"" + shown + "\"");
}

// A write the disk has no room for (a full disk: every write of a file
// fails with ENOSPC) names that reason on the player's line, once, whether the
// file is then closed or thrown away unclosed (as a stream that failed is);
// the old file stays.
// The one descriptor open on a file below the folder, or -1.
int OpenDescriptorBelow(const std::string& folder)
{
    int found = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.compare(0, folder.size(), folder) == 0) {
            if (found >= 0)
                return -1;
            found = std::stoi(entry.path().filename().string());
        }
    }
    return found;
}

TEST_F(FileWin32Test, AFullDiskIsNamedOnThePlayersLine)
{
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "thrown away");
        mScratch.Write("A.save", "intact");
        const String path = Path("A.save");
        const std::string folder = std::filesystem::canonical(mScratch.Path()).string() + "/";
        auto run = [&] {
            ConsoleCapture console;
            auto file = std::make_unique<FileWin32>();
            if (!file->Open(path, FileInterface::eModeWrite, 0))
                std::_Exit(3);
            // Only the file's own writes fail: the sanitizer's run-time
            // writes to pipes of its own, and stops on an error it does not expect.
            const int fd = OpenDescriptorBelow(folder);
            if (fd < 0)
                std::_Exit(4);
            if (!TestSupport::FilterSystemCalls({
                    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 3),
                    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
                    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(fd), 0, 1),
                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSPC),
                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                })) {
                std::fprintf(stderr, "writes cannot be made to fail here\n");
                std::_Exit(2);
            }
            file->Write("progress", 8);
            file->Write("more", 4);
            if (closed)
                file->Close();
            file.reset();
            int lines = 0;
            for (const auto& line : console.Lines())
                if (line.mLevel == 0) {
                    ++lines;
                    std::fprintf(stderr, "\nplayer: %s\n", line.mText.c_str());
                }
            std::fprintf(stderr, "\nplayer lines %d\n", lines);
            std::fflush(nullptr);
            std::_Exit(0);
        };
        std::string shown = ToStd(path);
        std::replace(shown.begin(), shown.end(), '\\', '/');
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                    "\nplayer: Unable to write \"" + shown + "\": No space left on device\n\nplayer lines 1\n");
        EXPECT_EQ(mScratch.Read("A.save"), "intact");
    }
}

// A whole-file write over a file the player cannot write puts a new file of
// the player's in its place, as a rename does, and says so once: the new file
// can be written again. As a player (a root run drops to an ordinary user in
// a process of its own): the file is one a run as root left in the player's
// own folder, or, run as an ordinary user, the player's own made read-only.
TEST_F(FileWin32Test, AFileThePlayerCannotWriteIsReplacedOnce)
{
    mScratch.Write("A.save", "old");
    ASSERT_EQ(chmod(mScratch.Path("A.save").c_str(), 0444), 0);
    const String path = Path("A.save");
    std::string shown = ToStd(path);
    std::replace(shown.begin(), shown.end(), '\\', '/');
    auto run = [&] {
        if (!TestSupport::BecomeOrdinaryUser(mScratch.Path(), {}, {mScratch.Path("A.save")})) {
            std::fprintf(stderr, "cannot become an ordinary user\n");
            std::_Exit(2);
        }
        ConsoleCapture console;
        for (int save = 1; save <= 2; ++save) {
            FileWin32 file;
            const std::string bytes = "save " + std::to_string(save);
            const bool written = file.Open(path, FileInterface::eModeWrite, 0) &&
                                 file.Write(bytes.data(), static_cast<int64_t>(bytes.size())) ==
                                     static_cast<int64_t>(bytes.size()) &&
                                 file.Close();
            std::fprintf(stderr, "\nsave %d written %d, holds \"%s\", said %d\n", save, written ? 1 : 0,
                         mScratch.Read("A.save").c_str(),
                         console.Count("User file \"" + shown + "\" could not be written in place"));
        }
        std::fflush(nullptr);
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                "\nsave 1 written 1, holds \"save 1\", said 1\n\nsave 2 written 1, holds \"save 2\", said 1\n");
}

// A pipe where a file is expected (a preference file made a FIFO) is refused
// at once in every mode, with the reason, and nothing takes its place.
TEST_F(FileWin32Test, APipeIsRefusedWithoutWaitingOnIt)
{
    TestSupport::PipeRelease pipe(mScratch.Path("prefs.prop"));
    ASSERT_TRUE(pipe.IsMade());
    for (int mode : {FileInterface::eModeRead, FileInterface::eModeWrite, FileInterface::eModeAppend}) {
        mConsole.Clear();
        FileWin32 file;
        EXPECT_FALSE(file.Open(Path("PREFS.prop"), mode, 1)) << mode;
        ASSERT_EQ(mConsole.Lines().size(), 4u) << mode;
        EXPECT_EQ(mConsole.Lines()[1].mText, "ERROR: (65536)Not a regular file (a pipe, device or socket)");
    }
    EXPECT_FALSE(pipe.HadToRelease()) << "an open waited on the pipe";
    EXPECT_TRUE(pipe.IsStillAPipe());
}

TEST_F(FileWin32Test, NamesResolveWithoutRegardToCase)
{
    mScratch.Write("Sub/Mixed.Case.TXT", "mixed");
    FileWin32 reader;
    ASSERT_TRUE(reader.Open(Path("SUB\\mixed.case.txt"), FileInterface::eModeRead, 1));
    EXPECT_EQ(ReadAll(reader), "mixed");
    reader.Close();

    // Writing under another spelling replaces the file that is there.
    FileWin32 writer;
    ASSERT_TRUE(writer.Open(Path("sub/MIXED.case.txt"), FileInterface::eModeWrite, 1));
    writer.Write("new", 3);
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(mScratch.List("Sub"), std::vector<std::string>{"Mixed.Case.TXT"});
    EXPECT_EQ(mScratch.Read("Sub/Mixed.Case.TXT"), "new");
}

// Mode 1 writes a whole new file: until Close succeeds the old file is intact.
TEST_F(FileWin32Test, AWrittenFileReplacesTheOldOneOnlyWhenClosed)
{
    mScratch.Write("save.dat", "old content");
    {
        FileWin32 file;
        ASSERT_TRUE(file.Open(Path("save.dat"), FileInterface::eModeWrite, 1));
        file.Write("new", 3);
        EXPECT_EQ(mScratch.Read("save.dat"), "old content");
        // Destroyed without Close: as if the writer had died half-way.
    }
    EXPECT_EQ(mScratch.Read("save.dat"), "old content");
    EXPECT_EQ(mScratch.List(), std::vector<std::string>{"save.dat"}) << "no temporary left behind";

    FileWin32 file;
    ASSERT_TRUE(file.Open(Path("save.dat"), FileInterface::eModeWrite, 1));
    file.Write("new content", 11);
    file.Seek(0, 0);
    char back[3];
    EXPECT_EQ(file.Read(back, 3), 3) << "the file is readable while written";
    EXPECT_EQ(file.GetSize(), 11);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(mScratch.Read("save.dat"), "new content");
    EXPECT_EQ(mScratch.List(), std::vector<std::string>{"save.dat"});
}

TEST_F(FileWin32Test, AFailedWriteLeavesTheOldFile)
{
    mScratch.Write("keep.dat", "intact");
    const String path = Path("keep.dat");
    OS::FileHandle* file = OS::OpenFile(path.c_str(), OS::eFileAccessRead | OS::eFileAccessWrite, OS::eFileCreateAlways);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OS::WriteFile(file, "partial", 7), 7);
    EXPECT_EQ(OS::WriteFile(file, nullptr, 5), -1);
    EXPECT_FALSE(OS::CloseFile(file));
    EXPECT_EQ(mScratch.Read("keep.dat"), "intact");
    EXPECT_EQ(mScratch.List(), std::vector<std::string>{"keep.dat"});
}

TEST_F(FileWin32Test, DeviceErrorRetriesAreBounded)
{
    FileSysBase fileSys;
    errno = 0;
    OS::SetLastError(EIO);
    fileSys.RecordLastFileError(7);
    int32_t context = 0;
    EXPECT_EQ(fileSys.GetLastFileError(context), EIO);
    EXPECT_EQ(context, 7);
    EXPECT_TRUE(fileSys.IsRetryableError());

    // Removable media and a recorded device error: the open is repeated, and
    // still ends.
    FileWin32 file;
    EXPECT_FALSE(file.Open(Path("missing.bin"), FileInterface::eModeRead, 0x2));
    EXPECT_TRUE(file.ShouldRetry());

    OS::SetLastError(ENOENT);
    fileSys.RecordLastFileError(1);
    EXPECT_FALSE(fileSys.IsRetryableError());
}

} // namespace
