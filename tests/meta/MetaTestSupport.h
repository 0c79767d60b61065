// Shared by the reflection tests: console capture, reference checksums written
// out bit by bit (independent of the engine's table-driven ones), a fixture
// that registers the built-in operations, and byte helpers.
#pragma once

#include "core/Console.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaStream.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace MetaTest {

class ConsoleCapture : public ConsoleCaptureBase {
public:
    std::vector<std::string> Lines() const { return Texts(); }
};

// CRC-64/ECMA-182, most significant bit first, start 0, no final XOR, over
// the text with 'A'-'Z' folded to lower case.
inline uint64_t ReferenceNameCrc(const std::string& text)
{
    uint64_t crc = 0;
    for (char c : text) {
        uint8_t byte = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        crc ^= uint64_t(byte) << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & (uint64_t(1) << 63)) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return crc;
}

// CRC-32/ISO-HDLC continued from crc (0 starts a new one), as zlib chains it.
inline uint32_t ReferenceCrc32(uint32_t crc, const void* data, size_t length)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

inline void RegisterIntrinsics()
{
    Meta::RegisterIntrinsicGroups();
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterIntrinsics();
        Meta::ForgetReportsOfMissingOperations();
    }
};

using Bytes = std::vector<uint8_t>;

inline Bytes WrittenBytes(const MetaStream& stream)
{
    const uint8_t* data = stream.GetData();
    return data ? Bytes(data, data + stream.GetDataSize()) : Bytes();
}

// Little-endian pieces for hand-written fixtures.
inline void PutU32(Bytes& out, uint32_t value);
inline void PutU64(Bytes& out, uint64_t value);

// A whole meta stream file of what a stream wrote: the magic, its class
// table, then the body (the fuzz targets' seeds).
inline Bytes WholeStreamFile(const MetaStream& written)
{
    Bytes file;
    PutU32(file, eMetaStreamMTRE);
    PutU32(file, static_cast<uint32_t>(written.GetClassEntryCount()));
    for (int i = 0; i < written.GetClassEntryCount(); ++i) {
        PutU64(file, written.GetClassEntries()[i].mTypeSymbolCrc);
        PutU32(file, written.GetClassEntries()[i].mVersionCrc);
    }
    const Bytes body = WrittenBytes(written);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}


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

// Byte by byte: g++ 12 misreads a range insert after a push_back as a copy
// past the vector's end.
inline void PutText(Bytes& out, const std::string& text)
{
    PutU32(out, static_cast<uint32_t>(text.size()));
    for (char c : text)
        out.push_back(static_cast<uint8_t>(c));
}

// A read stream on bytes with the given class table.
inline void OpenRead(MetaStream& stream, const Bytes& bytes, std::initializer_list<MetaStream::ClassEntry> entries = {},
                     const char* name = "test.dat")
{
    stream.OpenMemory(name, bytes.data(), static_cast<int>(bytes.size()), entries.begin(),
                      static_cast<int>(entries.size()));
}

// A read stream on what out wrote, with out's class table.
inline void OpenReadBack(MetaStream& in, const MetaStream& out)
{
    in.OpenMemory("readback.dat", out.GetData(), out.GetDataSize(), out.GetClassEntries(), out.GetClassEntryCount());
}

} // namespace MetaTest
