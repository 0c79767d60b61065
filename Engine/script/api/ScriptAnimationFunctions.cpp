// The animation module: scripts create empty animation files, read an
// animation's name and length, empty it, and play it straight on an agent
// (once, once and wait, or looping) through the agent's animation manager
// under a new playback controller, which the controller module then drives.
#include "GameApp/GameEngine.h"
#include "anim/Animation.h"
#include "anim/PlaybackController.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileSys_Directory.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaStream.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptControllerSupport.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

namespace {

// An animation name ("anm" put on it) or an animation handle's proxy,
// resolved (loaded on demand); null when it does not resolve.
Animation* GetParamAnimation(lua_State* L, int index)
{
    return ScriptHandles::GetParamAnimationHandle(L, index).Get();
}

// Writes an empty animation named by the path (a plain name goes to the game
// data's "Animations\\" folder, made when missing); false when a file of that
// name is there already, where it would be written: a shipped animation is
// never replaced.
bool CreateAnimationFile(String name)
{
    name.SetExtension("anm");
    String folder = name.Path();
    const String fileName = name.FileName();
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr || fileName.empty())
        return false;
    if (folder.empty())
        folder = fileSys->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory) + "Animations\\";
    for (char& c : folder)
        if (c == '/')
            c = '\\';
    // A missing folder below a directory of the file system is made, so the
    // file reported as created is written; one outside them holds no file.
    if (FileSys_Directory* directory = fileSys->CreateDirectory(folder)) {
        const bool exists = !directory->FindFirstFile(fileName).empty();
        directory->EndFind();
        if (exists)
            return false;
    }
    // A relative folder is also searched for where the file system would
    // find the file; a full path names its folder alone, and searching for it
    // would only be refused.
    if (FileSys_Directory::IsNameInside(folder, nullptr) && fileSys->FileExists(folder + fileName))
        return false;
    Animation animation;
    animation.mName = Symbol(fileName);
    fileSys->SetCurrentDirectory(folder);
    MetaStream stream;
    if (stream.Open(folder + fileName, eMetaStream_Write))
        Meta::PerformOperation(&animation, MetaClassDescriptionStore<Animation>::Get(), nullptr, eMetaOpSerialize,
                               &stream);
    ConsoleLog(0) << "Created: \"" << ShownPath(stream.GetFileName()) << "\".\n";
    stream.Close();
    return true;
}

int luaAnimationCreate(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = lua_gettop(L) >= 1 ? ScriptArguments::GetString(L, 1) : String();
    lua_settop(L, 0);
    GameEngine::StorageAccessScope access;
    lua_pushboolean(L, CreateAnimationFile(name) ? 1 : 0);
    return 1;
}

int luaAnimationGetName(lua_State* L)
{
    ScriptArguments::Begin(L);
    Animation* animation = GetParamAnimation(L, 1);
    lua_settop(L, 0);
    if (animation == nullptr)
        lua_pushnil(L);
    else
        ScriptValues::PushValue(L, &animation->mName, MetaClassDescriptionStore<Symbol>::Get());
    return 1;
}

int luaAnimationGetLength(lua_State* L)
{
    ScriptArguments::Begin(L);
    Animation* animation = GetParamAnimation(L, 1);
    lua_settop(L, 0);
    lua_pushnumber(L, animation != nullptr ? animation->mLength : 0.0f);
    return 1;
}

int luaAnimationClear(lua_State* L)
{
    ScriptArguments::Begin(L);
    Animation* animation = GetParamAnimation(L, 1);
    lua_settop(L, 0);
    if (animation == nullptr) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // The mixers of a playing animation point at its values.
    if (PlaybackController::IsResourceKept(animation->GetCacheInfo())) {
        // The name Symbol keeps no text: the message names the resource.
        ConsoleLog(0) << "AnimationClear: \"" << animation->GetCacheInfo()->GetObjectName()
                      << "\" is playing; it is not cleared\n";
        lua_pushboolean(L, 0);
        return 1;
    }
    animation->Clear();
    lua_pushboolean(L, 1);
    return 1;
}

// Steps shared by the three play functions: a new controller of the
// animation's length plays the animation on the agent. Null when there is no
// agent or the animation does not resolve.
PlaybackController* PlayOn(Agent* agent, Animation* animation, int32_t priority, bool looping)
{
    if (agent == nullptr || animation == nullptr)
        return nullptr;
    AnimationManager* manager = AnimationManager::Get(*agent);
    if (manager == nullptr)
        return nullptr;
    auto* controller = new PlaybackController();
    controller->SetLength(animation->mLength);
    controller->SetPriority(priority);
    if (looping)
        controller->mFlags |= ePlaybackLooping;
    else
        controller->mFlags &= ~uint32_t(ePlaybackLooping);
    manager->AddAnimation(controller, animation, AnimationManager::eTargetAll);
    controller->SetName(animation->mName);
    controller->Play();
    return controller;
}

int luaPlayAnimation(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    Agent* agent = ScriptSceneSupport::GetParamAgent(L, 1);
    Animation* animation = GetParamAnimation(L, 2);
    const int32_t priority = count >= 3 ? ScriptArguments::GetIntTruncated(L, 3) : 0;
    const bool looping = count >= 4 && lua_toboolean(L, 4) != 0;
    lua_settop(L, 0);
    ScriptControllerSupport::PushPlaybackController(L, PlayOn(agent, animation, priority, looping));
    return 1;
}

int luaPlayAnimationLooping(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = ScriptSceneSupport::GetParamAgent(L, 1);
    Animation* animation = GetParamAnimation(L, 2);
    lua_settop(L, 0);
    PlaybackController* controller = PlayOn(agent, animation, 0, false);
    if (controller != nullptr)
        controller->mFlags |= ePlaybackLooping;
    ScriptControllerSupport::PushPlaybackController(L, controller);
    return 1;
}

int luaPlayAnimationAndWait(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    Agent* agent = ScriptSceneSupport::GetParamAgent(L, 1);
    Animation* animation = GetParamAnimation(L, 2);
    const int32_t priority = count == 3 ? ScriptArguments::GetIntTruncated(L, 3) : 0;
    lua_settop(L, 0);
    PlaybackController* controller = PlayOn(agent, animation, priority, false);
    if (controller == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    return ScriptControllerSupport::WaitForController(L, controller);
}

#define ANIMATION_FUNCTION(name) ScriptFunctionNode s##name(gAnimationScriptFunctions, &lua##name, #name)

ANIMATION_FUNCTION(AnimationCreate);
ANIMATION_FUNCTION(AnimationGetName);
ANIMATION_FUNCTION(AnimationGetLength);
ANIMATION_FUNCTION(AnimationClear);
ANIMATION_FUNCTION(PlayAnimationAndWait);
ANIMATION_FUNCTION(PlayAnimation);
ANIMATION_FUNCTION(PlayAnimationLooping);

} // namespace
