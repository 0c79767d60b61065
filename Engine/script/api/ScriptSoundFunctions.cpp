// The sound module: plays sound data (the "dsp" name searches the shipped
// sound files) on a new controller, optionally waiting for it, and sets the
// pitch of the sound a controller plays.
#include "anim/PlaybackController.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/api/ScriptControllerSupport.h"
#include "script/api/ScriptSoundSupport.h"
#include "sound/play/Sound.h"

#include <lua.hpp>

namespace {

constexpr ScriptSoundSupport::PlayKind kSound = {"dsp", false, false};

int luaSoundPlay(lua_State* L)
{
    ScriptArguments::Begin(L);
    ScriptControllerSupport::PushPlaybackController(L, ScriptSoundSupport::PlaySoundDataFromScript(L, kSound));
    return 1;
}

int luaSoundPlayNoReturn(lua_State* L)
{
    ScriptArguments::Begin(L);
    ScriptSoundSupport::PlaySoundDataFromScript(L, kSound);
    return 0;
}

int luaSoundPlayAndWait(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ScriptControllerSupport::WaitForController(L, ScriptSoundSupport::PlaySoundDataFromScript(L, kSound));
}

int luaSoundSetPitch(lua_State* L)
{
    ScriptArguments::Begin(L);
    PlaybackController* controller = ScriptControllerSupport::GetParamController(L);
    const float pitch = static_cast<float>(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (controller == nullptr)
        return 0;
    if (Sound* sound = controller->GetObjData<Sound>(ScriptSoundSupport::DefaultSoundName()))
        sound->mPitch = pitch;
    return 0;
}

#define SOUND_FUNCTION(name, function) ScriptFunctionNode s##name(gSoundScriptFunctions, function, #name)

SOUND_FUNCTION(SoundPlay, &luaSoundPlay);
SOUND_FUNCTION(SoundPlayNoReturn, &luaSoundPlayNoReturn);
SOUND_FUNCTION(SoundPlayAndWait, &luaSoundPlayAndWait);
SOUND_FUNCTION(SoundSetPitch, &luaSoundSetPitch);

} // namespace
