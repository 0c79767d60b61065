// User folders after the XDG rules: which variable or file wins, what counts
// as unset, and the documents folder made on request.
#include "platform/os/OsUserFolders.h"

#include "platform/os/OsTestSupport.h"
#include "support/SystemCallFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class OsUserFoldersTest : public ::testing::Test {
protected:
    std::string Home() const { return mHome.mScratch.Path("home"); }
    std::string Scratch(const std::string& relative) const { return mHome.mScratch.Path(relative); }

    OsTest::IsolatedHome mHome;
};

TEST_F(OsUserFoldersTest, BaseFoldersFollowVariablesOrDefaults)
{
    EXPECT_EQ(OS::GetHomeFolder(), Home());
    EXPECT_EQ(OS::GetConfigFolder(), Home() + "/.config");
    EXPECT_EQ(OS::GetApplicationDataFolder(), Home() + "/.local/share");
    EXPECT_EQ(OS::GetRuntimeFolder(), Home() + "/.config");

    mHome.mEnvironment.Set("XDG_CONFIG_HOME", Scratch("cfg") + "/");
    mHome.mEnvironment.Set("XDG_DATA_HOME", Scratch("data"));
    mHome.mEnvironment.Set("XDG_RUNTIME_DIR", Scratch("run"));
    EXPECT_EQ(OS::GetConfigFolder(), Scratch("cfg"));
    EXPECT_EQ(OS::GetApplicationDataFolder(), Scratch("data"));
    EXPECT_EQ(OS::GetRuntimeFolder(), Scratch("run"));

    // Relative values are not paths the rules accept.
    mHome.mEnvironment.Set("XDG_CONFIG_HOME", "relative/cfg");
    mHome.mEnvironment.Set("XDG_DATA_HOME", "");
    mHome.mEnvironment.Unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(OS::GetConfigFolder(), Home() + "/.config");
    EXPECT_EQ(OS::GetApplicationDataFolder(), Home() + "/.local/share");
    EXPECT_EQ(OS::GetRuntimeFolder(), Home() + "/.config");
}

TEST_F(OsUserFoldersTest, DocumentsFolderSources)
{
    struct Case {
        const char* mLabel;
        std::string mVariable;  // XDG_DOCUMENTS_DIR, empty: unset
        std::string mUserDirs;  // content of user-dirs.dirs, empty: no file
        std::string mExpected;  // relative to the scratch folder
    } cases[] = {
        {"variable wins", Scratch("vardocs"), "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "vardocs"},
        {"user-dirs with $HOME", "", "# c\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n",
         "home/Docs"},
        {"user-dirs absolute", "", "  XDG_DOCUMENTS_DIR=\"" + Scratch("abs") + "/\"\n", "abs"},
        {"user-dirs relative ignored", "", "XDG_DOCUMENTS_DIR=\"Docs\"\n", "home/Documents"},
        {"user-dirs unquoted ignored", "", "XDG_DOCUMENTS_DIR=$HOME/Docs\n", "home/Documents"},
        {"no file", "", "", "home/Documents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        if (c.mVariable.empty())
            mHome.mEnvironment.Unset("XDG_DOCUMENTS_DIR");
        else
            mHome.mEnvironment.Set("XDG_DOCUMENTS_DIR", c.mVariable);
        std::filesystem::remove(Scratch("home/.config/user-dirs.dirs"));
        std::filesystem::remove_all(Scratch(c.mExpected));
        if (!c.mUserDirs.empty())
            mHome.mScratch.Write("home/.config/user-dirs.dirs", c.mUserDirs);

        // Not there yet: found only when it may be made.
        EXPECT_EQ(OS::GetDocumentsFolder(false), "");
        EXPECT_EQ(OS::GetDocumentsFolder(true), Scratch(c.mExpected));
        EXPECT_TRUE(mHome.mScratch.IsFolder(c.mExpected));
        EXPECT_EQ(OS::GetDocumentsFolder(false), Scratch(c.mExpected));
    }
}

// user-dirs.dirs is read only as a regular file of at most 64 KiB: a pipe
// there (which an open to read would wait on), a link to a device without
// end, or a longer file is passed over for ~/Documents. Each row runs in a
// child that an alarm ends should the read wait or grow.
TEST_F(OsUserFoldersTest, UserDirsIsReadOnlyAsASmallRegularFile)
{
    const std::string line = "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
    // Comment lines that fill a file to a size.
    auto filled = [&](size_t size) {
        std::string text = line;
        while (text.size() < size)
            text += std::string(std::min<size_t>(size - text.size(), 80) - 1, '#') + "\n";
        return text;
    };
    enum class Kind { eFile, ePipe, eDeviceLink };
    const struct {
        const char* mLabel;
        Kind mKind;
        std::string mContent;
        const char* mExpected;
    } cases[] = {
        {"a named pipe", Kind::ePipe, "", "home/Documents"},
        {"a link to /dev/zero", Kind::eDeviceLink, "", "home/Documents"},
        {"one byte over the bound", Kind::eFile, filled(64 * 1024 + 1), "home/Documents"},
        {"at the bound", Kind::eFile, filled(64 * 1024), "home/Docs"},
    };
    const std::string userDirs = Scratch("home/.config/user-dirs.dirs");
    mHome.mScratch.MakeFolder("home/.config");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mLabel);
        std::filesystem::remove(userDirs);
        switch (c.mKind) {
        case Kind::ePipe: ASSERT_EQ(mkfifo(userDirs.c_str(), 0600), 0); break;
        case Kind::eDeviceLink: std::filesystem::create_symlink("/dev/zero", userDirs); break;
        case Kind::eFile:
            mHome.mScratch.Write("home/.config/user-dirs.dirs", c.mContent);
            ASSERT_EQ(std::filesystem::file_size(userDirs), c.mContent.size());
            break;
        }
        auto run = [] {
            alarm(5);
            std::fprintf(stderr, "\n[%s]\n", OS::GetDocumentsFolder(true).c_str());
            std::fflush(nullptr);
            std::_Exit(0);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), ::testing::HasSubstr("\n[" + Scratch(c.mExpected) + "]\n"));
    }
    std::filesystem::remove(userDirs);
}

