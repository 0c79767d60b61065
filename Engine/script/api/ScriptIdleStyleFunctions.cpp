// The idle module (the defaults of idle slots in the engine preferences:
// their transitions, base priority and friendly name) and the style module
// (actors to agents, the two global style-idle switches, and the idle of a
// mood group of a style guide).
#include "anim/ActingOverridablePropOwner.h"
#include "anim/ActorAgentMapper.h"
#include "anim/AnimOrChore.h"
#include "anim/StyleGuide.h"
#include "core/Console.h"
#include "meta/HandleObjectInfo.h"
#include "scene/IdleManager.h"
#include "scene/Style.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptValues.h"

#include <lua.hpp>

namespace {

// ---- idle slot defaults -----------------------------------------------------------

int luaIdleGetSlotDefaults(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    // The slot is looked up in the preferences by the Symbol of its name, so the text itself is
    // needed afterwards only for the message.
    IdleSlotDefaults* found = FindIdleSlotDefaults(ActingKeys::Preferences(), Symbol(name), true);
    if (found == nullptr) {
        ConsoleLog(0) << "Unable to find idle slot defaults with name \"" << name << "\"\n";
        lua_pushnil(L);
        return 1;
    }
    // Pushed with the IdleSlotDefaults description, the same one GetParamSlotDefaults asks for
    // when a script hands the value to one of the setters.
    ScriptValues::PushValue(L, found, GetMetaClassDescription<IdleSlotDefaults>());
    return 1;
}

// Shared by the four setters, which must call it before they clear the stack. They take null to
// mean that there is nothing to change.
IdleSlotDefaults* GetParamSlotDefaults(lua_State* L)
{
    return static_cast<IdleSlotDefaults*>(
        ScriptArguments::GetParamObject(L, 1, GetMetaClassDescription<IdleSlotDefaults>()));
}

// "in", "transition" or "out", any case; null for another word.
IdleTransitionSettings* ChooseTransition(IdleSlotDefaults* defaults, const String& which)
{
    // Accepting null here lets the callers test one pointer for both a bad first argument and an
    // unknown word.
    if (defaults == nullptr)
        return nullptr;
    // The result points into the defaults object, so what a caller writes through it changes that
    // object directly.
    if (which.EqualsNoCase(String("in")))
        return &defaults->mTransitionInDefault;
    if (which.EqualsNoCase(String("transition")))
        return &defaults->mTransitionDefault;
    if (which.EqualsNoCase(String("out")))
        return &defaults->mTransitionOutDefault;
    return nullptr;
}

int luaIdleSetSlotDefaultsBasePriority(lua_State* L)
{
    ScriptArguments::Begin(L);
    IdleSlotDefaults* defaults = GetParamSlotDefaults(L);
    const int32_t priority = ScriptArguments::GetIntNearest(L, 2);
    lua_settop(L, 0);
    // Without valid defaults the priority is dropped and the script is not told.
    if (defaults != nullptr)
        defaults->mBasePriority = priority;
    return 0;
}

int luaIdleSetSlotDefaultsFriendlyName(lua_State* L)
{
    ScriptArguments::Begin(L);
    IdleSlotDefaults* defaults = GetParamSlotDefaults(L);
    const String name = ScriptArguments::GetString(L, 2);
    lua_settop(L, 0);
    // The name is stored as a Symbol made from the text, not as the text itself.
    if (defaults != nullptr)
        defaults->mSlotFriendlyName = Symbol(name);
    return 0;
}

int luaIdleSetSlotDefaultsTransitionStyle(lua_State* L)
{
    ScriptArguments::Begin(L);
    IdleSlotDefaults* defaults = GetParamSlotDefaults(L);
    const String which = ScriptArguments::GetString(L, 2);
    const String style = ScriptArguments::GetString(L, 3);
    lua_settop(L, 0);
    IdleTransitionSettings* settings = ChooseTransition(defaults, which);
    // Bad defaults or an unknown transition word end the call before the style is looked at.
    if (settings == nullptr)
        return 0;
    // The style words ignore case, so "Ease" and "ease" are equal. Any other word matches no
    // branch and leaves the earlier style in place.
    if (style.EqualsNoCase(String("ease")))
        settings->mTransitionStyle = eIdleTransitionEase;
    else if (style.EqualsNoCase(String("immediate")))
        settings->mTransitionStyle = eIdleTransitionImmediate;
    else if (style.EqualsNoCase(String("linear")))
        settings->mTransitionStyle = eIdleTransitionLinear;
    return 0;
}

int luaIdleSetSlotDefaultsTransitionTime(lua_State* L)
{
    ScriptArguments::Begin(L);
    IdleSlotDefaults* defaults = GetParamSlotDefaults(L);
    const String which = ScriptArguments::GetString(L, 2);
    // lua_tonumber gives 0 for a missing argument or one that is not a number, so leaving out the
    // third argument sets the time to 0.
    const float seconds = static_cast<float>(lua_tonumber(L, 3));
    lua_settop(L, 0);
    if (IdleTransitionSettings* settings = ChooseTransition(defaults, which))
        settings->mTransitionTime = seconds;
    return 0;
}

// ---- actors and styles ------------------------------------------------------------

int luaActorToAgent(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String actor = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    const String agent = ActorAgentMapper::ActorToAgent(actor);
    // The agent name is pushed as a C text, which Lua copies before the local String goes away.
    lua_pushstring(L, agent.c_str());
    return 1;
}

// Its arguments, unchanged.
int luaAgentToActor(lua_State* L)
{
    // Returning the stack height hands back whatever was passed: one agent name in, the same name
    // out, and no arguments, no results.
    return lua_gettop(L);
}

int luaStyleIdleUsePersistentBehavior(lua_State* L)
{
    // Arguments are discarded unread: the call turns the switch on even when a script passes
    // false, and this module has no binding that turns it off.
    lua_settop(L, 0);
    Style::SetIdleUsePersistentBehavior(true);
    return 0;
}

int luaStyleIdleSetManualControl(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Lua truth applies: false, nil or a missing argument means off, while the number 0 counts as
    // on.
    const bool on = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    Style::SetIdleManualControl(on);
    return 0;
}

int luaStyleGuideSetMoodGroupIdle(lua_State* L)
{
    ScriptArguments::Begin(L);
    Handle<StyleGuide> guide = ScriptHandles::GetParamStyleGuideHandle(L, 1);
    const String className = ScriptArguments::GetString(L, 2);
    const String groupName = ScriptArguments::GetString(L, 3);
    // The counted pointer keeps the record for the rest of the function, so its name can be read
    // for the conversion below.
    Ptr<HandleObjectInfo> idleRecord = ScriptArguments::GetParamHandle(L, 4);
    AnimOrChore idle;
    // The idle is rebuilt from the object's name, which fills the animation or chore handle tested
    // further down. With no record both are left as a new AnimOrChore has them.
    if (idleRecord)
        idle.SetFromString(idleRecord->GetObjectName());
    lua_settop(L, 0);

    // From here a failed lookup becomes null and is passed along, so a missing guide, class or
    // group ends in the same warning below.
    StyleGuide* loaded = guide.IsEmpty() ? nullptr : guide.Get();
    ActingPaletteClass* paletteClass = loaded != nullptr ? loaded->FindPaletteClass(className) : nullptr;
    ActingPaletteGroup* group = nullptr;
    // An empty group name selects the class's default group; any other name must match a group of
    // that class.
    if (paletteClass != nullptr)
        group = groupName.empty() ? paletteClass->GetDefaultPaletteGroup() : paletteClass->FindPaletteGroupByName(groupName);
    // A handle that merely names something is not enough: Get must return the animation or the
    // chore, and either one will do.
    const bool valid = (!idle.mhAnim.IsEmpty() && idle.mhAnim.Get() != nullptr) ||
                       (!idle.mhChore.IsEmpty() && idle.mhChore.Get() != nullptr);
    // Both conditions are checked before the assignment, so a failed call leaves the group's
    // former idle untouched.
    if (group != nullptr && valid) {
        group->mIdle = idle;
        lua_pushboolean(L, 1);
        return 1;
    }
    // One message covers each cause of failure; the script sees just false and cannot tell a bad
    // guide from a bad idle.
    ConsoleLog(0) << "Warning, error in StyleGuideSetMoodIdle\n";
    lua_pushboolean(L, 0);
    return 1;
}

ScriptFunctionNode sIdleGetSlotDefaults(gIdleScriptFunctions, &luaIdleGetSlotDefaults, "IdleGetSlotDefaults");
ScriptFunctionNode sIdleSetBasePriority(gIdleScriptFunctions, &luaIdleSetSlotDefaultsBasePriority,
                                        "IdleSetSlotDefaultsBasePriority");
ScriptFunctionNode sIdleSetFriendlyName(gIdleScriptFunctions, &luaIdleSetSlotDefaultsFriendlyName,
                                        "IdleSetSlotDefaultsFriendlyName");
ScriptFunctionNode sIdleSetTransitionStyle(gIdleScriptFunctions, &luaIdleSetSlotDefaultsTransitionStyle,
                                           "IdleSetSlotDefaultsTransitionStyle");
ScriptFunctionNode sIdleSetTransitionTime(gIdleScriptFunctions, &luaIdleSetSlotDefaultsTransitionTime,
                                          "IdleSetSlotDefaultsTransitionTime");
// From here on the nodes go into the style module's list instead of the idle module's.
ScriptFunctionNode sActorToAgent(gStyleScriptFunctions, &luaActorToAgent, "ActorToAgent");
ScriptFunctionNode sAgentToActor(gStyleScriptFunctions, &luaAgentToActor, "AgentToActor");
ScriptFunctionNode sStylePersistent(gStyleScriptFunctions, &luaStyleIdleUsePersistentBehavior,
                                    "StyleIdleUsePersistentBehavior");
ScriptFunctionNode sStyleManual(gStyleScriptFunctions, &luaStyleIdleSetManualControl, "StyleIdleSetManualControl");
ScriptFunctionNode sStyleMoodGroupIdle(gStyleScriptFunctions, &luaStyleGuideSetMoodGroupIdle,
                                       "StyleGuideSetMoodGroupIdle");

} // namespace
