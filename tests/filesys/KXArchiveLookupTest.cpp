// Archive lookups: lower-cased names, the choice among duplicates, the parent
// global archive, listings, disabling, mounting from a disk folder, and the
// global archives of start-up and shutdown.
#include "ArchiveFixture.h"
#include "FileSysTestUtil.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "filesys/KXArchive.h"

#include <gtest/gtest.h>

using namespace ArchiveFixture;
using FileSysTest::ToStd;

namespace {

// Reads the whole file with one Read call and closes it through its own directory, so the pointer
// is dead for the caller afterwards. A null pointer gives "<null>", which makes a failed lookup
// show up as a text mismatch instead of a crash.
std::string ReadAll(FileInterface* file)
{
    if (file == nullptr)
        return "<null>";
    std::string out(static_cast<size_t>(file->GetSize()), '\0');
    int64_t got = file->Read(out.data(), static_cast<int64_t>(out.size()));
    // A short read shortens the string, so missing bytes fail the comparison rather than passing
    // as trailing zeros.
    out.resize(static_cast<size_t>(got));
    file->GetDirectory()->CloseFile(file);
    return out;
}

// Gives only the file bytes; the caller still has to mount them or write them to disk. The 1 KB
// chunk size matters when mode 2 is asked for.
Bytes ArchiveOf(const std::vector<Entry>& entries, uint32_t mode = 1)
{
    Layout layout;
    layout.mMode = mode;
    layout.mChunkSizeKB = 1;
    layout.mEntries = entries;
    return Build(layout).mFile;
}

TEST(ArchiveLookupTest, NamesAreLowerCasedAndNeverCarryAFolder)
{
    // The second name is stored with a capital on purpose. A request is lower-cased before the
    // search, so "Upper.txt" is looked up as "upper.txt" and cannot equal the stored name.
    auto archive = OpenArchive(ArchiveOf({{"foo.d3dtx", Text("texture"), -1}, {"Upper.txt", Text("u"), -1}}));
    EXPECT_EQ(ReadAll(archive->OpenFile("Foo.D3DTX", 2)), "texture");
    EXPECT_EQ(archive->OpenFile("textures\\foo.d3dtx", 2), nullptr) << "a folder part never matches";
    EXPECT_EQ(archive->OpenFile("Upper.txt", 2), nullptr) << "an upper-case entry name is never found";
    EXPECT_EQ(archive->OpenFile("foo.d3dtx", 1), nullptr) << "no writing";
    EXPECT_EQ(archive->FindDirectoryOf("FOO.d3dtx"), archive.get());
    EXPECT_FALSE(archive->HasFile("foo.d3dtx"));
    EXPECT_EQ(archive->GetFileAccess("foo.d3dtx"), 2u);
    // The mask is replaced in place by the name of the entry it matches, and its upper-case
    // extension does not hinder the match.
    String name("f*.D3DTX");
    EXPECT_TRUE(archive->QualifyPathName(name));
    EXPECT_EQ(ToStd(name), "foo.d3dtx");
}

TEST(ArchiveLookupTest, DuplicateNameOpensTheCopyNearestTheDataFilePosition)
{
    CountingFile* file = nullptr;
    auto archive = OpenArchive(ArchiveOf({{"a.prop", Text("near"), 100}, {"a.prop", Text("far"), 5000}}), "dup.kxarch",
                               &file);
    // Entry offsets count from the start of the data while Seek takes a position in the whole
    // file, so each case below adds this value.
    const int32_t start = archive->GetDataStart();
    // The smaller distance wins: at 4900 the copies lie 4800 and 100 bytes away, so 5000 is
    // chosen. At 2550 both are 2450 away and the tie goes to the copy at 100, the first in the
    // table.
    const struct {
        int64_t mPosition;
        int32_t mOffset;
    } cases[] = {{4900, 5000}, {0, 100}, {2550, 100}, {5000, 5000}, {9000, 5000}};
    for (const auto& c : cases) {
        file->Seek(start + c.mPosition, 0);
        const KXArchive::FileInfo* info = archive->FindEntry("A.prop");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mOffset, c.mOffset) << "data file at " << c.mPosition;
    }
    // The position left by the last case would select the far copy; going back to the data start
    // makes the near one win.
    file->Seek(start, 0);
    EXPECT_EQ(ReadAll(archive->OpenFile("a.prop", 2)), "near");
}

