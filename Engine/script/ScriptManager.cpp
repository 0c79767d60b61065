// The main state: creation with its globals, support chunks, metatables and
// script functions; teardown; the host's print, error and panic functions.
#include "script/ScriptManager.h"

#include "lang/Subtitle.h"
#include "script/ScriptInput.h"

#include "GameApp/GameEngine.h"
#include "anim/PlaybackController.h"
#include "core/Console.h"
#include "core/Symbol.h"
#include "dialog/classic/run/DialogUI.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "platform/os/OsEndSignals.h"
#include "platform/os/OsPlayerTexts.h"
#include "scene/Cursor.h"
#include "script/LUAFunction.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptPropertySet.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptMemory.h"

#include <lua.hpp>

#include <cstdlib>
#include <string>

namespace {

const Symbol kKeyProjectScript("Project Script");
const Symbol kKeyLuaSystemFile("LUA System File");
const String kPropertySetMetaTable("PropertySetMetaTable");
const String kSymbolMetaTable("SymbolMetaTable");
const String kGarbageCollectedScriptObjectMetaTable("GarbageCollectedScriptObjectMetaTable");

const char* const kKeyNames[ScriptHost::eKeyCount] = {
    "__ScriptObject", "x", "y", "z", "w", "r", "g", "b", "a", "code", "type", "controller", "agent", "agentName",
    "yaw", "pitch", "min", "max",
};

const char* const kSupportChunks[] = {
    "function kxCreateCoroutine( func ) return coroutine.create( func ) end",
    "function kxResumeCoroutine( func, ... ) return coroutine.resume( func, ... ) end",
    "_kxbCollectGlobals = true;",
    "function kxSetErrorOnGlobalCreation() _kxbCollectGlobals = false end",
    "function kxDoSystemFile( file ) _kxbCollectGlobals = true dofile( file ) end",
    ("function kxFixupLua50Script( t ) t = string.gsub(t, \"%f[%w]for ([ %w,_]+) in +([%w_.]+) +do%f[%W]\", "
     "\"for %1 in pairs( %2 ) do\") return t end"),
};

// A script busy in a loop keeps the frame from the message pump, which
// ends the game on an end signal: until the pump has taken the signal,
// every script stops at its next check. Inherited by every coroutine.
constexpr int kStopCheckInstructions = 10000;

// Whether the shutdown's overrun was said: once per shutdown.
bool sbOverdueSaid = false;

// The stop is an error, which a pcall or a coroutine's resume catches: once
// raised, it is raised again at every instruction of that state while the
// signal waits, so that the script below the catch stops too. A shutdown
// past its bound stops its scripts the same way, said once.
void StopOnEndSignal(lua_State* L, lua_Debug*)
{
    const bool ending = OS::EndSignalPending();
    if (!ending && !OS::ShutdownOverdue()) {
        sbOverdueSaid = false;
        if (lua_gethookcount(L) != kStopCheckInstructions)
            lua_sethook(L, &StopOnEndSignal, LUA_MASKCOUNT, kStopCheckInstructions);
        return;
    }
    lua_sethook(L, &StopOnEndSignal, LUA_MASKCOUNT, 1);
    if (!ending && !sbOverdueSaid) {
        sbOverdueSaid = true;
        ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextShutdownOverdue, OS::ShutdownBoundText().c_str()).c_str()
                      << "\n";
    }
    luaL_error(L, "the script was stopped: the game is ending");
}

// The host's (empty) console listener, kept while a state exists.
void IgnoreLine(TextBuffer::Line) {}
ConsoleBase::Listener* spListener = nullptr;

void SetConsolePlain()
{
    ConsoleBase* console = ConsoleBase::GetGlobal();
    console->mLevel = 0;
    console->mpChannel = nullptr;
}

PropertySet* Preferences()
{
    HandleLock<PropertySet>* prefs = GameEngine::GetPreferences();
    return prefs != nullptr ? prefs->Get() : nullptr;
}

