/*
 * Gathers trace lines in memory, joins them into text and writes that text to disk.
 */
#include "platform/gfx/recording/RecordingTrace.h"

#include "platform/os/OsFormat.h"

#include <cstdarg>
#include <cstdio>

namespace Gfx {

void RecordingTrace::Add(std::string line)
{
    if (!mbKept)
        return;
    mLines.push_back(std::move(line));
}

void RecordingTrace::Addf(const char* format, ...)
{
    if (!mbKept)
        return;
    // Lines of up to 511 characters are built here; longer ones are formatted again into a string
    // of the exact length.
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int length = OS::FormatCV(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0)
        return;
    if (size_t(length) < sizeof buffer) {
        mLines.emplace_back(buffer, size_t(length));
        return;
    }
    std::string line(size_t(length) + 1, '\0');
    // The first pass used up the arguments, so they are started afresh.
    va_start(args, format);
    OS::FormatCV(line.data(), line.size(), format, args);
    va_end(args);
    // Drops the terminating zero the formatter needed room for.
    line.pop_back();
    mLines.push_back(std::move(line));
}

std::string RecordingTrace::Text() const
{
    std::string text;
    for (const std::string& line : mLines) {
        text += line;
        text += '\n';
    }
    return text;
}

bool RecordingTrace::WriteFile(const std::string& path) const
{
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        return false;
    const std::string text = Text();
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    // The rename comes only after a complete write and close, so a failure before it leaves the
    // old file as it was.
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace Gfx
