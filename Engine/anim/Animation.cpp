/*
 * Loads, saves and owns the animated values of an animation. Serialize is the entry for both
 * directions; a read takes the plain members and the value count, then, depending on mVersion,
 * either grouped values placed in one shared block or values allocated one by one, followed by
 * flags and names where the version has them. An owned value therefore lives in the shared block
 * or in its own allocation, and DestroyValue tells which by its address, so the block must outlive
 * the values in it. Value classes are looked up by name hash and have to be registered before an
 * animation loads.
 */
#include "anim/Animation.h"

#include "anim/AnimationValueLoadContext.h"
#include "anim/SymbolCodeTable.h"
#include "core/BitBuffer.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/GlobalHeap.h"
#include "filesys/FileInterface.h"
#include "filesys/KXArchiveSymbolTable.h"
#include "meta/ContainerDescriptions.h"
#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Values in the shared block start at multiples of this, whatever the
// classes' sizes.
constexpr uint32_t kValueAlignment = 16;
// Key data decoded from a file is never more than this many times the file's
// bytes left: a bound added for safety, so that a damaged size cannot ask
// for gigabytes.
constexpr int64_t kKeyDataPerByte = 32;

uint32_t AlignedSize(uint32_t size)
{
    // Rounds up to the next multiple of 16: 40 becomes 55 & ~15 = 48, and 48 stays 48. The mask
    // works only while kValueAlignment is a power of two.
    return (size + kValueAlignment - 1) & ~(kValueAlignment - 1);
}

// Returns false so that a reader can report, mark the stream and leave in one statement. The mark
// matters too: the callers test IsFailed as well as the result.
bool Refuse(MetaStream& stream, const char* why)
{
    ConsoleLog(0) << "Animation: \"" << ShownPath(stream.GetFileName()) << "\": " << why << "\n";
    stream.SetFailed();
    return false;
}

// The animated-value base of an object of type, or null when the type is no
// animated value.
AnimationValueInterfaceBase* AsValue(void* object, MetaClassDescription* type)
{
    MetaClassDescription* base = MetaClassDescriptionStore<AnimationValueInterfaceBase>::Get();
    if (object == nullptr || type == nullptr || !type->IsDerivedFrom(base))
        return nullptr;
    // The cast through the description may move the pointer if the base does not sit at the
    // object's start, so code that needs the whole object must keep the original pointer or use
    // GetThisPointer.
    return static_cast<AnimationValueInterfaceBase*>(type->CastToBase(object, base));
}

// The type of a group, or null (message, stream failed) when it names no
// animated value class that can be made.
MetaClassDescription* FindValueClass(MetaStream& stream, uint64_t nameCrc)
{
    MetaClassDescription* type = MetaClassDescription::FindByNameCrc(nameCrc);
    MetaClassDescription* base = MetaClassDescriptionStore<AnimationValueInterfaceBase>::Get();
    // The hash comes from the file and may name any registered type, so everything the two readers
    // rely on is tested here: construction in place for the shared block, New for the one-by-one
    // form, and descent from the value base. A size of zero would put successive values at the
    // same address.
    if (type == nullptr || type->mpVTable == nullptr || type->mpVTable->mpConstruct == nullptr ||
        type->mpVTable->mpNew == nullptr || type->mClassSize == 0 || !type->IsDerivedFrom(base)) {
        Refuse(stream, "a value type names no animated value class");
        return nullptr;
    }
    return type;
}

uint64_t ReadSymbolCrc(MetaStream& stream)
{
    Symbol symbol;
    Meta::SerializeObject(&symbol, MetaClassDescriptionStore<Symbol>::Get(), stream);
    return symbol.mCrc64;
}

} // namespace

Animation::Animation(const Animation& source)
{
    // Copying an animation moves its contents: the source, though passed as const, is left without
    // values. Both objects would otherwise own the same values and destroy them twice.
    TakeOver(const_cast<Animation&>(source));
}

Animation::~Animation()
{
    Clear();
    mpCacheInfo = nullptr;
}

void Animation::TakeOver(Animation& source)
{
    // Without this test Clear would destroy the very values about to be taken.
    if (&source == this)
        return;
    Clear();
    mName = source.mName;
    mLength = source.mLength;
    mValues = source.mValues;
    mpValueStorage = source.mpValueStorage;
    // The block changes hands without being moved, so pointers into it stay good. Its size must
    // travel with it, because DestroyValue needs both to recognise the values inside.
    mValueStorageSize = source.mValueStorageSize;
    mpKeyStorage = source.mpKeyStorage;
    // From here the source must refer to nothing it gave away, or its own Clear would destroy the
    // values and free both blocks under the new owner.
    source.mValues.ClearElements();
    source.mpValueStorage = nullptr;
    source.mValueStorageSize = 0;
    source.mpKeyStorage = nullptr;
}

