// The camera module: scripts choose the camera a scene is seen through
// (activate, push, pop), read and set a camera's field of view, project
// world positions to the screen, set the navigation camera's keys on a
// camera agent, and settle its navigation camera.
#include "anim/AnimOrChore.h"
#include "core/Console.h"
#include "meta/ObjCacheMgr.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/NavCam.h"
#include "scene/NavCamMode.h"
#include "scene/Scene.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

#include <string_view>

namespace {

using ScriptSceneSupport::GetParamAgent;

// The setters below store their values in the agent's property set under these names, so a changed
// spelling would write a different key and leave the old one as it was.
const Symbol kNavTargetAgentKey("NavCam - Target Agent");
const Symbol kNavTargetOffsetKey("NavCam - Target Offset");
const Symbol kNavHomePositionKey("NavCam - Home Position");
const Symbol kNavResetOnActivateKey("NavCam - Reset on Activate");
const Symbol kNavModeKey("NavCam - Mode");
const Symbol kNavAnimationKey("NavCam - Animation");

// The agent's camera; null, with the message, for an agent without one.
Camera* CameraOf(Agent* agent)
{
    // A missing agent gives null without a message; the error further down is kept for an agent
    // that exists but has no camera.
    if (agent == nullptr)
        return nullptr;
    // An agent without a scene node counts as one without a camera, so it gets the same message.
    Camera* camera = agent->mpNode ? agent->mpNode->GetObjData<Camera>(Symbol()) : nullptr;
    if (camera == nullptr)
        ScriptManager::ScriptErrorStream(0) << "Agent \"" << agent->mName << "\" is not a camera.\n";
    return camera;
}

// Runs change on the scene of the camera of argument 1; nothing when the
// agent or its camera is missing.
int ChangeSceneCamera(lua_State* L, void (Scene::*change)(Camera*), bool delayRendering = false)
{
    // The agent is taken from the stack before the stack is cleared; nothing is pushed afterwards,
    // so the script gets no result whether or not the camera changed.
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    Camera* camera = CameraOf(agent);
    // CameraOf gives a camera only for a non-null agent, so once the first test has passed,
    // reading mpScene needs no agent check of its own.
    if (camera == nullptr || agent->mpScene == nullptr)
        return 0;
    (agent->mpScene->*change)(camera);
    // Reached only after the scene has been changed. Activation is the one caller that asks for
    // this; push and pop use the default, false.
    if (delayRendering)
        ObjCacheMgr::RaiseRenderSkipFrames(1);
    return 0;
}

// Stores value under key in the agent's property set. A missing agent, or one whose property
// handle resolves to null, is passed over silently, so most callers leave out that check. Callers
// spell out T so that the type of the stored key is fixed there and not by deduction.
template <class T>
void SetAgentKey(Agent* agent, const Symbol& key, const T& value)
{
    if (PropertySet* props = agent != nullptr ? agent->mhProps.Get() : nullptr)
        props->SetKeyValue<T>(key, &value, true);
}

int luaCameraActivate(lua_State* L)
{
    return ChangeSceneCamera(L, &Scene::ActivateCamera, true);
}

int luaCameraPush(lua_State* L)
{
    return ChangeSceneCamera(L, &Scene::PushCamera);
}

int luaCameraPop(lua_State* L)
{
    return ChangeSceneCamera(L, &Scene::PopCamera);
}

// An agent without a camera gives 0 and not nil, so scripts can do arithmetic on the result
// without a test. The value is the camera's horizontal angle.
int luaCameraGetFOV(lua_State* L)
{
    ScriptArguments::Begin(L);
    Camera* camera = CameraOf(GetParamAgent(L, 1));
    lua_settop(L, 0);
    lua_pushnumber(L, camera != nullptr ? camera->GetHFOV() : 0.0f);
    return 1;
}

// Both arguments are read before the stack is cleared, and the camera is looked up afterwards. An
// argument that is no number reads as 0.
int luaCameraSetFOV(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const float degrees = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (Camera* camera = CameraOf(agent))
        camera->SetHFOV(degrees);
    return 0;
}

// The result has three forms: no value at all when the agent is missing, nil when the agent has no
// camera, and otherwise the projected position as a vector.
int luaCameraGetScreenPosFromWorldPos(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Vector3 world(0.0f, 0.0f, 0.0f);
    ScriptArguments::GetParamVector3(L, 2, world);
    lua_settop(L, 0);
    if (agent == nullptr)
        return 0;
    Camera* camera = CameraOf(agent);
    if (camera == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    return ScriptValues::PushVector3(L, camera->WorldToScreenPos(world));
}

// The target is kept by its name and not by a pointer. When argument 2 names no agent, nothing is
// written and the earlier target stays.
int luaCameraSetNavTarget(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Agent* target = GetParamAgent(L, 2);
    lua_settop(L, 0);
    if (target != nullptr)
        SetAgentKey<String>(agent, kNavTargetAgentKey, target->mName);
    return 0;
}

// x, y and z from arguments 2 to 4 into one Vector3 key.
int SetNavVector(lua_State* L, const Symbol& key)
{
    // Lua gives 0 for a missing or non-numeric argument, so a call with only x = 1 and y = 2
    // stores (1, 2, 0).
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Vector3 value(float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)), float(lua_tonumber(L, 4)));
    lua_settop(L, 0);
    SetAgentKey<Vector3>(agent, key, value);
    return 0;
}

