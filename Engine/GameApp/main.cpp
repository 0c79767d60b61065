// The executable's entry: one running copy per executable name (checked
// before anything else), the end signals caught, a graphics back end built
// in, the executable path recorded, then the application main.
#include "GameApp/ApplicationMain.h"
#include "GameApp/CommandBuilder.h"
#include "GameApp/GameEngine.h"
#include "core/String.h"
#include "platform/os/OsEndSignals.h"
#include "platform/os/OsExecutable.h"
#include "platform/os/OsMessageBox.h"
#include "platform/os/OsPlayerTexts.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/os/OsProcess.h"
#include "platform/os/OsSingleInstance.h"
#include "script/ScriptManager.h"

#include <cstdio>
#include <string>

namespace {

// Set by the check below, before any constructor runs: a plain value, which
// no constructor sets again.
constinit bool sbLockHeld = false;

// A second copy asks the first to come forward and leaves; without a file
// name there is no check. Run by the loader before the static objects of
// the game and its libraries are made (the engine's pools fill their memory
// then, seconds on a busy machine), so a second start costs none of that.
void CheckSingleInstance()
{
    const std::string path = OS::GetExecutablePath();
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos)
        return;
    const char* name = path.c_str() + slash + 1;
    std::string notice;
    if (!OS::AcquireSingleInstanceLock(name, &notice)) {
        // The running copy comes forward where it has a window; only it
        // knows whether it has one, and says so on its own console.
        const bool asked = OS::RequestSingleInstanceForward(name);
        const std::string line =
            OS::GetPlayerText(asked ? OS::ePlayerTextAlreadyRunningAsked : OS::ePlayerTextAlreadyRunning);
        std::printf("%s\n", line.c_str());
        OS::ExitProcess(0);
    }
    if (!notice.empty())
        std::printf("%s\n", notice.c_str());
    sbLockHeld = OS::HoldsSingleInstanceLock();
}

OS_RUN_BEFORE_CONSTRUCTORS(CheckSingleInstance);

} // namespace

int main(int argc, char** argv)
{
    // From the first moment: a signal at the launcher page, before the game
    // window exists, ends the program through its shutdown too.
    OS::CatchEndSignals();
    // The engine takes its command line as one text.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }

    GameEngine::sbSingleInstance = sbLockHeld;
    const std::string path = OS::GetExecutablePath();

    if (!Gfx::IsRenderingAvailable()) {
        OS::ShowMessageBox("Quillory Games", "Please install OpenGL.\n", OS::eMessageBoxError);
        return 0;
    }

    SetExecutablePath(path.c_str());
    ScriptManager::InstallEngineHooks();
    CommandBuilder::InstallEngineHooks();
    CommandBuilder::SetScriptCommandRunner([](const String& text) { ScriptManager::ExecuteCommand(text); });
    return ApplicationMain(commandLine.c_str());
}
