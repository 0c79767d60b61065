/*
 * Forwards to an OsSemaphore that it owns; when its allocation fails the pointer is null, and the
 * object behaves as if closed.
 */
#include "core/Semaphore.h"

#include "platform/os/OsSemaphore.h"

#include <new>

Semaphore::Semaphore(int32_t initialCount)
    : mpSemaphore(new (std::nothrow) OsSemaphore(initialCount, kMaxCount))
{
}

Semaphore::~Semaphore()
{
    Close();
}

void Semaphore::Wait()
{
    if (mpSemaphore)
        mpSemaphore->Wait(OS::kWaitInfinite);
}

bool Semaphore::TryWait()
{
    return mpSemaphore && mpSemaphore->Wait(0) == OS::WaitResult::Signalled;
}

bool Semaphore::Release(int32_t count)
{
    return mpSemaphore && mpSemaphore->Release(count);
}

void Semaphore::Close()
{
    delete mpSemaphore;
    // Null lets the destructor call Close again without a second delete.
    mpSemaphore = nullptr;
}
