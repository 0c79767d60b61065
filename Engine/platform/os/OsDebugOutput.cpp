/*
 * Sends log text to stdout and error text to stderr, flushing each write, and keeps the
 * process-wide console echo level.
 */
#include "platform/os/OsDebugOutput.h"

#include "platform/os/OsFormat.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace OS {

namespace {
void Write(const char* text, FILE* stream)
{
    if (text == nullptr)
        return;
    std::fputs(text, stream);
    // Flushed at once so the log interleaves in order with stderr and survives a crash.
    std::fflush(stream);
}
} // namespace

void DebugOutput(const char* text)
{
    Write(text, stdout);
}

void ErrorOutput(const char* text)
{
    Write(text, stderr);
}

void DebugPrintf(const char* format, ...)
{
    if (format == nullptr)
        return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = FormatCV(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n < 0)
        return;
    DebugOutput(buffer);
}

namespace {
int& EchoLevel()
{
    static int sLevel = [] {
        const char* value = std::getenv("ENGINE_CONSOLE_LEVEL");
        if (value == nullptr || *value == '\0')
            return 1;
        char* end = nullptr;
        const long level = std::strtol(value, &end, 10);
        // strtol stops at the first character it cannot use, so trailing text rejects the whole
        // value: "3x" gives 1, while "250" is clamped to 100 and "-7" to -1.
        return *end == '\0' ? int(level < -1 ? -1 : level > 100 ? 100 : level) : 1;
    }();
    return sLevel;
}
} // namespace

int ConsoleEchoLevel()
{
    return EchoLevel();
}

void SetConsoleEchoLevel(int level)
{
    // On first use the environment is read before this store, so a later read cannot undo the
    // level set here.
    EchoLevel() = level;
}

} // namespace OS
