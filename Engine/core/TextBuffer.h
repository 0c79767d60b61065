// TextBuffer: a fixed ring of recent text lines, each stored as a Line record
// followed by its NUL-terminated text. When the ring is full the oldest lines
// are overwritten; the links between records let the lines be read back
// oldest first.
#pragma once

#include <cstdint>

class TextBuffer {
public:
    // Header of a line inside the ring; the text follows it directly.
    // With 64-bit pointers the header is 32 bytes (20 with 32-bit ones), and
    // every record starts at an 8-byte boundary so that its pointers are
    // aligned; the order of the fields is unchanged.
    struct Line {
        enum : uint32_t {
            // The line outgrew the end of the ring and went on at its start;
            // this record is only the remains it left behind.
            eMovedToStart = 0x1000,
        };

        int32_t mLength;        // text bytes including the NUL (1 when empty)
        uint32_t mFlags;
        const char* mpChannel;  // set when the line is completed
        int32_t mLevel;         // set when the line is completed
        Line* mpNext;           // the line written after this one

        char* GetText() { return reinterpret_cast<char*>(this + 1); }
        const char* GetText() const { return reinterpret_cast<const char*>(this + 1); }
    };

    explicit TextBuffer(int32_t capacity);
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Adds a character to the current line; '\n' ends it and starts a new one.
    // A line holds at most what leaves room for one more line header (and
    // four text bytes) in the ring: 1975 characters in a 2048-byte ring.
    // Characters past that are dropped, so an overlong line keeps its start
    // and stays readable once complete.
    void Append(char ch);
    void NewLine();

    // The oldest line still intact (the current line when it is the only one).
    Line* GetFirstLine() const;
    // The line written after line; null after the current line. Records left
    // behind by a line that moved to the start of the ring are skipped.
    Line* GetNextLine(const Line* line) const;
    // The line being written.
    Line* GetCurrentLine() const { return mpCurrent; }

    const char* GetBegin() const { return mpBegin; }
    const char* GetEnd() const { return mpEnd; }
    int32_t GetCapacity() const { return mCapacity; }

private:
    void MoveCurrentLineToBegin();

    char* mpBegin = nullptr;
    char* mpEnd = nullptr;
    int32_t mCapacity = 0;
    Line* mpCurrent = nullptr;
};
