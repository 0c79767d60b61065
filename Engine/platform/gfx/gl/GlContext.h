// An OpenGL context for the OpenGL back end: either on an SDL window (shown
// on the desktop) or headless through EGL (no display: Mesa's software
// rasterizer on its surfaceless platform). Both ask for a 4.5
// compatibility-profile context: the shader translator emits GLSL 1.20, and
// depth 0..1 and the upper-left origin need clip control (4.5).
// Every frame is drawn into off-screen framebuffers; the window only gets
// the finished back buffer at present.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace Gfx::GL {

// Frames a device may have queued behind the one being drawn.
constexpr size_t kFramesInFlight = 2;

// The pace of a display that nothing shows (headless): 60 pictures a second.
// As a display's swap chain does, it takes kFramesInFlight presents ahead of
// the refreshes that show them, and a present waits only when that many wait
// already: one slow frame among quick ones then costs no picture. A picture
// shows one refresh period after the one before it, or at once when that
// time has passed.
class HeadlessDisplay {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds kRefreshPeriod{16667};

    // A present made at now: the time until which it must wait (now when it
    // need not).
    Clock::time_point Present(Clock::time_point now);
    // A present made now, then the wait Present asks for: a headless swap,
    // and whatever must keep the game's pace without a device.
    void PresentAndWait();
    // When the last present's picture shows (the clock's epoch before any).
    Clock::time_point GetLastShow() const { return mLastShow; }
    bool HasShown() const { return mbShown; }

private:
    // The show times of the presents not yet shown, oldest first.
    std::deque<Clock::time_point> mWaitingShows;
    Clock::time_point mLastShow{};
    bool mbShown = false;
};

class Context {
public:
    virtual ~Context() = default;

    // error receives the reason when the result is null.
    static std::unique_ptr<Context> CreateHeadless(std::string& error);
    // window: the SDL window (it must have been made for OpenGL).
    static std::unique_ptr<Context> CreateForWindow(void* window, std::string& error);

    virtual bool IsHeadless() const = 0;
    virtual bool MakeCurrent() = 0;
    // Shows the default framebuffer; headless, it only keeps a display's pace.
    virtual void Swap() = 0;
    // When the last swap's picture is shown, in nanoseconds of the monotonic
    // clock, where the context paces the swaps itself (headless); else 0.
    virtual uint64_t GetLastShowTime() const { return 0; }
    // The size of the default framebuffer in pixels (0 x 0 when headless).
    virtual void GetDrawableSize(int& width, int& height) const = 0;
    // Swap interval: 0 immediate, 1 vertical sync.
    virtual void SetSwapInterval(int interval) = 0;
    virtual void* GetProcAddress(const char* name) const = 0;

    // What the driver says about itself ("renderer | version").
    std::string Describe() const;
};

// Whether a window of the current SDL video driver can hold a GL context.
bool WindowSystemSupportsGL();

} // namespace Gfx::GL
