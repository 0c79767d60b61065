// Writes below a folder (OsWriteBelow.h) with links and other files planted
// where they go: each is refused and left as it is; plain files of our own
// are written, moved and removed as by the ordinary calls.
#include "platform/os/OsWriteBelow.h"

#include "support/MachineLacks.h"
#include "support/OrdinaryUser.h"
#include "support/ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class OsWriteBelow : public ::testing::Test {
protected:
    void SetUp() override
    {
        mScratch.MakeFolder("User/Temp");
        mScratch.MakeFolder("Home");
        mScratch.Write("User/Victim.save", "0123456789");
    }

    std::string Base() const { return mScratch.Path("User"); }
    std::string In(const std::string& relative) const { return mScratch.Path("User/" + relative); }

    // Appends through the layer; true when it opened.
    bool Append(const std::string& relative, OS::FileCreation creation)
    {
        OS::FileHandle* file = OS::OpenFileBelow(Base().c_str(), In(relative).c_str(),
                                                 OS::eFileAccessRead | OS::eFileAccessWrite, creation);
        if (file == nullptr)
            return false;
        OS::SeekFile(file, 0, 2);
        EXPECT_EQ(OS::WriteFile(file, "xyz", 3), 3);
        EXPECT_TRUE(OS::CloseFile(file));
        return true;
    }

    TestSupport::ScratchFolder mScratch{"write_below"};
};

TEST_F(OsWriteBelow, PlantedFilesAreRefusedAndLeftAsTheyAre)
{
    struct Row {
        const char* mWhat;
        const char* mPlanted; // under User
        std::function<void(const std::string& planted)> mPlant;
    };
    const std::string victim = mScratch.Path("User/Victim.save");
    const Row rows[] = {
        {"a link to the save", "Temp/a", [&](const std::string& p) { fs::create_symlink(victim, p); }},
        {"a dangling link", "Temp/a", [&](const std::string& p) { fs::create_symlink(mScratch.Path("User/New.save"), p); }},
        {"a second name of the save", "Temp/a", [&](const std::string& p) { fs::create_hard_link(victim, p); }},
        {"a named pipe", "Temp/a", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", "Temp/a", [](const std::string& p) { fs::create_directory(p); }},
        {"a linked folder on the way", "Temp/sub", [&](const std::string& p) { fs::create_directory_symlink(mScratch.Path("Home"), p); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mWhat);
        const std::string planted = In(row.mPlanted);
        row.mPlant(planted);
        const std::string target = std::string(row.mPlanted) == "Temp/sub" ? "Temp/sub/a" : "Temp/a";
        for (OS::FileCreation creation : {OS::eFileOpenExisting, OS::eFileOpenAlways, OS::eFileCreateAlways}) {
            EXPECT_FALSE(Append(target, creation)) << creation;
        }
        // Neither onto it (or through it) nor it away.
        mScratch.Write("User/Temp/plain", "p");
        EXPECT_FALSE(OS::MoveFileBelow(Base().c_str(), In("Temp/plain").c_str(), In(target).c_str()));
        EXPECT_FALSE(OS::MoveFileBelow(Base().c_str(), In(target).c_str(), In("Temp/moved").c_str()));
        EXPECT_FALSE(OS::DeleteFileBelow(Base().c_str(), In(target).c_str()));
        EXPECT_EQ(mScratch.Read("User/Victim.save"), "0123456789");
        EXPECT_FALSE(mScratch.Exists("User/New.save"));
        EXPECT_TRUE(mScratch.List("Home").empty());
        EXPECT_TRUE(fs::exists(fs::symlink_status(planted))) << "left as it is";
        fs::remove(In("Temp/plain"));
        fs::remove(planted);
    }
}

// Run as root or as an ordinary user alike: the file is made another user's
// in a child of its own (tests/support/OrdinaryUser.h).
TEST_F(OsWriteBelow, AnotherUsersFileIsRefused)
{
    if (!TestSupport::CanMakeAnotherUsersFile())
        SKIP_MACHINE_LACKS("user namespaces of an ordinary user's own (or a system file of another owner)");
    mScratch.Write("User/Temp/theirs", "t");
    // In a folder others may write (a shared game folder) it is theirs; in
    // the player's own, a whole-file write may replace it (OS::IsUsersOwn).
    ASSERT_EQ(chmod(In("Temp").c_str(), 0777), 0);
    auto run = [&] {
        if (!TestSupport::MakeAnotherUsersFile(In("Temp/theirs"))) {
            std::fprintf(stderr, "the case cannot be set up here\n");
            std::_Exit(2);
        }
        const std::string before = mScratch.Read("User/Temp/theirs");
        const bool appended = Append("Temp/theirs", OS::eFileOpenAlways);
        const int error = OS::GetLastError();
        const bool replaced = Append("Temp/theirs", OS::eFileCreateAlways);
        std::fprintf(stderr, "\nappended %d, error %#x, replaced %d, bytes kept %d\n", appended, error, replaced,
                     mScratch.Read("User/Temp/theirs") == before);
        std::fflush(nullptr);
        std::_Exit(0);
    };
    char expected[80];
    std::snprintf(expected, sizeof expected, "\nappended 0, error %#x, replaced 0, bytes kept 1\n",
                  OS::kErrorNotOwnPlainFile);
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), ::testing::HasSubstr(expected));
    EXPECT_EQ(mScratch.Read("User/Temp/theirs"), "t");
    ASSERT_EQ(chmod(In("Temp").c_str(), 0755), 0);
    EXPECT_TRUE(Append("Temp/theirs", OS::eFileCreateAlways));
    EXPECT_EQ(mScratch.Read("User/Temp/theirs"), "xyz");
}

