// The directories the platform makes for the engine: the user folder under
// the documents folder, the pack probe, the game and resource folders.
#include "PlatformTestSupport.h"

#include "filesys/FileSys_Directory.h"
#include "platform/os/OsDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace PlatformTest;

namespace {

class PlatformFoldersTest : public PlatformFixture {
protected:
    PlatformFoldersTest()
    {
        mHome.mScratch.MakeFolder("games/Foo");
        State().mbResetRequested = true;
        State().mWorkingDirectory = Engine("games/Foo");
        mHome.mEnvironment.Set("XDG_DOCUMENTS_DIR", mHome.mScratch.Path("docs"));
    }
    ~PlatformFoldersTest() override { std::filesystem::current_path(mStartFolder); }

    std::string Engine(const std::string& relative) const { return EnginePath(mHome.mScratch.Path(relative)); }
    static std::string NameOf(FileSys_Directory* directory) { return ToStd(directory->GetName()); }

    std::filesystem::path mStartFolder = std::filesystem::current_path();
};

TEST_F(PlatformFoldersTest, UserFolder)
{
    struct Case {
        const char* mLabel;
        std::string mInstallerValue; // SaveGameFolderName; empty: none
        std::string mExecutable;
        std::string mExpected;       // relative to the scratch folder
        bool mbWarning;
    } cases[] = {
        {"working folder's name", "", "/opt/games/Foo/game.bin", "docs/Quillory Games/Foo", false},
        {"installer's folder name", "\"Saves\"", "/opt/games/Foo/game.bin", "docs/Quillory Games/Saves", false},
        {"installer value too long", "\"" + std::string(1024, 's') + "\"", "/opt/games/Foo/game.bin",
         "docs/Quillory Games/Foo", false},
        {"name leading elsewhere", "\"..\\\\..\\\\evil\"", "/opt/games/Foo/game.bin", "docs/Quillory Games/Foo",
         true},
        {"name with a slash", "\"a/b\"", "/opt/games/Foo/game.bin", "docs/Quillory Games/Foo", true},
        {"autorun", "\"Saves\"", "autorun.exe", "games/Foo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        std::filesystem::remove_all(mHome.mScratch.Path("docs"));
        std::filesystem::remove_all(mHome.mScratch.Path("config"));
        mLog.Clear();
        State().mExecutablePath = c.mExecutable;
        const std::string key = "Software\\Quillory Games\\" +
                                c.mExecutable.substr(c.mExecutable.find_last_of('/') + 1) + "\\SaveGameFolderName";
        if (!c.mInstallerValue.empty())
            WriteStore(key + " = " + c.mInstallerValue + "\n");

        Platform_PC platform;
        std::unique_ptr<FileSys_Directory> directory(platform.CreateUserDataDirectory());
        ASSERT_NE(directory, nullptr);
        EXPECT_EQ(NameOf(directory.get()), Engine(c.mExpected));
        EXPECT_TRUE(mHome.mScratch.IsFolder(c.mExpected));
        EXPECT_EQ(directory->GetFlags() & FileSys_Directory::eFlagMediaClass4, FileSys_Directory::eFlagMediaClass4);
        EXPECT_EQ(mLog.Has("Platform_PC::CreateUserDataDirectory: Warning, ignoring the save folder name"),
                  c.mbWarning);
    }
}

TEST_F(PlatformFoldersTest, UserFolderWithoutDocumentsIsTheWorkingFolder)
{
    struct Case {
        const char* mLabel;
        const char* mDocuments;
        const char* mReason;
    } cases[] = {
        // Documents under a plain file can be neither found nor made.
        {"no documents", "file/docs", "no documents folder could be found or made"},
        // A plain file where the user folder would go.
        {"user folder blocked", "docs", "the documents folder cannot be written"},
    };
    mHome.mScratch.Write("file", "x");
    mHome.mScratch.Write("docs/Quillory Games", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        mLog.Clear();
        mHome.mEnvironment.Set("XDG_DOCUMENTS_DIR", mHome.mScratch.Path(c.mDocuments));
        Platform_PC platform;
        std::unique_ptr<FileSys_Directory> directory(platform.CreateUserDataDirectory());
        ASSERT_NE(directory, nullptr);
        EXPECT_EQ(NameOf(directory.get()), Engine("games/Foo"));
        // Said once, with the folder as this system writes it.
        const std::string line =
            "User files (preferences and saves) go to " + mHome.mScratch.Path("games/Foo") + "/: " + c.mReason + ".";
        EXPECT_EQ(mLog.Count(line.c_str()), 1) << line;
    }
}

// Makes a folder unwritable for the engine: by its permissions, and where
// they do not hold the process back (run as root) by the file layer's
// answer as well. Undone at the end of the scope.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const std::string& folder) : mFolder(folder)
    {
        std::filesystem::permissions(mFolder, kAnyWrite, std::filesystem::perm_options::remove);
        if (std::ofstream(mFolder + "/probe").good()) {
            std::filesystem::remove(mFolder + "/probe");
            sRefused = mFolder;
            OS::SetWriteRefuseHook(&Refuses);
        }
    }
    ~UnwritableFolder()
    {
        OS::SetWriteRefuseHook(nullptr);
        sRefused.clear();
        std::filesystem::permissions(mFolder, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

private:
    static constexpr std::filesystem::perms kAnyWrite = std::filesystem::perms::owner_write |
                                                        std::filesystem::perms::group_write |
                                                        std::filesystem::perms::others_write;
    static bool Refuses(const char* diskPath)
    {
        std::string path(diskPath);
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path == sRefused;
    }
    static inline std::string sRefused;
    std::string mFolder;
};

// A documents folder that can be read but no longer written: the files it
// holds that the game's folder lacks are copied there, so that the player's
// saves and preferences stay in sight; nothing there is replaced.
TEST_F(PlatformFoldersTest, AReadOnlyUserFolderIsStillRead)
{
    mHome.mScratch.Write("docs/Quillory Games/Foo/Slot 1.save", "saved");
    mHome.mScratch.Write("docs/Quillory Games/Foo/prefs.prop", "old prefs");
    mHome.mScratch.Write("games/Foo/prefs.prop", "new prefs");
    const std::string docs = mHome.mScratch.Path("docs/Quillory Games/Foo");
    std::unique_ptr<FileSys_Directory> directory;
    {
        UnwritableFolder readOnly(docs);
        Platform_PC platform;
        directory.reset(platform.CreateUserDataDirectory());
    }
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(NameOf(directory.get()), Engine("games/Foo"));
    EXPECT_EQ(mHome.mScratch.Read("games/Foo/Slot 1.save"), "saved");
    EXPECT_EQ(mHome.mScratch.Read("games/Foo/prefs.prop"), "new prefs");
    const std::string line = "User files (preferences and saves) go to " + mHome.mScratch.Path("games/Foo") +
                             "/: the documents folder cannot be written; 1 of its files were copied from " + docs +
                             "/.";
    EXPECT_EQ(mLog.Count(line.c_str()), 1) << line;
}

TEST_F(PlatformFoldersTest, PackProbe)
{
    struct Case {
        const char* mLabel;
        std::vector<std::string> mFolders; // under games/Foo/Pack; empty: no Pack folder
        uint32_t mFlags;
        bool mbDisabled;
        const char* mExpectedPack;          // null: no pack
        const char* mExpectedWorking;       // the platform's working folder afterwards
    } cases[] = {
        {"no pack folder", {}, 0, false, nullptr, "games/Foo"},
        {"second sub-folder", {"A", "B"}, 2, false, "games/Foo/Pack/B", "games/Foo/Pack"},
        {"first sub-folder", {"B", "A"}, 1, false, "games/Foo/Pack/A", "games/Foo/Pack"},
        {"index past the sub-folders", {"A", "B"}, 3, false, "games/Foo/Pack", "games/Foo"},
        {"other flag bits", {"A", "B"}, 0x72, false, "games/Foo/Pack/B", "games/Foo/Pack"},
        {"hidden folders do not count", {".git", "A", "B"}, 2, false, "games/Foo/Pack/B", "games/Foo/Pack"},
        {"default folder", {"A", "default"}, 0, false, "games/Foo/Pack/default", "games/Foo/Pack"},
        {"no default folder", {"A"}, 0, false, "games/Foo/Pack", "games/Foo"},
        {"pack switch set", {"A", "default"}, 0, true, nullptr, "games/Foo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        std::filesystem::current_path(mStartFolder);
        std::filesystem::remove_all(mHome.mScratch.Path("games/Foo/Pack"));
        for (const std::string& folder : c.mFolders)
            mHome.mScratch.MakeFolder("games/Foo/Pack/" + folder);
        if (!c.mFolders.empty())
            mHome.mScratch.Write("games/Foo/Pack/0-file.txt", "not a folder");
        State().mFlags = c.mFlags;
        State().mbPackDisabled = c.mbDisabled;

        Platform_PC platform;
        std::unique_ptr<FileSys_Directory> pack(platform.CreatePackDirectory());
        if (c.mExpectedPack == nullptr) {
            EXPECT_EQ(pack, nullptr);
            EXPECT_FALSE(platform.IsRunningFromPack());
        } else {
            ASSERT_NE(pack, nullptr);
            EXPECT_EQ(NameOf(pack.get()), Engine(c.mExpectedPack));
            EXPECT_TRUE(platform.IsRunningFromPack());
            EXPECT_EQ(pack->GetFlags() & FileSys_Directory::eFlagRemovableMedia,
                      FileSys_Directory::eFlagRemovableMedia);
        }
        EXPECT_EQ(ToStd(platform.GetWorkingDirectory()), Engine(c.mExpectedWorking));

        // The game folder follows the platform's working folder; the resource
        // folder stays the engine's.
        std::unique_ptr<FileSys_Directory> game(platform.CreateGameDirectory());
        std::unique_ptr<FileSys_Directory> resources(platform.CreateResourceDirectory());
        EXPECT_EQ(NameOf(game.get()), Engine(c.mExpectedWorking));
        EXPECT_EQ(NameOf(resources.get()), Engine("games/Foo"));
    }
}

} // namespace
