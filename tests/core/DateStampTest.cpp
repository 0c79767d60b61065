/*
 * Checks a compact calendar record from several sides: its raw bytes, its conversions to and from
 * seconds and std::tm, the difference between two stamps, and its text form. Expected seconds come
 * from OS::MakeTime, so no time zone is hard-coded. Stamps for the difference and text cases are
 * filled field by field instead of being converted from a time. The fake wall clock is the only
 * shared state, and it must be set and installed before a stamp reads it.
 */
#include "core/DateStamp.h"

#include "platform/os/OsTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Months count from 0, so 11 is December. The weekday, day of year and daylight-saving fields are
// not set here; a case that depends on one must fill it in itself.
DateStamp MakeStamp(int year, int mon, int mday, int hour, int min, int sec)
{
    DateStamp stamp;
    // One byte of years covers 1900 to 2155; 2012 is stored as 112.
    stamp.mYear = static_cast<uint8_t>(year - 1900);
    stamp.mMon = static_cast<uint8_t>(mon);
    stamp.mMday = static_cast<uint8_t>(mday);
    stamp.mHour = static_cast<uint8_t>(hour);
    stamp.mMin = static_cast<uint8_t>(min);
    stamp.mSec = static_cast<uint8_t>(sec);
    return stamp;
}

// Seconds of a local time, found the way the engine finds them.
int32_t LocalSeconds(int year, int mon, int mday, int hour)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = mon;
    fields.tm_mday = mday;
    fields.tm_hour = hour;
    // A negative value means "unknown", leaving the conversion to work out daylight saving. A
    // fixed 0 could put a summer date, such as the July one below, an hour off.
    fields.tm_isdst = -1;
    return static_cast<int32_t>(OS::MakeTime(fields));
}

int64_t gFakeWallSeconds = 0;
int64_t FakeWallSeconds() { return gFakeWallSeconds; }

} // namespace

TEST(DateStamp, StoredLayoutIsTwelveBytesInFieldOrder)
{
    // sec, min, hour, mday, mon, year-1900, wday, pad, yday (u16 LE), isdst, pad
    const uint8_t bytes[12] = {59, 30, 23, 31, 11, 111, 6, 0, 0x6C, 0x01, 0xFF, 0};
    DateStamp stamp;
    // The day of year is split over two bytes, low one first: 0x6C + 0x01 * 256 = 364, which is
    // December 31 of a common year counted from 0.
    std::memcpy(&stamp, bytes, sizeof(bytes));
    EXPECT_EQ(stamp.mSec, 59);
    EXPECT_EQ(stamp.mMin, 30);
    EXPECT_EQ(stamp.mHour, 23);
    EXPECT_EQ(stamp.mMday, 31);
    EXPECT_EQ(stamp.mMon, 11);
    EXPECT_EQ(stamp.mYear, 111);
    EXPECT_EQ(stamp.mWday, 6);
    EXPECT_EQ(stamp.mYday, 364);
    // The stored byte 0xFF has to come back sign-extended as -1, not as 255.
    EXPECT_EQ(stamp.ToTm().tm_isdst, -1);
}

TEST(DateStamp, LastDayOf2011)
{
    DateStamp stamp;
    stamp.SetFromTime(LocalSeconds(2011, 11, 31, 12));
    EXPECT_EQ(stamp.mYear, 111);
    EXPECT_EQ(stamp.mMon, 11);
    EXPECT_EQ(stamp.mMday, 31);
    EXPECT_EQ(stamp.mYday, 364);
    EXPECT_EQ(stamp.mWday, 6); // a Saturday
    EXPECT_EQ(stamp.mHour, 12);
    EXPECT_EQ(stamp.ToString(), "Sat Dec 31 12:00:00 2011");
}

TEST(DateStamp, TimeRoundTripsThroughTheStamp)
{
    // The outer dates stay a day inside the limits, so that in any time zone the seconds are
    // neither negative nor past the 32-bit maximum, reached on 19 January 2038 UTC.
    const int32_t times[] = {LocalSeconds(1970, 0, 2, 0), LocalSeconds(2000, 1, 29, 6), LocalSeconds(2011, 11, 31, 23),
                             LocalSeconds(2038, 0, 18, 0)};
    for (int32_t t : times) {
        SCOPED_TRACE(t);
        DateStamp stamp;
        stamp.SetFromTime(t);
        EXPECT_EQ(stamp.ToTime(), t);
    }
}

