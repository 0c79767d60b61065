// The disk layer under the file system: how engine paths map onto POSIX
// paths, masks, listings and the file operations.
#include "FileSysTestUtil.h"

#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"
#include "support/OrdinaryUser.h"
#include "support/PipeRelease.h"
#include "support/SystemCallFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace FileSysTest;

namespace {

TEST(OsDiskLayer, MasksMatchWithoutCase)
{
    struct MaskCase {
        const char* name;
        const char* mask;
        bool match;
    };
    const MaskCase cases[] = {
        {"a.prop", "*.prop", true},
        {"A.PROP", "*.prop", true},
        {".b.prop", "*.prop", true},
        {"a.prop1", "*.prop", false},
        {"readme", "*.*", true},
        {"readme", "read*.*", true},
        {"readme", "*.txt", false},
        {"x.kxarch", "*.kxarch", true},
        {"abc", "a?c", true},
        {"a.c", "a?c", true},
        {"ac", "a?c", false},
        {"data.lua", "*a*.l?a", true},
        {"", "*", true},
        {"abc", "", false},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(OS::MatchFileMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(OsDiskLayer, FullyQualifiedPaths)
{
    const std::pair<const char*, bool> cases[] = {
        {"\\data\\x", true}, {"/data/x", true}, {"C:\\data", true}, {"c:/data", true},
        {"C:data", false},   {"data\\x", false}, {"", false},       {"x", false},
    };
    for (const auto& [path, qualified] : cases)
        EXPECT_EQ(OS::IsFullyQualifiedPath(path), qualified) << path;
}

class OsDiskLayerTree : public testing::Test {
protected:
    void SetUp() override
    {
        mScratch.Write("Game/Data/Boot.lua", "boot");
        mScratch.Write("Game/Data/README", "readme");
        mScratch.Write("Game/Data/.hidden", "hidden");
        mScratch.MakeFolder("Game/Data/Sub");
        // Two names that differ only by case: each as spelled is itself; in
        // other case the first in byte order wins.
        mScratch.Write("Game/Twins/File.txt", "upper");
        mScratch.Write("Game/Twins/file.txt", "lower");
        std::filesystem::create_directory_symlink(mScratch.Root() / "Game", mScratch.Root() / "Game/Data/loop");
    }
    std::string Disk(const char* relative) const { return (mScratch.Root() / relative).string(); }
    std::string Engine(const char* relative) const
    {
        std::string path = Disk(relative);
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
    // An engine path of the tree (asked) resolves to the disk path of expected.
    void ExpectResolves(const char* asked, const char* expected) const
    {
        SCOPED_TRACE(asked);
        std::string disk;
        ASSERT_TRUE(OS::ResolvePath(Engine(asked).c_str(), disk));
        EXPECT_EQ(disk, Disk(expected));
    }

    ScratchFolder mScratch;
};

TEST_F(OsDiskLayerTree, EnginePathsResolveToTheDiskSpelling)
{
    struct ResolveCase {
        std::string path;
        bool exists;
        std::string disk;
    };
    const std::string root = mScratch.Root().string();
    const ResolveCase cases[] = {
        {Engine("GAME\\data\\boot.LUA"), true, Disk("Game/Data/Boot.lua")},
        {Engine("game/DATA/readme"), true, Disk("Game/Data/README")},
        {Engine("game\\data\\sub\\"), true, Disk("Game/Data/Sub") + "/"},
        {Engine("game\\\\data//SUB"), true, Disk("Game/Data/Sub")},
        {Engine("Game\\Twins\\FILE.TXT"), true, Disk("Game/Twins/File.txt")},
        {Engine("Game\\Twins\\file.txt"), true, Disk("Game/Twins/file.txt")},
        {Engine("Game\\Twins\\fILE.txt"), true, Disk("Game/Twins/File.txt")},
        {Engine("game\\data\\Missing\\More.txt"), false, Disk("Game/Data/Missing/More.txt")},
        {"C:" + Engine("game\\data\\boot.lua"), true, Disk("Game/Data/Boot.lua")},
    };
    for (const ResolveCase& c : cases) {
        std::string disk;
        EXPECT_EQ(OS::ResolvePath(c.path.c_str(), disk), c.exists) << c.path;
        EXPECT_EQ(disk, c.disk) << c.path;
    }

    std::filesystem::current_path(mScratch.Root() / "Game");
    std::string disk;
    EXPECT_TRUE(OS::ResolvePath("data\\BOOT.lua", disk));
    EXPECT_EQ(disk, "Data/Boot.lua");
    EXPECT_EQ(OS::GetWorkingDirectory(), Engine("Game") + "\\");
    EXPECT_TRUE(OS::SetWorkingDirectory(Engine("GAME\\DATA").c_str()));
    EXPECT_EQ(OS::GetWorkingDirectory(), Engine("Game/Data") + "\\");
}

// Names are found from a kept listing of a folder that has not changed for a
// while; a change to the folder (an entry added, removed or renamed) is seen
// at the next lookup.
TEST_F(OsDiskLayerTree, KeptFolderListingsFollowChanges)
{
    mScratch.Write("Old/First.txt", "first");
    // Listings are kept only of folders unchanged for over a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    std::string disk;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(OS::ResolvePath(Engine("old/FIRST.TXT").c_str(), disk)) << i;
        EXPECT_EQ(disk, Disk("Old/First.txt"));
    }
    EXPECT_FALSE(OS::ResolvePath(Engine("old/second.txt").c_str(), disk));

    mScratch.Write("Old/Second.txt", "second");
    ASSERT_TRUE(OS::ResolvePath(Engine("old/second.txt").c_str(), disk));
    EXPECT_EQ(disk, Disk("Old/Second.txt"));
    std::filesystem::rename(mScratch.Root() / "Old/First.txt", mScratch.Root() / "Old/FIRST.txt");
    ASSERT_TRUE(OS::ResolvePath(Engine("old/first.txt").c_str(), disk));
    EXPECT_EQ(disk, Disk("Old/FIRST.txt"));
    std::filesystem::remove(mScratch.Root() / "Old/Second.txt");
    EXPECT_FALSE(OS::ResolvePath(Engine("old/second.txt").c_str(), disk));
}

// A folder that changes all the time (a shared temporary folder) is listed
// once and followed from the kernel's reports where it has them; each lookup
// still answers as a read of the folder at that moment would, however close
// together the changes come.
TEST_F(OsDiskLayerTree, ListingsFollowChangesInQuickSuccession)
{
    mScratch.Write("Busy/name.txt", "a");
    std::string disk;
    auto found = [&](const char* pattern) {
        std::vector<std::string> names;
        OS::FindData data;
        OS::FindHandle* find = OS::FindFirst(Engine(pattern).c_str(), data);
        for (bool more = find != nullptr; more; more = OS::FindNext(find, data))
            names.push_back(data.mName);
        OS::FindClose(find);
        return names;
    };
    ExpectResolves("busy/NAME.TXT", "Busy/name.txt");
    for (int i = 0; i < 20; ++i) {
        const std::string other = "Busy/other" + std::to_string(i) + ".txt";
        mScratch.Write(other.c_str(), "b");
        const std::string asked = "busy/OTHER" + std::to_string(i) + ".TXT";
        ExpectResolves(asked.c_str(), other.c_str());
        ExpectResolves("busy/NAME.TXT", "Busy/name.txt");
    }
    // A twin that comes first in byte order takes the name in other case
    // over, and gives it back when it goes; the name as spelled stays its
    // own; both are listed for the one name.
    mScratch.Write("Busy/Name.txt", "c");
    ExpectResolves("busy/NAME.TXT", "Busy/Name.txt");
    ExpectResolves("busy/name.txt", "Busy/name.txt");
    EXPECT_EQ(found("busy/NAME.txt"), (std::vector<std::string>{"Name.txt", "name.txt"}));
    std::filesystem::remove(mScratch.Root() / "Busy/Name.txt");
    ExpectResolves("busy/NAME.TXT", "Busy/name.txt");
    EXPECT_EQ(found("busy/NAME.txt"), (std::vector<std::string>{"name.txt"}));
    std::filesystem::rename(mScratch.Root() / "Busy/name.txt", mScratch.Root() / "Busy/NAME.txt");
    ExpectResolves("busy/name.txt", "Busy/NAME.txt");
    std::filesystem::remove(mScratch.Root() / "Busy/NAME.txt");
    EXPECT_FALSE(OS::ResolvePath(Engine("busy/name.txt").c_str(), disk));
    EXPECT_TRUE(found("busy/name.txt").empty());

    // The folder itself replaced by another of a different spelling, and a
    // file moved in from elsewhere.
    std::filesystem::remove_all(mScratch.Root() / "Busy");
    mScratch.Write("BUSY/Moved.txt", "d");
    ExpectResolves("busy/moved.txt", "BUSY/Moved.txt");
    mScratch.Write("Elsewhere.txt", "e");
    std::filesystem::rename(mScratch.Root() / "Elsewhere.txt", mScratch.Root() / "BUSY/elsewhere.txt");
    ExpectResolves("busy/ELSEWHERE.txt", "BUSY/elsewhere.txt");
}

// A lookup below a folder sees what the folder's path names at that moment:
// a folder above it renamed and another put in its place, a link on the way
// pointed elsewhere, the folder a link leads into moved away.
TEST_F(OsDiskLayerTree, ListingsFollowTheFoldersAboveThem)
{
    const std::filesystem::path root = mScratch.Root();
    mScratch.Write("Top/Mid/Leaf/a.txt", "a");
    std::string disk;
    auto missing = [&](const char* asked) { EXPECT_FALSE(OS::ResolvePath(Engine(asked).c_str(), disk)) << asked; };

    ExpectResolves("top/mid/leaf/A.TXT", "Top/Mid/Leaf/a.txt");
    std::filesystem::rename(root / "Top", root / "Old");
    mScratch.Write("Top/Mid/Leaf/b.txt", "b");
    missing("top/mid/leaf/a.txt");
    ExpectResolves("top/mid/leaf/B.txt", "Top/Mid/Leaf/b.txt");
    ExpectResolves("old/mid/leaf/a.txt", "Old/Mid/Leaf/a.txt");
    std::filesystem::rename(root / "Old/Mid", root / "Old/Gone");
    missing("old/mid/leaf/a.txt");

    std::filesystem::create_directory_symlink(root / "Old/Gone", root / "Link");
    ExpectResolves("link/leaf/a.txt", "Link/Leaf/a.txt");
    std::filesystem::remove(root / "Link");
    std::filesystem::create_directory_symlink(root / "Top/Mid", root / "Link");
    missing("link/leaf/a.txt");
    ExpectResolves("link/leaf/b.txt", "Link/Leaf/b.txt");
    // The link stays; what it leads into is moved from under it.
    std::filesystem::rename(root / "Top", root / "Moved");
    missing("link/leaf/b.txt");
    std::filesystem::rename(root / "Moved", root / "Top");
    ExpectResolves("link/leaf/b.txt", "Link/Leaf/b.txt");
}

TEST_F(OsDiskLayerTree, ListingsAreSortedAndMarkHiddenEntries)
{
    OS::FindData data;
    OS::FindHandle* find = OS::FindFirst((Engine("game\\data") + "\\*.*").c_str(), data);
    ASSERT_NE(find, nullptr);
    struct Seen {
        std::string name;
        bool folder;
        bool hidden;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    do {
        seen.push_back({data.mName, data.mbFolder, data.mbHidden});
    } while (OS::FindNext(find, data));
    OS::FindClose(find);
    const std::vector<Seen> expected = {
        {".hidden", false, true},
        {"Boot.lua", false, false},
        {"README", false, false},
        {"Sub", true, false},
        // A link to a folder is a hidden folder: walks do not follow it.
        {"loop", true, true},
    };
    EXPECT_EQ(seen, expected);

    EXPECT_EQ(OS::FindFirst((Engine("game\\data") + "\\*.none").c_str(), data), nullptr);
    EXPECT_EQ(OS::GetLastError(), ENOENT);
    EXPECT_EQ(OS::FindFirst((Engine("game\\nowhere") + "\\*.*").c_str(), data), nullptr);
}

TEST_F(OsDiskLayerTree, FolderAndFileOperations)
{
    EXPECT_TRUE(OS::CreateFolder((Engine("game\\data\\New")).c_str()));
    EXPECT_TRUE(OS::CreateFolder((Engine("game\\data\\NEW")).c_str())) << "there already";
    EXPECT_EQ(mScratch.List("Game/Data"), (std::vector<std::string>{".hidden", "Boot.lua", "New", "README", "Sub", "loop"}));
    EXPECT_FALSE(OS::CreateFolder((Engine("game\\data\\boot.lua")).c_str())) << "a file of that name";

    // A copy keeps its source's last-write time.
    const auto written = std::filesystem::file_time_type(std::chrono::hours(24 * 365 * 50));
    std::filesystem::last_write_time(Disk("Game/Data/Boot.lua"), written);
    EXPECT_TRUE(OS::CopyFile(Engine("game\\data\\BOOT.LUA").c_str(), Engine("game\\data\\new\\copy.lua").c_str()));
    EXPECT_EQ(mScratch.Read("Game/Data/New/copy.lua"), "boot");
    EXPECT_EQ(std::filesystem::last_write_time(Disk("Game/Data/New/copy.lua")), written);
    EXPECT_FALSE(OS::CopyFile(Engine("game\\data\\missing").c_str(), Engine("game\\data\\new\\copy.lua").c_str()));
    EXPECT_EQ(mScratch.Read("Game/Data/New/copy.lua"), "boot");

    EXPECT_TRUE(OS::MoveFile(Engine("game\\data\\new\\COPY.lua").c_str(), Engine("game\\data\\moved.lua").c_str()));
    EXPECT_FALSE(OS::MoveFile(Engine("game\\data\\moved.lua").c_str(), Engine("game\\data\\readme").c_str()));
    EXPECT_EQ(OS::GetLastError(), EEXIST);
    EXPECT_EQ(mScratch.Read("Game/Data/README"), "readme");

    EXPECT_TRUE(OS::DeleteFile(Engine("game\\data\\MOVED.LUA").c_str()));
    EXPECT_FALSE(OS::DeleteFile(Engine("game\\data\\moved.lua").c_str()));

    // The tree goes, the link inside it is removed without being followed.
    EXPECT_TRUE(OS::DeleteTree(Engine("GAME\\DATA").c_str()));
    EXPECT_FALSE(mScratch.Exists("Game/Data"));
    EXPECT_TRUE(mScratch.Exists("Game/Twins/File.txt"));
    EXPECT_FALSE(OS::DeleteTree(Engine("game\\data").c_str()));
}

TEST_F(OsDiskLayerTree, WholeFileWritesAndAccessBits)
{
    const std::string path = Engine("game\\data\\boot.lua");
    EXPECT_TRUE(OS::WriteWholeFile(path.c_str(), "new boot", 8));
    EXPECT_EQ(mScratch.Read("Game/Data/Boot.lua"), "new boot");
    EXPECT_FALSE(OS::WriteWholeFile(Engine("game\\nowhere\\x").c_str(), "x", 1));

    EXPECT_TRUE(OS::SetFileAccess(path.c_str(), OS::eAccessReadable));
    auto perms = std::filesystem::status(Disk("Game/Data/Boot.lua")).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                       std::filesystem::perms::others_write),
              std::filesystem::perms::none);
    // Not readable is not a state a data file can be put in.
    EXPECT_TRUE(OS::SetFileAccess(path.c_str(), 0));
    perms = std::filesystem::status(Disk("Game/Data/Boot.lua")).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_read, std::filesystem::perms::none);
    EXPECT_TRUE(OS::SetFileAccess(path.c_str(), OS::eAccessWritable | OS::eAccessReadable));
    EXPECT_EQ(OS::GetFileAccess(path.c_str()), 3u);
    EXPECT_EQ(OS::GetFileAccess(Engine("game\\missing").c_str()), 0u);

    uint64_t written = 0;
    uint64_t created = 0;
    EXPECT_TRUE(OS::GetFileTimes(path.c_str(), written, created));
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const uint64_t nowFileTime =
        (static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()) + 11644473600ull) *
        10000000ull;
    EXPECT_LE(written, nowFileTime + 10000000ull * 60);
    EXPECT_GE(written + 10000000ull * 60, nowFileTime);
}

// The id of a process that has ended.
pid_t EndedProcessId()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// A write into a folder removes the temporaries of whole-file writes whose
// process is gone (killed mid-write), and nothing else.
TEST_F(OsDiskLayerTree, AWriteRemovesTemporariesWhoseWriterIsGone)
{
    const std::string ended = std::to_string(EndedProcessId());
    const std::vector<std::string> stale = {
        ".Boot.lua." + ended + ".0.tmp",
        ".prefs.prop." + ended + ".17.tmp",
        ".archive.v2.kxarch." + ended + ".3.tmp",
    };
    const std::vector<std::string> kept = {
        ".Boot.lua.1.0.tmp",                                     // its writer still runs
        ".Boot.lua." + std::to_string(getpid()) + ".9.tmp",      // this process's own
        "Boot.lua." + ended + ".0.tmp",                          // not hidden
        ".Boot.lua." + ended + ".x.tmp",                         // no counter
        ".Boot.lua." + ended + ".0.tmp.bak",                     // another suffix
        "." + ended + ".0.tmp",                                  // no file name
        ".Boot.lua.99999999999999999999.0.tmp",                  // no process id
    };
    for (const std::string& name : stale)
        mScratch.Write("Game/Data/" + name, "partial");
    for (const std::string& name : kept)
        mScratch.Write("Game/Data/" + name, "kept");
    // Only regular files go: a folder or a link with such a name stays.
    const std::string folder = ".Sub." + ended + ".1.tmp";
    const std::string link = ".README." + ended + ".2.tmp";
    mScratch.MakeFolder("Game/Data/" + folder);
    std::filesystem::create_symlink(mScratch.Root() / "Game/Data/README", mScratch.Root() / "Game/Data" / link);

    ASSERT_TRUE(OS::WriteWholeFile(Engine("game\\data\\new.txt").c_str(), "new", 3));
    const std::vector<std::string> listed = mScratch.List("Game/Data");
    for (const std::string& name : stale)
        EXPECT_EQ(std::count(listed.begin(), listed.end(), name), 0) << name;
    for (const std::string& name : kept)
        EXPECT_EQ(std::count(listed.begin(), listed.end(), name), 1) << name;
    EXPECT_TRUE(mScratch.IsFolder("Game/Data/" + folder));
    EXPECT_TRUE(std::filesystem::is_symlink(mScratch.Root() / "Game/Data" / link));
    EXPECT_EQ(mScratch.Read("Game/Data/new.txt"), "new");
    EXPECT_TRUE(mScratch.Exists("Game/Twins/File.txt")) << "other folders are not touched";
}

// Only regular files are files: a device or a pipe is refused before it is
// opened (opening a pipe to read would wait for a writer).
TEST_F(OsDiskLayerTree, DevicesAndPipesAreNotFiles)
{
    TestSupport::PipeRelease pipe(Disk("Game/Data/pipe"));
    ASSERT_TRUE(pipe.IsMade());
    const struct {
        std::string mPath;
        uint32_t mAccess;
        OS::FileCreation mCreation;
    } cases[] = {
        {"\\dev\\null", OS::eFileAccessRead, OS::eFileOpenExisting},
        {"\\dev\\zero", OS::eFileAccessRead, OS::eFileOpenAlways},
        {Engine("game\\data\\PIPE"), OS::eFileAccessRead, OS::eFileOpenExisting},
        {Engine("game\\data\\pipe"), OS::eFileAccessRead | OS::eFileAccessWrite, OS::eFileOpenAlways},
        {Engine("game\\data\\pipe"), OS::eFileAccessRead | OS::eFileAccessWrite, OS::eFileCreateAlways},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mPath);
        OS::SetLastError(0);
        OS::FileHandle* file = OS::OpenFile(c.mPath.c_str(), c.mAccess, c.mCreation);
        EXPECT_EQ(file, nullptr);
        OS::AbandonFile(file);
        EXPECT_EQ(OS::GetLastError(), OS::kErrorNotRegularFile);
    }
    EXPECT_FALSE(OS::WriteWholeFile(Engine("game\\data\\pipe").c_str(), "x", 1));
    EXPECT_FALSE(pipe.HadToRelease()) << "an open waited on the pipe";
    EXPECT_TRUE(pipe.IsStillAPipe());
    EXPECT_FALSE(OS::IsDeviceError(OS::kErrorNotRegularFile)) << "not worth repeating";
}

