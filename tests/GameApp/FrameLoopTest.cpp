#include "GameApp/Application.h"
#include "GameApp/EngineHooks.h"
#include "GameApp/FrameLoop.h"
#include "FakeGameWindow.h"
#include "GameApp/FrameTimer.h"
#include "GameApp/GameEngine.h"
#include "anim/PlaybackController.h"
#include "core/Periodic.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/gfx/recording/RecordingDriver.h"
#include "platform/Platform.h"
#include "platform/os/OsTestSupport.h"
#include "platform/os/OsTime.h"
#include "render/RenderDevice.h"
#include "scene/GameClock.h"
#include "support/ConsoleCapture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> sCalls;
uint32_t sNowMs = 1000;
// A playing controller of length 100 that the next frame pass advances; on
// the real frame time when asked.
Ptr<PlaybackController> RunningController(bool realTime)
{
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(100.0f);
    controller->mFlags |= ePlaybackPlaying | (realTime ? ePlaybackRealTime : 0u);
    return controller;
}
uint32_t sSleptMs = 0;

void Record(const char* step)
{
    sCalls.emplace_back(step);
}

// A render device on the recording back end; its trace shows what the
// frames did with it.
std::shared_ptr<Gfx::RecordingControl> StartRecordingDevice()
{
    auto control = std::make_shared<Gfx::RecordingControl>();
    Gfx::SetDriverOverride([control]() -> std::unique_ptr<Gfx::Driver> {
        return std::make_unique<Gfx::RecordingDriver>(control);
    });
    EXPECT_TRUE(RenderDevice::Initialize(nullptr));
    return control;
}

int CountLines(const Gfx::RecordingControl& control, const std::string& line)
{
    const auto& lines = control.mTrace.Lines();
    return int(std::count(lines.begin(), lines.end(), line));
}

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sCalls.clear();
        mClock.milliseconds = [] { return sNowMs; };
        OS::SetTimeSource(&mClock);
        FrameTimer::Get().SetTimeScale(1.0f);
        // Sleeping moves the stand-in clock on.
        FrameTimer::Get().SetSleeper([](uint32_t ms) {
            sSleptMs += ms;
            sNowMs += ms;
        });
        FrameTimer::Get().Start();
        GameEngine::sbFrameRendered = false;
        ObjCacheMgr::SetRenderSkipFrames(0);
    }
    void TearDown() override
    {
        FrameLoop::SetStepObserver(nullptr);
        EngineHooks::Get() = EngineHooks();
        OS::SetTimeSource(nullptr);
        FrameTimer::Get().SetSleeper(nullptr);
        ObjCacheMgr::SetRenderSkipFrames(0);
        GameEngine::sbFrameRendered = false;
        RenderDevice::ResetForTests();
        Gfx::SetDriverOverride(nullptr);
    }

    // One frame after ms of the fake clock.
    static bool Frame(uint32_t ms)
    {
        sNowMs += ms;
        return GameEngine::Loop();
    }

    // Leaves the first frames (splash, window mode) behind.
    static void PassStartFrames()
    {
        while (FrameTimer::Get().GetFrameNumber() < 4)
            Frame(10);
    }

    OS::TimeSource mClock;
};

TEST_F(FrameLoopTest, StepsRunInTheirFixedOrder)
{
    PassStartFrames();
    FrameLoop::SetStepObserver(&Record);
    Frame(50);
    const std::vector<std::string> expected = {
        "GameEngine::UpdateFrameTimer",
        "GPool::ReleaseEmptyChunks",
        "PendingSystemMessages::ProcessPending",
        "ObjCacheMgr::PerFrame",
        "PlaybackController::UpdateAll",
        "SoundSystem::Update",
        "PropertySet::UpdateAll",
        "InputMapper::Update",
        "PropertySet::UpdateAll",
        "Scene::ProcessSceneRequests",
        "Agent::SetupPendingAgents",
        "SaveGame::Restore",
        "ScriptManager::Update",
        "PropertySet::UpdateAll",
        "DialogManager::Update",
        "PropertySet::UpdateAll",
        "ChoreInst::UpdateAll",
        "UpdateAllAnimations",
        "PropertySet::UpdateAll",
        "NavCam::UpdateAll",
        "Mover::UpdateAll",
        "Trigger::UpdateAll",
        "Periodic::Update",
        "MoviePlayer::Update",
        "WalkAnimator::UpdateAll",
        "EnginePostUpdate",
        "PropertySet::UpdateAll",
        "FileSysBase::DispatchCompletedAsyncRequests",
        "Steam::Update",
        "RenderFrame",
    };
    EXPECT_EQ(sCalls, expected);
}

