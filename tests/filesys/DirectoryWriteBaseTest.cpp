// Disk folders below a write base (a folder others may write): a folder of
// the tree swapped for a link to a folder outside during the run. Every copy,
// move, folder creation and emptying that would reach through it is refused,
// said, and leaves the outside folder as it was.
#include "filesys/DirectoryWin32.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsPlayerTexts.h"
#include "support/ConsoleCapture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

String DiskFolder(const std::string& path)
{
    return String((path + "/").c_str());
}

TEST(DirectoryWriteBase, NothingReachesThroughAFolderSwappedForALink)
{
    struct Row {
        const char* mWhat;
        std::function<void(DirectoryWin32& root, FileSys_Directory& data, FileSys_Directory& inner)> mAct;
    };
    const Row rows[] = {
        {"a copy into the swapped folder",
         [](DirectoryWin32& root, FileSys_Directory&, FileSys_Directory&) { root.CopyFile("plain.bin", "Data\\copied.bin"); }},
        {"a copy within the swapped folder",
         [](DirectoryWin32&, FileSys_Directory& data, FileSys_Directory&) { data.CopyFile("theirs.bin", "copied.bin"); }},
        {"a move into the swapped folder",
         [](DirectoryWin32& root, FileSys_Directory&, FileSys_Directory&) { root.MoveFile("plain.bin", "Data\\moved.bin", nullptr); }},
        {"a folder made in the swapped folder",
         [](DirectoryWin32&, FileSys_Directory& data, FileSys_Directory&) { data.CreateChildDirectory("made"); }},
        {"a folder below it emptied",
         [](DirectoryWin32&, FileSys_Directory&, FileSys_Directory& inner) { inner.DeleteContents(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mWhat);
        TestSupport::ScratchFolder scratch("write_base");
        scratch.MakeFolder("User/SyncFs/Data/inner");
        scratch.Write("User/SyncFs/plain.bin", "plain");
        scratch.Write("Outside/theirs.bin", "theirs");
        scratch.Write("Outside/inner/kept.txt", "kept");
        FileSysBase fileSys;
        auto root = std::make_unique<DirectoryWin32>();
        root->SetWriteBase(DiskFolder(scratch.Path("User")));
        root->Initialize(DiskFolder(scratch.Path("User/SyncFs")), true, 0);
        FileSys_Directory* data = root->FindDirectory("Data");
        ASSERT_NE(data, nullptr);
        FileSys_Directory* inner = data->FindDirectory("inner");
        ASSERT_NE(inner, nullptr);
        // Swapped after the tree was read, as a racing user would.
        fs::remove_all(scratch.Path("User/SyncFs/Data"));
        fs::create_directory_symlink(scratch.Path("Outside"), scratch.Path("User/SyncFs/Data"));

        ConsoleCaptureBase console;
        row.mAct(*root, *data, *inner);
        EXPECT_EQ(scratch.List("Outside"), (std::vector<std::string>{"inner", "theirs.bin"}));
        EXPECT_EQ(scratch.List("Outside/inner"), std::vector<std::string>{"kept.txt"});
        EXPECT_TRUE(fs::is_symlink(scratch.Path("User/SyncFs/Data"))) << "left as it is";
        EXPECT_TRUE(console.Has(OS::GetPlayerErrorText(OS::kErrorNotOwnPlainFile)))
            << ::testing::PrintToString(console.Texts());
    }
}

// The player's folder swapped for a link during a start: the folder opened
// when the write base was set is the folder written.
TEST(DirectoryWriteBase, TheFolderOpenedOnceIsTheFolderWritten)
{
    TestSupport::ScratchFolder scratch("write_base");
    scratch.MakeFolder("User");
    scratch.MakeFolder("Outside");
    FileSysBase fileSys;
    auto user = std::make_unique<DirectoryWin32>();
    user->SetWriteBase(DiskFolder(scratch.Path("User")));
    user->Initialize(DiskFolder(scratch.Path("User")), true, 0);
    fs::rename(scratch.Path("User"), scratch.Path("Opened"));
    fs::create_directory_symlink(scratch.Path("Outside"), scratch.Path("User"));

    FileInterface* file = user->OpenFile("A.save", FileInterface::eModeWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write("new", 3), 3);
    EXPECT_TRUE(user->CloseFile(file));
    user->CreateChildDirectory("Saves");
    EXPECT_TRUE(scratch.List("Outside").empty());
    EXPECT_EQ(scratch.Read("Opened/A.save"), "new");
    EXPECT_TRUE(fs::is_directory(scratch.Path("Opened/Saves")));
}

} // namespace