// One thing under two spellings has one identity; a path that is not there
// is a look that succeeds, a look that fails is no answer.
TEST_F(OsDiskLayerTree, ALookAtAPathTellsWhatIsThereAndWhetherItCouldLook)
{
    std::filesystem::create_symlink(Disk("Game/Data/cycle"), Disk("Game/Data/cycle"));
    TestSupport::PipeRelease pipe(Disk("Game/Data/pipe"));
    ASSERT_TRUE(pipe.IsMade());
    struct Case {
        std::string mPath;
        bool mbLooked;
        OS::PathInfo::Kind mKind;
        // Another spelling of the same thing, or empty.
        std::string mAlso;
        int mError;
    };
    const Case cases[] = {
        {Engine("Game/Data/Boot.lua"), true, OS::PathInfo::eFile, Engine("game/data/loop/Data/BOOT.LUA"), 0},
        {Disk("Game") + "//Data/", true, OS::PathInfo::eFolder, Engine("Game/Data/loop/Data"), 0},
        {Engine("Game/Data/pipe"), true, OS::PathInfo::eOther, std::string(), 0},
        {Engine("Game/Data/none"), true, OS::PathInfo::eMissing, std::string(), ENOENT},
        {Engine("Game/Data/Boot.lua/none"), true, OS::PathInfo::eMissing, std::string(), ENOTDIR},
        {Engine("Game/Data/cycle"), false, OS::PathInfo::eMissing, std::string(), ELOOP},
        {Engine("Game/Data/") + std::string(300, 'x'), false, OS::PathInfo::eMissing, std::string(), ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mPath);
        OS::SetLastError(0);
        OS::PathInfo info;
        info.mKind = OS::PathInfo::eOther;
        EXPECT_EQ(OS::LookAtPath(c.mPath.c_str(), info) != OS::Look::eUnknown, c.mbLooked);
        EXPECT_EQ(info.mKind, c.mKind);
        if (c.mError != 0) {
            EXPECT_EQ(OS::GetLastError(), c.mError);
        }
        if (c.mKind == OS::PathInfo::eFile) {
            EXPECT_EQ(info.mSize, 4u);
        }
        if (c.mAlso.empty())
            continue;
        OS::PathInfo also;
        ASSERT_NE(OS::LookAtPath(c.mAlso.c_str(), also), OS::Look::eUnknown);
        EXPECT_EQ(also.mDevice, info.mDevice);
        EXPECT_EQ(also.mInode, info.mInode);
        EXPECT_EQ(also.mLastWriteTime, info.mLastWriteTime);
        OS::PathInfo other;
        ASSERT_NE(OS::LookAtPath(Engine("Game/Data/README").c_str(), other), OS::Look::eUnknown);
        EXPECT_NE(other.mInode, info.mInode);
    }
}