TEST_F(OsWriteBelow, PlainFilesOfOurOwnAreWrittenMovedAndRemoved)
{
    EXPECT_TRUE(Append("Temp/a", OS::eFileOpenAlways));
    EXPECT_TRUE(Append("Temp/a", OS::eFileOpenAlways));
    EXPECT_EQ(mScratch.Read("User/Temp/a"), "xyzxyz");
    // A whole-file write replaces the file when it closes.
    EXPECT_TRUE(Append("Temp/a", OS::eFileCreateAlways));
    EXPECT_EQ(mScratch.Read("User/Temp/a"), "xyz");
    EXPECT_EQ(mScratch.List("User/Temp"), std::vector<std::string>{"a"});
    // Names resolve without regard to case, as everywhere.
    EXPECT_TRUE(OS::MoveFileBelow(Base().c_str(), In("TEMP/A").c_str(), In("b").c_str()));
    EXPECT_EQ(mScratch.Read("User/b"), "xyz");
    mScratch.Write("User/c", "c");
    EXPECT_FALSE(OS::MoveFileBelow(Base().c_str(), In("b").c_str(), In("C").c_str())) << "the destination exists";
    EXPECT_TRUE(OS::DeleteFileBelow(Base().c_str(), In("b").c_str()));
    EXPECT_FALSE(mScratch.Exists("User/b"));
    // Nothing outside the base.
    EXPECT_FALSE(Append("../Home/x", OS::eFileOpenAlways));
    EXPECT_FALSE(OS::OpenFileBelow(Base().c_str(), mScratch.Path("Home/x").c_str(), OS::eFileAccessWrite, OS::eFileOpenAlways));
    EXPECT_TRUE(mScratch.List("Home").empty());
}

// The look before an open and the open itself are two calls: a file swapped
// in between is refused by the open (no link followed, and the file opened
// is checked to be the player's own regular one with one name).
TEST_F(OsWriteBelow, AFileSwappedBetweenTheLookAndTheOpenIsRefused)
{
    struct Row {
        const char* mWhat;
        void (*mPlant)(const std::string& victim, const std::string& at);
        bool mbRootOnly;
    };
    const Row rows[] = {
        {"a link to the save", [](const std::string& victim, const std::string& at) { fs::create_symlink(victim, at); }, false},
        {"a second name of the save", [](const std::string& victim, const std::string& at) { fs::create_hard_link(victim, at); }, false},
        {"another user's file",
         [](const std::string&, const std::string& at) {
             std::ofstream(at) << "t";
             ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
         },
         true},
    };
    static const Row* sRow = nullptr;
    static std::string sVictim;
    sVictim = mScratch.Path("User/Victim.save");
    OS::SetBelowOpenHook([](const char* diskPath) {
        fs::remove(diskPath);
        sRow->mPlant(sVictim, diskPath);
    });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mWhat);
        if (row.mbRootOnly && geteuid() != 0)
            continue;
        sRow = &row;
        for (OS::FileCreation creation : {OS::eFileOpenExisting, OS::eFileOpenAlways}) {
            mScratch.Write("User/Temp/a", "mine");
            EXPECT_FALSE(Append("Temp/a", creation)) << creation;
            EXPECT_EQ(OS::GetLastError(), OS::kErrorNotOwnPlainFile);
            EXPECT_EQ(mScratch.Read("User/Victim.save"), "0123456789");
            fs::remove(In("Temp/a"));
        }
        // What was checked is what moves: the swapped file goes back and
        // nothing arrives.
        mScratch.Write("User/Temp/a", "mine");
        EXPECT_FALSE(OS::MoveFileBelow(Base().c_str(), In("Temp/a").c_str(), In("moved").c_str()));
        EXPECT_EQ(OS::GetLastError(), OS::kErrorNotOwnPlainFile);
        EXPECT_FALSE(fs::exists(fs::symlink_status(In("moved"))));
        EXPECT_TRUE(fs::exists(fs::symlink_status(In("Temp/a"))));
        fs::remove(In("Temp/a"));
    }
    OS::SetBelowOpenHook(nullptr);
}

