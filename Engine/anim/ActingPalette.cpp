/*
 * Builds, copies, streams and repairs the tree of acting data: a palette class owns palettes and
 * palette groups, and a palette owns its resources. Elements are made with new, held in pointer
 * arrays and deleted explicitly. Override sets form a parallel chain, with a resource's set under
 * its palette's and a palette's under its class's, so copying and streaming end by linking
 * children to their new owner. Palettes refer to groups by id, and ids come from the class's
 * generator. The class serializer therefore checks ids and memberships once its elements are
 * streamed.
 */
#include "anim/ActingPalette.h"

#include "core/Console.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaEnumClass.h"
#include "meta/MetaStream.h"
#include "meta/UIDDescriptions.h"
#include "meta/ValueTypeDescriptions.h"

// Called by the class destructor when set.
void (*ActingPaletteClass::spDropStatuses)(ActingPaletteClass*) = nullptr;

namespace {

// The elements are destroyed by hand here, and the array is then emptied so that no dead pointer
// stays behind.
template <class T>
void DeleteAll(DCArray<Ptr<T>>& array)
{
    for (int i = 0; i < array.GetSize(); ++i)
        delete array[i].Get();
    array.ClearElements();
}

// The index must be valid. Later elements move down by one, so a loop that deletes must look at
// the same index again.
template <class T>
void DeleteAt(DCArray<Ptr<T>>& array, int index)
{
    delete array[index].Get();
    array.RemoveElement(index);
}

// Goes through the type's description, so a palette runs its own installed serializer while a
// group gets the generic member pass.
MetaOpResult SerializeGeneric(void* object, MetaClassDescription* type, MetaStream& stream)
{
    return Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &stream);
}

using ActingKeys::LoadDependents;

MetaClassDescription* AnimOrChoreType()
{
    return MetaClassDescriptionStore<AnimOrChore>::Get();
}

} // namespace

// ---- ActingResource ----------------------------------------------------------

void ActingResource::CopyInto(ActingResource& destination, const Handle<PropertySet>& parent)
{
    // The copy gets the given parent, so its lookups run through the destination palette. Of the
    // resource value only the two handles are taken over.
    CopyOverridesTo(destination, parent);
    destination.mResource.mhAnim = mResource.mhAnim;
    destination.mResource.mhChore = mResource.mhChore;
}

// ---- ActingPaletteGroup ------------------------------------------------------

void ActingPaletteGroup::CopyFrom(const ActingPaletteGroup& other)
{
    // The id comes along too, replacing the one the new group was created with. Palettes name
    // their group by id, so this keeps their memberships valid in a copied class.
    miUniqueID = other.miUniqueID;
    mName = other.mName;
    mIdle = other.mIdle;
    mTalkingIdle = other.mTalkingIdle;
    mMumbleMouth = other.mMumbleMouth;
    mTransitionIn = other.mTransitionIn;
    mTransitionOut = other.mTransitionOut;
    mWeight = other.mWeight;
    mIdleTransitionTimeOverride = other.mIdleTransitionTimeOverride;
}

float ActingPaletteGroup::GetIdleTransitionTime(bool& usedPreference) const
{
    // A negative override means none is set, while zero is a real value. An override of 0.0
    // returns 0.0 with usedPreference false; -1.0 returns the preference, or 0.5 without one, with
    // usedPreference true.
    if (mIdleTransitionTimeOverride >= 0.0f) {
        usedPreference = false;
        return mIdleTransitionTimeOverride;
    }
    usedPreference = true;
    return ActingKeys::PreferenceFloat("Style Idle Transition Time", 0.5f);
}

// ---- ActingPalette -----------------------------------------------------------

ActingPalette::ActingPalette()
{
    InitDefaults();
}

// The defaults are filled in first, then the membership. AddPalette passes the class's default
// group here.
ActingPalette::ActingPalette(int32_t groupID) : ActingPalette()
{
    mGroupMembershipUID = groupID;
}

