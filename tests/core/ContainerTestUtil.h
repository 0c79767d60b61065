// Helpers shared by the container tests: a console capture and a wrapper that
// counts IteratorNext calls of any reflected container.
#pragma once

#include "core/Console.h"
#include "core/ContainerInterface.h"

#include <string>
#include <vector>

namespace ContainerTest {

// Makes a console of its own the global one and reads back its lines.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        mConsole.SetEchoToStdStreams(false);
        ConsoleBase::SetGlobal(&mConsole);
    }
    ~ConsoleCapture() { ConsoleBase::SetGlobal(mpPrevious); }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        const TextBuffer& ring = mConsole.GetTextBuffer();
        for (const TextBuffer::Line* line = ring.GetFirstLine(); line && line != ring.GetCurrentLine();
             line = ring.GetNextLine(line))
            out.push_back(line->GetText());
        return out;
    }

private:
    ConsoleBase* mpPrevious = ConsoleBase::GetGlobal();
    ConsoleBase mConsole;
};

struct NextCounter {
    virtual ~NextCounter() = default;
    int mNextCalls = 0;
};

template <class C>
class Probe : public C, public NextCounter {
public:
    bool IteratorNext(void* cursor) override
    {
        ++mNextCalls;
        return C::IteratorNext(cursor);
    }
};

} // namespace ContainerTest
