#include "core/Thread.h"

#include "core/TempArena.h"
#include "core/TlsPtr.h"
#include "platform/os/OsThread.h"

#include <atomic>
#include <new>
#include <vector>

namespace {

constinit std::atomic<uint32_t> sMainThreadId{0};

// Indices run modulo 32 from 2; a 32-bit counter wraps on a multiple of 32,
// so the sequence has no seam.
constinit std::atomic<uint32_t> sNextThreadIndex{Thread::kFirstIndex};

int WaitResultCode(OS::WaitResult result)
{
    switch (result) {
    case OS::WaitResult::Signalled:
        return 1;
    case OS::WaitResult::TimedOut:
        return 0;
    default:
        return -1;
    }
}

} // namespace

void InitMainThread()
{
    SetCurrentTempArenaRecord(GetMainThreadTempArenaRecord());
    sMainThreadId.store(OS::GetCurrentThreadId(), std::memory_order_release);
    if (!Z4FastTempAllocator::IsOpenAllocInProgress()) {
        Z4FastTempAllocator::BeginOpenAlloc();
        Z4FastTempAllocator::EndOpenAlloc();
    }
}

bool IsMainThread()
{
    return OS::GetCurrentThreadId() == sMainThreadId.load(std::memory_order_acquire);
}

Thread::Thread(Routine routine, void* userData)
    : mIndex(static_cast<int32_t>(sNextThreadIndex.fetch_add(1, std::memory_order_relaxed) % kIndexCount)),
      mRoutine(routine),
      mpUserData(userData)
{
}

Thread::~Thread()
{
    OS::CloseThread(mpHandle);
    mpHandle = nullptr;
}

bool Thread::Start()
{
    if (mpHandle != nullptr || mRoutine == nullptr)
        return false;
    StartData* data = new (std::nothrow) StartData{mRoutine, mpUserData};
    if (data == nullptr)
        return false;
    mpHandle = OS::StartThread(EntryPoint, data);
    if (mpHandle == nullptr) {
        delete data;
        return false;
    }
    return true;
}

int Thread::Wait(uint32_t milliseconds)
{
    if (mpHandle == nullptr)
        return 1;
    return WaitResultCode(OS::WaitForThread(mpHandle, milliseconds));
}

void Thread::Sleep(uint32_t milliseconds)
{
    OS::SleepMs(milliseconds);
}

bool Thread::IsRunning() const
{
    return mpHandle != nullptr && !OS::HasThreadEnded(mpHandle);
}

int Thread::EntryPoint(void* startData)
{
    StartData data = *static_cast<StartData*>(startData);
    delete static_cast<StartData*>(startData);
    // Per-thread values start out empty on a new thread by construction; the
    // ones this routine creates are destroyed before waiters see the thread
    // end.
    int result = data.mRoutine(data.mpUserData);
    TlsPtrBase::DestroyCurrentThreadValues();
    return result;
}

int WaitForThreads(DCArray<Ptr<Thread>>& threads, uint32_t milliseconds)
{
    std::vector<OS::ThreadHandle*> handles;
    // Ended ones too: the wait takes in what they give back on their way out.
    for (Ptr<Thread>& thread : threads)
        if (thread && thread->mpHandle != nullptr)
            handles.push_back(thread->mpHandle);
    if (handles.empty())
        return 1;
    return WaitResultCode(OS::WaitForThreads(handles.data(), static_cast<int32_t>(handles.size()), milliseconds));
}
