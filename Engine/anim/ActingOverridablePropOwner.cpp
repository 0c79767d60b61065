/*
 * Gives each acting level its own set of overridden values, layered over the set of the level
 * above. The set is made on first need: while mpOverrides is null the level overrides nothing and
 * mhParent alone remembers the link. EnsureOverrides creates the set and joins it to mhParent, and
 * the setters, range getters and handle access go through it. Copying moves values between levels
 * while deciding separately which parent the target has, and streaming leaves the set out when it
 * holds no keys of its own. The descriptions at the end tie this into the reflection system.
 */
#include "anim/ActingOverridablePropOwner.h"

#include "core/Console.h"
#include "meta/ContainerDescriptions.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaEnumClass.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/ValueTypeDescriptions.h"

// Values are looked up by these names, so changing a string cuts the key off from values stored
// under the old one.
const Symbol ActingKeys::kPriority("Priority");
const Symbol ActingKeys::kFadeTime("Fade Time");
const Symbol ActingKeys::kPreDelay("Pre-Delay");
const Symbol ActingKeys::kPostDelay("Post-Delay");
const Symbol ActingKeys::kScaleRange("Scale Range");
const Symbol ActingKeys::kBlending("Blending");
const Symbol ActingKeys::kContributionRange("Contribution Range");
const Symbol ActingKeys::kResourceGroups("Resource Groups");

PropertySet* ActingKeys::Preferences()
{
    // Both an unset hook and a hook without a record give null, so callers must test the result.
    // The handle is a temporary; the returned pointer holds no reference of its own and is meant
    // for immediate use.
    const ObjCacheMgr::Hooks& hooks = ObjCacheMgr::GetHooks();
    HandleObjectInfo* record = hooks.mpGetPreferencesRecord != nullptr ? hooks.mpGetPreferencesRecord() : nullptr;
    if (record == nullptr)
        return nullptr;
    return Handle<PropertySet>(record).Get();
}

float ActingKeys::PreferenceFloat(const char* key, float fallback)
{
    // Starts as the fallback, which therefore survives both missing preferences and a missing key.
    float value = fallback;
    if (PropertySet* prefs = Preferences())
        prefs->GetKeyValue<float>(Symbol(key), &value, true);
    return value;
}

MetaOpResult ActingKeys::LoadDependents(void* object, MetaClassDescription* type)
{
    const MetaOpResult result = Meta::PerformOperation(object, type, nullptr, eMetaOpLoadDependentResources, nullptr);
    // Only an outright failure is logged, and only when the object can give its name; the result
    // goes back to the caller unchanged either way.
    if (result == eMetaOpFail) {
        String name;
        if (Meta::PerformOperation(object, type, nullptr, eMetaOpGetObjectName, &name) == eMetaOpSuccess)
            ConsoleLog(0) << "\"" << name << "\": Failed to load all dependant resources.\n";
    }
    return result;
}

// Takes the parent first, so that EnsureOverrides links the new set to it before the values are
// imported. A source without a set gives a copy without one. The serialization flags are not
// copied, as each serialization works them out afresh.
ActingOverridablePropOwner::ActingOverridablePropOwner(const ActingOverridablePropOwner& other)
    : mhParent(other.mhParent)
{
    if (other.mpOverrides != nullptr) {
        EnsureOverrides();
        mpOverrides->ImportKeyValues(other.mpOverrides, false, true, Handle<PropertySet>());
    }
}

// Unlike the copy constructor, assignment keeps the target's own parent: the empty handle tells
// CopyOverridesTo that no new one is given. The cast is needed because that method is not const,
// though it assigns no member of the source.
ActingOverridablePropOwner& ActingOverridablePropOwner::operator=(const ActingOverridablePropOwner& other)
{
    if (this != &other)
        const_cast<ActingOverridablePropOwner&>(other).CopyOverridesTo(*this, Handle<PropertySet>());
    return *this;
}

// Pure virtual in the header to make the class abstract, but the body is still required, since the
// destructors of derived classes call it.
ActingOverridablePropOwner::~ActingOverridablePropOwner()
{
    DeleteOverrides();
}

void ActingOverridablePropOwner::DeleteOverrides()
{
    delete mpOverrides;
    mpOverrides = nullptr;
}

void ActingOverridablePropOwner::EnsureOverrides()
{
    if (mpOverrides != nullptr)
        return;
    mpOverrides = new PropertySet();
    // The parent test keeps the same set from being linked twice.
    if (!mhParent.IsEmpty() && !mpOverrides->IsMyParent(mhParent, true))
        mpOverrides->AddParent(mhParent, false);
}

