// A manual-reset event: once set, it stays signalled to every waiter until it
// is reset.
#pragma once

#include "platform/os/OsWait.h"

#include <condition_variable>
#include <mutex>

class OsEvent {
public:
    explicit OsEvent(bool signalled = false) : mbSignalled(signalled) {}
    OsEvent(const OsEvent&) = delete;
    OsEvent& operator=(const OsEvent&) = delete;

    void Set();
    void Reset();
    OS::WaitResult Wait(uint32_t milliseconds);
    bool IsSet();

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mbSignalled;
};
