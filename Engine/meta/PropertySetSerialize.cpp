// The stored form of a property set: version, flags and parent list through
// the default member serializer, then a block of key groups, one group per
// value type.
#include "core/Console.h"
#include "core/ShownPath.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"

#include <cstdio>
#include <vector>

namespace {

void SerializeSymbol(Symbol& symbol, MetaStream& stream)
{
    Meta::SerializeObject(&symbol, MetaClassDescriptionStore<Symbol>::Get(), stream);
}

// Version 0 names types by text, possibly a legacy name.
MetaClassDescription* FindTypeByName(const String& name)
{
    String mapped = Meta::ApplyLegacyTypeNames(name);
    if (MetaClassDescription* type = MetaClassDescription::FindBySymbol(Symbol(mapped)))
        return type;
    return MetaClassDescription::FindBySymbol(Symbol(Meta::CleanTypeName(mapped)));
}

bool WriteKeyGroups(PropertySet& set, MetaStream& stream)
{
    // Groups in order of first appearance; keys within a group in key order.
    std::vector<std::pair<MetaClassDescription*, std::vector<PropertySet::KeyInfo*>>> groups;
    for (PropertySet::KeyInfo& info : set.mKeyMap) {
        MetaClassDescription* type = info.mValue.GetType();
        if (type == nullptr)
            continue;
        auto it = groups.begin();
        while (it != groups.end() && it->first != type)
            ++it;
        if (it == groups.end()) {
            groups.emplace_back(type, std::vector<PropertySet::KeyInfo*>());
            it = groups.end() - 1;
        }
        it->second.push_back(&info);
    }
    bool ok = true;
    uint32_t groupCount = static_cast<uint32_t>(groups.size());
    stream.WriteBytes(&groupCount, 4);
    for (auto& [type, infos] : groups) {
        Symbol typeSymbol = type->GetDescriptionSymbol();
        SerializeSymbol(typeSymbol, stream);
        uint32_t keyCount = static_cast<uint32_t>(infos.size());
        stream.WriteBytes(&keyCount, 4);
        for (PropertySet::KeyInfo* info : infos) {
            Symbol key = info->mKeyName;
            SerializeSymbol(key, stream);
            ok &= Meta::SerializeObject(info->mValue.GetValueAddress(), type, stream) != eMetaOpFail;
        }
    }
    return ok;
}

// The key as stored; version 0 also gives its text.
void ReadKey(PropertySet& set, MetaStream& stream, Symbol& key, String* text = nullptr)
{
    if (set.mPropVersion == 0) {
        String name;
        stream.SerializeString(name);
        key = Symbol(name);
        if (text != nullptr)
            *text = name;
    } else {
        SerializeSymbol(key, stream);
    }
}

// A value of a type this program does not know cannot be measured: its key is
// named (by its hash where only that is stored), and the reading ends there;
// the caller's block end skips the rest, so that whatever follows the set is
// read in step.
void SkipUnknownType(PropertySet& set, MetaStream& stream, uint32_t keyCount, uint32_t group, uint32_t groupCount)
{
    Symbol key;
    String name;
    if (keyCount > 0)
        ReadKey(set, stream, key, &name);
    if (name.empty()) {
        char hash[24];
        std::snprintf(hash, sizeof(hash), "0x%016llX", static_cast<unsigned long long>(key.mCrc64));
        name = hash;
    }
    const bool moreFollow = keyCount > 1 || group + 1 < groupCount;
    ConsoleLog(0) << "PropertySet: \"" << ShownPath(stream.GetFullName()) << "\": the value of key \"" << name
                  << "\" is of a type that is not known; it is skipped"
                  << (moreFollow ? ", with the keys stored after it\n" : "\n");
}

// False when a value of an unknown type ended the reading early.
bool ReadKeyGroups(PropertySet& set, MetaStream& stream, bool& ok)
{
    uint32_t groupCount = 0;
    stream.ReadBytes(&groupCount, 4);
    if (static_cast<int32_t>(groupCount) <= 0)
        return true;
    for (uint32_t group = 0; group < groupCount && !stream.IsFailed(); ++group) {
        MetaClassDescription* type = nullptr;
        if (set.mPropVersion == 0) {
            String name;
            stream.SerializeString(name);
            type = FindTypeByName(name);
        } else {
            Symbol typeSymbol;
            SerializeSymbol(typeSymbol, stream);
            type = MetaClassDescription::FindBySymbol(typeSymbol);
        }
        uint32_t keyCount = 0;
        stream.ReadBytes(&keyCount, 4);
        if (stream.IsFailed())
            return true;
        if (type == nullptr) {
            SkipUnknownType(set, stream, keyCount, group, groupCount);
            return false;
        }
        // Every key takes bytes of the stream: a count beyond the data ends
        // with the stream failing.
        for (uint32_t k = 0; k < keyCount && !stream.IsFailed(); ++k) {
            Symbol key;
            ReadKey(set, stream, key);
            if (stream.IsFailed())
                break;
            PropertySet::KeyInfo* info = set.GetKeyInfo(key, true, false);
            info->SetValue(&set, nullptr, type);
            void* value = info->mValue.GetValueAddress();
            if (value == nullptr || Meta::SerializeObject(value, type, stream) == eMetaOpFail)
                ok = false;
        }
    }
    return true;
}

} // namespace