void ActingOverridablePropOwner::SetParent(const Handle<PropertySet>& parent)
{
    // A copy: the argument may be this owner's own parent handle.
    const Handle<PropertySet> newParent = parent;
    // Drops all parents and not just mhParent, so the set ends with the new parent alone, or with
    // none when the new handle is empty. Without a set only mhParent changes, and EnsureOverrides
    // makes the link later.
    if (mpOverrides != nullptr)
        mpOverrides->ClearParents();
    mhParent = newParent;
    if (mpOverrides != nullptr && !newParent.IsEmpty() && !mpOverrides->IsMyParent(newParent, true))
        mpOverrides->AddParent(newParent, false);
}

// Creates the set if there is none, so that lower levels can link to this one before it overrides
// anything.
Handle<PropertySet> ActingOverridablePropOwner::GetOverridesHandle()
{
    EnsureOverrides();
    return mpOverrides->GetHandle();
}

void ActingOverridablePropOwner::CopyOverridesTo(ActingOverridablePropOwner& target,
                                                 const Handle<PropertySet>& newParent)
{
    if (&target == this)
        return;
    // The parent to keep is worked out before the target's set is cleared or deleted, as its
    // parents would be lost by then. A new parent that resolves to an object wins, then the
    // parents of the target's set, then its remembered handle.
    Set<Handle<PropertySet>> keep;
    if (!newParent.IsEmpty() && newParent.Get() != nullptr)
        keep.insert(newParent);
    else if (target.mpOverrides != nullptr)
        target.mpOverrides->GetParents(keep, false);
    else if (!target.mhParent.IsEmpty())
        keep.insert(target.mhParent);

    // A source that overrides nothing must leave the target overriding nothing, so the target's
    // set goes entirely.
    if (mpOverrides == nullptr) {
        target.DeleteOverrides();
    } else {
        target.EnsureOverrides();
        target.mpOverrides->Clear();
        target.mpOverrides->ImportKeyValues(mpOverrides, false, true, Handle<PropertySet>());
        target.mpOverrides->ClearParents();
    }
    target.mhParent = Handle<PropertySet>();
    // Only a single candidate is linked again. With none, or with two parents on the old set, the
    // target ends without a parent.
    if (keep.size() == 1)
        target.SetParent(*keep.begin());
}

// The type given for a key has to agree with the one its setter or GetRange uses, for instance
// int32_t for the priority, because values are written and read through that type's description.
void ActingOverridablePropOwner::AddStandardKeys()
{
    EnsureOverrides();
    mpOverrides->AddKey(ActingKeys::kPriority, MetaClassDescriptionStore<int32_t>::Get());
    mpOverrides->AddKey(ActingKeys::kFadeTime, MetaClassDescriptionStore<float>::Get());
    mpOverrides->AddKey(ActingKeys::kPreDelay, MetaClassDescriptionStore<float>::Get());
    mpOverrides->AddKey(ActingKeys::kPostDelay, MetaClassDescriptionStore<float>::Get());
    mpOverrides->AddKey(ActingKeys::kScaleRange, MetaClassDescriptionStore<TRange<float>>::Get());
    mpOverrides->AddKey(ActingKeys::kBlending, MetaClassDescriptionStore<EnumeTangentModes>::Get());
    mpOverrides->AddKey(ActingKeys::kContributionRange, MetaClassDescriptionStore<TRange<float>>::Get());
    mpOverrides->AddKey(ActingKeys::kResourceGroups, MetaClassDescriptionStore<ResourceGroups>::Get());
}

template <class T>
void ActingOverridablePropOwner::SetOwn(const Symbol& key, const T& value)
{
    EnsureOverrides();
    // The description comes from T, so the setter's argument type decides how the value is stored.
    // If no key info comes back, the value is dropped silently.
    if (PropertySet::KeyInfo* info = mpOverrides->GetKeyInfo(key, true, false))
        info->SetValue(mpOverrides, &value, MetaClassDescriptionStore<T>::Get());
}

void ActingOverridablePropOwner::SetPriority(int32_t value)
{
    SetOwn(ActingKeys::kPriority, value);
}

void ActingOverridablePropOwner::SetFadeTime(float value)
{
    SetOwn(ActingKeys::kFadeTime, value);
}

void ActingOverridablePropOwner::SetPreDelay(float value)
{
    SetOwn(ActingKeys::kPreDelay, value);
}

void ActingOverridablePropOwner::SetPostDelay(float value)
{
    SetOwn(ActingKeys::kPostDelay, value);
}

void ActingOverridablePropOwner::SetBlending(EnumeTangentModes value)
{
    SetOwn(ActingKeys::kBlending, value);
}

