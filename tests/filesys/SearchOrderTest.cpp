// The file system over a tree of folders laid out like a game's: every name,
// in any case and with either separator, is found in the directory the
// search order gives and reads the bytes stored there.
#include "FileSysTestUtil.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

using namespace FileSysTest;

namespace {

// Folders of the tree, in the order start-up adds them.
//   Tool/      tool.txt, shared.prop
//   Data/      Boot.LUA, shared.prop, .hidden.prop, loose.prop
//     Sub/     Deep.TXT, shared.prop, only_sub.prop
//     sub2/Nested/  leaf.dat
//     .git/    secret.txt (a hidden folder: not part of the tree)
//     Localized/  loc.prop
//   User/      shared.prop, Prefs.PROP
//   Project/   project.txt, Boot.lua
//   Sync/      sync.txt
class SearchOrderTest : public testing::Test {
protected:
    // The order of the steps is part of what is tested. The files are written before any directory
    // object is made, and each directory added with true goes in front of those already listed, so
    // the last one added that way is searched first.
    void SetUp() override
    {
        // The symbol cache is static and outlives a fixture, so names left by an earlier test's
        // tree are dropped first.
        DirectoryWin32::ResetSymbolCache();
        // Copies of the same name hold different text, so the bytes read tell which copy was
        // opened. The mixed case on disk is deliberate: the lookups ask in other cases.
        const std::pair<const char*, const char*> files[] = {
            {"Tool/tool.txt", "tool"},
            {"Tool/shared.prop", "tool shared"},
            {"Data/Boot.LUA", "data boot"},
            {"Data/shared.prop", "data shared"},
            {"Data/.hidden.prop", "hidden in data"},
            {"Data/loose.prop", "loose in data"},
            {"Data/Sub/Deep.TXT", "deep in sub"},
            {"Data/Sub/shared.prop", "sub shared"},
            {"Data/Sub/only_sub.prop", "only in sub"},
            {"Data/sub2/Nested/leaf.dat", "leaf"},
            {"Data/.git/secret.txt", "secret"},
            {"Data/Localized/loc.prop", "localized"},
            {"User/shared.prop", "user shared"},
            {"User/Prefs.PROP", "user prefs"},
            {"Project/project.txt", "project"},
            {"Project/Boot.lua", "project boot"},
            {"Sync/sync.txt", "sync"},
        };
        for (const auto& [path, content] : files)
            mScratch.Write(path, content);

        mFileSys = std::make_unique<FileSysBase>();
        mTool = std::make_unique<DirectoryWin32>(mScratch.EngineFolder("Tool"), true);
        mData = std::make_unique<DirectoryWin32>(mScratch.EngineFolder("Data"), true);
        mUser = std::make_unique<DirectoryWin32>(mScratch.EngineFolder("User"), true);
        mProject = std::make_unique<DirectoryWin32>(mScratch.EngineFolder("Project"), true);
        mSync = std::make_unique<DirectoryWin32>(mScratch.EngineFolder("Sync"), true);

        mFileSys->AddDirectory(mTool.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eToolDirectory, mTool.get());
        mFileSys->SetCurrentDirectory(mTool.get());
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
        mFileSys->SetCurrentDirectory(mData.get());
        // "Localized\\" is a child of the game data found by its full path;
        // its own sub-folders are off, the folder itself on.
        mLocalized = mFileSys->FindDirectory(mScratch.EngineFolder("Data/Localized"));
        ASSERT_NE(mLocalized, nullptr);
        // The first call switches off the folder together with its children, the second switches
        // only the folder back on. In the reverse order the folder itself would end up disabled.
        mLocalized->SetDisabled(true, true, String());
        mLocalized->SetDisabled(false, false, String());
        // The folder is now both a child of the game data and an entry of the list, ahead of Data.
        // A hit in it therefore counts as top-level and leaves the current directory alone.
        mFileSys->AddDirectory(mLocalized, true);
        mData->MountArchives();
        mFileSys->AddDirectory(mUser.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eUserDirectory, mUser.get());
        mUser->MountArchives();
        // With false the project goes to the back, so its Boot.lua is reached only when Data does
        // not supply one.
        mFileSys->AddDirectory(mProject.get(), false);
        mFileSys->SetNamedDirectory(FileSysBase::eProjectDirectory, mProject.get());
        mFileSys->AddDirectory(mSync.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eSyncFsDataDirectory, mSync.get());
    }

