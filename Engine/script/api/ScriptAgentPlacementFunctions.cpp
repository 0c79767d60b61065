// The agent module, continued: where an agent is and how it is turned, what
// it hangs from and what hangs from it, its property sets, and whether it
// shows. A named node is a joint of the agent's skeleton.
#include "GameApp/FrameTimer.h"
#include "core/Console.h"
#include "core/Map.h"
#include "meta/ContainerDescriptions.h"
#include "render/D3DMesh.h"
#include "render/RenderDevice.h"
#include "scene/Agent.h"
#include "scene/Mover.h"
#include "scene/Node.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/Scene.h"
#include "scene/Skeleton.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptPropertySet.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

#include <cmath>
#include <deque>
#include <vector>

namespace {

using ScriptSceneSupport::GetParamAgent;
using ScriptSceneSupport::GetParamNamedNode;
using ScriptSceneSupport::PushAgent;

// Scripts give and receive angles in degrees, while the quaternion calls and the maths functions
// here work in radians, so 90 from a script becomes 90 * 0.017453292 = 1.5708.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

// The agent's own axes before any rotation. Forward is +Z, which agrees with atan2(d.x, d.z)
// further down, where a target on +Z has a yaw of 0.
const Vector3 kForward(0.0f, 0.0f, 1.0f);
// With +Z forward and +Y up, right is forward cross up, which comes to -X in a right-handed frame.
// Changing one axis without the other would mirror the results scripts get.
const Vector3 kRight(-1.0f, 0.0f, 0.0f);
const Symbol kLightingGroupsKey("Render Lighting Groups");

// GetEuler yields radians, so each component is scaled on its way out. FromEulerDegrees takes the
// components in the same x, y, z order, and the two must stay matched.
Vector3 EulerDegreesOf(const Quaternion& rotation)
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    rotation.GetEuler(x, y, z);
    return Vector3(x * kRadiansToDegrees, y * kRadiansToDegrees, z * kRadiansToDegrees);
}

Quaternion FromEulerDegrees(const Vector3& degrees)
{
    Quaternion rotation;
    rotation.SetEuler(degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians, degrees.z * kDegreesToRadians);
    return rotation;
}

// The rotation by radians about axis (not normalised first); the result is.
Quaternion AboutAxis(const Vector3& axis, float radians)
{
    // A quaternion holds half the angle, hence the 0.5. The axis should have length 1, because its
    // length also changes the angle: length 2 with 90 degrees gives a vector part of 1.414 against
    // w = 0.707, which normalises to a turn of about 127 degrees.
    const float s = std::sin(radians * 0.5f);
    Quaternion rotation(axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f));
    rotation.Normalize();
    return rotation;
}

// Returns the number of pushed results, so a binding can end with return PushNil(L). Callers clear
// the stack first, which leaves nil as the single result.
int PushNil(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

// Dereferences the agent and its root node unchecked, so callers test the agent for null first.
// The result is a reference, not a snapshot to keep across changes to the node.
const Transform& World(Agent* agent)
{
    return agent->mpNode->GetGlobalTransform();
}

// ---- Transforms ----------------------------------------------------------------

int luaAgentGetPos(lua_State* L)
{
    // The argument count goes to GetParamNamedNode together with index 2, where the optional node
    // name sits. Arguments have to be read before lua_settop(L, 0), which drops them.
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Node* node = agent != nullptr ? GetParamNamedNode(L, agent, n, 2) : nullptr;
    lua_settop(L, 0);
    // The position is relative to the parent node, not the world. Nil covers both an agent that
    // does not resolve and a node that is not found.
    return node != nullptr ? ScriptValues::PushVector3(L, node->mLocalPos) : PushNil(L);
}

// Local rotation as Euler degrees. Unlike luaAgentGetPos, a missing node on a found agent gives a
// default vector; nil is kept for a missing agent.
int luaAgentGetRot(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Node* node = agent != nullptr ? GetParamNamedNode(L, agent, n, 2) : nullptr;
    lua_settop(L, 0);
    if (agent == nullptr)
        return PushNil(L);
    return ScriptValues::PushVector3(L, node != nullptr ? EulerDegreesOf(node->mLocalQuat) : Vector3());
}

// Has three outcomes: the quaternion, nil for a missing agent, and no result at all for a missing
// node. A script that assigns the call to a variable sees nil in both failure cases, but one that
// counts results can tell them apart.
int luaAgentGetQuat(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Node* node = agent != nullptr ? GetParamNamedNode(L, agent, n, 2) : nullptr;
    lua_settop(L, 0);
    if (agent == nullptr)
        return PushNil(L);
    return node != nullptr ? ScriptValues::PushQuaternion(L, node->mLocalQuat) : 0;
}

// Here the rotation is argument 2 and the node name argument 3, one place later than in the
// getters. The rotation is local to the parent and is read only once the node is found.
int luaAgentSetRotFromQuat(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    if (Node* node = agent != nullptr ? GetParamNamedNode(L, agent, n, 3) : nullptr) {
        Quaternion rotation;
        ScriptArguments::GetParamQuaternion(L, 2, rotation);
        node->SetLocalRotation(rotation);
    }
    lua_settop(L, 0);
    return 0;
}

// (agent, position): the position, read only when the agent resolves, given
// to an operation of the agent's root node.
int ApplyPosition(lua_State* L, void (Node::*operation)(const Vector3&))
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    if (agent != nullptr) {
        Vector3 position;
        ScriptArguments::GetParamVector3(L, 2, position);
        (agent->mpNode.Get()->*operation)(position);
    }
    // Cleared last, because the position is still being read from the stack above.
    lua_settop(L, 0);
    return 0;
}

