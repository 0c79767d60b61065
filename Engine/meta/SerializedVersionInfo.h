// SerializedVersionInfo: how a type is laid out in a meta stream (its name
// hash, size, whether it is written inside blocks, and its serialised members
// with their types), and the version CRC derived from that layout. Every meta
// stream lists, per type it contains, the name hash and this version CRC; a
// reader compares them with the running program's to know whether the stored
// layout is the one it expects.
//
// A record can also be kept in a version file, one per (type, version), under
// "Meta\\" in the tool directory, and read back from wherever the file system
// finds it. The engine itself neither writes nor reads version files.
#pragma once

#include "core/DCArray.h"
#include "core/String.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaOperation.h"

#include <cstdint>

class MetaStream;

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

    // "<type name>(<version CRC in base 36>).vers" without the characters a
    // file name cannot hold. raw takes the type name as the program spells
    // it instead of its cleaned form. An unknown type has an empty name.
    static String GetVersionFileName(uint64_t typeSymbolCrc, uint32_t versionCrc, bool raw);

    // Writes the record to its version file in "Meta\\" under the tool
    // directory; a version file that exists already is never rewritten.
    void Save();

    // The record of the version file of (type, version), cached for the life
    // of the process. Null when the file is missing or unreadable; the pair
    // then keeps an empty record, which later calls answer without looking
    // for the file again.
    static SerializedVersionInfo* LoadVersionFile(uint64_t typeSymbolCrc, uint32_t versionCrc);
    // Empties that cache, so the next lookups read the files again; records
    // handed out before are gone. For tests that run more than once in one
    // process.
    static void ForgetLoadedVersionFiles();

    // The version file body: writes format version 1, reads versions 0 and 1.
    // False when the stored body cannot be read.
    bool Serialize(MetaStream& stream);
};

// No flags, members or operations: default serialisation of a record writes
// nothing.
META_DECLARE_BUILDER(SerializedVersionInfo);

namespace Meta {

// The default (and only) eMetaOpSerializedVersionInfo: fills the record from
// the type's description. object and member may be null.
MetaOpResult MetaOperation_SerializedVersionInfo(void* object, MetaClassDescription* type,
                                                 MetaMemberDescription* member, void* userData);

} // namespace Meta
