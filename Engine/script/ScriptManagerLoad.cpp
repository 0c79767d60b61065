// Script files (enciphered ".lenc" before plain), running scripts, command
// texts, calls by name and by reference, and script positions for reports.
#include "script/ScriptManager.h"

#include "core/Blowfish.h"
#include "core/Console.h"
#include "core/GlobalHeap.h"
#include "core/TempArena.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "meta/ObjCacheMgr.h"
#include "platform/os/OsFile.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"

#include <lua.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using ScriptHost::Get;

namespace {

// The cursor lua_load hands back to ReadChunk. It only borrows mpData, so the buffer must stay
// alive until lua_load returns.
struct ChunkReader {
    const char* mpData;
    size_t mSize;
    bool mbDone;
};

// Hands out the whole buffer at once, then reports the end.
const char* ReadChunk(lua_State*, void* data, size_t* size)
{
    auto* reader = static_cast<ChunkReader*>(data);
    if (reader->mbDone) {
        *size = 0;
        // A null piece, with size zero, is how a reader tells lua_load that the chunk is over.
        return nullptr;
    }
    reader->mbDone = true;
    *size = reader->mSize;
    return reader->mpData;
}

String EncipheredName(const String& name)
{
    // The extension is changed on a copy, because callers still need the plain name for their
    // second try.
    String enciphered(name);
    enciphered.SetExtension(String("lenc"));
    return enciphered;
}

// The top value as text through the global tostring; "" when that fails.
String ToText(lua_State* L, int index)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
    // With tostring pushed on top, a relative index has moved one further down: -1 becomes -2.
    // Positive indexes and pseudo-indexes, which are at or below LUA_REGISTRYINDEX, don't shift
    // and are used as they are.
    lua_pushvalue(L, index > 0 || index <= LUA_REGISTRYINDEX ? index : index - 1);
    String text;
    if (lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1))
        text = String(lua_tostring(L, -1));
    // lua_pcall leaves exactly one value either way, the text or the error message, so a single
    // pop restores the stack. The loop in RunCommandText relies on that balance.
    lua_pop(L, 1);
    return text;
}

// The function at index with the values above it, run on L; restores the top
// the call found below the function, dropping results.
void RunAndRestore(lua_State* L, int index)
{
    ScriptManager::ExecuteFunction(L, index);
    // lua_settop would also grow the stack with nils, so it is used only when the call has not
    // left the top lower than that already.
    if (lua_gettop(L) >= index - 1)
        lua_settop(L, index - 1);
}

// On true the function is on top and index is its position; the caller pushes arguments above it
// and passes index on. On false the stack is as it was, and index must not be used. References of
// zero or less are refused, which covers 0 as returned by RefFunctionByName and the library's
// negative LUA_REFNIL and LUA_NOREF.
bool PushRefFunction(lua_State* L, int32_t ref, int& index)
{
    if (Get().mpMain == nullptr || ref <= 0)
        return false;
    ScriptHost::PushRef(L, ref);
    index = lua_gettop(L);
    if (lua_isfunction(L, -1))
        return true;
    // A reference may name any value; no thread is started for a non-function.
    lua_pop(L, 1);
    return false;
}


// The enciphered form first, then the plain one; on failure reason says why
// as the file layer saw it.
FileInterface* OpenScript(const String& name, bool& enciphered, std::string& reason)
{
    // The caller owns the returned file and must close it. The flag ends up true only when the
    // enciphered form opened, and LoadScriptFile decides from it whether to decrypt.
    enciphered = false;
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr) {
        reason = "no file system";
        return nullptr;
    }
    // Cleared first so that an error left by some earlier operation is not reported as the reason
    // for this one.
    OS::SetLastError(0);
    FileInterface* file = fileSys->OpenFile(EncipheredName(name), 2, 1);
    enciphered = file != nullptr;
    if (file == nullptr) {
        // The plain name's failure is the one to report.
        OS::SetLastError(0);
        file = fileSys->OpenFile(name, 2, 1);
    }
    if (file != nullptr)
        return file;
    // Read before the FileExists checks below, which could replace it.
    const int error = OS::GetLastError();
    if (!fileSys->FileExists(EncipheredName(name)) && !fileSys->FileExists(name))
        reason = "not found in the game's folders";
    else if (error != 0)
        reason = OS::GetErrorText(error);
    else
        reason = "refused by the file system";
    return nullptr;
}

} // namespace