MetaOpResult PropertySet::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                  MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    PropertySet& set = *static_cast<PropertySet*>(object);
    const bool writing = stream->GetMode() == eMetaStream_Write;

    if (set.mPropertyFlags.Has(eNotSerializable)) {
        ConsoleLog(0) << "Cannot serialize \"" << set.GetHandle().GetObjectName() << "\".\n";
        return eMetaOpNotApplicable;
    }
    if (writing) {
        if (set.mPropVersion == 0)
            set.mPropVersion = 1;
    } else {
        set.mPropVersion = 0;
    }
    // The embedded set is dropped on reading, so the writer has none to
    // follow the flag: storing the flag would make the file unreadable.
    const uint32_t unstoredBits =
        set.mPropertyFlags.Get() & (eQueuedForPostLoad | eLockedForPostLoad | (writing ? uint32_t(eEmbeddedSetFollows) : 0u));
    set.mPropertyFlags.Clear(unstoredBits);

    List<Handle<PropertySet>> allParents;
    if (writing) {
        allParents = set.mParentList;
        set.mParentList.remove_if([](const Handle<PropertySet>& parent) {
            PropertySet* parentSet = parent.Get();
            return parentSet != nullptr && parentSet->mPropertyFlags.Has(eTransientSet);
        });
    }
    // Reading appends the stored parents to those the set already has.
    List<Handle<PropertySet>> ownParents;
    if (!writing)
        ownParents.swap(set.mParentList);

    bool ok = Meta::MetaOperation_Serialize(&set, type, member, stream) != eMetaOpFail;

    if (writing) {
        set.mParentList.swap(allParents);
    } else {
        ownParents.splice(ownParents.end(), set.mParentList);
        set.mParentList.swap(ownParents);
        // The post-load bits are the set's own state; stored ones mean nothing.
        set.mPropertyFlags.Clear(eQueuedForPostLoad | eLockedForPostLoad);
    }
    set.mPropertyFlags.Set(unstoredBits);

    stream->BeginBlock();
    if (writing) {
        ok &= WriteKeyGroups(set, *stream);
    } else {
        const uint32_t storedFlags = set.mPropertyFlags.Get();
        const bool readThrough = ReadKeyGroups(set, *stream, ok);
        if (readThrough && (storedFlags & eEmbeddedSetFollows) != 0 && !stream->IsFailed()) {
            // Read only to get past it.
            PropertySet scratch;
            ok &= MetaOperation_Serialize(&scratch, MetaClassDescriptionStore<PropertySet>::Get(), nullptr, stream) !=
                  eMetaOpFail;
            scratch.Clear();
        }
    }
    stream->EndBlock();

    PropertySetPostLoadQueue& queue = PropertySetPostLoadQueue::Get();
    if (queue.mDepth == 0) {
        set.LinkToParents();
    } else if (!set.mPropertyFlags.Has(eQueuedForPostLoad)) {
        set.mPropertyFlags.Set(eQueuedForPostLoad);
        queue.mSets.push_back(&set);
    }
    if (stream->IsFailed())
        ok = false;
    return ok ? eMetaOpSuccess : eMetaOpFail;
}
