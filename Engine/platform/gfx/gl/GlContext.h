// An OpenGL context for the OpenGL back end: either on an SDL window (shown
// on the desktop) or headless through EGL (no display: Mesa's software
// rasterizer on its surfaceless platform). Both ask for a 4.5
// compatibility-profile context: the shader translator emits GLSL 1.20, and
// depth 0..1 and the upper-left origin need clip control (4.5).
// Every frame is drawn into off-screen framebuffers; the window only gets
// the finished back buffer at present.
#pragma once

#include <memory>
#include <string>

namespace Gfx::GL {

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
