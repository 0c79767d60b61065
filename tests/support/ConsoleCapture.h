// Test support: makes a console of its own the global one for the lifetime
// of the object and records every line completed on it (level, channel,
// text), with the standard-stream echo turned off.
#pragma once

#include "core/Callback.h"
#include "core/Console.h"
#include "core/TextBuffer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Gives tests a scoped recorder of console output. Construction remembers the global console,
// installs its own and registers a static callback, which appends a copy of each line to whichever
// capture the shared active pointer names. Captures nest like a stack, so they must be destroyed
// in reverse order of creation for the right console and outer capture to come back.
struct CapturedLine {
    std::string mText;
    int32_t mLevel;
    std::string mChannel;
};

class ConsoleCaptureBase {
public:
    ConsoleCaptureBase()
    {
        mpPrevious = ConsoleBase::GetGlobal();
        mConsole.SetEchoToStdStreams(false);
        ConsoleBase::SetGlobal(&mConsole);
        mConsole.AddListener(new ConsoleBase::Listener(&Record, 4));
        mpOuter = spActive;
        spActive = this;
    }
    ~ConsoleCaptureBase()
    {
        spActive = mpOuter;
        ConsoleBase::SetGlobal(mpPrevious);
    }
    // The global console pointer and spActive hold addresses inside this object, so it must stay
    // where it was built.
    ConsoleCaptureBase(const ConsoleCaptureBase&) = delete;
    ConsoleCaptureBase& operator=(const ConsoleCaptureBase&) = delete;

    const std::vector<CapturedLine>& Captured() const { return mLines; }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const CapturedLine& line : mLines)
            out.push_back(line.mText);
        return out;
    }
    void Clear() { mLines.clear(); }

    // Lines whose text holds part.
    int Count(const std::string& part) const
    {
        // Counts lines, not occurrences: "aa" counts once for "a", and an empty part matches every
        // line.
        return static_cast<int>(std::count_if(mLines.begin(), mLines.end(), [&](const CapturedLine& line) {
            return line.mText.find(part) != std::string::npos;
        }));
    }
    // Returns the earliest match, or null. The pointer goes into mLines, so Clear or a newly
    // recorded line can invalidate it.
    const CapturedLine* Find(const std::string& part) const
    {
        for (const CapturedLine& line : mLines)
            if (line.mText.find(part) != std::string::npos)
                return &line;
        return nullptr;
    }
    bool Has(const std::string& part) const { return Find(part) != nullptr; }

    ConsoleBase& Console() { return mConsole; }

private:
    static void Record(TextBuffer::Line* line)
    {
        // A null channel is stored as empty text.
        if (spActive != nullptr)
            spActive->mLines.push_back({line->GetText(), line->mLevel, line->mpChannel ? line->mpChannel : ""});
    }

    static inline ConsoleCaptureBase* spActive = nullptr;
    ConsoleCaptureBase* mpOuter = nullptr;
    ConsoleBase* mpPrevious = nullptr;
    std::vector<CapturedLine> mLines;
    ConsoleBase mConsole;
};
