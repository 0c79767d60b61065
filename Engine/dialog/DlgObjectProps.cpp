/*
 * Keeps up to three property sets for a dialog object (user, production and auxiliary) and links
 * them to shared parent sets. DlgObjectProps creates a set on first request and marks it in
 * mFlags; that flag, not the pointer, says whether the group counts as present.
 * DlgObjectPropsOwner rebuilds the parents of the user and production sets, also after each read.
 * DlgObjectPropsMap lists parent sets by object category, and DlgSystemSettings holds one such map
 * for each of those two groups. The serializers at the end leave out sets that have no keys of
 * their own.
 */
#include "dialog/DlgObjectProps.h"

#include "dialog/DlgObjectPropsDescriptions.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/UIDDescriptions.h"
#include "meta/ValueTypeDescriptions.h"

namespace {

// This order is also the order in which the sets are stored, so changing it would break the
// reading of existing data. The group values double as bits in mFlags.
constexpr int32_t kGroups[] = {DlgObjectProps::eUserProps, DlgObjectProps::eProductionProps,
                               DlgObjectProps::eAuxProps};

MetaClassDescription* SetType()
{
    return MetaClassDescriptionStore<PropertySet>::Get();
}

} // namespace

// ---- DlgObjectProps ------------------------------------------------------------

DlgObjectProps::DlgObjectProps(const DlgObjectProps& other)
{
    // The copy gets PropertySet objects of its own; the two objects share none.
    CopyFrom(other, true);
}

DlgObjectProps& DlgObjectProps::operator=(const DlgObjectProps& other)
{
    // CopyFrom releases this object's sets before it reads the other's, so assigning an object to
    // itself without this test would lose all keys.
    if (this != &other)
        CopyFrom(other, true);
    return *this;
}

std::unique_ptr<PropertySet>* DlgObjectProps::Slot(int32_t group)
{
    // Expects exactly one group. A combination of groups or an unknown value gives null, which the
    // callers test before using the slot.
    switch (group) {
    case eUserProps: return &mpUserProps;
    case eProductionProps: return &mpProductionProps;
    case eAuxProps: return &mpAuxProps;
    default: return nullptr;
    }
}

const std::unique_ptr<PropertySet>* DlgObjectProps::Slot(int32_t group) const
{
    // The cast drops const only to reuse the switch. The other overload changes nothing, and the
    // result is const again for the caller.
    return const_cast<DlgObjectProps*>(this)->Slot(group);
}

bool DlgObjectProps::HasProps(int32_t group) const
{
    // Goes by the flag alone. A set can be in memory with its flag cleared, as happens for a
    // moment during writing, and then counts as absent.
    return Slot(group) != nullptr && mFlags.Has(static_cast<uint32_t>(group));
}

PropertySet* DlgObjectProps::GetProps(int32_t group)
{
    // Asking is enough to create the set and raise its flag, so use HasProps to test for a group
    // without side effects. A set still in memory is returned with its keys even if its flag was
    // cleared. The object keeps ownership, and null comes back only for an unknown group.
    std::unique_ptr<PropertySet>* slot = Slot(group);
    if (slot == nullptr)
        return nullptr;
    if (!*slot)
        *slot = std::make_unique<PropertySet>();
    mFlags.Set(static_cast<uint32_t>(group));
    return slot->get();
}

void DlgObjectProps::ReleaseProps(int32_t group)
{
    std::unique_ptr<PropertySet>* slot = Slot(group);
    if (slot == nullptr)
        return;
    // Pointers obtained earlier from GetProps for this group are invalid after this. Pointer and
    // flag go together, so that HasProps agrees with the slot.
    slot->reset();
    mFlags.Clear(static_cast<uint32_t>(group));
}

void DlgObjectProps::ReleaseAll()
{
    for (int32_t group : kGroups)
        ReleaseProps(group);
}

void DlgObjectProps::DropIfEmpty(int32_t group)
{
    std::unique_ptr<PropertySet>* slot = Slot(group);
    // Looks at the slot and not the flag. Only the set's own keys count, so a set that merely has
    // parents is dropped together with those links.
    if (slot != nullptr && *slot && (*slot)->CountOwnDefinedKeys() == 0)
        ReleaseProps(group);
}

