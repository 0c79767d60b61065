// A compact calendar record of local time, used to stamp notes and to print
// dates. Stored in meta streams member by member, so the layout is fixed.
#pragma once

#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

class DateStamp {
public:
    // The fields of a struct tm, each cut to its low bits.
    uint8_t mSec = 0;
    uint8_t mMin = 0;
    uint8_t mHour = 0;
    uint8_t mMday = 0;
    uint8_t mMon = 0;   // 0-11
    uint8_t mYear = 0;  // years since 1900: 1900 to 2155
    uint8_t mWday = 0;  // 0 = Sunday
    uint16_t mYday = 0; // 0-365
    uint8_t mIsdst = 0; // read back as signed, so "unknown" (-1) survives ToTm

    void SetToNow();
    // Seconds since 1970; the stored form is signed 32-bit.
    void SetFromTime(int32_t seconds);
    void SetFromTm(const std::tm& fields);
    std::tm ToTm() const;
    // Seconds since 1970 of the fields taken as local time; -1 when they
    // cannot be represented.
    int64_t ToTime() const;
    // This stamp minus other, in seconds.
    double SecondsSince(const DateStamp& other) const;
    // 'Www Mmm dd hh:mm:ss yyyy', without a line break.
    String ToString() const;
};

static_assert(offsetof(DateStamp, mWday) == 6 && offsetof(DateStamp, mYday) == 8 &&
                  offsetof(DateStamp, mIsdst) == 10 && sizeof(DateStamp) == 12,
              "DateStamp keeps the stored layout");
