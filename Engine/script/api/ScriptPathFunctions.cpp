// The path module: agents walked along paths over walk boxes by their path
// mover, waits on those walks, questions about them, and turning or placing
// agents relative to positions, agents and the camera.
#include "anim/PlaybackController.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/PathMover.h"
#include "scene/PathTo.h"
#include "scene/Scene.h"
#include "scene/WalkBoxesDescriptions.h"
#include "scene/WalkPath.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptControllerSupport.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

namespace {

using ScriptControllerSupport::PushPlaybackController;
using ScriptControllerSupport::WaitForController;
using ScriptSceneSupport::GetParamAgent;

// The property name under which PathAgentSetMaxPathLength stores its value. Changing the text
// would make the setter write a different property.
const Symbol kMaxPathLengthKey("Max Path Length");

// Returns the vector by value, so it stays valid after the caller empties the Lua stack.
Vector3 Position(lua_State* L, int index)
{
    Vector3 v;
    ScriptArguments::GetParamVector3(L, index, v);
    return v;
}

// The agent's mover, bound to it; null when the agent does not resolve.
PathMover* BoundMover(Agent* agent)
{
    PathMover* mover = PathMover::Of(agent);
    // Starting a walk and waiting for one bind the mover here. The stop, speed and query functions
    // take the mover from PathMover::Of directly and leave the binding alone.
    if (mover != nullptr)
        mover->SetAgent(Ptr<Agent>(agent));
    return mover;
}

// The common part of PathAgentTo and PathAgentToAndWait: reads agent and destination, then asks
// the bound mover for a path. An agent that does not resolve yields a null controller, which both
// callers pass on.
PlaybackController* StartWalk(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Vector3 destination = Position(L, 2);
    lua_settop(L, 0);
    PathMover* mover = BoundMover(agent);
    return mover != nullptr ? mover->PathToPos(destination).Get() : nullptr;
}

int luaPathAgentTo(lua_State* L)
{
    // The script gets the walk's controller and decides for itself whether to wait on it.
    PushPlaybackController(L, StartWalk(L));
    return 1;
}

int luaPathAgentToAndWait(lua_State* L)
{
    // Starts the same walk but hands the controller to WaitForController, whose result goes
    // straight back to Lua. Nothing is pushed here.
    return WaitForController(L, StartWalk(L));
}

// Waits on the controller the mover already holds and starts no walk of its own. Without a mover
// the wait receives null.
int luaPathAgentWait(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    PathMover* mover = BoundMover(agent);
    return WaitForController(L, mover != nullptr ? mover->mpController.Get() : nullptr);
}

int luaPathAgentStop(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    // Taking the path away is all that stopping consists of here; the controller is not touched.
    // An agent without a mover gets one from this call.
    if (PathMover* mover = PathMover::Of(agent))
        mover->SetPath(nullptr);
    return 0;
}

// The mover of argument 1 (created when missing), the stack emptied.
PathMover* MoverArgument(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    // Callers can push their answer at once because the stack is already empty. For the same
    // reason a function that needs a second argument cannot use this helper.
    lua_settop(L, 0);
    return PathMover::Of(agent);
}

int luaPathAgentIsPathing(lua_State* L)
{
    PathMover* mover = MoverArgument(L);
    lua_pushboolean(L, mover != nullptr && mover->IsPathing());
    return 1;
}

int luaPathAgentGetSpeedScale(lua_State* L)
{
    PathMover* mover = MoverArgument(L);
    // 0 stands for an agent that does not resolve. The setter below refuses 0, so it never stores
    // that value itself.
    lua_pushnumber(L, mover != nullptr ? mover->mScale : 0.0f);
    return 1;
}

int luaPathAgentSetSpeedScale(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const float scale = static_cast<float>(lua_tonumber(L, 2));
    lua_settop(L, 0);
    PathMover* mover = PathMover::Of(agent);
    // A scale of 0 is ignored, which also covers a missing or non-numeric argument, since
    // lua_tonumber turns those into 0. A walk cannot be paused this way. Negative values are
    // stored.
    if (mover != nullptr && scale != 0.0f)
        mover->mScale = scale;
    return 0;
}

int luaPathAgentSetMaxPathLength(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const float length = static_cast<float>(lua_tonumber(L, 2));
    lua_settop(L, 0);
    // The limit goes into the agent's properties, not into its mover, so no mover is created.
    // There is no test for 0 as in the speed setter: an omitted length is written as 0.
    if (agent != nullptr)
        if (PropertySet* props = agent->GetProps())
            props->SetKeyValue(kMaxPathLengthKey, &length, true);
    return 0;
}

int luaPathAgentGetWalkBoxes(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    // Nil means only that the agent did not resolve. For a resolved agent the handle is pushed
    // without a test of whether it holds any walk boxes.
    if (agent == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    Handle<WalkBoxes> boxes = PathMover::GetWalkBoxes(agent);
    // The handle is passed by address along with its type description; the two must name the same
    // type.
    ScriptValues::PushValue(L, &boxes, MetaClassDescriptionStore<Handle<WalkBoxes>>::Get());
    return 1;
}

int luaPathAgentDoesPathReachDestination(lua_State* L)
{
    PathMover* mover = MoverArgument(L);
    // False can mean that there is no agent, no path, or a path that ends short, so a script that
    // needs the difference has to ask PathAgentIsPathing as well.
    lua_pushboolean(L, mover != nullptr && mover->mpPath != nullptr && mover->mpPath->ReachesDestination());
    return 1;
}

// Looks through the triangles the current path crosses for one flagged unusable. The flags are
// read at the time of the call, so a triangle closed after the path was laid is noticed. Without a
// path or its walk boxes the answer is false.
int luaPathAgentIsBlocked(lua_State* L)
{
    PathMover* mover = MoverArgument(L);
    bool blocked = false;
    if (mover != nullptr && mover->mpPath != nullptr)
        if (WalkBoxes* boxes = mover->mpPath->mhWalkBoxes.Get())
            for (int tri : mover->mpPath->mTris)
                if (tri >= 0 && tri < boxes->mTris.GetSize() &&
                    boxes->mTris[tri].mFlags.Has(WalkBoxes::eTriFlagUnusable)) {
                    // One unusable triangle settles the answer. Indices outside the array are
                    // skipped: with 10 triangles, -1 and 10 are passed over and 0 to 9 are tested.
                    blocked = true;
                    break;
                }
    lua_pushboolean(L, blocked);
    return 1;
}

int luaPathAgentGetPathDistanceRemaining(lua_State* L)
{
    PathMover* mover = MoverArgument(L);
    // An unresolved agent also gives 0, so 0 alone does not prove that a walk has arrived.
    lua_pushnumber(L, mover != nullptr ? mover->GetDistanceRemaining() : 0.0f);
    return 1;
}

int luaPathAgentFacePos(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Vector3 target = Position(L, 2);
    lua_settop(L, 0);
    FaceAgentFlat(agent, target);
    return 0;
}

int luaPathAgentFaceAgent(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Agent* other = GetParamAgent(L, 2);
    lua_settop(L, 0);
    // The other agent's world position is taken once, at this call. If that agent moves on, the
    // script has to call again.
    if (agent != nullptr && other != nullptr)
        FaceAgentFlat(agent, other->GetWorldPos());
    return 0;
}

int luaPathAgentFaceCamera(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    // Uses the camera of the agent's own scene. Any missing link, from agent to scene, camera or
    // the camera's agent, leaves the facing unchanged.
    Camera* camera = agent != nullptr && agent->mpScene != nullptr ? agent->mpScene->GetCamera() : nullptr;
    if (camera != nullptr && camera->GetAgent() != nullptr)
        FaceAgentFlat(agent, camera->GetAgent()->GetWorldPos());
    return 0;
}

int luaPathAgentMatchAgent(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Agent* other = GetParamAgent(L, 2);
    lua_settop(L, 0);
    if (agent == nullptr || other == nullptr || !agent->mpNode || !other->mpNode)
        return 0;
    // Copied by value, not held by reference: if the other node hangs below this agent's node,
    // moving the agent would move it too, and the rotation would then be read from a changed
    // transform.
    const Transform target = other->mpNode->GetGlobalTransform();
    agent->mpNode->SetWorldPosition(target.mTrans);
    agent->mpNode->SetWorldRotation(target.mRot);
    return 0;
}

// Computes where an agent should stand to use the target: from the target's position along its use
// direction, at a distance of both radii added together.
int luaPathAgentGetUsePosition(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Agent* target = GetParamAgent(L, 2);
    lua_settop(L, 0);
    // The zero vector returned here looks the same as a real position at the world origin.
    if (agent == nullptr || target == nullptr || !target->mpNode)
        return ScriptValues::PushVector3(L, Vector3());
    // Without the path-to module a radius counts as 0 and the use direction
    // is the target's forward axis.
    target->mpNode->UpdateGlobalTransform();
    // Taken after the update above, so the position and rotation used below are the refreshed
    // ones.
    const Transform& global = target->mpNode->GetGlobalTransform();
    const PathTo* own = PathTo::Find(agent);
    const PathTo* used = PathTo::Find(target);
    // The agent's own radius counts even when the target has no path-to module, and the other way
    // round.
    float radius = own != nullptr ? own->mRadius : 0.0f;
    Vector3 direction = Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), global.mRot);
    if (used != nullptr) {
        radius += used->mRadius;
        // The use direction is stored relative to the target, so it is turned by the target's
        // world rotation and follows the target as it turns.
        direction = Quaternion::RotateVector(used->mUseDir, global.mRot);
    }
    // A zero use direction has no side to stand on: the target's own place.
    const float length = direction.Length();
    // This also keeps the division below away from a length of zero.
    if (length < kMathZeroLength)
        return ScriptValues::PushVector3(L, global.mTrans);
    // Dividing by the length makes only the direction matter. With radii 0.5 and 0.3 and a
    // direction of (0, 0, 2) the factor is 0.8 / 2 = 0.4, and the result lies 0.8 along Z from the
    // target.
    return ScriptValues::PushVector3(L, global.mTrans + direction * (radius / length));
}

