// The save and load module: writing saves into the user directory, the next
// free numbered save name, restore requests for the next frame, save
// pictures, run-time property sets and cleaning the user directory. The
// writer and the restore step are the shell's (GameApp/SaveGame.h); the
// console-platform functions answer as an always-ready store. Nothing here
// raises a script error.
#include "GameApp/GameEngine.h"
#include "GameApp/SaveGame.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileSys_Directory.h"
#include "meta/MetaDescribe.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "render/Z4Texture.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Frames not drawn after a load request, so the torn-down game never shows.
constexpr int32_t kLoadRenderDelay = 3;

// A string argument; anything else reads as the empty string.
String TextArgument(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TSTRING ? ScriptArguments::GetString(L, index) : String();
}

// The picture flag: read only when the call has exactly two arguments.
bool PictureFlag(lua_State* L, int count)
{
    return count == 2 ? lua_toboolean(L, 2) != 0 : true;
}

void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.data(), text.size()); }

FileSys_Directory* UserDirectory()
{
    FileSysBase* fileSys = FileSysBase::Get();
    return fileSys != nullptr ? fileSys->GetNamedDirectory(FileSysBase::eUserDirectory) : nullptr;
}

void MakeUserDirectoryCurrent()
{
    if (FileSysBase* fileSys = FileSysBase::Get())
        fileSys->SetCurrentDirectory(FileSysBase::eUserDirectory);
}

// The base of a numbered save name: no folder, no extension, nothing from
// the first " - " on.
String IncrementalBase(const String& name)
{
    String base = name.FileName();
    base.RemoveExtension();
    const size_t cut = base.find(" - ");
    if (cut != String::npos)
        base.erase(cut);
    return base;
}

// The number after the last " - " of a save's name (atoi: leading digits).
int SaveNumber(const String& fileName)
{
    const size_t cut = fileName.rfind(" - ");
    const String rest = cut != String::npos ? fileName.substr(cut + 3) : fileName;
    return std::atoi(rest.c_str());
}

// "%s - %02d.save" without a fixed buffer, so no base is too long.
String NumberedName(const String& base, int number)
{
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%02d", number);
    return base + " - " + digits + ".save";
}

// The low 32 bits of a number taken as a 64-bit integer; a number outside
// that range (or not a number) counts as the integer "indefinite" value,
// whose low bits are 0.
int32_t LowWord(double number)
{
    constexpr double kLimit = 9223372036854775807.0;
    const int64_t whole = std::isfinite(number) && number > -kLimit && number < kLimit ? static_cast<int64_t>(number)
                                                                                       : INT64_MIN;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}

int luaSaveGame(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    String name = TextArgument(L, 1).FileName();
    const bool picture = PictureFlag(L, count);
    lua_settop(L, 0);
    if (name.empty()) {
        lua_pushnil(L);
        return 1;
    }
    MakeUserDirectoryCurrent();
    name.SetExtension(String("save"));
    if (SaveGame::Write(name, picture))
        PushText(L, name);
    else
        lua_pushnil(L);
    return 1;
}

int luaSaveGameIncremental(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const String name = TextArgument(L, 1);
    const bool picture = PictureFlag(L, count);
    lua_settop(L, 0);
    if (name.empty()) {
        lua_pushliteral(L, "");
        return 1;
    }
    const String base = IncrementalBase(name);
    MakeUserDirectoryCurrent();
    const String mask = String("*") + base + "*.save";
    int highest = 0;
    if (FileSysBase* fileSys = FileSysBase::Get()) {
        for (String found = fileSys->FindFirstFile(mask); !found.empty(); found = fileSys->FindNextFile(mask))
            highest = std::max(highest, SaveNumber(found));
    }
    const String next = NumberedName(base, highest + 1);
    SaveGame::Write(next, picture);
    PushText(L, next);
    return 1;
}

