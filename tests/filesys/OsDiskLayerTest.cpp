// The disk layer under the file system: how engine paths map onto POSIX
// paths, masks, listings and the file operations.
#include "FileSysTestUtil.h"

#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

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
        // Two names that differ only by case: the first in byte order wins.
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
        {Engine("Game\\Twins\\file.txt"), true, Disk("Game/Twins/File.txt")},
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

    EXPECT_TRUE(OS::CopyFile(Engine("game\\data\\BOOT.LUA").c_str(), Engine("game\\data\\new\\copy.lua").c_str()));
    EXPECT_EQ(mScratch.Read("Game/Data/New/copy.lua"), "boot");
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

TEST(OsDiskLayer, ErrorTextsAndDeviceErrors)
{
    EXPECT_EQ(OS::GetErrorText(ENOENT), "No such file or directory");
    EXPECT_TRUE(OS::IsDeviceError(EIO));
    EXPECT_TRUE(OS::IsDeviceError(ENOMEDIUM));
    EXPECT_FALSE(OS::IsDeviceError(ENOENT));
    EXPECT_FALSE(OS::IsDeviceError(0));
}

} // namespace
