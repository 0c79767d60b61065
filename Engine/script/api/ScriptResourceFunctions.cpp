// The resource module: loading and preloading by name, unloading, saving,
// reloading, creating and deleting resource files, existence tests, purge
// control, resource names, resource manifests (a stream holding one
// Set<String> of names) and the object cache's loading call. A resource
// reaches a function as its name or as the proxy Load returns; names from
// scripts stay inside the file system's directories.
#include "GameApp/GameEngine.h"
#include "core/Set.h"
#include "core/ShownPath.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileSys_Directory.h"
#include "meta/ContainerDescriptions.h"
#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

#include <lua.hpp>

namespace {

// Lets Lua scripts load, save, create, delete and list cached resources by turning names or
// proxies into HandleObjectInfo records and back. On the loading path LoadRecord finds or
// registers the record and loads it, PreloadDependentResources walks what it refers to, and
// PushRecordProxy wraps it for the script; loading a manifest repeats the first two steps for each
// name. Arguments must be read before lua_settop(L, 0) empties the stack. Loading, saving,
// reverting, creating and deleting hold a GameEngine::StorageAccessScope around their resource
// work. The RESOURCE lines at the end register the functions.
int PushBool(lua_State* L, bool value)
{
    lua_settop(L, 0);
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// The handle must have a record, since its description is read without a check; LoadResource tests
// for one first. The description picks the proxy state, with property sets getting their own. If
// no proxy can be pushed, nil takes its place, so there is one result either way.
int PushRecordProxy(lua_State* L, const HandleBase& handle)
{
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    const int32_t state = record->GetObjectDescription() == MetaClassDescriptionStore<PropertySet>::Get()
                              ? ScriptObject::eStatePropertySet
                              : ScriptObject::eStateObject;
    if (ScriptObject::PushHandleProxy(L, handle, state) == 0)
        lua_pushnil(L);
    return 1;
}

// Loads, locks and walks every resource the loaded one refers to; a failure
// is logged with the handle's name.
bool PreloadDependentResources(HandleBase& handle)
{
    // The operations run on the handle itself, described as HandleBase, so no caller has to know
    // the type of the resource behind it.
    MetaClassDescription* type = MetaClassDescriptionStore<HandleBase>::Get();
    if (Meta::PerformOperation(&handle, type, nullptr, eMetaOpLoadDependentResources, nullptr) != eMetaOpFail)
        return true;
    // The name is fetched only for the message; if that fails too, nothing is logged. Both callers
    // ignore the false result, so a resource with a failed dependency still counts as loaded.
    String name;
    if (Meta::PerformOperation(&handle, type, nullptr, eMetaOpGetObjectName, &name) != eMetaOpFail)
        ConsoleLog(0) << "\"" << name << "\": Failed to load all dependant resources.\n";
    return false;
}

// The record of the name, registered with the type of its extension when the
// cache has none, loaded when it needs to be.
void LoadRecord(HandleBase& handle, const String& name)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    HandleObjectInfo* record = cache != nullptr ? cache->FindOrAddCachedObject(name, nullptr) : nullptr;
    // The cache has a special null record besides the null pointer. Either one leaves the handle
    // as the caller passed it, and callers then find no usable record in a fresh handle.
    if (record == nullptr || record == cache->GetNullRecord())
        return;
    // The handle is set before loading, so it can hold a record whose load failed. Callers must
    // therefore test GetObject() as well as the record.
    handle = HandleBase(record);
    record->UpdateLastUsedFrame();
    // Loading happens only when there is no object yet, the record has a name and it is flagged
    // eLoadNeeded; a resource already in memory is not read again.
    if (record->GetObject() == nullptr && !record->GetObjectName().empty() &&
        record->HasFlags(HandleObjectInfo::eLoadNeeded))
        record->Load();
}

int LoadResource(lua_State* L, bool preload)
{
    ScriptArguments::Begin(L);
    const int type = lua_type(L, 1);
    if (type == LUA_TTABLE) {
        // A table is taken as a proxy of something already loaded and handed straight back.
        // Nothing is loaded, and PreLoad does not walk its dependencies either.
        Ptr<ScriptObject> proxy = ScriptArguments::GetParamScriptObject(L, 1);
        lua_settop(L, 0);
        if (!proxy)
            lua_pushnil(L);
        else
            proxy->Push(L, false);
        return 1;
    }
    // Numbers pass as names because Lua converts them to text. Any other type, or no argument,
    // gives nil without a log message.
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    const String name = ScriptArguments::GetString(L, 1);
    // The script position is used only in the failure message below.
    const String location = ScriptManager::GetCallerLocation(L);
    lua_settop(L, 0);
    // The scope lasts until the function returns, so it also covers the dependent resources loaded
    // by a preload.
    GameEngine::StorageAccessScope access;
    HandleBase handle;
    LoadRecord(handle, name);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // A record alone is not success: the object must be there too, otherwise the failure is logged
    // and the script gets nil.
    if (record != nullptr && record->GetObject() != nullptr) {
        if (preload)
            PreloadDependentResources(handle);
        return PushRecordProxy(L, handle);
    }
    ConsoleLog(0) << location << (preload ? ": Failed to preload \"" : ": Failed to load \"") << name << "\"\n";
    lua_pushnil(L);
    return 1;
}

int luaLoad(lua_State* L)
{
    return LoadResource(L, false);
}

int luaPreLoad(lua_State* L)
{
    return LoadResource(L, true);
}

int luaUnload(lua_State* L)
{
    ScriptArguments::Begin(L);
    Ptr<HandleObjectInfo> record = ScriptArguments::GetParamHandle(L, 1);
    lua_settop(L, 0);
    // An argument that leads to no record is ignored, and the script gets no result in either
    // case.
    if (record)
        record->Unload();
    return 0;
}

int luaUnloadAll(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->UnloadAll();
    return 0;
}

int luaSave(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The argument is also kept as text because the record cannot name itself in the message when
    // none is found.
    const String text = ScriptArguments::GetString(L, 1);
    Ptr<HandleObjectInfo> record = ScriptArguments::GetParamHandle(L, 1);
    lua_settop(L, 0);
    if (!record) {
        ConsoleLog(0) << "Save - can't find " << text << "\n";
        return PushBool(L, false);
    }
    GameEngine::StorageAccessScope access;
    return PushBool(L, record->QuickSave());
}

// Keeps its arguments, in front of its result.
int luaSavePrefs(lua_State* L)
{
    ScriptArguments::Begin(L);
    GameEngine::StorageAccessScope access;
    // The boolean goes on top of the arguments, and the return value counts them all:
    // SavePrefs("a") yields "a" and then the outcome, SavePrefs() just the outcome.
    lua_pushboolean(L, GameEngine::SavePreferences() ? 1 : 0);
    return lua_gettop(L);
}

int luaRevert(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    Ptr<HandleObjectInfo> record = ScriptArguments::GetParamHandle(L, 1);
    // The file name counts only when exactly two arguments are given; with any other number it
    // stays empty.
    const String file = count == 2 ? ScriptArguments::GetString(L, 2) : String();
    lua_settop(L, 0);
    GameEngine::StorageAccessScope access;
    if (!record)
        return PushBool(L, false);
    // Only a name that was given is checked; an empty one skips the test and goes to Reload as it
    // is.
    if (!file.empty() && !ObjCacheMgr::IsResourceName(file, "Revert"))
        return PushBool(L, false);
    return PushBool(L, record->Reload(file));
}

// A new resource file holding a default object of the type of the name's
// extension: in the user directory, the folder of the name, or the game data.
bool CreateResource(String fullName, bool inUserDirectory, bool registerOnly)
{
    FileSysBase* fileSys = FileSysBase::Get();
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (fileSys == nullptr || cache == nullptr || !ObjCacheMgr::IsResourceName(fullName, "Create"))
        return false;
    // Separators are unified before the name is split, so both parts and any path built from them
    // use the same form.
    fullName.ToBackslashes();
    const String fileName = fullName.FileName();
    const String folder = fullName.Path();
    FileSys_Directory* directory = nullptr;
    // The user directory takes precedence over a folder in the name, and game data is used only
    // when neither applies. The user and game data branches also change the file system's current
    // directory, which is not set back here.
    if (inUserDirectory) {
        directory = fileSys->GetNamedDirectory(FileSysBase::eUserDirectory);
        if (directory != nullptr)
            fileSys->SetCurrentDirectory(directory);
    } else if (!folder.empty()) {
        directory = fileSys->FindDirectory(folder);
    } else {
        directory = fileSys->GetNamedDirectory(FileSysBase::eGameDataDirectory);
        if (directory != nullptr)
            fileSys->SetCurrentDirectory(directory);
    }
    // An unknown folder or a name without a file part ends the call before any object is made.
    if (directory == nullptr || fileName.empty())
        return false;
    // A bare name gets its directory's name put directly in front, with no separator added between
    // them.
    if (folder.empty())
        fullName = directory->GetName() + fileName;

    // The outcome is stored so that EndFind closes the search on both paths, ahead of the early
    // return.
    const bool exists = !directory->FindFirstFile(fileName).empty();
    directory->EndFind();
    if (exists) {
        ConsoleLog(0, "ScriptError") << "File \"" << ShownPath(fullName) << "\" already exists!\n";
        return false;
    }
    // The extension alone decides the type. One that no type claims leaves object null, and the
    // function fails before it writes anything.
    MetaClassDescription* type = MetaClassDescription::FindByExtension(fileName.GetExtension().c_str());
    void* object = type != nullptr ? type->New() : nullptr;
    if (object == nullptr)
        return false;
    String objectName(fileName);
    // The object is named after the bare file name, without its folder. The outcome is not tested,
    // so a type that takes no name is still created.
    Meta::PerformOperation(object, type, nullptr, eMetaOpSetObjectName, &objectName);

    // Registering writes no file. The cache takes the object over, so it must not be deleted here
    // except when no usable record comes back; the result is true in both cases.
    if (registerOnly) {
        HandleObjectInfo* record = cache->AddCachedObject(fileName, type, object);
        // A name the cache already holds keeps its record; the new object
        // stays ours.
        if (record == nullptr || record == cache->GetNullRecord())
            type->Delete(object);
        return true;
    }
    bool created = false;
    MetaStream stream;
    if (stream.Open(fullName, eMetaStream_Write)) {
        Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &stream);
        ConsoleLog(0, "FileSystem") << "Created: \"" << ShownPath(fullName) << "\"\n";
        created = true;
    }
    // The object was needed only for writing the file, so it is deleted whether or not the stream
    // opened.
    type->Delete(object);
    // Closing can fail as well, and then the file does not count as created even though the object
    // was serialized.
    if (created && !stream.Close())
        return false;
    return created;
}