ActingPalette::ActingPalette(const ActingPalette& other)
    : ActingOverridablePropOwner(other), UID::Owner(other), mTimeBetweenActions(other.mTimeBetweenActions),
      mName(other.mName), mFirstActionDelayRange(other.mFirstActionDelayRange),
      mSpilloutBufPreRange(other.mSpilloutBufPreRange), mSpilloutBufPostRange(other.mSpilloutBufPostRange),
      mFirstActionEndRel(other.mFirstActionEndRel), mActiveDuring(other.mActiveDuring),
      mGroupMembershipUID(other.mGroupMembershipUID), mFlags(other.mFlags), mOverrunAllowed(other.mOverrunAllowed)
{
    // The copied resources resolve through this palette, not through the
    // source, which may go first (an array relocating its classes).
    if (other.mResourcePtrs.GetSize() == 0)
        return;
    // This creates the palette's set if the source had none. Palettes without resources have
    // already returned, so copying them makes no needless empty set.
    const Handle<PropertySet> own = GetOverridesHandle();
    for (int i = 0; i < other.mResourcePtrs.GetSize(); ++i) {
        auto* resource = new ActingResource(*other.mResourcePtrs[i]);
        resource->SetParent(own);
        mResourcePtrs.Add(Ptr<ActingResource>(resource));
    }
}

ActingPalette::~ActingPalette()
{
    // Runs before the base destructor deletes this palette's set, so the resources go while the
    // set they are linked to still exists.
    DeleteAll(mResourcePtrs);
}

void ActingPalette::InitDefaults()
{
    mOverrunAllowed = 1;
    mName = "please enter palette name";
    mActiveDuring.mVal = EnumActiveDuring::talking;
    mTimeBetweenActions = {2.0f, 10.0f};
    // The first delay range has no value set here otherwise: without preferences, or for a key
    // they lack, the bound keeps what it had at construction.
    if (PropertySet* prefs = ActingKeys::Preferences()) {
        prefs->GetKeyValue<float>(Symbol("Default min delay for first talking gesture"), &mFirstActionDelayRange.min,
                                  true);
        prefs->GetKeyValue<float>(Symbol("Default max delay for first talking gesture"), &mFirstActionDelayRange.max,
                                  true);
    }
    mSpilloutBufPreRange = {0.0f, 0.0f};
    mSpilloutBufPostRange = {0.0f, 0.0f};
    mFirstActionEndRel.mVal = EnumEndRelativeTo::beginning;
}

// The resource is linked to the palette's set from the start and belongs to the palette; the
// returned pointer is good until the resource is removed. Serialization passes an empty name and
// fills the resource afterwards.
ActingResource* ActingPalette::AddResource(const String& name)
{
    auto* resource = new ActingResource(GetOverridesHandle());
    mResourcePtrs.Add(Ptr<ActingResource>(resource));
    resource->mResource.SetFromString(name);
    return resource;
}

void ActingPalette::RemoveResource(const String& name)
{
    // Removes every match, ignoring case. The index advances only when nothing was deleted,
    // because the next element slides into the freed place. With "a", "A", "b" and the name "a",
    // index 0 is deleted twice and "b" stays.
    for (int i = 0; i < mResourcePtrs.GetSize();) {
        if (mResourcePtrs[i]->mResource.GetName().EqualsNoCase(name))
            DeleteAt(mResourcePtrs, i);
        else
            ++i;
    }
}

// Ignores case and returns the first match, so a later resource of the same name is not reachable
// this way.
ActingResource* ActingPalette::FindResource(const String& name) const
{
    for (int i = 0; i < mResourcePtrs.GetSize(); ++i) {
        if (mResourcePtrs[i]->mResource.GetName().EqualsNoCase(name))
            return mResourcePtrs[i].Get();
    }
    return nullptr;
}

// One valid resource is enough; an empty palette has none and gives false.
bool ActingPalette::HasValidResource() const
{
    for (int i = 0; i < mResourcePtrs.GetSize(); ++i) {
        const AnimOrChore& value = mResourcePtrs[i]->mResource;
        if (value.IsValid())
            return true;
    }
    return false;
}