void DlgObjectProps::CopyFrom(const DlgObjectProps& other, bool replace)
{
    // Without replace, the other's keys are imported into the sets already here, and groups that
    // the other lacks stay as they are.
    if (replace)
        ReleaseAll();
    for (int32_t group : kGroups) {
        // The second test covers a flag that is raised while no set exists, which would otherwise
        // pass a null set to the import.
        if (!other.HasProps(group) || !*other.Slot(group))
            continue;
        GetProps(group)->ImportKeyValues(other.Slot(group)->get(), false, false, Handle<PropertySet>());
    }
}

// ---- DlgObjectPropsOwner -------------------------------------------------------

void DlgObjectPropsOwner::RefreshParents(int32_t group)
{
    // The new parents are gathered before the old links are cut. HasProps guards the clearing
    // because GetProps would create a set just to clear it.
    Set<Handle<PropertySet>> parents;
    ApplyObjectPropsGroup(group, parents);
    if (mDlgObjectProps.HasProps(group))
        mDlgObjectProps.GetProps(group)->ClearParents();
    // Leaves an object without parents as it was, instead of giving it an empty set.
    if (parents.empty())
        return;
    // Creates the set if the object had none, so that inherited values can be reached through it.
    // Such a set has no keys of its own and is therefore left out when the object is written.
    PropertySet* set = mDlgObjectProps.GetProps(group);
    for (const Handle<PropertySet>& parent : parents)
        set->AddParent(parent, false);
}

void DlgObjectPropsOwner::RefreshAllParents()
{
    // The auxiliary group is not refreshed; DlgSystemSettings has no map for it either.
    RefreshParents(DlgObjectProps::eUserProps);
    RefreshParents(DlgObjectProps::eProductionProps);
}

// ---- DlgObjectPropsMap -----------------------------------------------------------

DlgObjectPropsMap::DlgObjectPropsMap(const DlgObjectPropsMap& other) : UID::Generator(other)
{
    CopyFrom(other);
    // Set after CopyFrom, because AddGroup draws ids from this map's generator while copying. The
    // copy then hands out the same next id as the source would.
    miNextUniqueID = other.miNextUniqueID;
}

DlgObjectPropsMap& DlgObjectPropsMap::operator=(const DlgObjectPropsMap& other)
{
    if (this != &other) {
        CopyFrom(other);
        miNextUniqueID = other.miNextUniqueID;
    }
    return *this;
}

DlgObjectPropsMap::~DlgObjectPropsMap()
{
    // The map owns its definitions through explicit deletes, so they must be freed here.
    Clear();
}

DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::AddGroup()
{
    // The caller fills in the category and the property set. The map owns the returned definition,
    // which stays valid until it is removed or the map is cleared, assigned to or read from a
    // stream.
    auto* definition = new GroupDefinition();
    definition->miUniqueID = GetNextUniqueID(true);
    mGroupDefinitions.Add(Ptr<GroupDefinition>(definition));
    return definition;
}

DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::FindGroup(int32_t id) const
{
    // The first definition with the id wins; an unknown id gives null.
    for (const Ptr<GroupDefinition>& definition : mGroupDefinitions)
        if (definition->miUniqueID == id)
            return definition.Get();
    return nullptr;
}

void DlgObjectPropsMap::RemoveGroup(int32_t id)
{
    for (int i = 0; i < mGroupDefinitions.GetSize(); ++i) {
        if (mGroupDefinitions[i]->miUniqueID == id) {
            // The definition is freed while the array still holds its pointer, and then the entry
            // is dropped. The loop ends at once because removal shifts the later elements. An
            // unknown id changes nothing.
            delete mGroupDefinitions[i].Get();
            mGroupDefinitions.RemoveElement(i);
            return;
        }
    }
}

void DlgObjectPropsMap::Clear()
{
    // Frees the definitions before their pointers are dropped. The id counter is left alone, so
    // groups added later do not start again from the first id.
    for (Ptr<GroupDefinition>& definition : mGroupDefinitions)
        delete definition.Get();
    mGroupDefinitions.ClearElements();
}