int luaCreate(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    // The flags depend on the exact argument count: the second is read with two or three
    // arguments, the third only with three. With four or more, both are false.
    const bool inUser = (count == 2 || count == 3) && lua_toboolean(L, 2) != 0;
    const bool registerOnly = count == 3 && lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    GameEngine::StorageAccessScope access;
    return PushBool(L, CreateResource(name, inUser, registerOnly));
}

int luaResourceExists(lua_State* L)
{
    ScriptArguments::Begin(L);
    bool exists = false;
    const int type = lua_type(L, 1);
    if (type == LUA_TTABLE) {
        // A script object's table counts as existing without a look into the cache; only names are
        // looked up there.
        exists = ScriptManager::IsScriptObjectTable(L, 1);
    } else if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        ObjCacheMgr* cache = ObjCacheMgr::Get();
        exists = cache != nullptr && cache->HasCachedObject(ScriptArguments::GetString(L, 1));
    }
    return PushBool(L, exists);
}

int luaResourceDelete(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    Ptr<HandleObjectInfo> record = ScriptArguments::GetParamHandle(L, 1);
    if (count == 2)
        lua_toboolean(L, 2);
    lua_settop(L, 0);
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (!record || cache == nullptr)
        return PushBool(L, false);
    // The name is copied before the record is unloaded and flushed, because the file is deleted by
    // that name afterwards.
    const String name = record->GetObjectName();
    record->Unload();
    // Scripts may still hold the proxy, so it is emptied before the record is flushed and no
    // longer points at it.
    if (Ptr<ScriptObject> proxy = ScriptHandles::FindScriptObject(record.Get()))
        proxy->SetObject(nullptr, nullptr);
    // Lifts any protection set through ResourceSetNonPurgable before the flush.
    record->SetNonPurgeable(false);
    cache->FlushCachedObject(record.Get());
    GameEngine::StorageAccessScope access;
    if (FileSysBase* fileSys = FileSysBase::Get())
        fileSys->DeleteFile(name);
    // True means that the record was found and flushed; the outcome of deleting the file is not
    // reported.
    return PushBool(L, true);
}