int32_t MakeMetaTable(lua_State* L, const String& name, std::initializer_list<std::pair<const char*, lua_CFunction>> methods)
{
    luaL_newmetatable(L, name.c_str());
    for (const auto& [methodName, function] : methods) {
        if (function == nullptr)
            continue;
        lua_pushstring(L, methodName);
        lua_pushcclosure(L, function, 0);
        lua_settable(L, -3);
    }
    return luaL_ref(L, LUA_GLOBALSINDEX);
}

// dofile and loadfile read through the host's loader (".lenc" first); every
// loader takes text only.
int LuaLoadFile(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, nullptr);
    if (name == nullptr) {
        lua_pushnil(L);
        lua_pushstring(L, "loadfile needs a file name");
        return 2;
    }
    if (ScriptManager::LoadScriptFile(L, name) == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int LuaDoFile(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const int top = lua_gettop(L);
    if (ScriptManager::LoadScriptFile(L, name) != 0)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - top;
}

// require: the module name itself is the file name.
int LuaModuleSearcher(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    if (ScriptManager::LoadScriptFile(L, name) != 0)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, name, lua_tostring(L, -1));
    return 1;
}

// loadstring and load as the language has them, for text only.
int LuaLoadString(lua_State* L)
{
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    const char* chunkName = luaL_optstring(L, 2, text);
    int status = LUA_ERRSYNTAX;
    if (ScriptHost::IsPrecompiledChunk(text, size))
        lua_pushstring(L, ScriptHost::kPrecompiledChunkRefused);
    else
        status = luaL_loadbuffer(L, text, size, chunkName);
    if (status == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// Calls the reader function at stack index 1 for the pieces; the first
// piece that is not empty decides whether the chunk is text.
const char* ReadTextPieces(lua_State* L, void* data, size_t* size)
{
    bool& first = *static_cast<bool*>(data);
    // The reserved slot 3 holds the last piece, so that it stays alive.
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "reader function must return a string");
    lua_replace(L, 3);
    const char* piece = lua_tolstring(L, 3, size);
    if (first && *size > 0) {
        first = false;
        if (ScriptHost::IsPrecompiledChunk(piece, *size))
            luaL_error(L, "%s", ScriptHost::kPrecompiledChunkRefused);
    }
    return piece;
}

int LuaLoad(lua_State* L)
{
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 3);
    bool first = true;
    if (lua_load(L, &ReadTextPieces, &first, chunkName) == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

void InstallFileLoaders(lua_State* L)
{
    lua_pushcfunction(L, &LuaLoadString);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadstring");
    lua_pushcfunction(L, &LuaLoad);
    lua_setfield(L, LUA_GLOBALSINDEX, "load");
    lua_pushcfunction(L, &LuaLoadFile);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadfile");
    lua_pushcfunction(L, &LuaDoFile);
    lua_setfield(L, LUA_GLOBALSINDEX, "dofile");
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, &LuaModuleSearcher);
            lua_rawseti(L, -2, 2);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

} // namespace

namespace ScriptHost {

State::State()
{
    for (int32_t& ref : mKeyRefs)
        ref = -1;
}

void PushRef(lua_State* L, int32_t ref)
{
    lua_State* main = Get().mpMain;
    lua_rawgeti(main, LUA_GLOBALSINDEX, ref);
    if (L != main)
        ScriptManager::XMove(main, L, 1);
}

void ReportFailure(const char* message)
{
    ConsoleLog(0, "ScriptError") << (message != nullptr && message[0] != '\0' ? message : "script failed") << "\n";
}

void ReportFailure(lua_State* L)
{
    ReportFailure(lua_gettop(L) > 0 ? lua_tostring(L, -1) : nullptr);
}

} // namespace ScriptHost

using ScriptHost::Get;

lua_CFunction ScriptManager::spPropertySetIndex = &ScriptPropertySet::PropertySetIndex;
lua_CFunction ScriptManager::spPropertySetNewIndex = &ScriptPropertySet::PropertySetNewIndex;
lua_CFunction ScriptManager::spSymbolEquals = nullptr;
lua_CFunction ScriptManager::spCollectScriptObject = nullptr;

lua_State* ScriptManager::GetState()
{
    return Get().mpMain;
}

bool ScriptManager::IsInitialized()
{
    return Get().mpMain != nullptr;
}

bool ScriptManager::IsShuttingDown()
{
    return Get().mbShuttingDown;
}

void ScriptManager::Initialize()
{
    ScriptHost::State& host = Get();
    Shutdown();
    // Taken once; later states reuse it.
    ScriptMemory::GetLuaHeap().Initialize();
    ScriptInput::InstallHooks();
    DialogUI::ScriptServices& dialogUI = DialogUI::GetScriptServices();
    dialogUI.mpMakeCallback = [](const String& name) -> FunctionBase* { return new LUAFunction(name); };
    dialogUI.mpRefFunctionByName = &ScriptManager::RefFunctionByName;
    dialogUI.mpReleaseRef = &ScriptManager::ReleaseRef;

    SetConsolePlain();
    spListener = new ConsoleBase::Listener(&IgnoreLine);
    ConsoleBase::GetGlobal()->AddListener(spListener);

    lua_State* L = lua_newstate(&ScriptManager::LuaAlloc, nullptr);
    if (L == nullptr) {
        ConsoleLog(0) << "ScriptManager::Initialize: out of memory for the script state\n";
        return;
    }
    host.mpMain = L;
    lua_atpanic(L, &OnPanic);
    lua_sethook(L, &StopOnEndSignal, LUA_MASKCOUNT, kStopCheckInstructions);
    luaL_openlibs(L);
    InstallFileLoaders(L);

    lua_pushcfunction(L, &LuaError);
    lua_setfield(L, LUA_GLOBALSINDEX, "_ALERT");
    lua_pushcfunction(L, &LuaPrint);
    lua_setfield(L, LUA_GLOBALSINDEX, "print");
    lua_pushcfunction(L, &LuaError);
    lua_setfield(L, LUA_GLOBALSINDEX, "error");

    for (ScriptFunctionGroup* const* group = GetScriptFunctionGroups(); *group != nullptr; ++group)
        RegisterFunctionGroup(**group);

    for (int32_t i = 0; i < ScriptHost::eKeyCount; ++i) {
        lua_pushstring(L, kKeyNames[i]);
        host.mKeyRefs[i] = luaL_ref(L, LUA_GLOBALSINDEX);
    }

    lua_getfield(L, LUA_GLOBALSINDEX, "coroutine");
    lua_pushstring(L, "resume");
    lua_gettable(L, -2);
    host.mResumeRef = luaL_ref(L, LUA_GLOBALSINDEX);

    // A chunk that fails is skipped silently; the stack is cleared below.
    for (const char* chunk : kSupportChunks) {
        if (luaL_loadstring(L, chunk) == 0)
            lua_pcall(L, 0, LUA_MULTRET, 0);
    }

    host.mPropertySetMetaTableRef = MakeMetaTable(L, kPropertySetMetaTable,
                                                  {{"__index", spPropertySetIndex}, {"__newindex", spPropertySetNewIndex}});
    host.mSymbolMetaTableRef = MakeMetaTable(L, kSymbolMetaTable, {{"__eq", spSymbolEquals}});
    host.mGarbageCollectedMetaTableRef =
        MakeMetaTable(L, kGarbageCollectedScriptObjectMetaTable, {{"__gc", spCollectScriptObject}});

    lua_settop(L, 0);

    lua_getfield(L, LUA_GLOBALSINDEX, "kxCreateCoroutine");
    host.mCreateCoroutineRef = luaL_ref(L, LUA_GLOBALSINDEX);

    host.mpRunningThread = nullptr;
    host.mpRunningCoroutine = nullptr;

    lua_pushboolean(L, host.mbLoaded);
    lua_setfield(L, LUA_GLOBALSINDEX, "loaded");
    host.mbLoaded = false;
    lua_pushboolean(L, host.mbSceneOpenedFromTool);
    lua_setfield(L, LUA_GLOBALSINDEX, "sceneOpenedFromTool");
    host.mbSceneOpenedFromTool = false;

    RunSystemFile();
}

void ScriptManager::Shutdown()
{
    ScriptHost::State& host = Get();
    host.mbShuttingDown = true;
    lua_State* L = host.mpMain;
    // The loading call names a function of this state; the next state need
    // not have it.
    ObjCacheMgr::ClearLoadingCall();

    if (L != nullptr) {
        RunCommand(String("InputMapperDeactivateAll()"));
        ScriptInput::Shutdown();
    }
    // Subtitles let go of their lines; their callbacks go with the state,
    // first, so that no stopping line calls into a state going down.
    Subtitle::ClearCallbacks();
    Subtitle::StopAll();
    // Callbacks held by engine objects outlive the state; their references
    // would name other functions in the next one.
    LUAFunction::ClearAllReferences();
    // The cursors' roll-over functions are names in this state.
    Cursor::ClearRolloverCallbacks();
    // So is the dialog interface's test callback: released in this state,
    // its number would free another reference of the next one.
    DialogUI::Get().ClearDlgTestCallback();

    // Proxies go with the state: one still bound to a resource would keep its
    // handle until exit.
    ScriptObject::DestroyAllScriptObjects();
    // Every thread is set dead and destroyed.
    host.mpRunningThread = nullptr;
    while (ScriptThread* thread = GetFirstThread()) {
        KillThread(thread);
        DestroyThread(thread);
    }
    host.mpRunningThread = nullptr;
    host.mpRunningCoroutine = nullptr;
    // Controllers only the scripts held go with them, before the next frame
    // advances them.
    PlaybackController::DeleteUnreferenced();

    if (L != nullptr) {
        for (int32_t& ref : host.mKeyRefs) {
            luaL_unref(L, LUA_GLOBALSINDEX, ref);
            ref = -1;
        }
        for (int32_t* ref : {&host.mResumeRef, &host.mCreateCoroutineRef,
                             &host.mPropertySetMetaTableRef, &host.mSymbolMetaTableRef,
                             &host.mGarbageCollectedMetaTableRef}) {
            luaL_unref(L, LUA_GLOBALSINDEX, *ref);
            *ref = -1;
        }
        for (int32_t ref : host.mAgentSetupCallbacks)
            luaL_unref(L, LUA_GLOBALSINDEX, ref);
        host.mAgentSetupCallbacks.clear();
        lua_close(L);
    }
    host.mpMain = nullptr;
    // And those that closing the state let go of.
    PlaybackController::DeleteUnreferenced();

    SetConsolePlain();
    if (spListener != nullptr) {
        ConsoleBase::GetGlobal()->RemoveListener(spListener);
        delete spListener;
        spListener = nullptr;
    }
    host.mbShuttingDown = false;
}

void ScriptManager::RegisterFunctionGroup(const ScriptFunctionGroup& group)
{
    for (const ScriptFunctionNode* node = group.mpHead; node != nullptr; node = node->mpNext)
        RegisterFunction(*node);
}

void ScriptManager::RegisterFunction(const ScriptFunctionNode& node)
{
    lua_State* L = Get().mpMain;
    if (L == nullptr || node.mpName == nullptr || node.mpFunction == nullptr)
        return;
    lua_pushcclosure(L, node.mpFunction, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, node.mpName);
}

void ScriptManager::RunProjectScript()
{
    PropertySet* prefs = Preferences();
    if (prefs == nullptr || !prefs->ExistKey(kKeyProjectScript, true))
        return;
    String script;
    prefs->GetKeyValue<String>(kKeyProjectScript, &script, true);
    Initialize();
    if (!script.empty())
        DoLoad(script);
}

void ScriptManager::RunSystemFile()
{
    lua_State* L = Get().mpMain;
    PropertySet* prefs = Preferences();
    if (L == nullptr || prefs == nullptr)
        return;
    String file;
    prefs->GetKeyValue<String>(kKeyLuaSystemFile, &file, true);
    if (file.empty() || !EncipheredScriptExists(file))
        return;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "kxDoSystemFile");
    lua_pushstring(L, file.c_str());
    if (lua_pcall(L, 1, 0, 0) != 0)
        ScriptHost::ReportFailure(L);
    lua_settop(L, top);
}

