// OpenAL Soft's log level lives in the environment, which may change only
// while no other thread reads it: it is set once at start-up (off, unless
// the player set it or asked for the console's details), and opening the
// output, which happens while other threads run, leaves the environment
// alone.
#include "platform/os/OsDebugOutput.h"
#include "platform/sound/SoundOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The variable and the console's level as they were, put back afterwards.
class LogLevelState {
public:
    LogLevelState() : mLevel(OS::ConsoleEchoLevel())
    {
        if (const char* value = std::getenv("ALSOFT_LOGLEVEL"))
            mValue = value;
    }
    ~LogLevelState()
    {
        if (mValue)
            setenv("ALSOFT_LOGLEVEL", mValue->c_str(), 1);
        else
            unsetenv("ALSOFT_LOGLEVEL");
        OS::SetConsoleEchoLevel(mLevel);
    }
    LogLevelState(const LogLevelState&) = delete;
    LogLevelState& operator=(const LogLevelState&) = delete;

private:
    int mLevel;
    std::optional<std::string> mValue;
};

TEST(SoundOutputEnvironment, TheLogIsOffAtStartUnlessThePlayerSetItOrAskedForDetails)
{
    const struct {
        const char* mName;
        const char* mPlayers; // null: not set
        int mConsoleLevel;
        const char* mExpected;
    } cases[] = {
        {"nothing asked", nullptr, 1, "0"},
        {"the player's own level", "3", 1, "3"},
        {"the console's details asked for", nullptr, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        LogLevelState kept;
        if (c.mPlayers != nullptr)
            setenv("ALSOFT_LOGLEVEL", c.mPlayers, 1);
        else
            unsetenv("ALSOFT_LOGLEVEL");
        OS::SetConsoleEchoLevel(c.mConsoleLevel);
        SoundOutput::QuietLibraryLogAtStart();
        const char* value = std::getenv("ALSOFT_LOGLEVEL");
        EXPECT_EQ(value != nullptr ? std::string(value) : "(not set)",
                  c.mExpected != nullptr ? std::string(c.mExpected) : "(not set)");
    }
}

// The output's first opening in the process: in a process of its own, with
// OpenAL Soft given a driver that does not exist.
TEST(SoundOutputEnvironment, OpeningTheOutputLeavesTheEnvironmentAlone)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "none-such", 1);
            unsetenv("ALSOFT_LOGLEVEL");
            OS::SetConsoleEchoLevel(1);
            std::string reason;
            SoundOutput::Open(4, reason).reset();
            std::_Exit(std::getenv("ALSOFT_LOGLEVEL") == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
