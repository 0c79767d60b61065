// The executable's entry: the end signals caught, one running copy per
// executable name, a graphics back end built in, the executable path
// recorded, then the application main.
#include "GameApp/ApplicationMain.h"
#include "GameApp/CommandBuilder.h"
#include "GameApp/GameEngine.h"
#include "core/String.h"
#include "platform/os/OsEndSignals.h"
#include "platform/os/OsExecutable.h"
#include "platform/os/OsMessageBox.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/os/OsSingleInstance.h"
#include "script/ScriptManager.h"

#include <cstdio>
#include <string>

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

    const std::string path = OS::GetExecutablePath();
    const size_t slash = path.rfind('\\');
    // A second copy asks the first to come forward and leaves; without a
    // file name there is no check.
    if (slash != std::string::npos && !OS::AcquireSingleInstanceLock(path.c_str() + slash + 1)) {
        const bool asked = OS::RequestSingleInstanceForward(path.c_str() + slash + 1);
        std::printf("The game is already running%s\n", asked ? ": its window is brought to the front." : ".");
        return 0;
    }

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