void ActingPalette::CopyInto(ActingPalette& destination, UID::Generator& generator, const Handle<PropertySet>& parent)
{
    CopyOverridesTo(destination, parent);
    // A new id from the given generator, so the copy can live beside its source.
    // ActingPaletteClass::CopyInto puts the source's id back afterwards, because there the copy
    // lives in another class.
    destination.miUniqueID = generator.GetNextUniqueID(true);
    destination.mName = mName;
    destination.mTimeBetweenActions = mTimeBetweenActions;
    destination.mFirstActionDelayRange = mFirstActionDelayRange;
    destination.mSpilloutBufPreRange = mSpilloutBufPreRange;
    destination.mSpilloutBufPostRange = mSpilloutBufPostRange;
    destination.mFirstActionEndRel = mFirstActionEndRel;
    destination.mActiveDuring = mActiveDuring;
    destination.mGroupMembershipUID = mGroupMembershipUID;
    // By index: resources without a name would all match the first one.
    DeleteAll(destination.mResourcePtrs);
    for (int i = 0; i < mResourcePtrs.GetSize(); ++i) {
        // The name gives the new resource its first value, then CopyInto replaces the handles and
        // overrides. The parent passed is the destination's set, not the source's.
        ActingResource* copy = destination.AddResource(mResourcePtrs[i]->mResource.GetName());
        mResourcePtrs[i]->CopyInto(*copy, destination.GetOverridesHandle());
    }
}

MetaOpResult ActingPalette::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                    MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    ActingPalette& palette = *static_cast<ActingPalette*>(object);
    const bool writing = stream->GetMode() == eMetaStream_Write;
    // Set before the member pass so that the bit is part of what is written.
    if (writing)
        palette.mFlags.Set(1);
    bool ok = Meta::MetaOperation_Serialize(object, type, member, userData) != eMetaOpFail;
    // Set again because reading has just replaced the flags with the stored ones.
    palette.mFlags.Set(1);

    MetaClassDescription* resourceType = MetaClassDescriptionStore<ActingResource>::Get();
    if (writing) {
        // The resource array is left out of the member pass, so it follows here as a count and
        // then the elements. The reading branch must mirror this order.
        MetaContainerDetail::WriteCount(*stream, palette.mResourcePtrs.GetSize());
        for (int i = 0; i < palette.mResourcePtrs.GetSize(); ++i)
            ok &= SerializeGeneric(palette.mResourcePtrs[i].Get(), resourceType, *stream) == eMetaOpSuccess;
    } else if (stream->GetMode() == eMetaStream_Read) {
        MetaContainerDetail::StreamCount count(*stream, type);
        // Stops at the first failure, since the position in the stream can no longer be relied on
        // for the next element.
        while (ok && !stream->IsFailed() && count.Next()) {
            // The resource joins the palette before it is read, so it has an owner even if reading
            // it fails.
            ActingResource* resource = palette.AddResource(String::EmptyString);
            ok &= SerializeGeneric(resource, resourceType, *stream) == eMetaOpSuccess;
        }
    }
    // SetParent clears a set's parents before linking, so any that came in with a stored set give
    // way to this palette's. The handle also creates the palette's set if nothing was stored for
    // it.
    const Handle<PropertySet> own = palette.GetOverridesHandle();
    for (int i = 0; i < palette.mResourcePtrs.GetSize(); ++i)
        palette.mResourcePtrs[i]->SetParent(own);
    return ok && !stream->IsFailed() ? eMetaOpSuccess : eMetaOpFail;
}