ConsoleBase& ScriptManager::ScriptOutputStream(int32_t level)
{
    return ConsoleLog(level, "ScriptOutput");
}

ConsoleBase& ScriptManager::ScriptErrorStream(int32_t level)
{
    return ConsoleLog(level, "ScriptError");
}

int32_t ScriptManager::GetKeyRefX()
{
    return Get().mKeyRefs[ScriptHost::eKeyX];
}

int32_t ScriptManager::GetKeyRefY()
{
    return Get().mKeyRefs[ScriptHost::eKeyY];
}

int32_t ScriptManager::GetKeyRefZ()
{
    return Get().mKeyRefs[ScriptHost::eKeyZ];
}

void ScriptManager::PushScriptObjectKey(lua_State* L)
{
    if (Get().mpMain == nullptr) {
        lua_pushstring(L, kKeyNames[ScriptHost::eKeyScriptObject]);
        return;
    }
    lua_checkstack(L, 2);
    ScriptHost::PushRef(L, Get().mKeyRefs[ScriptHost::eKeyScriptObject]);
}

bool ScriptManager::IsScriptObjectTable(lua_State* L, int index)
{
    if (!lua_istable(L, index))
        return false;
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    PushScriptObjectKey(L);
    lua_gettable(L, index);
    const bool result = lua_type(L, -1) == LUA_TUSERDATA;
    lua_pop(L, 1);
    return result;
}

