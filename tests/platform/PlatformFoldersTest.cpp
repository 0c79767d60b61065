// The directories the platform makes for the engine: the user folder under
// the documents folder, the pack probe, the game and resource folders.
#include "PlatformTestSupport.h"

#include "filesys/FileSys_Directory.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"
#include "support/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace PlatformTest;
using TestSupport::UnwritableFolder;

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
    // The lines compared are the English ones, unless a case sets German.
    OsTest::EnglishSession mEnglish;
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
        bool mbGerman = false;
    } cases[] = {
        // Documents under a plain file can be neither found nor made.
        {"no documents", "file/docs", "no documents folder could be found or made"},
        // A plain file where the user folder would go.
        {"user folder blocked", "docs", "the documents folder cannot be written"},
        {"no documents, German", "file/docs", "kein Dokumente-Ordner ließ sich finden oder anlegen", true},
        {"user folder blocked, German", "docs", "der Dokumente-Ordner ist nicht beschreibbar", true},
    };
    mHome.mScratch.Write("file", "x");
    mHome.mScratch.Write("docs/Quillory Games", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        mLog.Clear();
        mHome.mEnvironment.Set("XDG_DOCUMENTS_DIR", mHome.mScratch.Path(c.mDocuments));
        OsTest::Environment session;
        if (c.mbGerman)
            session.Set("LANG", "de_DE.UTF-8");
        Platform_PC platform;
        std::unique_ptr<FileSys_Directory> directory(platform.CreateUserDataDirectory());
        ASSERT_NE(directory, nullptr);
        EXPECT_EQ(NameOf(directory.get()), Engine("games/Foo"));
        // Said once, with the folder as this system writes it.
        const std::string line = std::string(c.mbGerman ? "Die Benutzerdateien (Einstellungen und Spielstände) kommen nach "
                                                         : "User files (preferences and saves) go to ") +
                                 mHome.mScratch.Path("games/Foo") + "/: " + c.mReason + ".";
        EXPECT_EQ(mLog.Count(line.c_str()), 1) << line;
    }
}

// Sets a file's last-write time to a given number of seconds after a fixed
// moment: the tests order copies by their own time, not by when they were made.
void SetFileAge(const std::string& path, int seconds)
{
    const auto base = std::filesystem::file_time_type(std::chrono::hours(24 * 365 * 50));
    std::filesystem::last_write_time(path, base + std::chrono::seconds(seconds));
}

// A documents folder that can be read but no longer written: the player's
// files it holds that win over the game folder's copies (missing, older) are
// copied there, so that the player's saves and preferences stay in sight; a
// copy they replace is kept aside. Nothing else is copied: not other files,
// temporaries or kept copies.
TEST_F(PlatformFoldersTest, AReadOnlyUserFolderIsStillRead)
{
    const std::string docs = "docs/Quillory Games/Foo/";
    struct File {
        const char* mName;
        const char* mInDocuments; // null: not there
        const char* mInGame;      // null: not there
        int mGameTime;            // the documents' copies are at 200 s
        const char* mInGameAfter; // null: not there
    } files[] = {
        {"Slot 1.save", "saved", nullptr, 0, "saved"},
        {"Slot 2.save", "newer in documents", "older in game", 100, "newer in documents"},
        {"Slot 2.save.replaced", nullptr, nullptr, 0, "older in game"},
        {"prefs.prop", "old prefs", "new prefs", 300, "new prefs"},
        {"prefs.prop.damaged", "kept before", nullptr, 0, nullptr},
        {"notes.txt", "another program's", nullptr, 0, nullptr},
        {".Slot 1.save.77.0.tmp", "a temporary", nullptr, 0, nullptr},
    };
    for (const File& f : files) {
        if (f.mInDocuments != nullptr) {
            mHome.mScratch.Write(docs + f.mName, f.mInDocuments);
            SetFileAge(mHome.mScratch.Path(docs + f.mName), 200);
        }
        if (f.mInGame != nullptr) {
            mHome.mScratch.Write(std::string("games/Foo/") + f.mName, f.mInGame);
            SetFileAge(mHome.mScratch.Path(std::string("games/Foo/") + f.mName), f.mGameTime);
        }
    }
    std::unique_ptr<FileSys_Directory> directory;
    {
        UnwritableFolder readOnly(mHome.mScratch.Path(docs));
        Platform_PC platform;
        directory.reset(platform.CreateUserDataDirectory());
    }
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(NameOf(directory.get()), Engine("games/Foo"));
    for (const File& f : files) {
        SCOPED_TRACE(f.mName);
        const std::string inGame = std::string("games/Foo/") + f.mName;
        EXPECT_EQ(mHome.mScratch.Exists(inGame), f.mInGameAfter != nullptr);
        if (f.mInGameAfter != nullptr) {
            EXPECT_EQ(mHome.mScratch.Read(inGame), f.mInGameAfter);
        }
    }
    const std::string game = mHome.mScratch.Path("games/Foo");
    const std::string line = "User files (preferences and saves) go to " + game +
                             "/: the documents folder cannot be written; 2 of its files were copied from " +
                             mHome.mScratch.Path(docs) + ".";
    EXPECT_EQ(mLog.Count(line.c_str()), 1) << line;
    const std::string kept = "User file \"" + game + "/Slot 2.save\" is kept as \"" + game +
                             "/Slot 2.save.replaced\": a newer copy from " + mHome.mScratch.Path(docs) +
                             " took its place.";
    EXPECT_EQ(mLog.Count(kept.c_str()), 1) << kept;
}