MetaOpResult ActingPalette::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                                 MetaMemberDescription*, void*)
{
    if (object == nullptr)
        return eMetaOpFail;
    ActingPalette& palette = *static_cast<ActingPalette*>(object);
    bool ok = true;
    // Carries on after a failure, so one bad resource does not keep the others from loading; the
    // palette still reports the failure at the end.
    for (int i = 0; i < palette.mResourcePtrs.GetSize(); ++i)
        ok &= LoadDependents(&palette.mResourcePtrs[i]->mResource, AnimOrChoreType()) == eMetaOpSuccess;
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// ---- ActingPaletteClass ------------------------------------------------------

float ActingPaletteClass::GetTransitionTime(const ActingPaletteGroup* from, const ActingPaletteGroup* to)
{
    // With no group at all the preference applies, and with one group that group's time does. With
    // two, the decision depends on whether the target group has an override of its own.
    bool fromPreference = true;
    bool toPreference = true;
    const float fromTime = from != nullptr ? from->GetIdleTransitionTime(fromPreference) : 0.0f;
    const float toTime = to != nullptr ? to->GetIdleTransitionTime(toPreference) : 0.0f;
    if (from == nullptr && to == nullptr)
        return ActingKeys::PreferenceFloat("Style Idle Transition Time", 0.5f);
    if (from == nullptr)
        return toTime;
    if (to == nullptr)
        return fromTime;
    // The target's override wins, otherwise the source's time is used. From 0.2 to 0.8 gives 0.8;
    // from 0.2 to a group without an override gives 0.2; with no override on either side it is the
    // preference.
    return !toPreference ? toTime : fromTime;
}

// Gives a new class a group at once, so that AddPalette has a default id to hand out. Reading
// throws this group away again before the stored ones arrive.
ActingPaletteClass::ActingPaletteClass()
{
    AddDefaultPaletteGroup();
}

// The bases are copied first, because CopyValueFrom links the palettes to this class's own
// override set.
ActingPaletteClass::ActingPaletteClass(const ActingPaletteClass& other)
    : UID::Generator(other), UID::Owner(other), ActingOverridablePropOwner(other)
{
    CopyValueFrom(other);
}

ActingPaletteClass& ActingPaletteClass::operator=(const ActingPaletteClass& other)
{
    // The self test is essential: CopyValueFrom starts by deleting this object's palettes and
    // groups, which would then also be the source's.
    if (this != &other) {
        UID::Generator::operator=(other);
        UID::Owner::operator=(other);
        // Replaces the override values but keeps this class's parent. It may delete the set, so
        // the palettes have to be rebuilt after it, as the next call does.
        ActingOverridablePropOwner::operator=(other);
        CopyValueFrom(other);
    }
    return *this;
}

void ActingPaletteClass::CopyValueFrom(const ActingPaletteClass& other)
{
    RemoveAllPalettes();
    DeleteGroups();
    mName = other.mName;
    mAlternateNames = other.mAlternateNames;
    mDefaultPaletteGroupID = other.mDefaultPaletteGroupID;
    mFlags = other.mFlags;
    mInstantChange = other.mInstantChange;
    for (int i = 0; i < other.mPaletteGroupPtrs.GetSize(); ++i)
        mPaletteGroupPtrs.Add(Ptr<ActingPaletteGroup>(new ActingPaletteGroup(*other.mPaletteGroupPtrs[i])));
    const Handle<PropertySet> own = GetOverridesHandle();
    for (int i = 0; i < other.mPalettePtrs.GetSize(); ++i) {
        auto* palette = new ActingPalette(*other.mPalettePtrs[i]);
        // A copied palette still has the source class's set as its parent. Linking it here makes
        // its lookups independent of the source.
        palette->SetParent(own);
        mPalettePtrs.Add(Ptr<ActingPalette>(palette));
    }
}

ActingPaletteClass::~ActingPaletteClass()
{
    // Comes before the deletions, so the callback still finds the palettes and groups in place.
    if (spDropStatuses != nullptr)
        spDropStatuses(this);
    RemoveAllPalettes();
    DeleteGroups();
}

// Leaves mDefaultPaletteGroupID as it is, so a caller has to set it anew or bring back a group
// with that id.
void ActingPaletteClass::DeleteGroups()
{
    DeleteAll(mPaletteGroupPtrs);
}

ActingPalette* ActingPaletteClass::FindPalette(int32_t id) const
{
    for (int i = 0; i < mPalettePtrs.GetSize(); ++i) {
        if (mPalettePtrs[i]->miUniqueID == id)
            return mPalettePtrs[i].Get();
    }
    return nullptr;
}

// Null for an id no group has; the serializer uses this to detect a stale default or membership.
ActingPaletteGroup* ActingPaletteClass::FindPaletteGroup(int32_t id) const
{
    for (int i = 0; i < mPaletteGroupPtrs.GetSize(); ++i) {
        if (mPaletteGroupPtrs[i]->miUniqueID == id)
            return mPaletteGroupPtrs[i].Get();
    }
    return nullptr;
}

ActingPaletteGroup* ActingPaletteClass::FindPaletteGroupByName(const String& name) const
{
    for (int i = 0; i < mPaletteGroupPtrs.GetSize(); ++i) {
        if (mPaletteGroupPtrs[i]->mName.EqualsNoCase(name))
            return mPaletteGroupPtrs[i].Get();
    }
    return nullptr;
}

// Falls back to the first group when the default id matches none, and gives null only when there
// are no groups.
ActingPaletteGroup* ActingPaletteClass::GetDefaultPaletteGroup() const
{
    if (ActingPaletteGroup* group = FindPaletteGroup(mDefaultPaletteGroupID))
        return group;
    return mPaletteGroupPtrs.GetSize() > 0 ? mPaletteGroupPtrs[0].Get() : nullptr;
}

// The new palette gets the default group, an id from this class and this class's set as parent.
// When reading or copying, the id and membership set here are provisional and are overwritten
// afterwards.
ActingPalette* ActingPaletteClass::AddPalette()
{
    auto* palette = new ActingPalette(mDefaultPaletteGroupID);
    mPalettePtrs.Add(Ptr<ActingPalette>(palette));
    palette->miUniqueID = GetNextUniqueID(true);
    palette->SetParent(GetOverridesHandle());
    return palette;
}

void ActingPaletteClass::RemovePalette(int32_t id)
{
    for (int i = 0; i < mPalettePtrs.GetSize(); ++i) {
        // Ends at the first match, and an unknown id changes nothing. The palette is deleted, so
        // pointers to it must not be used afterwards.
        if (mPalettePtrs[i]->miUniqueID == id) {
            DeleteAt(mPalettePtrs, i);
            return;
        }
    }
}

void ActingPaletteClass::RemoveAllPalettes()
{
    DeleteAll(mPalettePtrs);
}

ActingPaletteGroup* ActingPaletteClass::CreatePaletteGroup(const String& name)
{
    // The name is taken as it is, without a test for duplicates. AddPaletteGroup looks for a free
    // name only when it was given none.
    auto* group = new ActingPaletteGroup();
    mPaletteGroupPtrs.Add(Ptr<ActingPaletteGroup>(group));
    group->mWeight = 1.0f;
    group->miUniqueID = GetNextUniqueID(true);
    group->mName = name;
    return group;
}

ActingPaletteGroup* ActingPaletteClass::AddPaletteGroup(const String& name)
{
    if (!name.empty())
        return CreatePaletteGroup(name);
    // Takes the lowest free number, ignoring case. With "New Group 1" and "New Group 3" present
    // the result is "New Group 2".
    for (int n = 1;; ++n) {
        const String candidate = String("New Group ") + String(n);
        if (FindPaletteGroupByName(candidate) == nullptr)
            return CreatePaletteGroup(candidate);
    }
}

// Adds a group each time and moves the default to it, even if another group is already called
// "Default".
ActingPaletteGroup* ActingPaletteClass::AddDefaultPaletteGroup()
{
    ActingPaletteGroup* group = CreatePaletteGroup("Default");
    mDefaultPaletteGroupID = group->miUniqueID;
    return group;
}

void ActingPaletteClass::CopyInto(ActingPaletteClass& destination, UID::Generator& generator,
                                  const Handle<PropertySet>& parent)
{
    CopyOverridesTo(destination, parent);
    destination.DeleteGroups();
    // Each group is created with an id of the destination, which CopyFrom then replaces with the
    // source's, so group references carry over unchanged.
    for (int i = 0; i < mPaletteGroupPtrs.GetSize(); ++i)
        destination.CreatePaletteGroup(mPaletteGroupPtrs[i]->mName)->CopyFrom(*mPaletteGroupPtrs[i]);
    // Set after the groups, whose creation drew ids from the destination's old counter, and before
    // the palettes, so that ids handed out from here on continue from the source's.
    destination.miNextUniqueID = miNextUniqueID;
    destination.mDefaultPaletteGroupID = mDefaultPaletteGroupID;
    destination.mAlternateNames = mAlternateNames;
    destination.mName = mName;
    destination.RemoveAllPalettes();
    for (int i = 0; i < mPalettePtrs.GetSize(); ++i) {
        ActingPalette* copy = destination.AddPalette();
        // AddPalette and this call each draw an id, and neither is kept. The counter may therefore
        // end ahead of the source's, which leaves gaps but no clashes.
        mPalettePtrs[i]->CopyInto(*copy, destination, destination.GetOverridesHandle());
        // The palette keeps the source's id, so whatever names it by id finds the matching palette
        // in the copy.
        copy->miUniqueID = mPalettePtrs[i]->miUniqueID;
    }
    // Unlike its groups and palettes, the class itself gets a new id, from the generator the
    // caller passes.
    destination.miUniqueID = generator.GetNextUniqueID(true);
}

MetaOpResult ActingPaletteClass::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                         MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    ActingPaletteClass& paletteClass = *static_cast<ActingPaletteClass*>(object);
    const bool writing = stream->GetMode() == eMetaStream_Write;
    const bool reading = stream->GetMode() == eMetaStream_Read;
    if (writing)
        paletteClass.mFlags.Set(1);
    // The group made by the constructor would otherwise stay beside the stored ones. With -1, a
    // stream that brings no default id is noticed by the check further down, as group ids below 1
    // are replaced before it.
    if (reading) {
        paletteClass.DeleteGroups();
        paletteClass.mDefaultPaletteGroupID = -1;
    }
    bool ok = Meta::MetaOperation_Serialize(object, type, member, userData) != eMetaOpFail;
    paletteClass.mFlags.Set(1);

    MetaClassDescription* paletteType = MetaClassDescriptionStore<ActingPalette>::Get();
    MetaClassDescription* groupType = MetaClassDescriptionStore<ActingPaletteGroup>::Get();
    if (writing) {
        // After the members come the palettes and then the groups, each led by its count. Readers
        // depend on this order.
        MetaContainerDetail::WriteCount(*stream, paletteClass.mPalettePtrs.GetSize());
        for (int i = 0; i < paletteClass.mPalettePtrs.GetSize(); ++i)
            ok &= SerializeGeneric(paletteClass.mPalettePtrs[i].Get(), paletteType, *stream) == eMetaOpSuccess;
        MetaContainerDetail::WriteCount(*stream, paletteClass.mPaletteGroupPtrs.GetSize());
        for (int i = 0; i < paletteClass.mPaletteGroupPtrs.GetSize(); ++i)
            ok &= SerializeGeneric(paletteClass.mPaletteGroupPtrs[i].Get(), groupType, *stream) == eMetaOpSuccess;
    } else if (reading) {
        // The ids used while creating the elements are given back: each
        // element's stored id replaces the one it was made with.
        const int32_t next = paletteClass.GetNextUniqueID(true);
        {
            // Palettes first, as written. Each count has a scope of its own and is gone before the
            // next one is read.
            MetaContainerDetail::StreamCount count(*stream, type);
            while (ok && !stream->IsFailed() && count.Next())
                ok &= SerializeGeneric(paletteClass.AddPalette(), paletteType, *stream) == eMetaOpSuccess;
        }
        {
            MetaContainerDetail::StreamCount count(*stream, type);
            // The empty name makes AddPaletteGroup pick a free one for the moment; reading the
            // group puts the stored name in its place.
            while (ok && !stream->IsFailed() && count.Next())
                ok &= SerializeGeneric(paletteClass.AddPaletteGroup(String::EmptyString), groupType, *stream) ==
                      eMetaOpSuccess;
        }
        paletteClass.miNextUniqueID = next;
    }

    // The repairs build on each other: first there is at least one group, then ids are valid, then
    // the default names an existing group, and only then can palettes be moved to it. They run
    // after writing as well as after reading.
    bool updated = false;
    if (paletteClass.mPaletteGroupPtrs.GetSize() == 0) {
        paletteClass.AddDefaultPaletteGroup();
        updated = true;
    }
    for (int i = 0; i < paletteClass.mPalettePtrs.GetSize(); ++i) {
        ActingPalette& palette = *paletteClass.mPalettePtrs[i];
        // Ids below 1 count as missing, so both 0 and -1 are replaced by a fresh one.
        if (palette.miUniqueID < 1) {
            ConsoleLog(0) << "Warning: While serializing ActingPalette \"" << palette.mName
                          << "\", unique ID not found.  Updating...\n";
            palette.miUniqueID = paletteClass.GetNextUniqueID(true);
            updated = true;
        }
    }
    for (int i = 0; i < paletteClass.mPaletteGroupPtrs.GetSize(); ++i) {
        ActingPaletteGroup& group = *paletteClass.mPaletteGroupPtrs[i];
        // Done before the default is looked up. If the only group and the default id are both 0,
        // the group gets a new id, the lookup of 0 fails, and the default is then set to that new
        // id.
        if (group.miUniqueID < 1) {
            ConsoleLog(0) << "Warning: While serializing ActingPaletteGroup \"" << group.mName
                          << "\", unique ID not found.  Updating...\n";
            group.miUniqueID = paletteClass.GetNextUniqueID(true);
            updated = true;
        }
    }
    if (paletteClass.FindPaletteGroup(paletteClass.mDefaultPaletteGroupID) == nullptr) {
        // Index 0 is valid here because a class without groups was given one above.
        ActingPaletteGroup& first = *paletteClass.mPaletteGroupPtrs[0];
        paletteClass.mDefaultPaletteGroupID = first.miUniqueID;
        ConsoleLog(0) << "ActingPaletteClass::MetaOperation_Serialize"
                      << ": Warning, no default palette group specified in ActingPaletteClass \"" << paletteClass.mName
                      << "\", setting \"" << first.mName << "\" as default.\n";
        updated = true;
    }
    for (int i = 0; i < paletteClass.mPalettePtrs.GetSize(); ++i) {
        ActingPalette& palette = *paletteClass.mPalettePtrs[i];
        // A palette whose group does not exist would belong to none, so it joins the default
        // group.
        if (paletteClass.FindPaletteGroup(palette.mGroupMembershipUID) == nullptr) {
            palette.mGroupMembershipUID = paletteClass.mDefaultPaletteGroupID;
            updated = true;
        }
    }
    // Links the palettes to this class's set whatever reading left as their parents; their
    // resources were already linked by the palettes' own serializer.
    const Handle<PropertySet> own = paletteClass.GetOverridesHandle();
    for (int i = 0; i < paletteClass.mPalettePtrs.GetSize(); ++i)
        paletteClass.mPalettePtrs[i]->SetParent(own);
    if (updated) {
        ConsoleLog(0) << "Updated Acting Palette Class: \"" << paletteClass.mName << "\" to most recent version.\n";
        // Tells the stream that the object no longer matches the data it came with.
        stream->MarkDataChanged();
    }
    return ok && !stream->IsFailed() ? eMetaOpSuccess : eMetaOpFail;
}

