// Whole engine cycles in this process: start-up, frames, shutdown and the
// restart loop, on a game folder and a home folder of the test's own.
#include "GameApp/ApplicationMain.h"
#include "GameApp/EngineHooks.h"
#include "platform/GameWindow.h"
#include "GameApp/FrameLoop.h"
#include "GameApp/GameEngine.h"
#include "anim/PlaybackController.h"
#include "core/Callback.h"
#include "lang/Note.h"
#include "FakeGameWindow.h"
#include "platform/Platform.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsEndSignals.h"
#include "platform/os/OsRegistry.h"
#include "platform/os/OsSingleInstance.h"
#include "platform/os/OsTestSupport.h"
#include "render/RenderStateBlock.h"
#include "support/ScopedSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kGuardKey = "Software\\Quillory Games\\qlw";
const char* const kGuardName = "initializationInProgress";

std::string ReadGuard()
{
    std::string value;
    return OS::RegistryReadString(kGuardKey, kGuardName, value) ? value : std::string("<none>");
}

// A headless run goes on until something quits it: a stand-in window turns
// invisible after this many frames of each engine cycle.
constexpr int kWindowFrames = 10;

struct CycleLog {
    int mStarts = 0;
    int mFrames = 0;
    int mCycleFrames = 0;
    std::vector<std::string> mGuardDuringStart;
    std::vector<bool> mResetPreferences;
    // How many times the game window had been destroyed at each start.
    std::vector<int> mDestroysAtStart;
    // The default sampler-state word as each start left it for the window.
    std::vector<uint32_t> mSamplerDefaultAtStart;
    // The note categories each start found.
    std::vector<size_t> mCategoriesAtStart;
    int mResetAtFrame = -1;
    // An end signal raised at that frame, and whether it then asks the
    // scripts to stop.
    int mSignalAtFrame = -1;
    bool mbStopAskedOnSignal = false;
};
CycleLog sLog;

class EngineCycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sLog = CycleLog();
        std::string pattern = (std::filesystem::temp_directory_path() / "gameapp_cycle_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mRoot = pattern;
        const std::string home = mRoot + "/home";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(mRoot + "/run");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                                 "XDG_RUNTIME_DIR", "XDG_DOCUMENTS_DIR"}) {
            const char* old = std::getenv(name);
            mSavedEnv.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (mRoot + "/run").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);

        const std::string pack = mRoot + "/Game/Pack/default";
        std::filesystem::create_directories(pack);
        std::ofstream(pack + "/_boot.lua") << "print(\"boot\")\n";
        mSavedWorkingDirectory = OS::GetWorkingDirectory();
        ASSERT_TRUE(OS::SetWorkingDirectory((mRoot + "/Game").c_str()));
        // As a game that holds the lock against a second copy.
        OS::SetHoldsSingleInstanceLockAnswer(true);

        EngineHooks& hooks = EngineHooks::Get();
        // Called between the preferences and the game window.
        hooks.mpRegisterEngineCommands = [] {
            ++sLog.mStarts;
            sLog.mCycleFrames = 0;
            sLog.mGuardDuringStart.push_back(ReadGuard());
            sLog.mResetPreferences.push_back(GameEngine::sbResetPreferences);
            sLog.mDestroysAtStart.push_back(GameAppTest::FakeGameWindow::sDestroys);
            sLog.mSamplerDefaultAtStart.push_back(Z4SamplerStateBlock::sDefaultData);
            sLog.mCategoriesAtStart.push_back(NoteCategory::GetCategories().size());
            NoteCategory::AddCategory(String("Clues"), Color(1.0f, 0.0f, 0.0f, 1.0f));
        };
        GameAppTest::FakeGameWindow::sDestroys = 0;
        GameAppTest::FakeGameWindow::spVisible = [] { return sLog.mCycleFrames <= kWindowFrames; };
        GameAppTest::FakeGameWindow::sbRespawn = true;
        new GameAppTest::FakeGameWindow();
        FrameLoop::SetStepObserver([](const char* step) {
            if (std::string(step) != "GameEngine::UpdateFrameTimer")
                return;
            ++sLog.mFrames;
            ++sLog.mCycleFrames;
            if (sLog.mFrames == sLog.mResetAtFrame)
                GameEngine::GetHardwareExitReset().RequestExit();
            if (sLog.mFrames == sLog.mSignalAtFrame) {
                std::raise(SIGTERM);
                sLog.mbStopAskedOnSignal = OS::EndSignalPending();
            }
        });
    }

    void TearDown() override
    {
        FrameLoop::SetStepObserver(nullptr);
        EngineHooks::Get() = EngineHooks();
        GameAppTest::FakeGameWindow::DeleteCurrent();
        GameAppTest::FakeGameWindow::spVisible = nullptr;
        GameEngine::sbResetRequested = false;
        OS::SetHoldsSingleInstanceLockAnswer(std::nullopt);
        OS::SetWorkingDirectory(mSavedWorkingDirectory.c_str());
        for (const auto& [name, value] : mSavedEnv) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }

    // The pack probe moves the process into the pack; a new process would
    // start in the game folder again.
    int RunProcessCycle()
    {
        EXPECT_TRUE(OS::SetWorkingDirectory((mRoot + "/Game").c_str()));
        return ApplicationMain("");
    }

    std::string mRoot;
    std::string mSavedWorkingDirectory;
    std::vector<std::pair<const char*, std::optional<std::string>>> mSavedEnv;
};

