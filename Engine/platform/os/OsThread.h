// Threads as the engine uses them: start a routine with one datum, wait for
// its end with a time-out, and a few facts about the calling thread.
#pragma once

#include "platform/os/OsWait.h"

#include <cstdint>

namespace OS {

using ThreadRoutine = int (*)(void* datum);

// A started thread. The handle turns signalled when the routine has returned
// and stays so; any number of waits may look at it until it is closed. A
// wait that sees it signalled returns once the thread is gone: its end calls
// have run and what it held is given back.
struct ThreadHandle;

// Null when the system cannot start another thread.
ThreadHandle* StartThread(ThreadRoutine routine, void* datum);

// Failed for a null handle.
WaitResult WaitForThread(ThreadHandle* handle, uint32_t milliseconds);

// Waits until every one of the threads has ended; the time-out covers the
// whole wait. Any number of handles; none is signalled at once. A null handle
// fails the wait.
WaitResult WaitForThreads(ThreadHandle* const* handles, int32_t count, uint32_t milliseconds);

// True once the thread's routine has returned.
bool HasThreadEnded(const ThreadHandle* handle);

// Gives the handle back. The thread is neither waited for nor stopped; it
// runs on and cleans up after itself (unless a wait has seen it gone). Null
// is ignored.
void CloseThread(ThreadHandle* handle);

// Never 0, unique among the threads alive in the process.
uint32_t GetCurrentThreadId();

// 0 gives the rest of the time slice to other threads.
void SleepMs(uint32_t milliseconds);

// Calls attempt until it answers true, sleeping pauseMs between calls, for
// as long as milliseconds have not passed since the first call (on the
// millisecond clock); whether it answered true.
bool RetryFor(uint32_t milliseconds, uint32_t pauseMs, bool (*attempt)(void* datum), void* datum);

// Processors the process may run on; at least 1.
int32_t GetProcessorCount();

// Calls routine(datum) once when the calling thread ends, after its start
// routine has returned. Not called for the process's first thread, whose data
// lives until the process exits. A second call on the same thread replaces
// the first; a null routine cancels it.
void CallAtThreadEnd(void (*routine)(void* datum), void* datum);

} // namespace OS
