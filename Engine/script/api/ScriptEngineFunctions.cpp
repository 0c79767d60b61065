// The engine module: the frame number, flushing the resource cache, and the
// script functions called whenever an agent is set up.
#include "GameApp/FrameTimer.h"
#include "meta/ObjCacheMgr.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"

#include <lua.hpp>

namespace {

int luaEngineGetFrameNumber(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushnumber(L, FrameTimer::Get().GetFrameNumber());
    return 1;
}

// Keeps its arguments.
int luaEngineFlushCache(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->UnloadAll();
    return count;
}

// References whatever is on top (nil, and so no argument, gives -1, which is
// stored and skipped); the list is emptied with the script state.
int luaEngineAddOnAgentSetupCallback(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    lua_State* main = ScriptManager::GetState();
    if (main == nullptr)
        return 0;
    if (count == 0)
        lua_pushnil(L);
    lua_pushvalue(L, -1);
    if (L != main)
        ScriptManager::XMove(L, main, 1);
    ScriptHost::Get().mAgentSetupCallbacks.push_back(luaL_ref(main, LUA_GLOBALSINDEX));
    lua_settop(L, 0);
    return 0;
}

ScriptFunctionNode sEngineAddOnAgentSetupCallback(gEngineScriptFunctions, &luaEngineAddOnAgentSetupCallback,
                                                  "EngineAddOnAgentSetupCallback");
ScriptFunctionNode sEngineGetFrameNumber(gEngineScriptFunctions, &luaEngineGetFrameNumber, "EngineGetFrameNumber");
ScriptFunctionNode sEngineFlushCache(gEngineScriptFunctions, &luaEngineFlushCache, "EngineFlushCache");

} // namespace