TEST_F(FrameLoopTest, AFrameWithoutTimeOnlyKeepsUp)
{
    PassStartFrames();
    Ptr<PlaybackController> game = RunningController(false);
    Ptr<PlaybackController> real = RunningController(true);
    FrameLoop::SetStepObserver(&Record);
    const int32_t cacheFrame = ObjCacheMgr::GetUpdateFrame();
    GameEngine::sbFrameRendered = true;
    Frame(6000); // a stall over 5 s counts as no time
    const std::vector<std::string> expected = {
        "GameEngine::UpdateFrameTimer", "GPool::ReleaseEmptyChunks", "PendingSystemMessages::ProcessPending",
        "ObjCacheMgr::PerFrame",        "PlaybackController::UpdateAll",
    };
    EXPECT_EQ(sCalls, expected);
    EXPECT_EQ(game->mTime, 0.0f);
    EXPECT_FLOAT_EQ(real->mTime, 6.0f) << "controllers still get the raw time";
    EXPECT_EQ(ObjCacheMgr::GetUpdateFrame(), cacheFrame + 1);
    EXPECT_FALSE(GameEngine::sbFrameRendered);
}

TEST_F(FrameLoopTest, SubsystemsGetTheClampedFrameTime)
{
    PassStartFrames();
    Ptr<PlaybackController> game = RunningController(false);
    Ptr<PlaybackController> real = RunningController(true);
    Frame(500);
    EXPECT_FLOAT_EQ(GameClock::GetFrameTime(), 0.2f) << "the movers' clock";
    EXPECT_FLOAT_EQ(game->mTime, 0.2f);
    EXPECT_FLOAT_EQ(real->mTime, 0.5f);
}

class RecordingPeriodic : public Periodic {
public:
    void Update() override { sCalls.emplace_back("periodic object"); }
};

int sKeyCallbacks = 0;

TEST_F(FrameLoopTest, PeriodicObjectsAndQueuedKeyCallbacksRunInTheFrame)
{
    PassStartFrames();
    RecordingPeriodic periodic;
    PropertySet set;
    sKeyCallbacks = 0;
    ASSERT_TRUE(set.AddKeyCallback<bool>(Symbol("Frame Key"), +[](bool) {
        ++sKeyCallbacks;
        sCalls.emplace_back("key callback");
    }));
    const bool value = true;
    set.SetKeyValue<bool>(Symbol("Frame Key"), &value, true);
    FrameLoop::SetStepObserver(&Record);
    Frame(20);

    auto at = [](const char* name) {
        for (size_t i = 0; i < sCalls.size(); ++i)
            if (sCalls[i] == name)
                return static_cast<int>(i);
        return -1;
    };
    ASSERT_NE(at("periodic object"), -1);
    EXPECT_EQ(at("periodic object"), at("Periodic::Update") + 1);
    ASSERT_EQ(sKeyCallbacks, 1);
    EXPECT_EQ(at("key callback"), at("PropertySet::UpdateAll") + 1) << "the first pass after the sound update";
}

