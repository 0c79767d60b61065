// The single-instance lock: a second holder of a name is refused, in this
// process and in another; the lock dies with its process; names cannot lead
// out of the runtime folder.
#include "platform/os/OsSingleInstance.h"

#include "platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class OsSingleInstanceTest : public ::testing::Test {
protected:
    OsSingleInstanceTest() { mHome.mEnvironment.Set("XDG_RUNTIME_DIR", mHome.mScratch.Path("run")); }

    OsTest::IsolatedHome mHome;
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

// A lock file that is a link is neither written through nor taken.
TEST_F(OsSingleInstanceTest, RequestsAreNotWrittenThroughLinks)
{
    mHome.mScratch.MakeFolder("run");
    const std::string target = mHome.mScratch.Path("elsewhere");
    { std::ofstream(target) << "kept"; }
    std::filesystem::create_symlink(target, mHome.mScratch.Path("run/linked.bin.lock"));
    EXPECT_FALSE(OS::RequestSingleInstanceForward("linked.bin"));
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");
}

} // namespace
