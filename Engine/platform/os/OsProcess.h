// Ending the process and handing work to other programs.
#pragma once

#include <string>
#include <vector>

namespace OS {

// Flushes the standard streams and ends the process at once with the code;
// no destructors or exit handlers run, as other threads may still be busy.
[[noreturn]] void ExitProcess(int code);

// Opens a web address with the desktop's handler ("xdg-open"), without a
// shell and without waiting for it. Only "http://" and "https://" addresses
// without control characters are taken, so a text cannot start a program or
// open a local file. True when the handler was started.
bool OpenURL(const char* url);

// How a start of another program ended. Every start is without a shell: the
// program gets its arguments as a list, none of them read by a shell.
enum StartResult {
    eStartStarted,
    eStartFileNotFound,
    eStartFolderNotFound,
    eStartAccessDenied,
    eStartNoHandler,
    eStartFailed,
};

// Starts the program file at path (no search of PATH: a relative path is
// taken from the folder, else from the working directory) with the
// arguments, in the folder (empty: the working directory), and does not wait
// for it. A file that is not executable is eStartAccessDenied. The failure's
// errno is left for GetLastError-style reports.
StartResult StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                         const std::string& folder);

// Opens an existing local file or folder with the desktop's handler
// ("xdg-open"), its absolute path as the one argument; does not wait.
StartResult OpenWithDesktop(const std::string& path, const std::string& folder);

// The words of a parameter text, split as a command line is: blanks and tabs
// separate, double quotes group (and are dropped), \" is a quote character.
std::vector<std::string> SplitCommandLine(const std::string& text);

// Whether the rendering layer the engine draws through can be used.
bool IsRenderingLibraryAvailable();

// Whether the account may play the game at the path. This system has no
// parental controls, so access is always granted.
bool IsGameAccessGranted(const char* modulePath);

} // namespace OS
