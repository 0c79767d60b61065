/*
 * Exercises directories on their own and as a tree: child order, flags, disabling, archive
 * mounting, and then lookup, listing and file operations of a disk folder. The tree tests mostly
 * use in-memory directories, while the disk tests share a fixture that writes a small folder tree
 * and opens it afterwards, because the directory reads its sub-folders on construction. Name
 * lookups ignore case but report the spelling on disk. Mount functions and the symbol index are
 * shared by the whole process, so tests reset them. One test runs in a child process, since the
 * read failure it causes cannot be undone.
 */
#include "FileSysTestUtil.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "support/SystemCallFilter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace FileSysTest;

namespace {

// Names in the order of the child list, which is also what the sorting tests compare.
std::vector<std::string> ChildNames(const FileSys_Directory& directory)
{
    std::vector<std::string> names;
    for (const Ptr<FileSys_Directory>& child : directory.GetChildren())
        names.push_back(ToStd(child->GetName()));
    return names;
}

// A null file gives a marker text, so a failed open shows up as a readable mismatch instead of a
// crash. The file is closed through the given directory once its bytes are copied.
std::string ReadAndClose(FileSys_Directory& directory, FileInterface* file)
{
    if (file == nullptr)
        return "(null)";
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    file->Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    directory.CloseFile(file);
    return bytes;
}

// ---- The tree operations of the base ------------------------------------------

TEST(FileSysDirectory, AddChildSortedOrdersByLowerCasedName)
{
    // Declared before its children, so it is destroyed after them.
    MemoryDirectory root("root");
    MemoryDirectory b("B"), c("c"), a("a"), secondA("A");
    root.AddChildSorted(&b);
    root.AddChildSorted(&c);
    root.AddChildSorted(&a);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a\\", "B\\", "c\\"}));
    // "A" and "a" are equal when lower-cased, and the new child goes ahead of the equal one
    // already there.
    root.AddChildSorted(&secondA);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"A\\", "a\\", "B\\", "c\\"}));
    EXPECT_EQ(root.GetChildNames().size(), 4u);
}

TEST(FileSysDirectory, SetDisabledMatchesTheFilterAgainstFullNames)
{
    MemoryDirectory root("D:\\Data");
    MemoryDirectory localized("D:\\Data\\Localized");
    MemoryDirectory other("D:\\Data\\Other");
    root.AddChild(&localized, false);
    root.AddChild(&other, false);
    // The filter is a part of the name, compared without case: "loc" occurs in D:\Data\Localized
    // but in neither D:\Data nor D:\Data\Other. The root therefore stays enabled although the call
    // starts there.
    root.SetDisabled(true, true, "loc");
    EXPECT_FALSE(root.IsDisabled());
    EXPECT_TRUE(localized.IsDisabled());
    EXPECT_FALSE(other.IsDisabled());

    // Flags pass down the tree; each directory keeps its own disabled bit.
    root.SetFlags(0x2 | 0x8);
    EXPECT_FALSE(root.IsDisabled());
    EXPECT_TRUE(localized.IsDisabled());
    EXPECT_TRUE(other.IsRemovableMedia());
    EXPECT_EQ(other.GetFileOpenFlags(), 2u);
}

TEST(FileSysDirectory, FileOpenFlagsFollowTheMediaClass)
{
    // The pairs show which bit wins: 0x2 gives 2 even beside 0x4, 0x4 gives 4 even beside 0x40,
    // 0x40 alone gives 64, and without any of these bits the result is 1.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {0x1, 1}, {0x2, 2}, {0x6, 2}, {0x4, 4}, {0x44, 4}, {0x40, 64}};
    for (const auto& [flags, expected] : cases) {
        MemoryDirectory directory("x");
        directory.SetFlags(flags);
        EXPECT_EQ(directory.GetFileOpenFlags(), expected) << flags;
    }
}

TEST(FileSysDirectory, ADisabledRootHidesItsEnabledChildren)
{
    MemoryDirectory root("root");
    MemoryDirectory child("child");
    child.Add("x.prop", "x");
    root.AddChild(&child, false);
    // The search starts at the root and goes down to the child, ignoring case.
    EXPECT_EQ(root.FindDirectoryOf("X.PROP"), &child);
    // Disables the root only. Lookup, qualifying and listing all start there, so none of them gets
    // as far as the child.
    root.SetDisabled(true, false, String());
    EXPECT_EQ(root.FindDirectoryOf("x.prop"), nullptr);
    String name("x.prop");
    EXPECT_FALSE(root.QualifyPathName(name));
    Set<String> names;
    root.GetFileNames(&names, "*.*");
    EXPECT_TRUE(names.empty());
}

