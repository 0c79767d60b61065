/*
 * Keeps the engine state that survives a restart (flag word, reset and launcher requests,
 * suspension, names, executable path) in statics, and registers the GameEngine object through a
 * pointer that its constructor sets and its destructor clears. The reset and launcher setters
 * merely store a value for others to poll, whereas suspension acts at once on sound, media hooks
 * and timers. The names fall back on one another when they are read, so they may be set in any
 * order. CreateGameWindow makes the window, connects the renderer's view of the engine and then
 * starts the device; called again with a living system window, it rebuilds only the render tables.
 */
#include "GameApp/GameEngine.h"

#include "GameApp/EngineHooks.h"
#include "anim/PlaybackController.h"
#include "platform/GameWindowSDL.h"
#include "core/Console.h"
#include "core/CycleTimer.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/Platform.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/os/OsPlayerTexts.h"
#include "render/RenderDevice.h"
#include "render/RenderPassTree.h"
#include "render/RenderTargetCache.h"
#include "platform/os/OsThread.h"
#include "sound/SoundSystem.h"
#include "sound/play/SoundSystemFrame.h"

#include <cstring>

namespace {

GameEngine* sEngine = nullptr;

// Statics start zeroed, so a name that was never set reads as empty, which is what the getters
// test before they fall back on another name.
char sGameName[GameEngine::kGameNameCapacity];
char sFriendlyName[GameEngine::kFriendlyNameCapacity];
char sSaveDataGameName[GameEngine::kSaveDataGameNameCapacity];
char sSaveDataComment[GameEngine::kSaveDataCommentCapacity] = "by Quillory";
char sProjectName[GameEngine::kNameCapacity];

String sExecutablePath;

// Names come from scripts: one that does not fit is refused, never cut.
template <size_t N>
bool CopyName(char (&buffer)[N], const char* text, const char* function)
{
    // Null counts as an empty text: it clears the stored name and succeeds.
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text);
    // The terminating zero needs a place too, so a length of N already fails: the 64-byte comment
    // buffer takes 63 characters and refuses 64. After a refusal the earlier name stays in force.
    if (length >= N) {
        ConsoleLog(0) << function << ": The name is longer than " << static_cast<int>(N - 1)
                      << " characters and was not stored\n";
        return false;
    }
    std::memcpy(buffer, text, length + 1);
    return true;
}

} // namespace

bool GameEngine::sbResetPreferences = false;
bool GameEngine::sbStartInterrupted = false;
bool GameEngine::sbResetRequested = false;
// The start value is one of the reset-kind bits, so the first SetFlags call with replace drops it
// unless the new bits contain it.
uint32_t GameEngine::sFlags = 0x10;
bool GameEngine::sbSuspended = false;
bool GameEngine::sbLauncherRequested = false;
int32_t GameEngine::sStorageAccessCount = 0;
bool GameEngine::sbFrameRendered = false;
char GameEngine::sWorkingDirectory[1024];

GameEngine::GameEngine()
{
    sEngine = this;
}

GameEngine::~GameEngine()
{
    // The handles let go while Get() still finds this engine and the object cache, a member of it,
    // is still alive.
    mGamePreferences.Clear();
    mPreferences.Clear();
    // The log must not outlive its stream.
    if (ConsoleBase::GetGlobal() == &mConsole)
        ConsoleBase::SetGlobal(nullptr);
    // Only the registered engine clears the pointer, so destroying an older object leaves a newer
    // one reachable.
    if (sEngine == this)
        sEngine = nullptr;
}

GameEngine* GameEngine::Get()
{
    return sEngine;
}

// ---- Reset, flags, suspension, launcher ---------------------------------

void GameEngine::RequestReset()
{
    sbResetRequested = true;
}

bool GameEngine::IsResetRequested()
{
    return sbResetRequested;
}

uint32_t GameEngine::GetFlags()
{
    return sFlags;
}

