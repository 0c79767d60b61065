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
#include <functional>
#include <string>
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

} // namespace