// Tries a real open and closes the file again, so a file that exists but is refused answers false.
// The contents are neither read nor compiled; a true answer does not promise that LoadScriptFile
// succeeds.
bool ScriptManager::CanOpenScriptFile(const String& name)
{
    bool enciphered = false;
    std::string reason;
    FileInterface* file = OpenScript(name, enciphered, reason);
    if (file == nullptr)
        return false;
    FileSysBase::Get()->CloseFile(file);
    return true;
}

// Compiles a script without running it. Returns 0 or a LUA_ERR code, and on every path leaves one
// new value on L: the compiled function on 0, the message otherwise. Callers read or call that top
// value and then restore the stack.
int ScriptManager::LoadScriptFile(lua_State* L, const char* name)
{
    // The label sits below whatever is pushed later, so each exit removes it by position and the
    // function or message slides down into its place.
    const int labelIndex = lua_gettop(L) + 1;
    lua_pushfstring(L, "@%s", name);
    FileSysBase* fileSys = FileSysBase::Get();
    bool enciphered = false;
    std::string reason;
    FileInterface* file = OpenScript(String(name), enciphered, reason);
    if (file == nullptr) {
        lua_pushfstring(L, "cannot read %s: %s", name, reason.c_str());
        lua_remove(L, labelIndex);
        return LUA_ERRFILE;
    }
    ObjCacheMgr::ServiceWhileLoading();
    // A negative size counts as zero. An empty file then skips the read, passes the size check and
    // compiles to a function that does nothing.
    const int64_t size = file->GetSize() > 0 ? file->GetSize() : 0;
    // The temporary arena when it has room, so a script read costs no heap block.
    const bool useArena = Z4FastTempAllocator::IsArenaAllocated() && !Z4FastTempAllocator::IsOpenAllocInProgress() &&
                          Z4FastTempAllocator::GetBytesFree() >= size + 1;
    // A file larger than memory fails the load with a message, never an abort.
    std::unique_ptr<char, void (*)(void*)> heapBuffer(nullptr, &GlobalHeap::Free);
    char* buffer = nullptr;
    // Once the arena's open allocation has begun, every way out must end it, the failing ones too.
    // The heap block is freed by its unique_ptr instead.
    if (useArena) {
        buffer = static_cast<char*>(Z4FastTempAllocator::BeginOpenAlloc());
    } else {
        heapBuffer.reset(static_cast<char*>(GlobalHeap::Alloc(static_cast<size_t>(size) + 1)));
        buffer = heapBuffer.get();
        if (buffer == nullptr) {
            fileSys->CloseFile(file);
            lua_pushfstring(L, "cannot read %s: %s", name, "not enough memory");
            lua_remove(L, labelIndex);
            return LUA_ERRMEM;
        }
    }
    const int64_t read = size > 0 ? file->Read(buffer, size) : 0;
    fileSys->CloseFile(file);
    if (read != size) {
        if (useArena)
            Z4FastTempAllocator::EndOpenAlloc();
        lua_pushfstring(L, "cannot read %s: %s", name, "short read");
        lua_remove(L, labelIndex);
        return LUA_ERRFILE;
    }
    // The cipher works on blocks of 8 bytes, so only whole blocks are decrypted and the tail is
    // used as stored. With 29 bytes, 29 % 8 is 5, so 24 are decrypted and the last 5 are left
    // alone; a file shorter than 8 bytes is not touched.
    if (enciphered && size >= 8) {
        Blowfish cipher;
        cipher.InitWithBuiltInKey();
        cipher.Decrypt(buffer, static_cast<uint32_t>(size - size % 8));
    }
    // This is the extra byte both buffers were checked or allocated for. It is not counted in the
    // size given to lua_load.
    buffer[size] = '\0';
    // Must follow the decryption, since the first byte of an enciphered file means nothing before
    // it. It must also precede lua_load, which would accept a binary chunk.
    if (ScriptHost::IsPrecompiledChunk(buffer, static_cast<size_t>(size))) {
        if (useArena)
            Z4FastTempAllocator::EndOpenAlloc();
        lua_pushfstring(L, "cannot load %s: %s", name, ScriptHost::kPrecompiledChunkRefused);
        lua_remove(L, labelIndex);
        return LUA_ERRSYNTAX;
    }
    ChunkReader reader{buffer, static_cast<size_t>(size), false};
    // The reader points into the buffer, so the arena is released only after this returns. The
    // compiled function no longer needs the text.
    const int status = lua_load(L, &ReadChunk, &reader, name);
    if (useArena)
        Z4FastTempAllocator::EndOpenAlloc();
    lua_remove(L, labelIndex);
    return status;
}