// Once the documents folder can be written again, the newest copy of each
// preference and save file wins: a newer one that went to the game's folder
// while the documents folder could not be written goes back (the copy it
// replaces kept aside), an older one there is removed, the game's own files
// stay; one line says so, and one line names each copy kept aside.
TEST_F(PlatformFoldersTest, TheNewestUserFilesGoBackToTheDocumentsFolder)
{
    struct File {
        const char* mName;
        const char* mInDocuments; // null: not there; the time is 100 s
        const char* mInGame;      // null: not there; the time is mGameTime
        int mGameTime;
        const char* mDocumentsAfter;
        bool mbInGameAfter;
    } files[] = {
        {"prefs.prop", "old prefs", "new prefs", 200, "new prefs", false},
        {"prefs.prop.replaced", nullptr, nullptr, 0, "old prefs", false},
        {"Slot 1.save", "newer in documents", "older in game", 50, "newer in documents", false},
        {"Slot 2.save", nullptr, "made in the spell", 200, "made in the spell", false},
        {"Slot 3.SAVE", "same time", "same time", 100, "same time", false},
        // The game's own data, even under a name the documents folder holds.
        {"boot.lua", "documents' copy", "the game's script", 200, "documents' copy", true},
    };
    const std::string docs = "docs/Quillory Games/Foo/";
    for (const File& f : files) {
        if (f.mInDocuments != nullptr) {
            mHome.mScratch.Write(docs + f.mName, f.mInDocuments);
            SetFileAge(mHome.mScratch.Path(docs + f.mName), 100);
        }
        if (f.mInGame != nullptr) {
            mHome.mScratch.Write(std::string("games/Foo/") + f.mName, f.mInGame);
            SetFileAge(mHome.mScratch.Path(std::string("games/Foo/") + f.mName), f.mGameTime);
        }
    }
    mHome.mScratch.MakeFolder("games/Foo/Pack/default");

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        mLog.Clear();
        Platform_PC platform;
        std::unique_ptr<FileSys_Directory> directory(platform.CreateUserDataDirectory());
        ASSERT_NE(directory, nullptr);
        EXPECT_EQ(NameOf(directory.get()), Engine("docs/Quillory Games/Foo"));
        for (const File& f : files) {
            SCOPED_TRACE(f.mName);
            EXPECT_EQ(mHome.mScratch.Read(docs + f.mName), f.mDocumentsAfter);
            EXPECT_EQ(mHome.mScratch.Exists(std::string("games/Foo/") + f.mName), f.mbInGameAfter);
        }
        EXPECT_TRUE(mHome.mScratch.IsFolder("games/Foo/Pack/default"));
        // A moved file keeps its own time.
        EXPECT_EQ(std::filesystem::last_write_time(mHome.mScratch.Path(docs + "prefs.prop")),
                  std::filesystem::file_time_type(std::chrono::hours(24 * 365 * 50)) + std::chrono::seconds(200));
        const std::string line = "User files (preferences and saves) kept in " + mHome.mScratch.Path("games/Foo") +
                                 "/ while the documents folder could not be written go back to " +
                                 mHome.mScratch.Path("docs/Quillory Games/Foo") +
                                 "/: 2 moved, 2 stale copies removed.";
        const std::string kept = "User file \"" + mHome.mScratch.Path(docs) + "prefs.prop\" is kept as \"" +
                                 mHome.mScratch.Path(docs) + "prefs.prop.replaced\": a newer copy from " +
                                 mHome.mScratch.Path("games/Foo") + "/ took its place.";
        // Said at the start that moved them; nothing is left for the next.
        EXPECT_EQ(mLog.Count(line.c_str()), start == 1 ? 1 : 0) << line;
        EXPECT_EQ(mLog.Count(kept.c_str()), start == 1 ? 1 : 0) << kept;
        EXPECT_EQ(mLog.Count("User file"), start == 1 ? 2 : 0);
    }
}