int luaLoadGame(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = TextArgument(L, 1);
    lua_settop(L, 0);
    if (!name.empty()) {
        ObjCacheMgr::RaiseRenderSkipFrames(kLoadRenderDelay);
        SaveGame::SetPendingRestore(name);
    }
    return 0;
}

// An empty name withdraws a request made earlier in the frame.
int luaNewGame(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = TextArgument(L, 1);
    lua_settop(L, 0);
    SaveGame::SetPendingRestore(name);
    return 0;
}

int luaCacheSaveGameImage(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    SaveGame::CacheImage();
    return count;
}

int luaGetSaveGameImage(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = TextArgument(L, 1);
    lua_settop(L, 0);
    Handle<Z4Texture> picture = SaveGame::ReadThumbnail(name);
    if (picture.Get() == nullptr || ScriptObject::PushHandleProxy(L, picture, ScriptObject::eStateTexture) == 0)
        lua_pushnil(L);
    return 1;
}

int luaSaveLoadGetRuntimeProperties(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = TextArgument(L, 1);
    lua_settop(L, 0);
    ScriptValues::PushPropertySetHandle(L, PropertySet::GetOrCreateHandle(name));
    return 1;
}

int luaSaveLoadClearRuntimeProperties(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    SaveGame::ClearRuntimeProperties(false);
    return count;
}

// Every file of the user directory goes; its folders stay.
int luaSaveLoadRemoveUserFiles(lua_State* L)
{
    ScriptArguments::Begin(L);
    FileSys_Directory* directory = UserDirectory();
    lua_settop(L, 0);
    GameEngine::SetStorageAccessActive(true);
    if (directory != nullptr) {
        Set<String> names;
        directory->GetFileNames(&names, String("*.*"));
        for (const String& name : names)
            directory->DeleteFile(name);
    }
    GameEngine::SetStorageAccessActive(false);
    return 0;
}

int luaSaveLoadHasAvailableSpace(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t size = LowWord(lua_tonumber(L, 1));
    const int32_t extra = LowWord(lua_tonumber(L, 2));
    lua_settop(L, 0);
    FileSys_Directory* directory = UserDirectory();
    lua_pushboolean(L, directory == nullptr || directory->IsAvailable(size, extra, true) ? 1 : 0);
    return 1;
}

int luaSaveLoadGetSystemWriteOpUnderwayMessage(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushliteral(L, "");
    return 1;
}

int luaSaveLoadPreSave(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    return 0;
}

int luaSaveLoadPostSave(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    return 0;
}

int luaSaveLoadCreateBanner(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}

int luaSaveLoadSetSaveDisplayName(lua_State* L)
{
    return ScriptArguments::Begin(L);
}

#define SAVELOAD_FUNCTION(name) ScriptFunctionNode s##name(gSaveLoadScriptFunctions, &lua##name, #name)
SAVELOAD_FUNCTION(SaveLoadPreSave);
SAVELOAD_FUNCTION(SaveLoadPostSave);
SAVELOAD_FUNCTION(SaveLoadRemoveUserFiles);
SAVELOAD_FUNCTION(SaveLoadHasAvailableSpace);
SAVELOAD_FUNCTION(SaveLoadCreateBanner);
SAVELOAD_FUNCTION(SaveGame);
SAVELOAD_FUNCTION(SaveGameIncremental);
SAVELOAD_FUNCTION(LoadGame);
SAVELOAD_FUNCTION(NewGame);
SAVELOAD_FUNCTION(CacheSaveGameImage);
SAVELOAD_FUNCTION(GetSaveGameImage);
SAVELOAD_FUNCTION(SaveLoadClearRuntimeProperties);
SAVELOAD_FUNCTION(SaveLoadGetRuntimeProperties);
SAVELOAD_FUNCTION(SaveLoadSetSaveDisplayName);
SAVELOAD_FUNCTION(SaveLoadGetSystemWriteOpUnderwayMessage);
#undef SAVELOAD_FUNCTION

} // namespace