int luaReadAndIgnore(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    return 0;
}

// Takes no arguments and keeps those it is given: they are its results.
int luaKeepArguments(lua_State* L)
{
    // Begin returns the argument count, and passing it on as the result count makes Lua hand the
    // same values back.
    return ScriptArguments::Begin(L);
}

int luaResourceSetNonPurgable(lua_State* L)
{
    ScriptArguments::Begin(L);
    Ptr<HandleObjectInfo> record = ScriptArguments::GetParamHandle(L, 1);
    // A missing second argument reads as false and so removes the protection.
    const bool nonPurgeable = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (record)
        record->SetNonPurgeable(nonPurgeable);
    return 0;
}

int luaResourceGetName(lua_State* L)
{
    ScriptArguments::Begin(L);
    Ptr<ScriptObject> proxy = ScriptArguments::GetParamScriptObject(L, 1);
    lua_settop(L, 0);
    String name;
    // The cast is valid only because the description is compared first. A missing proxy, an empty
    // one or one for another kind of object gives an empty string, not nil.
    if (proxy && proxy->GetObject() != nullptr &&
        proxy->GetObjectDescription() == MetaClassDescriptionStore<HandleObjectInfo>::Get())
        name = static_cast<HandleObjectInfo*>(proxy->GetObject())->GetObjectName();
    lua_pushlstring(L, name.c_str(), name.size());
    return 1;
}