int luaCameraSetNavTargetOffset(lua_State* L)
{
    return SetNavVector(L, kNavTargetOffsetKey);
}

int luaCameraSetNavHome(lua_State* L)
{
    return SetNavVector(L, kNavHomePositionKey);
}

// Looks the mode up by its name in the enum's description and stores its number. An unknown name
// leaves the present mode in place.
int luaCameraSetNavMode(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    size_t length = 0;
    // Null comes back for a value that is neither a string nor a number; it is turned into an
    // empty name below.
    const char* text = lua_tolstring(L, 2, &length);
    // A copy: the script's text goes with the stack.
    const String name = text != nullptr ? String(std::string_view(text, length)) : String();
    lua_settop(L, 0);
    // The modes after the procedural look-at (scene and conversation
    // positions) are the engine's own: scripts cannot choose them.
    const MetaEnumDescription* mode = EnumBase::FindValueName(MetaClassDescriptionStore<NavCamEnumMode>::Get(),
                                                              std::string_view(name.c_str(), name.size()));
    // The comparison includes the bound, so the procedural look-at mode itself can still be
    // chosen.
    if (mode != nullptr && mode->mEnumIntValue <= NavCamEnumMode::eAnimation_Pos_ProceduralLookAt) {
        NavCamEnumMode value;
        value.mVal = mode->mEnumIntValue;
        SetAgentKey<NavCamEnumMode>(agent, kNavModeKey, value);
    }
    return 0;
}

// Lua's truth rules apply: a missing argument or nil turns the reset off, while the number 0 turns
// it on.
int luaCameraSetNavResetOnActivate(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const bool reset = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    SetAgentKey<bool>(agent, kNavResetOnActivateKey, reset);
    return 0;
}

int luaCameraSetNavChore(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    // Held as a handle, so the chore can still be resolved after the stack is cleared.
    const Handle<Chore> chore = ScriptHandles::GetParamChoreHandle(L, 2);
    lua_settop(L, 0);
    if (agent == nullptr)
        return 0;
    // A chore that cannot be had leaves the camera without an animation
    // rather than naming one it could never play.
    AnimOrChore animation;
    if (chore.Get() != nullptr)
        animation.SetChore(chore);
    // Written whether or not the chore resolved, so a call with an unknown chore also drops the
    // one set by an earlier call.
    SetAgentKey<AnimOrChore>(agent, kNavAnimationKey, animation);
    return 0;
}

int luaCameraSettle(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The count has to be taken before the stack is cleared. The flag is heeded only in a call
    // with exactly two arguments; with one argument the camera is told to settle.
    const bool flagGiven = lua_gettop(L) == 2;
    Agent* agent = GetParamAgent(L, 1);
    const bool settle = flagGiven ? lua_toboolean(L, 2) != 0 : true;
    lua_settop(L, 0);
    if (NavCam* camera = NavCam::Find(agent))
        camera->Settle(settle);
    return 0;
}

int luaCameraGetSettled(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    const NavCam* camera = NavCam::Find(agent);
    // An agent without a navigation camera counts as settled, so a script that loops until this is
    // true does not wait for a camera that is not there.
    lua_pushboolean(L, camera == nullptr || !camera->mbMoving);
    return 1;
}

// Each node ties a function to its script name in the camera module's list. The string is the name
// scripts use, so it must stay the same even if the C++ function is renamed.
ScriptFunctionNode sCameraActivate(gCameraScriptFunctions, &luaCameraActivate, "CameraActivate");
ScriptFunctionNode sCameraGetScreenPosFromWorldPos(gCameraScriptFunctions, &luaCameraGetScreenPosFromWorldPos,
                                                   "CameraGetScreenPosFromWorldPos");
ScriptFunctionNode sCameraPush(gCameraScriptFunctions, &luaCameraPush, "CameraPush");
ScriptFunctionNode sCameraPop(gCameraScriptFunctions, &luaCameraPop, "CameraPop");
ScriptFunctionNode sCameraSettle(gCameraScriptFunctions, &luaCameraSettle, "CameraSettle");
ScriptFunctionNode sCameraGetFOV(gCameraScriptFunctions, &luaCameraGetFOV, "CameraGetFOV");
ScriptFunctionNode sCameraSetFOV(gCameraScriptFunctions, &luaCameraSetFOV, "CameraSetFOV");
ScriptFunctionNode sCameraSetNavTarget(gCameraScriptFunctions, &luaCameraSetNavTarget, "CameraSetNavTarget");
ScriptFunctionNode sCameraSetNavTargetOffset(gCameraScriptFunctions, &luaCameraSetNavTargetOffset,
                                             "CameraSetNavTargetOffset");
ScriptFunctionNode sCameraSetNavHome(gCameraScriptFunctions, &luaCameraSetNavHome, "CameraSetNavHome");
ScriptFunctionNode sCameraSetNavMode(gCameraScriptFunctions, &luaCameraSetNavMode, "CameraSetNavMode");
ScriptFunctionNode sCameraSetNavResetOnActivate(gCameraScriptFunctions, &luaCameraSetNavResetOnActivate,
                                                "CameraSetNavResetOnActivate");
ScriptFunctionNode sCameraSetNavChore(gCameraScriptFunctions, &luaCameraSetNavChore, "CameraSetNavChore");
ScriptFunctionNode sCameraGetSettled(gCameraScriptFunctions, &luaCameraGetSettled, "CameraGetSettled");

} // namespace