// ApplyPosition reads the arguments and calls the member function passed here; luaAgentFacePos
// differs only in that function.
int luaAgentSetWorldPos(lua_State* L)
{
    return ApplyPosition(L, &Node::SetWorldPosition);
}

// Takes no node name, unlike luaAgentGetRot: the answer is for the agent's root node, with the
// rotations of its parents included.
int luaAgentGetWorldRot(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    return agent != nullptr ? ScriptValues::PushVector3(L, EulerDegreesOf(World(agent).mRot)) : PushNil(L);
}

// The same rotation as luaAgentGetWorldRot without the step through Euler angles, so it can be
// handed to luaAgentSetWorldRotFromQuat unchanged.
int luaAgentGetWorldRotQuat(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    return agent != nullptr ? ScriptValues::PushQuaternion(L, World(agent).mRot) : PushNil(L);
}

// Both forms of argument 2, a quaternion or Euler degrees, end as one quaternion, so the node is
// set in one place whichever binding was called.
int SetWorldRotation(lua_State* L, bool fromQuaternion)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    if (agent != nullptr) {
        Quaternion rotation;
        if (fromQuaternion) {
            ScriptArguments::GetParamQuaternion(L, 2, rotation);
        } else {
            Vector3 degrees;
            ScriptArguments::GetParamVector3(L, 2, degrees);
            rotation = FromEulerDegrees(degrees);
        }
        agent->mpNode->SetWorldRotation(rotation);
    }
    lua_settop(L, 0);
    return 0;
}

int luaAgentSetWorldRot(lua_State* L)
{
    return SetWorldRotation(L, false);
}

int luaAgentSetWorldRotFromQuat(lua_State* L)
{
    return SetWorldRotation(L, true);
}

// Combines the turn with the current local rotation instead of replacing it, so repeated calls add
// up. Quaternion products do not commute: the turn must stay the second operand, or the result is
// a different rotation. The agent must not be null.
void TurnLocally(Agent* agent, const Quaternion& turn)
{
    agent->mpNode->SetLocalRotation(QuaternionMultiply(agent->mpNode->mLocalQuat, turn));
}

int luaAgentIncYRot(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    // Read before the stack is cleared. lua_tonumber gives 0 for a missing or non-numeric
    // argument, and a turn of 0 leaves the rotation as it was.
    const float degrees = static_cast<float>(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (agent != nullptr)
        TurnLocally(agent, AboutAxis(Vector3(0.0f, 1.0f, 0.0f), degrees * kDegreesToRadians));
    return 0;
}

// Takes (agent, axis, degrees). The axis goes to AboutAxis as it stands, so a script should pass
// one of length 1 to get the angle it asked for.
int luaAgentIncRot(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Vector3 axis;
    if (agent != nullptr)
        ScriptArguments::GetParamVector3(L, 2, axis);
    const float degrees = static_cast<float>(lua_tonumber(L, 3));
    lua_settop(L, 0);
    if (agent != nullptr)
        TurnLocally(agent, AboutAxis(axis, degrees * kDegreesToRadians));
    return 0;
}

// Rotates one of the fixed axes by the agent's rotation. For an agent turned 90 degrees about Y,
// forward (0, 0, 1) comes out as (1, 0, 0).
int PushDirection(lua_State* L, const Vector3& direction)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    // The flag counts only with exactly two arguments. Without it the local rotation is used, so
    // the direction is expressed in the frame of the parent node.
    const bool world = n == 2 && lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (agent == nullptr)
        return PushNil(L);
    const Quaternion& rotation = world ? World(agent).mRot : agent->mpNode->mLocalQuat;
    return ScriptValues::PushVector3(L, Quaternion::RotateVector(direction, rotation));
}

int luaAgentGetForwardVec(lua_State* L)
{
    return PushDirection(L, kForward);
}

int luaAgentGetRightVec(lua_State* L)
{
    return PushDirection(L, kRight);
}

