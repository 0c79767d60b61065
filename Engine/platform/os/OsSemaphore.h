// A counting semaphore with a maximum count.
#pragma once

#include "platform/os/OsWait.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

class OsSemaphore {
public:
    // The initial count is clamped to [0, maxCount]; a max count below 1
    // counts as 1.
    OsSemaphore(int32_t initialCount, int32_t maxCount);
    OsSemaphore(const OsSemaphore&) = delete;
    OsSemaphore& operator=(const OsSemaphore&) = delete;

    // Takes one from the count, waiting while it is 0.
    OS::WaitResult Wait(uint32_t milliseconds);

    // Adds count and wakes as many waiters. Refused (false, nothing changes)
    // for a count below 1 or one that would take the count above the maximum.
    bool Release(int32_t count);

    int32_t GetCount();

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    int32_t mCount;
    int32_t mMaxCount;
};
