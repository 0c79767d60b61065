// The system module's engine quit, frame counter and clocks. The values are
// the frame timer's, published once per frame.
#include "GameApp/Application.h"
#include "GameApp/FrameTimer.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"

#include <lua.hpp>

namespace {

// Ends the main loop through its quit message (exit code 1); keeps its
// arguments.
int luaEngineQuit(lua_State* L)
{
    int count = ScriptArguments::Begin(L);
    Application::PostQuitMessage(1);
    return count;
}

int luaGetFrameNumber(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushinteger(L, FrameTimer::Get().GetFrameNumber());
    return lua_gettop(L);
}

int luaGetFrameTime(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushnumber(L, FrameTimer::Get().GetFrameTime());
    return lua_gettop(L);
}

int luaGetAverageFrameTime(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushnumber(L, FrameTimer::Get().GetAverageFrameTime());
    return lua_gettop(L);
}

int luaGetTotalTime(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushnumber(L, FrameTimer::Get().GetTotalTime());
    return lua_gettop(L);
}

int luaSetTimeScale(lua_State* L)
{
    ScriptArguments::Begin(L);
    float scale = static_cast<float>(lua_tonumber(L, 1));
    lua_settop(L, 0);
    FrameTimer::Get().SetTimeScale(scale);
    return 0;
}

ScriptFunctionNode sEngineQuit(gSystemScriptFunctions, &luaEngineQuit, "EngineQuit");
ScriptFunctionNode sGetFrameNumber(gSystemScriptFunctions, &luaGetFrameNumber, "GetFrameNumber");
ScriptFunctionNode sGetFrameTime(gSystemScriptFunctions, &luaGetFrameTime, "GetFrameTime");
ScriptFunctionNode sGetAverageFrameTime(gSystemScriptFunctions, &luaGetAverageFrameTime, "GetAverageFrameTime");
ScriptFunctionNode sGetTotalTime(gSystemScriptFunctions, &luaGetTotalTime, "GetTotalTime");
ScriptFunctionNode sSetTimeScale(gSystemScriptFunctions, &luaSetTimeScale, "SetTimeScale");

} // namespace
