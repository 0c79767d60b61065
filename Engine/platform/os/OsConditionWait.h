// Waits of the OS layer's waitable objects, shared by their implementations.
#pragma once

#include "platform/os/OsWait.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace OS {

// Waits on condition until ready() holds or the time-out runs out; ready()
// is tested under the lock.
template <class Ready>
WaitResult WaitForCondition(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                            uint32_t milliseconds, Ready ready)
{
    if (milliseconds == kWaitInfinite) {
        condition.wait(lock, ready);
        return WaitResult::Signalled;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    return condition.wait_until(lock, deadline, ready) ? WaitResult::Signalled : WaitResult::TimedOut;
}

} // namespace OS