// The bytes checked are the bytes the disk is given: a NUL would cut the
// name after the check, a control character or a dot name reads otherwise.
TEST_F(OsWriteBelow, NamesTheDiskWouldReadOtherwiseAreRefused)
{
    struct Row {
        std::string mName;
        OS::NameFault mFault;
    };
    const Row rows[] = {
        {std::string("Victim.save\0.txt", 16), OS::NameFault::eNul},
        {std::string("Temp/Victim.save\0.txt", 21), OS::NameFault::eNul},
        {"new\x01.save", OS::NameFault::eControl},
        {"new\x7f.save", OS::NameFault::eControl},
        {"Temp/../Victim.save", OS::NameFault::eDotName},
        {"./Victim.save", OS::NameFault::eDotName},
        {"Temp//a", OS::NameFault::eEmpty},
        {"", OS::NameFault::eEmpty},
    };
    const std::shared_ptr<OS::Folder> folder = OS::Folder::Open(Base().c_str());
    ASSERT_NE(folder, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.mName));
        EXPECT_EQ(OS::CheckBelowName(row.mName), row.mFault);
        EXPECT_EQ(folder->OpenFile(row.mName, OS::eFileAccessWrite, OS::eFileOpenAlways), nullptr);
        EXPECT_EQ(OS::GetLastError(), OS::kErrorBadName);
        EXPECT_FALSE(folder->CopyFile("Victim.save", row.mName));
        EXPECT_FALSE(folder->CreateFolder(row.mName));
        EXPECT_FALSE(folder->DeleteFile(row.mName));
        EXPECT_EQ(mScratch.Read("User/Victim.save"), "0123456789");
        EXPECT_EQ(mScratch.List("User"), (std::vector<std::string>{"Temp", "Victim.save"}));
    }
    // One component holds no separator.
    EXPECT_EQ(OS::CheckComponentName("a/b"), OS::NameFault::eSeparator);
    EXPECT_EQ(OS::CheckComponentName("a\\b"), OS::NameFault::eSeparator);
    // Paths of the engine's are refused at resolution too.
    EXPECT_FALSE(OS::PathExists(In("Victim.save\x02").c_str()));
    EXPECT_EQ(OS::GetLastError(), OS::kErrorBadName);
}

// The folder opened once is the folder written: the base swapped for a link
// afterwards (the documents folder during a start) leads nowhere else.
TEST_F(OsWriteBelow, TheFolderOpenedOnceIsTheFolderWritten)
{
    const std::shared_ptr<OS::Folder> folder = OS::Folder::Open(Base().c_str());
    ASSERT_NE(folder, nullptr);
    fs::rename(Base(), mScratch.Path("Moved"));
    fs::create_directory_symlink(mScratch.Path("Home"), Base());
    OS::FileHandle* file = folder->OpenFile("New.save", OS::eFileAccessWrite, OS::eFileCreateAlways);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OS::WriteFile(file, "new", 3), 3);
    EXPECT_TRUE(OS::CloseFile(file));
    EXPECT_TRUE(folder->CreateFolder("Made"));
    EXPECT_TRUE(mScratch.List("Home").empty());
    EXPECT_EQ(mScratch.Read("Moved/New.save"), "new");
    EXPECT_TRUE(fs::is_directory(mScratch.Path("Moved/Made")));
}

// Two names that differ only in case are two files to the handle.
TEST_F(OsWriteBelow, NamesAreActedOnExactlyAsSpelled)
{
    mScratch.Write("User/A.save", "upper");
    mScratch.Write("User/a.save", "lower");
    const std::shared_ptr<OS::Folder> folder = OS::Folder::Open(Base().c_str());
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(folder->CopyFile("Victim.save", "A.save"));
    EXPECT_TRUE(folder->MoveFile("a.save", *folder, "a.save.kept"));
    EXPECT_EQ(mScratch.Read("User/A.save"), "0123456789");
    EXPECT_EQ(mScratch.Read("User/a.save.kept"), "lower");
    EXPECT_TRUE(folder->DeleteFile("A.save"));
    EXPECT_FALSE(folder->DeleteFile("A.SAVE"));
    EXPECT_EQ(OS::GetLastError(), ENOENT);
    OS::PathInfo info;
    EXPECT_EQ(folder->LookAt("a.save", info), OS::Look::eNotThere);
    EXPECT_EQ(folder->LookAt("a.save.kept", info), OS::Look::eThere);
    EXPECT_EQ(info.mKind, OS::PathInfo::eFile);
    EXPECT_EQ(info.mSize, 5u);
}

} // namespace
