// The file module: the engine file system's lookups, listings, copies and
// deletions, the named directories' folders and a few file-name edits. Names
// go through the file system, which keeps them inside its directories (a
// ".." component or a full path where a name is meant is refused there);
// only FileExistsGlobal and FileSetCWD go straight to the operating system.
// Nothing here raises a script error.
#include "GameApp/GameEngine.h"
#include "core/Console.h"
#include "filesys/FileSysBase.h"
#include "meta/HandleObjectInfo.h"
#include "platform/os/OsDirectory.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"

#include <lua.hpp>

namespace {

// The longest operating-system path FileExistsGlobal takes: its search has
// always worked on a buffer of 256 bytes with the terminator.
constexpr size_t kMaxGlobalPathLength = 255;

void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.data(), text.size()); }

void PushNameOrNil(lua_State* L, const String& name)
{
    if (name.empty())
        lua_pushnil(L);
    else
        PushText(L, name);
}

int ReturnText(lua_State* L, const String& text)
{
    lua_settop(L, 0);
    PushText(L, text);
    return 1;
}

String GetDirectoryName(FileSysBase::DirectoryKind kind)
{
    FileSysBase* fileSys = FileSysBase::Get();
    FileSys_Directory* directory = fileSys != nullptr ? fileSys->GetNamedDirectory(kind) : nullptr;
    return directory != nullptr ? directory->GetName() : String();
}

int luaFileExists(lua_State* L)
{
    ScriptArguments::Begin(L);
    String name = ScriptArguments::GetString(L, 1).FileName();
    lua_settop(L, 0);
    bool exists = false;
    if (FileSysBase* fileSys = FileSysBase::Get()) {
        GameEngine::StorageAccessScope access;
        exists = fileSys->FileExists(name);
        // An enciphered script counts as its plain-text name.
        if (!exists && name.GetExtension().EqualsNoCase(String("lua"))) {
            name.SetExtension(String("lenc"));
            exists = fileSys->FileExists(name);
        }
    }
    lua_pushboolean(L, exists ? 1 : 0);
    return 1;
}

// Any entry, file or folder, wildcards allowed. A path too long for the
// search's buffer is refused whole rather than searched for a cut-off part.
int luaFileExistsGlobal(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String path = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    bool exists = false;
    if (path.size() > kMaxGlobalPathLength) {
        ConsoleLog(0) << "FileExistsGlobal: path of " << static_cast<int>(path.size())
                      << " characters refused (at most " << static_cast<int>(kMaxGlobalPathLength) << ")\n";
    } else if (!path.empty()) {
        OS::FindData found;
        if (OS::FindHandle* find = OS::FindFirst(path.c_str(), found)) {
            exists = true;
            OS::FindClose(find);
        }
    }
    lua_pushboolean(L, exists ? 1 : 0);
    return 1;
}

int luaFileFindFirst(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String folder = ScriptArguments::GetString(L, 1);
    const String mask = ScriptArguments::GetString(L, 2);
    lua_settop(L, 0);
    String found;
    if (FileSysBase* fileSys = FileSysBase::Get()) {
        GameEngine::StorageAccessScope access;
        fileSys->SetCurrentDirectory(FileSysBase::eGameDataDirectory);
        // A folder no directory knows leaves the game data current.
        fileSys->SetCurrentDirectory(folder);
        found = fileSys->FindFirstFile(mask);
    }
    PushNameOrNil(L, found);
    return 1;
}

int luaFileFindNext(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String mask = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    String found;
    if (FileSysBase* fileSys = FileSysBase::Get()) {
        GameEngine::StorageAccessScope access;
        found = fileSys->FindNextFile(mask);
    }
    PushNameOrNil(L, found);
    return 1;
}

int luaFileDelete(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    if (FileSysBase* fileSys = FileSysBase::Get()) {
        GameEngine::StorageAccessScope access;
        fileSys->DeleteFile(name);
    }
    return 0;
}

int luaFileCopy(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String source = ScriptArguments::GetString(L, 1);
    const String destination = ScriptArguments::GetString(L, 2);
    lua_settop(L, 0);
    if (FileSysBase* fileSys = FileSysBase::Get()) {
        GameEngine::StorageAccessScope access;
        fileSys->CopyFile(source, destination);
    }
    return 0;
}

