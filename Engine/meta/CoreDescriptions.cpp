// Descriptions of core types that core code hands along but cannot describe
// itself, being linked below the reflection layer: Symbol, the console's
// TextBuffer::Line; and EnumBase. ContainerInterface is described with the
// containers, in ContainerDescriptions.cpp.
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TextBuffer.h"
#include "meta/EnumBase.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaStream.h"

#include <cstring>

namespace {

// ---- Symbol ----------------------------------------------------------------

MetaOpResult SymbolEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    // Without the info block there is nowhere to put an answer, so that alone is a failure.
    MetaEquivalenceInfo* info = static_cast<MetaEquivalenceInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    // A null on either side counts as unequal and still returns success; two nulls are unequal as
    // well. Callers must read mbEqual, not the return code, to learn the result.
    info->mbEqual = object != nullptr && info->mpOther != nullptr &&
                    *static_cast<const Symbol*>(object) == *static_cast<const Symbol*>(info->mpOther);
    return eMetaOpSuccess;
}

// Takes a String source by hashing its text into the symbol. The source type is recognised by
// comparing description pointers, so it relies on one description per type. Every other source,
// and any null argument, goes on to the default conversion.
MetaOpResult SymbolConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                               void* userData)
{
    MetaConvertFromInfo* info = static_cast<MetaConvertFromInfo*>(userData);
    if (object != nullptr && info != nullptr && info->mpFrom != nullptr &&
        info->mpFromObjDescription == MetaClassDescriptionStore<String>::Get()) {
        static_cast<Symbol*>(object)->SetFromString(*static_cast<const String*>(info->mpFrom));
        return eMetaOpSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(object, type, member, userData);
}

// A Symbol keeps no text to give.
MetaOpResult SymbolToString(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    // The target is overwritten even though there is nothing to report, so text left from an
    // earlier call can't be mistaken for this symbol's name.
    if (userData != nullptr)
        *static_cast<String*>(userData) = String::EmptyString;
    return eMetaOpSuccess;
}

MetaOpResult SymbolFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    // A null object is a successful no-op here, unlike in SymbolSerialize, where it fails.
    if (object == nullptr)
        return eMetaOpSuccess;
    Symbol& symbol = *static_cast<Symbol*>(object);
    // Null text resets the symbol to the empty one rather than leaving the old hash in place.
    if (userData != nullptr)
        symbol.SetFromString(*static_cast<const String*>(userData));
    else
        symbol = Symbol::EmptySymbol;
    return eMetaOpSuccess;
}

// The 8 bytes of the hash, then a debug text that the engine writes empty.
MetaOpResult SymbolSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    Symbol& symbol = *static_cast<Symbol*>(object);
    MetaClassDescription* debugStringType = MetaClassDescriptionStore<DebugString>::Get();
    DebugString text;
    if (stream->GetMode() == eMetaStream_Write) {
        // The version record goes to the stream before the value is written, and is skipped when
        // the type has none.
        SerializedVersionInfo* info = MetaClassDescriptionStore<Symbol>::Get()->GetSerializedVersionInfo();
        if (info != nullptr)
            stream->AddVersionInfo(*info);
        uint64_t value = symbol.mCrc64;
        // The write and read branches must stay in step: 8 raw bytes first, then the debug text. A
        // change of order or width on one side shifts everything that follows in the stream.
        stream->WriteBytes(&value, 8);
        Meta::PerformOperation(&text, debugStringType, nullptr, eMetaOpSerialize, stream);
    } else {
        stream->ReadBytes(&symbol.mCrc64, 8);
        // Not every stream carries the debug text, so the stream itself decides whether to consume
        // it. Reading it where it is absent would eat bytes of the next value. What is read lands
        // in a local and is dropped; the hash alone restores the symbol.
        if (stream->ReadsDebugStrings())
            Meta::PerformOperation(&text, debugStringType, nullptr, eMetaOpSerialize, stream);
    }
    return eMetaOpSuccess;
}

// ---- EnumBase --------------------------------------------------------------

void* EnumBaseNew()
{
    // One zeroed byte stands for the whole object. It comes from GlobalHeap, so it has to be
    // released through EnumBaseDelete and not with operator delete. A failed allocation is passed
    // on as null.
    void* block = GlobalHeap::Alloc(1);
    if (block != nullptr)
        std::memset(block, 0, 1);
    return block;
}

void EnumBaseDelete(void* object)
{
    GlobalHeap::Free(object);
}

// Storage must be non-null and at least one byte long, since it is written without a check.
void EnumBaseConstruct(void* storage)
{
    std::memset(storage, 0, 1);
}

// Copying leaves the destination byte as it was, because there is no state to carry over.
void EnumBaseCopyConstruct(void*, const void*) {}

void EnumBaseDestroy(void*) {}

} // namespace

META_DEFINE_BUILDER(Symbol)
{
    // Added with |= so that flags already set on the description survive.
    description.mFlags |= eMetaFlag_NotBlocked | eMetaFlag_SymbolType;
    description.mpVTable = MetaPlainValueFunctions<Symbol>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Symbol, mCrc64, 0);
    // The records are static because their addresses are handed to the description and must stay
    // valid after this builder returns.
    static MetaOperationRecord sEquivalence = {eMetaOpEquivalence, &SymbolEquivalence, nullptr};
    static MetaOperationRecord sConvertFrom = {eMetaOpConvertFrom, &SymbolConvertFrom, nullptr};
    static MetaOperationRecord sToString = {eMetaOpToString, &SymbolToString, nullptr};
    static MetaOperationRecord sFromString = {eMetaOpFromString, &SymbolFromString, nullptr};
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SymbolSerialize, nullptr};
    description.InstallOperation(&sEquivalence);
    description.InstallOperation(&sConvertFrom);
    description.InstallOperation(&sToString);
    description.InstallOperation(&sFromString);
    description.InstallOperation(&sSerialize);
}

// Stored with the size the line header had with 32-bit pointers (its fixed
// fields and the first four text bytes); only mLength is described.
META_DEFINE_BUILDER(TextBuffer::Line)
{
    // This is the stored size, while the offset of mLength below is taken from the struct as
    // compiled. The two follow different layouts, so mClassSize can't stand in for
    // sizeof(TextBuffer::Line) when allocating or stepping over lines.
    description.mClassSize = 24;
    MetaMemberList members(description);
    static MetaMemberDescription sLength;
    members.Add<int>(sLength, "mLength", MetaMemberOffset<TextBuffer::Line, int32_t>(&TextBuffer::Line::mLength), 0);
}

META_DEFINE_BUILDER(EnumBase)
{
    description.mFlags |= eMetaFlag_NotSerialized | eMetaFlag_EnumBase;
    // The table is filled by position: new, delete, construct, copy-construct, destroy, with the
    // last slot left null. All the entries share the one-byte view of the object, so they have to
    // change together.
    static MetaClassDescription::FunctionTable sTable = {&EnumBaseNew, &EnumBaseDelete, &EnumBaseConstruct,
                                                         &EnumBaseCopyConstruct, &EnumBaseDestroy, nullptr};
    description.mpVTable = &sTable;
}