// Without a window nothing presents: every frame waits out the minimum
// frame time, so frames far shorter than the clock's millisecond still see
// time pass, and the run goes on until something quits it.
TEST_F(FrameLoopTest, FramesThatPresentNothingArePacedAndRunOn)
{
    PassStartFrames();
    sSleptMs = 0;
    // The process's timer keeps its total across tests: its float sum is
    // followed step by step, whatever total it starts from.
    float total = FrameTimer::Get().GetTotalTime();
    constexpr int kFrames = 1000;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(Frame(0)) << i;
        ASSERT_FLOAT_EQ(FrameTimer::Get().GetFrameTime(), 0.02f) << i;
        total += 0.02f;
    }
    EXPECT_EQ(sSleptMs, kFrames * 20u);
    EXPECT_FLOAT_EQ(FrameTimer::Get().GetTotalTime(), total);

    sSleptMs = 0;
    Frame(35);
    EXPECT_EQ(sSleptMs, 0u) << "a frame longer than the minimum does not wait";

    // A presented frame is paced by presenting.
    GameAppTest::FakeGameWindow window;
    const auto control = StartRecordingDevice();
    Frame(0);
    ASSERT_TRUE(GameEngine::sbFrameRendered);
    Frame(3);
    EXPECT_EQ(sSleptMs, 20u) << "only the frame after the unpresented one waited";
    EXPECT_FLOAT_EQ(FrameTimer::Get().GetFrameTime(), 0.003f);

    GameAppTest::FakeGameWindow::spVisible = [] { return false; };
    EXPECT_FALSE(Frame(10)) << "a window answers for itself";
    GameAppTest::FakeGameWindow::spVisible = nullptr;
}

// A loaded save skips drawing for some frames: where a device presents, the
// frames around them are paced by presenting and the skipped ones do not wait
// out the minimum (the picture would stand still for it); without a device
// they do, as every frame there.
TEST_F(FrameLoopTest, FramesSkippedOnRequestWaitOnlyWhereNothingPresents)
{
    PassStartFrames();
    {
        GameAppTest::FakeGameWindow window;
        const auto control = StartRecordingDevice();
        Frame(16);
        ASSERT_TRUE(GameEngine::sbFrameRendered);
        ObjCacheMgr::SetRenderSkipFrames(3);
        sSleptMs = 0;
        for (int i = 0; i < 3; ++i) {
            Frame(4);
            ASSERT_FALSE(GameEngine::sbFrameRendered) << i;
        }
        Frame(4);
        EXPECT_TRUE(GameEngine::sbFrameRendered);
        EXPECT_EQ(sSleptMs, 0u);
        EXPECT_FLOAT_EQ(FrameTimer::Get().GetFrameTime(), 0.004f) << "the frame after the skipped ones";
    }
    RenderDevice::ResetForTests();
    Frame(16);
    ObjCacheMgr::SetRenderSkipFrames(2);
    Frame(4);
    sSleptMs = 0;
    Frame(4);
    EXPECT_EQ(sSleptMs, 16u) << "without a device a skipped frame is held to the minimum";
}

