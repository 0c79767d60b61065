// The executable's entry: one running copy per executable name (checked
// before anything else), the end signals caught, a graphics back end built
// in, the executable path recorded, then the application main; a game that
// an end signal ended ends by that signal once its exit is done.
#include "GameApp/ApplicationMain.h"
#include "GameApp/CommandBuilder.h"
#include "GameApp/GameEngine.h"
#include "core/String.h"
#include "platform/os/OsEarlyStart.h"
#include "platform/os/OsEndSignals.h"
#include "platform/os/OsExecutable.h"
#include "platform/os/OsMessageBox.h"
#include "platform/os/OsPlayerTexts.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/os/OsProcess.h"
#include "platform/os/OsSingleInstance.h"
#include "platform/sound/SoundOutput.h"
#include "script/ScriptManager.h"

#include <cstdio>
#include <string>

namespace {

// A start that did not run the game, a copy of it running already: a loop
// that starts the game again, or a service manager, sees it failed.
constexpr int kNotRunExitStatus = 3;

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
        OS::ExitProcess(kNotRunExitStatus);
    }
    if (!notice.empty())
        std::printf("%s\n", notice.c_str());
}

void EarlyStart()
{
    // Registered first, so that it runs last of the exit handlers.
    OS::EndBySignalAtExit();
    CheckSingleInstance();
}

OS_RUN_BEFORE_CONSTRUCTORS(EarlyStart);

} // namespace

int main(int argc, char** argv)
{
    // Before any thread: OpenAL Soft reads its log level from the
    // environment, which must not change while another thread reads it.
    SoundOutput::QuietLibraryLogAtStart();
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

    const std::string path = OS::GetExecutablePath();

    if (!Gfx::IsRenderingAvailable()) {
        OS::ShowMessageBox("Quillory Games", "Please install OpenGL.\n", OS::eMessageBoxError);
        return 0;
    }

    SetExecutablePath(path.c_str());
    ScriptManager::InstallEngineHooks();
    CommandBuilder::InstallEngineHooks();
    CommandBuilder::SetScriptCommandRunner([](const String& text) { ScriptManager::RunCommand(text); });
    // Ended by a signal, the ordinary exit still flushes the output and runs
    // the exit handlers before the signal's own action (EndBySignalAtExit).
    return ApplicationMain(commandLine.c_str());
}
