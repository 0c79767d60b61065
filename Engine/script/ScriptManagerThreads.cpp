// Script threads: coroutines of the main state, their waits, the per-frame
// walk, the removal of dead threads and their script values.
#include "script/ScriptManager.h"

#include "core/Console.h"
#include "core/TempArena.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptMemory.h"

#include <lua.hpp>
extern "C" {
#include "lstate.h"
#include "ltable.h"
}

#include <new>
#include <utility>
#include <vector>

using ScriptHost::Get;

namespace {

const char* const kThreadMetaTable = "ScriptThreadMetaTable";

} // namespace

// Saves the running coroutine and thread and puts them back on leaving, so a
// thread that starts or wakes another goes on as the running one.
class ScriptHost::RunningThreadScope {
public:
    explicit RunningThreadScope(ScriptHost::State& host = Get())
        : mHost(host), mpCoroutine(host.mpRunningCoroutine), mpThread(host.mpRunningThread)
    {
    }
    ~RunningThreadScope() { Restore(); }
    RunningThreadScope(const RunningThreadScope&) = delete;
    RunningThreadScope& operator=(const RunningThreadScope&) = delete;

    // Puts the saved ones back now.
    void Restore() const
    {
        mHost.mpRunningCoroutine = mpCoroutine;
        mHost.mpRunningThread = mpThread;
    }

private:
    ScriptHost::State& mHost;
    lua_State* mpCoroutine;
    ScriptThread* mpThread;
};

