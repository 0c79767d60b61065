// ScriptThread: the engine's side of a script thread (a coroutine of the main
// state). The host keeps every thread in its thread list; Ptr<ScriptThread>
// counts engine holders only, and the host deletes a dead thread nobody holds.
// In scripts a thread is a user datum made by ScriptManager::PushThread.
#pragma once

#include "core/Ptr.h"
#include "script/SleepHandler.h"

#include <cstdint>
#include <utility>

struct lua_State;

class ScriptThread {
public:
    // The state word values of a thread.
    enum State : int32_t {
        eSleepingThread = 2,
        eExecutingThread = 3,
        eDeadThread = 4,
    };
    // Flag word bits.
    static constexpr uint32_t kTimedSleep = 0x1;
    static constexpr uint32_t kNotAllowedToSleep = 0x80;

    State GetState() const { return mState; }
    // "SleepingThread", "ExecutingThread" or "DeadThread".
    const char* GetTypeName() const;
    bool IsNotAllowedToSleep() const { return (mFlags & kNotAllowedToSleep) != 0; }
    void SetNotAllowedToSleep(bool on) { mFlags = on ? (mFlags | kNotAllowedToSleep) : (mFlags & ~kNotAllowedToSleep); }
    int32_t GetWaitCount() const { return mWaitCount; }
    float GetRemainingSleep() const { return mRemainingSleep; }
    int32_t GetRefCount() const { return mRefCount; }
    int32_t ModifyRefCount(int32_t delta) { return mRefCount += delta; }
    ScriptSleepHandler* GetSleepHandler() const { return mSleepHandler.get(); }
    // A timed sleep of that many seconds.
    void SetSleepTime(float seconds)
    {
        mFlags |= kTimedSleep;
        mRemainingSleep = seconds;
    }
    // The thread owns the handler from here on.
    void SetSleepHandler(ScriptSleepHandlerPtr handler) { mSleepHandler = std::move(handler); }

private:
    friend class ScriptManager;
    ScriptThread() = default;
    ~ScriptThread() = default;

    State mState = eExecutingThread;
    uint32_t mFlags = 0;
    int32_t mRefCount = 0;
    // Key of the coroutine in the globals table of the main state; -1 none.
    int32_t mCoroutineRef = -1;
    int32_t mFunctionIndex = 0;
    int32_t mArgumentCount = 0;
    int32_t mWaitCount = 0;
    float mRemainingSleep = 0.0f;
    // At most one; polled by Update while the thread sleeps.
    ScriptSleepHandlerPtr mSleepHandler;
    // Globals-table key of the thread's user datum; -1 until first pushed.
    // A destroyed thread with a datum is deleted when Lua collects the datum.
    int32_t mDatumRef = -1;
    bool mbHandedToCollector = false;
    // Host thread list, in the order threads entered it.
    ScriptThread* mpPrev = nullptr;
    ScriptThread* mpNext = nullptr;
};

template <>
struct PtrRefCountTraits<ScriptThread> {
    static constexpr PtrRefCountKind kKind = ePtrRefCountCounting;
};
