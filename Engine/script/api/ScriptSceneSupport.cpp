/*
 * Turns Lua arguments into agents, nodes and scenes, wraps engine objects back into Lua values,
 * and gives the scene code a way to call into scripts. The readers return null when nothing
 * matches, and the two push functions put nil on the stack in that case. The hooks in the unnamed
 * namespace use those push functions to build call arguments, and a static initializer stores
 * their addresses in SceneScriptHooks. Those that work on the Lua stack directly note its top
 * first and restore it after the call, so nothing is left behind for the scene code.
 */
#include "script/api/ScriptSceneSupport.h"

#include "core/Console.h"
#include "meta/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneDescriptions.h"
#include "scene/SceneScriptHooks.h"
#include "scene/Skeleton.h"
#include "script/ScriptArguments.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"

#include <lua.hpp>

namespace ScriptSceneSupport {

Agent* GetParamAgent(lua_State* L, int index)
{
    if (ScriptArguments::IsString(L, index))
        return Agent::FindAgent(Symbol(ScriptArguments::GetString(L, index)));
    return static_cast<Agent*>(ScriptArguments::GetParamObject(L, index, MetaClassDescriptionStore<Agent>::Get()));
}

// The agent must be non-null and have a node, as neither is checked here. The skeleton is asked
// for the name before the instance is asked for its record.
Node* FindJointNode(Agent* agent, const Symbol& name)
{
    auto* instance = agent->mpNode->GetObjData<SkeletonInstance>(Symbol());
    if (instance == nullptr)
        return nullptr;
    const Skeleton* skeleton = instance->mhSkeleton.Get();
    if (skeleton == nullptr || skeleton->FindEntryIndex(name) < 0)
        return nullptr;
    SklNodeData* joint = instance->FindNodeData(name);
    return joint != nullptr ? joint->mNode.Get() : nullptr;
}

Node* GetParamNamedNode(lua_State* L, Agent* agent, int n, int position)
{
    // With position 3 and only two arguments given, n is 2 and the root node is returned without
    // touching the stack.
    if (n < position)
        return agent->mpNode.Get();
    const char* text = lua_tostring(L, position);
    if (text == nullptr || text[0] == '\0')
        return agent->mpNode.Get();
    if (Node* joint = FindJointNode(agent, Symbol(text)))
        return joint;
    ScriptManager::ScriptErrorStream(0) << "Unable to find node named \"" << text << "\"\n";
    return nullptr;
}

Scene* GetParamScene(lua_State* L, int index)
{
    MetaClassDescription* sceneType = MetaClassDescriptionStore<Scene>::Get();
    if (ScriptArguments::IsString(L, index)) {
        return ScriptHandles::GetParamSceneHandle(L, index).Get();
    }
    // Anything that is neither a string nor a table, such as a number or a boolean, ends here as
    // null.
    if (lua_isnoneornil(L, index) || !lua_istable(L, index))
        return nullptr;
    Ptr<ScriptObject> proxy = ScriptArguments::GetParamScriptObject(L, index, false);
    if (!proxy || proxy->GetObject() == nullptr)
        return nullptr;
    // A scene proxy carries the resource's handle record, not the Scene, so the pointer is cast to
    // HandleObjectInfo and resolved through a Handle. An agent proxy, tested below, points at the
    // Agent itself.
    if (proxy->GetHandleResourceDescription() == sceneType)
        return Handle<Scene>(static_cast<HandleObjectInfo*>(proxy->GetObject())).Get();
    if (proxy->GetObjectDescription() == MetaClassDescriptionStore<Agent>::Get())
        return static_cast<Agent*>(proxy->GetObject())->mpScene;
    return nullptr;
}

void PushAgent(lua_State* L, Agent* agent)
{
    // Nil stands in for a failed push, so callers that build an argument list keep one stack slot
    // per agent.
    Ptr<ScriptObject> proxy = ScriptHandles::GetAgentScriptObject(agent, ScriptObject::eStateAgent);
    if (!proxy || proxy->Push(L) == 0)
        lua_pushnil(L);
}

void PushScene(lua_State* L, Scene* scene)
{
    Handle<Scene> handle = scene != nullptr ? scene->GetHandle() : Handle<Scene>();
    if (handle.IsEmpty() || ScriptObject::PushHandleProxy(L, handle, ScriptObject::eStateScene) == 0)
        lua_pushnil(L);
}

} // namespace ScriptSceneSupport