namespace {

using ScriptHost::RunningThreadScope;

// A resume that answered false: the thread failed. The message carries the
// script position; without this report a failing thread would vanish unseen.
// A command's own failure is its result: kept where the command asked
// (kept), not reported.
void ReportThreadFailure(lua_State* L, int resultIndex, int resultCount, String* kept)
{
    if (resultCount >= 2 && lua_isboolean(L, resultIndex) && !lua_toboolean(L, resultIndex)) {
        const char* message = lua_tostring(L, resultIndex + 1);
        // Never empty: an empty failure would read as none.
        if (kept != nullptr)
            *kept = message != nullptr && message[0] != '\0' ? message : "script failed";
        else
            ScriptHost::ReportFailure(message);
    }
}

// ResumeCoroutine's cases past the frame's: the refusals the state's
// coroutine.resume makes, and values handed over.
[[gnu::noinline]] bool ResumeCoroutineWithValues(lua_State* L, lua_State* coroutine, int n)
{
    const char* refusal = nullptr;
    if (coroutine == L) {
        refusal = "cannot resume non-suspended coroutine";
    } else if (lua_status(coroutine) == 0) {
        lua_Debug frame;
        if (lua_getstack(coroutine, 0, &frame) > 0)
            refusal = "cannot resume non-suspended coroutine";
        else if (lua_gettop(coroutine) == 0)
            refusal = "cannot resume dead coroutine";
    } else if (lua_status(coroutine) != LUA_YIELD) {
        refusal = "cannot resume dead coroutine";
    }
    if (refusal == nullptr && !lua_checkstack(coroutine, n))
        refusal = "too many arguments to resume";
    if (refusal != nullptr) {
        lua_pop(L, n);
        ConsoleLog(0, "ScriptError") << refusal << "\n";
        return lua_status(coroutine) == LUA_YIELD;
    }
    lua_xmove(L, coroutine, n);
    lua_setlevel(L, coroutine);
    const int status = lua_resume(coroutine, n);
    if (status != 0 && status != LUA_YIELD)
        ScriptHost::ReportFailure(coroutine);
    lua_settop(coroutine, 0);
    return status == LUA_YIELD;
}

// What the script resume of a coroutine does (the state's coroutine.resume),
// without calling into script for it: the n values on top of L go to the
// coroutine, a failure is reported as the thread's error, and the values the
// coroutine yields or returns are dropped, as a frame's resume does with them.
// Whether the coroutine is suspended after it.
[[gnu::always_inline]] inline bool ResumeCoroutine(lua_State* L, lua_State* coroutine, int n)
{
    // The frame's case: a suspended coroutine handed nothing.
    if (n != 0 || coroutine == L || coroutine->status != LUA_YIELD)
        return ResumeCoroutineWithValues(L, coroutine, n);
    // lua_setlevel's one store.
    coroutine->nCcalls = L->nCcalls;
    const int status = lua_resume(coroutine, 0);
    if (status != 0 && status != LUA_YIELD)
        ScriptHost::ReportFailure(coroutine);
    if (coroutine->top != coroutine->base)
        lua_settop(coroutine, 0);
    return status == LUA_YIELD;
}

int CallPushResults(lua_State* L)
{
    auto* handler = static_cast<ScriptSleepHandler*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    handler->PushResults(L);
    return lua_gettop(L);
}

// The handler's results on top of the main state; their count. Pushed under
// protection so a failing push stays a script error.
int PushSleepHandlerResults(ScriptSleepHandler* handler)
{
    lua_State* main = Get().mpMain;
    const int top = lua_gettop(main);
    lua_pushcfunction(main, &CallPushResults);
    lua_pushlightuserdata(main, handler);
    if (lua_pcall(main, 1, LUA_MULTRET, 0) != 0) {
        const char* message = lua_tostring(main, -1);
        ConsoleLog(0, "ScriptError") << (message != nullptr ? message : "sleep handler results failed") << "\n";
        lua_settop(main, top);
    }
    return lua_gettop(main) - top;
}

void DropValues(int n)
{
    lua_State* main = Get().mpMain;
    if (main != nullptr && n > 0)
        lua_pop(main, n);
}

constexpr uintptr_t kLine = 64;

// What a hint names when there is nothing to fetch, so that fetching costs
// no test: a few lines that stay in the caches.
alignas(kLine) const char kNowhere[5 * kLine] = {};
const void* const kNowhereAt = kNowhere + kLine;

// The lines of the bytes kFrom..kTo around at: one a line's step from its
// first byte, and its last byte's.
template <intptr_t kFrom, intptr_t kTo, size_t... kStep>
[[gnu::always_inline]] inline void FetchLines(uintptr_t at, std::index_sequence<kStep...>)
{
    (__builtin_prefetch(reinterpret_cast<const void*>(at + uintptr_t(kFrom) + kLine * kStep)), ...);
    __builtin_prefetch(reinterpret_cast<const void*>(at + uintptr_t(kTo - 1)));
}

// Forced inline, as FetchAhead is: the compiler drops a call whose only
// effect is a prefetch.
template <intptr_t kFrom, intptr_t kTo>
[[gnu::always_inline]] inline void Fetch(const void* at)
{
    static_assert(kTo > kFrom && kFrom >= -intptr_t(kLine) && kTo <= intptr_t(sizeof(kNowhere) - kLine));
    FetchLines<kFrom, kTo>(reinterpret_cast<uintptr_t>(at),
                           std::make_index_sequence<size_t((kTo - kFrom - 1) / intptr_t(kLine))>());
}

using ScriptHost::WalkHint;

// A thread's hint when its next resume is not known to start where it
// yielded; without a thread, a hint of nothing.
WalkHint ThreadOnly(const ScriptThread* thread)
{
    return WalkHint{thread != nullptr ? thread : kNowhereAt, kNowhereAt, kNowhereAt, kNowhereAt, kNowhereAt};
}

// Where the next resume of a coroutine that yielded starts. A coroutine
// yields from a C function's call, which has the call of its caller below
// it: the closure is that caller's function (for the coroutine's own first
// call, a C function, the slot below holds no function, and its bits are
// only fetched, never read through).
WalkHint ResumeAt(const ScriptThread* thread, const lua_State* coroutine)
{
    const CallInfo* ci = coroutine->ci;
    return WalkHint{thread, coroutine, ci, ci->func, gcvalue((ci - 1)->func)};
}

// How many threads ahead of the walk each thread's own lines are fetched,
// and the lines its resume starts with.
constexpr ptrdiff_t kThreadAhead = 12, kResumeAhead = 6;

// Fetches the threads some steps ahead of the walk, from the last walk's
// record (next is this thread's hint; the record ends with kThreadAhead
// hints of nothing, so that no fetch tests the end): each thread's own
// lines further ahead, the lines its resume starts with (the coroutine's
// state, its call records, the stack at the yield, the function's closure)
// nearer. Addresses only: none is read.
[[gnu::always_inline]] inline void FetchAhead(const WalkHint* next)
{
    Fetch<0, intptr_t(sizeof(ScriptThread))>(next[kThreadAhead].mpThread);
    const WalkHint& hint = next[kResumeAhead];
    Fetch<0, intptr_t(sizeof(lua_State))>(hint.mpCoroutine);
    // The yielding call's record and the one below it, which the return to
    // the script function reads.
    Fetch<-intptr_t(sizeof(CallInfo)), intptr_t(sizeof(CallInfo))>(hint.mpCall);
    // The yielding call's slot and the script function's registers below.
    Fetch<-intptr_t(kLine), intptr_t(kLine)>(hint.mpStack);
    Fetch<0, intptr_t(kLine)>(hint.mpClosure);
}

// The coroutine under its key in the globals table, read in place (as
// lua_rawgeti and lua_tothread would, without the stack round trip, the
// array part first as the table's own lookup does): the reference keeps it
// alive, unless a script has let it go.
inline lua_State* CoroutineUnder(lua_State* main, int32_t ref)
{
    Table* globals = hvalue(gt(main));
    const TValue* value = unsigned(ref - 1) < unsigned(globals->sizearray) ? &globals->array[ref - 1]
                                                                             : luaH_getnum(globals, ref);
    return ttisthread(value) ? thvalue(value) : nullptr;
}

} // namespace