// Mount functions are plain function pointers and cannot carry state, so the counts have to be
// global. The test sets them to 0 before mounting.
int gArchiveMounts = 0;
int gZipMounts = 0;

FileSys_Directory* CountArchive(const String& path, uint32_t flags)
{
    ++gArchiveMounts;
    return MountMemoryArchive(path, flags);
}

// Does not read the zip: an empty in-memory directory with its path and flags is enough to count
// the mounts and to appear among the children.
FileSys_Directory* CountZip(const String& path, uint32_t flags)
{
    ++gZipMounts;
    MemoryDirectory* zip = new MemoryDirectory(path);
    zip->SetFlags(flags);
    return zip;
}

TEST(FileSysDirectory, MountArchivesMountsEachArchiveOnceAndZipFilesEachTime)
{
    ScratchFolder scratch;
    // Each line of such an archive is a file name, an equals sign and the content. Both top-level
    // archives hold x.prop, so the order of the children decides which one is found.
    scratch.Write("b.kxarch", "x.prop=b\n");
    scratch.Write("A.KXARCH", "x.prop=a\n");
    scratch.Write("pack.zip", "");
    scratch.Write("Sub/inner.kxarch", "y.prop=inner\n");
    FileSys_Directory::SetMountFunction(FileSys_Directory::eMountKXArchive, &CountArchive);
    FileSys_Directory::SetMountFunction(FileSys_Directory::eMountZip, &CountZip);
    gArchiveMounts = 0;
    gZipMounts = 0;
    {
        // The inner scope destroys the folder and its mounted children before the mount functions
        // are taken away below.
        DirectoryWin32 folder(scratch.EngineFolder(), true);
        folder.SetFlags(0x4);
        folder.MountArchives();
        // Two archives at the top and one in Sub.
        EXPECT_EQ(gArchiveMounts, 3);
        EXPECT_EQ(gZipMounts, 1);
        const std::string root = ToStd(scratch.EngineFolder());
        EXPECT_EQ(ChildNames(folder), (std::vector<std::string>{root + "A.KXARCH\\", root + "b.kxarch\\",
                                                                root + "pack.zip\\", root + "Sub\\"}));
        EXPECT_EQ(folder.GetChildren().front()->GetFileOpenFlags(), 4u) << "mounted with the folder's open flags";
        // A.KXARCH sorts before b.kxarch, so its x.prop is found first.
        EXPECT_EQ(ReadAndClose(folder, folder.FindDirectoryOf("x.prop")->OpenFile("x.prop", 2)), "a");
        EXPECT_NE(folder.FindDirectoryOf("y.prop"), nullptr) << "sub-folders mount their own archives";

        folder.MountArchives();
        // The archives already mounted are recognized and skipped, while the zip is mounted a
        // second time. That makes five children: two archives, two for the zip, and Sub.
        EXPECT_EQ(gArchiveMounts, 3);
        EXPECT_EQ(gZipMounts, 2);
        EXPECT_EQ(folder.GetChildCount(), 5);
    }
    // The functions are shared by all directories, so leaving them set would affect later tests in
    // the same process.
    FileSys_Directory::SetMountFunction(FileSys_Directory::eMountKXArchive, nullptr);
    FileSys_Directory::SetMountFunction(FileSys_Directory::eMountZip, nullptr);
}

// ---- DirectoryWin32 -----------------------------------------------------------------

class DirectoryWin32Test : public testing::Test {
protected:
    void SetUp() override
    {
        // The symbol index belongs to the class and not to one directory, so an index from an
        // earlier test could otherwise answer here.
        DirectoryWin32::ResetSymbolCache();
        // The tree holds deliberate traps: x.prop exists at two levels, c.prop is a folder named
        // like a file, one file and one folder are hidden by a leading dot, and Zeta and alpha
        // sort differently by bytes than without case.
        mScratch.Write("F/x.prop", "top x");
        mScratch.Write("F/sub/x.prop", "sub x");
        mScratch.Write("F/a.prop", "a");
        mScratch.Write("F/.b.prop", "hidden b");
        mScratch.MakeFolder("F/c.prop");
        mScratch.MakeFolder("F/.hiddenfolder");
        mScratch.Write("F/Zeta/z.txt", "z");
        mScratch.Write("F/alpha/Deeper/d.txt", "d");
        // Constructed last, so that its tree contains the folders made above.
        mFolder = std::make_unique<DirectoryWin32>(mScratch.EngineFolder("F"), true);
    }
    std::string Folder(const char* relative) const { return ToStd(mScratch.EngineFolder(relative)); }