void Animation::DestroyValue(AnimationValueInterfaceBase* value)
{
    // A value flagged as not owned is left alive; its owner elsewhere has to destroy it.
    if (value == nullptr || (value->mFlags & eAnimValueNotOwned) != 0)
        return;
    const auto* at = reinterpret_cast<const uint8_t*>(value);
    // A value inside the block gets only its destructor call, since its memory goes when the whole
    // block is freed; delete would release an address in the middle of an allocation. The range
    // excludes its end, so a separate object placed right behind the block is still deleted.
    if (mpValueStorage != nullptr && at >= mpValueStorage && at < mpValueStorage + mValueStorageSize)
        value->~AnimationValueInterfaceBase();
    else
        delete value;
}

void Animation::Clear()
{
    // The values go before the blocks: their destructors run on memory in the value block, and
    // DestroyValue compares against mpValueStorage, which must still be set. Each slot is emptied
    // first so that no list entry points at a destroyed value.
    for (int32_t i = 0; i < mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = mValues[i].Get();
        mValues[i] = nullptr;
        DestroyValue(value);
    }
    mValues.ClearElements();
    GlobalHeap::Free(mpValueStorage);
    GlobalHeap::Free(mpKeyStorage);
    mpValueStorage = nullptr;
    mpKeyStorage = nullptr;
    mValueStorageSize = 0;
    // The name is kept, as are the version and flags; only the values, their memory and the length
    // are reset.
    mLength = 0.0f;
}

void Animation::RemoveValue(Ptr<AnimationValueInterfaceBase>& value)
{
    // Matches by address, not by name, and removes the first match only. When nothing matches, the
    // caller's pointer keeps its value.
    for (int32_t i = 0; i < mValues.GetSize(); ++i) {
        if (mValues[i].Get() != value.Get())
            continue;
        // The address is saved because both the list entry and the caller's pointer are let go
        // before the value is destroyed. For a value in the shared block the space is not reused;
        // it is released with the block in Clear.
        AnimationValueInterfaceBase* found = value.Get();
        mValues.RemoveElement(i);
        value = nullptr;
        DestroyValue(found);
        return;
    }
}

AnimationValueInterfaceBase* Animation::FindAnimatedValue(const Symbol& name, MetaClassDescription* valueType,
                                                          int32_t kind)
{
    // Returns the first match in list order. A null valueType or a kind of 0 leaves that test out,
    // which matters when several values share a name. The type compared is the one the value
    // produces, such as float, not the class that produces it, such as KeyframedValue<float>.
    for (int32_t i = 0; i < mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = mValues[i].Get();
        if (value == nullptr || value->mName != name)
            continue;
        if (valueType != nullptr && value->GetValueMetaClassDescription() != valueType)
            continue;
        if (kind != 0 && AnimValueKindOf(*value) != kind)
            continue;
        return value;
    }
    return nullptr;
}

bool Animation::Serialize(MetaStream& stream)
{
    MetaClassDescription* type = MetaClassDescriptionStore<Animation>::Get();
    if (stream.GetMode() == eMetaStream_Write) {
        // Only the current layout can be written, so saving an animation loaded from an older
        // version also raises its version in memory.
        mVersion = kCurrentVersion;
        if (Meta::MetaOperation_Serialize(this, type, nullptr, &stream) != eMetaOpSuccess)
            return false;
        // The list is marked as not serialised in the description, so the default operation above
        // skips it and the values follow in a block of their own. EndBlock runs even when writing
        // fails, which keeps the pair matched.
        stream.BeginBlock();
        const bool written = WriteGroupedValues(stream);
        stream.EndBlock();
        return written && !stream.IsFailed();
    }

    // A load replaces the contents, and the old values must go while the old blocks are still
    // known.
    Clear();
    if (Meta::MetaOperation_Serialize(this, type, nullptr, &stream) != eMetaOpSuccess || stream.IsFailed())
        return false;
    stream.BeginBlock();
    uint32_t count = 0;
    stream.ReadBytes(&count, 4);
    bool ok = !stream.IsFailed();
    // No value takes less than a byte, so a larger count is certainly damaged; stopping here keeps
    // ReadValues from reserving a huge list. The count is widened first so that 0xFFFFFFFF
    // compares as 4294967295 and not as -1.
    if (ok && int64_t(count) > stream.BytesLeft())
        ok = Refuse(stream, "more values than the file has bytes");
    ok = ok && ReadValues(stream, count);
    stream.EndBlock();
    if (!ok || stream.IsFailed()) {
        // Values made before the failure are already in the list, so this destroys them and no
        // half-loaded animation remains.
        Clear();
        return false;
    }
    // An animation stored without a name takes its file name: "anims/walk.anm" gives the symbol of
    // "walk.anm", extension included. Either kind of slash ends the directory part.
    if (mName.mCrc64 == 0) {
        const String& file = stream.GetFileName();
        const size_t slash = file.find_last_of("/\\");
        mName = Symbol(slash == String::npos ? file : String(file.substr(slash + 1)));
    }
    return true;
}

