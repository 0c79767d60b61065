// Shared by the platform tests: an isolated home with its registry store, the
// engine hooks answered by the test, and engine spellings of scratch paths.
#pragma once

#include "core/String.h"
#include "platform/Platform.h"
#include "platform/Platform_PC.h"
#include "platform/os/OsTestSupport.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace PlatformTest {

// What the engine hooks answer; every test starts from these values.
struct EngineState {
    bool mbResetRequested = false;
    int mResetRequests = 0;
    uint32_t mFlags = 0;
    bool mbRunningFromCommandLine = false;
    bool mbPackDisabled = false;
    std::string mExecutablePath = "/opt/games/Foo/game.bin";
    std::string mWorkingDirectory;
    int mWorkingDirectoryWrites = 0;
};

// The hooks below capture nothing, so they find a test's answers through this one object. A local
// static of an inline function is the same object in every translation unit that includes the
// header.
inline EngineState& State()
{
    static EngineState sState;
    return sState;
}

inline void InstallHooks()
{
    // Assigning a fresh value drops what the previous test changed, including the counters.
    State() = EngineState();
    Platform::EngineHooks& hooks = Platform::GetHooks();
    hooks.mpIsResetRequested = [] { return State().mbResetRequested; };
    hooks.mpRequestReset = [] { ++State().mResetRequests; };
    hooks.mpGetFlags = [] { return State().mFlags; };
    hooks.mpIsRunningFromCommandLine = [] { return State().mbRunningFromCommandLine; };
    // The pointer aims into the string held by the state, so it goes stale once a test assigns
    // another path.
    hooks.mpGetExecutablePath = [] { return State().mExecutablePath.c_str(); };
    hooks.mpGetWorkingDirectory = [] { return State().mWorkingDirectory.c_str(); };
    hooks.mpSetWorkingDirectory = [](const char* path) {
        State().mWorkingDirectory = path;
        ++State().mWorkingDirectoryWrites;
    };
    hooks.mpIsPackDisabled = [] { return State().mbPackDisabled; };
}

// '\\' separators and a trailing '\\'.
inline std::string EnginePath(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    // The test for empty comes first because back() needs a character: "/opt/games" becomes
    // "\opt\games\", and an empty path becomes "\".
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return path;
}

inline std::string ToStd(const String& text)
{
    return std::string(text.data(), text.size());
}

class PlatformFixture : public ::testing::Test {
protected:
    PlatformFixture()
    {
        // The store paths in WriteStore and ReadStore begin with this same "config" folder, so the
        // three have to change together.
        mHome.mEnvironment.Set("XDG_CONFIG_HOME", mHome.mScratch.Path("config"));
        InstallHooks();
        Platform_PC::ResetFatalErrorState();
    }
    // Empty hooks go back in, so no later test is answered by this fixture's state.
    ~PlatformFixture() override { Platform::GetHooks() = Platform::EngineHooks(); }

    void WriteStore(const std::string& text) { mHome.mScratch.Write("config/Quillory Games/registry.txt", text); }
    std::string ReadStore() const { return mHome.mScratch.Read("config/Quillory Games/registry.txt"); }

    OsTest::IsolatedHome mHome;
    ConsoleCaptureBase mLog;
};

} // namespace PlatformTest
