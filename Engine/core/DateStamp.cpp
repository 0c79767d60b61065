/*
 * Keeps a local date and time as small separate fields and converts it to and from seconds and
 * std::tm. Both setters obtain a std::tm from OS::LocalTime and store it through SetFromTm; ToTm
 * reverses that for ToTime, on which SecondsSince rests. Fields keep std::tm's conventions: months
 * count from 0, years from 1900.
 */
#include "core/DateStamp.h"

#include "core/Console.h"
#include "platform/os/OsFormat.h"
#include "platform/os/OsTime.h"

#include <cstring>

namespace {

// Order matters: tm_wday counts from 0 for Sunday, tm_mon from 0 for January.
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

void DateStamp::SetToNow() {
    std::tm fields{};
    // On failure the stamp keeps its earlier fields.
    if (!OS::LocalTime(OS::GetWallSeconds(), fields)) {
        ConsoleLog(1) << "DateStamp::SetToNow: the current time has no local time\n";
        return;
    }
    SetFromTm(fields);
}

void DateStamp::SetFromTime(int32_t seconds) {
    std::tm fields{};
    if (!OS::LocalTime(seconds, fields)) {
        ConsoleLog(1) << "DateStamp::SetFromTime: no local time for " << seconds << "\n";
        return;
    }
    SetFromTm(fields);
}

void DateStamp::SetFromTm(const std::tm& fields) {
    mSec = static_cast<uint8_t>(fields.tm_sec);
    mMin = static_cast<uint8_t>(fields.tm_min);
    mHour = static_cast<uint8_t>(fields.tm_hour);
    mMday = static_cast<uint8_t>(fields.tm_mday);
    mMon = static_cast<uint8_t>(fields.tm_mon);
    // Eight bits cover 1900 to 2155; 2024 is stored as 124.
    mYear = static_cast<uint8_t>(fields.tm_year);
    mWday = static_cast<uint8_t>(fields.tm_wday);
    mYday = static_cast<uint16_t>(fields.tm_yday);
    mIsdst = static_cast<uint8_t>(fields.tm_isdst);
}

std::tm DateStamp::ToTm() const {
    std::tm fields{};
    fields.tm_sec = mSec;
    fields.tm_min = mMin;
    fields.tm_hour = mHour;
    fields.tm_mday = mMday;
    fields.tm_mon = mMon;
    fields.tm_year = mYear;
    fields.tm_wday = mWday;
    fields.tm_yday = mYday;
    // An unknown daylight saving state, -1, is stored as 255. Going through int8_t restores -1; a
    // plain widening would give 255, which std::tm reads as daylight saving in effect.
    fields.tm_isdst = static_cast<int8_t>(mIsdst);
    return fields;
}

int64_t DateStamp::ToTime() const {
    return OS::MakeTime(ToTm());
}

double DateStamp::SecondsSince(const DateStamp& other) const {
    // Both values are cut to the stored 32-bit time first.
    const int32_t mine = static_cast<int32_t>(ToTime());
    const int32_t theirs = static_cast<int32_t>(other.ToTime());
    // Subtracting as doubles avoids 32-bit overflow: 2000000000 minus -2000000000 gives
    // 4000000000. The result is positive when this stamp is the later one.
    return static_cast<double>(mine) - static_cast<double>(theirs);
}

String DateStamp::ToString() const {
    // The C library's asctime layout, but names are looked up safely: a stamp
    // read from a file may hold any byte in its day and month.
    const char* day = mWday < 7 ? kDayNames[mWday] : "???";
    const char* month = mMon < 12 ? kMonthNames[mMon] : "???";
    char buffer[255];
    std::memset(buffer, 0, sizeof(buffer));
    // Weekday 5, month 0, day 5, 09:07:03, year 124 gives "Fri Jan  5 09:07:03 2024".
    OS::FormatC(buffer, sizeof(buffer), "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", day, month, mMday, mHour, mMin, mSec,
                1900 + mYear);
    String text(buffer);
    text.Trim();
    return text;
}