    ScratchFolder mScratch;
    ConsoleCapture mConsole;
    FileSysBase mFileSys;
    std::unique_ptr<DirectoryWin32> mFolder;
};

TEST_F(DirectoryWin32Test, NamesAreFullPathsWithATrailingSeparator)
{
    EXPECT_EQ(ToStd(mFolder->GetName()), Folder("F"));
    // A relative name is resolved against the working folder of the process, so this has to be set
    // before the directory is constructed.
    std::filesystem::current_path(mScratch.Root());
    DirectoryWin32 relative(String("F/sub"), false);
    EXPECT_EQ(ToStd(relative.GetName()), Folder("F/sub")) << "taken from the working folder";
    EXPECT_TRUE(relative.IsValid());
    // The test neither adds this directory nor makes it current by a call, yet the file system
    // reports it as the current one.
    EXPECT_EQ(mFileSys.GetCurrentDirectory(), &relative);
}

TEST_F(DirectoryWin32Test, RefreshBuildsTheVisibleSubFolderTreeInNameOrder)
{
    // Sorted without case, so alpha comes before Zeta. The hidden folder is left out, and c.prop
    // is listed because it is a folder.
    EXPECT_EQ(ChildNames(*mFolder),
              (std::vector<std::string>{Folder("F/alpha"), Folder("F/c.prop"), Folder("F/sub"), Folder("F/Zeta")}));
    FileSys_Directory* alpha = mFolder->FindDirectory("ALPHA");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(ChildNames(*alpha), std::vector<std::string>{Folder("F/alpha/Deeper")});
    // A full path works as well as a plain name, and it reaches a folder two levels down.
    EXPECT_EQ(mFolder->FindDirectory(mScratch.EngineFolder("F/Alpha/DEEPER")), alpha->GetChildren().front().Get());
    EXPECT_EQ(mFolder->FindDirectory(".hiddenfolder"), nullptr);
    // The search includes the directory itself, matched here by the last part of its path.
    EXPECT_EQ(mFolder->FindDirectory("f"), mFolder.get());
    EXPECT_EQ(mFolder->FindDirectory(""), nullptr);
}

TEST_F(DirectoryWin32Test, ListingsSkipWhatTheyShould)
{
    std::vector<std::string> files;
    // The directory keeps the position of the listing between calls, and an empty name marks the
    // end. The loop therefore has to begin with FindFirstFile.
    for (String name = mFolder->FindFirstFile("*.prop"); !name.empty(); name = mFolder->FindNextFile("*.prop"))
        files.push_back(ToStd(name));
    EXPECT_EQ(files, (std::vector<std::string>{".b.prop", "a.prop", "x.prop"})) << "hidden files, no folders";
    EXPECT_EQ(ToStd(mFolder->FindNextFile("*.prop")), "") << "the listing stays at its end";

    std::vector<std::string> folders;
    for (String name = mFolder->FindFirstDirectory("*.*"); !name.empty(); name = mFolder->FindNextDirectory("*.*"))
        folders.push_back(ToStd(name));
    // The listing is in byte order; Refresh orders its children without case.
    EXPECT_EQ(folders,
              (std::vector<std::string>{Folder("F/Zeta"), Folder("F/alpha"), Folder("F/c.prop"), Folder("F/sub")}));

    // A mask with a separator is the whole pattern.
    const String pattern = mScratch.EngineFolder("F/SUB") + "*.PROP";
    // The pattern names another folder, so the search runs in F/sub and not in F; folder and
    // extension match in any case.
    EXPECT_EQ(ToStd(mFolder->FindFirstFile(pattern)), "x.prop");
    EXPECT_EQ(ToStd(mFolder->FindFirstFile("*.none")), "");

    // A disabled directory lists nothing and opens nothing, although its files are still on disk.
    mFolder->SetDisabled(true, false, String());
    EXPECT_EQ(ToStd(mFolder->FindFirstFile("*.prop")), "");
    EXPECT_EQ(mFolder->OpenFile("a.prop", 2), nullptr);
}