void ScriptManager::LinkThread(ScriptThread* thread)
{
    ScriptHost::State& host = Get();
    thread->mpPrev = host.mpLastThread;
    thread->mpNext = nullptr;
    if (host.mpLastThread != nullptr)
        host.mpLastThread->mpNext = thread;
    else
        host.mpFirstThread = thread;
    host.mpLastThread = thread;
    ++host.mThreadCount;
}

void ScriptManager::UnlinkThread(ScriptThread* thread)
{
    ScriptHost::State& host = Get();
    if (thread->mpPrev != nullptr)
        thread->mpPrev->mpNext = thread->mpNext;
    else
        host.mpFirstThread = thread->mpNext;
    if (thread->mpNext != nullptr)
        thread->mpNext->mpPrev = thread->mpPrev;
    else
        host.mpLastThread = thread->mpPrev;
    thread->mpPrev = thread->mpNext = nullptr;
    --host.mThreadCount;
}

Ptr<ScriptThread> ScriptManager::CreateThread(lua_State* L, int index)
{
    ScriptHost::State& host = Get();
    const int top = lua_gettop(L);
    // No thread for a non-function: nothing is created or resumed.
    if (host.mpMain == nullptr || !lua_isfunction(L, index)) {
        lua_settop(L, index - 1);
        return Ptr<ScriptThread>();
    }
    lua_checkstack(L, top - index + 8);
    ScriptHost::PushRef(L, host.mCreateCoroutineRef);
    lua_pushvalue(L, index);
    if (lua_pcall(L, 1, LUA_MULTRET, 0) != 0 || !lua_isthread(L, -1)) {
        lua_settop(L, index - 1);
        return Ptr<ScriptThread>();
    }
    lua_settop(L, top + 1);
    const int coroutine = top + 1;

    Ptr<ScriptThread> thread(new ScriptThread());
    thread->mState = ScriptThread::eExecutingThread;
    thread->mFunctionIndex = index;
    thread->mArgumentCount = top - index;
    LinkThread(thread.Get());

    lua_pushvalue(L, coroutine);
    XMove(L, host.mpMain, 1);
    thread->mCoroutineRef = luaL_ref(host.mpMain, LUA_GLOBALSINDEX);

    ScriptHost::PushRef(L, host.mResumeRef);
    lua_pushvalue(L, coroutine);
    for (int i = index + 1; i <= top; ++i)
        lua_pushvalue(L, i);

    host.mpRunningThread = thread.Get();
    host.mpRunningCoroutine = lua_tothread(L, coroutine);

    for (int i = index; i <= coroutine; ++i)
        lua_remove(L, index);
    return thread;
}

