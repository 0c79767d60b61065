/*
 * Holds the head of each module's function list, links nodes into those lists as they are
 * constructed, and hands out the table of groups.
 */
#include "script/ScriptFunctionRegistry.h"

// Zero-initialised: valid before any node constructor runs.
#define SCRIPT_FUNCTION_GROUP_DEFINE(name) ScriptFunctionGroup g##name;
SCRIPT_FUNCTION_GROUPS(SCRIPT_FUNCTION_GROUP_DEFINE)
#undef SCRIPT_FUNCTION_GROUP_DEFINE

ScriptFunctionNode::ScriptFunctionNode(ScriptFunctionGroup& group, lua_CFunction function, const char* name)
    : mpName(name), mpFunction(function), mpNext(group.mpHead)
{
    // mpNext already took the old head, so nodes defined as A, B, C are listed C, B, A.
    group.mpHead = this;
}

ScriptFunctionGroup* const* GetScriptFunctionGroups()
{
#define SCRIPT_FUNCTION_GROUP_ADDRESS(name) &g##name,
    static ScriptFunctionGroup* const sGroups[] = {SCRIPT_FUNCTION_GROUPS(SCRIPT_FUNCTION_GROUP_ADDRESS) nullptr};
#undef SCRIPT_FUNCTION_GROUP_ADDRESS
    return sGroups;
}
