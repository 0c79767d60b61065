/*
 * Makes the OpenGL context the renderer draws with, in one of two ways, and keeps the pace of the
 * one that shows nothing. The two creators build an object, run its Open and hand it out once that
 * has succeeded, which leaves the context current on the calling thread. The headless kind goes
 * through EGL with no surface, and its swap sleeps as a HeadlessDisplay tells it. The window kind
 * goes through SDL, and asks whether the X11 display was lost before it swaps or deletes.
 */
#include "platform/gfx/gl/GlContext.h"

#include "platform/gfx/WindowX11.h"
#include "platform/gfx/gl/GlHeaders.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace Gfx::GL {

namespace {

constexpr int kMajor = 4;
constexpr int kMinor = 5;

// The names are separated by spaces and one name can begin another, so a hit counts only with a
// space or an end of the list on both sides. Looking for EGL_KHR_image in "EGL_KHR_image_base
// EGL_KHR_image", the first hit is followed by an underscore and passed over, and the second is
// taken. A null list holds nothing.
bool HasExtension(const char* list, const char* name)
{
    if (list == nullptr)
        return false;
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    }
    return false;
}

// eglGetError resets the error as it reads it, so this has to be called once, right after the call
// that failed.
std::string EglError(const char* what)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%x)", what, unsigned(eglGetError()));
    return text;
}

class HeadlessContext final : public Context {
public:
    // EGL puts off the destruction of a context that is still current, so it is released from the
    // thread first. Without a display Open made nothing to undo.
    ~HeadlessContext() override
    {
        if (mDisplay == EGL_NO_DISPLAY)
            return;
        eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (mContext != EGL_NO_CONTEXT)
            eglDestroyContext(mDisplay, mContext);
        // The display is the process's one handle, shared by every context
        // on it: it stays initialized (and the driver loaded) to the end.
    }

    bool Open(std::string& error)
    {
        // Asked without a display, this lists what EGL itself can do, and gives null on an EGL
        // that cannot answer; HasExtension takes null as "not there".
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        // Mesa's surfaceless platform needs no display server and falls back
        // to the software rasterizer when there is no GPU.
        if (getPlatformDisplay != nullptr && HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
            mDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (mDisplay == EGL_NO_DISPLAY)
            mDisplay = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (mDisplay == EGL_NO_DISPLAY) {
            error = "no EGL display";
            return false;
        }
        EGLint major = 0;
        EGLint minor = 0;
        if (!eglInitialize(mDisplay, &major, &minor)) {
            error = EglError("eglInitialize");
            return false;
        }
        const char* extensions = eglQueryString(mDisplay, EGL_EXTENSIONS);
        // Both are relied on below: the context is made without a config and made current without
        // a surface.
        if (!HasExtension(extensions, "EGL_KHR_surfaceless_context") ||
            !HasExtension(extensions, "EGL_KHR_no_config_context")) {
            error = "EGL cannot make a context without a surface";
            return false;
        }
        // eglCreateContext makes a context of the API bound on this thread, which is OpenGL ES
        // unless told otherwise, so the binding comes first.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            error = EglError("eglBindAPI");
            return false;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, kMajor, EGL_CONTEXT_MINOR_VERSION, kMinor,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        mContext = eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (mContext == EGL_NO_CONTEXT) {
            error = EglError("eglCreateContext (OpenGL 4.5 compatibility profile)");
            return false;
        }
        if (!MakeCurrent()) {
            error = EglError("eglMakeCurrent");
            return false;
        }
        return true;
    }

    bool IsHeadless() const override { return true; }
    bool MakeCurrent() override
    {
        return eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext) == EGL_TRUE;
    }
    // Nothing is shown, but presents keep a display's pace, so that a
    // headless run draws no more frames than a window would show.
    void Swap() override
    {
        mPace.PresentAndWait();
    }
    uint64_t GetLastShowTime() const override
    {
        // The last show time can still lie ahead when this is read, since a present may be queued
        // before its refresh. Before the first present there is no such time, and 0 says so.
        if (!mPace.HasShown())
            return 0;
        return uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(mPace.GetLastShow().time_since_epoch()).count());
    }
    void GetDrawableSize(int& width, int& height) const override { width = height = 0; }
    void SetSwapInterval(int) override {}
    void* GetProcAddress(const char* name) const override
    {
        return reinterpret_cast<void*>(eglGetProcAddress(name));
    }