// A folder whose entries cannot be read is neither empty nor without the name
// looked for: the listing fails, and so does a look at a name it would have
// had to find in other letter case; the name as spelled is still looked at.
TEST_F(OsDiskLayerTree, AFolderThatCannotBeReadIsNoListing)
{
    mScratch.Write("Game/Unread/Save.txt", "save");
    const std::string folder = Engine("Game/Unread");
    // The way there is known before the reads fail.
    ASSERT_TRUE(OS::IsFolder(folder.c_str()));
    // In a process of its own: the failure cannot be lifted.
    auto run = [&] {
        if (!TestSupport::FailFolderReads()) {
            std::fprintf(stderr, "folder reads cannot be made to fail here\n");
            std::_Exit(2);
        }
        OS::FindData entry;
        OS::FindHandle* find = OS::FindFirst((folder + "\\*.*").c_str(), entry);
        const int listError = OS::GetLastError();
        OS::FindClose(find);
        OS::PathInfo info;
        const bool otherCase = OS::LookAtPath((folder + "\\SAVE.TXT").c_str(), info) != OS::Look::eUnknown;
        const int lookError = OS::GetLastError();
        const bool spelled =
            OS::LookAtPath((folder + "\\Save.txt").c_str(), info) == OS::Look::eThere && info.mKind == OS::PathInfo::eFile;
        std::fprintf(stderr, "\nlisting %d %d, other case %d %d, as spelled %d\n", find != nullptr ? 1 : 0, listError,
                     otherCase ? 1 : 0, lookError, spelled ? 1 : 0);
        std::fflush(nullptr);
        std::_Exit(0);
    };
    const std::string eio = std::to_string(EIO);
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                "\nlisting 0 " + eio + ", other case 0 " + eio + ", as spelled 1\n");
}

