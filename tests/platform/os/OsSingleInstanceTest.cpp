// The single-instance lock: a second holder of a name is refused, in this
// process and in another; the lock dies with its process; names cannot lead
// out of the runtime folder; the lock never writes a file that is not its
// own, and where its usual place cannot hold it another place does.
#include "platform/os/OsSingleInstance.h"

#include "platform/os/OsFile.h"
#include "platform/os/OsPlayerTexts.h"
#include "platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether some open file holds a lock on the file at path (followed through
// links), tested without taking it; a file that is not there holds none.
bool IsLocked(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    const bool locked = fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    close(fd);
    return locked;
}

class OsSingleInstanceTest : public ::testing::Test {
protected:
    OsSingleInstanceTest() { mHome.mEnvironment.Set("XDG_RUNTIME_DIR", mHome.mScratch.Path("run")); }
    ~OsSingleInstanceTest() override
    {
        OS::SetSingleInstanceStepHook(nullptr);
        // The locks stay held to the process's end: a request left to one of
        // them is not the next case's.
        OS::TakeSingleInstanceRequest();
    }

    OsTest::IsolatedHome mHome;
    // The notices compared are the English ones.
    OsTest::EnglishSession mEnglish;
};

TEST_F(OsSingleInstanceTest, SecondHolderIsRefused)
{
    EXPECT_TRUE(OS::AcquireSingleInstanceLock("game.bin"));
    EXPECT_FALSE(OS::AcquireSingleInstanceLock("game.bin"));
    // Another executable name is another lock.
    EXPECT_TRUE(OS::AcquireSingleInstanceLock("other.bin"));
    EXPECT_EXIT(std::exit(OS::AcquireSingleInstanceLock("game.bin") ? 0 : 3), ::testing::ExitedWithCode(3), "");
}

