/*
 * A recursive lock over a plain mutex: the stored owner tag tells a re-entering thread from a
 * waiter, and the recursion count, changed only by the holder, decides when the mutex is released.
 */
#include "platform/os/CriticalSection.h"

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// A distinct non-zero tag per live thread: the address of a thread-local.
uintptr_t ThreadTag()
{
    static thread_local char tTag;
    return reinterpret_cast<uintptr_t>(&tTag);
}

inline void CpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

void CriticalSection::Acquired(uintptr_t self)
{
    mOwner.store(self, std::memory_order_relaxed);
    mRecursion = 1;
}

void CriticalSection::Enter()
{
    const uintptr_t self = ThreadTag();
    // Only this thread can have stored its own tag.
    if (mOwner.load(std::memory_order_relaxed) == self) {
        ++mRecursion;
        return;
    }
    // A spin count of 0 skips the loop and blocks at once; every 64th pass also yields.
    for (int i = 0; i < mSpinCount; ++i) {
        if (mOwner.load(std::memory_order_relaxed) == 0 && mMutex.try_lock()) {
            Acquired(self);
            return;
        }
        CpuPause();
        if ((i & 63) == 63)
            std::this_thread::yield();
    }
    mMutex.lock();
    Acquired(self);
}

bool CriticalSection::TryEnter()
{
    const uintptr_t self = ThreadTag();
    if (mOwner.load(std::memory_order_relaxed) == self) {
        ++mRecursion;
        return true;
    }
    if (!mMutex.try_lock())
        return false;
    Acquired(self);
    return true;
}

void CriticalSection::Leave()
{
    if (--mRecursion == 0) {
        // Cleared while the mutex is still held: after the unlock, this store could wipe out the
        // tag the next owner has just written.
        mOwner.store(0, std::memory_order_relaxed);
        mMutex.unlock();
    }
}