// Past a folder whose entries cannot be read, a name missing as spelled may
// be there in other letter case: no opening goes ahead on that unknown, a
// create least of all (it would make a second file beside the one unseen),
// and the error is the folder's, not a missing file's. The name as spelled
// opens.
TEST_F(OsDiskLayerTree, NoFileIsOpenedOrMadePastAFolderThatCannotBeRead)
{
    mScratch.Write("Game/Unread/Save.txt", "save");
    const std::string folder = Engine("Game/Unread");
    // The way there is known before the reads fail.
    ASSERT_TRUE(OS::IsFolder(folder.c_str()));
    const uint32_t readWrite = OS::eFileAccessRead | OS::eFileAccessWrite;
    const struct {
        const char* mName;
        uint32_t mAccess;
        OS::FileCreation mCreation;
        bool mbOpens;
    } cases[] = {
        {"Save.txt", OS::eFileAccessRead, OS::eFileOpenExisting, true},
        {"SAVE.TXT", OS::eFileAccessRead, OS::eFileOpenExisting, false},
        {"SAVE.TXT", readWrite, OS::eFileOpenAlways, false},
        {"SAVE.TXT", readWrite, OS::eFileCreateAlways, false},
        {"New.txt", readWrite, OS::eFileCreateAlways, false},
    };
    // In a process of its own: the failure cannot be lifted.
    auto run = [&] {
        if (!TestSupport::FailFolderReads()) {
            std::fprintf(stderr, "folder reads cannot be made to fail here\n");
            std::_Exit(2);
        }
        std::string results = "\n";
        for (const auto& c : cases) {
            OS::SetLastError(0);
            OS::FileHandle* file = OS::OpenFile((folder + "\\" + c.mName).c_str(), c.mAccess, c.mCreation);
            const int error = OS::GetLastError();
            // An opened file goes as far as it would: written and in place.
            if (file != nullptr) {
                OS::WriteFile(file, "x", 1);
                OS::CloseFile(file);
            }
            results += std::string(c.mName) + " " + (file != nullptr ? "opened" : "refused") + " " +
                       std::to_string(error) + "\n";
        }
        std::fputs(results.c_str(), stderr);
        std::fflush(nullptr);
        std::_Exit(0);
    };
    std::string expected = "\n";
    for (const auto& c : cases)
        expected += std::string(c.mName) + (c.mbOpens ? " opened 0" : " refused " + std::to_string(EIO)) + "\n";
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), expected);
    EXPECT_EQ(mScratch.List("Game/Unread"), std::vector<std::string>{"Save.txt"});
    EXPECT_EQ(mScratch.Read("Game/Unread/Save.txt"), "save");
}