// Looks for the enciphered form only: a script present just as a plain file answers false.
bool ScriptManager::EncipheredScriptExists(const String& name)
{
    FileSysBase* fileSys = FileSysBase::Get();
    return fileSys != nullptr && fileSys->FileExists(EncipheredName(name));
}

// Compiles and runs a script on the main state, directly and not as a script thread. The steps
// after the run, collecting OnSetupAgent and calling kxSetErrorOnGlobalCreation, happen after a
// failed load as well. The main state's stack ends at the height it had on entry.
bool ScriptManager::DoLoad(const String& name)
{
    ScriptHost::State& host = Get();
    host.mLoadFailure = String();
    lua_State* L = host.mpMain;
    if (L == nullptr)
        return false;
    const int top = lua_gettop(L);
    // Starts as a failure because only lua_pcall overwrites it; a script that does not compile
    // therefore reaches the failure path at the end.
    int status = LUA_ERRRUN;
    const String previous = host.mCurrentScriptName;
    if (LoadScriptFile(L, name.c_str()) == 0) {
        // A save made by the script's own top level records it.
        host.mCurrentScriptName = name;
        status = lua_pcall(L, 0, LUA_MULTRET, 0);
        if (status != 0) {
            const char* message = lua_tostring(L, -1);
            host.mLoadFailure = message != nullptr ? message : "";
            ConsoleLog(0) << "ScriptManager::DoLoad( " << name << " ) Error: " << host.mLoadFailure << "\n";
        }
    } else {
        // The loader's own reason: the file, the line and what is wrong there.
        const char* message = lua_tostring(L, -1);
        host.mLoadFailure = message != nullptr ? message : "";
        ConsoleLog(0, "ScriptError") << host.mLoadFailure << "\n";
    }
    lua_settop(L, top);

    // Read after the script has run, so a definition made by its top level is the one kept.
    // luaL_ref pops the value; when the global is nil it gives LUA_REFNIL, and that goes into the
    // list too.
    lua_getfield(L, LUA_GLOBALSINDEX, "OnSetupAgent");
    host.mAgentSetupCallbacks.push_back(luaL_ref(L, LUA_GLOBALSINDEX));

    lua_getfield(L, LUA_GLOBALSINDEX, "kxSetErrorOnGlobalCreation");
    // The status is ignored on purpose of the flow: if the global is nil or the call fails, the
    // message is dropped by the lua_settop that follows and the load's own status stands.
    lua_pcall(L, 0, 0, 0);
    lua_settop(L, top);

    if (status == 0) {
        // Set again in case code run by the script changed the current name meanwhile.
        host.mCurrentScriptName = name;
        return true;
    }
    host.mCurrentScriptName = previous;
    ConsoleLog(0, "ScriptOutput") << "ScriptManager::DoLoad" << ":\"" << name << "\" failed to load.\n";
    return false;
}

// Hands a recorded failure over once: the fields are cleared after copying, so a second call
// answers false. An empty mFailedScript means nothing is recorded, and the three outputs are then
// left untouched.
bool ScriptManager::TakeFailedLoad(String& name, String& reason, String& entry)
{
    ScriptHost::State& host = Get();
    if (host.mFailedScript.empty())
        return false;
    name = host.mFailedScript;
    reason = host.mFailedReason;
    entry = host.mFailedScene;
    host.mFailedScript = String();
    host.mFailedReason = String();
    host.mFailedScene = String();
    return true;
}

void ScriptManager::RunSceneEntry(const String& command)
{
    ScriptHost::State& host = Get();
    const String starting = host.mStartingScript;
    // Cleared before the command runs, so only the first scene entry after a load can be charged
    // to that script. Later entries find it empty, and their failures are reported by RunCommand
    // without being recorded here.
    host.mStartingScript = String();
    String failure;
    if (RunCommand(command, &failure) || starting.empty())
        return;
    host.mFailedScript = starting;
    host.mFailedReason = failure;
    host.mFailedScene = command;
}