MetaOpResult ActingPaletteClass::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                                      MetaMemberDescription*, void*)
{
    if (object == nullptr)
        return eMetaOpFail;
    ActingPaletteClass& paletteClass = *static_cast<ActingPaletteClass*>(object);
    for (int i = 0; i < paletteClass.mPaletteGroupPtrs.GetSize(); ++i) {
        ActingPaletteGroup& group = *paletteClass.mPaletteGroupPtrs[i];
        // The results for groups are not counted: a failure here is at most logged and does not
        // fail the class, whereas one in a palette does.
        LoadDependents(&group.mIdle, AnimOrChoreType());
        LoadDependents(&group.mTransitionIn, AnimOrChoreType());
        LoadDependents(&group.mTransitionOut, AnimOrChoreType());
    }
    bool ok = true;
    for (int i = 0; i < paletteClass.mPalettePtrs.GetSize(); ++i) {
        ActingPalette* palette = paletteClass.mPalettePtrs[i].Get();
        // Runs the palette's own operation, which loads its resources in turn. The loop goes on
        // after a failure so that the remaining palettes still load.
        ok &= LoadDependents(palette, palette->GetMetaClassDescription()) == eMetaOpSuccess;
    }
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// ---- Descriptions ------------------------------------------------------------

MetaClassDescription* ActingResource::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<ActingResource>::Get();
}

