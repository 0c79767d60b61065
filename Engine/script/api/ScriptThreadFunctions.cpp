// The thread module: scripts start script threads, put them to sleep for a
// time or until woken, yield to the next frame, ask about them and kill them.
// The scheduler itself is the host's; these functions only call it.
#include "core/Console.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"

#include <lua.hpp>

namespace {

// Exposes thread control to Lua by turning script arguments into ScriptThread pointers and passing
// them to ScriptManager, which does the starting, sleeping, waking and killing. Functions that
// take a thread accept a null result from GetParamThread: actions then do nothing and queries
// count it as false. Sleep works on the running thread and may suspend the calling Lua state,
// whereas ThreadSleep acts on the thread it is given. Some functions clear the stack and return
// only their result, while others return their arguments as well, so the returned count matters.
bool IsThreadRunning(const ScriptThread* thread)
{
    // A sleeping thread counts as running too, so ThreadIsRunning and ThreadIsSleeping can both be
    // true for the same thread.
    return thread != nullptr && (thread->GetState() == ScriptThread::eExecutingThread ||
                                 thread->GetState() == ScriptThread::eSleepingThread);
}

// Both conditions must hold: MayYield takes no state and answers for the manager, while CanSuspend
// answers for this particular Lua state.
bool CanYield(lua_State* L)
{
    return ScriptManager::MayYield() && ScriptManager::CanSuspend(L);
}

// Answers the new thread, nil when StartThread gives none, or no value after the error for a
// parameter that is not a function.
int luaThreadStart(lua_State* L)
{
    ScriptArguments::Begin(L);
    if (!lua_isfunction(L, 1)) {
        ScriptManager::ScriptErrorStream(0) << "Parameter is not a function!\n";
        lua_settop(L, 0);
        return 0;
    }
    // Must run before the stack is cleared, because StartThread reads the function from index 1 of
    // L.
    Ptr<ScriptThread> thread = ScriptManager::StartThread(L, 1);
    lua_settop(L, 0);
    if (thread)
        ScriptManager::PushThread(L, thread.Get());
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

// Outside a script thread this does nothing. The sleep is set before the yield, since code after a
// yield would not run until the thread resumes. If yielding is not possible, the call returns
// normally and the script carries on.
int luaSleep(lua_State* L)
{
    ScriptArguments::Begin(L);
    float seconds = static_cast<float>(lua_tonumber(L, 1));
    lua_settop(L, 0);
    ScriptThread* thread = ScriptManager::GetRunningThread();
    if (thread == nullptr)
        return 0;
    ScriptManager::SleepForSeconds(thread, seconds);
    if (CanYield(L))
        return ScriptManager::YieldCurrentThread(L);
    return 0;
}

// Takes no duration and does not yield here; it only hands the given thread to SleepThread.
int luaThreadSleep(lua_State* L)
{
    ScriptArguments::Begin(L);
    ScriptThread* thread = ScriptArguments::GetParamThread(L, 1);
    lua_settop(L, 0);
    if (thread != nullptr)
        ScriptManager::SleepThread(thread);
    return 0;
}

int luaThreadWake(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Holds a reference for the length of the call, so the thread object outlives whatever
    // WakeThread does with it.
    Ptr<ScriptThread> thread(ScriptArguments::GetParamThread(L, 1));
    lua_settop(L, 0);
    if (thread)
        ScriptManager::WakeThread(thread.Get(), 0);
    return 0;
}

int luaThreadKill(lua_State* L)
{
    int count = ScriptArguments::Begin(L);
    bool isProxy = false;
    ScriptThread* thread = ScriptArguments::GetParamThread(L, 1, &isProxy);
    // The sweep needs exactly two arguments: ThreadKill(t, true) sweeps at once, but with a third
    // argument the flag is ignored.
    bool sweepNow = count == 2 && lua_toboolean(L, 2);
    lua_settop(L, 0);
    if (thread != nullptr) {
        ScriptManager::KillThread(thread);
        if (sweepNow)
            ScriptManager::SweepDeadThreads();
    } else if (isProxy) {
        ScriptManager::ScriptErrorStream(0) << "Parameter is not a thread!\n";
    }
    return 0;
}

// Accepts several threads and answers true if at least one is running. Without arguments the
// answer is false.
int luaThreadIsRunning(lua_State* L)
{
    int count = ScriptArguments::Begin(L);
    bool running = false;
    // A nil first argument decides: the rest is not looked at.
    if (count >= 1 && !lua_isnil(L, 1)) {
        for (int index = 1; index <= count; ++index) {
            if (IsThreadRunning(ScriptArguments::GetParamThread(L, index)))
                running = true;
        }
    }
    lua_settop(L, 0);
    lua_pushboolean(L, running);
    return lua_gettop(L);
}

int luaThreadIsSleeping(lua_State* L)
{
    ScriptArguments::Begin(L);
    ScriptThread* thread = ScriptArguments::GetParamThread(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, thread != nullptr && thread->GetState() == ScriptThread::eSleepingThread);
    return lua_gettop(L);
}

int luaThreadAllowSleep(lua_State* L)
{
    ScriptArguments::Begin(L);
    ScriptThread* thread = ScriptArguments::GetParamThread(L, 1);
    bool allow = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    // The stored flag is the inverse of the argument. A missing second argument reads as false, so
    // ThreadAllowSleep(t) forbids sleeping.
    if (thread != nullptr)
        thread->SetNotAllowedToSleep(!allow);
    return 0;
}

// Keeps its arguments, in front of its result.
int luaGetCurrentThread(lua_State* L)
{
    ScriptArguments::Begin(L);
    if (ScriptThread* thread = ScriptManager::GetRunningThread())
        ScriptManager::PushThread(L, thread);
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

// Keeps its arguments, in front of its result.
int luaGetNumExecutingThreads(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_pushinteger(L, ScriptManager::GetNumThreads());
    // Counts the arguments still on the stack as well: called with two arguments, it returns three
    // values, the thread count last.
    return lua_gettop(L);
}

// Nothing to do on this platform; the arguments are returned.
int luaThreadSleepAll(lua_State* L) { return ScriptArguments::Begin(L); }
int luaThreadWakeAll(lua_State* L) { return ScriptArguments::Begin(L); }

// Each node enters its function in gThreadScriptFunctions under the quoted name when it is
// constructed during static initialisation.
ScriptFunctionNode sThreadStart(gThreadScriptFunctions, &luaThreadStart, "ThreadStart");
ScriptFunctionNode sGetNumExecutingThreads(gThreadScriptFunctions, &luaGetNumExecutingThreads,
                                           "GetNumExecutingThreads");
ScriptFunctionNode sGetCurrentThread(gThreadScriptFunctions, &luaGetCurrentThread, "GetCurrentThread");
// Keeps its arguments: they are returned when it does not yield.
ScriptFunctionNode sYield(gThreadScriptFunctions, &ScriptManager::ScriptYield, "Yield");
ScriptFunctionNode sSleep(gThreadScriptFunctions, &luaSleep, "Sleep");
ScriptFunctionNode sThreadSleep(gThreadScriptFunctions, &luaThreadSleep, "ThreadSleep");
ScriptFunctionNode sThreadWake(gThreadScriptFunctions, &luaThreadWake, "ThreadWake");
ScriptFunctionNode sThreadSleepAll(gThreadScriptFunctions, &luaThreadSleepAll, "ThreadSleepAll");
ScriptFunctionNode sThreadWakeAll(gThreadScriptFunctions, &luaThreadWakeAll, "ThreadWakeAll");
ScriptFunctionNode sThreadKill(gThreadScriptFunctions, &luaThreadKill, "ThreadKill");
ScriptFunctionNode sThreadIsRunning(gThreadScriptFunctions, &luaThreadIsRunning, "ThreadIsRunning");
ScriptFunctionNode sThreadIsSleeping(gThreadScriptFunctions, &luaThreadIsSleeping, "ThreadIsSleeping");
ScriptFunctionNode sThreadAllowSleep(gThreadScriptFunctions, &luaThreadAllowSleep, "ThreadAllowSleep");

} // namespace