// Only records the request; no script is loaded in this call. A second request made before the
// first is picked up replaces it.
void ScriptManager::RequestLoadScript(const String& name, bool loaded)
{
    Get().mPendingScript = name;
    Get().mbLoaded = loaded;
}

const String& ScriptManager::GetPendingScript()
{
    // A reference into the host's state: the next RequestLoadScript changes the text behind it, so
    // copy it to keep it.
    return Get().mPendingScript;
}

// Restarts the host, then runs the title script if its enciphered form exists. If that is missing,
// does not compile or fails while running, the boot script runs instead. Returns 0 or the LUA_ERR
// code of the last step; the stack is emptied once a script has been tried.
int ScriptManager::ReturnToTitle()
{
    Initialize();
    lua_State* L = Get().mpMain;
    if (L == nullptr)
        return LUA_ERRMEM;
    const String title("_title.lua");
    // A title that fails to compile leaves its message on the stack. That does no harm to the boot
    // script, which is loaded above it, and the later lua_settop to 0 removes it.
    if (EncipheredScriptExists(title) && LoadScriptFile(L, title.c_str()) == 0) {
        if (lua_pcall(L, 0, LUA_MULTRET, 0) == 0) {
            lua_settop(L, 0);
            return 0;
        }
        ConsoleLog(0) << "ScriptManager::ReturnToTitle( '_title.lua' ) Error: " << lua_tostring(L, -1) << "\n";
        lua_settop(L, 0);
    }
    int status = LoadScriptFile(L, "_boot.lua");
    if (status != 0) {
        lua_settop(L, 0);
        return status;
    }
    status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status != 0)
        ConsoleLog(0) << "ScriptManager::ReturnToTitle( '_boot.lua' ) Error: " << lua_tostring(L, -1) << "\n";
    lua_settop(L, 0);
    return status;
}

DCArray<String> ScriptManager::ExecuteCommand(const String& text)
{
    // The failure text is dropped here and not reported. The caller sees a compile failure only as
    // the single result "FAILED"; EvaluateCommand is the variant that also reports.
    String failure;
    return RunCommandText(text, failure);
}

DCArray<String> ScriptManager::EvaluateCommand(const String& text)
{
    String failure;
    DCArray<String> results = RunCommandText(text, failure);
    if (!failure.empty())
        ScriptHost::ReportFailure(failure.c_str());
    return results;
}

// Success means that no failure text was kept, so with no Lua state, where nothing runs, the
// answer is also true. The caller's failure string is written only when false is returned.
bool ScriptManager::RunCommand(const String& text, String* failure)
{
    String kept;
    RunCommandText(text, kept);
    if (kept.empty())
        return true;
    ScriptHost::ReportFailure(kept.c_str());
    if (failure != nullptr)
        *failure = kept;
    return false;
}

// Compiles the text with the global loadstring, starts it as a script thread and returns the
// values left on the stack as text. It works on the running coroutine if there is one, otherwise
// on the main state, and restores that stack before returning.
DCArray<String> ScriptManager::RunCommandText(const String& text, String& failure)
{
    ScriptHost::State& host = Get();
    DCArray<String> results;
    lua_State* L = host.mpRunningCoroutine != nullptr ? host.mpRunningCoroutine : host.mpMain;
    if (L == nullptr)
        return results;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "loadstring");
    lua_pushstring(L, text.c_str());
    // Two results are requested: loadstring gives the function and then a nil, or nil and then the
    // message. The function is therefore at -2, and the message is on top both for a syntax error
    // and for a failed call.
    if (lua_pcall(L, 1, 2, 0) != 0 || !lua_isfunction(L, -2)) {
        ConsoleLog(0, "ScriptOutput") << "Command \"" << text << "\" failed to compile.\n";
        const char* message = lua_tostring(L, -1);
        failure = message != nullptr && message[0] != '\0' ? message : "failed to compile";
        results.Add(String("FAILED"));
        lua_settop(L, top);
        return results;
    }
    // Drops the nil filler so that the function itself is on top.
    lua_pop(L, 1);
    const int index = lua_gettop(L);
    // The outer pointer is put back afterwards, so a command run from inside another command keeps
    // its failure apart from the outer one's.
    String* outer = host.mpStartFailure;
    host.mpStartFailure = &failure;
    Ptr<ScriptThread> thread = StartThread(L, index);
    host.mpStartFailure = outer;
    // Everything from the function's old slot upwards counts as a result. With index 5 and a top
    // of 6 there are 2; with a top of 4 there are none.
    const int count = lua_gettop(L) - index + 1;
    for (int i = index; i <= lua_gettop(L); ++i)
        results.Add(ToText(L, i));
    // Only a thread that left no values, started while threaded mode is on, may live on after the
    // command. HookRunLoadingCall switches the mode off to rule that out.
    if (thread && (count > 0 || !host.mbThreadedCommandMode))
        KillThread(thread.Get());
    lua_settop(L, top);
    return results;
}