TEST(ArchiveLookupTest, DisabledArchiveAnswersAsForMissingNames)
{
    auto archive = OpenArchive(ArchiveOf({{"a.prop", Text("a"), -1}}), "off.kxarch");
    // Disabling hides the entries without dropping them: the same archive object serves them again
    // once it is enabled below.
    archive->SetDisabled(true, false, String());
    EXPECT_EQ(archive->OpenFile("a.prop", 2), nullptr);
    EXPECT_EQ(archive->FindDirectoryOf("a.prop"), nullptr);
    EXPECT_EQ(archive->FindDirectory("off.kxarch\\"), nullptr);
    String name("a.prop");
    EXPECT_FALSE(archive->QualifyPathName(name));
    EXPECT_EQ(ToStd(archive->FindFirstFile("*")), "");
    archive->SetDisabled(false, false, String());
    EXPECT_EQ(ReadAll(archive->OpenFile("a.prop", 2)), "a");
    EXPECT_EQ(archive->FindDirectory("OFF.kxarch\\"), archive.get());
}

// Global archives given as parents by their file names.
class ArchiveParentTest : public ::testing::Test {
protected:
    // The global flag is set only after opening, so the archive looks for its own parent as an
    // ordinary one. Archives opened later can then find it, which is why the tests create their
    // globals first.
    std::unique_ptr<KXArchive> Global(const char* name, const std::vector<Entry>& entries)
    {
        auto archive = OpenArchive(ArchiveOf(entries, 2), name);
        archive->SetGlobal(true);
        return archive;
    }
};

TEST_F(ArchiveParentTest, ArchiveTakesTheGlobalWhoseSuffixItsNameHolds)
{
    FileSysTest::ConsoleCapture console;
    // The suffix is what follows "global" in the file name, here "_a.kxarch". It is found in
    // "level_a.kxarch" but not in "level_A.kxarch" or "level_c.kxarch".
    auto globalA = Global("x\\global_a.kxarch", {{"shared.prop", Text("from a"), -1}});
    auto globalB = Global("x\\global_b.kxarch", {{"shared.prop", Text("from b"), -1}});
    auto levelB = OpenArchive(ArchiveOf({{"own.prop", Text("own")}}), "y\\level_b.kxarch");
    auto levelA = OpenArchive(ArchiveOf({{"shared.prop", Text("level's own")}}), "y\\level_a.kxarch");
    auto levelC = OpenArchive(ArchiveOf({}), "y\\level_c.kxarch");
    auto upper = OpenArchive(ArchiveOf({}), "y\\level_A.kxarch");
    EXPECT_EQ(levelB->GetParent(), globalB.get());
    EXPECT_EQ(levelA->GetParent(), globalA.get());
    EXPECT_EQ(levelC->GetParent(), nullptr);
    EXPECT_EQ(upper->GetParent(), nullptr) << "suffixes compare with case";
    EXPECT_GE(console.Count("Checking global archive with suffix _b.kxarch..."), 1);
    // One match each for level_b and level_a; the lower bound leaves room for further messages.
    EXPECT_GE(console.Count("Match! Setting as parent..."), 2);

    EXPECT_EQ(ReadAll(levelB->OpenFile("shared.prop", 2)), "from b") << "a miss goes to the parent";
    EXPECT_EQ(ReadAll(levelA->OpenFile("shared.prop", 2)), "level's own") << "a hit never reaches the parent";
    EXPECT_EQ(levelB->FindDirectoryOf("shared.prop"), globalB.get());
    EXPECT_EQ(levelC->OpenFile("shared.prop", 2), nullptr);

    // The map is keyed by file name, so shared.prop can appear just once although both the archive
    // and its parent hold it. The value tells which of the two supplied it.
    Map<String, String> files;
    levelA->GetFiles(&files, "*.prop");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ToStd(files.begin()->second), "y\\level_a.kxarch\\shared.prop") << "the archive hides its parent";
}

