#include "platform/os/OsMessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace OS {

namespace {

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

std::mutex sLock;

} // namespace

bool HasDisplay()
{
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

void ShowMessageBox(const char* caption, const char* text, MessageBoxKind kind)
{
    if (caption == nullptr)
        caption = "";
    if (text == nullptr)
        text = "";
    std::lock_guard<std::mutex> guard(sLock);
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    if (!HasDisplay())
        return;
    // The video system is started for the box and left as it was found, so
    // a window layer that owns it is not disturbed.
    bool started = false;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        started = true;
    }
    Uint32 flags = kind == eMessageBoxError ? SDL_MESSAGEBOX_ERROR
                   : kind == eMessageBoxWarning ? SDL_MESSAGEBOX_WARNING
                                                : SDL_MESSAGEBOX_INFORMATION;
    // SDL shows boxes through a helper program on some systems: where it is
    // missing, the console line above is all the player gets, and is told so.
    if (SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) != 0) {
        std::fprintf(stderr, "(The message box could not be shown: %s)\n", SDL_GetError());
        std::fflush(stderr);
    }
    if (started)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace OS
