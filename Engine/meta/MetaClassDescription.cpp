/*
 * Keeps the list of type descriptions and answers questions about a type from its records.
 * Initialize links a description into a singly linked list headed by spFirstDescription; lookups
 * by hash and extension walk that list and pull a hit to the front, and GetOperation does the same
 * within one type's operation list. Casts and inheritance tests recurse through members flagged as
 * base classes, resolving their types on demand. Because a lookup relinks nodes, running one in
 * the middle of a walk over the same list can skip or repeat entries. Meta::Shutdown takes the
 * list apart, after which getters may fill it again.
 */
#include "meta/MetaClassDescription.h"

#include "core/GlobalHeap.h"
#include "core/LinearHeap.h"
#include "meta/SerializedVersionInfo.h"

#include <cstring>

namespace {

// Constant-initialised, so the head is null before any dynamic initialiser runs and a getter
// called from one can already link its description.
constinit MetaClassDescription* spFirstDescription = nullptr;

inline char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool EqualsNoCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    }
    // At least one string has ended here, and they are equal only if both have: "og" against "ogg"
    // compares the terminator with 'g' and fails.
    return *a == *b;
}

void MoveToFront(MetaClassDescription* previous, MetaClassDescription* found)
{
    // No predecessor means the node is already the head; relinking it would make it point at
    // itself.
    if (previous == nullptr)
        return;
    // The node is unhooked before its own link is overwritten. From A, B, C a hit on C leaves C,
    // A, B.
    previous->mpNext = found->mpNext;
    found->mpNext = spFirstDescription;
    spFirstDescription = found;
}

void ReleaseValueNames(MetaMemberDescription& member)
{
    if (member.mpValueNames == nullptr)
        return;
    // The member's flags decide which record type stands behind the void pointer, so this has to
    // run before the member itself is zeroed or freed.
    if ((member.mFlags & eMemberFlag_FlagBits) != 0) {
        MetaFlagDescription* record = static_cast<MetaFlagDescription*>(member.mpValueNames);
        while (record != nullptr) {
            MetaFlagDescription* next = record->mpNext;
            std::memset(record, 0, sizeof(*record));
            record = next;
        }
    } else if ((member.mFlags & (eMemberFlag_EnumValue | eMemberFlag_EnumValueAlt)) != 0) {
        MetaEnumDescription* record = static_cast<MetaEnumDescription*>(member.mpValueNames);
        while (record != nullptr) {
            MetaEnumDescription* next = record->mpNext;
            // Enum records carry their own heap flag, so one list may mix static and heap records.
            // The name is freed first because its pointer lives in the record.
            if ((record->mFlags & eMemberFlag_HeapAllocated) != 0) {
                GlobalHeap::Free(const_cast<char*>(record->mpEnumName));
                GlobalHeap::Free(record);
            } else {
                std::memset(record, 0, sizeof(*record));
            }
            record = next;
        }
    }
    member.mpValueNames = nullptr;
}

} // namespace

// ---- MetaMemberDescription -------------------------------------------------

MetaClassDescription* MetaMemberDescription::GetMemberTypeDescription()
{
    if ((mFlags & eMemberFlag_TypeResolved) == 0) {
        // The getter and its answer share storage in a union, so the getter is copied out before
        // the answer overwrites it. A null answer is cached too: the flag, not the pointer, says
        // whether the type was resolved.
        MetaClassDescription* (*getter)() = mpGetMemberType;
        mpMemberType = getter != nullptr ? getter() : nullptr;
        mFlags |= eMemberFlag_TypeResolved;
    }
    return mpMemberType;
}

// ---- MetaClassDescription --------------------------------------------------

void MetaClassDescription::Initialize(const char* typeName)
{
    mpTypeInfoName = typeName;
    // The hash covers the cleaned name, so "class Foo" and "Foo" give the same value and lookups
    // need not know how the name was spelt.
    mHash = Symbol(Meta::CleanTypeName(String(typeName))).mCrc64;
    // Added to the existing flags, so those set before the call survive.
    mFlags |= eMetaFlag_Initialized;
    mpNext = spFirstDescription;
    spFirstDescription = this;
}

// A table may exist and still have no New entry, as for abstract types, so callers must expect
// null.
void* MetaClassDescription::New() const
{
    return mpVTable != nullptr && mpVTable->mpNew != nullptr ? mpVTable->mpNew() : nullptr;
}

void MetaClassDescription::Delete(void* object) const
{
    if (object != nullptr && mpVTable != nullptr && mpVTable->mpDelete != nullptr)
        mpVTable->mpDelete(object);
}

