/*
 * Forwards signalling and waiting to one owned OsEvent, which exists only between Create and
 * Close.
 */
#include "core/EventWin32.h"

#include "platform/os/OsEvent.h"

#include <new>

EventWin32::~EventWin32()
{
    Close();
}

void EventWin32::Create()
{
    Close();
    // If allocation fails the pointer stays null, and Wait then returns at once.
    mpEvent = new (std::nothrow) OsEvent(false);
}

void EventWin32::Set()
{
    if (mpEvent)
        mpEvent->Set();
}

void EventWin32::Reset()
{
    if (mpEvent)
        mpEvent->Reset();
}

void EventWin32::Wait()
{
    if (mpEvent)
        mpEvent->Wait(OS::kWaitInfinite);
}

void EventWin32::Close()
{
    delete mpEvent;
    // Lets the destructor call Close again without a double delete.
    mpEvent = nullptr;
}

bool EventWin32::IsSignaled() const
{
    return mpEvent && mpEvent->IsSet();
}