// The point (or vector) argument taken into or out of the agent's frame.
int PushConverted(lua_State* L, bool toWorld, bool withPosition)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Vector3 value;
    if (agent != nullptr)
        ScriptArguments::GetParamVector3(L, 2, value);
    lua_settop(L, 0);
    if (agent == nullptr)
        return PushNil(L);
    // Position and rotation are used here, and no scale is applied. For an agent at (10, 0, 0)
    // turned 90 degrees about Y, the local point (0, 0, 1) rotates to (1, 0, 0) and then moves to
    // (11, 0, 0).
    const Transform& world = World(agent);
    Vector3 result;
    if (toWorld) {
        result = Quaternion::RotateVector(value, world.mRot);
        if (withPosition)
            result = result + world.mTrans;
    } else {
        // The inverse runs in reverse order: the position comes off first, then the rotation is
        // undone. The conjugate equals the inverse for a unit quaternion, so (11, 0, 0) in the
        // example above becomes (1, 0, 0) and then (0, 0, 1).
        if (withPosition)
            value = value - world.mTrans;
        result = Quaternion::RotateVector(value, world.mRot.Conjugate());
    }
    return ScriptValues::PushVector3(L, result);
}

int luaAgentLocalToWorld(lua_State* L)
{
    return PushConverted(L, true, true);
}

int luaAgentWorldToLocal(lua_State* L)
{
    return PushConverted(L, false, true);
}

// For directions and offsets: the agent's position is left out, so the length of the vector is
// kept.
int luaAgentRotateToWorld(lua_State* L)
{
    return PushConverted(L, true, false);
}

int luaAgentRotateToLocal(lua_State* L)
{
    return PushConverted(L, false, false);
}

int luaAgentFacePos(lua_State* L)
{
    return ApplyPosition(L, &Node::FacePosition);
}

// Takes (agent, degrees per second, target) and makes one frame's worth of turn, so a script calls
// it once a frame until it returns true. A missing agent gives false.
int luaAgentTurnTowards(lua_State* L)
{
    ScriptArguments::Begin(L);
    Vector3 target;
    ScriptArguments::GetParamVector3(L, 3, target);
    const float rate = static_cast<float>(lua_tonumber(L, 2)) * kDegreesToRadians;
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    if (agent == nullptr) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // The frame time makes the speed independent of the frame rate: 90 degrees per second over a
    // frame of 1/30 second is a step of 3 degrees.
    const float step = rate * FrameTimer::Get().GetFrameTime();
    const Transform& world = World(agent);
    // The target is brought into the agent's frame, so the yaw below is the angle still to turn,
    // with 0 meaning straight ahead.
    const Vector3 d = Quaternion::RotateVector(target - world.mTrans, world.mRot.Conjugate());
    // The height d.y is ignored, so the agent turns about its own Y axis and does not tilt. atan2
    // gives a value from -pi to pi, which makes the turn go the shorter way round.
    const float yaw = std::atan2(d.x, d.z);
    // The comparison is strict: a step of exactly the remaining angle still reports false, and so
    // does a step of 0.
    const bool done = step > std::fabs(yaw);
    const float sign = yaw > 0.0f ? 1.0f : (yaw < 0.0f ? -1.0f : 0.0f);
    Quaternion turn;
    // The last turn uses the remaining yaw itself, so the agent does not swing past the target.
    // With a step of 3 degrees, a yaw of 2 turns by 2 and returns true, while a yaw of -10 turns
    // by -3 and returns false.
    turn.SetEuler(0.0f, done ? yaw : step * sign, 0.0f);
    TurnLocally(agent, turn);
    lua_pushboolean(L, done ? 1 : 0);
    return 1;
}