void MetaClassDescription::Construct(void* storage) const
{
    if (mpVTable != nullptr && mpVTable->mpConstruct != nullptr)
        mpVTable->mpConstruct(storage);
}

void MetaClassDescription::CopyConstruct(void* storage, const void* source) const
{
    if (mpVTable != nullptr && mpVTable->mpCopyConstruct != nullptr)
        mpVTable->mpCopyConstruct(storage, source);
}

void MetaClassDescription::Destroy(void* object) const
{
    if (object != nullptr && mpVTable != nullptr && mpVTable->mpDestroy != nullptr)
        mpVTable->mpDestroy(object);
}

// Without an entry both pointers keep the values the caller passed in.
void MetaClassDescription::CastToConcreteObject(void** object, MetaClassDescription** type) const
{
    if (mpVTable != nullptr && mpVTable->mpCastToConcreteObject != nullptr)
        mpVTable->mpCastToConcreteObject(object, type);
}

MetaClassDescription* MetaClassDescription::FindByNameCrc(uint64_t nameCrc)
{
    MetaClassDescription* previous = nullptr;
    for (MetaClassDescription* d = spFirstDescription; d != nullptr; previous = d, d = d->mpNext) {
        if (d->mHash == nameCrc) {
            MoveToFront(previous, d);
            return d;
        }
    }
    return nullptr;
}

MetaClassDescription* MetaClassDescription::FindByExtension(const char* extension)
{
    if (extension == nullptr || extension[0] == '\0')
        return nullptr;
    MetaClassDescription* previous = nullptr;
    for (MetaClassDescription* d = spFirstDescription; d != nullptr; previous = d, d = d->mpNext) {
        if (d->mpExt != nullptr && EqualsNoCase(d->mpExt, extension)) {
            MoveToFront(previous, d);
            return d;
        }
    }
    // Sound files of every kind load through the one sound-data type. Unlike
    // the walk above, this list is case-sensitive.
    static const char* const kSoundExtensions[] = {"wav", "vox", "aud", "mp3", "ogg",
                                                   "aif", "wma", "wmv", "mid", "mod"};
    // Reached only when no listed description claims the extension. "WAV" can match an mpExt of
    // "wav" above but matches nothing here, and the answer is still null if "SoundData" has not
    // been initialised.
    for (const char* sound : kSoundExtensions) {
        if (std::strcmp(sound, extension) == 0)
            return FindBySymbol(Symbol("SoundData"));
    }
    return nullptr;
}

MetaClassDescription* MetaClassDescription::GetFirstDescription()
{
    return spFirstDescription;
}

bool MetaClassDescription::MatchesNameCrc(uint64_t nameCrc) const
{
    return static_cast<uint32_t>(mHash) == static_cast<uint32_t>(nameCrc) &&
           static_cast<uint32_t>(mHash >> 32) == static_cast<uint32_t>(nameCrc >> 32);
}

String MetaClassDescription::GetCleanTypeName() const
{
    return Meta::CleanTypeName(mpTypeInfoName != nullptr ? String(mpTypeInfoName) : String());
}

Symbol MetaClassDescription::GetDescriptionSymbol() const
{
    return Symbol(GetCleanTypeName());
}

MetaMemberDescription* MetaClassDescription::GetMemberDescription(const String& name) const
{
    for (MetaMemberDescription* m = mpFirstMember; m != nullptr; m = m->mpNextMember) {
        // A member without a name compares as an empty one, so a null name is never read.
        String memberName = m->mpName != nullptr ? String(m->mpName) : String();
        if (memberName.size() == name.size() && std::memcmp(memberName.data(), name.data(), name.size()) == 0)
            return m;
    }
    return nullptr;
}

