// MetaClassDescription: the one description of an engine type (name, name hash,
// flags, size, members, operations, a small function table), and the records
// hanging off it. Descriptions are plain records with static storage, zero at
// program start; a type's getter initialises its own on first use and runs
// the type's builder (meta/MetaDescribe.h). Initialised descriptions are
// linked into one global list, which serves the lookups by name hash and by
// file extension. Main thread only: lookups reorder the lists, without locks.
#pragma once

#include "core/String.h"
#include "core/Symbol.h"
#include "meta/MetaOperation.h"

#include <cstdint>

class SerializedVersionInfo;

// Description flags.
enum MetaFlag : uint32_t {
    eMetaFlag_NotSerialized = 0x1,       // serialised by its owner; left out of member walks that serialise
    eMetaFlag_NotBlocked = 0x2,          // a member of this type is written without a size block
    eMetaFlag_ValueType = 0x4,
    eMetaFlag_EnumBase = 0x20,
    eMetaFlag_Container = 0x100,         // derives from ContainerInterface
    eMetaFlag_HeapAllocated = 0x400,     // record and type name on the global heap: shutdown frees them
    eMetaFlag_NoObjectState = 0x2000,    // left out of the object-state checksum
    eMetaFlag_Handle = 0x20000,          // holds one HandleBase
    eMetaFlag_DependencyLoader = 0x100000,
    eMetaFlag_SymbolType = 0x400000,
    eMetaFlag_Initialized = 0x20000000,  // name, hash and list link valid
};

// Member flags.
enum MetaMemberFlag : uint32_t {
    eMemberFlag_NotSerialized = 0x1,
    eMemberFlag_NotBlocked = 0x2,
    eMemberFlag_BaseClass = 0x10,        // a base sub-object, named "Baseclass_" + the base's name
    eMemberFlag_ToolSide = 0x20,         // tool-side or local data; carried, tested by no operation
    eMemberFlag_EnumValue = 0x40,        // value names are MetaEnumDescription records
    eMemberFlag_EnumValueAlt = 0x80,     // the same list kind
    eMemberFlag_HeapAllocated = 0x400,   // shutdown frees the record instead of zeroing it
    eMemberFlag_NoObjectState = 0x2000,
    eMemberFlag_FlagBits = 0x40000,      // value names are MetaFlagDescription records
    eMemberFlag_TypeResolved = 0x10000000,
};

struct MetaEnumDescription {
    const char* mpEnumName;
    uint32_t mFlags;  // eMemberFlag_HeapAllocated: record and name on the global heap
    int32_t mEnumIntValue;
    MetaEnumDescription* mpNext;
};

struct MetaFlagDescription {
    const char* mpFlagName;
    uint32_t mFlagValue;
    MetaFlagDescription* mpNext;
};

class MetaMemberDescription {
public:
    // The member's type, resolving the getter on first use.
    MetaClassDescription* GetMemberTypeDescription();

    const char* mpName;
    uint32_t mOffset;
    uint32_t mFlags;
    MetaClassDescription* mpHostClass;
    MetaMemberDescription* mpNextMember;
    // MetaEnumDescription or MetaFlagDescription records, by the flags.
    void* mpValueNames;
    // The getter until eMemberFlag_TypeResolved is set, then its answer.
    union {
        MetaClassDescription* (*mpGetMemberType)();
        MetaClassDescription* mpMemberType;
    };
};

// One pair of the default serializer's per-type list of serialised members.
struct MetaSerializeEntry {
    MetaOperation mpSerializeFn;
    MetaMemberDescription* mpMember;
};

class MetaClassDescription {
public:
    // Any entry may be null.
    struct FunctionTable {
        void* (*mpNew)();
        void (*mpDelete)(void* object);
        void (*mpConstruct)(void* storage);
        void (*mpCopyConstruct)(void* storage, const void* source);
        void (*mpDestroy)(void* object);
        void (*mpCastToConcreteObject)(void** object, MetaClassDescription** type);
    };

    // Sets the type name and its hash, marks the description initialised and
    // pushes it at the front of the global list. Callers test the flag first:
    // nothing checks whether the description is already listed.
    void Initialize(const char* typeName);

    bool IsInitialized() const { return (mFlags & eMetaFlag_Initialized) != 0; }

    // Null without a function table or a New entry.
    void* New() const;
    void Delete(void* object) const;
    void Construct(void* storage) const;
    void CopyConstruct(void* storage, const void* source) const;
    void Destroy(void* object) const;
    void CastToConcreteObject(void** object, MetaClassDescription** type) const;

    // Lookups over the global list; a hit moves to the front of the list.
    static MetaClassDescription* FindByNameCrc(uint64_t nameCrc);
    static MetaClassDescription* FindBySymbol(const Symbol& symbol) { return FindByNameCrc(symbol.mCrc64); }
    // Extension without the dot, ignoring case; the sound extensions fall back
    // to the "SoundData" description.
    static MetaClassDescription* FindByExtension(const char* extension);
    static MetaClassDescription* GetFirstDescription();

    bool MatchesNameCrc(uint64_t nameCrc) const;
    String GetCleanTypeName() const;
    Symbol GetDescriptionSymbol() const;
    // Case-sensitive; the first member of that name.
    MetaMemberDescription* GetMemberDescription(const String& name) const;

    // Address of the target's sub-object, found depth-first through the base
    // class members; null when the target is not a base.
    void* CastToBase(const void* object, const MetaClassDescription* target) const;
    bool IsDerivedFrom(const MetaClassDescription* other) const;

    // Links a caller-owned record unless one with its id is already there: the
    // first installation of an id wins, even with a null function.
    void InstallOperation(MetaOperationRecord* record);
    // The function of the record with that id (null when there is none, or
    // when its function is null); a hit moves to the front of the list.
    MetaOperation GetOperation(int32_t id);

    SerializedVersionInfo* GetSerializedVersionInfo();

    // Frees the version info and zeroes (or frees) the member records.
    void ReleaseMembers();

    const char* mpExt;
    const char* mpTypeInfoName;
    uint64_t mHash;
    uint32_t mFlags;
    uint32_t mClassSize;
    SerializedVersionInfo* mpSerializedVersionInfo;
    MetaMemberDescription* mpFirstMember;
    MetaOperationRecord* mpFirstOperation;
    MetaClassDescription* mpNext;
    FunctionTable* mpVTable;
    // Built by the default serializer on first use; memory of the reflection arena.
    MetaSerializeEntry* mpSerializeAccel;
};

namespace Meta {

// Removes every "class ", "struct " and "std::", then every blank: the name
// shown in messages and the text of the name hash.
String CleanTypeName(const String& typeName);

// Renames the first occurrence of each old type name (textures, vertex and
// index buffers, pixel shaders, vertex sample buffers) to its current name.
String ApplyLegacyTypeNames(const String& typeName);

// Releases every description (static ones are zeroed, heap ones freed) and
// the serialize lists; a getter called afterwards initialises its type again.
void Shutdown();

} // namespace Meta