Ptr<ScriptThread> ScriptManager::StartThread(lua_State* L, int index)
{
    RunningThreadScope scope;
    Ptr<ScriptThread> thread = CreateThread(L, index);
    if (thread)
        ContinueThread(L);
    return thread;
}

void ScriptManager::ContinueThread(lua_State* L)
{
    ScriptHost::State& host = Get();
    ScriptThread* thread = host.mpRunningThread;
    if (thread == nullptr)
        return;
    // CreateThread left the resume, the coroutine and the arguments on top.
    const int index = lua_gettop(L) - thread->mArgumentCount - 1;
    lua_State* coroutine = index >= 1 ? lua_tothread(L, index + 1) : nullptr;
    if (coroutine == nullptr)
        return;
    // The command's own thread only: a thread it starts reports its failure.
    String* kept = host.mpStartFailure;
    host.mpStartFailure = nullptr;
    lua_pcall(L, thread->mArgumentCount + 1, LUA_MULTRET, 0);
    ReportThreadFailure(L, index, lua_gettop(L) - index + 1, kept);
    if (lua_status(coroutine) != LUA_YIELD) {
        thread->mState = ScriptThread::eDeadThread;
        host.mbDeadThreads = true;
    }
    if (lua_gettop(L) >= index)
        lua_remove(L, index);
}

[[gnu::always_inline]] inline lua_State* ScriptManager::ResumeHeldThread(ScriptHost::State& host, ScriptThread* thread,
                                                                         int n, const RunningThreadScope& saved)
{
    // A script of an earlier thread in the walk may have closed the state.
    lua_State* main = host.mpMain;
    if (main == nullptr)
        return nullptr;
    // The stack as the resume found it; a script that leaves it otherwise
    // (or grows it) has it set back.
    const StkId base = main->base, top = main->top;
    // The memory-low test; its answer cannot matter while a burst waits. No
    // burst is in progress when none waits, and with memory not low the
    // burst's call would do nothing. The burst's finalizers run as the
    // resume's caller did.
    if (!ScriptHost::FrameClock::BurstWaits() && ScriptMemory::IsLow()) {
        saved.Restore();
        CollectGarbage(0);
    }
    lua_State* coroutine = CoroutineUnder(main, thread->mCoroutineRef);
    if (coroutine == nullptr) {
        lua_settop(main, int(top - base) - n);
        return nullptr;
    }
    host.mpRunningThread = thread;
    host.mpRunningCoroutine = coroutine;
    const bool yielded = ResumeCoroutine(main, coroutine, n);
    if (!yielded) {
        thread->mState = ScriptThread::eDeadThread;
        host.mbDeadThreads = true;
    }
    if (n != 0 || main->top != top)
        lua_settop(main, int(top - base) - n);
    return yielded ? coroutine : nullptr;
}

void ScriptManager::ResumeThread(ScriptThread* thread, int n)
{
    ScriptHost::State& host = Get();
    if (host.mpMain == nullptr)
        return;
    if (thread == nullptr || thread->mCoroutineRef < 0) {
        DropValues(n);
        return;
    }
    Ptr<ScriptThread> keep(thread);
    const RunningThreadScope saved(host);
    ResumeHeldThread(host, thread, n, saved);
}