void DlgObjectPropsMap::CopyFrom(const DlgObjectPropsMap& other)
{
    // Copied first: other may share definitions with nothing here, but not be
    // this map's own storage once cleared.
    DCArray<GroupDefinition> copies;
    for (const Ptr<GroupDefinition>& definition : other.mGroupDefinitions)
        copies.Add(*definition);
    Clear();
    for (const GroupDefinition& source : copies) {
        GroupDefinition* copy = AddGroup();
        // Replaces the fresh id from AddGroup with the source's id, so that an id held elsewhere
        // finds the matching group in the copy. The callers then set the counter.
        copy->miUniqueID = source.miUniqueID;
        copy->mVer = source.mVer;
        copy->mGroupCat = source.mGroupCat;
        copy->mhProps = source.mhProps;
    }
}

bool DlgObjectPropsMap::CollectGroups(int32_t category, int32_t typeID, Set<Handle<PropertySet>>& parents) const
{
    bool any = false;
    for (const Ptr<GroupDefinition>& definition : mGroupDefinitions) {
        // One number holds either a category or a single type id, so type ids must stay clear of
        // the category values. For a node of type 7, definitions with eAllObjects, eAllNodes or 7
        // match. Handles are added to what parents already holds, and the result is true when a
        // definition matched, even if its handle was there before.
        const int32_t cat = definition->mGroupCat;
        if (cat == eAllObjects || cat == category || cat == typeID) {
            parents.insert(definition->mhProps);
            any = true;
        }
    }
    return any;
}

bool DlgObjectPropsMap::CollectNodeGroups(int32_t typeID, Set<Handle<PropertySet>>& parents) const
{
    return CollectGroups(eAllNodes, typeID, parents);
}

bool DlgObjectPropsMap::CollectChildGroups(int32_t typeID, Set<Handle<PropertySet>>& parents) const
{
    return CollectGroups(eAllChildren, typeID, parents);
}

// ---- DlgSystemSettings -----------------------------------------------------------

DlgSystemSettings::DlgSystemSettings()
{
    // Sets up a default: when the presentation set can be found, it becomes a user parent for all
    // children. Reading the map from a stream clears it first, so stored groups replace this one.
    Handle<PropertySet> presentation{String(kChoicePresentationName)};
    if (presentation.Get() == nullptr)
        return;
    DlgObjectPropsMap::GroupDefinition* definition = mPropsMapUser.AddGroup();
    definition->mGroupCat = DlgObjectPropsMap::eAllChildren;
    definition->mhProps = presentation;
}

Handle<DlgSystemSettings> DlgSystemSettings::GetDlgSystemSettings()
{
    return Handle<DlgSystemSettings>(String(kResourceName));
}

DlgObjectPropsMap* DlgSystemSettings::GetPropsMap(int32_t group)
{
    // Returns null for the auxiliary group and for unknown values, so callers must test the
    // result.
    if (group == DlgObjectProps::eUserProps)
        return &mPropsMapUser;
    if (group == DlgObjectProps::eProductionProps)
        return &mPropsMapProduction;
    return nullptr;
}

// ---- Descriptions ----------------------------------------------------------------