    void TearDown() override
    {
        // The file system is shut down first but destroyed last, because a directory that is
        // destroyed unlinks itself from it. Resetting mData also takes mLocalized along, and does
        // nothing in a test that has already released it.
        mFileSys->Shutdown();
        mSync.reset();
        mProject.reset();
        mUser.reset();
        mData.reset();
        mTool.reset();
        mFileSys.reset();
    }

    // The text for null matches what the tests expect for a name found nowhere, so a failed search
    // can be compared without a separate null check.
    std::string NameOf(FileSys_Directory* directory) const
    {
        return directory != nullptr ? ToStd(directory->GetName()) : std::string("(none)");
    }
    // The result ends with a separator in the engine's backslash form, so a file name can be
    // appended to it directly.
    std::string Folder(const char* relative) const { return ToStd(mScratch.EngineFolder(relative)); }
    // As console lines show it: with this system's forward slashes.
    std::string ShownFolder(const char* relative) const
    {
        std::string path = Folder(relative);
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }

    ScratchFolder mScratch;
    ConsoleCapture mConsole;
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mTool, mData, mUser, mProject, mSync;
    // Not owned: it points at a child of mData and dangles once mData is destroyed.
    FileSys_Directory* mLocalized = nullptr;
};

TEST_F(SearchOrderTest, StartUpOrderIsSyncUserLocalizedDataToolProject)
{
    // Walks the list from its head, which is the order a search takes.
    std::vector<std::string> order;
    for (FileSys_Directory* d = mFileSys->GetDirectories().GetHead(); d != nullptr;
         d = LinkedList<FileSys_Directory, 0>::GetNext(d))
        order.push_back(NameOf(d));
    // SetUp adds Tool, Data, Localized and User in front, Project at the back and Sync in front.
    // Read from the head, that gives Sync, User, Localized, Data, Tool, Project.
    const std::vector<std::string> expected = {Folder("Sync"), Folder("User"), Folder("Data/Localized"),
                                               Folder("Data"), Folder("Tool"), Folder("Project")};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(mFileSys->GetDirectories().GetCount(), 6);

    const std::pair<FileSysBase::DirectoryKind, const char*> named[] = {
        {FileSysBase::eUserDirectory, "User"},         {FileSysBase::eProjectDirectory, "Project"},
        {FileSysBase::eGameDataDirectory, "Data"},     {FileSysBase::eSyncFsDataDirectory, "Sync"},
        {FileSysBase::eToolDirectory, "Tool"},
    };
    for (const auto& [kind, folder] : named)
        EXPECT_EQ(ToStd(mFileSys->GetNamedDirectoryPath(kind)), Folder(folder));
}

TEST_F(SearchOrderTest, NamedDirectoriesAreLogged)
{
    // The line about the user directory is translated, so the language is fixed before its text is
    // compared.
    OsTest::EnglishSession english;
    mConsole.Clear();
    // Where the player's files go is on the player's console; the other
    // folders are details.
    EXPECT_TRUE(mFileSys->SetNamedDirectory(FileSysBase::eSyncFsDataDirectory, mTool.get()));
    EXPECT_TRUE(mFileSys->SetNamedDirectory(FileSysBase::eUserDirectory, mTool.get()));
    EXPECT_TRUE(mFileSys->SetNamedDirectory(FileSysBase::eUserDirectory, nullptr));
    // Three calls give two lines: emptying a slot with null succeeds but logs nothing.
    ASSERT_EQ(mConsole.Lines().size(), 2u);
    EXPECT_EQ(mConsole.Lines()[0].mText, "SyncFs Data directory is: " + ShownFolder("Tool"));
    EXPECT_EQ(mConsole.Lines()[0].mLevel, 2);
    EXPECT_EQ(mConsole.Lines()[0].mChannel, "");
    EXPECT_EQ(mConsole.Lines()[1].mText, "User directory is: " + ShownFolder("Tool"));
    EXPECT_EQ(mConsole.Lines()[1].mLevel, 1);
    // An emptied slot has an empty path, and it cannot be made the current directory.
    EXPECT_EQ(ToStd(mFileSys->GetNamedDirectoryPath(FileSysBase::eUserDirectory)), "");
    EXPECT_FALSE(mFileSys->SetCurrentDirectory(FileSysBase::eUserDirectory));

    // The player's line is in the player's language; the details stay English.
    OsTest::Environment german;
    // Set while the English session is still in scope, so the language changes between two calls
    // on the same file system. The message must be looked up when it is logged, not once at
    // start-up.
    german.Set("LANG", "de_DE.UTF-8");
    mConsole.Clear();
    EXPECT_TRUE(mFileSys->SetNamedDirectory(FileSysBase::eUserDirectory, mTool.get()));
    EXPECT_TRUE(mFileSys->SetNamedDirectory(FileSysBase::eToolDirectory, mTool.get()));
    ASSERT_EQ(mConsole.Lines().size(), 2u);
    EXPECT_EQ(mConsole.Lines()[0].mText, "Benutzerordner: " + ShownFolder("Tool"));
    EXPECT_EQ(mConsole.Lines()[1].mText, "Tool directory is: " + ShownFolder("Tool"));
    EXPECT_TRUE(mFileSys->SetNamedDirectory(FileSysBase::eUserDirectory, nullptr));
}

// ---- Name resolution ----------------------------------------------------------

struct ResolveCase {
    // The name as the caller asks for it, often in another case or with another separator than on
    // disk.
    const char* name;
    const char* folder;   // where the search finds it; null: nowhere
    const char* content;
    bool childHit;        // found below a top-level directory
};

// GoogleTest finds this function through the argument's namespace, so it must stay beside
// ResolveCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ResolveCase& c, std::ostream* out)
{
    *out << '"' << c.name << '"';
}

// A name with a folder part is resolved from a top-level directory: "sub\\deep.txt" is found by
// Data and is no child hit, whereas plain "Deep.txt" is found by Data/Sub and is one.
// "shared.prop" exists in Tool, Data, Data/Sub and User, and User comes first in the list. The
// last three rows must be found nowhere; their null content is never read.
const ResolveCase kResolveCases[] = {
    {"boot.lua", "Data", "data boot", false},
    {"BOOT.LUA", "Data", "data boot", false},
    {"Boot.Lua", "Data", "data boot", false},
    {"shared.prop", "User", "user shared", false},
    {"SHARED.PROP", "User", "user shared", false},
    {"prefs.prop", "User", "user prefs", false},
    {"loose.PROP", "Data", "loose in data", false},
    {".hidden.prop", "Data", "hidden in data", false},
    {"Deep.txt", "Data/Sub", "deep in sub", true},
    {"ONLY_SUB.prop", "Data/Sub", "only in sub", true},
    {"leaf.dat", "Data/sub2/Nested", "leaf", true},
    {"sub\\deep.txt", "Data", "deep in sub", false},
    {"SUB/DEEP.TXT", "Data", "deep in sub", false},
    {"Sub\\Shared.prop", "Data", "sub shared", false},
    {"sub2/nested\\LEAF.DAT", "Data", "leaf", false},
    {"loc.prop", "Data/Localized", "localized", false},
    {"project.txt", "Project", "project", false},
    {"TOOL.TXT", "Tool", "tool", false},
    {"sync.txt", "Sync", "sync", false},
    {"secret.txt", nullptr, nullptr, false},
    {"nothing.prop", nullptr, nullptr, false},
    {"sub\\nothing.prop", nullptr, nullptr, false},
};

class NameResolutionTest : public SearchOrderTest, public testing::WithParamInterface<ResolveCase> {};

TEST_P(NameResolutionTest, FindsTheDirectoryOfTheSearchOrderAndReadsItsBytes)
{
    const ResolveCase& c = GetParam();
    // No child hit in the table lies in Tool, so starting there makes a change of the current
    // directory visible.
    mFileSys->SetCurrentDirectory(mTool.get());
    FileSys_Directory* found = mFileSys->FindDirectoryFor(c.name);
    EXPECT_EQ(NameOf(found), c.folder != nullptr ? Folder(c.folder) : "(none)");
    EXPECT_EQ(mFileSys->FileExists(c.name), c.folder != nullptr);
    // Only a hit below a top-level directory changes the current directory.
    EXPECT_EQ(NameOf(mFileSys->GetCurrentDirectory()), c.childHit ? Folder(c.folder) : Folder("Tool"));

    // This has to come after the check of the current directory, because opening a file changes it
    // even for a top-level hit.
    FileInterface* file = mFileSys->OpenFile(c.name, FileInterface::eModeRead, 1);
    if (c.folder == nullptr) {
        EXPECT_EQ(file, nullptr);
        return;
    }
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(NameOf(file->GetDirectory()), Folder(c.folder));
    // For "boot.lua" the current directory is still Tool after the search and becomes Data with
    // the open.
    EXPECT_EQ(NameOf(mFileSys->GetCurrentDirectory()), Folder(c.folder));
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    EXPECT_EQ(file->Read(bytes.data(), static_cast<int64_t>(bytes.size())), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(bytes, c.content);
    EXPECT_TRUE(mFileSys->CloseFile(file));
}

INSTANTIATE_TEST_SUITE_P(Names, NameResolutionTest, testing::ValuesIn(kResolveCases));

TEST_F(SearchOrderTest, TheFrontOfTheListWinsAndTheBackDoesNot)
{
    // Declared before the two directories, so they are destroyed first and their folder is still
    // there. They are still listed at that point and unlink themselves before TearDown runs.
    ScratchFolder extra;
    extra.Write("C/shared.prop", "c shared");
    extra.Write("D/shared.prop", "d shared");
    DirectoryWin32 c(extra.EngineFolder("C"), true);
    DirectoryWin32 d(extra.EngineFolder("D"), true);
    // Returns an empty string if the file is not found, which differs from every content expected
    // below.
    auto readShared = [&]() {
        FileInterface* file = mFileSys->OpenFile("shared.prop", FileInterface::eModeRead, 1);
        std::string bytes(file != nullptr ? static_cast<size_t>(file->GetSize()) : 0, '\0');
        if (file != nullptr)
            file->Read(bytes.data(), static_cast<int64_t>(bytes.size()));
        mFileSys->CloseFile(file);
        return bytes;
    };
    EXPECT_EQ(readShared(), "user shared");
    // The front now comes before Sync and User, so c's copy hides the user's.
    mFileSys->AddDirectory(&c, true);
    EXPECT_EQ(readShared(), "c shared");
    mFileSys->AddDirectory(&d, false);
    EXPECT_EQ(readShared(), "c shared");
    EXPECT_EQ(mFileSys->GetDirectories().GetCount(), 8);
    // A directory is in the list once.
    mFileSys->AddDirectory(&c, false);
    // The six directories of SetUp plus c and d make 8, and adding c again keeps that number.
    // Whether c changes its place is not checked.
    EXPECT_EQ(mFileSys->GetDirectories().GetCount(), 8);
}

TEST_F(SearchOrderTest, RemovingADirectoryLogsOnce)
{
    mConsole.Clear();
    EXPECT_TRUE(mFileSys->RemoveDirectoryA(mProject.get()));
    // The second removal finds nothing to unlink: it returns false and, as the count below shows,
    // adds no log line.
    EXPECT_FALSE(mFileSys->RemoveDirectoryA(mProject.get()));
    ASSERT_EQ(mConsole.Count("Removing"), 1);
    const ConsoleCapture::Line* line = mConsole.Find("Removing");
    EXPECT_EQ(line->mText, "FileSysBase::RemoveDirectoryA: Removing -: " + ShownFolder("Project"));
    EXPECT_EQ(line->mLevel, 2);
    EXPECT_EQ(line->mChannel, "FileSystem");
    EXPECT_FALSE(mFileSys->FileExists("project.txt"));

    // A directory destroyed while listed unlinks itself.
    auto extra = std::make_unique<DirectoryWin32>(mScratch.EngineFolder("Project"), false);
    mFileSys->AddDirectory(extra.get(), true);
    EXPECT_TRUE(mFileSys->FileExists("project.txt"));
    extra.reset();
    EXPECT_FALSE(mFileSys->FileExists("project.txt"));
    // Six from SetUp less the removed project; the extra directory leaves no entry behind.
    EXPECT_EQ(mFileSys->GetDirectories().GetCount(), 5);
}

TEST_F(SearchOrderTest, DisabledDirectoriesAreSkippedWithTheirChildren)
{
    EXPECT_TRUE(mFileSys->FileExists("deep.txt"));
    // The second argument is false, so Sub itself is not marked. It is skipped because the search
    // does not go below a disabled parent.
    mData->SetDisabled(true, false, String());
    EXPECT_FALSE(mFileSys->FileExists("deep.txt")) << "the children of a disabled directory are skipped";
    // With Data out of the search the next directory holding the name is Project, at the back of
    // the list.
    EXPECT_EQ(NameOf(mFileSys->FindDirectoryFor("boot.lua")), Folder("Project"));
    mData->SetDisabled(false, false, String());
    EXPECT_EQ(NameOf(mFileSys->FindDirectoryFor("boot.lua")), Folder("Data"));
}

// ---- Opening for writing ------------------------------------------------------

TEST_F(SearchOrderTest, WritesGoToTheFolderOfTheNamesPath)
{
    // SetUp makes no such folder, so it has to be created before the cases below write into it.
    FileSys_Directory* save = mFileSys->CreateDirectory(mScratch.EngineFolder("Data/Save"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(NameOf(save), Folder("Data/Save"));

    // The names are std::string because two of them are built at run time from the scratch
    // folder's path.
    struct WriteCase {
        std::string name;
        const char* expectedFile;   // relative to the scratch root
        const char* expectedFolder; // the directory that opened it
    };
    const WriteCase cases[] = {
        // No directory of that path: the game data, with the name's folder
        // part kept, so that reading the same name finds the same file.
        {"Save\\save1.save", "Data/Save/save1.save", "Data"},
        {"new.prop", "Data/new.prop", "Data"},
        // A full path: the directory of its folder part.
        {ToStd(mScratch.EngineFolder("User")) + "written.prop", "User/written.prop", "User"},
        {ToStd(mScratch.EngineFolder("Data/Save")) + "save2.save", "Data/Save/save2.save", "Data/Save"},
    };
    for (const WriteCase& c : cases) {
        FileInterface* file = mFileSys->OpenFile(c.name.c_str(), FileInterface::eModeWrite, 1);
        ASSERT_NE(file, nullptr) << c.name;
        EXPECT_EQ(NameOf(file->GetDirectory()), Folder(c.expectedFolder)) << c.name;
        // Each file gets its own name as content, so reading it back from disk shows which call
        // wrote it.
        EXPECT_EQ(file->Write(c.name.data(), static_cast<int64_t>(c.name.size())), static_cast<int64_t>(c.name.size()));
        // The file is closed before the disk copy is read, so that buffered bytes cannot be
        // missing from it.
        EXPECT_TRUE(mFileSys->CloseFile(file));
        EXPECT_EQ(mScratch.Read(c.expectedFile), c.name) << c.name;
    }

    // Asks in another case than the one used for writing. The content is still the spelling of the
    // first case, which shows that the existing file was found.
    FileInterface* again = mFileSys->OpenFile("save\\SAVE1.save", FileInterface::eModeRead, 1);
    ASSERT_NE(again, nullptr);
    std::string bytes(static_cast<size_t>(again->GetSize()), '\0');
    again->Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(bytes, "Save\\save1.save");
    mFileSys->CloseFile(again);
}

TEST_F(SearchOrderTest, OpenFileWithModeTakesTheFirstCharacter)
{
    FileInterface* read = mFileSys->OpenFileWithMode("boot.lua", "rb");
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->IsOpenedForRead());
    mFileSys->CloseFile(read);

    // Appending looks for an existing file through the search order, so the byte goes to the copy
    // in Data/Sub and no new Deep.txt is started in the game data.
    FileInterface* append = mFileSys->OpenFileWithMode("Deep.txt", "a");
    ASSERT_NE(append, nullptr);
    EXPECT_EQ(NameOf(append->GetDirectory()), Folder("Data/Sub"));
    append->Write("+", 1);
    mFileSys->CloseFile(append);
    EXPECT_EQ(mScratch.Read("Data/Sub/Deep.TXT"), "deep in sub+");

    FileInterface* write = mFileSys->OpenFileWithMode("fresh.txt", "w");
    ASSERT_NE(write, nullptr);
    // Takes the pointer by reference and nulls it, unlike CloseFile, which leaves the caller's
    // pointer as it was.
    mFileSys->CloseFileAndClear(write);
    EXPECT_EQ(write, nullptr);
    EXPECT_TRUE(mScratch.Exists("Data/fresh.txt"));

    // A first character that is no known mode and an empty mode both give null. Appending to a
    // missing file fails as well, although writing to one creates it.
    EXPECT_EQ(mFileSys->OpenFileWithMode("boot.lua", "x"), nullptr);
    EXPECT_EQ(mFileSys->OpenFileWithMode("boot.lua", ""), nullptr);
    EXPECT_EQ(mFileSys->OpenFileWithMode("missing.txt", "a"), nullptr);
}

// ---- Archive-like children ------------------------------------------------------

class MountedSearchTest : public SearchOrderTest {
protected:
    // The mount function and the archive files must be in place before the base SetUp, because
    // that is where MountArchives runs.
    void SetUp() override
    {
        FileSys_Directory::SetMountFunction(FileSys_Directory::eMountKXArchive, &MountMemoryArchive);
        mScratch.Write("Data/b.kxarch", "x.prop=from b\nonly_b.prop=only b\n");
        mScratch.Write("Data/A.kxarch", "x.prop=from a\nloose.prop=loose in archive\narc.prop=in a\n");
        SearchOrderTest::SetUp();
    }
    void TearDown() override
    {
        // The directories go first, then the mount function is cleared. It is static and would
        // otherwise stay installed for the tests that follow.
        SearchOrderTest::TearDown();
        FileSys_Directory::SetMountFunction(FileSys_Directory::eMountKXArchive, nullptr);
    }

    // A failed open gives "(null)", so it cannot be mistaken for a file that is empty.
    std::string ReadName(const char* name, int hint)
    {
        FileInterface* file = mFileSys->OpenFile(name, FileInterface::eModeRead, hint);
        if (file == nullptr)
            return "(null)";
        std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
        file->Read(bytes.data(), static_cast<int64_t>(bytes.size()));
        mFileSys->CloseFile(file);
        return bytes;
    }
};

TEST_F(MountedSearchTest, LooseFilesWinAndArchivesAreSearchedInNameOrder)
{
    EXPECT_EQ(ReadName("x.prop", 1), "from a") << "a.kxarch sorts before b.kxarch";
    EXPECT_EQ(ReadName("only_b.prop", 1), "only b");
    EXPECT_EQ(ReadName("loose.prop", 1), "loose in data") << "a loose file wins over an archive of its folder";
    EXPECT_EQ(NameOf(mFileSys->GetCurrentDirectory()), Folder("Data"));
    EXPECT_EQ(ReadName("arc.prop", 1), "in a");
    // A mounted archive is a child directory named after its folder and file, with a closing
    // backslash. Opening an entry makes the archive current, just as it does for a sub-folder.
    EXPECT_EQ(NameOf(mFileSys->GetCurrentDirectory()), Folder("Data") + "A.kxarch\\");
}

TEST_F(MountedSearchTest, TheArchiveHintOpensOnlyFromArchives)
{
    // The hint does not change the search, it only refuses a result that is not in an archive.
    // A.kxarch also holds loose.prop, but the search has already stopped at the copy in Data, so
    // the open gives null.
    EXPECT_EQ(ReadName("arc.prop", FileSysBase::kAccessHintArchiveOnly), "in a");
    EXPECT_EQ(ReadName("loose.prop", FileSysBase::kAccessHintArchiveOnly), "(null)")
        << "the loose copy is found first";
    EXPECT_EQ(ReadName("boot.lua", FileSysBase::kAccessHintArchiveOnly), "(null)");
}

TEST_F(MountedSearchTest, GetFilesKeepsTheFirstDirectoryOfEachName)
{
    Map<String, String> files;
    mFileSys->GetFiles(&files, "*.prop");
    // The paths show which directory won: shared.prop is the user's and loose.prop is the loose
    // copy, not the archive's. The file stored as Prefs.PROP is listed in lower case, in the key
    // as well as in the path.
    const std::pair<const char*, std::string> expected[] = {
        {"shared.prop", Folder("User") + "shared.prop"},
        {"loose.prop", Folder("Data") + "loose.prop"},
        {"x.prop", Folder("Data") + "A.kxarch\\x.prop"},
        {"only_b.prop", Folder("Data") + "b.kxarch\\only_b.prop"},
        {"only_sub.prop", Folder("Data/Sub") + "only_sub.prop"},
        {"prefs.prop", Folder("User") + "prefs.prop"},
    };
    for (const auto& [name, path] : expected) {
        auto it = files.find(name);
        ASSERT_NE(it, files.end()) << name;
        EXPECT_EQ(ToStd(it->second), path) << name;
    }

    Set<String> names;
    // The mask is in upper case to show that matching ignores case. Names from sub-directories,
    // archives and the hidden file all land in one set.
    mFileSys->GetFileNames(&names, "*.PROP");
    for (const char* name : {"shared.prop", "prefs.prop", ".hidden.prop", "loc.prop", "arc.prop", "x.prop"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

TEST_F(MountedSearchTest, CopyFileToDiskCopiesAnArchiveEntry)
{
    // Neither Out nor Deeper exists yet, so the copy has to create the missing folders of its
    // target.
    const std::string target = (mScratch.Root() / "Out/Deeper/arc.copy").string();
    mFileSys->CopyFileToDisk("ARC.prop", target.c_str());
    EXPECT_EQ(ScratchFolder::ReadDisk(target), "in a");
    // Loose files are not read with the archive hint.
    const std::string loose = (mScratch.Root() / "Out/boot.copy").string();
    mFileSys->CopyFileToDisk("boot.lua", loose.c_str());
    // The refused copy must not leave an empty target file behind.
    EXPECT_FALSE(std::filesystem::exists(loose));
}

// ---- Qualified names ---------------------------------------------------------

TEST_F(SearchOrderTest, IsQualifiedPathNameByRuleOrByDirectory)
{
    // The call may rewrite its argument, so each case also states what the name must be
    // afterwards.
    struct QualifyCase {
        std::string name;
        bool qualified;
        std::string after;
    };
    // A separator qualifies a name without any lookup, so "a\\b" passes though no such file
    // exists, while a semicolon before it prevents that. "C:" needs something after the colon. A
    // plain name qualifies only if the search finds it, and it is then replaced by its full path:
    // "deep.txt" becomes the one in Data/Sub.
    const QualifyCase cases[] = {
        {"C:a", true, "C:a"},
        {"C:", false, "C:"},
        {"a\\b", true, "a\\b"},
        {"a/b", true, "a/b"},
        {"a;b\\c", false, "a;b\\c"},
        {"", false, ""},
        {"boot.lua", true, Folder("Data") + "boot.lua"},
        {"deep.txt", true, Folder("Data/Sub") + "deep.txt"},
        {"nothing.prop", false, "nothing.prop"},
    };
    for (const QualifyCase& c : cases) {
        // A new String for each case, because the call can change it.
        String name(c.name.c_str());
        EXPECT_EQ(mFileSys->IsQualifiedPathName(name), c.qualified) << c.name;
        EXPECT_EQ(ToStd(name), c.after) << c.name;
    }
}

// ---- Current directory and listings ------------------------------------------

TEST_F(SearchOrderTest, CurrentDirectoryAndItsListings)
{
    // The cast selects the overload that takes a directory pointer.
    EXPECT_FALSE(mFileSys->SetCurrentDirectory(static_cast<FileSys_Directory*>(nullptr)));
    EXPECT_FALSE(mFileSys->SetCurrentDirectory(String("NoSuchFolder")));

    // A bare folder name is enough, in any case, even for a folder below a top-level directory.
    EXPECT_TRUE(mFileSys->SetCurrentDirectory(String("SUB")));
    EXPECT_EQ(ToStd(mFileSys->GetCurrentDirectoryName()), Folder("Data/Sub"));
    EXPECT_EQ(OS::GetWorkingDirectory(), Folder("Data/Sub")) << "a folder made current is the working folder";
    std::vector<std::string> listed;
    // The position is kept by the file system between calls, and an empty name ends the listing.
    // Only the current directory is listed, so the .prop files of Data do not appear.
    for (String name = mFileSys->FindFirstFile("*.prop"); !name.empty(); name = mFileSys->FindNextFile("*.prop"))
        listed.push_back(ToStd(name));
    EXPECT_EQ(listed, (std::vector<std::string>{"only_sub.prop", "shared.prop"}));

    EXPECT_TRUE(mFileSys->SetCurrentDirectory(FileSysBase::eGameDataDirectory));
    std::vector<std::string> folders;
    for (String name = mFileSys->FindFirstDirectory("*.*"); !name.empty(); name = mFileSys->FindNextDirectory("*.*"))
        folders.push_back(ToStd(name));
    // Folders come back as full paths, unlike file names. Only the direct children are listed:
    // Nested, below sub2, is missing, and so is the hidden .git.
    EXPECT_EQ(folders, (std::vector<std::string>{Folder("Data/Localized"), Folder("Data/Sub"), Folder("Data/sub2")}));
}

TEST_F(SearchOrderTest, ADestroyedCurrentDirectoryHandsOverToTheGameData)
{
    // This directory is made current without being added to the list, so the hand-over below
    // cannot depend on its being listed.
    auto extra = std::make_unique<DirectoryWin32>(mScratch.EngineFolder("Project"), false);
    EXPECT_TRUE(mFileSys->SetCurrentDirectory(extra.get()));
    extra.reset();
    EXPECT_EQ(NameOf(mFileSys->GetCurrentDirectory()), Folder("Data"));

    // The game data itself: afterwards there is no current directory, and no
    // slot still names it.
    mData.reset();
    EXPECT_EQ(mFileSys->GetCurrentDirectory(), nullptr);
    EXPECT_EQ(mFileSys->GetNamedDirectory(FileSysBase::eGameDataDirectory), nullptr);
    EXPECT_FALSE(mFileSys->FileExists("deep.txt"));
    EXPECT_FALSE(mFileSys->FileExists("loc.prop")) << "the Localized child went with its parent";
}

TEST_F(SearchOrderTest, OpenFileBySymbolFindsTheFirstDirectoryThatKnowsTheName)
{
    // Only the symbol is passed, so a directory has to match it against the names it has indexed.
    // The case differs from the name on disk and still matches, and User comes before the other
    // directories with a shared.prop.
    FileInterface* file = mFileSys->OpenFileBySymbol(Symbol("SHARED.prop"), FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(NameOf(file->GetDirectory()), Folder("User"));
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    file->Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(bytes, "user shared");
    mFileSys->CloseFile(file);

    FileInterface* deep = mFileSys->OpenFileBySymbol(Symbol("deep.txt"), FileInterface::eModeRead);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(NameOf(deep->GetDirectory()), Folder("Data/Sub"));
    // A hit in a sub-folder makes that folder current here too, as it does when opening by name.
    EXPECT_EQ(NameOf(mFileSys->GetCurrentDirectory()), Folder("Data/Sub"));
    mFileSys->CloseFile(deep);

    EXPECT_EQ(mFileSys->OpenFileBySymbol(Symbol("secret.txt"), FileInterface::eModeRead), nullptr);
    // An empty symbol matches no file and gives null.
    EXPECT_EQ(mFileSys->OpenFileBySymbol(Symbol(), FileInterface::eModeRead), nullptr);
    EXPECT_EQ(mFileSys->OpenFileBySymbol(Symbol(".hidden.prop"), FileInterface::eModeRead), nullptr)
        << "hidden files are not indexed";
}

} // namespace
