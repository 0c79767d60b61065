/*
 * Reads the system's clocks unless an installed source answers in their place. The readers of
 * milliseconds, ticks, tick frequency and wall time load gSource once, call its entry if it has
 * one and else use the system's value; process CPU time passes the source by. The calendar
 * conversions rest on the C library alone.
 */
#include "platform/os/OsTime.h"

#include <atomic>
#include <cstring>
#include <time.h>

namespace OS {

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000u;

// Only the pointer is kept. The release store and acquire loads let a reader on another thread see
// the fields filled in before the source was installed.
std::atomic<const TimeSource*> gSource{nullptr};

uint64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * kNanosecondsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

} // namespace

uint32_t GetMilliseconds() {
    const TimeSource* source = gSource.load(std::memory_order_acquire);
    if (source && source->milliseconds)
        return source->milliseconds();
    // Truncation to 32 bits is the wrap the callers expect.
    return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000u);
}

uint64_t GetTicks() {
    const TimeSource* source = gSource.load(std::memory_order_acquire);
    if (source && source->ticks)
        return source->ticks();
    return MonotonicNanoseconds();
}

uint64_t GetTickFrequency() {
    const TimeSource* source = gSource.load(std::memory_order_acquire);
    if (source && source->tickFrequency) {
        uint64_t frequency = source->tickFrequency();
        // A source's 0 is turned into 1, so that callers can divide by it.
        return frequency ? frequency : 1;
    }
    return kNanosecondsPerSecond;
}

uint64_t GetProcessCpuNanoseconds() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<uint64_t>(used.tv_sec) * kNanosecondsPerSecond + static_cast<uint64_t>(used.tv_nsec);
}

int64_t GetWallSeconds() {
    const TimeSource* source = gSource.load(std::memory_order_acquire);
    if (source && source->wallSeconds)
        return source->wallSeconds();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
}

bool LocalTime(int64_t seconds, std::tm& out) {
    std::memset(&out, 0, sizeof(out));
    time_t t = static_cast<time_t>(seconds);
    // Where time_t is narrower than 64 bits the cast can change the value; comparing it back shows
    // that.
    if (static_cast<int64_t>(t) != seconds)
        return false;
    if (!localtime_r(&t, &out)) {
        std::memset(&out, 0, sizeof(out));
        return false;
    }
    return true;
}

int64_t MakeTime(const std::tm& fields) {
    // mktime normalises the fields in place, so it works on a copy.
    std::tm copy = fields;
    return static_cast<int64_t>(mktime(&copy));
}

void SetTimeSource(const TimeSource* source) {
    gSource.store(source, std::memory_order_release);
}

} // namespace OS