TEST_F(FrameLoopTest, RenderFrameSkipsFramesAndRefusesReentry)
{
    GameAppTest::FakeGameWindow window;
    const auto control = StartRecordingDevice();
    const uint32_t counted = RenderDevice::GetFrameCounter();
    ObjCacheMgr::SetRenderSkipFrames(4);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(RenderFrame()) << i;
    EXPECT_EQ(CountLines(*control, "Present -> Ok"), 0);
    EXPECT_EQ(RenderDevice::GetFrameCounter(), counted) << "skipped frames are not counted";
    EXPECT_TRUE(RenderFrame());
    EXPECT_EQ(CountLines(*control, "Present -> Ok"), 1);
    EXPECT_EQ(RenderDevice::GetFrameCounter(), counted + 1);

    // A script's Render from inside the frame (here from the overlay step,
    // which comes after the overlay's states are set) draws nothing.
    struct Reentering : CGameWinMessageMap {
        void Activate() override {}
        void Deactivate() override {}
        void OnRender() override
        {
            ++mCalls;
            mbInnerResult = RenderFrame();
        }
        bool ProcessWindowMessage(const WindowMessage&, int32_t&, uint32_t) override { return false; }
        int mCalls = 0;
        bool mbInnerResult = true;
    } mode;
    window.SetMessageMap(&mode);
    const size_t mark = control->mTrace.Lines().size();
    EXPECT_TRUE(RenderFrame());
    window.SetMessageMap(nullptr);
    EXPECT_EQ(mode.mCalls, 1);
    EXPECT_FALSE(mode.mbInnerResult);
    EXPECT_EQ(CountLines(*control, "Present -> Ok"), 2);
    EXPECT_EQ(CountLines(*control, "BeginScene -> Ok"), 2);
    EXPECT_EQ(RenderDevice::GetFrameCounter(), counted + 2);
    // The overlay draws without depth test, whatever the scenes left.
    bool overlayStates = false;
    for (size_t i = mark; i < control->mTrace.Lines().size(); ++i)
        overlayStates |= control->mTrace.Lines()[i] == "SetRenderState ZEnable 0";
    EXPECT_TRUE(overlayStates);
}

TEST_F(FrameLoopTest, LostDeviceOnlyTriesToPresent)
{
    GameAppTest::FakeGameWindow window;
    const auto control = StartRecordingDevice();
    control->LoseDevice(5);
    EXPECT_TRUE(RenderFrame()); // presents and learns of the loss
    ASSERT_TRUE(RenderDevice::IsDeviceLost());
    const size_t mark = control->mTrace.Lines().size();
    const uint32_t counted = RenderDevice::GetFrameCounter();
    EXPECT_TRUE(RenderFrame());
    EXPECT_EQ(RenderDevice::GetFrameCounter(), counted + 1) << "a lost frame still counts";
    const std::vector<std::string> tried(control->mTrace.Lines().begin() + ptrdiff_t(mark),
                                         control->mTrace.Lines().end());
    // Nothing is drawn on a lost device: the frame only tests it.
    EXPECT_EQ(tried, std::vector<std::string>{"TestCooperativeLevel -> DeviceLost"});
}

// Without a device the frame draws nothing and counts as not presented.
TEST_F(FrameLoopTest, WithoutADeviceNothingIsPresented)
{
    GameAppTest::FakeGameWindow window;
    EXPECT_FALSE(RenderFrame());
}

std::vector<int32_t> sSplashFrames;

// Runs the first four frames of the process and tells how the frames the
// splash and the window mode came on differ from frames 1 and 3; empty when
// they do not.
std::string StartFramesDiffer(bool (*frame)(uint32_t))
{
    if (FrameTimer::Get().GetFrameNumber() != 0)
        return "frame " + std::to_string(FrameTimer::Get().GetFrameNumber()) + " ran before the first";
    GameEngine engine;
    PropertySet* prefs = new PropertySet();
    engine.mPreferences = engine.mObjCache.AddCachedObject<PropertySet>(String("prefs.prop"), prefs);
    const bool windowed = false;
    prefs->SetKeyValue<bool>(Symbol("Windowed"), &windowed, true);

    FrameLoop::SetStepObserver([](const char* step) {
        if (std::string(step) == "GameEngine::ShowSplashScreen")
            sSplashFrames.push_back(FrameTimer::Get().GetFrameNumber());
    });
    GameAppTest::FakeGameWindow window;
    bool windowedArgument = window.mbWindowed;
    std::vector<int32_t> windowedFrames;
    for (int i = 0; i < 4; ++i) {
        frame(20);
        if (window.mbWindowed != windowedArgument) {
            windowedArgument = window.mbWindowed;
            windowedFrames.push_back(FrameTimer::Get().GetFrameNumber());
        }
    }
    FrameLoop::SetStepObserver(nullptr);
    std::string differs;
    const auto list = [](const std::vector<int32_t>& frames) {
        std::string text;
        // Not " " + std::to_string(number): gcc 12 warns wrongly there
        // (-Wrestrict, inside the string's insert).
        for (int32_t number : frames) {
            text += ' ';
            text += std::to_string(number);
        }
        return text;
    };
    if (sSplashFrames != std::vector<int32_t>{1})
        differs += "splash on frames" + list(sSplashFrames) + ", expected 1\n";
    if (windowedFrames != std::vector<int32_t>{3})
        differs += "window mode on frames" + list(windowedFrames) + ", expected 3\n";
    if (GameWindow_PC::IsWindowed())
        differs += "the window stayed windowed\n";
    GameWindow_PC::SetWindowed(true);
    engine.mPreferences.Clear();
    return differs;
}