// The grouped form without key data: the values one type group after the
// other (in the order each type first appears), then their flags and their
// names in that same order. Values that keep keys in the key block
// (compressed ones) cannot be written here.
bool Animation::WriteGroupedValues(MetaStream& stream)
{
    // The two lists run in parallel: grouped[g] holds the values whose class is types[g]. Empty
    // slots are skipped and not counted, so the stored count can be lower than the list's size.
    std::vector<MetaClassDescription*> types;
    std::vector<std::vector<AnimationValueInterfaceBase*>> grouped;
    for (int32_t i = 0; i < mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = mValues[i].Get();
        if (value == nullptr)
            continue;
        MetaClassDescription* valueType = value->GetMetaClassDescription();
        size_t g = 0;
        while (g < types.size() && types[g] != valueType)
            ++g;
        if (g == types.size()) {
            types.push_back(valueType);
            grouped.emplace_back();
        }
        grouped[g].push_back(value);
    }
    uint32_t count = 0;
    for (const auto& group : grouped)
        count += uint32_t(group.size());
    const uint32_t keyBytes = 0;
    const uint32_t groupCount = uint32_t(types.size());
    stream.WriteBytes(&count, 4);
    stream.WriteBytes(&keyBytes, 4);
    stream.WriteBytes(&groupCount, 4);
    MetaClassDescription* symbolType = MetaClassDescriptionStore<Symbol>::Get();
    for (size_t g = 0; g < types.size(); ++g) {
        Symbol typeName;
        // The stored hash is the one FindValueClass looks up when the file is read again.
        typeName.mCrc64 = types[g]->mHash;
        Meta::SerializeObject(&typeName, symbolType, stream);
        const uint16_t n = uint16_t(grouped[g].size());
        const uint16_t format = 0;
        stream.WriteBytes(&n, 2);
        stream.WriteBytes(&format, 2);
    }
    // Values, flags and names go out in three separate passes over the same group order. The
    // reader matches them by position alone, so a change of order in one pass would give values
    // the flags or names of others.
    for (size_t g = 0; g < types.size(); ++g)
        for (AnimationValueInterfaceBase* value : grouped[g])
            if (Meta::PerformOperation(value->GetThisPointer(), types[g], nullptr, eMetaOpSerialize, &stream) !=
                eMetaOpSuccess)
                return false;
    for (const auto& group : grouped)
        for (AnimationValueInterfaceBase* value : group)
            stream.WriteBytes(&value->mFlags, 4);
    // A coded size of zero tells ReadNames that plain symbols follow, one for each value.
    const uint16_t codedNames = 0;
    stream.WriteBytes(&codedNames, 2);
    for (const auto& group : grouped)
        for (AnimationValueInterfaceBase* value : group)
            Meta::SerializeObject(&value->mName, symbolType, stream);
    return !stream.IsFailed();
}

