#include "platform/os/OsMessageBox.h"

#include "platform/os/OsEndSignals.h"

#include <SDL.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace OS {

namespace {

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

std::mutex sLock;

// How often the waiting thread looks at the window system and the signals.
constexpr Uint32 kWatchMs = 20;

// The processes a thread started: the box's own (SDL shows it from a child
// process of the calling thread).
std::vector<pid_t> ChildrenOf(pid_t thread)
{
    std::vector<pid_t> children;
    std::ifstream list("/proc/self/task/" + std::to_string(thread) + "/children");
    for (long pid = 0; list >> pid;)
        if (pid > 0)
            children.push_back(pid_t(pid));
    return children;
}

struct BoxRun {
    std::atomic<pid_t> mThread{0};
    std::atomic<bool> mbDone{false};
    int mStatus = 0;
    std::string mError;
};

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
    // The box waits on a thread of its own, so that this one goes on
    // answering: an end signal and the close of a window of the game end the
    // box and, left for the game's message pump to take, the game as a quit;
    // Esc in the game's window closes the box as its own Esc does (on a
    // display without a window manager the keys go to the window under the
    // pointer).
    BoxRun run;
    std::thread box([&run, flags, caption, text] {
        run.mThread = pid_t(syscall(SYS_gettid));
        run.mStatus = SDL_ShowSimpleMessageBox(flags, caption, text, nullptr);
        if (run.mStatus != 0)
            run.mError = SDL_GetError();
        run.mbDone = true;
    });
    std::vector<SDL_Event> ends;
    bool closed = false;
    while (!run.mbDone) {
        // The window system is read only while the box's process shows it:
        // around it SDL works on its own state from the box's thread.
        const std::vector<pid_t> shown = run.mThread != 0 ? ChildrenOf(run.mThread) : std::vector<pid_t>();
        if (!shown.empty() && !closed) {
            SDL_Event event;
            while (SDL_PollEvent(&event) == 1) {
                if (event.type == SDL_QUIT ||
                    (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                    ends.push_back(event);
                    closed = true;
                } else if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) {
                    closed = true;
                }
            }
            if (EndSignalPending())
                closed = true;
            if (closed)
                for (pid_t child : shown)
                    kill(child, SIGKILL);
        }
        SDL_Delay(kWatchMs);
    }
    box.join();
    for (SDL_Event& event : ends)
        SDL_PushEvent(&event);
    // SDL shows boxes through a helper program on some systems: where it is
    // missing, the console line above is all the player gets, and is told so.
    if (run.mStatus != 0 && !closed) {
        std::fprintf(stderr, "(The message box could not be shown: %s)\n", run.mError.c_str());
        std::fflush(stderr);
    }
    if (started)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace OS