// A start killed while it moved a file back leaves a whole copy of each; the
// next start finishes the move. The kill is made at each point between the
// steps: while the copy was being written under its temporary name (a child
// process that ends without closing it; first, as only a process's first
// whole-file write into a folder clears such temporaries), after the older
// copy was kept aside, and after the copy took the file's place but before
// the game's folder's copy was removed.
TEST_F(PlatformFoldersTest, AMoveBackKilledBetweenItsStepsLosesNeitherCopy)
{
    const std::string docs = "docs/Quillory Games/Foo/";
    const std::string newer(100000, 'n');
    for (const std::string point : {"while copying", "after keeping aside", "after the rename"}) {
        SCOPED_TRACE(point);
        std::filesystem::remove_all(mHome.mScratch.Path(docs));
        mHome.mScratch.Write(docs + "Slot.save", "older");
        SetFileAge(mHome.mScratch.Path(docs + "Slot.save"), 100);
        mHome.mScratch.Write("games/Foo/Slot.save", newer);
        SetFileAge(mHome.mScratch.Path("games/Foo/Slot.save"), 200);
        // Engine paths of the files (Engine names folders, with a separator).
        std::string source = Engine("games/Foo/Slot.save");
        std::string target = Engine(docs + "Slot.save");
        source.pop_back();
        target.pop_back();
        if (point == "after keeping aside") {
            std::filesystem::rename(mHome.mScratch.Path(docs + "Slot.save"),
                                    mHome.mScratch.Path(docs + "Slot.save.replaced"));
        } else if (point == "while copying") {
            std::fflush(nullptr);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Plain system calls: the engine's file layer would share its
                // change notifications with the parent. The temporary is named
                // as a whole-file write names it.
                const std::string temporary = mHome.mScratch.Path(docs) + ".Slot.save." +
                                              std::to_string(getpid()) + ".0.tmp";
                const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                _exit(fd < 0 ? 1 : write(fd, newer.data(), 5000) != 5000 ? 2 : 0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            ASSERT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(mHome.mScratch.List("docs/Quillory Games/Foo").size(), 2u) << "the copy's temporary is left";
        } else {
            ASSERT_TRUE(OS::CopyFile(source.c_str(), target.c_str()));
        }
        // Neither copy is lost at the kill.
        EXPECT_TRUE(mHome.mScratch.Read("games/Foo/Slot.save") == newer);
        const bool moved = point == "after the rename";
        EXPECT_TRUE(mHome.mScratch.Read(docs + (point == "after keeping aside" ? "Slot.save.replaced" : "Slot.save")) ==
                    (moved ? newer : "older"));

        mLog.Clear();
        Platform_PC platform;
        std::unique_ptr<FileSys_Directory> directory(platform.CreateUserDataDirectory());
        EXPECT_TRUE(mHome.mScratch.Read(docs + "Slot.save") == newer);
        EXPECT_FALSE(mHome.mScratch.Exists("games/Foo/Slot.save"));
        const std::vector<std::string> left =
            moved ? std::vector<std::string>{"Slot.save"} : std::vector<std::string>{"Slot.save", "Slot.save.replaced"};
        EXPECT_EQ(mHome.mScratch.List("docs/Quillory Games/Foo"), left) << "the dead start's temporary is gone";
        if (!moved) {
            EXPECT_TRUE(mHome.mScratch.Read(docs + "Slot.save.replaced") == "older");
        }
        EXPECT_EQ(mLog.Count(moved ? ": 0 moved, 1 stale copies removed." : ": 1 moved, 0 stale copies removed."), 1);
    }
}

// A move that cannot be made keeps every copy in the game's folder, which
// stays in use for this run; what did arrive replaces nothing unkept, and
// the line says why.
TEST_F(PlatformFoldersTest, AMoveBackThatFailsKeepsTheGameFolderInUse)
{
    const std::string docs = "docs/Quillory Games/Foo/";
    mHome.mScratch.Write(docs + "prefs.prop", "old prefs");
    SetFileAge(mHome.mScratch.Path(docs + "prefs.prop"), 100);
    // A folder where the newer file's copy would have to replace it.
    mHome.mScratch.MakeFolder(docs + "Slot.save");
    SetFileAge(mHome.mScratch.Path(docs + "Slot.save"), 300);
    mHome.mScratch.Write("games/Foo/Slot.save", "progress");
    SetFileAge(mHome.mScratch.Path("games/Foo/Slot.save"), 200);
    mHome.mScratch.Write("games/Foo/prefs.prop", "new prefs");
    SetFileAge(mHome.mScratch.Path("games/Foo/prefs.prop"), 200);
    Platform_PC platform;
    std::unique_ptr<FileSys_Directory> directory(platform.CreateUserDataDirectory());
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(NameOf(directory.get()), Engine("games/Foo"));
    EXPECT_EQ(mHome.mScratch.Read("games/Foo/Slot.save"), "progress");
    EXPECT_EQ(mHome.mScratch.Read("games/Foo/prefs.prop"), "new prefs");
    EXPECT_EQ(mHome.mScratch.Read(docs + "prefs.prop"), "new prefs");
    EXPECT_EQ(mHome.mScratch.Read(docs + "prefs.prop.replaced"), "old prefs");
    const std::string line = "User files (preferences and saves) go to " + mHome.mScratch.Path("games/Foo") +
                             "/: 1 of the files kept here could not go back to the documents folder (";
    EXPECT_EQ(mLog.Count(line), 1) << line;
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
