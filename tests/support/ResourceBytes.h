// Test support: resource bodies written by hand from the byte layout of the
// meta stream (little-endian numbers, bools as '1'/'0', symbols as their
// 64-bit hash and an empty debug text, blocks as a u32 size counting itself),
// and a round through a memory stream that reads them into an object and
// writes the object again.
#pragma once

#include "core/Symbol.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaIntrinsics.h"
#include "meta/ObjCacheMgr.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/SerializedVersionInfo.h"
#include "support/BitWriter.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace ResourceBytes {

using Bytes = std::vector<uint8_t>;

class Writer {
public:
    Writer& U32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            mBytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    Writer& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
    Writer& U16(uint16_t value)
    {
        mBytes.push_back(static_cast<uint8_t>(value));
        mBytes.push_back(static_cast<uint8_t>(value >> 8));
        return *this;
    }
    Writer& F32(float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        return U32(bits);
    }
    Writer& Floats(std::initializer_list<float> values)
    {
        for (float value : values)
            F32(value);
        return *this;
    }
    Writer& Bool(bool value)
    {
        mBytes.push_back(value ? '1' : '0');
        return *this;
    }
    Writer& Sym(const char* text)
    {
        const uint64_t crc = Symbol(text).mCrc64;
        U32(static_cast<uint32_t>(crc));
        U32(static_cast<uint32_t>(crc >> 32));
        return U32(0);
    }
    Writer& Text(const std::string& text)
    {
        U32(static_cast<uint32_t>(text.size()));
        return Append(text);
    }
    Writer& Raw(const Bytes& bytes) { return Append(bytes); }
    // A block: its size (counting the size itself), then what fill writes.
    Writer& Block(const std::function<void(Writer&)>& fill)
    {
        Writer inner;
        fill(inner);
        U32(static_cast<uint32_t>(4 + inner.mBytes.size()));
        return Append(inner.mBytes);
    }

    const Bytes& Get() const { return mBytes; }

private:
    // Byte by byte: g++ 12 misreads a range insert after a push_back as a copy
    // past the vector's end.
    template <typename Range>
    Writer& Append(const Range& bytes)
    {
        for (auto byte : bytes)
            mBytes.push_back(static_cast<uint8_t>(byte));
        return *this;
    }

    Bytes mBytes;
};

// The packed streams' bit order.
using TestBits::BitWriter;

// The class table entry of each type, as our descriptions give it.
inline std::vector<MetaStream::ClassEntry> Entries(std::initializer_list<MetaClassDescription*> types)
{
    std::vector<MetaStream::ClassEntry> entries;
    for (MetaClassDescription* type : types) {
        SerializedVersionInfo* info = type->GetSerializedVersionInfo();
        entries.push_back({type->mHash, info != nullptr ? info->mVersionCrc : 0});
    }
    return entries;
}

// Reads bytes into object; false when the stream failed.
template <class T>
bool Read(T& object, const Bytes& bytes, const std::vector<MetaStream::ClassEntry>& entries,
          const char* name = "fixture")
{
    MetaStream in;
    in.OpenMemory(name, bytes.data(), static_cast<int>(bytes.size()), entries.data(),
                  static_cast<int>(entries.size()));
    const MetaOpResult result =
        Meta::PerformOperation(&object, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpSerialize, &in);
    return result == eMetaOpSuccess && !in.IsFailed();
}

// The body that writing object gives; empty when writing failed.
template <class T>
Bytes Write(T& object, const char* name = "fixture")
{
    MetaStream out;
    out.OpenMemory(name, eMetaStream_Write);
    const MetaOpResult result =
        Meta::PerformOperation(&object, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpSerialize, &out);
    if (result != eMetaOpSuccess || out.IsFailed())
        return {};
    return Bytes(out.GetData(), out.GetData() + out.GetDataSize());
}

// The built-in types' operations and an object cache for the handles that
// reading names.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Meta::RegisterIntrinsicGroups();
        mpCache = new ObjCacheMgr();
    }
    void TearDown() override
    {
        delete mpCache;
        mpCache = nullptr;
    }

private:
    ObjCacheMgr* mpCache = nullptr;
};

} // namespace ResourceBytes
