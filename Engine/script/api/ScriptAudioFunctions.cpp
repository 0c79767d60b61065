// The audio module: plays "aud" music and "vox" voice lines on new
// controllers, each sound under a name of its own, optionally waiting for
// them, and reads a voice line's length.
#include "anim/PlaybackController.h"
#include "meta/HandleObjectInfo.h"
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
    ScriptControllerSupport::PushPlaybackController(L, ScriptSoundSupport::PlaySoundDataFromScript(L, kKind));
    return 1;
}

template <const ScriptSoundSupport::PlayKind& kKind>
int PlayAndWait(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ScriptControllerSupport::WaitForController(L, ScriptSoundSupport::PlaySoundDataFromScript(L, kKind));
}

// The cache holds one record per name, and a voice line is played as the
// sound resource of its name: the length is read through that record, so
// that asking for it never takes the name from the line's playback. A name
// already held as a voice header, or a voice header's proxy, gives the
// header's length.
int luaGetVoiceLength(lua_State* L)
{
    ScriptArguments::Begin(L);
    MetaClassDescription* soundType = MetaClassDescriptionStore<SoundData>::Get();
    MetaClassDescription* voiceType = MetaClassDescriptionStore<VoiceData>::Get();
    Handle<SoundData> sound;
    Handle<VoiceData> voice;
    if (ScriptArguments::IsString(L, 1)) {
        const String name = ScriptArguments::GetString(L, 1);
        sound.SetObjectByName(name, soundType);
        if (sound.GetObjectName().empty())
            voice.SetObjectByName(name, voiceType);
    } else if (Ptr<HandleObjectInfo> record = ScriptArguments::GetParamHandle(L, 1)) {
        if (record->GetObjectDescription() == soundType)
            sound = Handle<SoundData>(record);
        else if (record->GetObjectDescription() == voiceType)
            voice = Handle<VoiceData>(record);
    }
    lua_settop(L, 0);
    float length = 0.0f;
    if (SoundData* data = sound.Get())
        length = data->GetLength();
    else if (VoiceData* header = voice.Get())
        length = header->mLength;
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
