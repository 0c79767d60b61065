#include "platform/os/OsEvent.h"

#include "platform/os/OsConditionWait.h"

void OsEvent::Set()
{
    // Notified under the lock: a waiter that returns may destroy the event at
    // once, and must not find a notification still in progress.
    std::lock_guard<std::mutex> lock(mMutex);
    mbSignalled = true;
    mCondition.notify_all();
}

void OsEvent::Reset()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mbSignalled = false;
}

OS::WaitResult OsEvent::Wait(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(mMutex);
    return OS::WaitForCondition(mCondition, lock, milliseconds, [this] { return mbSignalled; });
}

bool OsEvent::IsSet()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mbSignalled;
}
