// What the modules that make playback controllers share with the controller
// module: its controller argument, pushing a controller, and a script
// thread's wait on one.
#pragma once

struct lua_State;
class PlaybackController;

namespace ScriptControllerSupport {

// Argument 1: a controller proxy, or null (a proxy of something else is
// reported).
PlaybackController* GetParamController(lua_State* L);
// Its proxy, or nil for null.
void PushPlaybackController(lua_State* L, PlaybackController* controller);
// Yields the calling script thread until the controller completes or ends;
// answers 0 results at once when there is nothing to wait for.
int WaitForController(lua_State* L, PlaybackController* controller);

} // namespace ScriptControllerSupport