// A look that fails is no answer: a read of user-dirs.dirs that fails
// (which may name another folder) or a failed look at the documents folder
// leaves the folder unknown, and none is made in its stead.
TEST_F(OsUserFoldersTest, ADocumentsFolderThatCannotBeLookedAtIsUnknown)
{
    const std::string userDirs = Scratch("home/.config/user-dirs.dirs");
    mHome.mScratch.Write("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    mHome.mScratch.MakeFolder("home/Docs");
    const struct {
        const char* mLabel;
        bool (*mFail)();
        // Named by XDG_DOCUMENTS_DIR rather than by user-dirs.dirs.
        bool mbVariable;
        std::string mExpected;
    } cases[] = {
        {"user-dirs.dirs cannot be read", &TestSupport::FailFileReads, false, "unknown " + userDirs},
        {"the folder cannot be looked at", [] { return TestSupport::FailPathLooks(0); }, true,
         "unknown " + Scratch("home/Docs")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mLabel);
        if (c.mbVariable)
            mHome.mEnvironment.Set("XDG_DOCUMENTS_DIR", Scratch("home/Docs"));
        else
            mHome.mEnvironment.Unset("XDG_DOCUMENTS_DIR");
        auto run = [&] {
            if (!c.mFail()) {
                std::fprintf(stderr, "the failure cannot be set up here\n");
                std::_Exit(2);
            }
            std::string path;
            const OS::Look look = OS::LookForDocumentsFolder(true, path);
            std::fprintf(stderr, "\n%s %s [%s]\n", look == OS::Look::eUnknown ? "unknown" : "known", path.c_str(),
                         OS::GetDocumentsFolder(true).c_str());
            std::fflush(nullptr);
            std::_Exit(0);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), ::testing::HasSubstr("\n" + c.mExpected + " []\n"));
    }
    EXPECT_EQ(mHome.mScratch.List("home"), (std::vector<std::string>{".config", "Docs"})) << "no folder made";
    std::string path;
    EXPECT_EQ(OS::LookForDocumentsFolder(false, path), OS::Look::eThere);
    EXPECT_EQ(path, Scratch("home/Docs"));
}

} // namespace