void ScriptManager::SleepThread(ScriptThread* thread)
{
    if (thread == nullptr)
        return;
    if (thread->IsNotAllowedToSleep())
        ConsoleLog(0, "ScriptError") << GetCurrentCallerLocation() << "This thread is not allowed to sleep!\n";
    const ScriptThread::State state = thread->mState;
    if (state != ScriptThread::eExecutingThread && state != ScriptThread::eSleepingThread)
        return;
    if (state == ScriptThread::eExecutingThread || (thread->mFlags & ScriptThread::kTimedSleep) == 0)
        thread->mRemainingSleep = 0.0f;
    ++thread->mWaitCount;
    thread->mState = ScriptThread::eSleepingThread;
}

void ScriptManager::SleepForSeconds(ScriptThread* thread, float seconds)
{
    if (thread == nullptr)
        return;
    SleepThread(thread);
    thread->SetSleepTime(seconds);
}

void ScriptManager::WaitForSleepHandler(ScriptThread* thread, ScriptSleepHandler* handler)
{
    ScriptSleepHandlerPtr owned(handler);
    if (thread == nullptr)
        return;
    SleepThread(thread);
    thread->SetSleepHandler(std::move(owned));
}

void ScriptManager::WakeThread(ScriptThread* thread, int n)
{
    if (thread == nullptr || thread->mState != ScriptThread::eSleepingThread) {
        DropValues(n);
        return;
    }
    if (--thread->mWaitCount > 0) {
        DropValues(n);
        return;
    }
    thread->mWaitCount = 0;
    thread->mSleepHandler.reset();
    thread->mState = ScriptThread::eExecutingThread;
    ResumeThread(thread, n);
}

int ScriptManager::YieldCurrentThread(lua_State* L)
{
    return lua_yield(L, 0);
}

bool ScriptManager::CanSuspend(lua_State* L)
{
    return L != nullptr && Get().mpRunningThread != nullptr && Get().mpRunningCoroutine == L &&
           L->nCcalls <= L->baseCcalls;
}

bool ScriptManager::MayYield()
{
    return Z4FastTempAllocator::IsArenaAllocated();
}

namespace {

// Out of ScriptYield's way: its own path then keeps nothing across a call.
[[gnu::noinline, gnu::cold]] int ReportSleepAndYield(lua_State* L)
{
    ScriptManager::ReportScriptError(L, "This thread is not allowed to sleep!\n");
    return lua_yield(L, 0);
}

} // namespace

int ScriptManager::ScriptYield(lua_State* L)
{
    if (!CanSuspend(L) || !MayYield())
        return lua_gettop(L);
    if (Get().mpRunningThread->IsNotAllowedToSleep())
        return ReportSleepAndYield(L);
    // lua_yield of nothing, whose own test of the C calls above is passed:
    // the stack's slots below its top are kept, the coroutine suspended.
    L->base = L->top;
    L->status = LUA_YIELD;
    return -1;
}

void ScriptManager::WakeAllThreads()
{
    for (ScriptThread* thread = Get().mpFirstThread; thread != nullptr;) {
        Ptr<ScriptThread> keep(thread);
        WakeThread(thread, 0);
        thread = thread->mpNext;
    }
}

void ScriptManager::SleepAllThreads()
{
    for (ScriptThread* thread = Get().mpFirstThread; thread != nullptr; thread = thread->mpNext)
        SleepThread(thread);
}

void ScriptManager::KillThread(ScriptThread* thread)
{
    if (thread != nullptr) {
        thread->mState = ScriptThread::eDeadThread;
        Get().mbDeadThreads = true;
    }
}

