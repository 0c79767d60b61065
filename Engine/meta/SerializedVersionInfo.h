// SerializedVersionInfo: how a type is laid out in a meta stream (its name
// hash, size, whether it is written inside blocks, and its serialised members
// with their types), and the version CRC derived from that layout. Every meta
// stream lists, per type it contains, the name hash and this version CRC; a
// reader compares them with the running program's to know whether the stored
// layout is the one it expects.
#pragma once

#include "core/DCArray.h"
#include "core/String.h"
#include "meta/MetaOperation.h"

#include <cstdint>

class SerializedVersionInfo {
public:
    struct MemberDesc {
        String mName;
        uint64_t mTypeSymbolCrc = 0;
        bool mbBlocked = false;  // neither the member nor its type is unblocked
        uint32_t mSize = 0;
        uint32_t mVersionCrc = 0;
    };

    // Empty for records built from the running program.
    String mFileName;
    uint64_t mTypeSymbolCrc = 0;
    uint32_t mVersionCrc = 0;
    uint32_t mSize = 0;
    bool mbBlocked = false;
    DCArray<MemberDesc> mMembers;
};

namespace Meta {

// The default (and only) eMetaOpSerializedVersionInfo: fills the record from
// the type's description. object and member may be null.
MetaOpResult MetaOperation_SerializedVersionInfo(void* object, MetaClassDescription* type,
                                                 MetaMemberDescription* member, void* userData);

} // namespace Meta