// Only files that a directory claims by a qualified name, and never the
// engine's preference set.
void SetResourceFileAccess(lua_State* L, uint32_t bits)
{
    ScriptArguments::Begin(L);
    Ptr<HandleObjectInfo> record = ScriptArguments::GetParamHandle(L, 1);
    lua_settop(L, 0);
    FileSysBase* fileSys = FileSysBase::Get();
    if (!record || fileSys == nullptr)
        return;
    HandleLock<PropertySet>* prefs = GameEngine::GetPreferences();
    if (prefs != nullptr && prefs->GetHandleObjectInfo() == record.Get())
        return;
    const String name = record->GetObjectName();
    // The test may spell the name out in full; the file is still looked up
    // by the resource's own name.
    String qualified = name;
    if (!fileSys->IsQualifiedPathName(qualified))
        return;
    GameEngine::StorageAccessScope access;
    fileSys->SetFileWritable(name, bits);
}

int luaFileMakeWriteable(lua_State* L)
{
    SetResourceFileAccess(L, OS::eAccessWritable);
    return 0;
}

int luaFileMakeReadOnly(lua_State* L)
{
    SetResourceFileAccess(L, OS::eAccessReadable);
    return 0;
}

int luaFileCompleteName(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ReturnText(L, ScriptArguments::GetString(L, 1));
}

int luaFileGetFileName(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ReturnText(L, ScriptArguments::GetString(L, 1).FileName());
}

int luaFileSetExtention(lua_State* L)
{
    ScriptArguments::Begin(L);
    String name = ScriptArguments::GetString(L, 1);
    name.SetExtension(ScriptArguments::GetString(L, 2));
    return ReturnText(L, name);
}

int luaFileStripExtention(lua_State* L)
{
    ScriptArguments::Begin(L);
    String name = ScriptArguments::GetString(L, 1);
    name.RemoveExtension();
    return ReturnText(L, name);
}

int luaFileGetHomeDirectory(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ReturnText(L, GetDirectoryName(FileSysBase::eGameDataDirectory));
}

int luaFileGetProjectDirectory(lua_State* L)
{
    ScriptArguments::Begin(L);
    return ReturnText(L, GetDirectoryName(FileSysBase::eProjectDirectory));
}

int luaFileGetUserDirectory(lua_State* L)
{
    ScriptArguments::Begin(L);
    GameEngine::StorageAccessScope access;
    return ReturnText(L, GetDirectoryName(FileSysBase::eUserDirectory));
}

int luaFileGetWorkingDirectory(lua_State* L)
{
    ScriptArguments::Begin(L);
    FileSysBase* fileSys = FileSysBase::Get();
    return ReturnText(L, fileSys != nullptr ? fileSys->GetCurrentDirectoryName() : String());
}

// Backslashes are doubled first, as the path has always been passed on; the
// doubled separators count as one.
int luaFileSetCWD(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String path = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    String doubled;
    for (char c : path) {
        doubled.push_back(c);
        if (c == '\\')
            doubled.push_back('\\');
    }
    if (!OS::SetWorkingDirectory(doubled.c_str()))
        ConsoleLog(0) << "Unable to set current working directory to " << doubled << "\n";
    return 0;
}

int luaFileIsLastErrorCorruptSaveFile(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}

int luaFileClearLastErrorCorruptSaveFile(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    return 0;
}

#define FILE_FUNCTION(name) ScriptFunctionNode s##name(gFileScriptFunctions, &lua##name, #name)
FILE_FUNCTION(FileCompleteName);
FILE_FUNCTION(FileFindFirst);
FILE_FUNCTION(FileFindNext);
FILE_FUNCTION(FileExists);
FILE_FUNCTION(FileExistsGlobal);
FILE_FUNCTION(FileDelete);
FILE_FUNCTION(FileIsLastErrorCorruptSaveFile);
FILE_FUNCTION(FileClearLastErrorCorruptSaveFile);
FILE_FUNCTION(FileGetHomeDirectory);
FILE_FUNCTION(FileGetProjectDirectory);
FILE_FUNCTION(FileGetUserDirectory);
FILE_FUNCTION(FileGetWorkingDirectory);
FILE_FUNCTION(FileGetFileName);
FILE_FUNCTION(FileSetExtention);
FILE_FUNCTION(FileStripExtention);
FILE_FUNCTION(FileCopy);
FILE_FUNCTION(FileMakeWriteable);
FILE_FUNCTION(FileMakeReadOnly);
FILE_FUNCTION(FileSetCWD);
#undef FILE_FUNCTION

} // namespace