namespace {

MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

// Sets without keys of their own count as absent; the caller restores the
// flags, so that the sets stay in memory.
void ClearEmptyGroupFlags(DlgObjectProps& props)
{
    // HasProps comes first because GetProps raises the flag. The sets themselves are not released
    // here.
    for (int32_t group : kGroups)
        if (props.HasProps(group) && props.GetProps(group)->CountOwnDefinedKeys() == 0)
            props.mFlags.Clear(static_cast<uint32_t>(group));
}

// The operation on the set of each group whose flag is set, in the order
// user, production, auxiliary.
bool EachFlaggedSet(DlgObjectProps& props, MetaOpId id, void* userData)
{
    // A failure is remembered but does not end the loop, so the remaining sets are still visited.
    bool ok = true;
    for (int32_t group : kGroups)
        if (props.mFlags.Has(static_cast<uint32_t>(group)))
            ok &= Meta::PerformOperation(props.GetProps(group), SetType(), nullptr, id, userData) == eMetaOpSuccess;
    return ok;
}

// The flags, then one set per flag in the order user, production, auxiliary.
// Sets without keys of their own are left out of what is written, and kept.
MetaOpResult SerializeObjectProps(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                  void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    DlgObjectProps& props = *static_cast<DlgObjectProps*>(object);
    bool ok = true;
    if (stream->GetMode() == eMetaStream_Write) {
        // The flags are what tells a reader which sets follow, so they must match the sets
        // written. With two keys in the user set and none in the production set, only the user
        // flag and one set go out. Restoring the flags afterwards leaves the object in memory
        // unchanged.
        const Flags kept = props.mFlags;
        ClearEmptyGroupFlags(props);
        ok = Meta::MetaOperation_Serialize(object, type, member, userData) == eMetaOpSuccess;
        ok &= EachFlaggedSet(props, eMetaOpSerialize, stream);
        props.mFlags = kept;
        return ok ? eMetaOpSuccess : eMetaOpFail;
    }
    // Removes sets without keys before the stored flags overwrite mFlags.
    for (int32_t group : kGroups)
        props.DropIfEmpty(group);
    ok = Meta::MetaOperation_Serialize(object, type, member, userData) == eMetaOpSuccess;
    // Only the three groups are read, whatever else the flags say.
    const Flags read = props.mFlags;
    // Starts from no flags and lets GetProps raise one for each set that is read. Unknown bits are
    // thereby dropped, and groups not reached because the stream failed do not count as present.
    props.mFlags = Flags();
    for (int32_t group : kGroups) {
        if (!read.Has(static_cast<uint32_t>(group)) || stream->IsFailed())
            continue;
        ok &= Meta::PerformOperation(props.GetProps(group), SetType(), nullptr, eMetaOpSerialize, stream) ==
              eMetaOpSuccess;
    }
    return ok && !stream->IsFailed() ? eMetaOpSuccess : eMetaOpFail;
}

// The flags, then the state of each set in the order user, production,
// auxiliary; sets without keys of their own count as absent, as when stored.
MetaOpResult ObjectPropsObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                    void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    DlgObjectProps& props = *static_cast<DlgObjectProps*>(object);
    // Hides empty sets just as writing does, so that an object with an empty set gives the same
    // state as one without it. The flags are restored before returning.
    const Flags kept = props.mFlags;
    ClearEmptyGroupFlags(props);
    bool ok = Meta::MetaOperation_ObjectState(object, type, member, userData) == eMetaOpSuccess;
    ok &= EachFlaggedSet(props, eMetaOpObjectState, userData);
    props.mFlags = kept;
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

MetaOpResult SerializeObjectPropsOwner(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                       void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    const MetaOpResult result = Meta::MetaOperation_Serialize(object, type, member, userData);
    // Parents are worked out anew once the object's own keys are in. This happens even if the read
    // failed, and the caller still gets the result of the read.
    if (stream->GetMode() == eMetaStream_Read)
        static_cast<DlgObjectPropsOwner*>(object)->RefreshAllParents();
    return result;
}

// A count, then each definition; a definition read without an id gets one.
MetaOpResult SerializePropsMap(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    DlgObjectPropsMap& map = *static_cast<DlgObjectPropsMap*>(object);
    MetaClassDescription* definitionType = MetaClassDescriptionStore<DlgObjectPropsMap::GroupDefinition>::Get();
    bool ok = true;
    if (stream->GetMode() == eMetaStream_Write) {
        // The count lets the reader know how many definitions follow. A definition that fails to
        // write does not stop the rest, but the whole operation then reports failure.
        MetaContainerDetail::WriteCount(*stream, map.mGroupDefinitions.GetSize());
        for (Ptr<DlgObjectPropsMap::GroupDefinition>& definition : map.mGroupDefinitions)
            ok &= Meta::PerformOperation(definition.Get(), definitionType, nullptr, eMetaOpSerialize, stream) ==
                  eMetaOpSuccess;
        return ok ? eMetaOpSuccess : eMetaOpFail;
    }
    // What the map held before is dropped, so reading replaces the groups and does not merge them.
    map.Clear();
    MetaContainerDetail::StreamCount count(*stream, nullptr);
    while (count.Next()) {
        auto* definition = new DlgObjectPropsMap::GroupDefinition();
        // Added to the map before it is read, so that the map owns the definition and frees it
        // later even when the stream fails partway.
        map.mGroupDefinitions.Add(Ptr<DlgObjectPropsMap::GroupDefinition>(definition));
        ok &= Meta::PerformOperation(definition, definitionType, nullptr, eMetaOpSerialize, stream) ==
              eMetaOpSuccess;
        // On failure the map keeps the definitions read so far, including the one that was in
        // progress.
        if (stream->IsFailed())
            return eMetaOpFail;
        if (definition->miUniqueID == UID::Generator::UninitUID())
            definition->miUniqueID = map.GetNextUniqueID(true);
    }
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// Version-1 categories 1, 2 and 3 are 1000, 1001 and 1002 now.
MetaOpResult SerializeGroupDefinition(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                      void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    const MetaOpResult result = Meta::MetaOperation_Serialize(object, type, member, userData);
    auto& definition = *static_cast<DlgObjectPropsMap::GroupDefinition*>(object);
    // The upgrade needs both the category and the version, so it waits until the whole definition
    // is read. A stored 2 becomes 2 + 999 = 1001. Raising mVer to 2 keeps the shift from being
    // applied again after the next save.
    if (stream->GetMode() == eMetaStream_Read && definition.mVer == 1) {
        definition.mGroupCat += 999;
        definition.mVer = 2;
    }
    return result;
}

} // namespace

META_DEFINE_BUILDER(DlgObjectProps)
{
    description.mFlags |= 0x8;
    description.mpVTable = MetaObjectFunctions<DlgObjectProps>::Table();
    MetaMemberList members(description);
    // Only the flags are described as a member. The sets are handled by the operations installed
    // below, so a new group needs support there and in kGroups.
    META_MEMBER(members, DlgObjectProps, mFlags, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeObjectProps, nullptr};
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Succeed, nullptr};
    static MetaOperationRecord sState = {eMetaOpObjectState, &ObjectPropsObjectState, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sOp4);
    description.InstallOperation(&sState);
}

