// Clocks and calendar time as the engine needs them: a millisecond clock for
// frame timing, a high-resolution tick count for measurements, the wall clock
// and thread-safe conversions to and from local time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace OS {

// Monotonic milliseconds from an arbitrary origin. Wraps after about 49.7
// days: callers take differences as unsigned 32-bit numbers.
uint32_t GetMilliseconds();

// Monotonic high-resolution count; never goes back.
uint64_t GetTicks();

// Ticks per second of GetTicks; never 0.
uint64_t GetTickFrequency();

// Processor time the whole process (all its threads) has used, in
// nanoseconds: for measurements, never stood in for by a time source.
uint64_t GetProcessCpuNanoseconds();

// Wall-clock seconds since 1970-01-01 00:00 UTC.
int64_t GetWallSeconds();

// Local time of seconds since 1970. False (and out zeroed) when the system
// cannot represent it. Thread-safe, unlike the C library's localtime.
bool LocalTime(int64_t seconds, std::tm& out);

// Seconds since 1970 of a local time, with the C library's normalisation of
// out-of-range fields; -1 when it cannot be represented. fields is not changed.
int64_t MakeTime(const std::tm& fields);

// Lets tests stand in for the clocks. A null entry keeps the system's reading
// for that clock; a null source restores all of them. Readers may run on other
// threads while it changes, but a source must outlive its installation.
struct TimeSource {
    uint32_t (*milliseconds)() = nullptr;
    uint64_t (*ticks)() = nullptr;
    uint64_t (*tickFrequency)() = nullptr;
    int64_t (*wallSeconds)() = nullptr;
};
void SetTimeSource(const TimeSource* source);

} // namespace OS
