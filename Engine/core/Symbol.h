// Symbol: the engine's name key, the CRC-64 of a name with 'A'-'Z' folded to
// lower case. Only the 8 bytes are kept, never the text. Map and set order of
// Symbol keys is the unsigned order of those values.
#pragma once

#include <cstdint>

class String;
class DebugString;

class Symbol {
public:
    // The value 0: the empty name and the default Symbol.
    static const Symbol EmptySymbol;

    constexpr Symbol() noexcept = default;
    // A null name hashes as the empty name.
    Symbol(const char* name);
    // Hashes the characters up to the first NUL.
    Symbol(const String& name);

    void SetFromString(const String& name);

    // Continues the hash: Symbol("ab") continued with "c" is Symbol("abc").
    void Concat(const char* more);

    // A Symbol keeps no text, so this is always one shared empty text.
    const DebugString& AsString() const;

    friend bool operator==(const Symbol& a, const Symbol& b) { return a.mCrc64 == b.mCrc64; }
    friend bool operator!=(const Symbol& a, const Symbol& b) { return a.mCrc64 != b.mCrc64; }
    friend bool operator<(const Symbol& a, const Symbol& b) { return a.mCrc64 < b.mCrc64; }

    uint64_t mCrc64 = 0;
};
