// Test support: the stored body of a module property set, made by hand from
// its keys (name, value type, the value's stored bytes).
#pragma once

#include "core/Symbol.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/MetaTestSupport.h"
#include "meta/PropertySet.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace ModuleSetBytes {

struct Key {
    const char* mpName;
    uint64_t mTypeCrc;        // the value type's description symbol
    MetaTest::Bytes mValue;   // the value as stored
};

// Version 1, the module flag 0x8000, no parents, then one group per value
// type in the order of first appearance among the keys sorted by name
// symbol, each group's keys in that order.
inline MetaTest::Bytes Body(std::vector<Key> keys)
{
    using MetaTest::PutU32;
    using MetaTest::PutU64;
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return Symbol(a.mpName) < Symbol(b.mpName); });
    std::vector<std::pair<uint64_t, std::vector<const Key*>>> groups;
    for (const Key& key : keys) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key.mTypeCrc; });
        if (it == groups.end())
            it = groups.insert(groups.end(), {key.mTypeCrc, {}});
        it->second.push_back(&key);
    }
    MetaTest::Bytes out;
    PutU32(out, 1);       // version
    PutU32(out, 0x8000);  // flags
    PutU32(out, 8);       // parent block
    PutU32(out, 0);       //   no parents
    const size_t at = out.size();
    PutU32(out, 0);  // key-group block, its size filled in below
    PutU32(out, uint32_t(groups.size()));
    for (const auto& [type, members] : groups) {
        PutU64(out, type);
        PutU32(out, 0);  // empty debug text
        PutU32(out, uint32_t(members.size()));
        for (const Key* key : members) {
            PutU64(out, Symbol(key->mpName).mCrc64);
            PutU32(out, 0);
            out.insert(out.end(), key->mValue.begin(), key->mValue.end());
        }
    }
    const uint32_t size = uint32_t(out.size() - at);
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(size >> (8 * i));
    return out;
}

// What a module's build function stores: its keys in a set marked as a
// module's, serialized. Empty when the set does not serialize.
inline MetaTest::Bytes Written(void (*build)(PropertySet&), const char* fileName)
{
    PropertySet set;
    set.mPropertyFlags.Set(0x8000);
    build(set);
    MetaStream out;
    out.OpenMemory(fileName, eMetaStream_Write);
    if (Meta::PerformOperation(&set, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, eMetaOpSerialize, &out) !=
        eMetaOpSuccess)
        return {};
    return MetaTest::WrittenBytes(out);
}

} // namespace ModuleSetBytes
