// Ending the process, and handing web addresses to the desktop without a
// shell: only http and https go out, and the text arrives as one argument.
#include "platform/os/OsProcess.h"

#include "platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(OsProcessTest, ExitProcessEndsWithTheCode)
{
    EXPECT_EXIT(OS::ExitProcess(7), ::testing::ExitedWithCode(7), "");
}

TEST(OsProcessTest, OpenURLRefusesOtherAddresses)
{
    // An empty PATH: were anything let through, no handler could start.
    OsTest::Environment environment;
    environment.Set("PATH", "");
    for (const char* url : {"file:///etc/passwd", "/usr/bin/xterm", "-h", "ftp://example.com", "javascript:x",
                            "httpx://example.com", "", "https://example.com/\nsecond", "http://a\x7f"}) {
        EXPECT_FALSE(OS::OpenURL(url)) << url;
    }
    EXPECT_FALSE(OS::OpenURL(nullptr));
}

TEST(OsProcessTest, OpenURLPassesTheAddressVerbatim)
{
    OsTest::Scratch scratch;
    // A stand-in handler that records its arguments.
    scratch.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/../args.tmp\"\n"
                                  "mv \"$(dirname \"$0\")/../args.tmp\" \"$(dirname \"$0\")/../args\"\n");
    std::filesystem::permissions(scratch.Path("bin/xdg-open"), std::filesystem::perms::owner_all);
    OsTest::Environment environment;
    environment.Set("PATH", scratch.Path("bin") + ":/usr/bin:/bin");

    const std::string url = "HTTPS://example.com/?a=1&b=$(touch " + scratch.Path("pwned") + ");c";
    ASSERT_TRUE(OS::OpenURL(url.c_str()));
    for (int i = 0; i < 500 && !std::filesystem::exists(scratch.Path("args")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(scratch.Read("args"), url + "|");
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("pwned")));
}

TEST(OsProcessTest, FixedAnswersOfThisSystem)
{
    EXPECT_TRUE(OS::IsRenderingLibraryAvailable());
    EXPECT_TRUE(OS::IsGameAccessGranted("/opt/game/game.bin"));
}

} // namespace