MetaClassDescription* ActingPaletteGroup::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<ActingPaletteGroup>::Get();
}

MetaClassDescription* ActingPalette::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<ActingPalette>::Get();
}

MetaClassDescription* ActingPaletteClass::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<ActingPaletteClass>::Get();
}

META_DEFINE_BUILDER(ActingPalette::EnumActiveDuring)
{
    // Numbering starts at 1, so 0 has no name here.
    static const MetaEnumName kNames[] = {{"always", 1}, {"talking", 2}, {"listening", 3}};
    MetaDescribeEnumClass<ActingPalette::EnumActiveDuring>(description, kNames);
}

META_DEFINE_BUILDER(ActingPalette::EnumEndRelativeTo)
{
    static const MetaEnumName kNames[] = {{"beginning", 1}, {"end", 2}, {"transition", 3}};
    MetaDescribeEnumClass<ActingPalette::EnumEndRelativeTo>(description, kNames);
}

META_DEFINE_BUILDER(ActingResource)
{
    description.mpVTable = MetaPolymorphicFunctions<ActingResource>::Table();
    MetaMemberList members(description);
    // No serializer is installed for resources; naming the base brings in the one that streams the
    // overrides.
    META_BASE(members, ActingResource, ActingOverridablePropOwner, 0);
    META_MEMBER(members, ActingResource, mResource, 0);
}

