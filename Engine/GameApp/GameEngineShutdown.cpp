// Engine shutdown: the users of a service go before the service (scripts and
// scenes, dialogs, animation state and module sets, the cache's resources,
// the render device, sound, the application layer, the file system, the
// engine object, the platform last). On a reset the game window and render
// device stay for the next cycle and the reset flag stays set. Every step
// checks for what it works on, so a start-up that failed early is undone too.
#include "GameApp/Application.h"
#include "GameApp/EngineHooks.h"
#include "GameApp/StartupGuard.h"
#include "dialog/classic/run/DialogManager.h"
#include "dialog/classic/run/DialogUI.h"
#include "lang/LanguageDatabase.h"
#include "dialog/graph/DlgManager.h"
#include "launcher/QLWMail.h"
#include "launcher/SyncFs.h"
#include "GameApp/SaveGame.h"
#include "platform/GameWindowSDL.h"
#include "platform/InputMapper.h"
#include "platform/InputPC.h"
#include "platform/PlatformInputMapper.h"
#include "platform/os/OsEndSignals.h"
#include "platform/os/OsFormat.h"
#include "platform/os/OsPlayerTexts.h"
#include "GameApp/FrameTimer.h"
#include "GameApp/GameEngine.h"
#include "anim/PlaybackController.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileSys_Directory.h"
#include "filesys/KXArchive.h"
#include "lang/Note.h"
#include "meta/MetaClassDescription.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "platform/Platform.h"
#include "render/RenderDevice.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Scene.h"
#include "sound/SoundSystem.h"
#include "sound/play/SoundSystemFrame.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

PropertySet* RuntimePreferences(GameEngine* engine)
{
    return engine != nullptr ? engine->mPreferences.Get() : nullptr;
}

void WriteUsageStatistics(PropertySet* prefs)
{
    const float total = FrameTimer::Get().GetTotalTime();
    int32_t shutdowns = 0;
    prefs->GetKeyValue<int32_t>(Symbol("Usage Shutdown Count"), &shutdowns, true);
    ++shutdowns;
    prefs->SetKeyValue<int32_t>(Symbol("Usage Shutdown Count"), &shutdowns, true);
    prefs->SetKeyValue<float>(Symbol("Usage Session Execution Time"), &total, true);
    float allSessions = 0.0f;
    prefs->GetKeyValue<float>(Symbol("Usage Total Execution Time"), &allSessions, true);
    allSessions += total;
    prefs->SetKeyValue<float>(Symbol("Usage Total Execution Time"), &allSessions, true);
}

// "Shutdown Seconds": whole milliseconds up to an hour; a negative one (or
// not a number) leaves the default. A value taken otherwise than given (past
// a float's own precision) is said once, as taken: a reset's shutdown does
// not say it again.
void TakeShutdownBound(PropertySet* prefs)
{
    constexpr int kMostMs = 3600 * 1000;
    float seconds = 0.0f;
    if (!prefs->GetKeyValue<float>(Symbol("Shutdown Seconds"), &seconds, true))
        return;
    const double given = double(seconds) * 1000.0;
    const int taken = !(given >= 0.0)     ? OS::kShutdownBoundDefaultMs
                      : given >= kMostMs ? kMostMs
                                         : int(std::lround(given));
    OS::SetShutdownBound(taken);
    if (std::fabs(double(taken) - given) <= given * 1e-6)
        return;
    char text[32];
    OS::FormatC(text, sizeof(text), "%g", double(seconds));
    static std::string sSaid;
    if (sSaid == text)
        return;
    sSaid = text;
    ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextShutdownBoundTaken, text, OS::ShutdownBoundText().c_str()).c_str()
                  << "\n";
}

void Call(void (*hook)())
{
    if (hook != nullptr)
        hook();
}

} // namespace

