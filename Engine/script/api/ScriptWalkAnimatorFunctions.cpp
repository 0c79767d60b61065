// The walk-animator functions of the system module: the priority switches,
// the animator's previous position, its idle and forward controllers and
// the forward animation's speed, and where the agent's look-at target node
// is.
#include "anim/PlaybackController.h"
#include "scene/Agent.h"
#include "scene/Skeleton.h"
#include "scene/WalkAnimator.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptControllerSupport.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

namespace {

using ScriptSceneSupport::GetParamAgent;

// Both leave their arguments on the stack.
int luaWalkAnimatorUseCurrentPriorities(lua_State* L)
{
    WalkAnimator::UseCurrentPriorities();
    return lua_gettop(L);
}

int luaWalkAnimatorUsePrioritiesVer2(lua_State* L)
{
    WalkAnimator::UsePrioritiesVer2();
    return lua_gettop(L);
}

int luaAgentSetWalkAnimatorPrevPos(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Vector3 position;
    ScriptArguments::GetParamVector3(L, 2, position);
    lua_settop(L, 0);
    if (WalkAnimator* animator = WalkAnimator::Find(agent))
        animator->mPrevPos = position;
    return 0;
}

// A controller of the agent's walk animator; no value at all without an
// agent.
int PushAnimatorController(lua_State* L, Ptr<PlaybackController> WalkAnimator::*slot)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    if (agent == nullptr)
        return 0;
    WalkAnimator* animator = WalkAnimator::Find(agent);
    ScriptControllerSupport::PushPlaybackController(L, animator != nullptr ? (animator->*slot).Get() : nullptr);
    return 1;
}

int luaAgentGetWalkAnimatorIdleController(lua_State* L)
{
    return PushAnimatorController(L, &WalkAnimator::mpIdleController);
}

int luaAgentGetWalkAnimatorForwardController(lua_State* L)
{
    return PushAnimatorController(L, &WalkAnimator::mpForwardController);
}

int luaAgentGetForwardAnimVelocity(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    WalkAnimator* animator = WalkAnimator::Find(agent);
    lua_pushnumber(L, animator != nullptr ? animator->GetForwardAnimVelocity().Length() : 0.0f);
    return 1;
}

// Nil without the agent, its skeleton, the name key or the node.
int luaAgentGetLookAtPosition(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    auto* skeleton = agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<SkeletonInstance>(Symbol())
                                                       : nullptr;
    PropertySet* props = agent != nullptr ? agent->mhProps.Get() : nullptr;
    const Symbol key("Look-at Target Node Name");
    if (skeleton == nullptr || props == nullptr || !props->ExistKey(key, true)) {
        lua_pushnil(L);
        return 1;
    }
    String name("LookHere");
    props->GetKeyValue<String>(key, &name, true);
    SklExtraNodeData* extra = skeleton->GetExtraNode(Symbol(name), true);
    if (extra == nullptr || !extra->mNode) {
        lua_pushnil(L);
        return 1;
    }
    return ScriptValues::PushVector3(L, extra->mNode->GetGlobalTransform().mTrans);
}


} // namespace

// The module list is built where the rest of the module is (ScriptSystemFunctions.cpp).
SCRIPT_FUNCTION_EXPORT(WalkAnimatorUseCurrentPriorities, &luaWalkAnimatorUseCurrentPriorities);
SCRIPT_FUNCTION_EXPORT(WalkAnimatorUsePrioritiesVer2, &luaWalkAnimatorUsePrioritiesVer2);
SCRIPT_FUNCTION_EXPORT(AgentSetWalkAnimatorPrevPos, &luaAgentSetWalkAnimatorPrevPos);
SCRIPT_FUNCTION_EXPORT(AgentGetWalkAnimatorIdleController, &luaAgentGetWalkAnimatorIdleController);
SCRIPT_FUNCTION_EXPORT(AgentGetWalkAnimatorForwardController, &luaAgentGetWalkAnimatorForwardController);
SCRIPT_FUNCTION_EXPORT(AgentGetForwardAnimVelocity, &luaAgentGetForwardAnimVelocity);
SCRIPT_FUNCTION_EXPORT(AgentGetLookAtPosition, &luaAgentGetLookAtPosition);