// ---- The scene code's calls into the host -------------------------------------

namespace {

bool HookHasState()
{
    return ScriptManager::GetState() != nullptr;
}

void HookRunAgentSetupCallbacks(Agent* agent)
{
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr)
        return;
    // A callback may register more callbacks: walk by index.
    std::vector<int32_t>& callbacks = ScriptHost::Get().mAgentSetupCallbacks;
    for (size_t i = 0; i < callbacks.size(); ++i) {
        // The reference is copied out before the call, because a callback that registers another
        // may make the vector reallocate. Entries of -1 are skipped.
        const int32_t ref = callbacks[i];
        if (ref == -1)
            continue;
        const int top = lua_gettop(L);
        // References are integer keys in the globals table, so the callback is fetched by number
        // and not by name.
        lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
        if (lua_isfunction(L, -1)) {
            ScriptSceneSupport::PushAgent(L, agent);
            ScriptManager::ProtectedCall(L, top + 1);
        }
        // Drops whatever the round left, including a value that was not a function, so the next
        // callback starts from the same top.
        lua_settop(L, top);
    }
}

void HookDeleteScriptObject(void* object)
{
    if (Ptr<ScriptObject> proxy = ScriptHandles::FindScriptObject(object)) {
        // The counted pointer is cleared before the delete, so it has nothing left to release once
        // the object is gone.
        ScriptObject* doomed = proxy.Get();
        proxy = nullptr;
        ScriptHandles::DeleteScriptObject(doomed);
    }
}

bool HookCallWithText(const char* function, const String& text)
{
    if (!ScriptManager::IsFunctionDefined(String(function)))
        return false;
    const int32_t ref = ScriptManager::RefFunctionByName(String(function));
    ScriptManager::CallRefWithStringNoThread(ref, text);
    ScriptManager::ReleaseRef(ref);
    // True means that the function was defined and called, not that it ran without error.
    return true;
}

bool HookCallWithScene(const char* function, Scene* scene)
{
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr || !ScriptManager::IsFunctionDefined(String(function)))
        return false;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, function);
    ScriptSceneSupport::PushScene(L, scene);
    // The function sits at top + 1 with the scene, or nil, above it as its one argument.
    ScriptManager::ProtectedCall(L, top + 1);
    lua_settop(L, top);
    return true;
}

bool HookCallWithAgents(const char* function, Agent* const* agents, int32_t count, bool reportMissing)
{
    lua_State* L = ScriptManager::GetState();
    const String name(function);
    // With reportMissing false a missing function ends here silently. With it true the test is
    // skipped, and PushFunctionByName below reports the name.
    if (L == nullptr || (!reportMissing && !ScriptManager::IsFunctionDefined(name)))
        return false;
    const int top = lua_gettop(L);
    int index = 0;
    // Reports a missing function itself.
    if (!ScriptManager::PushFunctionByName(L, name, index))
        return false;
    for (int32_t i = 0; i < count; ++i)
        ScriptSceneSupport::PushAgent(L, agents[i]);
    // For two agents the stack holds the function at index and two values above it, with nil for
    // an agent that could not be pushed.
    ScriptManager::ExecuteFunction(L, index);
    lua_settop(L, top);
    return true;
}

void HookExecuteCommand(const String& command)
{
    ScriptManager::RunSceneEntry(command);
}

void HookCollectGarbage()
{
    ScriptManager::CollectGarbage(1);
}

// Filled before main: every call checks for the Lua state itself.
const bool sHooksInstalled = [] {
    SceneScriptHooks& hooks = SceneScriptHooks::Get();
    hooks.mpHasState = &HookHasState;
    hooks.mpRunAgentSetupCallbacks = &HookRunAgentSetupCallbacks;
    hooks.mpDeleteScriptObject = &HookDeleteScriptObject;
    hooks.mpCallWithText = &HookCallWithText;
    hooks.mpCallWithScene = &HookCallWithScene;
    hooks.mpCallWithAgents = &HookCallWithAgents;
    hooks.mpExecuteCommand = &HookExecuteCommand;
    hooks.mpCollectGarbage = &HookCollectGarbage;
    return true;
}();

} // namespace
