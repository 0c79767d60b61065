// Engine start-up: brings the engine up once per cycle of the restart loop.
// The order matters: every step relies on what the earlier ones made (the
// directories before the preferences, the preferences before the window, the
// window before the sound system). A restart runs the same steps with the
// reset flag still set.
#include "GameApp/AnimatedHandleTypes.h"
#include "anim/ActorAgentMapper.h"
#include "GameApp/Application.h"
#include "GameApp/EngineHooks.h"
#include "dialog/classic/run/DialogManager.h"
#include "dialog/classic/run/DialogUI.h"
#include "GameApp/FrameLoop.h"
#include "GameApp/DialogConnection.h"
#include "GameApp/GameEngineMovies.h"
#include "GameApp/FrameTimer.h"
#include "GameApp/GameEngine.h"
#include "GameApp/StartupGuard.h"
#include "core/TempArena.h"
#include "core/Thread.h"
#include "dialog/graph/DlgManager.h"
#include "filesys/DirectoryZip.h"
#include "filesys/FileSysBase.h"
#include "filesys/KXArchive.h"
#include "launcher/SyncFs.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "platform/GameWindow.h"
#include "platform/InputPC.h"
#include "platform/Platform.h"
#include "platform/PlatformInputMapper.h"
#include "platform/SteamAchieve.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsPlayerTexts.h"
#include "platform/os/OsRegistry.h"
#include "platform/os/OsSingleInstance.h"
#include "render/RenderStateBlock.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <cstring>

namespace {

void ListStyleFiles(Set<String>& names)
{
    if (FileSysBase* fileSys = FileSysBase::Get())
        fileSys->GetFileNames(&names, "*.style");
}

HandleObjectInfo* PreferencesRecord()
{
    GameEngine* engine = GameEngine::Get();
    return engine != nullptr ? engine->mPreferences.GetHandleObjectInfo() : nullptr;
}

bool SavePreferencesHook(bool /*force*/)
{
    return GameEngine::SavePreferences();
}

const char* WorkingDirectoryHook()
{
    return GameEngine::sWorkingDirectory;
}

void SetWorkingDirectoryHook(const char* path)
{
    std::strncpy(GameEngine::sWorkingDirectory, path != nullptr ? path : "", sizeof(GameEngine::sWorkingDirectory) - 1);
    GameEngine::sWorkingDirectory[sizeof(GameEngine::sWorkingDirectory) - 1] = '\0';
}

PropertySet* RuntimePreferences()
{
    GameEngine* engine = GameEngine::Get();
    return engine != nullptr && engine->mPreferences.IsLoaded() ? engine->mPreferences.Get() : nullptr;
}

// The space bar held while the executable starts; the window system is not
// up yet, so it is asked here.
bool IsSpaceBarDown()
{
    Platform* platform = Platform::Get();
    return platform != nullptr && platform->IsVirtualKeyPressed(32);
}

// What the layers below need of the engine; they cannot call up themselves.
void RegisterEngineServices()
{
    ObjCacheMgr::Hooks& cacheHooks = ObjCacheMgr::GetHooks();
    cacheHooks.mpGetPreferencesRecord = &PreferencesRecord;
    cacheHooks.mpSavePreferences = &SavePreferencesHook;
    ActorAgentMapper::spListStyleFiles = &ListStyleFiles;

    Platform::EngineHooks& platformHooks = Platform::GetHooks();
    platformHooks.mpIsResetRequested = &GameEngine::IsResetRequested;
    platformHooks.mpRequestReset = &GameEngine::RequestReset;
    platformHooks.mpGetFlags = &GameEngine::GetFlags;
    platformHooks.mpIsRunningFromCommandLine = &GameEngine::IsRunningFromCommandLine;
    platformHooks.mpGetExecutablePath = &GetExecutablePath;
    platformHooks.mpGetWorkingDirectory = &WorkingDirectoryHook;
    platformHooks.mpSetWorkingDirectory = &SetWorkingDirectoryHook;
    platformHooks.mpReadsWhole = &GameEngine::IsUserFileWhole;

    GameWindow::Hooks& windowHooks = GameWindow::GetHooks();
    windowHooks.mpGetPreferences = &RuntimePreferences;
    windowHooks.mpRequestQuit = [] { Application::sbQuit = true; };
    windowHooks.mpPostQuitMessage = &Application::PostQuitMessage;
    windowHooks.mpSetApplicationActive = [](bool active) { Application::sbActive = active; };
    windowHooks.mpSetSuspended = &GameEngine::SetSuspended;
    windowHooks.mpClientSizeChanged = &Camera::UpdateAllProjections;
    InputPC::SetTimeSource([] { return FrameTimer::Get().GetTotalTime(); });

    DirectoryZip::RegisterMountFunction();
    KXArchive::RegisterMountFunction();
    GameEngine::ConnectCursors();
    GameEngine::ConnectText();
    GameEngine::ConnectLines();
    GameEngine::ConnectAnimation();
}

void AddUsageKeys(PropertySet* prefs, Platform* platform)
{
    int32_t launches = 0;
    prefs->GetKeyValue<int32_t>(Symbol("Usage Launch Count"), &launches, true);
    ++launches;
    prefs->SetKeyValue<int32_t>(Symbol("Usage Launch Count"), &launches, true);
    if (platform == nullptr)
        return;
    const String os = platform->GetOSDescription();
    const String cpu = platform->GetCPUDescription();
    const String gpu = platform->GetGPUDescription();
    prefs->SetKeyValue<String>(Symbol("Usage OS"), &os, true);
    prefs->SetKeyValue<String>(Symbol("Usage CPU"), &cpu, true);
    prefs->SetKeyValue<String>(Symbol("Usage GPU"), &gpu, true);
}

// A whole-number preference; 0 when the preferences do not give it.
int32_t NumberPreference(PropertySet* set, const char* key)
{
    int32_t value = 0;
    if (set != nullptr)
        set->GetKeyValue<int32_t>(Symbol(key), &value, true);
    return value;
}

// The synchronised file systems, with the manifest server the preferences
// name ("SyncFs Server"; without one nothing is fetched) and the bounds of
// their refreshes (a bound the preferences do not give keeps its default).
void StartSyncFs(GameEngine* engine)
{
    String server;
    PropertySet* set = engine->mPreferences.IsLoaded() ? engine->mPreferences.Get() : nullptr;
    if (set != nullptr)
        set->GetKeyValue<String>(Symbol("SyncFs Server"), &server, true);
    SyncFsManager* manager = SyncFs::GetManager();
    manager->SetServerAddress(server);
    SyncFs::Limits limits;
    limits.mManifestBytes = NumberPreference(set, "SyncFs Manifest Size Limit");
    limits.mContentBytes = NumberPreference(set, "SyncFs Content Size Limit");
    limits.mTransferSeconds = NumberPreference(set, "SyncFs Transfer Seconds");
    limits.mRefreshSeconds = NumberPreference(set, "SyncFs Refresh Seconds");
    manager->SetLimits(limits);
    manager->Initialize();
}

} // namespace

