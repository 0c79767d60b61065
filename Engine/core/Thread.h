// Threads of the engine: the main-thread record, Thread (one routine with one
// datum on a thread of its own) and waits for a set of threads.
#pragma once

#include "core/DCArray.h"
#include "core/Ptr.h"

#include <cstdint>

namespace OS {
struct ThreadHandle;
}

// A time-out that never runs out.
constexpr uint32_t kThreadWaitInfinite = 0xFFFFFFFFu;

// The first step of engine start-up: makes the main thread's temp-arena
// record current, records the calling thread as the main thread and opens and
// closes an open allocation so the large temp arena exists from then on.
void InitMainThread();
// False until InitMainThread has run.
bool IsMainThread();

class Thread {
public:
    using Routine = int (*)(void* userData);

    static constexpr int32_t kIndexCount = 32;
    static constexpr int32_t kFirstIndex = 2;

    Thread(Routine routine, void* userData);
    // Closes the handle; neither waits for nor stops the thread. The running
    // thread keeps nothing of this object, so destroying it early is safe.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // A Thread starts at most once: false when it has been started before,
    // and when the system refuses a new thread.
    bool Start();

    // 1 when the thread has ended or was never started, 0 on time-out, -1 when
    // the wait fails. After 1 the thread is gone: what it frees on its way
    // out (per-thread values, thread-end calls) has been freed.
    int Wait(uint32_t milliseconds);

    static void Sleep(uint32_t milliseconds);

    // From 0 to 31, handed out in construction order: 2, 3, ... 31, 0, 1, 2.
    int32_t GetIndex() const { return mIndex; }
    // From a successful Start until the routine has returned and the thread's
    // per-thread values are destroyed.
    bool IsRunning() const;

private:
    friend int WaitForThreads(DCArray<Ptr<Thread>>& threads, uint32_t milliseconds);

    // What the started thread needs; its own copy, so it never reaches back
    // into the Thread object.
    struct StartData {
        Routine mRoutine;
        void* mpUserData;
    };

    static int EntryPoint(void* startData);

    OS::ThreadHandle* mpHandle = nullptr;
    int32_t mIndex;
    Routine mRoutine;
    void* mpUserData;
};

// 1 when every started thread of the array has ended (or none needs waiting),
// 0 on time-out, -1 on failure. Null entries are skipped.
int WaitForThreads(DCArray<Ptr<Thread>>& threads, uint32_t milliseconds);
