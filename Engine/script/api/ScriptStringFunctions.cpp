// The string module (Symbol comparison, path splitting) and the synchronised
// file-system module.
#include "launcher/SyncFs.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"

#include <lua.hpp>

namespace {

// Passes the length along, so text with embedded zero bytes reaches Lua whole.
void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.data(), text.size()); }

int luaSymbolCompare(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Both symbols must be built before the stack is cleared, since the arguments live on it.
    const Symbol a = ScriptArguments::GetParamSymbol(L, 1);
    const Symbol b = ScriptArguments::GetParamSymbol(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, a == b ? 1 : 0);
    return 1;
}

int luaSymbolStringCompare(lua_State* L)
{
    ScriptArguments::Begin(L);
    const Symbol a = ScriptArguments::GetParamSymbol(L, 1);
    // Argument 2 is taken as plain text and made into a Symbol here, while SymbolCompare leaves
    // the reading of both arguments to GetParamSymbol.
    const Symbol b(ScriptArguments::GetString(L, 2));
    lua_settop(L, 0);
    lua_pushboolean(L, a == b ? 1 : 0);
    return 1;
}

// One body for the path functions: the caller passes the const String member that cuts out its
// part. The path is held as a String, so clearing the stack before the member runs does no harm.
int ReturnPathPart(lua_State* L, String (String::*part)() const)
{
    ScriptArguments::Begin(L);
    const String path = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    PushText(L, (path.*part)());
    return 1;
}

int luaStringPath(lua_State* L) { return ReturnPathPart(L, &String::Path); }
int luaStringFilename(lua_State* L) { return ReturnPathPart(L, &String::FileName); }

int luaSyncFsRefresh(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, SyncFs::GetManager()->Refresh(name) ? 1 : 0);
    return 1;
}

// Erasing does nothing on this platform.
int luaSyncFsErase(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    SyncFs::GetManager()->Erase(name);
    lua_settop(L, 0);
    return 0;
}

// Constructing these file-scope nodes gives the module's list the handler and its script name
// during static initialisation, so no explicit registration call appears here.
ScriptFunctionNode sSyncFsRefresh(gSyncFsScriptFunctions, &luaSyncFsRefresh, "SyncFsRefresh");
ScriptFunctionNode sSyncFsErase(gSyncFsScriptFunctions, &luaSyncFsErase, "SyncFsErase");

ScriptFunctionNode sStringPath(gStringScriptFunctions, &luaStringPath, "StringPath");
ScriptFunctionNode sStringFilename(gStringScriptFunctions, &luaStringFilename, "StringFilename");
ScriptFunctionNode sSymbolStringCompare(gStringScriptFunctions, &luaSymbolStringCompare, "SymbolStringCompare");
ScriptFunctionNode sSymbolCompare(gStringScriptFunctions, &luaSymbolCompare, "SymbolCompare");

} // namespace