TEST_F(OsSingleInstanceTest, LockEndsWithItsProcess)
{
    EXPECT_EXIT(std::exit(OS::AcquireSingleInstanceLock("crashed.bin") ? 0 : 3), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(OS::AcquireSingleInstanceLock("crashed.bin"));
}

TEST_F(OsSingleInstanceTest, NamesStayInTheRuntimeFolder)
{
    mHome.mScratch.MakeFolder("run");
    EXPECT_TRUE(OS::AcquireSingleInstanceLock("../escape"));
    EXPECT_TRUE(OS::AcquireSingleInstanceLock(".."));
    EXPECT_EQ(mHome.mScratch.List("run"), (std::vector<std::string>{".._.lock", ".._escape.lock"}));
}

TEST_F(OsSingleInstanceTest, FallsBackToTheConfigFolder)
{
    mHome.mEnvironment.Unset("XDG_RUNTIME_DIR");
    mHome.mScratch.MakeFolder("home/.config");
    EXPECT_TRUE(OS::AcquireSingleInstanceLock("fallback.bin"));
    EXPECT_TRUE(std::filesystem::exists(mHome.mScratch.Path("home/.config/fallback.bin.lock")));
}

// A second copy's request reaches the holder once, from another process too;
// a request needs a lock file to go to.
TEST_F(OsSingleInstanceTest, SecondCopyAsksTheHolderToComeForward)
{
    EXPECT_FALSE(OS::RequestSingleInstanceForward("forward.bin"));
    ASSERT_TRUE(OS::AcquireSingleInstanceLock("forward.bin"));
    EXPECT_FALSE(OS::TakeSingleInstanceRequest());
    EXPECT_EXIT(std::exit(OS::RequestSingleInstanceForward("forward.bin") ? 0 : 3), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(OS::TakeSingleInstanceRequest());
    EXPECT_FALSE(OS::TakeSingleInstanceRequest());
    // Two starts before the holder looks are one request.
    EXPECT_TRUE(OS::RequestSingleInstanceForward("forward.bin"));
    EXPECT_TRUE(OS::RequestSingleInstanceForward("forward.bin"));
    EXPECT_TRUE(OS::TakeSingleInstanceRequest());
    EXPECT_FALSE(OS::TakeSingleInstanceRequest());
}

// A lock file that is a link (or a folder) is neither written through nor
// taken: the lock goes elsewhere and still refuses a second holder.
TEST_F(OsSingleInstanceTest, RequestsAreNotWrittenThroughLinks)
{
    mHome.mScratch.MakeFolder("run");
    const std::string target = mHome.mScratch.Path("elsewhere");
    { std::ofstream(target) << "kept"; }
    std::filesystem::create_symlink(target, mHome.mScratch.Path("run/linked.bin.lock"));
    EXPECT_FALSE(OS::RequestSingleInstanceForward("linked.bin"));
    EXPECT_TRUE(OS::AcquireSingleInstanceLock("linked.bin"));
    EXPECT_FALSE(IsLocked(target)) << "taken through the link";
    EXPECT_FALSE(OS::AcquireSingleInstanceLock("linked.bin")) << "the lock was not taken anywhere";
    EXPECT_EQ(ReadText(target), "kept");

    mHome.mScratch.MakeFolder("run/folder.bin.lock");
    EXPECT_TRUE(OS::AcquireSingleInstanceLock("folder.bin"));
    EXPECT_FALSE(OS::AcquireSingleInstanceLock("folder.bin")) << "the lock was not taken anywhere";
    EXPECT_TRUE(mHome.mScratch.IsFolder("run/folder.bin.lock"));
}

// Another process puts a link to the user's file at the lock file's name
// after the lock has looked at it: the link is not followed, the user's file
// is neither locked nor emptied, and the lock is kept in the next place.
TEST_F(OsSingleInstanceTest, ALinkMadeBetweenTheLookAndTheOpeningIsNotFollowed)
{
    mHome.mScratch.MakeFolder("run");
    // Left by an earlier run: the lock looks at it before it opens it.
    const std::string usual = mHome.mScratch.Path("run/raced.bin.lock");
    { std::ofstream(usual) << ""; }
    static std::string sUsers;
    sUsers = mHome.mScratch.Path("notes.txt");
    { std::ofstream(sUsers) << "the user's notes"; }
    static int sLinksMade;
    sLinksMade = 0;
    OS::SetSingleInstanceStepHook([](OS::SingleInstanceStep step, const char* path) {
        if (step != OS::SingleInstanceStep::eLookedAtLockFile || std::string(path).find("/run/") == std::string::npos)
            return;
        std::filesystem::remove(path);
        std::filesystem::create_symlink(sUsers, path);
        ++sLinksMade;
    });
    std::string notice;
    EXPECT_TRUE(OS::AcquireSingleInstanceLock("raced.bin", &notice));
    OS::SetSingleInstanceStepHook(nullptr);
    ASSERT_EQ(sLinksMade, 1);
    EXPECT_EQ(ReadText(sUsers), "the user's notes") << "the user's file was emptied as the lock's";
    EXPECT_FALSE(IsLocked(sUsers)) << "taken through the link";
    const std::string config = mHome.mScratch.Path("home/.config/raced.bin.lock");
    EXPECT_EQ(notice, "The game's lock against a second copy is kept in \"" + config + "\": \"" + usual +
                          "\" cannot hold it (a link holds its name).");
    EXPECT_TRUE(IsLocked(config));
    EXPECT_FALSE(OS::AcquireSingleInstanceLock("raced.bin"));
}

// In a German session the notices are German, their reasons too: the lock's
// own and the system's.
TEST_F(OsSingleInstanceTest, NoticesFollowTheSessionsLanguage)
{
    OsTest::Environment session;
    session.Set("LANG", "de_DE.UTF-8");
    mHome.mScratch.MakeFolder("run/german.bin.lock");
    std::string notice;
    EXPECT_TRUE(OS::AcquireSingleInstanceLock("german.bin", &notice));
    EXPECT_EQ(notice, "Die Sperre des Spiels gegen eine zweite Kopie liegt in \"" +
                          mHome.mScratch.Path("home/.config/german.bin.lock") + "\": \"" +
                          mHome.mScratch.Path("run/german.bin.lock") +
                          "\" kann sie nicht aufnehmen (ein Ordner trägt ihren Namen).");

    // Nothing can be made in the system's process folder.
    for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        mHome.mEnvironment.Set(variable, "/proc");
    EXPECT_TRUE(OS::AcquireSingleInstanceLock("nowhere.bin", &notice));
    const std::string begins = "Das Spiel läuft ohne seine Sperre gegen eine zweite Kopie: \"/proc/nowhere.bin.lock\" "
                               "kann sie nicht aufnehmen (";
    const std::string ends = "), ebenso wenig ein anderer Ordner.";
    ASSERT_GT(notice.size(), begins.size() + ends.size()) << notice;
    EXPECT_EQ(notice.substr(0, begins.size()), begins) << notice;
    EXPECT_EQ(notice.substr(notice.size() - ends.size()), ends) << notice;
    // The system's reason, in German.
    const std::string reason = notice.substr(begins.size(), notice.size() - begins.size() - ends.size());
    bool german = false;
    for (int code = 1; code < 200 && !german; ++code)
        german = reason == OS::GetPlayerErrorText(code) && reason != OS::GetErrorText(code);
    EXPECT_TRUE(german) << notice;
}

// A second start tests the lock without taking it, even for an instant: a
// third start that comes right after the second's first call on the lock (a
// test that took the lock would hold it then, before giving it back), no
// game running, takes the lock.
TEST_F(OsSingleInstanceTest, ASecondStartsTestOfTheLockNeverRefusesAThird)
{
    mHome.mScratch.MakeFolder("run");
    // Left by a game that has ended.
    { std::ofstream(mHome.mScratch.Path("run/tested.bin.lock")) << ""; }
    static int sTests;
    static bool sbThirdTook;
    sTests = 0;
    sbThirdTook = false;
    OS::SetSingleInstanceStepHook([](OS::SingleInstanceStep step, const char*) {
        if (step == OS::SingleInstanceStep::eLockCalled && sTests++ == 0)
            sbThirdTook = OS::AcquireSingleInstanceLock("tested.bin");
    });
    OS::RequestSingleInstanceForward("tested.bin");
    OS::SetSingleInstanceStepHook(nullptr);
    ASSERT_GE(sTests, 1);
    EXPECT_TRUE(sbThirdTook) << "the third start was refused with no game running";
    EXPECT_TRUE(IsLocked(mHome.mScratch.Path("run/tested.bin.lock")));
}

// One table: what holds the lock's usual name (or what becomes of its file)
// and where the lock is then kept. In every case the user's file is neither
// written nor locked, a second holder is refused, and its request to come
// forward reaches the first; the console is told once when the lock is not
// in its usual place.
TEST_F(OsSingleInstanceTest, TheLockIsTakenOnlyInAFileOfItsOwnAndStillRefusesASecondCopy)
{
    // The user's file: 75 bytes.
    const std::string kUsersText(75, 'u');
    enum Where { eUsual, eConfig, eData, eNowhere };
    struct Case {
        const char* mLabel;
        // Makes what the usual place holds ("usual" its path, "users" the
        // user's file); false when this run cannot make it.
        std::function<bool(const std::string& usual, const std::string& users)> mSetUp;
        Where mWhere;
        // Done while the first holds the lock.
        std::function<void(const std::string& usual)> mMeanwhile;
        // The folder variables pointed at a place where nothing can be made.
        std::vector<const char*> mUnusable;
        // The file at the usual name is left as it was.
        bool mbUsualKept = false;
    };
    const auto nothing = [](const std::string&, const std::string&) { return true; };
    const Case cases[] = {
        {"a fresh runtime folder", nothing, eUsual, nullptr, {}},
        {"a lock file left by an earlier run",
         [](const std::string& usual, const std::string&) {
             std::ofstream(usual) << "rr";
             return true;
         },
         eUsual, nullptr, {}},
        {"a link to the user's file",
         [](const std::string& usual, const std::string& users) {
             std::filesystem::create_symlink(users, usual);
             return true;
         },
         eConfig, nullptr, {}},
        {"a link to nothing",
         [](const std::string& usual, const std::string& users) {
             std::filesystem::create_symlink(users + ".new", usual);
             return true;
         },
         eConfig, nullptr, {}},
        {"a folder",
         [](const std::string& usual, const std::string&) { return std::filesystem::create_directory(usual); },
         eConfig, nullptr, {}},
        {"a second name of the user's file",
         [](const std::string& usual, const std::string& users) { return link(users.c_str(), usual.c_str()) == 0; },
         eConfig, nullptr, {}},
        {"a file of another user",
         [kUsersText](const std::string& usual, const std::string&) {
             std::ofstream(usual) << kUsersText;
             // Only an administrator can give a file away.
             const uid_t other = geteuid() == 65534 ? 65533 : 65534;
             return chown(usual.c_str(), other, other) == 0;
         },
         eConfig, nullptr, {}, true},
        {"a named pipe",
         [](const std::string& usual, const std::string&) { return mkfifo(usual.c_str(), 0600) == 0; }, eConfig,
         nullptr, {}},
        {"a runtime folder nothing can be made in", nothing, eConfig, nullptr, {"XDG_RUNTIME_DIR"}},
        {"runtime and config folders nothing can be made in", nothing, eData, nullptr,
         {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}},
        {"the lock file removed while the first runs", nothing, eUsual,
         [](const std::string& usual) { std::filesystem::remove(usual); }, {}},
        {"no folder can hold it", nothing, eNowhere, nullptr, {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        // A name of its own: a lock taken in this process is held to its end.
        const std::string name = "case" + std::to_string(++number) + ".bin";
        OsTest::IsolatedHome home;
        std::string folders[] = {home.mScratch.Path("run"), home.mScratch.Path("home/.config"),
                                 home.mScratch.Path("home/.local/share")};
        const char* variables[] = {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
        for (int place = 0; place < 3; ++place) {
            // Nothing can be made in the system's process folder, not even by
            // an administrator.
            if (std::find(c.mUnusable.begin(), c.mUnusable.end(), std::string(variables[place])) !=
                c.mUnusable.end())
                folders[place] = "/proc";
            home.mEnvironment.Set(variables[place], folders[place]);
        }
        home.mScratch.MakeFolder("run");
        const std::string usual = folders[eUsual] + "/" + name + ".lock";
        const std::string users = home.mScratch.Path("notes.txt");
        { std::ofstream(users) << kUsersText; }
        if (!c.mSetUp(usual, users)) {
            GTEST_LOG_(INFO) << c.mLabel << ": cannot be made in this run";
            continue;
        }
        const std::string places[] = {usual, folders[eConfig] + "/" + name + ".lock",
                                      folders[eData] + "/" + name + ".lock", ""};
        const std::string& held = places[c.mWhere];

        std::string notice = "stale";
        ASSERT_TRUE(OS::AcquireSingleInstanceLock(name.c_str(), &notice));
        if (c.mWhere == eUsual)
            EXPECT_EQ(notice, "");
        else if (c.mWhere == eNowhere)
            EXPECT_EQ(notice.rfind("The game runs without its lock against a second copy: \"" + usual, 0), 0u)
                << notice;
        else
            EXPECT_EQ(notice.rfind("The game's lock against a second copy is kept in \"" + held + "\": \"" + usual +
                                       "\" cannot hold it (",
                                   0),
                      0u)
                << notice;
        if (!held.empty()) {
            EXPECT_TRUE(IsLocked(held));
            EXPECT_EQ(ReadText(held), "") << "a request left before this run";
        }
        EXPECT_FALSE(IsLocked(users)) << "the user's file was locked";
        EXPECT_EQ(ReadText(users), kUsersText) << "the user's file was written";
        if (c.mMeanwhile)
            c.mMeanwhile(usual);

        OS::TakeSingleInstanceRequest();
        const bool refused = c.mWhere != eNowhere;
        EXPECT_EQ(OS::AcquireSingleInstanceLock(name.c_str()), !refused);
        EXPECT_EQ(OS::RequestSingleInstanceForward(name.c_str()), refused);
        EXPECT_EQ(OS::TakeSingleInstanceRequest(), refused);
        EXPECT_EQ(ReadText(users), kUsersText) << "the user's file was written";
        if (c.mbUsualKept) {
            EXPECT_EQ(ReadText(usual), kUsersText) << "another user's file was written";
        }
    }
}

} // namespace