bool Animation::ReadValues(MetaStream& stream, uint32_t count)
{
    if (count > 0 && !mValues.Reallocate(int32_t(count)))
        return Refuse(stream, "no memory for the values");
    // The grouped reader is for the current version only; every older version takes the one-by-one
    // reader.
    const bool ok = mVersion >= kCurrentVersion ? ReadGroupedValues(stream, count) : ReadHeapValues(stream, count);
    if (!ok || stream.IsFailed())
        return false;
    // Catches groups that fall short in the older layout, where the reader only guards against too
    // many: a count of 5 with groups of 3 and 1 stops here. The loops below index the list up to
    // count and depend on this.
    if (uint32_t(mValues.GetSize()) != count)
        return Refuse(stream, "the type groups do not hold the value count");
    if (mVersion >= 3) {
        // The values were made by this load: neither they nor their flag
        // words can disown them (they would leak).
        for (uint32_t i = 0; i < count; ++i) {
            // The stored word replaces all flags the value set while loading, which is why the
            // ownership bit has to be cleared again.
            stream.ReadBytes(&mValues[int32_t(i)]->mFlags, 4);
            mValues[int32_t(i)]->mFlags &= ~uint32_t(eAnimValueNotOwned);
        }
    }
    // Flags exist from version 3 and names from version 2; for versions 0 and 1 nothing more is
    // read after the values.
    if (mVersion >= 2)
        return ReadNames(stream, count);
    return !stream.IsFailed();
}

bool Animation::ReadGroupedValues(MetaStream& stream, uint32_t count)
{
    // Works in three stages: read and check all group records, allocate both blocks at their final
    // size, then construct and load the values in order. The value block cannot grow later, since
    // the list holds pointers into it.
    uint32_t keyBytes = 0;
    uint32_t groupCount = 0;
    stream.ReadBytes(&keyBytes, 4);
    stream.ReadBytes(&groupCount, 4);
    if (stream.IsFailed())
        return false;
    // A group record takes 16 bytes.
    if (int64_t(groupCount) * 16 > stream.BytesLeft())
        return Refuse(stream, "more type groups than the file has bytes");
    // With 1000 bytes left the limit is 32 * 1000 + 4096 = 36096 bytes; the constant part leaves
    // room for small files.
    if (int64_t(keyBytes) > kKeyDataPerByte * stream.BytesLeft() + 4096)
        return Refuse(stream, "a key data size out of proportion to the file");

    struct Group {
        MetaClassDescription* mpType;
        uint16_t mCount;
        uint16_t mFormat;
    };
    std::vector<Group> groups;
    uint64_t valueBytes = 0;
    uint64_t total = 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        const uint64_t crc = ReadSymbolCrc(stream);
        Group group{nullptr, 0, 0};
        stream.ReadBytes(&group.mCount, 2);
        stream.ReadBytes(&group.mFormat, 2);
        if (stream.IsFailed())
            return false;
        group.mpType = FindValueClass(stream, crc);
        if (group.mpType == nullptr)
            return false;
        total += group.mCount;
        // Three values of a class of 40 bytes need 3 * 48 = 144 bytes. The sum is kept in 64 bits
        // so that many groups cannot wrap it before the limit below is tested.
        valueBytes += uint64_t(group.mCount) * AlignedSize(group.mpType->mClassSize);
        groups.push_back(group);
    }
    // Tested before anything is allocated or constructed, so the loading loop makes exactly count
    // values.
    if (total != count)
        return Refuse(stream, "the type groups do not hold the value count");
    // The block's size is kept in an int32_t, and DestroyValue's range test depends on it being
    // exact.
    if (valueBytes > INT32_MAX)
        return Refuse(stream, "values too large");
    if (valueBytes > 0) {
        mpValueStorage = static_cast<uint8_t*>(GlobalHeap::AllocAligned(size_t(valueBytes), kValueAlignment));
        if (mpValueStorage == nullptr)
            return Refuse(stream, "no memory for the values");
        // Set before the first value is constructed: if a later value fails, Clear must already be
        // able to tell that the earlier ones lie in the block.
        mValueStorageSize = int32_t(valueBytes);
    }
    if (keyBytes > 0) {
        mpKeyStorage = static_cast<uint8_t*>(GlobalHeap::Alloc(keyBytes));
        if (mpKeyStorage == nullptr)
            return Refuse(stream, "no memory for the key data");
        // Key bytes that no value fills then read as zero instead of whatever the memory held
        // before.
        std::memset(mpKeyStorage, 0, keyBytes);
    }

    AnimationValueLoadContext context(stream, mpKeyStorage, keyBytes);
    uint8_t* next = mpValueStorage;
    for (const Group& group : groups) {
        for (uint32_t i = 0; i < group.mCount; ++i) {
            // The step to the next value must use the same rounding as the size sum, or the values
            // would overlap or run past the block.
            group.mpType->Construct(next);
            void* object = next;
            next += AlignedSize(group.mpType->mClassSize);
            AnimationValueInterfaceBase* value = AsValue(object, group.mpType);
            // The value joins the list before it loads, so that Clear finds and destroys it if the
            // load fails. AsValue cannot give null here, since FindValueClass has checked the
            // class.
            mValues.Add(Ptr<AnimationValueInterfaceBase>(value));
            const MetaOpResult loaded = value->Serialize(context, group.mFormat);
            // Loading may have set the flag from file data. It is cleared before the result is
            // tested, because a value that failed must still be destroyed by Clear.
            value->mFlags &= ~uint32_t(eAnimValueNotOwned);
            if (loaded != eMetaOpSuccess || stream.IsFailed())
                return Refuse(stream, "a value does not load");
        }
    }
    return true;
}