// Measured between the world positions of the two root nodes. The result is 0 when either agent is
// missing, which a script cannot tell from two agents at the same place.
int luaAgentDistanceToAgent(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* a = GetParamAgent(L, 1);
    Agent* b = GetParamAgent(L, 2);
    lua_settop(L, 0);
    float distance = 0.0f;
    if (a != nullptr && b != nullptr) {
        const Vector3 d = World(a).mTrans - World(b).mTrans;
        distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    lua_pushnumber(L, distance);
    return 1;
}

// Returns two numbers, yaw and then pitch, in degrees relative to where the agent faces. A missing
// agent gives 0 and 0 instead of nil.
int luaAgentGetAnglesTo(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Vector3 target, offset;
    if (agent != nullptr) {
        ScriptArguments::GetParamVector3(L, 2, target);
        if (n >= 3)
            ScriptArguments::GetParamVector3(L, 3, offset);
    }
    lua_settop(L, 0);
    float yaw = 0.0f, pitch = 0.0f;
    if (agent != nullptr) {
        const Transform& world = World(agent);
        // The offset is added to the position before the rotation is undone, so it is measured
        // along the world's axes, not the agent's.
        Vector3 d = Quaternion::RotateVector(target - (world.mTrans + offset), world.mRot.Conjugate());
        const float r = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Guards the division when the target lies on the viewing point. There d stays at or near
        // zero, and a d of exactly zero gives 0 for both angles.
        if (r >= 1e-20f)
            d = Vector3(d.x / r, d.y / r, d.z / r);
        yaw = std::atan2(d.x, d.z) * kRadiansToDegrees;
        // Rounding can leave d.y slightly beyond 1, where asin would return NaN, hence the clamp.
        // The sign is flipped, so a target above gives a negative pitch: d = (0, 1, 1) normalises
        // to d.y = 0.7071 and yields -45.
        pitch = -std::asin(std::fmax(-1.0f, std::fmin(1.0f, d.y))) * kRadiansToDegrees;
    }
    lua_pushnumber(L, yaw);
    lua_pushnumber(L, pitch);
    return 2;
}

int luaAgentHasNode(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    // The text belongs to Lua and is sure to stay valid only while its value is on the stack, so
    // the search below finishes before lua_settop.
    const char* text = n >= 2 ? lua_tostring(L, 2) : nullptr;
    // A missing, non-text or empty name is answered with false before a Symbol is made from it.
    const bool found = agent != nullptr && text != nullptr && text[0] != '\0'
                       && ScriptSceneSupport::FindJointNode(agent, Symbol(text)) != nullptr;
    lua_settop(L, 0);
    lua_pushboolean(L, found ? 1 : 0);
    return 1;
}

// ---- Hierarchy -------------------------------------------------------------------

int luaAgentAttachToNode(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Agent* parent = GetParamAgent(L, 2);
    // The name is looked up on the parent agent, argument 2. What gets attached is the root node
    // of argument 1, so its whole hierarchy moves along.
    const Symbol name = ScriptArguments::GetParamSymbol(L, 3);
    // Leaving out argument 4 means true; a script must pass false explicitly to turn it off.
    const bool keepWorld = n < 4 || lua_toboolean(L, 4) != 0;
    lua_settop(L, 0);
    if (agent == nullptr || parent == nullptr)
        return 0;
    // When the parent has no node of that name, nothing happens and no message is given: the agent
    // stays attached where it was.
    if (Node* node = parent->FindNode(name))
        agent->mpNode->AttachTo(node, keepWorld);
    return 0;
}

// Goes from the root node to the node it hangs from, and from there to that node's owner. Null
// means either that there is no parent node or that the parent node has no owner.
Agent* ParentAgent(Agent* agent)
{
    Node* parent = agent->mpNode->mpParent;
    return parent != nullptr ? parent->GetAgent() : nullptr;
}

int luaAgentGetParent(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    Agent* parent = agent != nullptr ? ParentAgent(agent) : nullptr;
    if (parent == nullptr)
        return PushNil(L);
    PushAgent(L, parent);
    return 1;
}

// Names the exact node the agent hangs from, which can be a joint of the parent agent, where
// luaAgentGetParent gives the agent that owns it.
int luaAgentGetParentNode(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    Node* parent = agent != nullptr ? agent->mpNode->mpParent : nullptr;
    if (parent == nullptr)
        return PushNil(L);
    ScriptValues::PushSymbol(L, parent->mName);
    return 1;
}

// Asks whether argument 2 lies above argument 1. The climb starts at the parent, so in an intact
// hierarchy an agent is not its own ancestor.
int luaAgentIsAncestor(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Agent* candidate = GetParamAgent(L, 2);
    lua_settop(L, 0);
    if (agent == nullptr || candidate == nullptr)
        return PushNil(L);
    // A hierarchy is a tree (attaching refuses loops); the bound only guards
    // against a damaged one.
    Agent* owner = ParentAgent(agent);
    for (int steps = 0; owner != nullptr && owner != candidate && steps < 100000; ++steps)
        owner = ParentAgent(owner);
    // The candidate is not null here, so reaching the top of the hierarchy, where owner is null,
    // compares as false.
    lua_pushboolean(L, owner == candidate ? 1 : 0);
    return 1;
}

// Tests for a child node under the root without looking at its owner, so a node belonging to the
// same agent counts as well.
int luaAgentHasChild(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    if (agent == nullptr)
        return PushNil(L);
    lua_pushboolean(L, agent->mpNode->mpFirstChild != nullptr ? 1 : 0);
    return 1;
}

// Looks at the first child node alone. If that one has no owner the answer is nil, and its
// siblings are not tried.
int luaAgentGetChild(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    Node* child = agent != nullptr ? agent->mpNode->mpFirstChild : nullptr;
    if (child == nullptr || child->GetAgent() == nullptr)
        return PushNil(L);
    PushAgent(L, child->GetAgent());
    return 1;
}

// Child nodes without an owner are left out, so the table has no holes.
int luaAgentGetChildren(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    Node* first = agent != nullptr ? agent->mpNode->mpFirstChild : nullptr;
    // The result here is nil and not an empty table, so a script has to test it before looping
    // over it.
    if (first == nullptr || first->GetAgent() == nullptr)
        return PushNil(L);
    lua_newtable(L);
    int index = 1;
    for (Node* child = first; child != nullptr; child = child->mpNextSibling) {
        if (child->GetAgent() == nullptr)
            continue;
        PushAgent(L, child->GetAgent());
        // lua_rawseti pops the agent and leaves the table on top. The index advances only after a
        // stored entry, so the keys run from 1 without gaps.
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

// Walks the agent's own nodes breadth first, which also finds agents attached to joints deep in
// its skeleton, not just those under the root node.
int luaAgentGetAttachments(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    if (agent == nullptr || !agent->mpNode)
        return PushNil(L);
    std::vector<Agent*> found;
    std::deque<Node*> queue{agent->mpNode.Get()};
    while (!queue.empty()) {
        Node* node = queue.front();
        queue.pop_front();
        Agent* owner = node->GetAgent();
        // Only nodes owned by this agent are expanded.
        if (owner == agent) {
            for (Node* child = node->mpFirstChild; child != nullptr; child = child->mpNextSibling)
                queue.push_back(child);
        } else if (owner != nullptr) {
            // The walk stops at another agent's node, so what hangs from that agent is not listed.
            // If B hangs from A's hand and C from B, the result for A is B alone. An agent is
            // listed once for each of its nodes reached this way, as duplicates are not removed.
            found.push_back(owner);
        }
    }
    lua_newtable(L);
    // Lua arrays start at 1, hence i + 1. An agent with no attachments gives an empty table,
    // unlike luaAgentGetChildren, which gives nil.
    for (size_t i = 0; i < found.size(); ++i) {
        PushAgent(L, found[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// ---- Properties ------------------------------------------------------------------

int PushSetObject(lua_State* L, const Handle<PropertySet>& handle)
{
    // The order matters: an empty handle is turned away before a proxy is requested. A return of 0
    // from PushHandleProxy is taken as nothing pushed, so nil fills the place and the caller has
    // exactly one result.
    if (handle.IsEmpty() || ScriptObject::PushHandleProxy(L, handle, ScriptObject::eStatePropertySet) == 0)
        return PushNil(L);
    return 1;
}

int luaAgentGetProperties(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    return agent != nullptr ? PushSetObject(L, agent->mhProps) : PushNil(L);
}

int luaAgentGetSceneProperties(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    return agent != nullptr ? PushSetObject(L, agent->GetSceneProps()) : PushNil(L);
}

// Returns the sets as separate results, not as a table, so a script gathers them with {...} or
// several variables. An agent without class sets gives no results at all.
int luaAgentGetClassProperties(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    if (agent == nullptr)
        return PushNil(L);
    const Set<Handle<PropertySet>> sets = agent->GetClassProps();
    int pushed = 0;
    // Walks backwards, so the last set in the container's order becomes the first result.
    for (auto it = sets.rbegin(); it != sets.rend(); ++it) {
        // Only successful pushes are counted, because the number returned must match what is on
        // the stack.
        if (ScriptObject::PushHandleProxy(L, *it, ScriptObject::eStatePropertySet) != 0)
            ++pushed;
    }
    return pushed;
}

int luaAgentGetProperty(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Symbol key(ScriptArguments::GetString(L, 2));
    // Warnings are on unless argument 3 is given and false.
    const bool warn = n < 3 || lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    if (agent == nullptr)
        return PushNil(L);
    // The fixed return of 1 relies on this call leaving exactly one value on the stack, whether or
    // not the key is found.
    ScriptPropertySet::PushPropertyValueFromHandle(L, agent->mhProps, key, warn);
    return 1;
}

int luaAgentHasProperty(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Symbol key(ScriptArguments::GetString(L, 2));
    lua_settop(L, 0);
    PropertySet* props = agent != nullptr ? agent->mhProps.Get() : nullptr;
    // A missing agent or set gives false here, not nil as in luaAgentGetProperty.
    lua_pushboolean(L, props != nullptr && props->ExistKey(key, true) ? 1 : 0);
    return 1;
}

// SetPropertyValue reads the new value from stack index 3, so the stack is cleared after the call
// and not before it. The flag picks between the agent's scene set and its own set.
int SetPropertyOf(lua_State* L, bool sceneLayer)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Symbol key(ScriptArguments::GetString(L, 2));
    if (agent != nullptr)
        ScriptPropertySet::SetPropertyValue(L, sceneLayer ? agent->GetSceneProps() : agent->mhProps, key, 3);
    lua_settop(L, 0);
    return 0;
}

int luaAgentSetProperty(lua_State* L)
{
    return SetPropertyOf(L, false);
}

int luaAgentSetSceneProperty(lua_State* L)
{
    return SetPropertyOf(L, true);
}

// Copies (or removes from the destination) the values the source gives for
// the keys the filter names, parents included.
void TransferKeys(PropertySet& destination, PropertySet& source, PropertySet& filter, bool remove)
{
    // The keys are gathered into a separate set first, so changes to the destination do not
    // disturb the loop.
    Set<Symbol> keys;
    filter.GetKeys(keys, true);
    for (const Symbol& key : keys) {
        PropertySet::KeyInfo* from = source.GetKeyInfo(key, false, true);
        // A key for which the source has no value is skipped in both modes. With a filter of a and
        // b and a source holding only a, the destination's b is neither overwritten nor removed.
        if (from == nullptr || from->mValue.GetValueAddress() == nullptr)
            continue;
        if (remove) {
            // The key goes whatever value the destination holds; it is not compared with the
            // source's value.
            destination.RemoveKey(key);
            continue;
        }
        // The source's type travels with the value, so the destination key takes its type from the
        // source.
        if (PropertySet::KeyInfo* to = destination.GetKeyInfo(key, true, false))
            to->SetValue(&destination, from->mValue.GetValueAddress(), from->mValue.GetType());
    }
}

int TransferFromSet(lua_State* L, bool remove)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Handle<PropertySet> source = ScriptArguments::GetParamPropertySetHandle(L, 2);
    // Without exactly three arguments the source is its own filter, which selects all of its keys.
    Handle<PropertySet> filter = n == 3 ? ScriptArguments::GetParamPropertySetHandle(L, 3) : source;
    lua_settop(L, 0);
    PropertySet* own = agent != nullptr ? agent->mhProps.Get() : nullptr;
    PropertySet* sourceSet = source.Get();
    PropertySet* filterSet = filter.Get();
    if (own == nullptr || sourceSet == nullptr || filterSet == nullptr)
        return 0;
    // This only reports: the transfer still goes ahead. The test for identical sets below is the
    // one that stops it.
    if (!sourceSet->IsMyParent(filter, true))
        ScriptManager::ScriptErrorStream(0) << "From property set is not a parent of source property set.\n";
    // With one set on both sides, removal would strip the agent's own values while they are being
    // read, and an import would change nothing.
    if (sourceSet == own) {
        ScriptManager::ScriptErrorStream(0) << "Source and destination properties are the same!\n";
        return 0;
    }
    TransferKeys(*own, *sourceSet, *filterSet, remove);
    return 0;
}

int luaAgentRemovePropertyKeyValues(lua_State* L)
{
    return TransferFromSet(L, true);
}

int luaAgentImportPropertyKeyValues(lua_State* L)
{
    return TransferFromSet(L, false);
}

// Like luaAgentImportPropertyKeyValues, but the values come from another agent's own set. Bad
// arguments, or two agents sharing one set, end it without a message.
int luaAgentImportAgentPropertyKeyValues(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* destination = GetParamAgent(L, 1);
    Agent* source = GetParamAgent(L, 2);
    // The filter defaults to the source agent's set. If that agent is missing, an empty handle
    // stands in and the null tests below end the call.
    Handle<PropertySet> filter = n == 3 ? ScriptArguments::GetParamPropertySetHandle(L, 3)
                                        : (source != nullptr ? source->mhProps : Handle<PropertySet>());
    lua_settop(L, 0);
    PropertySet* own = destination != nullptr ? destination->mhProps.Get() : nullptr;
    PropertySet* sourceSet = source != nullptr ? source->mhProps.Get() : nullptr;
    PropertySet* filterSet = filter.Get();
    if (own != nullptr && sourceSet != nullptr && filterSet != nullptr && own != sourceSet)
        TransferKeys(*own, *sourceSet, *filterSet, false);
    return 0;
}

int luaAgentIsParentProperty(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Handle<PropertySet> set = ScriptArguments::GetParamPropertySetHandle(L, 2);
    lua_settop(L, 0);
    PropertySet* own = agent != nullptr ? agent->mhProps.Get() : nullptr;
    // A missing agent or an unresolved set gives false, so the result is a boolean in every case.
    lua_pushboolean(L, own != nullptr && set.Get() != nullptr && own->IsMyParent(set, true) ? 1 : 0);
    return 1;
}

// ---- Display ---------------------------------------------------------------------

int luaAgentHide(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    // A missing argument reads as false and so shows the agent. In Lua the number 0 is true, so
    // passing 0 hides it.
    const bool hide = lua_toboolean(L, 2) != 0;
    const bool attachments = n >= 3 && lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    if (agent == nullptr)
        return 0;
    agent->SetHidden(hide);
    // Without argument 3 the attached agents keep their own state. With it they get the same state
    // as the agent, for showing as well as for hiding.
    if (attachments)
        agent->SetAttachedAgentsHidden(hide);
    return 0;
}

// Reports the agent's own flag and does not look at the agents above it.
int luaAgentIsHidden(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    if (agent == nullptr)
        return PushNil(L);
    lua_pushboolean(L, agent->mbHidden ? 1 : 0);
    return 1;
}

// The state is stored as a property in the agent's own set, with the value taken from stack index
// 2. The stack must therefore stay intact until the call is done.
int luaAgentSetSelectable(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    if (agent != nullptr)
        ScriptPropertySet::SetPropertyValue(L, agent->mhProps, Symbol("Game Selectable"), 2);
    lua_settop(L, 0);
    return 0;
}

int luaAgentEnableMover(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const bool enable = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    // Unlike the neighbouring functions, a missing agent is reported on the script error stream.
    // An agent that has no mover is passed over silently.
    if (agent == nullptr) {
        ScriptManager::ScriptErrorStream(0) << "Unable to find agent\n";
        return 0;
    }
    if (Mover* mover = Mover::Of(*agent))
        mover->SetEnabled(enable);
    return 0;
}

// Every texture of the agent's "Render Lighting Groups" map moves to one
// group; the map becomes a local key of the agent's own set, so the class
// sets keep theirs.
int luaAgentSetLightingForAllTextures(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Symbol group(n >= 2 ? ScriptArguments::GetString(L, 2) : String());
    lua_settop(L, 0);
    PropertySet* props = agent != nullptr ? agent->mhProps.Get() : nullptr;
    Map<Symbol, Symbol> groups;
    // The map is read into a local one, so the edits below do not reach the set until SetKeyValue.
    // An agent without this key is left as it is, and no key is created.
    if (props == nullptr || !props->GetKeyValue(kLightingGroupsKey, &groups, true))
        return 0;
    // Only the group changes; the textures that form the map's keys stay.
    for (auto& entry : groups)
        entry.second = group;
    props->SetKeyValue(kLightingGroupsKey, &groups, true);
    return 0;
}

// Accepts null, so the result of GetParamAgent can go straight in. Null comes back for an agent
// without a root node or without a mesh.
RenderObject_Mesh* AgentMesh(Agent* agent)
{
    return agent != nullptr && agent->mpNode != nullptr ? agent->mpNode->GetObjData<RenderObject_Mesh>(Symbol())
                                                        : nullptr;
}

int luaAgentHasAlphaBlendedTexture(lua_State* L)
{
    ScriptArguments::Begin(L);
    RenderObject_Mesh* mesh = AgentMesh(GetParamAgent(L, 1));
    lua_settop(L, 0);
    bool blended = false;
    // Either of these settles the question on the render object itself, without looking at the
    // mesh's triangle sets.
    if (mesh != nullptr && (mesh->mbForceAsAlpha || mesh->mpAlphaBuffer != nullptr)) {
        blended = true;
    } else if (D3DMesh* loaded = mesh != nullptr ? mesh->GetLoadedMesh() : nullptr) {
        // One blended triangle set is enough, so the search stops at the first. A mesh that is not
        // loaded has nothing to search and gives false.
        for (const D3DMesh::TriangleSet& set : loaded->mTriangleSets)
            if (set.GetAlphaMode() == RenderDevice::kBlendAlpha) {
                blended = true;
                break;
            }
    }
    lua_pushboolean(L, blended ? 1 : 0);
    return 1;
}

int luaAgentResetSkeletonHomogenousInfo(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Handle<Skeleton> skeleton = n >= 2 ? ScriptHandles::GetParamSkeletonHandle(L, 2) : Handle<Skeleton>();
    lua_settop(L, 0);
    // Without a usable skeleton nothing happens at all, and the mesh is not set again either.
    if (agent == nullptr || agent->mpNode == nullptr || skeleton.Get() == nullptr)
        return 0;
    // The skeleton instance is optional: the mesh step below runs whether or not there is one.
    if (auto* instance = agent->mpNode->GetObjData<SkeletonInstance>(Symbol()))
        instance->ResetHomogeneousInfo(skeleton);
    // Setting the mesh again rebuilds its texture, material and parameter
    // instances.
    if (RenderObject_Mesh* mesh = AgentMesh(agent)) {
        // The handle must be taken before the mesh is emptied, otherwise there would be nothing
        // left to put back.
        const Handle<D3DMesh> kept = mesh->GetMeshHandle();
        mesh->SetMesh(Handle<D3DMesh>());
        mesh->SetMesh(kept);
    }
    return 0;
}


} // namespace

// The module list is built where the rest of the module is (ScriptAgentFunctions.cpp).
SCRIPT_FUNCTION_EXPORT(AgentAttachToNode, &luaAgentAttachToNode);
// The functions sit in an unnamed namespace and cannot be named from another source file, so these
// lines are what makes them available outside. A new binding needs its own line here.
SCRIPT_FUNCTION_EXPORT(AgentGetPos, &luaAgentGetPos);
SCRIPT_FUNCTION_EXPORT(AgentGetRot, &luaAgentGetRot);
SCRIPT_FUNCTION_EXPORT(AgentGetQuat, &luaAgentGetQuat);
SCRIPT_FUNCTION_EXPORT(AgentSetRotFromQuat, &luaAgentSetRotFromQuat);
SCRIPT_FUNCTION_EXPORT(AgentIncYRot, &luaAgentIncYRot);
SCRIPT_FUNCTION_EXPORT(AgentIncRot, &luaAgentIncRot);
SCRIPT_FUNCTION_EXPORT(AgentGetForwardVec, &luaAgentGetForwardVec);
SCRIPT_FUNCTION_EXPORT(AgentGetRightVec, &luaAgentGetRightVec);
SCRIPT_FUNCTION_EXPORT(AgentIsAncestor, &luaAgentIsAncestor);
SCRIPT_FUNCTION_EXPORT(AgentGetParent, &luaAgentGetParent);
SCRIPT_FUNCTION_EXPORT(AgentGetParentNode, &luaAgentGetParentNode);
SCRIPT_FUNCTION_EXPORT(AgentHasChild, &luaAgentHasChild);
SCRIPT_FUNCTION_EXPORT(AgentGetChild, &luaAgentGetChild);
SCRIPT_FUNCTION_EXPORT(AgentGetAttachments, &luaAgentGetAttachments);
SCRIPT_FUNCTION_EXPORT(AgentGetChildren, &luaAgentGetChildren);
SCRIPT_FUNCTION_EXPORT(AgentGetWorldRot, &luaAgentGetWorldRot);
SCRIPT_FUNCTION_EXPORT(AgentGetWorldRotQuat, &luaAgentGetWorldRotQuat);
SCRIPT_FUNCTION_EXPORT(AgentSetWorldRot, &luaAgentSetWorldRot);
SCRIPT_FUNCTION_EXPORT(AgentSetWorldRotFromQuat, &luaAgentSetWorldRotFromQuat);
SCRIPT_FUNCTION_EXPORT(AgentHasNode, &luaAgentHasNode);
SCRIPT_FUNCTION_EXPORT(AgentSetWorldPos, &luaAgentSetWorldPos);
SCRIPT_FUNCTION_EXPORT(AgentHide, &luaAgentHide);
SCRIPT_FUNCTION_EXPORT(AgentIsHidden, &luaAgentIsHidden);
SCRIPT_FUNCTION_EXPORT(AgentFacePos, &luaAgentFacePos);
SCRIPT_FUNCTION_EXPORT(AgentGetProperties, &luaAgentGetProperties);
SCRIPT_FUNCTION_EXPORT(AgentGetSceneProperties, &luaAgentGetSceneProperties);
SCRIPT_FUNCTION_EXPORT(AgentGetClassProperties, &luaAgentGetClassProperties);
SCRIPT_FUNCTION_EXPORT(AgentGetProperty, &luaAgentGetProperty);
SCRIPT_FUNCTION_EXPORT(AgentHasProperty, &luaAgentHasProperty);
SCRIPT_FUNCTION_EXPORT(AgentSetProperty, &luaAgentSetProperty);
SCRIPT_FUNCTION_EXPORT(AgentSetSceneProperty, &luaAgentSetSceneProperty);
SCRIPT_FUNCTION_EXPORT(AgentRemovePropertyKeyValues, &luaAgentRemovePropertyKeyValues);
SCRIPT_FUNCTION_EXPORT(AgentImportPropertyKeyValues, &luaAgentImportPropertyKeyValues);
SCRIPT_FUNCTION_EXPORT(AgentImportAgentPropertyKeyValues, &luaAgentImportAgentPropertyKeyValues);
SCRIPT_FUNCTION_EXPORT(AgentIsParentProperty, &luaAgentIsParentProperty);
SCRIPT_FUNCTION_EXPORT(AgentSetSelectable, &luaAgentSetSelectable);
SCRIPT_FUNCTION_EXPORT(AgentEnableMover, &luaAgentEnableMover);
SCRIPT_FUNCTION_EXPORT(AgentDistanceToAgent, &luaAgentDistanceToAgent);
SCRIPT_FUNCTION_EXPORT(AgentLocalToWorld, &luaAgentLocalToWorld);
SCRIPT_FUNCTION_EXPORT(AgentWorldToLocal, &luaAgentWorldToLocal);
SCRIPT_FUNCTION_EXPORT(AgentRotateToWorld, &luaAgentRotateToWorld);
SCRIPT_FUNCTION_EXPORT(AgentRotateToLocal, &luaAgentRotateToLocal);
SCRIPT_FUNCTION_EXPORT(AgentGetAnglesTo, &luaAgentGetAnglesTo);
SCRIPT_FUNCTION_EXPORT(AgentTurnTowards, &luaAgentTurnTowards);
SCRIPT_FUNCTION_EXPORT(AgentResetSkeletonHomogenousInfo, &luaAgentResetSkeletonHomogenousInfo);
SCRIPT_FUNCTION_EXPORT(AgentSetLightingForAllTextures, &luaAgentSetLightingForAllTextures);
SCRIPT_FUNCTION_EXPORT(AgentHasAlphaBlendedTexture, &luaAgentHasAlphaBlendedTexture);
