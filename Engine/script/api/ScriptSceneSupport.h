// What the agent and scene script modules share: the agent and scene
// arguments, pushing agents and scenes, and the scene code's calls into the
// host.
#pragma once

#include "core/String.h"

struct lua_State;
class Agent;
class Node;
class Scene;
class Symbol;

namespace ScriptSceneSupport {

// An agent name (looked up in the global agent set) or an agent's script
// object; null when nothing matches. A proxy of a deleted agent is gone with
// its agent and reads as no script object.
Agent* GetParamAgent(lua_State* L, int index);
// A scene name (loaded on demand), a scene's script object, or an agent's
// script object standing for its scene; null otherwise.
Scene* GetParamScene(lua_State* L, int index);

// The node of the agent's joint of that name: the skeleton instance (never
// made here) must be there, its skeleton must name the joint and the
// instance must hold its record. Null otherwise.
Node* FindJointNode(Agent* agent, const Symbol& name);
// The node an optional name argument at position (read when at least that
// many arguments, n, are given) names: the agent's root node for no name or
// an empty one, else the joint of that name of the agent's skeleton. A name
// no joint has is reported and gives null.
Node* GetParamNamedNode(lua_State* L, Agent* agent, int n, int position);

// The agent's script object, or nil for null.
void PushAgent(lua_State* L, Agent* agent);
// The script object of the scene's resource handle, or nil.
void PushScene(lua_State* L, Scene* scene);

} // namespace ScriptSceneSupport
