// The system module's script side: printing, loading and running scripts,
// the running script's name, script enumeration types, type names of script
// values, the engine shutdown callback, text files, the preferences, the
// sub-project and the executable's path.
#include "GameApp/FrameTimer.h"
#include "GameApp/GameEngine.h"
#include "anim/ScriptEnum.h"
#include "core/GlobalHeap.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaIntrinsics.h"
#include "meta/PropertySet.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

#include <lua.hpp>

#include <cstring>
#include <vector>

namespace {

// Script calls arrive here with their arguments on the Lua stack and leave as requests to the
// script manager, the engine, the file system or the type registry. Arguments are copied into C++
// values before the stack is cleared, and results are pushed onto the empty stack; two bindings
// instead leave their arguments in place and return them as well. The script enumeration part is
// the one that builds something lasting: a type description on the global heap, made once per
// name.
int luaPrint(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    int32_t level = 0;
    bool error = false;
    // The level is taken only from calls with exactly two or three arguments, and the error flag
    // only from three. With any other count the text goes out at level 0 on "ScriptOutput".
    if (count == 2) {
        level = ScriptArguments::GetIntTruncated(L, 2);
    } else if (count == 3) {
        error = lua_toboolean(L, 3) != 0;
        level = ScriptArguments::GetIntTruncated(L, 2);
    }
    // Remembered before the stack is cleared: a first argument that is not text prints nothing at
    // all, not even an empty line.
    const bool hasText = ScriptArguments::IsString(L, 1);
    const String text = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    if (!hasText)
        return 0;
    // The marker line comes in addition to the normal output, so "BREAK" itself is still printed
    // below.
    if (text == "BREAK")
        ConsoleLog(0, "ScriptError") << "USER BREAK\n";
    ConsoleLog(level, error ? "ScriptError" : "ScriptOutput") << text << "\n";
    return 0;
}

// The host restarts the state and runs the file on its next update.
int luaLoadScript(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    ScriptManager::RequestLoadScript(name, false);
    return 0;
}

int luaDoString(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String text = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    const DCArray<String> results = ScriptManager::ExecuteCommand(text);
    // One stack slot is needed per result. If Lua cannot grow the stack that far, the command has
    // already run but the script receives no values.
    if (!lua_checkstack(L, results.GetSize()))
        return 0;
    for (const String& result : results)
        lua_pushlstring(L, result.c_str(), result.size());
    return results.GetSize();
}

// Keeps its arguments: they come back before the name.
int luaScriptManagerGetCurrentScriptName(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const String& name = ScriptManager::GetCurrentScriptName();
    lua_pushlstring(L, name.c_str(), name.size());
    // The top count + 1 stack values are returned, so a call with two arguments yields three
    // results with the name last.
    return count + 1;
}

int luaScriptManagerSetCurrentScriptName(lua_State* L)
{
    ScriptArguments::Begin(L);
    ScriptManager::SetCurrentScriptName(ScriptArguments::GetString(L, 1));
    lua_settop(L, 0);
    return 0;
}

// ---- Script enumeration types -------------------------------------------

char* HeapCopy(const String& text)
{
    // The extra byte holds the terminator: a five-character text takes six bytes. The caller owns
    // the copy and must handle null when the allocation fails.
    char* copy = static_cast<char*>(GlobalHeap::Alloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

// The records live on the heap, marked so, and go with the other run-time
// descriptions when the engine shuts down.
void CreateScriptEnum(const String& typeName, const std::vector<String>& values)
{
    // The new type is a String in disguise: it takes String's size and operations table and
    // describes its one member as a String at offset 0.
    MetaClassDescription* text = MetaClassDescriptionStore<String>::Get();
    auto* description = static_cast<MetaClassDescription*>(GlobalHeap::Alloc(sizeof(MetaClassDescription)));
    auto* member = static_cast<MetaMemberDescription*>(GlobalHeap::Alloc(sizeof(MetaMemberDescription)));
    char* name = HeapCopy(typeName);
    // The allocations are checked together before anything is filled in, so a failure releases
    // what was obtained and leaves no half-built description behind.
    if (description == nullptr || member == nullptr || name == nullptr || text == nullptr) {
        GlobalHeap::Free(description);
        GlobalHeap::Free(member);
        GlobalHeap::Free(name);
        return;
    }
    // GlobalHeap::Alloc runs no constructor, so the fields must be cleared before use. The loop
    // below relies on it: mpValueNames has to start as null to end the list of values.
    std::memset(static_cast<void*>(description), 0, sizeof(*description));
    std::memset(static_cast<void*>(member), 0, sizeof(*member));
    description->Initialize(name);
    // Hashed from the full name with its prefix, the same text luaScriptEnumSetValues makes its
    // lookup symbol from.
    description->mHash = Symbol(typeName).mCrc64;
    description->mFlags |= 0x60c;
    description->mClassSize = sizeof(String);
    description->mpVTable = text->mpVTable;

    member->mpName = "mCurValue";
    member->mOffset = 0;
    member->mFlags = 0x10000480;
    member->mpHostClass = description;
    member->mpMemberType = text;
    description->mpFirstMember = member;

    // Pushed at the front from the last value down: the list is in argument
    // order.
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        auto* record = static_cast<MetaEnumDescription*>(GlobalHeap::Alloc(sizeof(MetaEnumDescription)));
        char* valueName = HeapCopy(*it);
        if (record == nullptr || valueName == nullptr) {
            GlobalHeap::Free(record);
            GlobalHeap::Free(valueName);
            // A value that cannot be allocated is left out, and the remaining ones are still
            // added.
            continue;
        }
        record->mpEnumName = valueName;
        record->mFlags = eMemberFlag_HeapAllocated;
        // The integer is 0 for each value, so values of such a type differ by name and not by
        // number.
        record->mEnumIntValue = 0;
        // With values A, B, C the loop links C, then B in front of it, then A, which leaves A, B,
        // C.
        record->mpNext = static_cast<MetaEnumDescription*>(member->mpValueNames);
        member->mpValueNames = record;
    }
    // Comes last, once the member and its list of values are complete.
    ScriptEnum::InstallMetaOperations(description);
}

int luaScriptEnumSetValues(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    // The prefix sets script enumerations apart from other type names: "Mood" becomes
    // "ScriptEnum:Mood".
    String typeName("ScriptEnum:");
    typeName += ScriptArguments::GetString(L, 1);
    std::vector<String> values;
    for (int i = 2; i <= count; ++i)
        values.push_back(ScriptArguments::GetString(L, i));
    lua_settop(L, 0);
    // The first definition wins. A later call with the same name and other values changes nothing
    // and reports nothing.
    if (MetaClassDescription::FindBySymbol(Symbol(typeName)) == nullptr)
        CreateScriptEnum(typeName, values);
    return 0;
}

// ---- Script values --------------------------------------------------------

int luaTypeName(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    String name;
    // lua_type is asked only when there is an argument; a call without one takes the script object
    // path below and gives "" if no object is found there.
    const int type = count >= 1 ? lua_type(L, 1) : LUA_TNONE;
    if (type == LUA_TNONE || (type == LUA_TTABLE && ScriptManager::IsScriptObjectTable(L, 1))) {
        if (Ptr<ScriptObject> proxy = ScriptArguments::GetParamScriptObject(L, 1))
            name = proxy->GetTypeName();
    } else if (type == LUA_TLIGHTUSERDATA) {
        // The script library names both kinds of user data alike.
        name = "lightuserdata";
    } else {
        // A table that is not a script object ends up here and is named "table"; full user data is
        // named "userdata".
        name = lua_typename(L, type);
    }
    lua_settop(L, 0);
    lua_pushlstring(L, name.c_str(), name.size());
    return 1;
}

int luaIsScriptObject(lua_State* L)
{
    ScriptArguments::Begin(L);
    // This tests the table alone, while luaValidateZ4Object below asks for the object behind the
    // argument and is true only if one is returned.
    const bool isObject = ScriptManager::IsScriptObjectTable(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, isObject ? 1 : 0);
    return 1;
}

int luaValidateZ4Object(lua_State* L)
{
    ScriptArguments::Begin(L);
    const bool valid = ScriptArguments::GetParamScriptObject(L, 1) != nullptr;
    lua_settop(L, 0);
    lua_pushboolean(L, valid ? 1 : 0);
    return 1;
}

int luaRegisterShutdownCallback(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    GameEngine::RegisterShutdownCallback(name);
    return 0;
}

// ---- Files, preferences and project -------------------------------------

// The name is one of the file system's: it stays inside its directories.
int luaGetTextFileContents(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    String text;
    FileSysBase* fileSys = FileSysBase::Get();
    // No file system, an empty name, a missing file and a failed open all end in "", which a
    // script cannot tell from an empty file.
    if (fileSys != nullptr && !name.empty() && fileSys->FileExists(name)) {
        if (FileInterface* file = fileSys->OpenFile(name, 2, 0)) {
            const int64_t size = file->GetSize();
            if (size > 0) {
                // One zero byte more than the file guarantees an end for the C text: a 10-byte
                // file gets an 11-byte buffer.
                std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
                file->Read(buffer.data(), size);
                // Taken as a C text: it ends at the first zero byte.
                text = String(buffer.data());
                text.TrimTrailingNewlines();
            }
            // Placed outside the size test so that an opened file is closed even when it is empty.
            fileSys->CloseFile(file);
        }
    }
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

int luaGetPreferences(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    HandleLock<PropertySet>* prefs = GameEngine::GetPreferences();
    // Without preferences the script gets no result at all, rather than an explicit nil.
    if (prefs == nullptr)
        return 0;
    return ScriptObject::PushHandleProxy(L, *prefs, ScriptObject::eStatePropertySet);
}

// Keeps its arguments; the file is not written here.
int luaUpdateUsagePrefs(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    Handle<PropertySet> prefs(String("prefs.prop"));
    // If the set cannot be had, the time is not recorded, but the arguments still go back to the
    // script.
    if (PropertySet* set = prefs.Get()) {
        const float total = FrameTimer::Get().GetTotalTime();
        set->SetKeyValue<float>(Symbol("Usage Session Execution Time"), &total, true);
    }
    return count;
}

int luaSetSubProject(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    ConsoleLog(0) << "SubProject is " << name << "\n";
    GameEngine::SelectSubProject(name);
    return 0;
}

int luaGetExecutable(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    // Lua makes its own copy of the path, so the engine's buffer need not outlive the call; a null
    // path would arrive as nil.
    lua_pushstring(L, GetExecutablePath());
    return 1;
}


} // namespace

// The module list is built where the rest of the module is (ScriptSystemFunctions.cpp).
SCRIPT_FUNCTION_EXPORT(GetPreferences, &luaGetPreferences);
SCRIPT_FUNCTION_EXPORT(ValidateZ4Object, &luaValidateZ4Object);
SCRIPT_FUNCTION_EXPORT(GetTextFileContents, &luaGetTextFileContents);
SCRIPT_FUNCTION_EXPORT(ScriptManagerGetCurrentScriptName, &luaScriptManagerGetCurrentScriptName);
SCRIPT_FUNCTION_EXPORT(ScriptManagerSetCurrentScriptName, &luaScriptManagerSetCurrentScriptName);
SCRIPT_FUNCTION_EXPORT(LoadScript, &luaLoadScript);
SCRIPT_FUNCTION_EXPORT(Print, &luaPrint);
SCRIPT_FUNCTION_EXPORT(DoString, &luaDoString);
SCRIPT_FUNCTION_EXPORT(ScriptEnumSetValues, &luaScriptEnumSetValues);
SCRIPT_FUNCTION_EXPORT(SetSubProject, &luaSetSubProject);
SCRIPT_FUNCTION_EXPORT(UpdateUsagePrefs, &luaUpdateUsagePrefs);
SCRIPT_FUNCTION_EXPORT(TypeName, &luaTypeName);
SCRIPT_FUNCTION_EXPORT(IsScriptObject, &luaIsScriptObject);
SCRIPT_FUNCTION_EXPORT(RegisterShutdownCallback, &luaRegisterShutdownCallback);
SCRIPT_FUNCTION_EXPORT(GetExecutable, &luaGetExecutable);