private:
    HeadlessDisplay mPace;
    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    EGLContext mContext = EGL_NO_CONTEXT;
};

class WindowContext final : public Context {
public:
    explicit WindowContext(SDL_Window* window) : mpWindow(window) {}
    ~WindowContext() override
    {
        if (mContext != nullptr && !IsX11DisplayLost())
            SDL_GL_DeleteContext(mContext);
    }

    bool Open(std::string& error)
    {
        if ((SDL_GetWindowFlags(mpWindow) & SDL_WINDOW_OPENGL) == 0) {
            error = "the window was not made for OpenGL";
            return false;
        }
        // SDL keeps these attributes apart from any window and reads them when it creates the
        // context, so they are set before that call.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kMajor);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kMinor);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // The default framebuffer only receives finished frames.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        mContext = SDL_GL_CreateContext(mpWindow);
        if (mContext == nullptr) {
            error = std::string("SDL_GL_CreateContext (OpenGL 4.5 compatibility profile): ") + SDL_GetError();
            return false;
        }
        return MakeCurrent();
    }

    bool IsHeadless() const override { return false; }
    bool MakeCurrent() override { return SDL_GL_MakeCurrent(mpWindow, mContext) == 0; }
    void Swap() override
    {
        if (!IsX11DisplayLost())
            SDL_GL_SwapWindow(mpWindow);
    }
    // A full-screen switch that no window manager carried out leaves the
    // window its old size, while SDL reports the display's: the X server's
    // size is the one a present must fill.
    void GetDrawableSize(int& width, int& height) const override
    {
        if (!QueryX11FullScreenClientSize(mpWindow, width, height))
            SDL_GL_GetDrawableSize(mpWindow, &width, &height);
    }
    void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
    void* GetProcAddress(const char* name) const override { return SDL_GL_GetProcAddress(name); }

private:
    SDL_Window* mpWindow;
    SDL_GLContext mContext = nullptr;
};

} // namespace

std::unique_ptr<Context> Context::CreateHeadless(std::string& error)
{
    auto context = std::make_unique<HeadlessContext>();
    if (!context->Open(error))
        return nullptr;
    return context;
}

std::unique_ptr<Context> Context::CreateForWindow(void* window, std::string& error)
{
    if (window == nullptr) {
        error = "no window";
        return nullptr;
    }
    auto context = std::make_unique<WindowContext>(static_cast<SDL_Window*>(window));
    if (!context->Open(error))
        return nullptr;
    return context;
}

// Presents at 0, 1, 2 and 3 ms show at 0, 16.667, 33.334 and 50.001 ms. The first three return at
// once; with the fourth, three pictures wait, one more than kFramesInFlight, so it has to wait
// until 16.667 ms.
HeadlessDisplay::Clock::time_point HeadlessDisplay::Present(Clock::time_point now)
{
    while (!mWaitingShows.empty() && mWaitingShows.front() <= now)
        mWaitingShows.pop_front();
    // The first picture has none before it and shows at once. After a slow frame the schedule
    // starts again from now, so lost refreshes are not made up by a burst of quick ones.
    mLastShow = mbShown ? std::max(now, mLastShow + kRefreshPeriod) : now;
    mbShown = true;
    mWaitingShows.push_back(mLastShow);
    if (mWaitingShows.size() <= kFramesInFlight)
        return now;
    // Waits for the oldest waiting picture to show.
    const Clock::time_point until = mWaitingShows.front();
    // The caller sleeps until this picture shows, so it no longer counts as waiting, and at most
    // kFramesInFlight stay in the queue.
    mWaitingShows.pop_front();
    return until;
}

void HeadlessDisplay::PresentAndWait()
{
    // One reading of the clock serves both the schedule and the test, and the sleep ends at a
    // point in time rather than after a length, so the time spent in between adds no drift.
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = Present(now);
    if (until > now)
        std::this_thread::sleep_until(until);
}

std::string Context::Describe() const
{
    // glGetString gives null when no context is current; a question mark then stands in for the
    // text.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return std::string(renderer != nullptr ? renderer : "?") + " | " + (version != nullptr ? version : "?");
}

bool WindowSystemSupportsGL()
{
    // SDL has no current driver before its video part is started. The dummy and offscreen drivers
    // put no window on a desktop, so they too lead to the headless context.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)
        return false;
    return true;
}

} // namespace Gfx::GL