TEST(DateStamp, SetToNowReadsTheWallClock)
{
    gFakeWallSeconds = LocalSeconds(2012, 6, 4, 9);
    OS::TimeSource source;
    source.wallSeconds = &FakeWallSeconds;
    OS::SetTimeSource(&source);
    DateStamp now;
    now.SetToNow();
    // The source is a local variable, so it is taken out before it goes out of scope.
    OS::SetTimeSource(nullptr);
    EXPECT_EQ(now.mYear, 112);
    EXPECT_EQ(now.mMon, 6);
    EXPECT_EQ(now.mMday, 4);
    EXPECT_EQ(now.mHour, 9);
    EXPECT_EQ(now.ToTime(), gFakeWallSeconds);
}

TEST(DateStamp, TmCopyKeepsTheLowBitsOfEachField)
{
    std::tm fields{};
    fields.tm_sec = 61;
    // 263 is 0x107, whose low byte is 7.
    fields.tm_min = 256 + 7;   // only the low 8 bits are kept
    fields.tm_hour = 23;
    fields.tm_mday = 1;
    fields.tm_mon = 0;
    fields.tm_year = 255;      // 2155, the last year that fits
    fields.tm_wday = 3;
    fields.tm_yday = 365;      // needs the 16-bit field
    fields.tm_isdst = -1;
    DateStamp stamp;
    stamp.SetFromTm(fields);
    EXPECT_EQ(stamp.mSec, 61);
    EXPECT_EQ(stamp.mMin, 7);
    EXPECT_EQ(stamp.mYear, 255);
    EXPECT_EQ(stamp.mYday, 365);

    std::tm back = stamp.ToTm();
    EXPECT_EQ(back.tm_sec, 61);
    EXPECT_EQ(back.tm_min, 7);
    EXPECT_EQ(back.tm_hour, 23);
    EXPECT_EQ(back.tm_mday, 1);
    EXPECT_EQ(back.tm_mon, 0);
    EXPECT_EQ(back.tm_year, 255);
    EXPECT_EQ(back.tm_wday, 3);
    EXPECT_EQ(back.tm_yday, 365);
    EXPECT_EQ(back.tm_isdst, -1); // "unknown" survives
}

TEST(DateStamp, SecondsSinceIsThisMinusOther)
{
    // January: clear of daylight-saving changes in any zone that has them.
    struct Case {
        DateStamp later, earlier;
        double seconds;
    };
    const Case cases[] = {
        {MakeStamp(2012, 0, 10, 13, 0, 0), MakeStamp(2012, 0, 10, 12, 0, 0), 3600.0},
        {MakeStamp(2012, 0, 11, 0, 30, 0), MakeStamp(2012, 0, 10, 23, 30, 0), 3600.0}, // over midnight
        {MakeStamp(2012, 0, 10, 12, 0, 1), MakeStamp(2012, 0, 10, 12, 0, 0), 1.0},
        {MakeStamp(2012, 0, 1, 0, 0, 0), MakeStamp(2011, 0, 1, 0, 0, 0), 365.0 * 86400.0},
        {MakeStamp(2012, 0, 10, 12, 0, 0), MakeStamp(2012, 0, 10, 12, 0, 0), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(c.later.SecondsSince(c.earlier), c.seconds);
        // Swapping the operands flips the sign. The equal pair passes too, because -0.0 compares
        // equal to 0.0.
        EXPECT_EQ(c.earlier.SecondsSince(c.later), -c.seconds);
    }
}

TEST(DateStamp, ToStringHasTheFixedLayoutWithoutLineBreak)
{
    struct Case {
        DateStamp stamp;
        int wday;
        const char* text;
    };
    // The weekday is printed as stored, not derived from the date: 9 June 1900 was a Saturday, yet
    // with 1 stored the text says "Mon".
    const Case cases[] = {
        {MakeStamp(2011, 11, 31, 12, 0, 0), 6, "Sat Dec 31 12:00:00 2011"},
        {MakeStamp(2012, 0, 1, 0, 0, 0), 0, "Sun Jan  1 00:00:00 2012"},
        {MakeStamp(1900, 5, 9, 7, 5, 3), 1, "Mon Jun  9 07:05:03 1900"},
        {MakeStamp(2155, 11, 31, 23, 59, 59), 5, "Fri Dec 31 23:59:59 2155"},
    };
    for (const Case& c : cases) {
        DateStamp stamp = c.stamp;
        stamp.mWday = static_cast<uint8_t>(c.wday);
        String text = stamp.ToString();
        EXPECT_EQ(std::string(text.c_str()), c.text);
        EXPECT_EQ(text.size(), 24u);
    }
}

TEST(DateStamp, ToStringOfAStampWithImpossibleNamesDoesNotReadPastTheTables)
{
    // A stamp read from a damaged file may hold any byte here.
    DateStamp stamp = MakeStamp(2011, 0, 1, 0, 0, 0);
    stamp.mWday = 200;
    stamp.mMon = 99;
    EXPECT_EQ(std::string(stamp.ToString().c_str()), "??? ???  1 00:00:00 2011");
}