// Expects the function at index with its arguments above it. In threaded mode it returns null
// whatever becomes of the thread. Otherwise null means success, and a message points at the string
// on top of L, so use it before popping.
const char* ScriptManager::ExecuteFunction(lua_State* L, int index)
{
    if (Get().mbThreadedCommandMode) {
        StartThread(L, index);
        return nullptr;
    }
    // Everything above the function is an argument: with index 3 and a top of 5, two are passed.
    if (lua_pcall(L, lua_gettop(L) - index, LUA_MULTRET, 0) != 0) {
        ScriptHost::ReportFailure(L);
        return lua_tostring(L, -1);
    }
    return nullptr;
}

// Runs the function to its end in this call. Results, or the error message after a failure, stay
// on L from index up, and the caller has to clear them.
bool ScriptManager::ExecuteNoThreadAndCheck(lua_State* L, int index)
{
    if (lua_pcall(L, lua_gettop(L) - index, LUA_MULTRET, 0) == 0)
        return true;
    const char* message = lua_tostring(L, -1);
    ConsoleLog(0, "ScriptOutput") << "ScriptManager::ExecuteNoThreadAndCheck failed: " << (message ? message : "")
                                  << "\n";
    return false;
}

bool ScriptManager::ExecuteNoThreadForBool(lua_State* L, int index, bool& result)
{
    if (!ExecuteNoThreadAndCheck(L, index))
        return false;
    // After a successful call the top is index - 1 if nothing was returned. In that case result
    // keeps the caller's value, so set a default beforehand. With several results the last one is
    // taken and the others stay on the stack.
    if (lua_gettop(L) >= index) {
        result = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    return true;
}

// Like ExecuteNoThreadAndCheck, but hands the failure to ReportFailure and returns the Lua status.
// The results or the message stay on L for the caller to remove.
int ScriptManager::ProtectedCall(lua_State* L, int index)
{
    const int status = lua_pcall(L, lua_gettop(L) - index, LUA_MULTRET, 0);
    if (status != 0)
        ScriptHost::ReportFailure(L);
    return status;
}

void ScriptManager::XMove(lua_State* from, lua_State* to, int n)
{
    if (from == to)
        return;
    // lua_xmove does not grow the target's stack, so room is requested first. Both states must
    // belong to the same Lua universe.
    lua_checkstack(to, n + 1);
    lua_xmove(from, to, n);
}

bool ScriptManager::IsFunctionDefined(const String& name)
{
    lua_State* L = Get().mpMain;
    if (L == nullptr || name.empty())
        return false;
    // A raw lookup runs no metamethod of the globals table, which could raise an error outside a
    // protected call. The name is a single key: "a.b" does not reach field b of table a.
    lua_pushstring(L, name.c_str());
    lua_rawget(L, LUA_GLOBALSINDEX);
    const bool result = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return result;
}

// On true the function stays on L at index, ready for arguments. On false the value found has been
// popped and index no longer names anything useful.
bool ScriptManager::PushFunctionByName(lua_State* L, const String& name, int& index)
{
    lua_pushstring(L, name.c_str());
    lua_rawget(L, LUA_GLOBALSINDEX);
    index = lua_gettop(L);
    if (lua_isfunction(L, -1))
        return true;
    ConsoleLog(0, "ScriptError") << "Function \"" << name << "\" does not exist.\n";
    lua_pop(L, 1);
    return false;
}

// Goes through ExecuteFunction, so in threaded mode the function becomes a script thread;
// CallFunctionByNameNoThread always finishes it within the call.
void ScriptManager::CallFunctionByName(const String& name)
{
    lua_State* L = Get().mpMain;
    int index = 0;
    if (L != nullptr && PushFunctionByName(L, name, index))
        RunAndRestore(L, index);
}

void ScriptManager::CallFunctionByNameNoThread(const String& name)
{
    lua_State* L = Get().mpMain;
    int index = 0;
    if (L == nullptr || !PushFunctionByName(L, name, index))
        return;
    ProtectedCall(L, index);
    lua_settop(L, index - 1);
}

int32_t ScriptManager::RefFunctionByName(const String& name)
{
    lua_State* L = Get().mpMain;
    if (L == nullptr || name.empty())
        return 0;
    lua_pushstring(L, name.c_str());
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_isfunction(L, -1))
        ConsoleLog(0, "ScriptOutput") << "Lua Function " << name << " can not be found!\n";
    // luaL_ref pops the value, so the stack is level again. A missing global gives LUA_REFNIL,
    // turned into 0 for "no function". Any other value is logged but still referenced, and
    // PushRefFunction turns it down at call time.
    const int32_t ref = luaL_ref(L, LUA_GLOBALSINDEX);
    return ref == LUA_REFNIL ? 0 : ref;
}