META_DEFINE_BUILDER(ActingPaletteGroup)
{
    description.mpVTable = MetaPolymorphicFunctions<ActingPaletteGroup>::Table();
    // Groups have no serializer of their own, so a field is streamed only if it is described here.
    // A new field also needs a line in CopyFrom to survive ActingPaletteClass::CopyInto.
    MetaMemberList members(description);
    META_BASE(members, ActingPaletteGroup, UID::Owner, 0);
    META_MEMBER(members, ActingPaletteGroup, mName, 0);
    META_MEMBER(members, ActingPaletteGroup, mIdle, 0);
    META_MEMBER(members, ActingPaletteGroup, mTalkingIdle, 0);
    META_MEMBER(members, ActingPaletteGroup, mMumbleMouth, 0);
    META_MEMBER(members, ActingPaletteGroup, mWeight, 0);
    META_MEMBER(members, ActingPaletteGroup, mTransitionIn, 0);
    META_MEMBER(members, ActingPaletteGroup, mTransitionOut, 0);
    META_MEMBER(members, ActingPaletteGroup, mIdleTransitionTimeOverride, 0);
}

META_DEFINE_BUILDER(ActingPalette)
{
    description.mpVTable = MetaPolymorphicFunctions<ActingPalette>::Table();
    MetaMemberList members(description);
    META_BASE(members, ActingPalette, ActingOverridablePropOwner, 0);
    META_BASE(members, ActingPalette, UID::Owner, 0);
    META_MEMBER(members, ActingPalette, mName, 0);
    META_MEMBER(members, ActingPalette, mActiveDuring, 0);
    META_MEMBER(members, ActingPalette, mTimeBetweenActions, 0);
    META_MEMBER(members, ActingPalette, mFirstActionDelayRange, 0);
    META_MEMBER(members, ActingPalette, mSpilloutBufPreRange, 0);
    META_MEMBER(members, ActingPalette, mSpilloutBufPostRange, 0);
    // Kept out of the member pass because MetaOperation_Serialize streams the elements itself;
    // without the flag they would be handled twice.
    META_MEMBER(members, ActingPalette, mResourcePtrs, eMemberFlag_NotSerialized);
    META_MEMBER(members, ActingPalette, mGroupMembershipUID, 0);
    META_MEMBER(members, ActingPalette, mFlags, 0);
    META_MEMBER(members, ActingPalette, mFirstActionEndRel, 0);
    META_MEMBER(members, ActingPalette, mOverrunAllowed, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &ActingPalette::MetaOperation_Serialize, nullptr};
    static MetaOperationRecord sDependents = {eMetaOpLoadDependentResources,
                                              &ActingPalette::MetaOperation_LoadDependentResources, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sDependents);
}

