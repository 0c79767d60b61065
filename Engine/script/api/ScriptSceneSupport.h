// What the agent and scene script modules share: the agent and scene
// arguments, pushing agents and scenes, the report of a function whose
// subsystem is not built yet, and the scene code's calls into the host.
#pragma once

#include "core/String.h"

struct lua_State;
class Agent;
class Scene;

namespace ScriptSceneSupport {

// An agent name (looked up in the global agent set) or an agent's script
// object; null when nothing matches. A proxy of a deleted agent is gone with
// its agent and reads as no script object.
Agent* GetParamAgent(lua_State* L, int index);
// A scene name (loaded on demand), a scene's script object, or an agent's
// script object standing for its scene; null otherwise.
Scene* GetParamScene(lua_State* L, int index);

// The agent's script object, or nil for null.
void PushAgent(lua_State* L, Agent* agent);
// The script object of the scene's resource handle, or nil.
void PushScene(lua_State* L, Scene* scene);

} // namespace ScriptSceneSupport