// A string or number at index is taken as the name of a global function; anything else is
// referenced directly. The result is released with ReleaseRef.
int32_t ScriptManager::RefFunctionFromStack(lua_State* L, int index)
{
    if (Get().mpMain == nullptr)
        return 0;
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER)
        return RefFunctionByName(String(lua_tostring(L, index)));
    lua_pushvalue(L, index);
    if (!lua_isfunction(L, -1))
        ConsoleLog(0, "ScriptOutput") << "Lua Function can not be found!\n";
    // luaL_ref pops from the state it is given, so the copy is moved to the main state first. If L
    // is already the main state, XMove leaves it in place.
    XMove(L, Get().mpMain, 1);
    const int32_t ref = luaL_ref(Get().mpMain, LUA_GLOBALSINDEX);
    return ref == LUA_REFNIL ? 0 : ref;
}

// The library may give a released number to a later luaL_ref, so the holder must forget it.
// References live in the globals table and must be released there.
void ScriptManager::ReleaseRef(int32_t ref)
{
    if (Get().mpMain != nullptr && ref > 0)
        luaL_unref(Get().mpMain, LUA_GLOBALSINDEX, ref);
}

void ScriptManager::CallRef(int32_t ref)
{
    lua_State* L = Get().mpMain;
    int index = 0;
    if (PushRefFunction(L, ref, index))
        RunAndRestore(L, index);
}

void ScriptManager::CallRefWithString(int32_t ref, const String& text)
{
    lua_State* L = Get().mpMain;
    int index = 0;
    if (!PushRefFunction(L, ref, index))
        return;
    lua_pushstring(L, text.c_str());
    RunAndRestore(L, index);
}

void ScriptManager::CallRefWithStrings(int32_t ref, const String& a, const String& b)
{
    lua_State* L = Get().mpMain;
    int index = 0;
    if (!PushRefFunction(L, ref, index))
        return;
    lua_pushstring(L, a.c_str());
    lua_pushstring(L, b.c_str());
    RunAndRestore(L, index);
}

// A null or unpushable object is passed as nil, which keeps the argument positions: without a, the
// function still receives b as its second argument.
void ScriptManager::CallRefWithScriptObjects(int32_t ref, const Ptr<ScriptObject>& a, const Ptr<ScriptObject>& b)
{
    lua_State* L = Get().mpMain;
    int index = 0;
    if (!PushRefFunction(L, ref, index))
        return;
    for (ScriptObject* proxy : {a.Get(), b.Get()}) {
        // Push answers 0 when it pushed nothing.
        if (proxy == nullptr || proxy->Push(L) == 0)
            lua_pushnil(L);
    }
    RunAndRestore(L, index);
}

// The return value tells whether the call worked, and result carries the answer. When the function
// returns nothing, this is true and result is unchanged.
bool ScriptManager::CallRefForBool(int32_t ref, const String& text, bool& result)
{
    lua_State* L = Get().mpMain;
    int index = 0;
    if (!PushRefFunction(L, ref, index))
        return false;
    lua_pushstring(L, text.c_str());
    const bool ok = ExecuteNoThreadForBool(L, index, result);
    lua_settop(L, index - 1);
    return ok;
}

