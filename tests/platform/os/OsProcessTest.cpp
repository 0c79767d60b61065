// Ending the process, and handing web addresses, programs and documents to
// the system without a shell: only http and https addresses go out, a
// program gets its parameters as a list, a document its absolute path.
#include "platform/os/OsProcess.h"

#include "platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
    // A minute at least: a busy machine may take seconds to start a shell.
    for (int i = 0; i < 6000 && !std::filesystem::exists(scratch.Path("args")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(scratch.Read("args"), url + "|");
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("pwned")));
}

TEST(OsProcessTest, ParameterTextsSplitAsACommandLine)
{
    struct Case {
        const char* mText;
        std::vector<std::string> mWords;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"one two", {"one", "two"}},
        {"  one\t two  ", {"one", "two"}},
        {"\"two words\" x", {"two words", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"back\\slash", {"back\\slash"}},
        {"$(rm -rf x); `y` | z", {"$(rm", "-rf", "x);", "`y`", "|", "z"}},
        {"\"open", {"open"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OS::SplitCommandLine(c.mText), c.mWords) << c.mText;
}

// A stand-in program that writes its arguments, one per line, to "args" in
// its folder once it has them all.
void WriteRecorder(const OsTest::Scratch& scratch, const std::string& relative)
{
    scratch.Write(relative, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
                            "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
    std::filesystem::permissions(scratch.Path(relative), std::filesystem::perms::owner_all);
}

std::string WaitForArgs(const OsTest::Scratch& scratch, const std::string& relative)
{
    // A minute at least: a busy machine may take seconds to start a shell.
    for (int i = 0; i < 6000 && !std::filesystem::exists(scratch.Path(relative)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return scratch.Read(relative);
}

TEST(OsProcessTest, StartProgramReportsWhyItCouldNot)
{
    OsTest::Scratch scratch;
    WriteRecorder(scratch, "bin/record");
    scratch.Write("bin/plain.txt", "text");
    struct Case {
        std::string mPath;
        std::string mFolder;
        OS::StartResult mResult;
    } cases[] = {
        {scratch.Path("bin/missing"), "", OS::eStartFileNotFound},
        {"record", scratch.Path("no folder"), OS::eStartFolderNotFound},
        {scratch.Path("bin/plain.txt"), "", OS::eStartAccessDenied},
        {scratch.Path("bin"), "", OS::eStartAccessDenied},
        {"", "", OS::eStartFileNotFound},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OS::StartProgram(c.mPath, {}, c.mFolder), c.mResult) << c.mPath;

    // A relative name is taken from the folder, never looked up on PATH.
    OsTest::Environment environment;
    environment.Set("PATH", scratch.Path("bin") + ":/usr/bin:/bin");
    EXPECT_EQ(OS::StartProgram("record", {}, ""), OS::eStartFileNotFound);
    ASSERT_EQ(OS::StartProgram("record", {"-x", "a b", ""}, scratch.Path("bin")), OS::eStartStarted);
    EXPECT_EQ(WaitForArgs(scratch, "bin/args"), "-x\na b\n\n");
}

TEST(OsProcessTest, DocumentsOpenWithTheirAbsolutePath)
{
    OsTest::Scratch scratch;
    WriteRecorder(scratch, "bin/xdg-open");
    scratch.Write("docs/-manual.txt", "read me");
    OsTest::Environment environment;
    environment.Set("PATH", scratch.Path("bin") + ":/usr/bin:/bin");
    EXPECT_EQ(OS::OpenWithDesktop("missing.txt", scratch.Path("docs")), OS::eStartFileNotFound);
    ASSERT_EQ(OS::OpenWithDesktop("-manual.txt", scratch.Path("docs")), OS::eStartStarted);
    const std::string opened = WaitForArgs(scratch, "bin/args");
    EXPECT_EQ(opened, std::filesystem::canonical(scratch.Path("docs/-manual.txt")).string() + "\n");

    // Without a handler there is nothing to open it with.
    environment.Set("PATH", scratch.Path("empty"));
    EXPECT_EQ(OS::OpenWithDesktop("-manual.txt", scratch.Path("docs")), OS::eStartNoHandler);
}

TEST(OsProcessTest, FixedAnswersOfThisSystem)
{
    EXPECT_TRUE(OS::IsRenderingLibraryAvailable());
    EXPECT_TRUE(OS::IsGameAccessGranted("/opt/game/game.bin"));
}

} // namespace
