// Ending the process and handing work to other programs.
#pragma once

namespace OS {

// Flushes the standard streams and ends the process at once with the code;
// no destructors or exit handlers run, as other threads may still be busy.
[[noreturn]] void ExitProcess(int code);

// Opens a web address with the desktop's handler ("xdg-open"), without a
// shell and without waiting for it. Only "http://" and "https://" addresses
// without control characters are taken, so a text cannot start a program or
// open a local file. True when the handler was started.
bool OpenURL(const char* url);

// Whether the rendering layer the engine draws through can be used.
bool IsRenderingLibraryAvailable();

// Whether the account may play the game at the path. This system has no
// parental controls, so access is always granted.
bool IsGameAccessGranted(const char* modulePath);

} // namespace OS