// A look's answer as a line of the tests below: "there", "not there" or
// "unknown" with the error.
std::string Said(OS::Look look)
{
    switch (look) {
    case OS::Look::eThere: return "there";
    case OS::Look::eNotThere: return "not there";
    case OS::Look::eUnknown: return "unknown " + OS::GetErrorText(OS::GetLastError());
    }
    return "?";
}

std::string ReadAll(const std::string& path)
{
    OS::FileHandle* file = OS::OpenFile(path.c_str(), OS::eFileAccessRead, OS::eFileOpenExisting);
    if (file == nullptr)
        return "refused " + OS::GetErrorText(OS::GetLastError());
    char buffer[64];
    const int64_t got = OS::ReadFile(file, buffer, sizeof buffer);
    OS::CloseFile(file);
    if (got < 0)
        return "unread";
    std::string quoted = "\"";
    quoted.append(buffer, static_cast<size_t>(got));
    return quoted += '"';
}

std::string Done(bool ok)
{
    return ok ? "done" : "refused " + OS::GetErrorText(OS::GetLastError());
}

// One row of a table run in a child: what was asked, what it answered.
struct Row {
    std::string mLabel;
    std::function<std::string()> mAsk;
    std::string mExpected;
};

// Runs the rows in a child (after setUp there, which may take ids or set a
// filter that cannot be lifted) and checks every answer.
void ExpectRows(const std::vector<Row>& rows, const std::function<bool()>& setUp)
{
    auto run = [&] {
        if (!setUp()) {
            std::fprintf(stderr, "the case cannot be set up here\n");
            std::_Exit(2);
        }
        std::string said = "\n";
        for (const Row& row : rows)
            said += row.mLabel + ": " + row.mAsk() + "\n";
        std::fputs(said.c_str(), stderr);
        std::fflush(nullptr);
        std::_Exit(0);
    };
    std::string expected = "\n";
    for (const Row& row : rows)
        expected += row.mLabel + ": " + row.mExpected + "\n";
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), ::testing::HasSubstr(expected));
}