// With replace, the old reset-kind bits go first, while sub-project and user bits stay: 0x310 with
// bits 0x20 becomes 0x320. Without it the bits pile up, and the same call gives 0x330. In both
// cases bits outside the mask are added, never cleared.
void GameEngine::SetFlags(uint32_t bits, bool replace)
{
    if (replace)
        sFlags = bits | (sFlags & ~static_cast<uint32_t>(eResetKindMask));
    else
        sFlags |= bits;
}

// The eight user bits sit at positions 8 to 15 of the flag word, so index 3 is 0x800. An index
// outside 0 to 7 is ignored here and reads as false in GetUserBit, which keeps the shift away from
// the other bits.
void GameEngine::SetUserBit(int32_t index, bool on)
{
    if (index < 0 || index > 7)
        return;
    const uint32_t bit = 1u << (eUserBitsShift + index);
    sFlags = on ? (sFlags | bit) : (sFlags & ~bit);
}

bool GameEngine::GetUserBit(int32_t index)
{
    if (index < 0 || index > 7)
        return false;
    return (sFlags & (1u << (eUserBitsShift + index))) != 0;
}

void GameEngine::SetSuspended(bool suspended)
{
    // Everything below belongs to a change of state. Without this return a repeated call would run
    // the media hooks again, and a repeated false would restart the timers and skip frames with no
    // pause before it.
    if (suspended == sbSuspended)
        return;
    sbSuspended = suspended;
    EngineHooks& hooks = EngineHooks::Get();
    SoundSystem::PauseAllChannels(suspended);
    SoundSystem::SetMasterMute(suspended);
    if (suspended) {
        if (hooks.mpPauseMedia != nullptr)
            hooks.mpPauseMedia();
        return;
    }
    if (hooks.mpResumeMedia != nullptr)
        hooks.mpResumeMedia();
    PlaybackController::MarkRootsTimeJumped();
    // Time spent suspended must count neither for the calibration nor for
    // the cache's timed upkeep.
    CycleTimer::sGlobal.Start();
    ObjCacheMgr::RestartLoadingTimers();
    ObjCacheMgr::RaiseRenderSkipFrames(4);
}

bool GameEngine::IsSuspended()
{
    return sbSuspended;
}

void GameEngine::SetLauncherRequested(bool requested)
{
    sbLauncherRequested = requested;
}

bool GameEngine::IsLauncherRequested()
{
    return sbLauncherRequested;
}

// ---- Names and queries ----------------------------------------------------

bool GameEngine::SetGameName(const char* text)
{
    return CopyName(sGameName, text, "GameEngine::SetGameName");
}

bool GameEngine::SetFriendlyName(const char* text)
{
    return CopyName(sFriendlyName, text, "GameEngine::SetFriendlyName");
}

bool GameEngine::SetSaveDataGameName(const char* text)
{
    return CopyName(sSaveDataGameName, text, "GameEngine::SetSaveDataGameName");
}

bool GameEngine::SetSaveDataComment(const char* text)
{
    return CopyName(sSaveDataComment, text, "GameEngine::SetSaveDataComment");
}

const char* GameEngine::GetGameName()
{
    return sGameName;
}

const char* GameEngine::GetFriendlyName()
{
    return sFriendlyName[0] != '\0' ? sFriendlyName : sGameName;
}

// Falls back in two steps: the save data name, then the friendly name, then the game name. The
// result points into a static buffer, so a later setter call changes the text behind it.
const char* GameEngine::GetSaveDataGameName()
{
    return sSaveDataGameName[0] != '\0' ? sSaveDataGameName : GetFriendlyName();
}

const char* GameEngine::GetSaveDataComment()
{
    return sSaveDataComment;
}

const char* GameEngine::GetProjectName()
{
    sProjectName[0] = '\0';
    return sProjectName;
}

// False as well when no engine object exists or no command text was given.
bool GameEngine::IsRunningFromCommandLine()
{
    return sEngine != nullptr && sEngine->mCommandText != nullptr && sEngine->mCommandText[0] != '\0';
}

void GameEngine::RegisterShutdownCallback(const String& functionName)
{
    // The script host keeps it: it lives in the script state.
    if (EngineHooks::Get().mpSetShutdownCallback != nullptr)
        EngineHooks::Get().mpSetShutdownCallback(functionName);
}

