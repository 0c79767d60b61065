#include "GameApp/FrameLoop.h"

#include "GameApp/Application.h"
#include "GameApp/EngineHooks.h"
#include "dialog/classic/run/DialogManager.h"
#include "dialog/classic/run/DialogUI.h"
#include "GameApp/FrameTimer.h"
#include "GameApp/GameEngine.h"
#include "GameApp/SaveGame.h"
#include "anim/PlaybackController.h"
#include "core/Console.h"
#include "core/CycleTimer.h"
#include "core/GPool.h"
#include "core/LinearHeap.h"
#include "core/PerfCounter.h"
#include "core/Periodic.h"
#include "core/ShownPath.h"
#include "filesys/FileSysBase.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "platform/GameWindowSDL.h"
#include "platform/InputMapper.h"
#include "platform/PendingSystemMessages.h"
#include "platform/Platform.h"
#include "platform/os/OsDebugOutput.h"
#include "platform/os/OsFormat.h"
#include "platform/os/OsPlayerTexts.h"
#include "platform/os/OsTime.h"
#include "render/BonePaletteCache.h"
#include "render/RenderDevice.h"
#include "render/Z4EffectManager.h"
#include "scene/Agent.h"
#include "scene/ChoreInst.h"
#include "scene/GameClock.h"
#include "scene/Mover.h"
#include "scene/NavCam.h"
#include "scene/WalkAnimator.h"
#include "scene/Scene.h"
#include "scene/SceneRendering.h"
#include "scene/Trigger.h"
#include "sound/play/Sound.h"
#include "sound/play/SoundSystemFrame.h"

#include <algorithm>
#include <cstdlib>

namespace {

FrameLoop::StepObserver spObserver = nullptr;
bool sbInRenderFrame = false;
// The last frame skipped its drawing on request (a load, a cut) in a run that
// presents: the next present paces the frames, and a loaded save's skipped
// frames held to the minimum each would stall the picture for nothing.
bool sbSkippedForPresenting = false;

// ENGINE_FRAME_TIMES=1: each frame ends with the console line "Frame
// <number> <presented 0 or 1> <monotonic ns> <process processor ns>", for
// measurements of whole runs that must leave their start-up out. The time of
// a frame that presented is when its picture is shown, where the device
// queues presents and knows it (a headless display), if that is later than
// the frame's end.
bool FrameTimesWanted()
{
    static const bool sbWanted = [] {
        const char* value = std::getenv("ENGINE_FRAME_TIMES");
        return value != nullptr && value[0] == '1' && value[1] == '\0';
    }();
    return sbWanted;
}

uint64_t Nanoseconds(uint64_t ticks, uint64_t frequency)
{
    return ticks / frequency * 1000000000ull + ticks % frequency * 1000000000ull / frequency;
}

void ReportFrameTime(int32_t frame, bool presented)
{
    uint64_t wall = Nanoseconds(OS::GetTicks(), OS::GetTickFrequency());
    if (presented)
        wall = std::max(wall, RenderDevice::GetLastPresentShowTime());
    char line[96];
    if (OS::FormatC(line, sizeof line, "Frame %d %d %llu %llu\n", int(frame), presented ? 1 : 0,
                    static_cast<unsigned long long>(wall),
                    static_cast<unsigned long long>(OS::GetProcessCpuNanoseconds())) > 0)
        OS::DebugOutput(line);
}

void Step(const char* name)
{
    if (spObserver != nullptr)
        spObserver(name);
}

void UpdatePropertySets()
{
    Step("PropertySet::UpdateAll");
    PropertySet::UpdateAll();
}

// A script the game asked for (its boot script, a restored game's) that did
// not load, or whose first scene's entry failed, leaves nothing running, and
// no key of the game's own: the player is told what and where, and the game
// ends as when it is quit, as a game that did not start.
void EndOnFailedScriptLoad(const EngineHooks& hooks)
{
    String script;
    String reason;
    String entry;
    if (hooks.mpTakeFailedScriptLoad == nullptr || !hooks.mpTakeFailedScriptLoad(script, reason, entry))
        return;
    const String text =
        (entry.empty()
             ? OS::GetPlayerText(OS::ePlayerTextScriptNotLoaded, ShownPath(script).c_str(), reason.c_str())
             : OS::GetPlayerText(OS::ePlayerTextSceneNotStarted, entry.c_str(), reason.c_str()))
            .c_str();
    Application::SetExitStatus(kNotStartedExitStatus);
    if (Platform* platform = Platform::Get())
        platform->ShowRunFailure(text);
    else
        ConsoleLog(1) << text << "\n";
    Application::PostQuitMessage(1);
}

bool IsGameWindowVisible()
{
    auto* window = static_cast<GameWindow_PC*>(GameWindow::GetCurrent());
    if (window != nullptr && window->HasSystemWindow() && !window->IsHeadless())
        return window->IsVisible();
    // Without a game window that can be seen the run ends only through the
    // quit path (EngineQuit, a reset, a hardware exit).
    return true;
}

} // namespace

