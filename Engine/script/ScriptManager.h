// ScriptManager: the script host. One Lua 5.1 main state at a time, created
// and destroyed on the main thread; script files (enciphered ".lenc" tried
// before the plain name); script threads (coroutines) that sleep, wait and
// resume once per frame. All state is process-wide. Lua errors never leave
// the host: every call into Lua is protected.
#pragma once

#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "script/ScriptThread.h"

#include <cstddef>
#include <cstdint>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);
class ConsoleBase;
class ScriptObject;
struct ScriptFunctionNode;
struct ScriptFunctionGroup;

namespace ScriptHost {
struct State;
struct WalkHint;
class RunningThreadScope;
}

class ScriptManager {
public:
    // ---- State -------------------------------------------------------------
    static lua_State* GetState();
    static bool IsInitialized();
    // Builds a new main state, closing an existing one first.
    static void Initialize();
    static void Shutdown();
    static bool IsShuttingDown();

    static void RegisterFunctionGroup(const ScriptFunctionGroup& group);
    static void RegisterFunction(const ScriptFunctionNode& node);

    // Engine start-up: with a "Project Script" preference, initialise and run it.
    static void RunProjectScript();
    // Runs the "LUA System File" preference through kxDoSystemFile, only when
    // its enciphered form exists.
    static void RunSystemFile();

    // Fills the script entries of EngineHooks (update, load request, project
    // script, post-update call, shutdown).
    static void InstallEngineHooks();

    // The engine's one shutdown callback: the global function of that name
    // as it is now (an empty name, or one without a global, leaves none; the
    // old reference is dropped). Engine shutdown calls it without arguments.
    static void SetShutdownCallback(const String& functionName);
    static void CallShutdownCallback();

    // The console at the level with channel "ScriptOutput" / "ScriptError".
    static ConsoleBase& ScriptOutputStream(int32_t level);
    static ConsoleBase& ScriptErrorStream(int32_t level);

    // While the launcher page runs a command: numbers, booleans and the math
    // types are pushed as text (Vector2 as nothing). Off by default.
    static inline bool sbValuesAsText = false;

    // Interned keys.
    static int32_t GetKeyRefX();
    static int32_t GetKeyRefY();
    static int32_t GetKeyRefZ();
    static void PushScriptObjectKey(lua_State* L);
    static bool IsScriptObjectTable(lua_State* L, int index);

    // Metamethods other script files provide; null ones are left out. Read by
    // Initialize when it makes "PropertySetMetaTable", "SymbolMetaTable" and
    // "GarbageCollectedScriptObjectMetaTable".
    static lua_CFunction spPropertySetIndex;
    static lua_CFunction spPropertySetNewIndex;
    static lua_CFunction spSymbolEquals;
    static lua_CFunction spCollectScriptObject;
    // Globals-table references of those metatables; -1 without a state.
    static int32_t GetPropertySetMetaTableRef();
    static int32_t GetSymbolMetaTableRef();
    static int32_t GetGarbageCollectedMetaTableRef();

    // Lua C functions the host installs.
    static int OnPanic(lua_State* L);
    static int LuaError(lua_State* L);
    static int LuaPrint(lua_State* L);

