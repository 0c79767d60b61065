// String: the engine's 8-bit text type for every name, path, message and text
// value, on the string pool, with the engine's text utilities.
// DebugString: the same byte string with its memory straight from the global
// heap, for debug texts.
#pragma once

#include "core/BasicString.h"
#include "core/GlobalHeap.h"
#include "core/StringPool.h"

#include <cstdint>
#include <iosfwd>

struct StringPoolAllocator {
    static void* Allocate(size_t bytes) { return StringPool::Alloc(bytes); }
    static void Deallocate(void* pointer, size_t bytes) noexcept { StringPool::Free(pointer, bytes); }
};

struct DebugStringAllocator {
    static void* Allocate(size_t bytes) { return GlobalHeap::Alloc(bytes); }
    static void Deallocate(void* pointer, size_t) noexcept { GlobalHeap::Free(pointer); }
};

class String : public BasicString<String, StringPoolAllocator> {
public:
    using BasicString::BasicString;
    using BasicString::operator=;

    constexpr String() noexcept = default;

    // Decimal text of the value.
    explicit String(int value);
    explicit String(uint32_t value);
    explicit String(uint64_t value);
    // "%f": six decimals, '.' as the decimal point whatever the locale.
    explicit String(float value);
    // A char would silently become its code number through String(int).
    String(char) = delete;

    // The value returned wherever there is no text.
    static const String EmptyString;

    // Edits in place.
    void Trim();                    // " \t\r\n" at both ends
    void TrimTrailingNewlines();
    void ToLower();                 // ASCII only; bytes 0x80-0xFF unchanged
    void ToUpper();
    void ToBackslashes();
    void ToForwardSlashes();
    void SpacesToUnderscores();
    void SetExtension(const String& ext);
    void RemoveExtension();
    void TruncateAtSecondDot();
    void RemoveChars(const String& set);
    void RemoveSpaces();
    void RemoveIllegalFileNameChars();
    void RemoveQualifier();
    // An empty from leaves the String unchanged.
    void ReplaceAll(const String& from, const String& to);
    void EncodeSpaces();
    void EscapeBackslashes();
    void EscapeQuotes();
    void RemoveEnclosed(const String& open, const String& close, bool collapseBlanks);

    // Tests.
    bool EqualsNoCase(const String& other) const;
    bool ContainsNoCase(const String& other) const;
    bool Contains(const String& other) const;
    bool StartsWith(const String& other) const;
    bool EndsWith(const String& other) const;
    bool HasPathSeparator() const;

    // This String is the pattern: '*' any run, '?' any one character but '.',
    // letters without regard to case.
    bool MatchWildcard(const String& text) const;
    bool MatchWildcard(const char* text) const;
    bool DoesNotMatchWildcard(const String& text) const;
    bool DoesNotMatchWildcard(const char* text) const;

    // Path pieces; '\\' is looked for before '/'.
    String FileName() const;
    String Path() const;
    String ParentDirectoryName() const;
    String GetExtension() const;

    // CRC-32 of the characters; without case sensitivity 'A'-'Z' count as
    // 'a'-'z'. 0 for the empty String.
    uint32_t GetCRC32(bool caseSensitive) const;
};

class DebugString : public BasicString<DebugString, DebugStringAllocator> {
public:
    using BasicString::BasicString;
    using BasicString::operator=;
};

extern template class BasicString<String, StringPoolAllocator>;
extern template class BasicString<DebugString, DebugStringAllocator>;

// Wildcard match of NUL-terminated texts, upper-casing ASCII letters; one
// back-tracking point. A null text or pattern counts as empty.
bool WildcardMatchNoCase(const char* text, const char* pattern);

std::ostream& operator<<(std::ostream& stream, const String& text);
std::ostream& operator<<(std::ostream& stream, const DebugString& text);