bool Animation::ReadHeapValues(MetaStream& stream, uint32_t count)
{
    uint32_t groupCount = 0;
    stream.ReadBytes(&groupCount, 4);
    if (stream.IsFailed())
        return false;
    // The shortest record is 8 bytes: in version 0 an empty type name's 4-byte length and the
    // 4-byte value count. Later versions store a hash instead of the text.
    if (int64_t(groupCount) * 8 > stream.BytesLeft())
        return Refuse(stream, "more type groups than the file has bytes");
    AnimationValueLoadContext context(stream);
    for (uint32_t g = 0; g < groupCount; ++g) {
        uint64_t crc = 0;
        if (mVersion == 0) {
            // Version 0 stores the type's name as text. It is cleaned and hashed here, so both
            // forms go through the same lookup.
            String name;
            stream.SerializeString(name);
            crc = Symbol(Meta::CleanTypeName(name)).mCrc64;
        } else {
            crc = ReadSymbolCrc(stream);
        }
        uint32_t n = 0;
        stream.ReadBytes(&n, 4);
        if (stream.IsFailed())
            return false;
        // The sum is made in 64 bits, so a huge n cannot wrap past the test, and it comes before
        // any object of the group is made.
        if (uint64_t(mValues.GetSize()) + n > count)
            return Refuse(stream, "the type groups do not hold the value count");
        MetaClassDescription* type = FindValueClass(stream, crc);
        if (type == nullptr)
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            void* object = type->New();
            AnimationValueInterfaceBase* value = AsValue(object, type);
            // The class has been checked already, so null means that New returned no object.
            if (value == nullptr) {
                type->Delete(object);
                return Refuse(stream, "no memory for a value");
            }
            mValues.Add(Ptr<AnimationValueInterfaceBase>(value));
            // Key data comes only with the grouped version: a value that
            // needs it finds the context empty and fails its load.
            const MetaOpResult loaded = value->Serialize(context, 0);
            value->mFlags &= ~uint32_t(eAnimValueNotOwned);
            if (loaded != eMetaOpSuccess || stream.IsFailed())
                return Refuse(stream, "a value does not load");
        }
    }
    return true;
}

const SymbolCodeTable* Animation::FindArchiveNameTable(MetaStream& stream)
{
    FileInterface* file = stream.GetFile();
    // A stream without a file, or a file without a symbol table, has no names to decode with;
    // ReadNames then refuses the coded names.
    const SymbolHuffmanTable* stored = file != nullptr ? file->GetSymbolTable() : nullptr;
    if (stored == nullptr || stored->GetSymbolCount() == 0)
        return nullptr;
    // The archive's symbols with their weights, in the order it stores them;
    // built for each file that asks (loaders may run on several threads).
    thread_local SymbolCodeTable table;
    // The table is reused by each call on the same thread, so a returned pointer holds good only
    // until the next call there. Without the clear, symbols of the previous archive would stay in
    // the code.
    table.Clear();
    for (int32_t i = 0; i < stored->GetSymbolCount(); ++i) {
        Symbol symbol;
        symbol.mCrc64 = stored->GetSymbol(i);
        table.AddSymbol(symbol, stored->GetCount(symbol.mCrc64));
    }
    // Building comes last because the codes depend on the weights of all symbols together.
    table.Build();
    return &table;
}