META_DEFINE_BUILDER(ActingPaletteClass)
{
    description.mpVTable = MetaPolymorphicFunctions<ActingPaletteClass>::Table();
    MetaMemberList members(description);
    // The generator is described as a base, so the stored id counter is back before reading
    // creates elements or the repairs draw new ids.
    META_BASE(members, ActingPaletteClass, UID::Generator, 0);
    META_BASE(members, ActingPaletteClass, UID::Owner, 0);
    META_BASE(members, ActingPaletteClass, ActingOverridablePropOwner, 0);
    META_MEMBER(members, ActingPaletteClass, mName, 0);
    // Palettes and groups are streamed by MetaOperation_Serialize after the members, so both
    // arrays are excluded here.
    META_MEMBER(members, ActingPaletteClass, mPalettePtrs, eMemberFlag_NotSerialized);
    META_MEMBER(members, ActingPaletteClass, mPaletteGroupPtrs, eMemberFlag_NotSerialized);
    META_MEMBER(members, ActingPaletteClass, mAlternateNames, 0);
    META_MEMBER(members, ActingPaletteClass, mDefaultPaletteGroupID, 0);
    META_MEMBER(members, ActingPaletteClass, mFlags, 0);
    META_MEMBER(members, ActingPaletteClass, mInstantChange, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &ActingPaletteClass::MetaOperation_Serialize,
                                             nullptr};
    static MetaOperationRecord sDependents = {eMetaOpLoadDependentResources,
                                              &ActingPaletteClass::MetaOperation_LoadDependentResources, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sDependents);
}

META_DEFINE_CONTAINER(DCArray<Ptr<ActingResource>>);
META_DEFINE_CONTAINER(DCArray<Ptr<ActingPalette>>);
META_DEFINE_CONTAINER(DCArray<Ptr<ActingPaletteGroup>>);