TEST_F(ArchiveParentTest, ListingRunsThroughTheArchiveThenItsParent)
{
    auto global = Global("global_menu.kxarch", {{"b.prop", Text("b")}, {"z.txt", Text("z")}, {"c.prop", Text("c")}});
    auto archive = OpenArchive(ArchiveOf({{"y.prop", Text("y")}, {"x.prop", Text("x")}}), "ui_menu.kxarch");
    ASSERT_EQ(archive->GetParent(), global.get());
    std::vector<std::string> names;
    // An empty name ends the walk. The first call uses an upper-case mask and the later ones a
    // lower-case mask, so the loop also shows that masks ignore case.
    for (String name = archive->FindFirstFile("*.PROP"); !name.empty(); name = archive->FindNextFile("*.prop"))
        names.push_back(ToStd(name));
    // Names are sorted within each archive, not across both: x.prop and y.prop come before b.prop
    // because the archive's own entries go first. z.txt is left out by the mask.
    EXPECT_EQ(names, (std::vector<std::string>{"x.prop", "y.prop", "b.prop", "c.prop"}));
    Set<String> all;
    archive->GetFileNames(&all, "*");
    // Two entries of the archive's own plus three of the global, with z.txt now included.
    EXPECT_EQ(all.size(), 5u);
    auto plain = OpenArchive(ArchiveOf({}), "menu.kxarch");
    EXPECT_EQ(plain->GetParent(), nullptr) << "the underscore is part of the suffix";
}

TEST_F(ArchiveParentTest, LaterGlobalTakesAnEarlierOneAsParent)
{
    auto global = Global("global.kxarch", {{"a.prop", Text("a")}});
    // Its name contains ".kxarch", the whole suffix of the first global, so it gets a parent while
    // being opened. Its own suffix "_x.kxarch" does not occur in "level.kxarch".
    auto second = Global("global_x.kxarch", {});
    EXPECT_EQ(second->GetParent(), global.get()) << "suffix .kxarch matches every name";
    auto archive = OpenArchive(ArchiveOf({{"b.prop", Text("b")}}), "level.kxarch");
    EXPECT_EQ(archive->GetParent(), global.get()) << "the first global in list order wins";
}

TEST_F(ArchiveParentTest, ShutdownClearsParentsAndDeletesGlobals)
{
    // ShutdownAll deletes global archives, so the unique_ptr has to give up ownership here or the
    // object would be deleted twice.
    KXArchive* global = Global("global.kxarch", {{"a.prop", Text("a")}}).release();
    auto archive = OpenArchive(ArchiveOf({}), "level.kxarch");
    ASSERT_EQ(archive->GetParent(), global);
    KXArchive::ShutdownAll();
    EXPECT_EQ(archive->GetParent(), nullptr);
    // The ordinary archive is still alive and owned by this test, so the list need not be empty;
    // it must only hold no globals.
    for (KXArchive* a = KXArchive::GetArchiveList().GetHead(); a != nullptr; a = LinkedList<KXArchive, 0>::GetNext(a))
        EXPECT_FALSE(a->IsGlobal());
}

// Disk: a folder mounts its "*.kxarch" files; global archives at start-up.
class ArchiveDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mFileSys = std::make_unique<FileSysBase>();
        KXArchive::RegisterMountFunction();
    }
    // The loop relies on a directory leaving the search list when it is deleted, and so needs the
    // file system object alive. Clearing the mount function keeps the registration from reaching
    // later tests.
    void TearDown() override
    {
        KXArchive::ShutdownAll();
        // Directories added to the search list are the caller's to delete.
        while (FileSys_Directory* directory = mFileSys->GetDirectories().GetHead())
            delete directory;
        FileSys_Directory::SetMountFunction(FileSys_Directory::eMountKXArchive, nullptr);
    }
    void WriteArchive(const std::string& relative, const Bytes& bytes)
    {
        mScratch.Write(relative, std::string(bytes.begin(), bytes.end()));
    }

    // Declared before the file system so that it is destroyed after it.
    FileSysTest::ScratchFolder mScratch;
    std::unique_ptr<FileSysBase> mFileSys;
};