META_DEFINE_BUILDER(DlgObjectPropsOwner)
{
    MetaMemberList members(description);
    META_MEMBER(members, DlgObjectPropsOwner, mDlgObjectProps, 0);
    // Replaces the default operation so that reading an owner also refreshes its parents.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeObjectPropsOwner, nullptr};
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(DlgObjectPropsMap::GroupDefinition)
{
    description.mpVTable = MetaObjectFunctions<DlgObjectPropsMap::GroupDefinition>::Table();
    MetaMemberList members(description);
    META_BASE(members, DlgObjectPropsMap::GroupDefinition, UID::Owner, 0);
    META_MEMBER(members, DlgObjectPropsMap::GroupDefinition, mGroupCat, 0);
    META_MEMBER(members, DlgObjectPropsMap::GroupDefinition, mVer, 0);
    META_MEMBER(members, DlgObjectPropsMap::GroupDefinition, mhProps, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeGroupDefinition, nullptr};
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Succeed, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sOp4);
}

META_DEFINE_BUILDER(DlgObjectPropsMap)
{
    description.mpVTable = MetaObjectFunctions<DlgObjectPropsMap>::Table();
    MetaMemberList members(description);
    // Both entries are kept out of default serialization, because SerializePropsMap writes the
    // definitions itself.
    META_BASE(members, DlgObjectPropsMap, UID::Generator, eMemberFlag_NotSerialized);
    META_MEMBER(members, DlgObjectPropsMap, mGroupDefinitions, eMemberFlag_NotSerialized);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializePropsMap, nullptr};
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(DlgSystemSettings)
{
    description.mpExt = "dss";
    description.mpVTable = MetaObjectFunctions<DlgSystemSettings>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DlgSystemSettings, mPropsMapUser, 0);
    META_MEMBER(members, DlgSystemSettings, mPropsMapProduction, 0);
}

META_DEFINE_CONTAINER(DCArray<Ptr<DlgObjectPropsMap::GroupDefinition>>);
// Explicitly instantiates the description store for this handle type in this translation unit.
template struct MetaClassDescriptionStore<Handle<DlgSystemSettings>>;
