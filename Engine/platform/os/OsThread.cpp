/*
 * Wraps POSIX threads in a counted handle that the starter and the new thread both hold.
 * StartThread passes the handle to ThreadStart, which runs the routine, marks its end under mMutex
 * and drops its half; a wait sleeps on that mark and then joins, and CloseThread detaches when no
 * wait has joined. CallAtThreadEnd works apart from the handle, through a pthread key whose
 * destructor runs the call kept in thread-local storage.
 */
#include "platform/os/OsThread.h"

#include "platform/os/OsConditionWait.h"
#include "platform/os/OsTime.h"

#include <atomic>
#include <cerrno>
#include <new>

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace OS {

// Shared by the handle's owner and the running thread; whichever lets go
// last frees it, so closing a handle never stops or outlives the thread.
// The thread is joined by the first wait that sees its routine end: what the
// thread frees on its way out (its end calls, its per-thread values, its half
// of this handle) is freed when that wait returns, not some time later while
// the waiter goes on. A handle closed unjoined lets its thread go (detached).
struct ThreadHandle {
    ThreadRoutine mRoutine = nullptr;
    void* mpDatum = nullptr;
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mbEnded = false;
    // One reference for the owner, dropped by CloseThread, and one for the thread, dropped at the
    // end of ThreadStart.
    std::atomic<int32_t> mReferences{2};
    pthread_t mThread{};
    // Apart from mMutex, so that a pthread_join still waiting for the thread's way out does not
    // hold up HasThreadEnded.
    std::mutex mJoinMutex;
    // Set once the thread is joined or detached; pthreads allows only one of the two, and only
    // once.
    bool mbJoined = false;
};

namespace {

void ReleaseHandle(ThreadHandle* handle)
{
    if (handle->mReferences.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete handle;
}

// The routine has returned; only the thread's way out is left.
void Join(ThreadHandle* handle)
{
    std::lock_guard<std::mutex> lock(handle->mJoinMutex);
    // A second waiter blocks on the mutex until the first join is done, then finds the flag set
    // and returns.
    if (!handle->mbJoined)
        handle->mbJoined = pthread_join(handle->mThread, nullptr) == 0;
}

void* ThreadStart(void* data)
{
    ThreadHandle* handle = static_cast<ThreadHandle*>(data);
    handle->mRoutine(handle->mpDatum);
    {
        // Flag and notification share the mutex with the waiter's test, so an end that falls
        // between that test and the sleep is not missed.
        std::lock_guard<std::mutex> lock(handle->mMutex);
        handle->mbEnded = true;
        handle->mCondition.notify_all();
    }
    ReleaseHandle(handle);
    return nullptr;
}

struct ThreadEndCall {
    void (*mRoutine)(void*);
    void* mpDatum;
};

constinit thread_local ThreadEndCall tThreadEndCall = {nullptr, nullptr};
constinit thread_local uint32_t tThreadId = 0;

pthread_key_t sThreadEndKey;
pthread_once_t sThreadEndKeyOnce = PTHREAD_ONCE_INIT;

void RunThreadEndCall(void* data)
{
    ThreadEndCall* call = static_cast<ThreadEndCall*>(data);
    void (*routine)(void*) = call->mRoutine;
    // Cleared before the call, so that a routine which itself calls CallAtThreadEnd leaves its new
    // entry standing for the next round of key destructors.
    call->mRoutine = nullptr;
    if (routine)
        routine(call->mpDatum);
}

void CreateThreadEndKey()
{
    pthread_key_create(&sThreadEndKey, RunThreadEndCall);
}

} // namespace

ThreadHandle* StartThread(ThreadRoutine routine, void* datum)
{
    if (routine == nullptr)
        return nullptr;
    ThreadHandle* handle = new (std::nothrow) ThreadHandle;
    if (handle == nullptr)
        return nullptr;
    handle->mRoutine = routine;
    handle->mpDatum = datum;

    if (pthread_create(&handle->mThread, nullptr, ThreadStart, handle) != 0) {
        // No thread exists to drop the second reference, so the handle is deleted outright.
        delete handle;
        return nullptr;
    }
    return handle;
}

WaitResult WaitForThread(ThreadHandle* handle, uint32_t milliseconds)
{
    return WaitForThreads(&handle, 1, milliseconds);
}

WaitResult WaitForThreads(ThreadHandle* const* handles, int32_t count, uint32_t milliseconds)
{
    if (count < 0 || (count > 0 && handles == nullptr))
        return WaitResult::Failed;
    for (int32_t i = 0; i < count; ++i)
        if (handles[i] == nullptr)
            return WaitResult::Failed;

    // One deadline for the whole list: with 100 ms and a first thread that takes 70, the second
    // has 30 left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (int32_t i = 0; i < count; ++i) {
        ThreadHandle* handle = handles[i];
        std::unique_lock<std::mutex> lock(handle->mMutex);
        auto ended = [handle] { return handle->mbEnded; };
        if (milliseconds == kWaitInfinite)
            handle->mCondition.wait(lock, ended);
        else if (!handle->mCondition.wait_until(lock, deadline, ended))
            return WaitResult::TimedOut;
        // The thread has set its mark by now; the join needs only mJoinMutex.
        lock.unlock();
        Join(handle);
    }
    return WaitResult::Signalled;
}

bool HasThreadEnded(const ThreadHandle* handle)
{
    if (handle == nullptr)
        return false;
    ThreadHandle* mutableHandle = const_cast<ThreadHandle*>(handle);
    std::lock_guard<std::mutex> lock(mutableHandle->mMutex);
    return mutableHandle->mbEnded;
}

void CloseThread(ThreadHandle* handle)
{
    if (handle == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(handle->mJoinMutex);
        if (!handle->mbJoined)
            pthread_detach(handle->mThread);
        handle->mbJoined = true;
    }
    ReleaseHandle(handle);
}

uint32_t GetCurrentThreadId()
{
    if (tThreadId == 0)
        tThreadId = static_cast<uint32_t>(gettid());
    return tThreadId;
}

void SleepMs(uint32_t milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // 2500 ms becomes 2 s and 500000000 ns; tv_nsec has to stay below one second.
    timespec remaining = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal ends the sleep early with the rest written to remaining, so the loop sleeps just
    // that rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

bool RetryFor(uint32_t milliseconds, uint32_t pauseMs, bool (*attempt)(void* datum), void* datum)
{
    const uint32_t start = GetMilliseconds();
    for (;;) {
        if (attempt(datum))
            return true;
        // The unsigned difference holds across the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        // As the test follows the attempt, 0 ms still gives one attempt.
        if (GetMilliseconds() - start >= milliseconds)
            return false;
        SleepMs(pauseMs);
    }
}

int32_t GetProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask comes first: a process bound to 4 of 16 processors gets 4.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int32_t>(online) : 1;
}

void CallAtThreadEnd(void (*routine)(void* datum), void* datum)
{
    pthread_once(&sThreadEndKeyOnce, CreateThreadEndKey);
    tThreadEndCall = {routine, datum};
    // The key's destructor is skipped for a null value, which is how a null routine cancels the
    // call.
    pthread_setspecific(sThreadEndKey, routine ? &tThreadEndCall : nullptr);
}

} // namespace OS