// A player whose home's parent can be passed but not listed (mode 0711, as
// /home is on many shared machines) and whose documents folder can be
// written and passed but not listed (0300): every name as spelled below
// them is there for every look, open, write and folder made; only a name
// in other letter case, which needs the listing, is unknown. Run as an
// ordinary user: root passes over the permissions.
TEST(OsDiskLayer, FoldersThatCanBePassedButNotListedHideNoNameAsSpelled)
{
    ScratchFolder scratch;
    scratch.Write("parent/home/Game/Pack/Data.txt", "data");
    scratch.Write("parent/home/Documents/prefs.prop", "prefs");
    scratch.Write("parent/home/Documents/old.save", "old");
    const std::string parent = scratch.Path("parent");
    const std::string documents = scratch.Path("parent/home/Documents");
    const std::string game = scratch.Path("parent/home/Game");
    auto access = [](const std::string& path) {
        uint32_t bits = 0;
        const OS::Look look = OS::LookForFileAccess(path.c_str(), bits);
        return Said(look) + " " + std::to_string(bits);
    };
    auto write = [](const std::string& path, const char* text, OS::NameMatch match) {
        const std::string written =
            Done(OS::WriteWholeFile(path.c_str(), text, static_cast<int64_t>(std::strlen(text)), match));
        return written + " " + ReadAll(path);
    };
    auto single = [](const std::string& pattern) {
        OS::FindData entry;
        OS::FindHandle* find = OS::FindFirst(pattern.c_str(), entry);
        const std::string said = find != nullptr ? "found " + entry.mName : Done(false);
        OS::FindClose(find);
        return said;
    };
    const std::string denied = "unknown " + OS::GetErrorText(EACCES);
    const std::string refused = "refused " + OS::GetErrorText(EACCES);
    const std::vector<Row> rows = {
        {"the game's file", [&] { return Said(OS::LookForPath((game + "/Pack/Data.txt").c_str())); }, "there"},
        {"the game's folder", [&] { return Said(OS::LookForFolder((game + "\\Pack").c_str())); }, "there"},
        {"the game folder's access", [&] { return access(game); }, "there 3"},
        {"the game's file read", [&] { return ReadAll(game + "/Pack/Data.txt"); }, "\"data\""},
        {"below, in other case", [&] { return ReadAll(game + "/PACK/data.TXT"); }, "\"data\""},
        {"the working folder", [&] { return Done(OS::SetWorkingDirectory((game + "/Pack").c_str())); }, "done"},
        {"a folder made", [&] { return Done(OS::CreateFolder((game + "/Saves").c_str())); }, "done"},
        {"the parent in other case", [&] { return Said(OS::LookForPath((scratch.Path("parent/HOME/Game")).c_str())); },
         denied},
        {"a folder made there", [&] { return Done(OS::CreateFolder(scratch.Path("parent/Other").c_str())); }, refused},
        {"the preferences", [&] { return ReadAll(documents + "/prefs.prop"); }, "\"prefs\""},
        {"the documents' access", [&] { return access(documents); }, "there 1"},
        {"the preferences' access", [&] { return access(documents + "/prefs.prop"); }, "there 3"},
        {"the preferences looked for", [&] { return single(documents + "/prefs.prop"); }, "found prefs.prop"},
        {"the preferences written over",
         [&] { return write(documents + "/prefs.prop", "new prefs", OS::NameMatch::eAnyCase); }, "done \"new prefs\""},
        {"the preferences in other case", [&] { return Said(OS::LookForPath((documents + "/PREFS.PROP").c_str())); },
         denied},
        {"the documents listed", [&] { return single(documents + "/*.prop"); }, refused},
        {"a new save, any case", [&] { return write(documents + "/A.save", "a", OS::NameMatch::eAnyCase); },
         refused + " " + refused},
        {"a new save, exactly", [&] { return write(documents + "/A.save", "a", OS::NameMatch::eExactName); },
         "done \"a\""},
        {"a save moved, any case",
         [&] { return Done(OS::MoveFile((documents + "/A.save").c_str(), (documents + "/B.save").c_str())); }, refused},
        {"a save moved exactly, and back",
         [&] {
             const OS::NameMatch exact = OS::NameMatch::eExactName;
             return Done(OS::MoveFile((documents + "/A.save").c_str(), (documents + "/B.save").c_str(), exact) &&
                         OS::MoveFile((documents + "/B.save").c_str(), (documents + "/A.save").c_str(), exact));
         },
         "done"},
        {"a folder made there, any case", [&] { return Done(OS::CreateFolder((documents + "/Saves").c_str())); },
         refused},
        {"a folder made there, exactly",
         [&] { return Done(OS::CreateFolder((documents + "/Saves").c_str(), OS::NameMatch::eExactName)); }, "done"},
        {"an old save removed",
         [&] { return Done(OS::DeleteFile((documents + "/old.save").c_str(), OS::NameMatch::eExactName)); }, "done"},
        {"an old save gone", [&] { return Said(OS::LookForPath((documents + "/old.save").c_str(), OS::NameMatch::eExactName)); },
         "not there"},
    };
    ExpectRows(rows, [&] { return TestSupport::BecomeOrdinaryUser(scratch.Path(), {parent}) && chmod(documents.c_str(), 0300) == 0; });
    // Made listable again for the removal of the scratch folder.
    chmod(parent.c_str(), 0755);
    chmod(documents.c_str(), 0755);
    EXPECT_EQ(scratch.List("parent/home/Documents"), (std::vector<std::string>{"A.save", "Saves", "prefs.prop"}));
}