Platform* GameEngine::GetPlatform()
{
    return Platform::Get();
}

// Counts nested brackets: true, true, false, false takes the count through 1, 2, 1, 0, and the
// platform hears only at the first 1 and at the final 0. Calls must therefore pair up, true first,
// as StorageAccessScope ensures. The count moves even while there is no platform.
void GameEngine::SetStorageAccessActive(bool active)
{
    Platform* platform = Platform::Get();
    if (active) {
        if (++sStorageAccessCount == 1 && platform != nullptr)
            platform->NotifyStorageAccess(true);
    } else {
        if (--sStorageAccessCount == 0 && platform != nullptr)
            platform->NotifyStorageAccess(false);
    }
}

// ---- Window ---------------------------------------------------------------

void GameEngine::CreateGameWindow()
{
    auto* window = static_cast<GameWindow_PC*>(GameWindow::GetCurrent());
    if (window != nullptr && window->HasSystemWindow()) {
        // A restart keeps the window and device; only their tables are rebuilt.
        CreatePassDefinitions();
        RenderTargetCache::Get().Setup();
        return;
    }
    // What is left here is null or a window object that has no system window, so it is replaced by
    // a new one.
    delete window;
    WindowSystem::Initialize();
    window = new GameWindow_SDL();
    // Without a display nothing shows and the run goes on until it is
    // stopped: the player is told so once.
    static bool sbHeadlessSaid = false;
    if (WindowSystem::IsHeadless() && !sbHeadlessSaid) {
        sbHeadlessSaid = true;
        ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextNoWindow).c_str() << "\n";
    }
    // Runs once the window exists and before the device is initialized, because it hands the
    // renderer its view of the engine's preferences and window.
    ConnectRenderDevice();
    // Without a device the engine runs on, drawing nothing: the box tells
    // the player, and the console says why. A run set to draw nothing asks
    // for none.
    if (Gfx::ReadBackendSettings().mName == "none") {
        ConsoleLog(1, "Render") << "Rendering is off: no render device.\n";
    } else if (!RenderDevice::Initialize(window->GetHWND())) {
        ConsoleLog(0) << "Could not create the render device; running without one.\n";
        if (Platform* platform = Platform::Get())
            platform->ShowErrorBox(Platform::eErrorGraphics);
    } else {
        // Loads may now give the loading call its turn to draw.
        ObjCacheMgr::EnableLoadingService(true);
        // The usage keys were written before there was a device to name.
        Platform* platform = Platform::Get();
        // The window can be made without an engine object or loaded preferences; the key is then
        // simply not written.
        PropertySet* prefs = platform != nullptr && Get() != nullptr ? Get()->mPreferences.Get() : nullptr;
        if (prefs != nullptr) {
            const String gpu = platform->GetGPUDescription();
            prefs->SetKeyValue<String>(Symbol("Usage GPU"), &gpu, true);
        }
    }
    // The render device's set-up puts the window where it was.
    window->RestorePosition();
}

void GameEngine::ShowGameWindow()
{
    if (auto* window = static_cast<GameWindow_PC*>(GameWindow::GetCurrent()))
        window->Show(1);
}

void GameEngine::DestroyGameWindow()
{
    auto* window = static_cast<GameWindow_PC*>(GameWindow::GetCurrent());
    if (window == nullptr)
        return;
    window->Destroy();
    delete window;
}

// ---- Process-wide helpers ---------------------------------------------------

void SetExecutablePath(const char* path)
{
    // Null is stored as an empty path. The pointers handed out by the two getters below hold only
    // until the next call of this function.
    sExecutablePath = path != nullptr ? path : "";
}

const char* GetExecutablePath()
{
    return sExecutablePath.c_str();
}

const char* GetEngineModulePath()
{
    return sExecutablePath.c_str();
}

int32_t GetProcessorCount()
{
    return OS::GetProcessorCount();
}

// Both ends count as inside. A NaN in any argument gives false, and so does a low above high.
bool IsInRange(float value, float low, float high)
{
    return low <= value && value <= high;
}