int32_t ScriptManager::GetPropertySetMetaTableRef()
{
    return Get().mPropertySetMetaTableRef;
}

int32_t ScriptManager::GetSymbolMetaTableRef()
{
    return Get().mSymbolMetaTableRef;
}

int32_t ScriptManager::GetGarbageCollectedMetaTableRef()
{
    return Get().mGarbageCollectedMetaTableRef;
}

int ScriptManager::OnPanic(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    ConsoleLog(0) << "PANIC: unprotected error in call to Lua API" << (text != nullptr ? text : "") << "\n";
    return 0;
}

int ScriptManager::LuaError(lua_State* L)
{
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        if (lua_type(L, i) == LUA_TSTRING)
            ConsoleLog(0, "ScriptError") << lua_tostring(L, i) << "\n";
    }
    return 0;
}

int ScriptManager::LuaPrint(lua_State* L)
{
    const int count = lua_gettop(L);
    std::string text;
    for (int i = 1; i <= count; ++i) {
        if (IsScriptObjectTable(L, i)) {
            ScriptObject* proxy = ScriptObject::FromTable(L, i);
            if (proxy != nullptr && proxy->GetState() == ScriptObject::eStateSymbol) {
                text += "symbol: \"";
                text += proxy->GetSymbol().AsString().c_str();
                text += "\"";
            } else {
                // The type's own name for the object, "Z4 Object" by default.
                String name;
                if (proxy != nullptr && proxy->GetObject() != nullptr && proxy->GetObjectDescription() != nullptr)
                    Meta::PerformOperation(proxy->GetObject(), proxy->GetObjectDescription(), nullptr,
                                           eMetaOpGetObjectName, &name);
                else
                    Meta::MetaOperation_GetObjectName(nullptr, nullptr, nullptr, &name);
                text += "\"";
                text += name.c_str();
                text += "\"";
            }
            continue;
        }
        lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
        lua_pushvalue(L, i);
        if (lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1))
            text += lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    text += "\n";
    ConsoleLog(0, "ScriptOutput") << text.c_str();
    return 0;
}