void GameEngine::Shutdown()
{
    EngineHooks& hooks = EngineHooks::Get();
    GameEngine* engine = Get();
    // The shutdown is what an end signal asks for: the scripts it runs (a
    // game's save in its shutdown callback) are not stopped for one, neither
    // one that no message pump took (at the launcher page) nor a second one,
    // up to the shutdown's bound.
    if (PropertySet* prefs = RuntimePreferences(engine))
        TakeShutdownBound(prefs);
    OS::SetShuttingDown(true);

    // What the engine keeps is written before anything that can wait on the
    // outside world (the shutdown's scripts, a display, a server): a
    // shutdown the bound ends has lost nothing written before.
    if (!sbResetRequested) {
        if (PropertySet* prefs = RuntimePreferences(engine)) {
            WriteUsageStatistics(prefs);
            engine->mPreferences.QuickSave();
        }
    }

    StartupGuard::EndAgainIfUnwritten();
    // Its reference is cleared next, so it runs once.
    Call(hooks.mpCallShutdownCallback);
    Call(hooks.mpClearAllLUAFunctionReferences);
    Scene::RemoveAll();
    LanguageDatabase::ReleaseGameLangDB();
    InputMapper::DeactivateAll();
    PlaybackController::ClearAllCallbacks();
    Cursor::ReleaseAllHandles();
    Call(hooks.mpReleaseEngineCommands);
    PropertySet::UpdateAll();

    const bool dialogs2 = hooks.mpIsDlg20SystemEnabled != nullptr && hooks.mpIsDlg20SystemEnabled();
    if (!dialogs2 && RuntimePreferences(engine) != nullptr)
        DialogManager::Get().Reset();
    PropertySet::UpdateAll();
    Call(hooks.mpScriptManagerShutdown);
    if (engine != nullptr && !dialogs2)
        DialogUI::Get().Reset();
    DialogUI::Get().ClearCallbacks();
    DlgManager::Shutdown();
    Call(hooks.mpReleaseRuntimeGameLogic);
    // Again, with what the shutdown's scripts changed.
    if (!sbResetRequested && RuntimePreferences(engine) != nullptr)
        engine->mPreferences.QuickSave();

    PlaybackController::DeleteUnreferenced();
    Call(hooks.mpReleaseLanguageSelection);
    Camera::DeleteFixedMatrixCameras();
    AgentModuleRegistry::ReleaseModuleProperties();
    SaveGame::ShutdownRuntimeProperties();
    Cursor::DeleteAll();
    PlaybackController::DeleteUnreferenced();

    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->UnloadAll();
    SyncFs::GetManager()->Shutdown();
    if (sbResetRequested) {
        RenderDevice::ReleaseResourcesForReset();
    } else {
        RenderDevice::Shutdown();
        DestroyGameWindow();
    }

    if ((sFlags & eResetFromScript) == 0 && sbLauncherRequested) {
        RunLauncher(1);
        Call(hooks.mpScriptManagerShutdown);
    }

    if (ObjCacheMgr* cache = ObjCacheMgr::Get()) {
        if (PropertySet* prefs = RuntimePreferences(engine)) {
            const float perLetter = 0.075f;
            const float minSeconds = 1.0f;
            prefs->SetKeyValue<float>(Symbol("Timed Text Seconds Per Letter"), &perLetter, true);
            prefs->SetKeyValue<float>(Symbol("Timed Text Min Seconds"), &minSeconds, true);
            SavePreferences();
        }
        if (engine != nullptr)
            engine->mPreferences.Clear();
        cache->UnloadAll();
    }

    SoundSystem::StopAllSounds();
    SoundSystem::Shutdown();
    NoteCategory::ClearCategories();
    ShutdownMail();
    Application::Shutdown();
    KXArchive::ShutdownAll();
    if (!sbResetRequested) {
        InputPC::ReleaseGamePad();
        PlatformInputMapper::Shutdown();
        WindowSystem::Shutdown();
    }

    if (engine != nullptr) {
        if (engine->mpFileSys != nullptr)
            engine->mpFileSys->Shutdown();
        // Each directory unlinks itself from the file system's list.
        engine->mDirectories.DeleteElements();
        delete engine->mpFileSys;
        engine->mpFileSys = nullptr;
        engine->mPreferences.Clear();
        // The engine's console is about to go.
        ConsoleBase::SetGlobal(nullptr);
        delete engine;
    }

    // The job manager dies with the platform.
    KXArchive::SetJobManager(nullptr);
    Platform::DestroyPlatform();
    Call(hooks.mpFreeRuntimeMetaDescriptions);
    // Every description goes: the next start registers the types again.
    Meta::Shutdown();
    if (!sbResetRequested)
        OS::SetShutdownOver();
}