bool GameEngine::Initialize(const char* commandLineText)
{
    EngineHooks& hooks = EngineHooks::Get();

    InitMainThread();
    StartFrameTimer();
    sbResetPreferences = hooks.mpIsSpaceBarDown != nullptr ? hooks.mpIsSpaceBarDown() : IsSpaceBarDown();
    SetGameName("");
    SetFriendlyName("");
    Z4FastTempAllocator::BeginOpenAlloc();
    Z4FastTempAllocator::EndOpenAlloc();

    if (Get() != nullptr)
        return true;

    GameEngine* engine = new GameEngine();
    engine->mpFileSys = new FileSysBase();
    engine->mbChoreAgentGroupFilterIncludesNonskeleton = true;
    engine->mCommandText = commandLineText;
    RegisterEngineServices();
    InstallDialogHooks();

    if (hooks.mpResetDialogSystemVersionCache != nullptr)
        hooks.mpResetDialogSystemVersionCache();
    ConsoleBase::SetGlobal(&engine->mConsole);

    PropertySet* prefs = new PropertySet();
    HandleObjectInfo* prefsRecord = engine->mObjCache.AddCachedObject<PropertySet>(String("prefs.prop"), prefs);
    if (prefsRecord == nullptr || prefsRecord == engine->mObjCache.GetNullRecord()) {
        // The cache refused the set, so it is still ours.
        delete prefs;
        ConsoleLog(1) << "GameEngine::Initialize: " << "Cannot register the preferences\n";
        return false;
    }
    engine->mPreferences = prefsRecord;
    prefsRecord->SetNonPurgeable(true);
    prefs->mPropertyFlags.Set(PropertySet::eNotSerializable);

    // Before any worker thread exists: the operations of the built-in types
    // (without them stored values cannot be read back) and every type that
    // must be found by name hash or extension before anything asks for it.
    AnimatedHandleTypes::Link();
    Meta::RegisterMetaTypes();

    Platform::CreatePlatform();
    if (hooks.mpSteamUpdate == nullptr)
        hooks.mpSteamUpdate = &SteamAchieve::Update;
    InstallMovieHooks();
    Platform* platform = Platform::Get();
    KXArchive::SetJobManager(platform != nullptr ? platform->GetJobManager() : nullptr);

    Z4RenderStateBlock::InitLayout();
    Z4SamplerStateBlock::InitLayout();

    // An earlier start that did not finish is read here; this start is marked
    // only once it reaches the preferences, since one that stops before (no
    // game data) has not touched them and must not cost them next time.
    sbStartInterrupted = StartupGuard::WasInterrupted();
    if (sbStartInterrupted && !OS::HoldsSingleInstanceLock()) {
        // Only with the lock against a second copy is a guard left "true" an
        // unfinished start. A double click without it: the first copy's start
        // may be under way, and its preferences are not this copy's to reset.
        ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextPreferencesKept).c_str() << "\n";
        sbStartInterrupted = false;
    }
    if (sbStartInterrupted)
        sbResetPreferences = true;

    if (!sbResetRequested)
        SetWorkingDirectoryHook(OS::GetWorkingDirectory().c_str());
    String workingDirectory(sWorkingDirectory);
    if (!workingDirectory.empty() && workingDirectory.back() != '\\')
        workingDirectory += "\\";

    engine->MountResourceDirectory(workingDirectory);
    InputPC::CreateGamePad();
    InputPC::RegisterRawMouse();
    PlatformInputMapper::Initialize();
    if (!engine->MountDataDirectory(workingDirectory))
        return false;
    if (!engine->MountUserDataDirectory(workingDirectory))
        return false;
    SetStorageAccessActive(true);
    SetStorageAccessActive(false);
    StartupGuard::Begin();
    if (!engine->LoadPreferences())
        return false;
    if (!engine->MountGameDirectory(workingDirectory))
        return false;
    // The registry store's bound, raised where the player's preferences
    // raise it. Never lowered: the store is read before them (the start-up
    // guard), and a store taken out of use in the middle of a start would
    // keep that start's guard from being cleared.
    OS::SetRegistryStoreBound(std::max<int64_t>(
        OS::kRegistryStoreDefaultBound,
        NumberPreference(engine->mPreferences.IsLoaded() ? engine->mPreferences.Get() : nullptr,
                         "Registry Store Size Limit")));
    StartSyncFs(engine);

    if (engine->mPreferences.IsLoaded()) {
        if (PropertySet* set = engine->mPreferences.Get())
            AddUsageKeys(set, platform);
    }
    engine->LoadPreferenceFiles(false);

    if ((sFlags & eResetFromScript) == 0) {
        sbLauncherRequested = true;
        if (!RunLauncher(0)) {
            sbLauncherRequested = false;
            StartupGuard::End();
            return false;
        }
    }

    AgentModuleRegistry::Initialize();
    Cursor::EnsureDefaultCursor();
    FrameTimer::Get().SetMillisecondClock(true);
    if (hooks.mpRegisterEngineCommands != nullptr)
        hooks.mpRegisterEngineCommands();
    if (hooks.mpLoadRuntimeGameLogic != nullptr)
        hooks.mpLoadRuntimeGameLogic();
    CreateGameWindow();

    if (!SoundSystem::Initialize()) {
        if (platform != nullptr)
            platform->ShowErrorMessage(Platform::eErrorAudio);
        return false;
    }

    if (sbResetRequested) {
        if (PropertySet* set = engine->mPreferences.Get())
            set->CallAllKeyCallbacks(true);
    }

    const bool dialogs2 = hooks.mpIsDlg20SystemEnabled != nullptr && hooks.mpIsDlg20SystemEnabled();
    if (dialogs2)
        DlgManager::Initialize();
    if (hooks.mpRunProjectScript != nullptr)
        hooks.mpRunProjectScript();
    // Asked again: the project script may have switched the graph dialog
    // system on (DlgEnable20System), and then it is that system that runs.
    if (hooks.mpIsDlg20SystemEnabled != nullptr && hooks.mpIsDlg20SystemEnabled()) {
        DlgManager::Initialize();
    } else {
        DialogManager::Get().Initialize();
        DialogUI::Get();
    }
    if (hooks.mpTouchGameLangDB != nullptr)
        hooks.mpTouchGameLangDB();

    sFlags &= ~static_cast<uint32_t>(eResetKindMask);
    sbResetRequested = false;
    engine->mPreferences.QuickSave();
    StartupGuard::End();
    return true;
}
