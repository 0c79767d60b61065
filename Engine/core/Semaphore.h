// A counting semaphore whose count runs from 0 to 65535.
#pragma once

#include <cstdint>

class OsSemaphore;

class Semaphore {
public:
    static constexpr int32_t kMaxCount = 0xFFFF;

    explicit Semaphore(int32_t initialCount);
    // Closes the semaphore when its owner has not.
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Waits without a time-out; returns at once once closed.
    void Wait();
    bool TryWait();
    // Refused (false, the count unchanged) for a count below 1, beyond the
    // maximum or after Close.
    bool Release(int32_t count);
    void Close();

private:
    OsSemaphore* mpSemaphore;
};
