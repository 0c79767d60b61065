// The engine's one log. Writers set the level and channel, then insert text;
// a line is completed at its '\n' with the level and channel in force then.
//
//   ConsoleLog(1, "FileSystem") << "FileSysBase::OpenFile: " << name << "\n";
//
// Levels: 0 ordinary messages, 1 and 2 most warnings and errors, 3 to 5 a few
// others. Each completed line goes to the ring of recent lines, to every
// listener and, at a level up to the debug output threshold, to the debug
// output; here every other line up to the echo level (OS::ConsoleEchoLevel,
// default 1) is also written to standard error, tagged "[channel:level] text".
#pragma once

#include "core/String.h"
#include "core/TextBuffer.h"

#include <cstdint>
#include <list>
#include <ostream>
#include <streambuf>
#include <type_traits>

class Symbol;
template <class T>
class Function1;

class ConsoleBase : public std::basic_ostream<char> {
public:
    using Listener = Function1<TextBuffer::Line>;

    class ConsoleStreamBuf : public std::basic_streambuf<char> {
    public:
        static constexpr int kPutAreaSize = 3712;

        explicit ConsoleStreamBuf(ConsoleBase* console);

    protected:
        int sync() override;
        int_type overflow(int_type ch) override;
        int_type underflow() override;

    private:
        void Retarget();

        ConsoleBase* mpConsole;
        char mBuffer[kPutAreaSize];
    };

    static constexpr int32_t kTextBufferSize = 2048;

    ConsoleBase();
    ~ConsoleBase() override;
    ConsoleBase(const ConsoleBase&) = delete;
    ConsoleBase& operator=(const ConsoleBase&) = delete;

    // The console all engine code writes to; never null. Until the engine
    // sets its own, a process-wide default console serves (made on first use
    // and never destroyed, so static constructors and destructors may log).
    // A console's stream writes into whichever console is global at the time.
    static ConsoleBase* GetGlobal();
    // Null goes back to the default console.
    static void SetGlobal(ConsoleBase* console);

    // Each does nothing while mbEnabled is false. A null text writes nothing.
    ConsoleBase& operator<<(const char* text);
    ConsoleBase& operator<<(const String& text);
    ConsoleBase& operator<<(const DebugString& text);
    ConsoleBase& operator<<(int value);
    // A Symbol keeps no text: this writes nothing.
    ConsoleBase& operator<<(const Symbol& symbol);

    // The overloads above hide the stream's own number insertions; this keeps
    // every other number type printing as the stream prints it, under the same
    // mbEnabled rule.
    template <class V>
        requires std::is_arithmetic_v<V>
    ConsoleBase& operator<<(V value)
    {
        if (mbEnabled)
            static_cast<std::basic_ostream<char>&>(*this) << value;
        return *this;
    }

    // The console owns the listeners it holds at its destruction and deletes
    // them; remove one beforehand to keep it. A listener may add or remove
    // listeners while it is being called.
    void AddListener(Listener* listener);
    // Removes every entry equal to listener.
    void RemoveListener(Listener* listener);

    // These write even while mbEnabled is false. Printf output beyond 1023
    // characters is cut.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PutChar(char ch);
    void PutText(const char* text);

    TextBuffer& GetTextBuffer() { return mTextBuffer; }
    const TextBuffer& GetTextBuffer() const { return mTextBuffer; }

    // Tests turn this off to keep their output readable; it silences only the
    // standard output and standard error copies of the lines.
    void SetEchoToStdStreams(bool echo) { mbEchoToStdStreams = echo; }

private:
    void PutPendingChar(char ch);
    void CompleteLine();
    void EchoLine(const TextBuffer::Line& line);

    std::list<Listener*> mListeners;
    ConsoleStreamBuf mStreamBuf;
    TextBuffer mTextBuffer;
    String mName;

public:
    int32_t mDebugOutputThreshold = 0;
    int32_t mLevel = 0;
    const char* mpChannel = nullptr;
    bool mbEnabled = true;

private:
    bool mbEchoToStdStreams = true;
    // Lines completed by a listener's own writes are not handed to the
    // listeners again, which would recurse without end.
    bool mbCallingListeners = false;
    bool mbListenersRemoved = false;
};

// Sets level and channel on the global console and returns it for insertion.
ConsoleBase& ConsoleLog(int32_t level, const char* channel = nullptr);
