// A recursive lock that spins before it blocks, as the engine's shared state
// expects (the string pool, archives, file objects and job queues use 4000).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class CriticalSection {
public:
    static constexpr int kDefaultSpinCount = 4000;

    explicit CriticalSection(int spinCount = kDefaultSpinCount) : mSpinCount(spinCount) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Re-entrant: the owning thread may enter again and must leave as often.
    void Enter();
    bool TryEnter();
    void Leave();

    int GetSpinCount() const { return mSpinCount; }

private:
    void Acquired(uintptr_t self);

    std::mutex mMutex;
    // The owning thread's tag (0: free). Waiters spin reading it, so the
    // mutex's line is only written when it looks free.
    std::atomic<uintptr_t> mOwner{0};
    int mRecursion = 0;
    int mSpinCount;
};

// Holds a critical section for the lifetime of a scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& cs) : mCs(cs) { mCs.Enter(); }
    ~CriticalSectionLock() { mCs.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& mCs;
};
