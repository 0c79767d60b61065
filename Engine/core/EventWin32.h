// A manual-reset event: once set it stays signalled to every waiter until it
// is reset. Created not signalled.
#pragma once

class OsEvent;

class EventWin32 {
public:
    EventWin32() = default;
    // Closes the event when its owner has not.
    ~EventWin32();
    EventWin32(const EventWin32&) = delete;
    EventWin32& operator=(const EventWin32&) = delete;

    // A second Create replaces the event with a new one, not signalled.
    void Create();
    // Set, Reset and Wait do nothing before Create or after Close.
    void Set();
    void Reset();
    // Waits without a time-out.
    void Wait();
    void Close();

    // A zero-time test: true only while the event is set.
    bool IsSignaled() const;

private:
    OsEvent* mpEvent = nullptr;
};
