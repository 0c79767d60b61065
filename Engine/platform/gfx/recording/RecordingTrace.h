// The text trace of a recording device: one line per call, as tests compare
// with golden files. Objects are named by the number of their creation
// ("#3"); the back buffer and the automatic depth buffer of each device set
// up are numbered like any other surface.
#pragma once

#include <string>
#include <vector>

namespace Gfx {

class RecordingTrace {
public:
    // A trace that is not kept takes no lines: the engine's own device keeps
    // one only when a trace file is asked for, so long runs do not grow.
    void SetKept(bool kept) { mbKept = kept; }
    bool IsKept() const { return mbKept; }

    void Add(std::string line);
    // printf-style, "C" locale.
    void Addf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::vector<std::string>& Lines() const { return mLines; }
    // Every line followed by a newline.
    std::string Text() const;
    void Clear() { mLines.clear(); }
    // Replaces the file with the trace, whole or not at all.
    bool WriteFile(const std::string& path) const;

private:
    std::vector<std::string> mLines;
    bool mbKept = true;
};

} // namespace Gfx