void* MetaClassDescription::CastToBase(const void* object, const MetaClassDescription* target) const
{
    // Ends the recursion. Offsets were added on the way down: a base at 16 that holds the target
    // at 8 gives object + 24.
    if (this == target)
        return const_cast<void*>(object);
    for (MetaMemberDescription* m = mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if ((m->mFlags & eMemberFlag_BaseClass) == 0)
            continue;
        MetaClassDescription* base = m->GetMemberTypeDescription();
        if (base == nullptr)
            continue;
        void* found = base->CastToBase(static_cast<const char*>(object) + m->mOffset, target);
        // The first path that reaches the target wins, so with a base inherited twice the earlier
        // member decides the address.
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

bool MetaClassDescription::IsDerivedFrom(const MetaClassDescription* other) const
{
    // A type counts as derived from itself.
    if (this == other)
        return true;
    if (other == nullptr)
        return false;
    for (MetaMemberDescription* m = mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if ((m->mFlags & eMemberFlag_BaseClass) == 0)
            continue;
        MetaClassDescription* base = m->GetMemberTypeDescription();
        if (base != nullptr && base->IsDerivedFrom(other))
            return true;
    }
    return false;
}

void MetaClassDescription::InstallOperation(MetaOperationRecord* record)
{
    if (record == nullptr)
        return;
    for (MetaOperationRecord* r = mpFirstOperation; r != nullptr; r = r->mpNext) {
        if (r->mId == record->mId)
            return;
    }
    // The record is linked through its own mpNext, so it must stay alive while the description
    // uses it and can sit in only one type's list.
    record->mpNext = mpFirstOperation;
    mpFirstOperation = record;
}

MetaOperation MetaClassDescription::GetOperation(int32_t id)
{
    MetaOperationRecord* previous = nullptr;
    for (MetaOperationRecord* r = mpFirstOperation; r != nullptr; previous = r, r = r->mpNext) {
        if (r->mId != id)
            continue;
        if (previous != nullptr) {
            previous->mpNext = r->mpNext;
            r->mpNext = mpFirstOperation;
            mpFirstOperation = r;
        }
        return r->mpOpFn;
    }
    return nullptr;
}

void MetaClassDescription::ReleaseMembers()
{
    delete mpSerializedVersionInfo;
    mpSerializedVersionInfo = nullptr;

    MetaMemberDescription* member = mpFirstMember;
    while (member != nullptr) {
        MetaMemberDescription* next = member->mpNextMember;
        // The value names go first, while the member's flags and list pointer are still readable;
        // the next pointer was saved above for the same reason.
        ReleaseValueNames(*member);
        if ((member->mFlags & eMemberFlag_HeapAllocated) != 0)
            GlobalHeap::Free(member);
        else
            std::memset(static_cast<void*>(member), 0, sizeof(*member));
        member = next;
    }
    mpFirstMember = nullptr;
}

// ---- Meta ------------------------------------------------------------------

String Meta::CleanTypeName(const String& typeName)
{
    String clean = typeName;
    // The prefixes end in a blank, so they must go before the blanks do; otherwise "class Foo"
    // would become "classFoo".
    clean.ReplaceAll("class ", "");
    clean.ReplaceAll("struct ", "");
    clean.ReplaceAll("std::", "");
    clean.RemoveSpaces();
    return clean;
}

String Meta::ApplyLegacyTypeNames(const String& typeName)
{
    // Pairs run in order on the running result. The two sample-buffer patterns close with '>'
    // right after the first argument, so a name that already has the allocator argument is left
    // alone.
    static const char* const kLegacyNames[][2] = {
        {"D3DTexture", "Z4Texture"},
        {"D3DVertexBuffer", "Z4VertexBuffer"},
        {"D3DIndexBuffer", "Z4IndexBuffer"},
        {"D3DPixelShader", "Z4PixelShader"},
        {"Z4VertexBufferSample<Z4PositionSampleData>", "Z4VertexBufferSample<Z4PositionSampleData,Z4HeapAllocator>"},
        {"Z4VertexBufferSample<Z4NormalSampleData>", "Z4VertexBufferSample<Z4NormalSampleData,Z4HeapAllocator>"},
    };
    String name = typeName;
    for (const auto& pair : kLegacyNames) {
        size_t at = name.find(pair[0]);
        if (at != String::npos)
            name.replace(at, std::strlen(pair[0]), pair[1]);
    }
    return name;
}

void Meta::Shutdown()
{
    MetaClassDescription* d = spFirstDescription;
    while (d != nullptr) {
        MetaClassDescription* next = d->mpNext;
        // Members are released while the description still points at them; zeroing or freeing it
        // first would lose the list.
        d->ReleaseMembers();
        if ((d->mFlags & eMetaFlag_HeapAllocated) != 0) {
            GlobalHeap::Free(const_cast<char*>(d->mpTypeInfoName));
            GlobalHeap::Free(d);
        } else {
            // Zeroing also clears eMetaFlag_Initialized, which is what lets the type be
            // initialised again.
            std::memset(static_cast<void*>(d), 0, sizeof(*d));
        }
        d = next;
    }
    spFirstDescription = nullptr;
    // The serialize lists pointed into it; every description that held one is
    // zero now.
    GetReflectionArena().Reset();
}