void FrameLoop::SetStepObserver(StepObserver observer)
{
    spObserver = observer;
}

void FrameLoop::PaceFrame(bool previousFramePresented)
{
    if (!previousFramePresented)
        FrameTimer::Get().WaitOut(kMinFrameTimeAfterPresent);
    else
        FrameTimer::Get().WaitForTick();
}

bool GameEngine::Loop()
{
    EngineHooks& hooks = EngineHooks::Get();
    FrameTimer& timer = FrameTimer::Get();
    // Kept for the process, as the counter list holds it.
    static PerfCounter* spLoopCounter = new PerfCounter(String("GameEngine::Loop"));
    (void)spLoopCounter;

    // The value is not used here; asking keeps the calibration fresh.
    CycleTimer::GetSecondsPerCycle();

    Step("GameEngine::UpdateFrameTimer");
    FrameLoop::PaceFrame(sbFrameRendered || sbSkippedForPresenting);
    UpdateFrameTimer(sbFrameRendered ? FrameLoop::kMinFrameTimeAfterPresent : 0.0f);

    Step("GPool::ReleaseEmptyChunks");
    GPool::ReleaseEmptyChunks();

    const float dt = timer.GetFrameTime();
    const float rawDt = timer.GetRawFrameTime();
    GameClock::Set(timer.GetTotalTime(), dt);
    GameClock::SetAverageFrameTime(timer.GetAverageFrameTime());
    GameClock::SetTimeScale(timer.GetTimeScale());
    GameClock::SetBeforeFirstPositiveFrame(timer.IsFirstPositiveFrame());
    ObjCacheMgr::IncrementUpdateFrame();
    sbFrameRendered = false;
    sbSkippedForPresenting = false;

    GameEngine* engine = Get();
    if (timer.GetFrameNumber() == 3 && engine != nullptr && engine->mPreferences.IsLoaded()) {
        Step("RenderDevice::SetWindowed");
        bool windowed = true;
        if (PropertySet* prefs = engine->mPreferences.Get())
            prefs->GetKeyValue<bool>(Symbol("Windowed"), &windowed, true);
        GameWindow_PC::SetWindowed(windowed);
        RenderDevice::SetWindowed(windowed);
    }
    if (timer.GetFrameNumber() <= 1) {
        Step("GameEngine::ShowSplashScreen");
        ShowSplashScreen();
    }

    Step("PendingSystemMessages::ProcessPending");
    PendingSystemMessages::Get().ProcessPending();

    Step("ObjCacheMgr::PerFrame");
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->PerFrame();

    Step("PlaybackController::UpdateAll");
    PlaybackController::UpdateAll(dt, rawDt);

    if (dt > 0.0f) {
        Step("SoundSystem::Update");
        Sound::SetClock(timer.GetTimeScale(), dt);
        SoundSystem::Update();
        UpdatePropertySets();

        Step("InputMapper::Update");
        InputMapper::Update();
        UpdatePropertySets();

        Step("Scene::ProcessSceneRequests");
        Scene::ProcessSceneRequests();
        Step("Agent::SetupPendingAgents");
        Agent::SetupPendingAgents();
        Step("SaveGame::Restore");
        SaveGame::Restore();
        Step("ScriptManager::Update");
        if (hooks.mpScriptManagerUpdate != nullptr)
            hooks.mpScriptManagerUpdate(dt);
        EndOnFailedScriptLoad(hooks);
        UpdatePropertySets();

        Step("DialogManager::Update");
        DialogManager::Get().Update();
        UpdatePropertySets();

        Step("ChoreInst::UpdateAll");
        ChoreInst::UpdateAll();
        Step("UpdateAllAnimations");
        if (hooks.mpUpdateAllAnimations != nullptr)
            hooks.mpUpdateAllAnimations(-2);
        UpdatePropertySets();

        Step("NavCam::UpdateAll");
        NavCam::UpdateAll();
        Step("Mover::UpdateAll");
        Mover::UpdateAll();
        // The path movers and the physics movers are Periodic objects: they
        // advance in the Periodic update, by the game clock set above.
        Step("Trigger::UpdateAll");
        Trigger::UpdateAll();
        Step("Periodic::Update");
        Periodic::UpdateAll();
        Step("MoviePlayer::Update");
        if (hooks.mpMoviePlayerUpdate != nullptr)
            hooks.mpMoviePlayerUpdate();
        Step("WalkAnimator::UpdateAll");
        WalkAnimator::UpdateAll();

        Step("EnginePostUpdate");
        if (GameWindow::GetPostUpdateScriptCall() &&
            hooks.mpIsScriptFunctionDefined != nullptr && hooks.mpIsScriptFunctionDefined("EnginePostUpdate") &&
            hooks.mpCallFunctionByNameNoThread != nullptr)
            hooks.mpCallFunctionByNameNoThread("EnginePostUpdate");
        UpdatePropertySets();

        Step("FileSysBase::DispatchCompletedAsyncRequests");
        if (FileSysBase* fileSys = FileSysBase::Get())
            fileSys->DispatchCompletedAsyncRequests();
        Step("Steam::Update");
        if (hooks.mpSteamUpdate != nullptr)
            hooks.mpSteamUpdate();

        Step("RenderFrame");
        sbFrameRendered = RenderFrame();
    }
    if (FrameTimesWanted())
        ReportFrameTime(timer.GetFrameNumber(), sbFrameRendered);
    return IsGameWindowVisible();
}