void ScriptManager::CallRefWithStringNoThread(int32_t ref, const String& text)
{
    lua_State* L = Get().mpMain;
    int index = 0;
    if (!PushRefFunction(L, ref, index))
        return;
    lua_pushstring(L, text.c_str());
    ProtectedCall(L, index);
    lua_settop(L, index - 1);
}

int ScriptManager::CompileString(lua_State* L, const String& text)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "loadstring");
    lua_pushstring(L, text.c_str());
    // Only one result is kept, so a syntax error also returns 0, with nil on the stack and the
    // message lost. Callers must test for a function, as StartStringThread does.
    return lua_pcall(L, 1, 1, 0);
}

// Returns a null pointer if there is no state or the text does not compile. Values left by the
// thread's start are discarded with the stack reset.
Ptr<ScriptThread> ScriptManager::StartStringThread(const String& text)
{
    lua_State* L = Get().mpMain;
    if (L == nullptr)
        return Ptr<ScriptThread>();
    const int top = lua_gettop(L);
    Ptr<ScriptThread> thread;
    if (CompileString(L, text) == 0 && lua_isfunction(L, -1))
        thread = StartThread(L, lua_gettop(L));
    lua_settop(L, top);
    return thread;
}

String ScriptManager::GetCallerLocation(lua_State* L)
{
    lua_Debug ar;
    // Level 0 is the function running now, so the search begins with its caller. Frames whose text
    // mentions kxCreateCoroutine are passed over, and the fixed text is returned when no frame is
    // left.
    for (int level = 1; lua_getstack(L, level, &ar) != 0; ++level) {
        if (lua_getinfo(L, "Snl", &ar) == 0)
            continue;
        char buffer[2048];
        std::snprintf(buffer, sizeof buffer, "%s:%d", ar.short_src, ar.currentline);
        if (std::strstr(buffer, "kxCreateCoroutine") == nullptr)
            return String(buffer);
    }
    return String("Z4 Call Thread\n");
}

String ScriptManager::GetCurrentCallerLocation()
{
    lua_State* L = Get().mpRunningCoroutine;
    return L != nullptr ? GetCallerLocation(L) : String();
}

// Copies from the table on top into the one below it, overwriting equal keys. Both tables stay on
// the stack, and 2 is returned even if nothing was copied.
int ScriptManager::CopyTableEntries(lua_State* L)
{
    // Raw access: a metamethod could raise an error outside any protected call.
    if (lua_istable(L, -1) && lua_istable(L, -2) && lua_checkstack(L, 4)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            // The key is duplicated because lua_rawset consumes one copy and lua_next needs the
            // other to continue. The stack is then target, source, key, key, value, which puts the
            // target at -5.
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -5);
        }
    }
    return 2;
}

String ScriptManager::GetTraceback(lua_State* L)
{
    std::string text;
    lua_Debug ar;
    // Unlike GetCallerLocation this begins at level 0 and leaves no frame out; a function without
    // a known name is shown as "?".
    for (int level = 0; lua_getstack(L, level, &ar) != 0; ++level) {
        lua_getinfo(L, "Snl", &ar);
        char buffer[2048];
        std::snprintf(buffer, sizeof buffer, "\t%d  %s() %s:%d\n", level, ar.name != nullptr ? ar.name : "?",
                      ar.short_src, ar.currentline);
        text += buffer;
    }
    return String(text.c_str());
}

void ScriptManager::ReportScriptError(lua_State* L, const char* message)
{
    ConsoleLog(0, "ScriptError") << GetCallerLocation(L) << (message != nullptr ? message : "");
}

void ScriptManager::PrintRuntimeError(const char* text)
{
    ConsoleLog(0) << "*** LuaRuntimeError: " << (text != nullptr ? text : "") << "\n";
}

int ScriptManager::DeprecatedFunction(lua_State*)
{
    ConsoleLog(0) << "Depreicated";
    return 0;
}

const String& ScriptManager::GetCurrentScriptName()
{
    return Get().mCurrentScriptName;
}

void ScriptManager::SetCurrentScriptName(const String& name)
{
    Get().mCurrentScriptName = name;
}

bool ScriptManager::IsThreadedCommandMode()
{
    return Get().mbThreadedCommandMode;
}

// The mode is shared by the whole host and starts out on. Code that changes it for one call should
// save the old value and put it back, as HookRunLoadingCall does.
void ScriptManager::SetThreadedCommandMode(bool on)
{
    Get().mbThreadedCommandMode = on;
}
