// The calls of the scene code into the script host, which sits above it: the
// host fills them in when it starts and clears them when it shuts down. A
// null call is skipped (null with a result: false). Main thread only.
#pragma once

#include "core/String.h"

#include <cstdint>

class Agent;
class Scene;

struct SceneScriptHooks {
    // Whether the host has a Lua state.
    bool (*mpHasState)() = nullptr;
    // Runs every agent set-up callback with the agent's script object.
    void (*mpRunAgentSetupCallbacks)(Agent* agent) = nullptr;
    // Deletes the script object bound to an engine object, if there is one.
    void (*mpDeleteScriptObject)(void* object) = nullptr;
    // Calls a global script function, protected, with one text argument; false
    // when no such function exists.
    bool (*mpCallWithText)(const char* function, const String& text) = nullptr;
    // The same with the script object of a scene's resource handle.
    bool (*mpCallWithScene)(const char* function, Scene* scene) = nullptr;
    // Calls a global script function with the agents' script objects (nil
    // for a deleted one); false when no such function exists, which is
    // reported on "ScriptError" only when reportMissing is set.
    bool (*mpCallWithAgents)(const char* function, Agent* const* agents, int32_t count, bool reportMissing) = nullptr;
    // Runs a line of script source; results are dropped.
    void (*mpExecuteCommand)(const String& command) = nullptr;
    // A full collection of script garbage.
    void (*mpCollectGarbage)() = nullptr;
    // Forgets an open subtitle sequence (with a warning) as a scene is
    // opened or added.
    void (*mpResetSubtitleSequence)() = nullptr;

    static SceneScriptHooks& Get();
};
