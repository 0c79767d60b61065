#include "GameApp/ApplicationMain.h"

#include "GameApp/Application.h"
#include "GameApp/EngineHooks.h"
#include "platform/web/WebLauncher.h"
#include "GameApp/GameEngine.h"
#include "core/ShownPath.h"
#include "core/Thread.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "platform/os/OsEndSignals.h"
#include "platform/os/OsMessageBox.h"
#include "scene/Scene.h"

namespace {

// Until the script host is there, naming the boot script means finding it
// through the file system, so that a game folder without one is seen.
void RequestBootScript()
{
    EngineHooks& hooks = EngineHooks::Get();
    const String name(kBootScriptName);
    if (hooks.mpRequestLoadScript != nullptr) {
        hooks.mpRequestLoadScript(name, false);
        return;
    }
    FileSysBase* fileSys = FileSysBase::Get();
    FileInterface* boot = fileSys != nullptr ? fileSys->OpenFile(name, 2, 0) : nullptr;
    if (boot == nullptr) {
        ConsoleLog(1) << "ApplicationMain: " << "No boot script \"" << name << "\" in the game data\n";
        return;
    }
    ConsoleLog(0) << "Found boot script \"" << name << "\" in \"" << ShownPath(fileSys->GetCurrentDirectoryName())
                  << "\" ("
                  << static_cast<long long>(boot->GetSize()) << " bytes)\n";
    fileSys->CloseFile(boot);
}

bool ShouldRunOnOwnThread(const char* text)
{
    EngineHooks& hooks = EngineHooks::Get();
    return text != nullptr && hooks.mpShouldRunOnOwnThread != nullptr && hooks.mpShouldRunOnOwnThread(text);
}

int ThreadMainRoutine(void* data)
{
    return GameEngine::ThreadMain(data);
}

} // namespace

int ApplicationMain(const char* commandLine)
{
    for (;;) {
        int result = 0;
        if (GameEngine::Initialize(commandLine)) {
            RequestBootScript();
            // Without a command text the routine always runs on this thread.
            ShouldRunOnOwnThread(nullptr);
            GameEngine* engine = GameEngine::Get();
            engine->mCommandText = nullptr;
            engine->mbRunning = true;
            result = GameEngine::ThreadMain(nullptr);
        }
        GameEngine::Shutdown();
        // Gone before the window system and static destruction.
        WebLauncher::DestroyApplication();
        // An end signal wins over a reset: the next cycle would not see it.
        if (!GameEngine::IsResetRequested() || OS::EndSignalReceived() != 0)
            return result;
        OS::SetShuttingDown(false);
    }
}

int GameEngine::ThreadMain(void* /*unused*/)
{
    EngineHooks& hooks = EngineHooks::Get();
    if (!Application::Initialize(nullptr)) {
        OS::ShowMessageBox("Quillory Games", "The application failed to intialize.", OS::eMessageBoxPlain);
        return 1;
    }

    int result = 0;
    GameEngine* engine = Get();
    const char* text = engine != nullptr ? engine->mCommandText : nullptr;
    if (text == nullptr || text[0] == '\0' || text[1] == '\0' || String(text) == "Run ") {
        ShowGameWindow();
    } else {
        const bool parsed =
            hooks.mpParseCommandLine == nullptr || hooks.mpParseCommandLine(text, engine->mCommandResults);
        if (!parsed)
            OS::ShowMessageBox("Command Line Error", text, OS::eMessageBoxWarning);
        // The command may have taken the engine down.
        engine = Get();
        if (engine != nullptr && engine->mCommandResults.GetSize() > 0 && engine->mCommandResults[0] == "false")
            result = 1;
    }
    engine = Get();
    if (engine == nullptr)
        return 1;

    Application::Run();
    if (result == 0)
        result = Application::GetExitStatus();
    Scene::RemoveAll();
    if (!IsResetRequested())
        DestroyGameWindow();
    if (GameEngine* current = Get())
        current->mbRunning = false;
    return result;
}

int GameEngine::RunCommandLine(const char* text)
{
    const bool ownThread = ShouldRunOnOwnThread(text);
    GameEngine* engine = Get();
    if (engine != nullptr) {
        engine->mCommandText = text;
        engine->mbRunning = true;
    }
    if (!ownThread)
        return ThreadMain(nullptr);
    // The caller blocks, so the engine is never driven by two threads.
    Thread thread(&ThreadMainRoutine, nullptr);
    if (thread.Start())
        thread.Wait(kThreadWaitInfinite);
    return 0;
}