void PrepareEffectsForFrame()
{
    if (Z4EffectManagerImpl* effects = Z4EffectManager::Get())
        effects->FrameUpdate();
}

bool RenderFrame()
{
    // The item lists live in the frame arena, emptied at the end of each
    // frame, so there are no list counters to reset here.
    Scene::PrepareAllToRender();
    sbSkippedForPresenting = false;

    // A settings change is carried out before the frame draws.
    if (RenderDevice::mbResetPending)
        RenderDevice::Present();
    if (RenderDevice::IsDeviceLost()) {
        RenderDevice::AdvanceFrameCounter();
        // Presenting tests whether the device can be restored.
        RenderDevice::Present();
        return true;
    }
    if (!RenderDevice::mbRenderingEnabled)
        return false;
    if (ObjCacheMgr::GetRenderSkipFrames() > 0) {
        ObjCacheMgr::SetRenderSkipFrames(ObjCacheMgr::GetRenderSkipFrames() - 1);
        sbSkippedForPresenting = RenderDevice::HasDevice();
        return false;
    }
    // A script's Render from inside a frame.
    if (sbInRenderFrame)
        return false;
    // Without a display, and with no frame to save, a frame is drawn for no
    // one: the frame is paced as one that presented nothing, and a headless
    // run idles instead of drawing sixty frames a second.
    if (RenderDevice::IsNextPresentUnseen())
        return false;
    sbInRenderFrame = true;

    bool presented = false;
    if (GameWindow* window = GameWindow::GetCurrent()) {
        RenderDevice::ClearBackBuffer();
        ObjCacheMgr::IncrementRenderFrame();
        ObjCacheMgr::AdvanceLoadingCall();
        RenderDevice::BeginScene();
        PrepareEffectsForFrame();
        RenderScenes();
        if (RenderDevice::SetFrameViewport()) {
            RenderDevice::SetOverlayRenderStates();
            window->OnRender();
            RenderDevice::ResetFrameViewport();
        }
        RenderDevice::AdvanceFrameCounter();
        RenderDevice::EndScene();
        if (ObjCacheMgr::GetRenderSkipFrames() == 0) {
            // Without a render device nothing reaches the screen, and the
            // frame is paced as one that presented nothing.
            presented = RenderDevice::HasDevice();
            RenderDevice::Present();
            window->OnPresent();
        }
        Scene::AfterRenderAll();
        // The cached palettes live in the arena.
        BonePaletteCache::Clear();
        GetRenderFrameArena().Reset();
    }

    sbInRenderFrame = false;
    ObjCacheMgr::SetRenderSkipFrames(0);
    return presented;
}
