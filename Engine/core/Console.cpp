#include "core/Console.h"

#include "core/Callback.h"
#include "core/MetaClassDescriptionFwd.h"
#include "core/Symbol.h"
#include "platform/os/OsDebugOutput.h"
#include "platform/os/OsFormat.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace {

constinit ConsoleBase* sGlobal = nullptr;

ConsoleBase* DefaultConsole()
{
    // Never destroyed: objects destroyed at exit may still write to it.
    alignas(ConsoleBase) static unsigned char sStorage[sizeof(ConsoleBase)];
    static ConsoleBase* sConsole = new (sStorage) ConsoleBase();
    return sConsole;
}

} // namespace

// ---- ConsoleStreamBuf ------------------------------------------------------

ConsoleBase::ConsoleStreamBuf::ConsoleStreamBuf(ConsoleBase* console) : mpConsole(console)
{
    setp(mBuffer, mBuffer + kPutAreaSize);
}

void ConsoleBase::ConsoleStreamBuf::Retarget()
{
    ConsoleBase* global = ConsoleBase::GetGlobal();
    if (global != mpConsole)
        mpConsole = global;
}

int ConsoleBase::ConsoleStreamBuf::sync()
{
    Retarget();
    std::ptrdiff_t count = pptr() - pbase();
    if (count <= 0)
        return 0;
    // Taken out of the put area first: a listener that writes to the console
    // refills the put area while these characters are handled.
    char pending[kPutAreaSize];
    std::memcpy(pending, pbase(), static_cast<size_t>(count));
    setp(mBuffer, mBuffer + kPutAreaSize);
    for (std::ptrdiff_t i = 0; i < count; ++i)
        mpConsole->PutPendingChar(pending[i]);
    return 0;
}

ConsoleBase::ConsoleStreamBuf::int_type ConsoleBase::ConsoleStreamBuf::overflow(int_type ch)
{
    if (pptr() > pbase()) {
        if (sync() != 0)
            return traits_type::eof();
    } else {
        Retarget();
    }
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
        mpConsole->PutPendingChar(traits_type::to_char_type(ch));
    setp(mBuffer, mBuffer + kPutAreaSize);
    return 0;
}

ConsoleBase::ConsoleStreamBuf::int_type ConsoleBase::ConsoleStreamBuf::underflow()
{
    return 0;
}

// ---- ConsoleBase -----------------------------------------------------------

ConsoleBase::ConsoleBase()
    : std::basic_ostream<char>(nullptr), mStreamBuf(this), mTextBuffer(kTextBufferSize), mName("Unnamed console")
{
    rdbuf(&mStreamBuf);
    setf(std::ios_base::unitbuf);
}

ConsoleBase::~ConsoleBase()
{
    if (sGlobal == this)
        sGlobal = nullptr;
    for (Listener* listener : mListeners)
        delete listener;
    mListeners.clear();
}

ConsoleBase* ConsoleBase::GetGlobal()
{
    return sGlobal != nullptr ? sGlobal : DefaultConsole();
}

void ConsoleBase::SetGlobal(ConsoleBase* console)
{
    sGlobal = console;
}

ConsoleBase& ConsoleBase::operator<<(const char* text)
{
    // The standard insertion marks the stream bad for a null text, which
    // would silence the console for good.
    if (mbEnabled && text != nullptr)
        static_cast<std::basic_ostream<char>&>(*this) << text;
    return *this;
}

ConsoleBase& ConsoleBase::operator<<(const String& text)
{
    if (mbEnabled)
        static_cast<std::basic_ostream<char>&>(*this) << text;
    return *this;
}

ConsoleBase& ConsoleBase::operator<<(const DebugString& text)
{
    if (mbEnabled)
        static_cast<std::basic_ostream<char>&>(*this) << text;
    return *this;
}

ConsoleBase& ConsoleBase::operator<<(int value)
{
    if (mbEnabled)
        static_cast<std::basic_ostream<char>&>(*this) << value;
    return *this;
}

ConsoleBase& ConsoleBase::operator<<(const Symbol& symbol)
{
    if (mbEnabled)
        static_cast<std::basic_ostream<char>&>(*this) << symbol.AsString();
    return *this;
}

void ConsoleBase::AddListener(Listener* listener)
{
    if (listener != nullptr)
        mListeners.push_back(listener);
}

void ConsoleBase::RemoveListener(Listener* listener)
{
    if (!mbCallingListeners) {
        mListeners.remove(listener);
        return;
    }
    // Erasing now could pull the ground from under the dispatch loop; the
    // entries are cleared and swept once it ends.
    for (Listener*& entry : mListeners) {
        if (entry == listener) {
            entry = nullptr;
            mbListenersRemoved = true;
        }
    }
}

void ConsoleBase::Printf(const char* format, ...)
{
    if (format == nullptr)
        return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = OS::FormatCV(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n < 0)
        return;
    PutText(buffer);
}

void ConsoleBase::PutChar(char ch)
{
    mStreamBuf.sputc(ch);
    mStreamBuf.pubsync();
}

void ConsoleBase::PutText(const char* text)
{
    if (text == nullptr)
        return;
    for (const char* p = text; *p != '\0'; ++p)
        mStreamBuf.sputc(*p);
    mStreamBuf.pubsync();
}

void ConsoleBase::PutPendingChar(char ch)
{
    if (ch == '\n')
        CompleteLine();
    else
        mTextBuffer.Append(ch);
}

void ConsoleBase::CompleteLine()
{
    TextBuffer::Line* line = mTextBuffer.GetCurrentLine();
    if (line == nullptr)
        return;
    line->mLevel = mLevel;
    line->mpChannel = mpChannel;
    if (mbEchoToStdStreams)
        EchoLine(*line);

    // The next line is started before the listeners run, so whatever they
    // write themselves goes to a line of its own. The completed line stays in
    // place: starting a line never overwrites the one before it.
    mTextBuffer.Append('\n');

    if (mbCallingListeners)
        return;
    mbCallingListeners = true;
    MetaClassDescription* type = GetMetaClassDescription<TextBuffer::Line>();
    for (Listener* listener : mListeners) {
        if (listener != nullptr)
            listener->Call(line, type);
    }
    mbCallingListeners = false;
    if (mbListenersRemoved) {
        mListeners.remove(nullptr);
        mbListenersRemoved = false;
    }
}

void ConsoleBase::EchoLine(const TextBuffer::Line& line)
{
    // The rest stays in the ring and reaches the listeners.
    if (line.mLevel > OS::ConsoleEchoLevel())
        return;
    if (line.mLevel <= mDebugOutputThreshold) {
        OS::DebugPrintf("%s\n", line.GetText());
        return;
    }
    // A line is at most the ring's size, so it is never cut here in practice.
    char buffer[kTextBufferSize + 256];
    int n = line.mpChannel != nullptr
                ? OS::FormatC(buffer, sizeof(buffer), "[%s:%d] %s\n", line.mpChannel, line.mLevel, line.GetText())
                : OS::FormatC(buffer, sizeof(buffer), "[%d] %s\n", line.mLevel, line.GetText());
    if (n < 0)
        return;
    if (static_cast<size_t>(n) >= sizeof(buffer)) {
        buffer[sizeof(buffer) - 2] = '\n';
        buffer[sizeof(buffer) - 1] = '\0';
    }
    OS::ErrorOutput(buffer);
}

ConsoleBase& ConsoleLog(int32_t level, const char* channel)
{
    ConsoleBase* console = ConsoleBase::GetGlobal();
    console->mLevel = level;
    console->mpChannel = channel;
    return *console;
}
