/*
 * Turns the Lua arguments of a play function into a started PlaybackController with a Sound
 * attached. PlaySoundDataFromScript resolves argument 1 through GetParamSoundDataHandle, copies
 * the numbers off the stack, empties it and builds the pair. The PlayKind decides what argument 3
 * means and under which name the sound hangs on the controller.
 */
#include "script/api/ScriptSoundSupport.h"

#include "anim/PlaybackController.h"
#include "meta/HandleObjectInfo.h"
#include "script/ScriptArguments.h"
#include "sound/SoundData.h"
#include "sound/play/Sound.h"

#include <lua.hpp>


namespace ScriptSoundSupport {

const Symbol& DefaultSoundName()
{
    static const Symbol sName;
    return sName;
}

Handle<SoundData> GetParamSoundDataHandle(lua_State* L, int index, const char* extension)
{
    MetaClassDescription* type = MetaClassDescriptionStore<SoundData>::Get();
    if (ScriptArguments::IsString(L, index)) {
        String name = ScriptArguments::GetString(L, index);
        // The forced extension wins over the script's own: with "dsp", "door.wav" looks up
        // "door.dsp".
        name.SetExtension(String(extension));
        Handle<SoundData> handle;
        handle.SetObjectByName(name, type);
        return handle;
    }
    return Handle<SoundData>(ScriptArguments::GetParamHandleRecord(L, index, type));
}

PlaybackController* PlaySoundDataFromScript(lua_State* L, const PlayKind& kind)
{
    const int count = lua_gettop(L);
    Handle<SoundData> handle = GetParamSoundDataHandle(L, 1, kind.mpExtension);
    float volume = 1.0f;
    float fadeIn = 0.0f;
    bool voice = false;
    if (count > 1)
        volume = static_cast<float>(lua_tonumber(L, 2));
    if (count > 2) {
        if (kind.mbVoiceArgument)
            voice = lua_toboolean(L, 3) != 0;
        else
            fadeIn = static_cast<float>(lua_tonumber(L, 3));
    }
    // The handle and numbers are in locals by now, so nothing below needs the stack.
    lua_settop(L, 0);

    SoundData* data = handle.Get();
    if (data == nullptr)
        return nullptr;
    auto* controller = new PlaybackController();
    Ptr<PlaybackController> hold(controller);
    if (voice)
        controller->mFlags |= ePlaybackVoice;
    controller->SetLength(data->GetLength());
    controller->SetName(Symbol(handle.GetObjectName()));
    controller->SetContribution(volume);

    auto* sound = new Sound();
    sound->SetSoundData(handle);
    sound->SetPlaybackController(hold);
    // Only an exact zero starts at once; a kind with a voice argument leaves fadeIn at zero and so
    // takes this branch.
    if (fadeIn == 0.0f)
        controller->Play();
    else
        controller->FadeIn(fadeIn, 0);
    if (kind.mbOwnName)
        controller->AddSound(sound);
    else
        controller->AddObjData(sound, DefaultSoundName());
    return controller;
}

} // namespace ScriptSoundSupport
