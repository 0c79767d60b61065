/*
 * Counts free places under a mutex and lets waiters sleep on a condition until Release adds some.
 */
#include "platform/os/OsSemaphore.h"

#include "platform/os/OsConditionWait.h"

OsSemaphore::OsSemaphore(int32_t initialCount, int32_t maxCount)
    : mMaxCount(maxCount < 1 ? 1 : maxCount)
{
    mCount = initialCount < 0 ? 0 : (initialCount > mMaxCount ? mMaxCount : initialCount);
}

OS::WaitResult OsSemaphore::Wait(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(mMutex);
    OS::WaitResult result = OS::WaitForCondition(mCondition, lock, milliseconds, [this] { return mCount > 0; });
    // Still under the lock that saw the count above 0, so no two waiters take the same one.
    if (result == OS::WaitResult::Signalled)
        --mCount;
    return result;
}

bool OsSemaphore::Release(int32_t count)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Subtracting avoids overflow: with 3 of 5, adding 2 passes and 3 is refused.
    if (count < 1 || count > mMaxCount - mCount)
        return false;
    mCount += count;
    if (count == 1)
        mCondition.notify_one();
    else
        mCondition.notify_all();
    return true;
}

int32_t OsSemaphore::GetCount()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCount;
}
