// Meta stream files made and read by hand from the byte layout: the magic of
// every stream kind, the class table in its CRC and name forms, the body, and
// a block scrambler of our own. Only the cipher step of the scrambler uses
// the engine's Blowfish under its built-in key; the cipher has its own tests
// against published vectors. For every test that needs stream files without
// trusting MetaStream's writer.
#pragma once

#include "core/Blowfish.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace MetaStreamFixture {

using Bytes = std::vector<uint8_t>;

struct Kind {
    const char* mpName;
    uint32_t mMagic;
    // Class entries by type name (else by type CRC).
    bool mbNameForm;
    // Scrambling: block size (0 for plain kinds), cipher and inversion periods.
    int mBlockSize;
    uint32_t mCipherPeriod;
    uint32_t mInversionPeriod;

    bool IsScrambled() const { return mBlockSize != 0; }
};

inline constexpr Kind kMBIN = {"MBIN", 0x4D42494E, true, 0, 0, 0};
inline constexpr Kind kMBES = {"MBES", 0x4D424553, true, 64, 64, 100};
inline constexpr Kind kScrambledA = {"ScrambledA", 0x64AFDEFB, true, 128, 32, 80};
inline constexpr Kind kScrambledB = {"ScrambledB", 0xEB794091, true, 128, 32, 80};
inline constexpr Kind kScrambledC = {"ScrambledC", 0xFB4A1764, true, 128, 32, 80};
inline constexpr Kind kMTRE = {"MTRE", 0x4D545245, false, 0, 0, 0};
inline constexpr Kind kScrambledMTRE = {"ScrambledMTRE", 0x64AFDEAA, false, 256, 8, 24};

inline constexpr Kind kKinds[] = {kMBIN, kMBES, kScrambledA, kScrambledB, kScrambledC, kMTRE, kScrambledMTRE};

// ---- Little-endian pieces ----------------------------------------------------

inline void PutU32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutU64(Bytes& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A u32 byte count, then the bytes. Byte by byte: g++ 12 misreads a range
// insert after a push_back as a copy past the vector's end.
inline void PutText(Bytes& out, const std::string& text)
{
    PutU32(out, static_cast<uint32_t>(text.size()));
    for (char c : text)
        out.push_back(static_cast<uint8_t>(c));
}

// Byte by byte, as above.
inline void PutBytes(Bytes& out, const Bytes& bytes)
{
    for (uint8_t byte : bytes)
        out.push_back(byte);
}

// Reads pieces in order; any read past the end clears mbOk and gives zeros.
struct Cursor {
    const Bytes& mData;
    size_t mAt = 0;
    bool mbOk = true;

    bool Has(size_t count) const { return mAt + count <= mData.size(); }
    uint64_t Number(int width)
    {
        if (!Has(static_cast<size_t>(width))) {
            mbOk = false;
            mAt = mData.size();
            return 0;
        }
        uint64_t value = 0;
        for (int i = 0; i < width; ++i)
            value |= uint64_t(mData[mAt + i]) << (8 * i);
        mAt += static_cast<size_t>(width);
        return value;
    }
    uint32_t U32() { return static_cast<uint32_t>(Number(4)); }
    uint64_t U64() { return Number(8); }
    Bytes Take(size_t count)
    {
        if (!Has(count)) {
            mbOk = false;
            mAt = mData.size();
            return Bytes();
        }
        Bytes out(mData.begin() + static_cast<std::ptrdiff_t>(mAt),
                  mData.begin() + static_cast<std::ptrdiff_t>(mAt + count));
        mAt += count;
        return out;
    }
    std::string Text()
    {
        Bytes bytes = Take(U32());
        return std::string(bytes.begin(), bytes.end());
    }
    size_t Left() const { return mData.size() - mAt; }
};

// ---- Streams -------------------------------------------------------------

struct Entry {
    // Name form.
    std::string mName;
    // CRC form.
    uint64_t mCrc = 0;
    uint32_t mVersion = 0;
};

// The logical content after the magic: entry count, entries, body.
inline Bytes Content(const Kind& kind, const std::vector<Entry>& entries, const Bytes& body)
{
    Bytes out;
    PutU32(out, static_cast<uint32_t>(entries.size()));
    for (const Entry& entry : entries) {
        if (kind.mbNameForm)
            PutText(out, entry.mName);
        else
            PutU64(out, entry.mCrc);
        PutU32(out, entry.mVersion);
    }
    PutBytes(out, body);
    return out;
}

// The block scrambler over the content after the magic. Block k (counted from
// the first byte after the magic): k mod cipher period = 0 is enciphered,
// else k mod inversion period != 0 has every byte inverted, else it is
// stored as it is; a short last block is always stored as it is.
// forward false undoes the scrambling.
inline void Scramble(Bytes& content, const Kind& kind, bool forward)
{
    if (!kind.IsScrambled())
        return;
    Blowfish cipher;
    cipher.InitWithBuiltInKey();
    const size_t size = static_cast<size_t>(kind.mBlockSize);
    for (size_t start = 0, k = 0; start + size <= content.size(); start += size, ++k) {
        uint8_t* block = content.data() + start;
        if (k % kind.mCipherPeriod == 0) {
            if (forward)
                cipher.Encrypt(block, static_cast<uint32_t>(size));
            else
                cipher.Decrypt(block, static_cast<uint32_t>(size));
        } else if (k % kind.mInversionPeriod != 0) {
            for (size_t i = 0; i < size; ++i)
                block[i] = static_cast<uint8_t>(~block[i]);
        }
    }
}

// A whole stream file of that kind.
inline Bytes File(const Kind& kind, const std::vector<Entry>& entries, const Bytes& body)
{
    Bytes content = Content(kind, entries, body);
    Scramble(content, kind, true);
    Bytes file;
    PutU32(file, kind.mMagic);
    PutBytes(file, content);
    return file;
}

// A stream file taken apart by hand.
struct Parsed {
    const Kind* mpKind = nullptr;
    std::vector<Entry> mEntries;
    Bytes mBody;
    bool mbOk = false;
};

inline Parsed Parse(const Bytes& file)
{
    Parsed parsed;
    Cursor head{file};
    const uint32_t magic = head.U32();
    for (const Kind& kind : kKinds) {
        if (kind.mMagic == magic)
            parsed.mpKind = &kind;
    }
    if (!head.mbOk || parsed.mpKind == nullptr)
        return parsed;
    Bytes content(file.begin() + 4, file.end());
    Scramble(content, *parsed.mpKind, false);
    Cursor in{content};
    const uint32_t count = in.U32();
    for (uint32_t i = 0; i < count && in.mbOk; ++i) {
        Entry entry;
        if (parsed.mpKind->mbNameForm)
            entry.mName = in.Text();
        else
            entry.mCrc = in.U64();
        entry.mVersion = in.U32();
        parsed.mEntries.push_back(entry);
    }
    parsed.mBody = in.Take(in.Left());
    parsed.mbOk = in.mbOk;
    return parsed;
}

// Bytes that differ from block to block, so that a scrambler step applied to
// the wrong block shows.
inline Bytes Pattern(size_t count, uint32_t seed = 1)
{
    Bytes bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

} // namespace MetaStreamFixture
