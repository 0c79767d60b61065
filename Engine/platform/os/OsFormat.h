// printf-style formatting that always uses the "C" locale, whatever the
// process locale is: numbers in stored texts and messages must not change
// with the user's settings.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace OS {

// Like vsnprintf: writes at most size bytes including the NUL and returns the
// length the full text would have, or a negative value on a format error.
int FormatC(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int FormatCV(char* buffer, size_t size, const char* format, va_list args);

} // namespace OS
