// The render module's aspect-ratio functions: forcing a letterboxed picture
// and its ratio.
#include "render/RenderDevice.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"

#include <lua.hpp>

namespace {

// Switches the forced ratio on for good, at 16/9; the argument has no effect.
int luaRenderForce_16_by_9_AspectRatio(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    RenderDevice::SetForceAspectRatio(true);
    RenderDevice::SetForcedAspectRatio(16.0f / 9.0f);
    return 0;
}

int luaRenderGetAspectRatio(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushnumber(L, RenderDevice::GetAspectRatio());
    return 1;
}

// Takes effect only while the forced ratio is on.
int luaRenderSetAspectRatio(lua_State* L)
{
    ScriptArguments::Begin(L);
    const float ratio = static_cast<float>(lua_tonumber(L, 1));
    lua_settop(L, 0);
    RenderDevice::SetForcedAspectRatio(ratio);
    return 0;
}

ScriptFunctionNode sRenderForce(gRenderScriptFunctions, &luaRenderForce_16_by_9_AspectRatio,
                                "RenderForce_16_by_9_AspectRatio");
ScriptFunctionNode sRenderGetAspectRatio(gRenderScriptFunctions, &luaRenderGetAspectRatio, "RenderGetAspectRatio");
ScriptFunctionNode sRenderSetAspectRatio(gRenderScriptFunctions, &luaRenderSetAspectRatio, "RenderSetAspectRatio");

} // namespace