    // ---- Loading and running -----------------------------------------------
    // Lua load status: 0, 6 (LUA_ERRFILE) or the parser's status; on failure
    // the message is on the stack, on success the chunk.
    static int LoadScriptFile(lua_State* L, const char* name);
    static bool EncipheredScriptExists(const String& name);
    // Whether a load of the name would find a file it can open.
    static bool CanOpenScriptFile(const String& name);
    static bool DoLoad(const String& name);
    // Performed by the next Update; a later request replaces an earlier one.
    static void RequestLoadScript(const String& name, bool loaded);
    // A requested load that failed, which left a state that runs no script:
    // its name and the host's message (the file, the line and what is wrong
    // there), and the entry command when the script loaded but the entry of
    // the first scene it opened failed (else empty). Each failure is taken
    // once; false when none is waiting.
    static bool TakeFailedLoad(String& name, String& reason, String& entry);
    static const String& GetPendingScript();
    static int ReturnToTitle();
    // A command whose failure is its result (the message as its one value),
    // reported nowhere: for callers that read the results.
    [[nodiscard]] static DCArray<String> ExecuteCommand(const String& text);
    // A command whose results nobody reads: a failure to compile or to run
    // is reported on "ScriptError" with the language's message (file, line,
    // reason), which failure (when given) receives; false then.
    static bool RunCommand(const String& text, String* failure = nullptr);
    // A command whose results the engine reads (a dialog's condition, a
    // dialog's script): as ExecuteCommand, but a failure is reported too.
    static DCArray<String> EvaluateCommand(const String& text);
    // A scene's entry command, run so. The first after a requested load is
    // the end of the game's start: its failure is that load's (TakeFailedLoad).
    static void RunSceneEntry(const String& command);
    // Error text or null (a thread start, or success); a failure is
    // reported, as a thread's is.
    static const char* ExecuteFunction(lua_State* L, int index);
    static bool ExecuteNoThreadAndCheck(lua_State* L, int index);
    static bool ExecuteNoThreadForBool(lua_State* L, int index, bool& result);
    // lua_pcall of the function at index with the values above it; a
    // failure is reported, its message left on top.
    static int ProtectedCall(lua_State* L, int index);
    static void XMove(lua_State* from, lua_State* to, int n);
    static bool IsFunctionDefined(const String& name);
    static bool PushFunctionByName(lua_State* L, const String& name, int& index);
    static void CallFunctionByName(const String& name);
    static void CallFunctionByNameNoThread(const String& name);
    static int32_t RefFunctionByName(const String& name);
    static int32_t RefFunctionFromStack(lua_State* L, int index);
    static void ReleaseRef(int32_t ref);
    static void CallRef(int32_t ref);
    static void CallRefWithString(int32_t ref, const String& text);
    static void CallRefWithStrings(int32_t ref, const String& a, const String& b);
    // The proxies' tables as the two arguments; a null proxy passes nil.
    static void CallRefWithScriptObjects(int32_t ref, const Ptr<ScriptObject>& a, const Ptr<ScriptObject>& b);
    static bool CallRefForBool(int32_t ref, const String& text, bool& result);
    static void CallRefWithStringNoThread(int32_t ref, const String& text);
    static int CompileString(lua_State* L, const String& text);
    static Ptr<ScriptThread> StartStringThread(const String& text);

    // "%s:%d" of the first script level above the running C function that is
    // not a support chunk; "Z4 Call Thread\n" when none.
    static String GetCallerLocation(lua_State* L);
    static String GetCurrentCallerLocation();
    static String GetTraceback(lua_State* L);
    // Copies every key and value of the table on top into the table below
    // it (nothing when either is nil); answers 2.
    static int CopyTableEntries(lua_State* L);
    // The script error report: caller location of L immediately followed by
    // the message, level 0 on "ScriptError".
    static void ReportScriptError(lua_State* L, const char* message);
    static void PrintRuntimeError(const char* text);
    static int DeprecatedFunction(lua_State* L);

    static const String& GetCurrentScriptName();
    static void SetCurrentScriptName(const String& name);
    static bool IsThreadedCommandMode();
    static void SetThreadedCommandMode(bool on);