TEST_F(ArchiveDiskTest, FolderMountsArchivesThatReadTheirOwnFiles)
{
    // Both folders hold a pack.kxarch, in different modes and with different entries, so mixing up
    // the two files would show in the lookups below.
    WriteArchive("a/pack.kxarch", ArchiveOf({{"one.prop", PatternBytes(5000, 1)}}, 2));
    WriteArchive("b/pack.kxarch", ArchiveOf({{"two.prop", Text("two")}}, 1));
    DirectoryWin32 a(mScratch.EngineFolder("a"), true);
    DirectoryWin32 b(mScratch.EngineFolder("b"), true);
    a.MountArchives();
    b.MountArchives();
    FileSys_Directory* one = a.FindDirectoryOf("ONE.prop");
    ASSERT_NE(one, nullptr);
    const std::string content = ReadAll(one->OpenFile("one.prop", 2));
    const Bytes expected = PatternBytes(5000, 1);
    EXPECT_EQ(content, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(ReadAll(b.FindDirectoryOf("two.prop")->OpenFile("two.prop", 2)), "two")
        << "an archive of the same file name in another folder reads its own file";
    EXPECT_EQ(ToStd(one->GetName()), ToStd(mScratch.EngineFolder("a")) + "pack.kxarch\\");
}

TEST_F(ArchiveDiskTest, MissingArchiveFileSaysSoAndHasNoEntries)
{
    FileSysTest::ConsoleCapture console;
    KXArchive archive;
    const String path = mScratch.EngineFolder() + "absent.kxarch";
    archive.Open(path);
    EXPECT_TRUE(archive.GetEntries().empty());
    EXPECT_EQ(console.Count("Failed to open archive: \"" + mScratch.Path("absent.kxarch") + "\"."), 1);
}

TEST_F(ArchiveDiskTest, GlobalArchivesAreOpenedAndBecomeParents)
{
    WriteArchive("global/global_menu.kxarch", ArchiveOf({{"menu.prop", Text("menu")}}));
    WriteArchive("global/readme.kxarch", ArchiveOf({}));
    FileSysTest::ConsoleCapture console;
    // Takes the parent folder and searches the "global" folder inside it. TearDown deletes the
    // returned directory through the search list.
    FileSys_Directory* folder = InitGlobalArchives(mScratch.EngineFolder());
    ASSERT_NE(folder, nullptr) << "the folder stays in the search list; the caller deletes it";
    EXPECT_EQ(mFileSys->GetDirectories().GetHead(), folder);
    EXPECT_EQ(console.Count("Found global archive: global_menu.kxarch"), 1);
    EXPECT_EQ(console.Count("Found global archives...adding global directory"), 1);
    // Written outside the global folder and opened by its full path; the "_menu.kxarch" in its
    // name links it to global_menu.kxarch.
    WriteArchive("ui_menu.kxarch", ArchiveOf({}));
    KXArchive level;
    level.Open(mScratch.EngineFolder() + "ui_menu.kxarch");
    ASSERT_NE(level.GetParent(), nullptr);
    EXPECT_TRUE(level.GetParent()->IsGlobal());
    EXPECT_EQ(ReadAll(level.OpenFile("menu.prop", 2)), "menu");
}

TEST_F(ArchiveDiskTest, NoGlobalArchivesDropsTheFolderAgain)
{
    // The folder exists but is empty, so the result comes from finding no archives and not from a
    // missing folder.
    mScratch.MakeFolder("global");
    FileSysTest::ConsoleCapture console;
    EXPECT_EQ(InitGlobalArchives(mScratch.EngineFolder()), nullptr);
    EXPECT_EQ(console.Count("No global archives found"), 1);
    EXPECT_TRUE(mFileSys->GetDirectories().IsEmpty());
}

} // namespace