int luaResourceSaveManifest(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    FileSysBase* fileSys = FileSysBase::Get();
    if (cache == nullptr || !ObjCacheMgr::IsResourceName(name, "ResourceSaveManifest"))
        return 0;
    Set<String> names;
    cache->CollectCachedNames(names, String());
    // The manifest is opened by name right after this, so the current directory is set to the game
    // data first; it stays that way after the call.
    if (fileSys != nullptr)
        fileSys->SetCurrentDirectory(FileSysBase::eGameDataDirectory);
    MetaStream stream;
    if (stream.Open(name, eMetaStream_Write)) {
        Meta::PerformOperation(&names, MetaClassDescriptionStore<Set<String>>::Get(), nullptr, eMetaOpSerialize,
                               &stream);
        stream.Close();
    }
    return 0;
}

int luaResourceLoadManifest(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    FileSysBase* fileSys = FileSysBase::Get();
    if (!ObjCacheMgr::IsResourceName(name, "ResourceLoadManifest"))
        return 0;
    if (fileSys != nullptr)
        fileSys->SetCurrentDirectory(FileSysBase::eGameDataDirectory);
    Set<String> names;
    MetaStream stream;
    if (!stream.Open(name, eMetaStream_Read))
        return 0;
    // The outcome is kept rather than acted on at once, so the stream is closed on failure too. It
    // is also closed before the first resource loads.
    const bool read = Meta::PerformOperation(&names, MetaClassDescriptionStore<Set<String>>::Get(), nullptr,
                                             eMetaOpSerialize, &stream) != eMetaOpFail;
    stream.Close();
    if (!read)
        return 0;
    // Each name takes the same path as PreLoad. One that does not load is skipped, and the rest
    // still get their turn.
    for (const String& resource : names) {
        HandleBase handle;
        LoadRecord(handle, resource);
        HandleObjectInfo* record = handle.GetHandleObjectInfo();
        if (record != nullptr && record->GetObject() != nullptr)
            PreloadDependentResources(handle);
    }
    return 0;
}

int luaResourceSetLoadingCall(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String command = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    ObjCacheMgr::SetLoadingCall(command);
    return 0;
}

int luaResourceGetLoadingCall(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    const String& command = ObjCacheMgr::GetLoadingCall();
    // Lua makes its own copy of the text, so the script's string stays valid when the loading call
    // is changed later.
    lua_pushlstring(L, command.c_str(), command.size());
    return 1;
}

// RESOURCE(Load, luaLoad) becomes a static node sLoad that registers &luaLoad under "Load". The
// first argument is thus both part of a C++ identifier and the exact name scripts use.
#define RESOURCE(name, function) ScriptFunctionNode s##name(gResourceScriptFunctions, &function, #name)

RESOURCE(Create, luaCreate);
RESOURCE(ResourceExists, luaResourceExists);
RESOURCE(Load, luaLoad);
RESOURCE(PreLoad, luaPreLoad);
RESOURCE(UnloadAll, luaUnloadAll);
RESOURCE(Unload, luaUnload);
RESOURCE(ResourceSetNonPurgable, luaResourceSetNonPurgable);
RESOURCE(Revert, luaRevert);
RESOURCE(Save, luaSave);
RESOURCE(SavePrefs, luaSavePrefs);
RESOURCE(ResourceSetLoadingCall, luaResourceSetLoadingCall);
RESOURCE(ResourceGetLoadingCall, luaResourceGetLoadingCall);
RESOURCE(ResourceDelete, luaResourceDelete);
RESOURCE(ResourceGetName, luaResourceGetName);
RESOURCE(ResourceSaveManifest, luaResourceSaveManifest);
RESOURCE(ResourceLoadManifest, luaResourceLoadManifest);
RESOURCE(ResourcePurge, luaReadAndIgnore);
// Differs from the purge calls on either side in what the script gets back: its own arguments
// instead of nothing.
RESOURCE(ResourcePurgeUnreferencedObjects, luaKeepArguments);
RESOURCE(ResourcePurgeToCeiling, luaReadAndIgnore);

} // namespace
