// What a wait on one of the OS layer's waitable objects (threads, semaphores,
// events) ends with.
#pragma once

#include <cstdint>

namespace OS {

// A time-out that never runs out.
constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

enum class WaitResult {
    Signalled,
    TimedOut,
    Failed,
};

} // namespace OS
