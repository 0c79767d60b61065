// The game window's size as the X server has it. SDL records a window as
// full screen at the display's size as soon as it asks for the switch; with
// no window manager to carry the switch out the window keeps its old size:
// positions divided by SDL's size would be off, and a picture presented at
// SDL's size would be cut. Kept apart from the window and the GL context:
// the X headers define names (None, Bool, Status) that clash with other code.
#include "platform/gfx/WindowX11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace {

bool sbDisplayLost = false;

#if defined(SDL_VIDEO_DRIVER_X11)
void (*spDisplayLost)() = nullptr;

// Xlib ends the process when this returns; this does not.
void GoOnWithoutTheDisplay(Display*, void*) {}

// Once the display is gone, the calls still made on it (a present of the
// GL context) fail with errors whose default answer ends the process.
int IgnoreErrorOfALostDisplay(Display*, XErrorEvent*)
{
    return 0;
}

// The display that was lost.
Display* spLostDisplay = nullptr;

// Test aid: a request on the lost display ends the game at once, with a line.
int FailRequestOnLostDisplay(Display*)
{
    static const char kLine[] = "A request was made on the lost display.\n";
    const ssize_t written = write(STDOUT_FILENO, kLine, sizeof(kLine) - 1);
    (void)written;
    _exit(70);
}

// Called by Xlib before its exit handler, which is set here for that display.
int OnDisplayLost(Display* display)
{
    XSetIOErrorExitHandler(display, &GoOnWithoutTheDisplay, nullptr);
    XSetErrorHandler(&IgnoreErrorOfALostDisplay);
    spLostDisplay = display;
    sbDisplayLost = true;
    if (spDisplayLost != nullptr)
        spDisplayLost();
    return 0;
}
#endif

bool QueryX11ClientSize(SDL_Window* window, int& width, int& height)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (window == nullptr)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0)
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
#else
    (void)window;
    (void)width;
    (void)height;
    return false;
#endif
}

} // namespace

bool QueryX11FullScreenClientSize(SDL_Window* window, int& width, int& height)
{
    return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0 &&
           QueryX11ClientSize(window, width, height);
}

void KeepX11WindowDisplayOnLoss(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
        XSetIOErrorExitHandler(info.info.x11.display, &GoOnWithoutTheDisplay, nullptr);
#else
    (void)window;
#endif
}

void WatchX11DisplayLoss(void (*lost)())
{
#if defined(SDL_VIDEO_DRIVER_X11)
    spDisplayLost = lost;
    XSetIOErrorHandler(&OnDisplayLost);
#else
    (void)lost;
#endif
}

bool IsX11DisplayLost()
{
    return sbDisplayLost;
}

void FailRequestsOnLostDisplay()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    static bool sbFailing = false;
    const char* aid = std::getenv("ENGINE_X11_LOST_DISPLAY_REQUESTS");
    if (sbFailing || spLostDisplay == nullptr || aid == nullptr || std::strcmp(aid, "fail") != 0)
        return;
    sbFailing = true;
    XSetAfterFunction(spLostDisplay, &FailRequestOnLostDisplay);
#endif
}
