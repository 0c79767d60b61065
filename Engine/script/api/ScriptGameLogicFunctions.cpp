// The game-logic module: scripts clear the runtime game-logic set, give it
// its default set, fetch it, or bind it to an agent's set.
#include "dialog/GameLogic.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

namespace {

// The bindings that act on the game logic share one shape: open the argument frame with
// ScriptArguments::Begin, copy what is needed off the Lua stack, empty the stack, then call
// GameLogic, which holds the state. Because the stack is emptied first, the returned count covers
// just the values pushed afterwards. Scripts reach the functions through the static nodes at the
// end, which tie script names to gGameLogicScriptFunctions.
int luaGameLogicClear(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    GameLogic::ClearRuntimeGameLogicProps();
    return 0;
}

int luaGameLogicSet(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The handle has to be taken before lua_settop(L, 0), which discards argument 1.
    const Handle<PropertySet> defaults = ScriptArguments::GetParamPropertySetHandle(L, 1);
    lua_settop(L, 0);
    GameLogic::SetGameLogicProps(defaults);
    return 0;
}

int luaGameLogicGet(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    ScriptValues::PushPropertySetHandle(L, GameLogic::GetRuntimeGameLogicProps());
    return 1;
}

int luaGameLogicSetAgent(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = ScriptSceneSupport::GetParamAgent(L, 1);
    lua_settop(L, 0);
    // An argument that yields no agent leaves the current set as it was, and the script gets no
    // error.
    if (agent != nullptr)
        GameLogic::SetGameLogicSet(agent->mhProps);
    return 0;
}

// Kept for the scripts that call it; no change callback is kept.
int luaGameLogicSetChangedCallback(lua_State* L)
{
    ScriptArguments::Begin(L);
    ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    return 0;
}

ScriptFunctionNode sGameLogicSet(gGameLogicScriptFunctions, &luaGameLogicSet, "GameLogicSet");
ScriptFunctionNode sGameLogicSetAgent(gGameLogicScriptFunctions, &luaGameLogicSetAgent, "GameLogicSetAgent");
ScriptFunctionNode sGameLogicGet(gGameLogicScriptFunctions, &luaGameLogicGet, "GameLogicGet");
ScriptFunctionNode sGameLogicClear(gGameLogicScriptFunctions, &luaGameLogicClear, "GameLogicClear");
ScriptFunctionNode sGameLogicSetChangedCallback(gGameLogicScriptFunctions, &luaGameLogicSetChangedCallback,
                                                "GameLogicSetChangedCallback");

} // namespace