// The functions above are reached only through these nodes, so a new one needs its own node before
// scripts can call it.
ScriptFunctionNode sPathAgentTo(gPathScriptFunctions, &luaPathAgentTo, "PathAgentTo");
ScriptFunctionNode sPathAgentToAndWait(gPathScriptFunctions, &luaPathAgentToAndWait, "PathAgentToAndWait");
ScriptFunctionNode sPathAgentWait(gPathScriptFunctions, &luaPathAgentWait, "PathAgentWait");
ScriptFunctionNode sPathAgentFacePos(gPathScriptFunctions, &luaPathAgentFacePos, "PathAgentFacePos");
ScriptFunctionNode sPathAgentFaceAgent(gPathScriptFunctions, &luaPathAgentFaceAgent, "PathAgentFaceAgent");
ScriptFunctionNode sPathAgentMatchAgent(gPathScriptFunctions, &luaPathAgentMatchAgent, "PathAgentMatchAgent");
ScriptFunctionNode sPathAgentFaceCamera(gPathScriptFunctions, &luaPathAgentFaceCamera, "PathAgentFaceCamera");
ScriptFunctionNode sPathAgentIsPathing(gPathScriptFunctions, &luaPathAgentIsPathing, "PathAgentIsPathing");
ScriptFunctionNode sPathAgentStop(gPathScriptFunctions, &luaPathAgentStop, "PathAgentStop");
ScriptFunctionNode sPathAgentGetSpeedScale(gPathScriptFunctions, &luaPathAgentGetSpeedScale,
                                           "PathAgentGetSpeedScale");
