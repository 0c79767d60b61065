// What the sound and audio modules share: the sound-data argument with its
// forced extension, and the one body that makes a controller and a sound
// for a play function.
#pragma once

#include "meta/Handle.h"

struct lua_State;
class PlaybackController;
class Sound;
class SoundData;

namespace ScriptSoundSupport {

// A name with its extension replaced by (or extended with) the given one,
// or the proxy of a sound handle; the record is found or added, not loaded.
Handle<SoundData> GetParamSoundDataHandle(lua_State* L, int index, const char* extension);

// How the play functions of a module differ.
struct PlayKind {
    const char* mpExtension;
    // The third argument is the voice flag, not a fade-in time.
    bool mbVoiceArgument;
    // The sound hangs on its controller under a name of its own ("anon...")
    // rather than the default name.
    bool mbOwnName;
};

// Reads the arguments, empties the stack, and when the sound resolves
// starts a controller playing it; null otherwise.
PlaybackController* PlaySoundDataFromScript(lua_State* L, const PlayKind& kind);

// The name a sound-module sound hangs under (the one SoundSetPitch finds).
const Symbol& DefaultSoundName();

} // namespace ScriptSoundSupport
