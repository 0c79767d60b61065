// The dialog-system switch as scripts see it: whether the graph dialog
// system is in force, enabling it, and the blocking default of new Script
// nodes.
#include "dialog/DlgSystem.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"

#include <lua.hpp>

namespace {

int luaDlgIs20SystemEnabled(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushboolean(L, DlgSystem::IsDlg20SystemEnabled() ? 1 : 0);
    return 1;
}

int luaDlgEnable20System(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    DlgSystem::EnableDlg20System(true);
    return 0;
}

int luaDlgSetScriptNodeBlockingDefault(lua_State* L)
{
    ScriptArguments::Begin(L);
    const bool blocking = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    DlgSystem::SetScriptNodeBlockingDefault(blocking);
    return 0;
}


} // namespace

// The module list is built where the rest of the module is (ScriptDlgGraphFunctions.cpp).
SCRIPT_FUNCTION_EXPORT(DlgEnable20System, &luaDlgEnable20System);
SCRIPT_FUNCTION_EXPORT(DlgIs20SystemEnabled, &luaDlgIs20SystemEnabled);
SCRIPT_FUNCTION_EXPORT(DlgSetScriptNodeBlockingDefault, &luaDlgSetScriptNodeBlockingDefault);