    // ---- Threads -----------------------------------------------------------
    // Once per frame with the frame's time step (seconds, > 0).
    static void Update(float dt);
    static Ptr<ScriptThread> CreateThread(lua_State* L, int index);
    // Runs the new thread until its first yield or end; what it yielded or
    // returned (or its error) is left on L from index on. Null, with the
    // function and its arguments removed, when the value at index is not a
    // function.
    static Ptr<ScriptThread> StartThread(lua_State* L, int index);
    // StartThread's second half: runs the resume that CreateThread arranged
    // on L for the running thread.
    static void ContinueThread(lua_State* L);
    static void ResumeThread(ScriptThread* thread, int n);
    static void SleepThread(ScriptThread* thread);
    static void SleepForSeconds(ScriptThread* thread, float seconds);
    // Registers one wait and gives the thread the handler (owned from here
    // on, also when the thread cannot take it); Update polls it.
    static void WaitForSleepHandler(ScriptThread* thread, ScriptSleepHandler* handler);
    // One wait until the classic dialog instance (WaitForDialogInstance) or
    // the dialog-graph instance (WaitForDlgInstance) of that id ends; false,
    // with no wait, when there is no such instance.
    static bool WaitForDialogInstance(ScriptThread* thread, int32_t instanceID);
    static bool WaitForDlgInstance(ScriptThread* thread, int32_t instanceID);
    // Ends one wait; the n values at the top of the main state's stack are
    // handed to the thread when it wakes, else dropped.
    static void WakeThread(ScriptThread* thread, int n);
    // Returned by a script function to suspend the calling thread.
    static int YieldCurrentThread(lua_State* L);
    // Whether L can be suspended: it is the thread the host resumed, with no
    // C call (pcall, an iterator, a metamethod) between it and its start. The
    // library raises an error for any other yield, so a waiting function
    // registers no wait without this.
    static bool CanSuspend(lua_State* L);
    // The waiting functions' may-yield test: the temporary arena exists,
    // which it does from its first use during start-up on.
    static bool MayYield();
    // The script Yield: suspends L when it is the running thread and may
    // suspend now (MayYield and CanSuspend), else returns its arguments.
    // The host's own, as every thread runs it each frame: one read of the
    // host, no call between the script and the yield.
    static int ScriptYield(lua_State* L);
    static void WakeAllThreads();
    static void SleepAllThreads();
    // Sets the state to DeadThread; the sweep deletes it.
    static void KillThread(ScriptThread* thread);
    static void SweepDeadThreads();
    static void DestroyThread(ScriptThread* thread);
    // The host gives up a destroyed thread: one with a script value goes to
    // the Lua collector, which deletes it; any other is deleted at once.
    static void ReleaseScriptObject(ScriptThread* thread);

    static ScriptThread* GetRunningThread();
    static lua_State* GetRunningCoroutine();
    // The thread list, in order.
    static ScriptThread* GetFirstThread();
    static ScriptThread* GetNextThread(ScriptThread* thread);
    static int32_t GetNumThreads();

    // The thread's script value (one user datum per thread, made on first
    // push). ToThread answers null for any value that is not such a datum.
    static void PushThread(lua_State* L, ScriptThread* thread);
    static ScriptThread* ToThread(lua_State* L, int index);

    // ---- Memory (ScriptMemory.cpp) -------------------------------------------
    // The Lua allocator: blocks under 4096 bytes in the script heap while it
    // has room, the rest in the global heap.
    static void* LuaAlloc(void* userData, void* block, size_t oldSize, size_t newSize);
    static void LuaFree(void* block);
    // 5 MB of script blocks in the global heap, or the script heap 80 % full.
    static bool IsMemoryLow();
    // 0: the memory-low burst; 100: stop the collector; 200: restart it;
    // 300: full collection even while stopped; other: full collection unless
    // stopped.
    static void CollectGarbage(int mode);

private:
    // A command run as a thread; its own failure goes to failure.
    static DCArray<String> RunCommandText(const String& text, String& failure);
    // ResumeThread for a thread the caller holds (the frame's walk does);
    // the coroutine when it yielded, else null. The thread is left the
    // running one; saved holds the caller's, which it puts back before
    // anything else that can run a script. Inline in the threads' file, the
    // walk's resume.
    static inline lua_State* ResumeHeldThread(ScriptHost::State& host, ScriptThread* thread, int n,
                                              const ScriptHost::RunningThreadScope& saved);
    // A sleeping thread's turn in the frame's walk: its handler polled, or
    // its timed sleep counted down; woken (and resumed) when that ends. The
    // caller holds it.
    static void UpdateSleepingThread(ScriptThread* thread, float dt);
    // One thread's turn in the frame's walk; where its next resume starts.
    static inline ScriptHost::WalkHint WalkThread(ScriptHost::State& host, ScriptThread* thread, float dt,
                                                  const ScriptHost::RunningThreadScope& walk);
    static void LinkThread(ScriptThread* thread);
    static void UnlinkThread(ScriptThread* thread);
    // "__gc" of a thread's user datum.
    static int CollectThreadDatum(lua_State* L);
};
