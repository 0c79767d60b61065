#include "platform/os/CriticalSection.h"

#include <thread>

void CriticalSection::Enter()
{
    for (int i = 0; i < mSpinCount; ++i) {
        if (mMutex.try_lock())
            return;
        if ((i & 63) == 63)
            std::this_thread::yield();
    }
    mMutex.lock();
}

bool CriticalSection::TryEnter()
{
    return mMutex.try_lock();
}

void CriticalSection::Leave()
{
    mMutex.unlock();
}