// A script the engine asked for that did not load (the boot script), or
// whose first scene's entry failed: the frame tells the player which and the
// host's reason, in the player's language, once, and quits the game as one
// that did not start.
TEST_F(FrameLoopTest, AScriptThatDidNotLoadIsToldAndEndsTheGame)
{
    static int sFailures = 0;
    static const char* spEntry = "";
    EngineHooks::Get().mpTakeFailedScriptLoad = [](String& name, String& reason, String& entry) {
        if (sFailures == 0)
            return false;
        --sFailures;
        name = "_boot.lua";
        entry = spEntry;
        reason = entry.empty() ? "[string \"Adventure.lua\"]:579: '<eof>' expected near 'end'"
                               : "[string \"Adventure.lua\"]:485: attempt to call global 'Missing' (a nil value)";
        return true;
    };
    // Without a platform the line is the console's.
    if (Platform::Get() != nullptr)
        Platform::DestroyPlatform();
    PassStartFrames();
    const struct {
        const char* mLanguage;
        const char* mEntry;
        const char* mLine;
    } cases[] = {
        {"C", "", "The game cannot run: its script \"_boot.lua\" did not load: [string \"Adventure.lua\"]:579: '<eof>' "
              "expected near 'end'"},
        {"de_DE.UTF-8", "", "Das Spiel kann nicht laufen: Sein Skript \"_boot.lua\" ließ sich nicht laden: "
                        "[string \"Adventure.lua\"]:579: '<eof>' expected near 'end'"},
        {"C", "AdventureYard()", "The game cannot run: its first scene's entry \"AdventureYard()\" failed: "
                                 "[string \"Adventure.lua\"]:485: attempt to call global 'Missing' (a nil value)"},
        {"de_DE.UTF-8", "AdventureYard()", "Das Spiel kann nicht laufen: Der Einstieg \"AdventureYard()\" seiner "
                                           "ersten Szene schlug fehl: [string \"Adventure.lua\"]:485: attempt to "
                                           "call global 'Missing' (a nil value)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mLanguage) + " " + c.mEntry);
        OsTest::LanguageSession session(c.mLanguage);
        ConsoleCaptureBase console;
        spEntry = c.mEntry;
        // What the cases before left.
        Application::PumpMessages();
        Application::sbQuit = false;
        Application::SetExitStatus(0);
        Frame(50);
        EXPECT_EQ(console.Count(c.mLine), 0) << "no failure yet";
        sFailures = 1;
        Frame(50);
        Frame(50);
        EXPECT_EQ(console.Count(c.mLine), 1) << "told once";
        Application::PumpMessages();
        EXPECT_TRUE(Application::sbQuit) << "the game quits";
        EXPECT_EQ(Application::GetExitStatus(), kNotStartedExitStatus) << "as one that did not start";
        Application::sbQuit = false;
    }
    Application::SetExitStatus(0);
}

// The splash and the window mode belong to the first frames of the process,
// and nothing resets the frame counter: the frames run in a new process
// (the death test's child runs this case alone, whatever ran before it here).
TEST_F(FrameLoopTest, SplashOnFrameOneWindowModeOnFrameThree)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string differs = StartFramesDiffer(&Frame);
            std::fputs(differs.c_str(), stderr);
            std::exit(differs.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
