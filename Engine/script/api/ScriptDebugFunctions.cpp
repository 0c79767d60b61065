// The database and debug modules: kept so that scripts written for tool builds
// run unchanged. No function has an effect here; each reads what it reads and
// answers its constant.
#include "core/String.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"

#include <lua.hpp>

namespace {

// Where tool builds send trace lines; nothing listens here.
void TraceSink(const String&, bool) {}

// The arguments stay on the stack, in front of the answer.
int luaSQLConnect(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_pushboolean(L, 0);
    return lua_gettop(L);
}

int luaKeepArguments(lua_State* L)
{
    ScriptArguments::Begin(L);
    return lua_gettop(L);
}

int luaClearArguments(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    return 0;
}

int luaSQLSetProjectName(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    return 0;
}

int luaTrace(lua_State* L)
{
    ScriptArguments::Begin(L);
    if (ScriptArguments::IsString(L, 1)) {
        const bool flag = lua_toboolean(L, 2) != 0;
        TraceSink(ScriptArguments::GetString(L, 1), flag);
    }
    lua_settop(L, 0);
    return 0;
}

int luaTrackZ4Object(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Read for the converter's report only: tracking does nothing here.
    ScriptArguments::GetParamScriptObject(L, 1);
    lua_settop(L, 0);
    return 0;
}

ScriptFunctionNode sSQLConnect(gSqlScriptFunctions, &luaSQLConnect, "SQLConnect");
ScriptFunctionNode sSQLDisconnect(gSqlScriptFunctions, &luaKeepArguments, "SQLDisconnect");
ScriptFunctionNode sSQLSetProjectName(gSqlScriptFunctions, &luaSQLSetProjectName, "SQLSetProjectName");
ScriptFunctionNode sSQLSetLanguage(gSqlScriptFunctions, &luaClearArguments, "SQLSetLanguage");

ScriptFunctionNode sTrace(gDebugScriptFunctions, &luaTrace, "Trace");
ScriptFunctionNode sBreakIntoDebugger(gDebugScriptFunctions, &luaKeepArguments, "BreakIntoDebugger");
ScriptFunctionNode sValidateMemory(gDebugScriptFunctions, &luaKeepArguments, "ValidateMemory");
ScriptFunctionNode sTrackZ4Object(gDebugScriptFunctions, &luaTrackZ4Object, "TrackZ4Object");
ScriptFunctionNode sDisableStats(gDebugScriptFunctions, &luaClearArguments, "DisableStats");

} // namespace