// A look that fails otherwise than on a missing name is no answer: a folder
// whose stat fails with EIO is not missing (the listing's own look at the
// folder before it is read, for a name in other letter case), and past a
// listing that cannot be read a look at the name as spelled that fails is
// no "not there", even for a name meant exactly.
TEST(OsDiskLayer, AFolderWhoseLookFailsIsNotMissing)
{
    ScratchFolder scratch;
    scratch.Write("Data/Save.txt", "save");
    const std::string folder = scratch.Path("Data");
    const std::string unknown = "unknown " + OS::GetErrorText(EIO);
    const std::string refused = "refused " + OS::GetErrorText(EIO);
    const uint32_t readWrite = OS::eFileAccessRead | OS::eFileAccessWrite;
    auto create = [&](const char* name) {
        OS::FileHandle* file = OS::OpenFile((folder + "/" + name).c_str(), readWrite, OS::eFileCreateAlways);
        const std::string said = Done(file != nullptr);
        OS::AbandonFile(file);
        return said;
    };
    {
        SCOPED_TRACE("the folder's own stat fails");
        ExpectRows(
            {
                {"a name in other case", [&] { return Said(OS::LookForPath((folder + "/SAVE.TXT").c_str())); },
                 unknown},
                {"the folder", [&] { return Said(OS::LookForFolder(folder.c_str())); }, unknown},
                {"a file made in other case", [&] { return create("SAVE.TXT"); }, refused},
            },
            [] { return TestSupport::FailPathLooks(0); });
    }
    {
        SCOPED_TRACE("the listing and the look as spelled fail");
        // Names in the working folder: no folder on the way is looked at.
        const OS::NameMatch exact = OS::NameMatch::eExactName;
        auto made = [&](const char* name) {
            OS::FileHandle* file = OS::OpenFile(name, readWrite, OS::eFileCreateAlways, exact);
            const std::string said = Done(file != nullptr);
            OS::AbandonFile(file);
            return said;
        };
        ExpectRows(
            {
                {"the name as spelled", [&] { return Said(OS::LookForPath("Save.txt")); }, unknown},
                {"a name meant exactly", [&] { return Said(OS::LookForPath("New.txt", exact)); }, unknown},
                {"a file made exactly", [&] { return made("New.txt"); }, refused},
                {"a folder made exactly", [&] { return Done(OS::CreateFolder("Sub", exact)); }, refused},
                {"a move onto a name meant exactly",
                 [&] { return Done(OS::MoveFile("Save.txt", "Moved.txt", exact)); }, refused},
            },
            [&] {
                return chdir(folder.c_str()) == 0 && TestSupport::FailFolderReads() &&
                       TestSupport::FailPathLooks(AT_SYMLINK_NOFOLLOW);
            });
    }
    {
        SCOPED_TRACE("the check of a file's permissions fails");
        ExpectRows({{"the file's access",
                     [&] {
                         uint32_t bits = 0;
                         const std::string said = Said(OS::LookForFileAccess((folder + "/Save.txt").c_str(), bits));
                         return said + " " + std::to_string(bits);
                     },
                     unknown + " 0"}},
                   [] { return TestSupport::FailAccessChecks(); });
    }
    EXPECT_EQ(scratch.List("Data"), std::vector<std::string>{"Save.txt"});
}