[[gnu::always_inline]] inline WalkHint ScriptManager::WalkThread(ScriptHost::State& host, ScriptThread* thread,
                                                                  float dt, const RunningThreadScope& walk)
{
    // Held, so a sweep from inside a script cannot delete it under us.
    Ptr<ScriptThread> keep(thread);
    // A thread that runs next frame from its yield is fetched with its
    // coroutine, any other by itself.
    if (thread->mState == ScriptThread::eExecutingThread && thread->mCoroutineRef >= 0) {
        lua_State* yielded = ResumeHeldThread(host, thread, 0, walk);
        return yielded != nullptr && thread->mState == ScriptThread::eExecutingThread ? ResumeAt(thread, yielded)
                                                                                      : ThreadOnly(thread);
    }
    if (thread->mState == ScriptThread::eSleepingThread) {
        walk.Restore();
        UpdateSleepingThread(thread, dt);
    }
    return ThreadOnly(thread);
}

void ScriptManager::UpdateSleepingThread(ScriptThread* thread, float dt)
{
    if (thread->mSleepHandler) {
        thread->mSleepHandler->Update();
        if (thread->mSleepHandler->IsDone()) {
            ScriptSleepHandlerPtr handler = std::move(thread->mSleepHandler);
            const int n = PushSleepHandlerResults(handler.get());
            handler.reset();
            WakeThread(thread, n);
        }
    } else if ((thread->mFlags & ScriptThread::kTimedSleep) != 0) {
        thread->mRemainingSleep -= dt;
        if (thread->mRemainingSleep <= 0.0f) {
            thread->mRemainingSleep = 0.0f;
            thread->mFlags &= ~ScriptThread::kTimedSleep;
            WakeThread(thread, 0);
        }
    }
}

void ScriptManager::Update(float dt)
{
    ScriptHost::State& host = Get();
    CollectGarbage(0);
    if (!host.mPendingScript.empty()) {
        const String name = host.mPendingScript;
        host.mPendingScript = String();
        Initialize();
        host.mStartingScript = String();
        if (!DoLoad(name)) {
            // The new state runs nothing: the engine is told (TakeFailedLoad).
            host.mFailedScript = name;
            host.mFailedReason = host.mLoadFailure;
            host.mFailedScene = String();
        } else {
            host.mStartingScript = name;
        }
    } else if (host.mpMain == nullptr) {
        Initialize();
    }
    if (host.mpMain == nullptr)
        return;

    const ScriptHost::FrameClock clock;
    // The threads, their coroutines, call records, stacks and closures lie
    // apart on the heap, and after the wait for the next frame few of them
    // are in the caches. Each is fetched some threads ahead, from where the
    // last frame's walk found them; the list is walked as it is.
    // Taken for the walk: a script's nested walk records its own. The
    // threads the last walk saw are fetched ahead from its record, which
    // this walk writes over as it goes; any past them are added to it.
    std::vector<WalkHint> hints = std::move(host.mWalkHints);
    {
        // Saved once for the walk: a resume leaves its thread the running
        // one, and whatever else of the walk runs a script puts this back
        // first.
        const RunningThreadScope walk(host);
        WalkHint* next = hints.data();
        WalkHint* const end = next + (hints.size() > size_t(kThreadAhead) ? hints.size() - kThreadAhead : 0);
        ScriptThread* thread = host.mpFirstThread;
        for (; next != end && thread != nullptr; ++next) {
            FetchAhead(next);
            *next = WalkThread(host, thread, dt, walk);
            thread = thread->mpNext;
        }
        hints.resize(size_t(next - hints.data()));
        for (; thread != nullptr; thread = thread->mpNext)
            hints.push_back(WalkThread(host, thread, dt, walk));
        hints.insert(hints.end(), kThreadAhead, ThreadOnly(nullptr));
    }
    host.mWalkHints = std::move(hints);
    SweepDeadThreads();
}

