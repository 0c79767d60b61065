/*
 * FormatC hands its arguments to FormatCV, which switches the calling thread to one shared locale
 * around vsnprintf and then restores the previous one.
 */
#include "platform/os/OsFormat.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace OS {

namespace {
locale_t CLocale()
{
    // Made once and never freed; if newlocale fails, the null stays and FormatCV formats in the
    // thread's current locale.
    static locale_t sLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return sLocale;
}
} // namespace

int FormatCV(char* buffer, size_t size, const char* format, va_list args)
{
    // uselocale changes only this thread's locale, so other threads are unaffected.
    locale_t c = CLocale();
    locale_t previous = c ? uselocale(c) : static_cast<locale_t>(0);
    int n = vsnprintf(buffer, size, format, args);
    if (c)
        uselocale(previous);
    return n;
}

int FormatC(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatCV(buffer, size, format, args);
    va_end(args);
    return n;
}

} // namespace OS
