// The physics module: throwing, dropping and gliding agents with the physics
// mover, stopping moves, reading a simulated position and the callbacks told
// when a move is done.
#include "scene/Agent.h"
#include "scene/Physics.h"
#include "script/LUAFunction.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

#include <cstring>

namespace {

using ScriptSceneSupport::GetParamAgent;

// Used when the script leaves the restitution argument out. An explicit nil in that place still
// counts as an argument and reads as 0, not as this default.
constexpr float kDefaultRestitution = 0.5f;
// The plane the moves bounce on; only whether one is given matters.
const Vector4 kGround(0.0f, 1.0f, 0.0f, 0.0f);

// Follows Lua truth: a missing argument, nil and false are false, while the number 0 and an empty
// string are true.
bool Flag(lua_State* L, int index)
{
    return lua_toboolean(L, index) != 0;
}

// A missing or non-numeric argument gives 0 without raising an error.
float Number(lua_State* L, int index)
{
    return static_cast<float>(lua_tonumber(L, index));
}

Vector3 Vector(lua_State* L, int index)
{
    Vector3 v;
    ScriptArguments::GetParamVector3(L, index, v);
    return v;
}

// "time" in any letter case ends a move when its time is up; anything else
// when the agent has come to rest.
int StopMode(lua_State* L, int index)
{
    String mode = ScriptArguments::GetString(L, index);
    // Lowered on a local String, so the script's own value is untouched; "Time" and "TIME" both
    // match the comparison below.
    mode.ToLower();
    return std::strcmp(mode.c_str(), "time") == 0 ? Physics::eStopAtTime : Physics::eStopAtRest;
}

int luaPhysicsSetDoneMovingCallback(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    // A new LUAFunction is handed over on each call and no pointer to it is kept here. Registering
    // the same name twice is not filtered at this point.
    Physics::Manager::Get().AddDoneMovingCallback(new LUAFunction(name));
    return 0;
}

// One body serves two script functions: the third argument is a speed when kBySpeed is true and a
// duration when it is false.
template <bool kBySpeed>
int MoveTo(lua_State* L)
{
    ScriptArguments::Begin(L);
    Ptr<Agent> agent(GetParamAgent(L, 1));
    const Vector3 target = Vector(L, 2);
    const float value = Number(L, 3);
    const bool apply = Flag(L, 4);
    const bool gravity = Flag(L, 5);
    lua_settop(L, 0);
    if (agent == nullptr)
        return 0;
    // A plain if on a template constant: each instance takes one branch, but both calls must
    // compile in both instances.
    if (kBySpeed)
        Physics::Manager::Get().MoveAgentToBySpeed(agent, target, value, apply, gravity);
    else
        Physics::Manager::Get().MoveAgentToByTime(agent, target, value, apply, gravity);
    return 0;
}

// Takes the arguments of MoveTo and adds a stop mode, a bounce flag and a restitution, the last
// two optional.
template <bool kBySpeed>
int MoveThrough(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Ptr<Agent> agent(GetParamAgent(L, 1));
    const Vector3 target = Vector(L, 2);
    const float value = Number(L, 3);
    const bool apply = Flag(L, 4);
    const bool gravity = Flag(L, 5);
    const int mode = StopMode(L, 6);
    // The seventh argument has no effect.
    const bool bounce = n >= 8 && Flag(L, 8);
    // With eight arguments ending in true the agent bounces with 0.5; a ninth argument of 0.2
    // replaces that. With seven or fewer there is no bounce.
    const float restitution = n >= 9 ? Number(L, 9) : kDefaultRestitution;
    lua_settop(L, 0);
    if (agent == nullptr)
        return 0;
    // Null stands for no bouncing. The pointer refers to a constant that outlives this call, so it
    // does not dangle once the function returns.
    const Vector4* ground = bounce ? &kGround : nullptr;
    if (kBySpeed)
        Physics::Manager::Get().MoveAgentThroughBySpeed(agent, target, value, apply, gravity, mode, ground,
                                                        restitution);
    else
        Physics::Manager::Get().MoveAgentThroughByTime(agent, target, value, apply, gravity, mode, ground,
                                                       restitution);
    return 0;
}

// Takes velocity and acceleration directly instead of a target, and has no gravity flag.
int luaPhysicsMoveAgent(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Ptr<Agent> agent(GetParamAgent(L, 1));
    const Vector3 velocity = Vector(L, 2);
    const Vector3 acceleration = Vector(L, 3);
    const bool apply = Flag(L, 4);
    const int mode = StopMode(L, 5);
    const float duration = Number(L, 6);
    // The optional arguments sit one place earlier than in MoveThrough: bounce is the seventh and
    // restitution the eighth.
    const bool bounce = n >= 7 && Flag(L, 7);
    const float restitution = n >= 8 ? Number(L, 8) : kDefaultRestitution;
    lua_settop(L, 0);
    if (agent != nullptr)
        Physics::Manager::Get().MoveAgent(agent, velocity, acceleration, apply, mode, duration,
                                          bounce ? &kGround : nullptr, restitution);
    return 0;
}

int luaPhysicsStopMovingAgent(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Ptr<Agent> agent(GetParamAgent(L, 1));
    // Reporting is off unless asked for, here and in PhysicsStopAllMovingAgents, where the flag is
    // the first argument because there is no agent.
    const bool report = n >= 2 && Flag(L, 2);
    lua_settop(L, 0);
    if (agent != nullptr)
        Physics::Manager::Get().StopMovingAgent(agent, report);
    return 0;
}

int luaPhysicsStopAllMovingAgents(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    const bool report = n >= 1 && Flag(L, 1);
    lua_settop(L, 0);
    Physics::Manager::Get().StopAll(report);
    return 0;
}

int luaPhysicsGetMovingAgentPos(lua_State* L)
{
    ScriptArguments::Begin(L);
    Ptr<Agent> agent(GetParamAgent(L, 1));
    lua_settop(L, 0);
    // An unresolved agent gives the zero vector, which a script cannot tell from a position at the
    // origin.
    const Vector3 pos = agent != nullptr ? Physics::Manager::Get().GetMovingAgentPos(agent) : Vector3();
    return ScriptValues::PushVector3(L, pos);
}

ScriptFunctionNode sSetDoneMovingCallback(gPhysicsScriptFunctions, &luaPhysicsSetDoneMovingCallback,
                                          "PhysicsSetDoneMovingCallback");
// The template argument must agree with the name: false for ByTime, true for BySpeed. A swap would
// still compile, but a duration would be taken as a speed.
ScriptFunctionNode sMoveAgentToByTime(gPhysicsScriptFunctions, &MoveTo<false>, "PhysicsMoveAgentToByTime");
ScriptFunctionNode sMoveAgentToBySpeed(gPhysicsScriptFunctions, &MoveTo<true>, "PhysicsMoveAgentToBySpeed");
ScriptFunctionNode sMoveAgentThroughByTime(gPhysicsScriptFunctions, &MoveThrough<false>,
                                           "PhysicsMoveAgentThroughByTime");
ScriptFunctionNode sMoveAgentThroughBySpeed(gPhysicsScriptFunctions, &MoveThrough<true>,
                                            "PhysicsMoveAgentThroughBySpeed");
ScriptFunctionNode sMoveAgent(gPhysicsScriptFunctions, &luaPhysicsMoveAgent, "PhysicsMoveAgent");
ScriptFunctionNode sStopMovingAgent(gPhysicsScriptFunctions, &luaPhysicsStopMovingAgent, "PhysicsStopMovingAgent");
ScriptFunctionNode sStopAllMovingAgents(gPhysicsScriptFunctions, &luaPhysicsStopAllMovingAgents,
                                        "PhysicsStopAllMovingAgents");
ScriptFunctionNode sGetMovingAgentPos(gPhysicsScriptFunctions, &luaPhysicsGetMovingAgentPos,
                                      "PhysicsGetMovingAgentPos");

} // namespace
