// Error boxes and fatal errors: what they show, that they end the process
// with status 1, and when a fatal error stays silent.
#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

using namespace PlatformTest;

namespace {

using PlatformErrorTest = PlatformFixture;

// Each case runs in a child process, since EXPECT_EXIT expects the call to end it; the test's own
// process goes on to the next code. Codes 7 and -1 stand for those without a text of their own:
// the number itself is printed.
TEST_F(PlatformErrorTest, ErrorMessagesEndTheProcess)
{
    struct Case {
        int32_t mCode;
        const char* mText; // a regular expression
    } cases[] = {
        {1, "Error: Could not initialize OpenGL\\.\nMake sure you have current video drivers and\nclose any other "
            "applications that might be running\\.\nYou will need a video card \\(or driver\\) that supports at "
            "least OpenGL 4\\.5\\.\n"},
        {2, "Error: Could not initialize Audio Hardware\\.\nMake sure you have current audio drivers and\nclose any "
            "other applications that might be running\\.\n"},
        {3, "Error: Could not load game data!\nMake sure you are running the application from the\ndirectory it was "
            "installed to\\.\n"},
        {7, "Error: Unknown error has occured: 7"},
        {-1, "Error: Unknown error has occured: -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mCode);
        Platform_PC platform;
        // The second line follows whatever the code's text is, and the dollar sign lets nothing
        // come after it. The start is not anchored, so earlier output on stderr would not fail the
        // case.
        EXPECT_EXIT(platform.ShowErrorMessage(c.mCode), ::testing::ExitedWithCode(1),
                    std::string(c.mText) + "\nError: Unfortunately, this error cannot be recovered\\.\n$");
    }
}

TEST_F(PlatformErrorTest, FatalErrorShowsTheBoxAndExits)
{
    Platform_PC platform;
    // Anchored at both ends: neither the title nor "details" may show up on stderr, only the fixed
    // sentence.
    EXPECT_EXIT(platform.FatalError("Enountered Assert", 1, 2, "details"), ::testing::ExitedWithCode(1),
                "^Quillory Games: A fatal error has occurred\\.\n$");
}

TEST_F(PlatformErrorTest, FatalErrorsStaySilentAfterACommandLineRun)
{
    Platform_PC platform;
    // Set after the platform is made, so the flag has to be looked up later than construction.
    State().mbRunningFromCommandLine = true;
    ::testing::internal::CaptureStderr();
    // A silent fatal error returns 1 instead of exiting, so no child process is needed. This call
    // must come first: it is what keeps the next one silent, which would otherwise show the box
    // and end the test run.
    EXPECT_EQ(platform.FatalError("Enountered Assert", 0, 0, "m"), 1);
    // Suppressed for good, even once the command text is gone.
    State().mbRunningFromCommandLine = false;
    EXPECT_EQ(platform.FatalError("Enountered Assert", 0, 0, "m"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