TEST_F(EngineCycleTest, StartRunAndQuitLeaveTheGuardFalse)
{
    Z4SamplerStateBlock::sDefaultData = 0;
    EXPECT_EQ(RunProcessCycle(), 0);
    // Wrap U and V, filtering on: the packed layouts exist before the window.
    EXPECT_EQ(sLog.mSamplerDefaultAtStart, std::vector<uint32_t>{0x111});
    EXPECT_EQ(sLog.mStarts, 1);
    EXPECT_EQ(sLog.mGuardDuringStart, std::vector<std::string>{"true"});
    EXPECT_EQ(ReadGuard(), "false");
    EXPECT_EQ(sLog.mFrames, kWindowFrames + 1) << "the window's frames, then the quit";
    EXPECT_EQ(GameEngine::Get(), nullptr);
    EXPECT_EQ(Platform::Get(), nullptr);
    EXPECT_GE(GameAppTest::FakeGameWindow::sDestroys, 1) << "the window goes with the process cycle";
}

TEST_F(EngineCycleTest, ResetRestartsTheEngineInTheSameProcess)
{
    sLog.mResetAtFrame = 5;
    EXPECT_EQ(RunProcessCycle(), 0);
    EXPECT_EQ(sLog.mStarts, 2);
    // The reset is seen after the frame that follows its request.
    EXPECT_EQ(sLog.mFrames, 6 + kWindowFrames + 1);
    EXPECT_EQ(sLog.mDestroysAtStart, (std::vector<int>{0, 0})) << "a reset keeps the game window";
    EXPECT_GE(GameAppTest::FakeGameWindow::sDestroys, 1);
    EXPECT_FALSE(GameEngine::IsResetRequested()) << "the successful restart cleared the flag";
    EXPECT_EQ(ReadGuard(), "false");
}

// The reset's shutdown is over when the next cycle runs: an end signal in
// it stops its busy scripts again, and ends the game. In a process of its
// own, whose signal handlers go with it.
TEST_F(EngineCycleTest, AnEndSignalInTheCycleAfterAResetStopsItsScripts)
{
    sLog.mResetAtFrame = 5;
    sLog.mSignalAtFrame = 8;
    EXPECT_EXIT(
        {
            const TestSupport::ScopedSignals plain({SIGTERM}, SIG_DFL, false);
            OS::ForgetEndSignals();
            OS::SetEndSignalMoment(1 << 30);
            OS::CatchEndSignals();
            RunProcessCycle();
            const bool ended = sLog.mStarts == 2 && OS::EndSignalReceived() == SIGTERM;
            std::_Exit(!ended ? 2 : sLog.mbStopAskedOnSignal ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

class CountedCall : public FunctionBase {
public:
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void*, MetaClassDescription*) override {}
};

// What a cycle set up goes with its shutdown: the next start finds no note
// categories (no "already exists" warning), a controller that outlives the
// cycle keeps no callbacks into it, and the cached render targets are given
// back rather than dropped.
TEST_F(EngineCycleTest, ARestartStartsWithoutTheLastCyclesCategoriesAndCallbacks)
{
    sLog.mResetAtFrame = 5;
    Ptr<PlaybackController> kept(new PlaybackController());
    kept->AddCompletionCallback(new CountedCall());
    kept->AddEndCallback(new CountedCall());
    EXPECT_EQ(RunProcessCycle(), 0);
    EXPECT_EQ(sLog.mCategoriesAtStart, (std::vector<size_t>{0, 0}));
    EXPECT_EQ(kept->mCompletionCallbacks.GetCount(), 0);
    EXPECT_EQ(kept->mEndCallbacks.GetCount(), 0);
    EXPECT_TRUE(NoteCategory::GetCategories().empty());
    kept = nullptr;
    PlaybackController::DeleteUnreferenced();
}

TEST_F(EngineCycleTest, InterruptedStartRecreatesThePreferences)
{
    EXPECT_EQ(RunProcessCycle(), 0);
    // A start that never finished leaves the guard at "true".
    ASSERT_TRUE(OS::RegistryWriteString(kGuardKey, kGuardName, "true"));
    EXPECT_EQ(RunProcessCycle(), 0);
    // Anything but exactly "true" counts as a finished start.
    ASSERT_TRUE(OS::RegistryWriteString(kGuardKey, kGuardName, "True"));
    EXPECT_EQ(RunProcessCycle(), 0);
    EXPECT_EQ(sLog.mResetPreferences, (std::vector<bool>{false, true, false}));
}

// A start that stops before it reaches the preferences has not touched them:
// it leaves the guard as it found it.
TEST_F(EngineCycleTest, StartWithoutGameDataLeavesTheGuardAsItWas)
{
    OsTest::EnglishSession english;
    EXPECT_EQ(RunProcessCycle(), 0);
    const std::string pack = mRoot + "/Game/Pack";
    const std::string aside = mRoot + "/Pack.aside";
    for (const char* before : {"false", "true"}) {
        SCOPED_TRACE(before);
        ASSERT_TRUE(OS::RegistryWriteString(kGuardKey, kGuardName, before));
        std::filesystem::rename(pack, aside);
        // The platform's error box ends the process.
        EXPECT_EXIT(RunProcessCycle(), ::testing::ExitedWithCode(1), "No game data in ");
        EXPECT_EQ(ReadGuard(), before);
        std::filesystem::rename(aside, pack);
    }
    // The earlier interrupted start is still owed its fresh preferences.
    EXPECT_EQ(RunProcessCycle(), 0);
    EXPECT_EQ(sLog.mResetPreferences, (std::vector<bool>{false, true}));
}

} // namespace
