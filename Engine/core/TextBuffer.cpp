#include "core/TextBuffer.h"

#include "core/GlobalHeap.h"

#include <cstring>

using Line = TextBuffer::Line;

namespace {

constexpr int32_t kHeaderSize = sizeof(Line);
constexpr uintptr_t kRecordAlign = alignof(Line);
// Room a new line needs after the previous one: its header and four text bytes.
constexpr int32_t kNewLineRoom = kHeaderSize + 4;
// Enough for a header and some text; smaller rings are raised to this.
constexpr int32_t kMinCapacity = 4 * kNewLineRoom;

inline char* Bytes(Line* line)
{
    return reinterpret_cast<char*>(line);
}

// The first byte after the line's terminator.
inline char* TextEnd(Line* line)
{
    return Bytes(line) + kHeaderSize + line->mLength;
}

inline char* AlignRecord(char* p)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>((a + kRecordAlign - 1) & ~(kRecordAlign - 1));
}

inline void StartEmpty(Line* line, uint32_t flags)
{
    line->mLength = 1;
    line->mFlags = flags;
    line->mpChannel = nullptr;
    line->mLevel = 0;
    line->GetText()[0] = '\0';
}

} // namespace

TextBuffer::TextBuffer(int32_t capacity)
{
    mCapacity = capacity < kMinCapacity ? kMinCapacity : capacity;
    mpBegin = static_cast<char*>(GlobalHeap::Alloc(static_cast<size_t>(mCapacity)));
    if (mpBegin == nullptr) {
        mCapacity = 0;
        return;
    }
    std::memset(mpBegin, 0, static_cast<size_t>(mCapacity));
    mpEnd = mpBegin + mCapacity;
    mpCurrent = reinterpret_cast<Line*>(mpBegin);
    StartEmpty(mpCurrent, 0);
    mpCurrent->mpNext = nullptr;
}

TextBuffer::~TextBuffer()
{
    GlobalHeap::Free(mpBegin);
}

void TextBuffer::Append(char ch)
{
    if (mpCurrent == nullptr)
        return;
    if (ch == '\n') {
        NewLine();
        return;
    }
    for (;;) {
        Line* line = mpCurrent;
        char* end = TextEnd(line);
        // A line at the start of the ring has nowhere left to go. It stops
        // while the next line can still start behind it (NewLine wraps at
        // exactly the end too), so the ring holds it once complete; the rest
        // of it is dropped.
        if (Bytes(line) == mpBegin && AlignRecord(end + 1) + kNewLineRoom >= mpEnd)
            return;
        if (line->mpNext != nullptr) {
            // The oldest line lies right ahead: the growing line overwrites it.
            if (end >= Bytes(line->mpNext))
                line->mpNext = line->mpNext->mpNext;
            break;
        }
        if (end < mpEnd)
            break;
        MoveCurrentLineToBegin();
    }
    Line* line = mpCurrent;
    line->GetText()[line->mLength - 1] = ch;
    line->GetText()[line->mLength] = '\0';
    ++line->mLength;
}

void TextBuffer::MoveCurrentLineToBegin()
{
    Line* line = mpCurrent;
    int32_t count = line->mLength - 1;
    char* saved = count > 0 ? static_cast<char*>(GlobalHeap::Alloc(static_cast<size_t>(count))) : nullptr;
    if (saved != nullptr)
        std::memcpy(saved, line->GetText(), static_cast<size_t>(count));
    uint32_t flags = line->mFlags;
    line->mFlags |= Line::eMovedToStart;

    // The record at the start keeps its link: it leads to the line that
    // followed it, which the moved text overwrites next.
    mpCurrent = reinterpret_cast<Line*>(mpBegin);
    StartEmpty(mpCurrent, flags);
    if (saved == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        Append(saved[i]);
    GlobalHeap::Free(saved);
}

void TextBuffer::NewLine()
{
    Line* line = mpCurrent;
    if (line == nullptr)
        return;
    char* next = AlignRecord(TextEnd(line));
    char* room = next + kNewLineRoom;
    Line* fresh;
    if (room > mpEnd) {
        // Wrap: whatever lay between this line and the end is dropped. The
        // record at the start keeps its link to the line that followed it.
        line->mpNext = nullptr;
        fresh = reinterpret_cast<Line*>(mpBegin);
    } else if (line->mpNext == nullptr) {
        if (room == mpEnd) {
            fresh = reinterpret_cast<Line*>(mpBegin);
        } else {
            fresh = reinterpret_cast<Line*>(next);
            fresh->mpNext = nullptr;
            line->mpNext = fresh;
        }
    } else {
        Line* oldest = line->mpNext;
        if (room > Bytes(oldest))
            oldest = oldest->mpNext;
        fresh = reinterpret_cast<Line*>(next);
        line->mpNext = fresh;
        fresh->mpNext = oldest;
    }
    StartEmpty(fresh, 0);
    mpCurrent = fresh;
}

Line* TextBuffer::GetFirstLine() const
{
    if (mpCurrent == nullptr)
        return nullptr;
    Line* first = mpCurrent->mpNext != nullptr ? mpCurrent->mpNext : reinterpret_cast<Line*>(mpBegin);
    if (first != mpCurrent && (first->mFlags & Line::eMovedToStart) != 0)
        first = first->mpNext != nullptr ? first->mpNext : reinterpret_cast<Line*>(mpBegin);
    return first;
}

Line* TextBuffer::GetNextLine(const Line* line) const
{
    if (line == nullptr || line == mpCurrent)
        return nullptr;
    // A null link is the wrap point: the next line is the one at the start.
    // Remains of a moved line always end in such a wrap.
    Line* next = line->mpNext != nullptr ? line->mpNext : reinterpret_cast<Line*>(mpBegin);
    if (next != mpCurrent && (next->mFlags & Line::eMovedToStart) != 0)
        next = next->mpNext != nullptr ? next->mpNext : reinterpret_cast<Line*>(mpBegin);
    return next;
}