// Asking for a range can change this level: the set is created, and a key found on no level is
// added here and from then on counts as an own key when streaming.
TRange<float>* ActingOverridablePropOwner::GetRange(const Symbol& key)
{
    EnsureOverrides();
    if (!mpOverrides->ExistKey(key, true))
        mpOverrides->AddKey(key, MetaClassDescriptionStore<TRange<float>>::Get());
    return mpOverrides->GetKeyValuePtr<TRange<float>>(key, true);
}

TRange<float>* ActingOverridablePropOwner::GetScaleRange()
{
    return GetRange(ActingKeys::kScaleRange);
}

TRange<float>* ActingOverridablePropOwner::GetContributionRange()
{
    return GetRange(ActingKeys::kContributionRange);
}

MetaOpResult ActingOverridablePropOwner::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                                 MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    auto& owner = *static_cast<ActingOverridablePropOwner*>(object);
    const bool writing = stream->GetMode() == eMetaStream_Write;
    // Remembered because data without the sentinel has to be read again from this point.
    const int start = stream->GetPosition();

    // Keys of the set itself, also those a parent has too: they override it.
    Set<Symbol> ownKeys;
    if (owner.mpOverrides != nullptr)
        owner.mpOverrides->GetKeys(ownKeys, false);
    // When writing, this is the flag that goes out. When reading, it is only provisional, and the
    // member pass below replaces it with the stored one.
    owner.mSerializationFlags = Flags();
    if (ownKeys.empty())
        owner.mSerializationFlags.Set(eNoOverridesStored);

    uint32_t sentinel = kSentinel;
    if (writing)
        stream->WriteBytes(&sentinel, 4);
    else if (stream->ReadBytes(&sentinel, 4) < 4)
        return eMetaOpFail;
    // True whenever writing. When reading, 0xBEEFF00D means flags follow; with another value those
    // four bytes already belong to the set, hence the seek back.
    const bool matched = sentinel == kSentinel;
    bool ok = true;
    if (matched) {
        ok = Meta::MetaOperation_Serialize(object, type, member, userData) != eMetaOpFail;
    } else {
        // The older layout: the set alone, from where the sentinel was.
        stream->Seek(start, 0);
    }
    // The flag counts only together with the sentinel: in the older layout no flag was read, and
    // the bit still tells of the set as it was before reading.
    if (owner.mSerializationFlags.Has(eNoOverridesStored) && matched)
        return ok && !stream->IsFailed() ? eMetaOpSuccess : eMetaOpFail;

    // A writer gets here only with keys of its own, so mpOverrides is not null. Its parents are
    // detached first to keep them out of the stream.
    if (writing)
        owner.mpOverrides->ClearParents();
    else
        owner.EnsureOverrides();
    MetaClassDescription* setType = MetaClassDescriptionStore<PropertySet>::Get();
    // Reading adds the stored parents to the set's own: keep only the level's.
    ok &= Meta::PerformOperation(owner.mpOverrides, setType, nullptr, eMetaOpSerialize, stream) == eMetaOpSuccess;
    if (writing)
        owner.SetParent(Handle<PropertySet>(owner.mhParent));
    return ok && !stream->IsFailed() ? eMetaOpSuccess : eMetaOpFail;
}

MetaClassDescription* ActingOverridablePropOwner::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<ActingOverridablePropOwner>::Get();
}

META_DEFINE_BUILDER(EnumeTangentModes)
{
    // Ties each name to its number; the numbers have to stay equal to those of the enum in the
    // header.
    static const MetaEnumName kNames[] = {{"eTangentUnknown", 0},
                                          {"eTangentStepped", 1},
                                          {"eTangentKnot", 2},
                                          {"eTangentSmooth", 3},
                                          {"eTangentFlat", 4}};
    MetaDescribeEnumClass<EnumeTangentModes>(description, kNames);
}

META_DEFINE_BUILDER(ResourceGroups)
{
    description.mpVTable = MetaObjectFunctions<ResourceGroups>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, ResourceGroups, mGroups, 0);
    // Static, so the record's address stays valid after the builder returns.
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Meta::MetaOperation_Succeed, nullptr};
    description.InstallOperation(&sOp4);
}

META_DEFINE_BUILDER(ActingOverridablePropOwner)
{
    // Only the flags are described as a member. The set and the parent are private to the class,
    // and the set reaches the stream through the serializer installed below.
    MetaMemberList members(description);
    META_MEMBER(members, ActingOverridablePropOwner, mSerializationFlags, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &ActingOverridablePropOwner::MetaOperation_Serialize,
                                             nullptr};
    description.InstallOperation(&sSerialize);
}
