// The rules module: scripts switch a rule set on or off, run all of its
// rules, and test and run single rules. A rule set is a resource name
// (extension "rules") or its resource object; a rule is a rule's script
// object. An argument that gives nothing makes a function do nothing.
#include "dialog/Rule.h"
#include "dialog/RuleDescriptions.h"
#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"

#include <lua.hpp>

namespace {

Handle<Rules> GetParamRulesHandle(lua_State* L, int index)
{
    return Handle<Rules>(ScriptArguments::GetParamHandleRecord(L, index, MetaClassDescriptionStore<Rules>::Get()));
}

// A resource of another type is refused (with the type report) rather than
// read as a rule.
Rule* GetParamRule(lua_State* L, int index)
{
    return static_cast<Rule*>(ScriptArguments::GetParamObject(L, index, MetaClassDescriptionStore<Rule>::Get()));
}

int luaRulesSetActive(lua_State* L)
{
    ScriptArguments::Begin(L);
    Rules* rules = GetParamRulesHandle(L, 1).Get();
    const bool active = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (rules != nullptr)
        rules->SetActive(active);
    return 0;
}

int luaRulesExecute(lua_State* L)
{
    ScriptArguments::Begin(L);
    Rules* rules = GetParamRulesHandle(L, 1).Get();
    lua_settop(L, 0);
    if (rules != nullptr)
        rules->Execute();
    return 0;
}

int luaRuleExecute(lua_State* L)
{
    ScriptArguments::Begin(L);
    Rule* rule = GetParamRule(L, 1);
    lua_settop(L, 0);
    if (rule != nullptr)
        rule->Execute();
    return 0;
}

int luaRuleTestCondition(lua_State* L)
{
    ScriptArguments::Begin(L);
    Rule* rule = GetParamRule(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, rule == nullptr || rule->TestConditions() ? 1 : 0);
    return 1;
}

int luaRulePerformActions(lua_State* L)
{
    ScriptArguments::Begin(L);
    Rule* rule = GetParamRule(L, 1);
    lua_settop(L, 0);
    if (rule != nullptr)
        rule->PerformActions();
    return 0;
}

// Kept for the scripts that call them; there is no rule editor here.
int luaRulesEdit(lua_State* L)
{
    ScriptArguments::Begin(L);
    ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    return 0;
}

int luaRulesAddAgentSelectionFilter(lua_State* L)
{
    ScriptArguments::Begin(L);
    ScriptArguments::GetString(L, 1);
    ScriptArguments::GetString(L, 2);
    lua_settop(L, 0);
    return 0;
}

ScriptFunctionNode sRulesSetActive(gRulesScriptFunctions, &luaRulesSetActive, "RulesSetActive");
ScriptFunctionNode sRulesExecute(gRulesScriptFunctions, &luaRulesExecute, "RulesExecute");
ScriptFunctionNode sRuleExecute(gRulesScriptFunctions, &luaRuleExecute, "RuleExecute");
ScriptFunctionNode sRuleTestCondition(gRulesScriptFunctions, &luaRuleTestCondition, "RuleTestCondition");
ScriptFunctionNode sRulePerformActions(gRulesScriptFunctions, &luaRulePerformActions, "RulePerformActions");
ScriptFunctionNode sRulesEdit(gRulesScriptFunctions, &luaRulesEdit, "RulesEdit");
ScriptFunctionNode sRulesAddAgentSelectionFilter(gRulesScriptFunctions, &luaRulesAddAgentSelectionFilter,
                                                 "RulesAddAgentSelectionFilter");

} // namespace