void ScriptManager::SweepDeadThreads()
{
    ScriptHost::State& host = Get();
    if (host.mbDeadThreads) {
        host.mbDeadThreads = false;
        for (ScriptThread* thread = host.mpFirstThread; thread != nullptr;) {
            ScriptThread* next = thread->mpNext;
            if (thread->mState == ScriptThread::eDeadThread) {
                if (thread->mRefCount != 0) {
                    ConsoleLog(0) << "Dead thread still referenced! Refs: " << thread->mRefCount << " id: " << "\n";
                    // Swept again once let go.
                    host.mbDeadThreads = true;
                } else {
                    DestroyThread(thread);
                }
            }
            thread = next;
        }
    }
    CollectGarbage(0);
}

void ScriptManager::DestroyThread(ScriptThread* thread)
{
    ScriptHost::State& host = Get();
    lua_State* main = host.mpMain;
    UnlinkThread(thread);
    thread->mSleepHandler.reset();
    if (main != nullptr && thread->mCoroutineRef >= 0)
        luaL_unref(main, LUA_GLOBALSINDEX, thread->mCoroutineRef);
    thread->mCoroutineRef = -1;
    thread->mState = ScriptThread::eDeadThread;
    ReleaseScriptObject(thread);
}

void ScriptManager::ReleaseScriptObject(ScriptThread* thread)
{
    lua_State* main = Get().mpMain;
    if (main != nullptr && thread->mDatumRef >= 0) {
        // The datum may still be held by a script: its collection deletes us.
        luaL_unref(main, LUA_GLOBALSINDEX, thread->mDatumRef);
        thread->mDatumRef = -1;
        thread->mbHandedToCollector = true;
        return;
    }
    if (thread->mbHandedToCollector)
        return;
    // Only a shutdown destroys a thread still held; leaking it beats leaving
    // its holders a freed object.
    if (thread->mRefCount == 0)
        delete thread;
}

ScriptThread* ScriptManager::GetRunningThread()
{
    return Get().mpRunningThread;
}

lua_State* ScriptManager::GetRunningCoroutine()
{
    return Get().mpRunningCoroutine;
}

ScriptThread* ScriptManager::GetFirstThread()
{
    return Get().mpFirstThread;
}

ScriptThread* ScriptManager::GetNextThread(ScriptThread* thread)
{
    return thread != nullptr ? thread->mpNext : nullptr;
}

int32_t ScriptManager::GetNumThreads()
{
    return Get().mThreadCount;
}

void ScriptManager::PushThread(lua_State* L, ScriptThread* thread)
{
    lua_State* main = Get().mpMain;
    if (main == nullptr || thread == nullptr || thread->mbHandedToCollector) {
        lua_pushnil(L);
        return;
    }
    if (thread->mDatumRef < 0) {
        auto** block = static_cast<ScriptThread**>(lua_newuserdata(main, sizeof(ScriptThread*)));
        *block = thread;
        if (luaL_newmetatable(main, kThreadMetaTable)) {
            lua_pushcfunction(main, &CollectThreadDatum);
            lua_setfield(main, -2, "__gc");
        }
        lua_setmetatable(main, -2);
        thread->mDatumRef = luaL_ref(main, LUA_GLOBALSINDEX);
    }
    lua_checkstack(L, 2);
    ScriptHost::PushRef(L, thread->mDatumRef);
}

ScriptThread* ScriptManager::ToThread(lua_State* L, int index)
{
    if (Get().mpMain == nullptr || lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(ScriptThread*))
        return nullptr;
    if (!lua_getmetatable(L, index))
        return nullptr;
    luaL_getmetatable(L, kThreadMetaTable);
    const bool isThread = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    if (!isThread)
        return nullptr;
    return *static_cast<ScriptThread**>(lua_touserdata(L, index));
}

int ScriptManager::CollectThreadDatum(lua_State* L)
{
    auto** block = static_cast<ScriptThread**>(lua_touserdata(L, 1));
    if (block == nullptr || *block == nullptr)
        return 0;
    ScriptThread* thread = *block;
    *block = nullptr;
    if (thread->mbHandedToCollector) {
        if (thread->mRefCount == 0)
            delete thread;
    }
    else
        thread->mDatumRef = -1; // only reached when the state closes
    return 0;
}
