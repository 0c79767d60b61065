// The audio module: plays "aud" music and "vox" voice lines on new
// controllers, each sound under a name of its own, optionally waiting for
// them, and reads a voice line's length.
#include "anim/PlaybackController.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/api/ScriptControllerSupport.h"
#include "script/api/ScriptSoundSupport.h"
#include "sound/SoundData.h"
#include "sound/VoiceData.h"

#include <lua.hpp>

namespace {

constexpr ScriptSoundSupport::PlayKind kAudio = {"aud", false, true};
constexpr ScriptSoundSupport::PlayKind kVoice = {"vox", true, true};

template <const ScriptSoundSupport::PlayKind& kKind>
int Play(lua_State* L)
{
    ScriptArguments::Begin(L);
    ScriptControllerSupport::PushController(L, ScriptSoundSupport::PlaySoundDataFromScript(L, kKind));
    return 1;
}

template <const ScriptSoundSupport::PlayKind& kKind>
int PlayAndWait(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ScriptControllerSupport::WaitForController(L, ScriptSoundSupport::PlaySoundDataFromScript(L, kKind));
}

// The cache holds one record per name: a voice line played already is the
// sound resource of that name, whose length is the same voice's.
int luaGetVoiceLength(lua_State* L)
{
    ScriptArguments::Begin(L);
    MetaClassDescription* type = MetaClassDescriptionStore<VoiceData>::Get();
    Handle<VoiceData> handle;
    Handle<SoundData> played;
    if (ScriptArguments::IsString(L, 1)) {
        const String name = ScriptArguments::GetString(L, 1);
        handle.SetObjectByName(name, type);
        if (handle.GetObjectName().empty())
            played.SetObjectByName(name, MetaClassDescriptionStore<SoundData>::Get());
    } else {
        handle = Handle<VoiceData>(ScriptArguments::GetParamHandleRecord(L, 1, type));
    }
    lua_settop(L, 0);
    float length = 0.0f;
    if (VoiceData* voice = handle.Get())
        length = voice->mLength;
    else if (SoundData* sound = played.Get())
        length = sound->GetLength();
    lua_pushnumber(L, length);
    return 1;
}

#define AUDIO_FUNCTION(name, function) ScriptFunctionNode s##name(gAudioScriptFunctions, function, #name)

AUDIO_FUNCTION(AudioPlay, &Play<kAudio>);
AUDIO_FUNCTION(AudioPlayAndWait, &PlayAndWait<kAudio>);
AUDIO_FUNCTION(VoicePlay, &Play<kVoice>);
AUDIO_FUNCTION(VoicePlayAndWait, &PlayAndWait<kVoice>);
AUDIO_FUNCTION(GetVoiceLength, &luaGetVoiceLength);

} // namespace