ScriptFunctionNode sPathAgentSetSpeedScale(gPathScriptFunctions, &luaPathAgentSetSpeedScale,
                                           "PathAgentSetSpeedScale");
ScriptFunctionNode sPathAgentGetUsePosition(gPathScriptFunctions, &luaPathAgentGetUsePosition,
                                            "PathAgentGetUsePosition");
ScriptFunctionNode sPathAgentSetMaxPathLength(gPathScriptFunctions, &luaPathAgentSetMaxPathLength,
                                              "PathAgentSetMaxPathLength");
ScriptFunctionNode sPathAgentGetWalkBoxes(gPathScriptFunctions, &luaPathAgentGetWalkBoxes, "PathAgentGetWalkBoxes");
ScriptFunctionNode sPathAgentDoesPathReachDestination(gPathScriptFunctions, &luaPathAgentDoesPathReachDestination,
                                                      "PathAgentDoesPathReachDestination");
ScriptFunctionNode sPathAgentIsBlocked(gPathScriptFunctions, &luaPathAgentIsBlocked, "PathAgentIsBlocked");
ScriptFunctionNode sPathAgentGetPathDistanceRemaining(gPathScriptFunctions, &luaPathAgentGetPathDistanceRemaining,
                                                      "PathAgentGetPathDistanceRemaining");

} // namespace
