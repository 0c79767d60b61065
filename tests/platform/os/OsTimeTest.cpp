/*
 * Checks the OS layer's clocks, the hook that replaces them, and conversion between seconds and
 * calendar fields. Fake clocks are installed through a time source and removed with a null one, so
 * each test that installs a source must undo it before the next. Calendar tests pin the process
 * time zone for their duration, since local time depends on it.
 */
#include "platform/os/OsTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// 16 short of wrapping to zero, so the value needs all 32 bits unsigned.
uint32_t FakeMilliseconds() { return 0xFFFFFFF0u; }
uint64_t FakeTicks() { return 123456789u; }
uint64_t FakeFrequency() { return 1000u; }
uint64_t ZeroFrequency() { return 0u; }
int64_t FakeWallSeconds() { return 1325332800; }

// Runs a test in a fixed time zone and puts the process's zone back after.
class FixedZone {
public:
    explicit FixedZone(const char* zone)
    {
        // Copied into a string below, because changing the environment can invalidate the returned
        // pointer.
        const char* old = std::getenv("TZ");
        mbHadZone = old != nullptr;
        if (mbHadZone)
            mOldZone = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ value.
        tzset();
    }
    ~FixedZone()
    {
        // An unset variable is told apart from an empty one, so it goes back to being unset.
        if (mbHadZone)
            setenv("TZ", mOldZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool mbHadZone = false;
    std::string mOldZone;
};

} // namespace

TEST(OsTime, SystemClocksMoveForwardAtTheDocumentedRate)
{
    EXPECT_EQ(OS::GetTickFrequency(), 1000000000u);
    uint64_t first = OS::GetTicks();
    uint64_t second = OS::GetTicks();
    EXPECT_LE(first, second);
    // Roughly now, not zero: 2020 or later.
    EXPECT_GT(OS::GetWallSeconds(), 1577836800);
}

TEST(OsTime, TimeSourceReplacesEachClockAndCanBeUndone)
{
    OS::TimeSource source;
    source.milliseconds = &FakeMilliseconds;
    source.ticks = &FakeTicks;
    source.tickFrequency = &FakeFrequency;
    source.wallSeconds = &FakeWallSeconds;
    OS::SetTimeSource(&source);
    EXPECT_EQ(OS::GetMilliseconds(), 0xFFFFFFF0u);
    EXPECT_EQ(OS::GetTicks(), 123456789u);
    EXPECT_EQ(OS::GetTickFrequency(), 1000u);
    EXPECT_EQ(OS::GetWallSeconds(), 1325332800);

    OS::SetTimeSource(nullptr);
    // The nanosecond rate coming back shows that the fake frequency of 1000 is gone.
    EXPECT_EQ(OS::GetTickFrequency(), 1000000000u);
    EXPECT_NE(OS::GetTicks(), 123456789u);
}

TEST(OsTime, NullEntriesKeepTheSystemClock)
{
    OS::TimeSource source;
    // Only the tick clock is replaced; the frequency and wall clock must still be the system's.
    source.ticks = &FakeTicks;
    OS::SetTimeSource(&source);
    EXPECT_EQ(OS::GetTicks(), 123456789u);
    EXPECT_EQ(OS::GetTickFrequency(), 1000000000u);
    EXPECT_GT(OS::GetWallSeconds(), 1577836800);
    OS::SetTimeSource(nullptr);
}

TEST(OsTime, FrequencyIsNeverZero)
{
    OS::TimeSource source;
    source.tickFrequency = &ZeroFrequency;
    OS::SetTimeSource(&source);
    // A reported zero becomes 1, so callers can divide by the frequency.
    EXPECT_EQ(OS::GetTickFrequency(), 1u);
    OS::SetTimeSource(nullptr);
}

TEST(OsTime, LocalTimeInAFixedZone)
{
    FixedZone zone("UTC0");
    // Fields follow std::tm: years from 1900, months and days of the year from 0, weekdays from
    // Sunday. Leap day 2000 is thus year 100, month 1, day of year 31 + 29 - 1 = 59.
    struct Case {
        int64_t seconds;
        int year, mon, mday, hour, min, sec, wday, yday;
    };
    const Case cases[] = {
        {0, 70, 0, 1, 0, 0, 0, 4, 0},                       // the epoch, a Thursday
        {1325332800, 111, 11, 31, 12, 0, 0, 6, 364},        // last day of 2011, a Saturday
        {951782400, 100, 1, 29, 0, 0, 0, 2, 59},            // leap day 2000
        {2147483647, 138, 0, 19, 3, 14, 7, 2, 18},          // last signed 32-bit second
        {-2147483648LL, 1, 11, 13, 20, 45, 52, 5, 346},     // first signed 32-bit second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        std::tm fields{};
        ASSERT_TRUE(OS::LocalTime(c.seconds, fields));
        EXPECT_EQ(fields.tm_year, c.year);
        EXPECT_EQ(fields.tm_mon, c.mon);
        EXPECT_EQ(fields.tm_mday, c.mday);
        EXPECT_EQ(fields.tm_hour, c.hour);
        EXPECT_EQ(fields.tm_min, c.min);
        EXPECT_EQ(fields.tm_sec, c.sec);
        EXPECT_EQ(fields.tm_wday, c.wday);
        EXPECT_EQ(fields.tm_yday, c.yday);
        // The same fields must convert back to the second they came from, also before 1970.
        EXPECT_EQ(OS::MakeTime(fields), c.seconds);
    }
}

TEST(OsTime, LocalTimeFollowsTheZone)
{
    // POSIX zone strings count hours west as positive, hence the minus sign for east.
    FixedZone zone("XST-2"); // two hours east of UTC, no daylight saving
    std::tm fields{};
    ASSERT_TRUE(OS::LocalTime(0, fields));
    EXPECT_EQ(fields.tm_hour, 2);
    EXPECT_EQ(OS::MakeTime(fields), 0);
}

TEST(OsTime, MakeTimeNormalisesAndLeavesItsInputAlone)
{
    FixedZone zone("UTC0");
    std::tm fields{};
    fields.tm_year = 111;
    fields.tm_mon = 11;
    fields.tm_mday = 32; // 1 January 2012
    fields.tm_isdst = -1;
    // Day 32 of December rolls over to midnight of the next year, 12 hours after the noon used
    // above: 1325332800 + 43200.
    EXPECT_EQ(OS::MakeTime(fields), 1325376000);
    EXPECT_EQ(fields.tm_mday, 32);
}

TEST(OsTime, LocalTimeOfAnUnrepresentableTimeFails)
{
    std::tm fields{};
    // A stale value, to show that failure clears the fields; the year of the largest 64-bit second
    // does not fit tm_year.
    fields.tm_year = 5;
    EXPECT_FALSE(OS::LocalTime(INT64_MAX, fields));
    EXPECT_EQ(fields.tm_year, 0);
}
