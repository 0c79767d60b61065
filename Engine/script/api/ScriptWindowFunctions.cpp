// The system module's functions that need the game window or the input
// devices: the display mode, the developer key chord and a synthetic click.
#include "platform/GameWindowSDL.h"
#include "platform/Platform.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"

#include <lua.hpp>

namespace {

int luaFullScreen(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const bool fullScreen = count >= 1 ? lua_toboolean(L, 1) != 0 : true;
    lua_settop(L, 0);
    // Nothing to do when the wanted mode is the current one.
    if (fullScreen != GameWindow_PC::IsWindowed())
        return 0;
    GameWindow_PC::ToggleWindowed(true);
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
    lua_pushboolean(L, !GameWindow_PC::IsWindowed());
    return 1;
}

int luaDeveloperKeyPressed(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    Platform* platform = Platform::Get();
    const bool pressed = platform != nullptr && platform->IsVirtualKeyPressed(16) &&
                         platform->IsVirtualKeyPressed(17) && platform->IsVirtualKeyPressed('D');
    lua_pushboolean(L, pressed);
    return 1;
}

int luaMouseClick(lua_State* L)
{
    ScriptArguments::Begin(L);
    WindowSystem::InjectLeftClick();
    return lua_gettop(L);
}

ScriptFunctionNode sDeveloperKeyPressed(gSystemScriptFunctions, &luaDeveloperKeyPressed, "DeveloperKeyPressed");
ScriptFunctionNode sFullScreen(gSystemScriptFunctions, &luaFullScreen, "FullScreen");
ScriptFunctionNode sIsFullScreen(gSystemScriptFunctions, &luaIsFullScreen, "IsFullScreen");
ScriptFunctionNode sMouseClick(gSystemScriptFunctions, &luaMouseClick, "MouseClick");

} // namespace