TEST_F(DirectoryWin32Test, OpenFileOpensThePathThatHasFileTests)
{
    EXPECT_TRUE(mFolder->HasFile("sub\\x.prop"));
    EXPECT_TRUE(mFolder->HasFile("SUB/X.PROP"));
    // A mask counts as a name here: the answer is yes if some entry matches.
    EXPECT_TRUE(mFolder->HasFile("*.prop"));
    EXPECT_TRUE(mFolder->HasFile("c.prop")) << "a folder counts";
    EXPECT_FALSE(mFolder->HasFile("sub\\a.prop"));
    // The two x.prop files have different contents, so the bytes show which path was really
    // opened.
    EXPECT_EQ(ReadAndClose(*mFolder, mFolder->OpenFile("sub\\x.prop", 2)), "sub x");
    EXPECT_EQ(ReadAndClose(*mFolder, mFolder->OpenFile("X.Prop", 2)), "top x");
    // A full path: the file name in this folder.
    const String full = mScratch.EngineFolder("Elsewhere") + "x.prop";
    EXPECT_EQ(ReadAndClose(*mFolder, mFolder->OpenFile(full, 2)), "top x");

    FileInterface* file = mFolder->OpenFile("a.prop", 2);
    ASSERT_NE(file, nullptr);
    // The open file remembers the directory it came from.
    EXPECT_EQ(file->GetDirectory(), mFolder.get());
    EXPECT_EQ(file->GetFlags(), 0x10u | 0x1u);
    EXPECT_TRUE(mFolder->CloseFile(file));
    // Closing a null file is allowed and answers false.
    EXPECT_FALSE(mFolder->CloseFile(nullptr));
    EXPECT_EQ(mFolder->OpenFile("missing.prop", 2), nullptr);
}

TEST_F(DirectoryWin32Test, SymbolLookupsUseAnIndexMadeOnce)
{
    FileSys_Directory::SymbolQuery query;
    // The query carries the symbol in and the directory and file name out. The symbol is made from
    // upper-case letters, yet it matches a.prop and returns the spelling on disk.
    query.mSymbol = Symbol("A.PROP");
    EXPECT_TRUE(mFolder->ResolveSymbol(query));
    EXPECT_EQ(query.mpDirectory.Get(), mFolder.get());
    EXPECT_EQ(ToStd(query.mFileName), "a.prop");

    FileSys_Directory::SymbolQuery inChild;
    inChild.mSymbol = Symbol("z.txt");
    // Not found in the folder itself, so the lookup goes on to the children and reports Zeta as
    // the owner.
    EXPECT_TRUE(mFolder->ResolveSymbol(inChild));
    EXPECT_EQ(ToStd(inChild.mpDirectory->GetName()), Folder("F/Zeta"));

    FileSys_Directory::SymbolQuery hidden;
    hidden.mSymbol = Symbol(".b.prop");
    // The index leaves hidden files out, although FindFirstFile does list .b.prop.
    EXPECT_FALSE(mFolder->ResolveSymbol(hidden));

    mScratch.Write("F/later.prop", "later");
    FileSys_Directory::SymbolQuery later;
    later.mSymbol = Symbol("later.prop");
    EXPECT_FALSE(mFolder->ResolveSymbol(later)) << "files made after the first lookup are not indexed";

    EXPECT_EQ(ReadAndClose(*mFolder, mFolder->OpenFileBySymbol(Symbol("a.prop"), 2)), "a");
}

TEST_F(DirectoryWin32Test, CreateChildDirectoryMakesTheFolderOnceAndInheritsTheState)
{
    // Set before the child is made, because the new directory takes over its parent's flags: 0x40
    // gives open flags 64.
    mFolder->SetFlags(0x40);
    FileSys_Directory* made = mFolder->CreateChildDirectory("New");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(mScratch.Root() / "F/New"));
    EXPECT_EQ(ToStd(made->GetName()), Folder("F/New"));
    EXPECT_EQ(made->GetFileOpenFlags(), 64u);
    EXPECT_EQ(mFolder->CreateChildDirectory("new"), made) << "found again, not made twice";
    EXPECT_EQ(mFolder->CreateChildDirectory("SUB"), mFolder->FindDirectory("sub"));
    // Only a single real folder name is accepted: no dot names, no separators and no empty name.
    for (const char* bad : {"..", ".", "a\\b", ""})
        EXPECT_EQ(mFolder->CreateChildDirectory(bad), nullptr) << bad;
}

