// The system module's functions that need the game window or the input
// devices: the display mode, the developer key chord, a synthetic click and
// positions between the window's client area and the render viewport.
#include "core/Vector.h"
#include "platform/GameWindowSDL.h"
#include "platform/Platform.h"
#include "render/RenderDevice.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"

#include <lua.hpp>

namespace {

int luaFullScreen(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    // Called without an argument, the function asks for full screen.
    const bool fullScreen = count >= 1 ? lua_toboolean(L, 1) != 0 : true;
    lua_settop(L, 0);
    // Nothing to do when the wanted mode is the current one.
    if (fullScreen != GameWindow_PC::IsWindowed())
        return 0;
    // Reached only when fullScreen equals IsWindowed(), for example full screen wanted (true)
    // while windowed (true), so a single toggle gives the wanted mode.
    GameWindow_PC::ToggleWindowed(true);
    // The mode is asked again after the toggle. Only a change back to windowed restores the
    // window's position, and only when there is a current window.
    if (GameWindow_PC::IsWindowed()) {
        if (auto* window = static_cast<GameWindow_PC*>(GameWindow::GetCurrent()))
            window->RestorePosition();
    }
    return 0;
}

int luaIsFullScreen(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    const auto* window = static_cast<const GameWindow_PC*>(GameWindow::GetCurrent());
    // The window's own answer is preferred. Before a window exists, the answer is the opposite of
    // the static windowed state.
    lua_pushboolean(L, window != nullptr ? window->IsFullScreen() : !GameWindow_PC::IsWindowed());
    return 1;
}

int luaDeveloperKeyPressed(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    Platform* platform = Platform::Get();
    // True only while all three keys are reported pressed in the same call; without a platform the
    // answer is false.
    const bool pressed = platform != nullptr && platform->IsVirtualKeyPressed(16) &&
                         platform->IsVirtualKeyPressed(17) && platform->IsVirtualKeyPressed('D');
    lua_pushboolean(L, pressed);
    return 1;
}

// The stack is not cleared here, and its height is the result count, so whatever Begin leaves on
// it goes back to the script as results.
int luaMouseClick(lua_State* L)
{
    ScriptArguments::Begin(L);
    WindowSystem::InjectLeftClick();
    return lua_gettop(L);
}

// (left, top, right, bottom) of the picture: letterboxed or the client area.
struct ViewportRect {
    int32_t mLeft = 0;
    int32_t mTop = 0;
    int32_t mRight = 0;
    int32_t mBottom = 0;

    // Takes a snapshot of the device's viewport when constructed, so a new object is made for each
    // call rather than kept. Right and bottom are exclusive: left 240 and right 1680 give a width
    // of 1440.
    ViewportRect() { RenderDevice::GetViewportRect(mLeft, mTop, mRight, mBottom); }
    float Width() const { return float(mRight - mLeft); }
    float Height() const { return float(mBottom - mTop); }
};

// Returns a 2D value to the script as a Vector3 with z 0. It clears the stack itself, so callers
// must have read their arguments already.
int PushPosition(lua_State* L, float x, float y)
{
    lua_settop(L, 0);
    ScriptValues::PushVector3(L, Vector3(x, y, 0.0f));
    return 1;
}

int PushNil(lua_State* L)
{
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

// Fractions of the client area to fractions of the viewport.
int luaDeviceToViewport(lua_State* L)
{
    ScriptArguments::Begin(L);
    Vector2 position;
    ScriptArguments::GetParamVector2(L, 1, position);
    if (GameWindow::GetCurrent() == nullptr)
        return PushNil(L);
    // Goes through client-area pixels. With a viewport from 240 to 1680, pixel 960 gives (960 -
    // 240) / 1440 = 0.5. The result is not clamped: pixel 0, in the left bar, gives about -0.17,
    // so a value below 0 or above 1 means outside the picture.
    const GameWindow::Point pixel = GameWindow::NormalizedToScreen(position.x, position.y);
    const ViewportRect viewport;
    return PushPosition(L, float(pixel.mX - viewport.mLeft) / viewport.Width(),
                        float(pixel.mY - viewport.mTop) / viewport.Height());
}

int luaViewportToDevice(lua_State* L)
{
    ScriptArguments::Begin(L);
    Vector2 position;
    ScriptArguments::GetParamVector2(L, 1, position);
    GameWindow* window = GameWindow::GetCurrent();
    if (window == nullptr)
        return PushNil(L);
    const ViewportRect viewport;
    // The inverse of luaDeviceToViewport. The scaled value is cut to a whole pixel before the
    // viewport's corner is added: 0.25 of a 1440 wide viewport at 240 is 360 + 240 = 600, which is
    // 0.3125 of a 1920 wide client area. The cut means a round trip can differ by a fraction of a
    // pixel.
    const int32_t x = int32_t(viewport.Width() * position.x) + viewport.mLeft;
    const int32_t y = int32_t(viewport.Height() * position.y) + viewport.mTop;
    const Rect client = window->GetDisplayRect();
    return PushPosition(L, float(x) / float(client.GetWidth()), float(y) / float(client.GetHeight()));
}

// Asks the render device and not the window, so unlike luaGetDeviceDimensions it has no nil
// result.
int luaGetViewportDimensions(lua_State* L)
{
    ScriptArguments::Begin(L);
    const ViewportRect viewport;
    return PushPosition(L, viewport.Width(), viewport.Height());
}

// The client area's size in pixels, or nil when there is no current window.
int luaGetDeviceDimensions(lua_State* L)
{
    ScriptArguments::Begin(L);
    GameWindow* window = GameWindow::GetCurrent();
    if (window == nullptr)
        return PushNil(L);
    const Rect client = window->GetDisplayRect();
    return PushPosition(L, float(client.GetWidth()), float(client.GetHeight()));
}


} // namespace

// The module list is built where the rest of the module is (ScriptSystemFunctions.cpp).
SCRIPT_FUNCTION_EXPORT(DeveloperKeyPressed, &luaDeveloperKeyPressed);
SCRIPT_FUNCTION_EXPORT(FullScreen, &luaFullScreen);
SCRIPT_FUNCTION_EXPORT(IsFullScreen, &luaIsFullScreen);
SCRIPT_FUNCTION_EXPORT(MouseClick, &luaMouseClick);
SCRIPT_FUNCTION_EXPORT(DeviceToViewport, &luaDeviceToViewport);
SCRIPT_FUNCTION_EXPORT(ViewportToDevice, &luaViewportToDevice);
SCRIPT_FUNCTION_EXPORT(GetViewportDimensions, &luaGetViewportDimensions);
SCRIPT_FUNCTION_EXPORT(GetDeviceDimensions, &luaGetDeviceDimensions);