// A name acted on exactly as listed: of two entries that differ only by
// case each is looked at, removed and written as itself; once one is gone,
// an exact removal of its name removes nothing, where a case-blind one
// would take its twin, which was never looked at.
TEST_F(OsDiskLayerTree, NamesAreActedOnExactlyAsListed)
{
    mScratch.Write("Saves/A.save", "upper");
    mScratch.Write("Saves/a.save", "lower");
    const std::string upper = Engine("Saves/A.save");
    const std::string lower = Engine("Saves/a.save");
    OS::PathInfo upperInfo;
    OS::PathInfo lowerInfo;
    ASSERT_NE(OS::LookAtPath(upper.c_str(), upperInfo, OS::NameMatch::eExactName), OS::Look::eUnknown);
    ASSERT_NE(OS::LookAtPath(lower.c_str(), lowerInfo, OS::NameMatch::eExactName), OS::Look::eUnknown);
    EXPECT_NE(upperInfo.mInode, lowerInfo.mInode) << "each name is its own file";
    ASSERT_NE(OS::LookAtPath(lower.c_str(), lowerInfo), OS::Look::eUnknown) << "as spelled first";
    EXPECT_NE(upperInfo.mInode, lowerInfo.mInode);

    EXPECT_TRUE(OS::DeleteFile(upper.c_str(), OS::NameMatch::eExactName));
    EXPECT_FALSE(OS::DeleteFile(upper.c_str(), OS::NameMatch::eExactName));
    EXPECT_EQ(OS::GetLastError(), ENOENT);
    EXPECT_EQ(OS::LookForPath(upper.c_str(), OS::NameMatch::eExactName), OS::Look::eNotThere);
    EXPECT_EQ(OS::LookForPath(upper.c_str()), OS::Look::eThere) << "the twin, in other case";
    OS::PathInfo gone;
    ASSERT_NE(OS::LookAtPath(upper.c_str(), gone, OS::NameMatch::eExactName), OS::Look::eUnknown);
    EXPECT_EQ(gone.mKind, OS::PathInfo::eMissing);
    EXPECT_FALSE(OS::MoveFile(upper.c_str(), Engine("Saves/B.save").c_str(), OS::NameMatch::eExactName));
    EXPECT_EQ(OS::OpenFile(upper.c_str(), OS::eFileAccessRead, OS::eFileOpenExisting, OS::NameMatch::eExactName),
              nullptr);
    EXPECT_FALSE(OS::CopyFile(upper.c_str(), Engine("Saves/C.save").c_str(), OS::NameMatch::eExactName));
    EXPECT_EQ(mScratch.List("Saves"), std::vector<std::string>{"a.save"});

    // A write of the name made exactly stands beside the twin, which stays.
    EXPECT_TRUE(OS::WriteWholeFile(upper.c_str(), "new", 3, OS::NameMatch::eExactName));
    EXPECT_EQ(mScratch.Read("Saves/A.save"), "new");
    EXPECT_EQ(mScratch.Read("Saves/a.save"), "lower");
    EXPECT_TRUE(OS::MoveFile(upper.c_str(), Engine("Saves/b.save").c_str(), OS::NameMatch::eExactName));
    EXPECT_FALSE(OS::MoveFile(Engine("Saves/b.save").c_str(), lower.c_str(), OS::NameMatch::eExactName));
    EXPECT_EQ(OS::GetLastError(), EEXIST);
    EXPECT_EQ(mScratch.List("Saves"), (std::vector<std::string>{"a.save", "b.save"}));
    EXPECT_EQ(mScratch.Read("Saves/a.save"), "lower");
}

TEST(OsDiskLayer, ErrorTextsAndDeviceErrors)
{
    EXPECT_EQ(OS::GetErrorText(ENOENT), "No such file or directory");
    EXPECT_TRUE(OS::IsDeviceError(EIO));
    EXPECT_TRUE(OS::IsDeviceError(ENOMEDIUM));
    EXPECT_FALSE(OS::IsDeviceError(ENOENT));
    EXPECT_FALSE(OS::IsDeviceError(0));
}

} // namespace