bool Animation::ReadNames(MetaStream& stream, uint32_t count)
{
    uint16_t codedBytes = 0;
    stream.ReadBytes(&codedBytes, 2);
    if (stream.IsFailed())
        return false;
    // The plain form, which is also the one WriteGroupedValues produces.
    if (codedBytes == 0) {
        for (uint32_t i = 0; i < count; ++i)
            mValues[int32_t(i)]->mName.mCrc64 = ReadSymbolCrc(stream);
        return !stream.IsFailed();
    }
    // When spFindNameTable is set it replaces the archive lookup entirely; a null answer from it
    // is not tried again with the archive.
    const SymbolCodeTable* table =
        spFindNameTable != nullptr ? spFindNameTable(stream) : FindArchiveNameTable(stream);
    if (table == nullptr)
        return Refuse(stream, "coded value names, but the file's archive has no name table");
    std::vector<uint8_t> bytes(codedBytes);
    if (stream.ReadBytes(bytes.data(), codedBytes) != codedBytes)
        return false;
    BitBuffer bits;
    // The bit buffer is given the address of the bytes, so the vector has to live until the last
    // name is decoded.
    bits.SetBuffer(bytes.data(), codedBytes);
    bits.SetPosition(0);
    // The names form one run of bits in list order, with no count or marker between them. After a
    // code that does not decode, the start of the next is unknown, so the load stops.
    for (uint32_t i = 0; i < count; ++i) {
        if (!table->DecodeSymbol(bits, mValues[int32_t(i)]->mName))
            return Refuse(stream, "a coded value name does not decode");
    }
    return true;
}

namespace {

MetaOpResult AnimationSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    auto* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    return static_cast<Animation*>(object)->Serialize(*stream) ? eMetaOpSuccess : eMetaOpFail;
}

MetaOpResult AnimationGetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<float*>(userData) = static_cast<Animation*>(object)->mLength;
    return eMetaOpSuccess;
}

MetaOpResult AnimationSetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    // Only the symbol made from the text is kept, not the text itself.
    static_cast<Animation*>(object)->mName = Symbol(*static_cast<const String*>(userData));
    return eMetaOpSuccess;
}

MetaOpResult AnimationSetHandleObjectInfo(void* object, MetaClassDescription*, MetaMemberDescription*,
                                          void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    // A null record is accepted, unlike in the operations above, and detaches the animation from
    // its record.
    static_cast<Animation*>(object)->mpCacheInfo = static_cast<HandleObjectInfo*>(userData);
    return eMetaOpSuccess;
}

// The members, then each value through its own description.
MetaOpResult AnimationObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                  void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    // A failure, here or in a value, does not end the walk: the remaining values are still visited
    // and the failure is reported at the end.
    MetaOpResult result = Meta::MetaOperation_ObjectState(object, type, member, userData);
    auto* animation = static_cast<Animation*>(object);
    for (int32_t i = 0; i < animation->mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = animation->mValues[i].Get();
        if (value == nullptr)
            continue;
        // The operation needs the most-derived object together with that object's own description;
        // the base pointer from the list may not be the object's start.
        void* concrete = value->GetThisPointer();
        if (Meta::PerformOperation(concrete, value->GetMetaClassDescription(), nullptr, eMetaOpObjectState,
                                   userData) != eMetaOpSuccess)
            result = eMetaOpFail;
    }
    return result;
}

} // namespace

META_DEFINE_BUILDER(Animation)
{
    // AnimOrChore::SetFromString compares against this extension to recognise animation names.
    description.mpExt = "anm";
    description.mpVTable = MetaObjectFunctions<Animation>::Table();
    MetaMemberList members(description);
    // The version is listed with the serialised members, which are read before the values, so it
    // is known by the time ReadValues picks a layout.
    META_MEMBER(members, Animation, mVersion, 0);
    META_MEMBER(members, Animation, mFlags, 0);
    META_MEMBER(members, Animation, mName, 0);
    META_MEMBER(members, Animation, mLength, 0);
    META_MEMBER(members, Animation, mAdditiveMask, 0);
    // Still listed as a member, but left out of the default serialisation, because Serialize
    // writes and reads the values itself.
    META_MEMBER(members, Animation, mValues, eMemberFlag_NotSerialized);
    static MetaOperationRecord sGetLength = {eMetaOpGetLength, &AnimationGetLength, nullptr};
    static MetaOperationRecord sObjectState = {eMetaOpObjectState, &AnimationObjectState, nullptr};
    static MetaOperationRecord sSetName = {eMetaOpSetObjectName, &AnimationSetObjectName, nullptr};
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &AnimationSerialize, nullptr};
    static MetaOperationRecord sSetRecord = {eMetaOpSetHandleObjectInfo, &AnimationSetHandleObjectInfo, nullptr};
    description.InstallOperation(&sGetLength);
    description.InstallOperation(&sObjectState);
    description.InstallOperation(&sSetName);
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sSetRecord);
}

template struct MetaClassDescriptionStore<Handle<Animation>>;

// The animation and its handle are separate types to the type system, so each is registered at its
// own step.
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_Animation), Animation);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_Animation), Handle<Animation>);