TEST_F(DirectoryWin32Test, CopyMoveAndDeleteWorkOnDiskAndLogFailures)
{
    mFolder->CopyFile("a.prop", "copy.prop");
    EXPECT_EQ(mScratch.Read("F/copy.prop"), "a");
    // The existing copy.prop is overwritten even though the name is spelled differently; no second
    // file named COPY.prop is made.
    mFolder->CopyFile("x.prop", "COPY.prop");
    EXPECT_EQ(mScratch.Read("F/copy.prop"), "top x") << "overwritten, under its own spelling";

    FileSys_Directory* sub = mFolder->FindDirectory("sub");
    // The third argument is the destination directory; with null the file stays in this folder.
    // Unlike CopyFile, MoveFile refuses a name that is already taken, so the second call fails and
    // leaves a.prop where it is.
    EXPECT_TRUE(mFolder->MoveFile("copy.prop", "moved.prop", sub));
    EXPECT_EQ(mScratch.Read("F/sub/moved.prop"), "top x");
    EXPECT_FALSE(mScratch.Exists("F/copy.prop"));
    EXPECT_FALSE(mFolder->MoveFile("a.prop", "x.prop", nullptr)) << "the destination exists";

    // Drops earlier output, since the lines below are compared by position. Copy and move log one
    // line each and the failed delete logs two, so the four calls give five lines.
    mConsole.Clear();
    mFolder->CopyFile("missing.prop", "other.prop");
    EXPECT_FALSE(mFolder->MoveFile("missing.prop", "other.prop", nullptr));
    mFolder->DeleteFile("missing.prop");
    mFolder->CopyFile("sub\\missing.prop", "other.prop");
    const std::vector<std::string> expected = {
        "Failed to copy file: missing.prop",
        "Failed to move file: missing.prop",
        "Unable to delete file: " + mScratch.Path("F") + "/missing.prop",
        "ERROR: (2)No such file or directory",
        "Failed to copy file: sub/missing.prop",
    };
    // An assertion and not an expectation, because the loop indexes the console lines by the
    // expected count.
    ASSERT_EQ(mConsole.Lines().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(mConsole.Lines()[i].mText, expected[i]);
    EXPECT_EQ(mConsole.Lines()[0].mChannel, "FileSystem");

    mFolder->DeleteFile("A.PROP");
    EXPECT_FALSE(mScratch.Exists("F/a.prop"));
}

TEST_F(DirectoryWin32Test, AccessTimesAndContents)
{
    EXPECT_EQ(mFolder->GetFileAccess("a.prop"), 3u);
    EXPECT_EQ(mFolder->GetFileAccess("missing"), 0u);
    // The value 2 removes the write permission and keeps the read permission; 3 gives both back.
    EXPECT_TRUE(mFolder->SetFileAccess("a.prop", 2));
    const auto perms = std::filesystem::status(mScratch.Root() / "F/a.prop").permissions();
    EXPECT_EQ(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
    EXPECT_NE(perms & std::filesystem::perms::owner_read, std::filesystem::perms::none);
    EXPECT_TRUE(mFolder->SetFileAccess("a.prop", 3));
    EXPECT_NE(std::filesystem::status(mScratch.Root() / "F/a.prop").permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);

    FileSys_Directory::FileTimes times;
    ASSERT_TRUE(mFolder->GetFileInfo("A.prop", &times));
    // 100-nanosecond intervals since 1601: 2020-01-01 is 132223104000000000.
    EXPECT_GT(times.mLastWriteTime, 132223104000000000ull);
    // Allows the creation time to lie up to one hour after the last write: 10000000 intervals make
    // a second, times 3600.
    EXPECT_GE(times.mLastWriteTime + 10000000ull * 3600, times.mCreationTime);
    EXPECT_FALSE(mFolder->GetFileInfo("missing", &times));

    // Empties the folder, sub-folders included, but keeps the folder itself. The child directories
    // have to go as well, since their folders no longer exist.
    mFolder->DeleteContents();
    EXPECT_TRUE(std::filesystem::is_directory(mScratch.Root() / "F"));
    EXPECT_TRUE(mScratch.List("F").empty());
    EXPECT_EQ(mFolder->GetChildCount(), 0);
}

// A disk folder whose listing fails (a read of its entries answering EIO)
// does not say "no file": a name as spelled is there, a name it would have
// to find in other letter case or a missing one is unknown, and the file
// system removes, copies over and makes nothing on that unknown, though a
// later folder holds the name.
TEST_F(DirectoryWin32Test, AFolderWhoseListingFailsDoesNotSayNoFile)
{
    // Folders of their own, never listed before the reads fail.
    mScratch.Write("H/x.prop", "x");
    mScratch.Write("G/g.prop", "g");
    DirectoryWin32 first(mScratch.EngineFolder("H"), false);
    DirectoryWin32 later(mScratch.EngineFolder("G"), false);
    // Indexed by the numeric value of OS::Look, so the order of these texts has to follow the
    // order of the enum.
    const char* const looks[] = {"there", "not there", "unknown"};
    auto said = [&](OS::Look look) { return std::string(looks[static_cast<int>(look)]); };
    // In a process of its own: the failure cannot be lifted.
    auto run = [&] {
        // Where the failure cannot be set up, the exit code 2 makes the expectation below fail, so
        // the test does not pass without having tested anything.
        if (!TestSupport::FailFolderReads()) {
            std::fprintf(stderr, "folder reads cannot be made to fail here\n");
            std::_Exit(2);
        }
        // The failing folder is added first, so it is asked before the one that holds g.prop.
        mFileSys.AddDirectory(&first, false);
        mFileSys.AddDirectory(&later, false);
        std::string results = "\n";
        results += "as spelled " + said(first.LookForFile("x.prop")) + " " + std::to_string(first.HasFile("x.prop")) +
                   "\n";
        results += "other case " + said(first.LookForFile("X.PROP")) + "\n";
        results += "missing " + said(first.LookForFile("missing.prop")) + " " +
                   said(mFileSys.LookForFile("missing.prop")) + " " +
                   std::to_string(mFileSys.FileExists("missing.prop")) + "\n";
        // A definite find in the second folder outweighs the unknown from the first when the
        // question is only whether the file is there.
        results += "later " + said(mFileSys.LookForFile("g.prop")) + "\n";
        // Deleting and copying are stricter than looking: the first folder might hold a g.prop of
        // its own, so neither call may act on the later one.
        mFileSys.DeleteFile("g.prop");
        mFileSys.CopyFile("g.prop", "copied.prop");
        results += "made " + std::to_string(mFileSys.CreateEmptyFile(mScratch.EngineFolder("H") + "new.prop")) + "\n";
        // The death test compares what the child process writes to stderr, so the results are
        // printed there.
        std::fputs(results.c_str(), stderr);
        // _Exit flushes no streams, so this has to be done by hand. It also runs no destructors,
        // which keeps the child from tearing down the fixture.
        std::fflush(nullptr);
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                "\nas spelled there 1\nother case unknown\nmissing unknown unknown 0\nlater there\nmade 0\n");
    // These checks run in the parent process and look at the disk, where a deletion or a copy by
    // the child would still be visible.
    EXPECT_EQ(mScratch.List("G"), std::vector<std::string>{"g.prop"});
    EXPECT_EQ(mScratch.Read("G/g.prop"), "g");
    EXPECT_EQ(mScratch.List("H"), std::vector<std::string>{"x.prop"});
}

TEST(FileSysBaseAlone, AnEmptyFileSystemAnswersNothing)
{
    FileSysBase fileSys;
    // Constructing a file system is enough to make it the one that Get returns.
    EXPECT_EQ(FileSysBase::Get(), &fileSys);
    // No directory was registered under this name, so there is nothing to switch to and the
    // current directory stays null.
    EXPECT_FALSE(fileSys.SetCurrentDirectory(FileSysBase::eToolDirectory));
    EXPECT_EQ(fileSys.GetCurrentDirectory(), nullptr);
    EXPECT_EQ(ToStd(fileSys.GetCurrentDirectoryName()), "");
    EXPECT_EQ(ToStd(fileSys.FindFirstFile("*.*")), "");
    EXPECT_EQ(fileSys.OpenFile("a.prop", FileInterface::eModeRead, 1), nullptr);
    EXPECT_EQ(fileSys.OpenFile("a.prop", FileInterface::eModeWrite, 1), nullptr) << "no directory to write in";
    EXPECT_FALSE(fileSys.FileExists(""));
    EXPECT_EQ(fileSys.GetFileAccess("a.prop"), 0u);
    EXPECT_FALSE(fileSys.CloseFile(nullptr));
    // A bare root has no folder name to create, so both forms give null.
    EXPECT_EQ(fileSys.CreateDirectory("\\"), nullptr);
    EXPECT_EQ(fileSys.CreateDirectory("C:\\"), nullptr);
    int32_t context = 0;
    EXPECT_EQ(fileSys.GetLastFileError(context), 0);
    // The context is written even when there is no error to report: it goes from 0 to 1 while the
    // returned error is 0.
    EXPECT_EQ(context, 1);
    EXPECT_FALSE(fileSys.IsRetryableMediaFlag4Error());
}

} // namespace
