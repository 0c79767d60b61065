/*
 * Builds, stores and resolves style guides. A guide owns its palette classes through
 * mPaletteClassPtrs and tells them apart by unique id; the default class and outside references
 * are kept as ids, not as pointers. Serializing also converts the older layout, with classes held
 * as a member and the default held as an index, and then repairs ids, default and parents in that
 * order. A StyleGuideRef pairs a guide handle with a class id and can be moved once to the guide
 * that the override map names. The builders at the end connect these operations to the meta
 * system.
 */
#include "anim/StyleGuide.h"

#include "core/Console.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/UIDDescriptions.h"
#include "meta/ValueTypeDescriptions.h"

namespace {

// The lookup's result is dropped, so what the caller put into value beforehand stands wherever the
// lookup leaves it alone.
template <class T>
void ReadPreference(PropertySet& prefs, const char* key, T& value)
{
    prefs.GetKeyValue<T>(Symbol(key), &value, true);
}

} // namespace

// ---- StyleGuide --------------------------------------------------------------

StyleGuide::StyleGuide()
{
    // Comes before the preferences are asked for, so a guide made without them still has the
    // standard keys; it then gets none of the defaults below.
    AddStandardKeys();
    PropertySet* prefs = ActingKeys::Preferences();
    if (prefs == nullptr)
        return;
    // Fallbacks for preferences that are not set. The scale and contribution ranges run from 1 to
    // 1, so they leave no spread.
    float fadeTime = 0.25f;
    float preDelay = 0.0f;
    float postDelay = 0.0f;
    int32_t priority = 30;
    EnumeTangentModes blending;
    blending.mVal = EnumeTangentModes::eTangentFlat;
    TRange<float> scale{1.0f, 1.0f};
    TRange<float> contribution{1.0f, 1.0f};
    ReadPreference(*prefs, "Auto-acted Animation Fade Time Default", fadeTime);
    ReadPreference(*prefs, "Auto-acted Animation Pre-delay Default", preDelay);
    ReadPreference(*prefs, "Auto-acted Animation Post-delay Default", postDelay);
    ReadPreference(*prefs, "Auto-acted Animation Priority Default", priority);
    ReadPreference(*prefs, "Auto-acted Animation Blending Default", blending);
    ReadPreference(*prefs, "Auto-acted Animation Scale Range Default", scale);
    ReadPreference(*prefs, "Auto-acted Contribution Scale Range Default", contribution);
    SetFadeTime(fadeTime);
    SetPreDelay(preDelay);
    SetPostDelay(postDelay);
    SetPriority(priority);
    SetBlending(blending);
    *GetScaleRange() = scale;
    *GetContributionRange() = contribution;
}

// The copied default id finds its class in the copy because the classes keep their ids. SetParent
// ties each new class to this guide's properties; without it the copies would not be sure to
// inherit from the guide that owns them.
StyleGuide::StyleGuide(const StyleGuide& other)
    : UID::Generator(other), ActingOverridablePropOwner(other), mDefPaletteClassID(other.mDefPaletteClassID),
      mbGeneratesLookAts(other.mbGeneratesLookAts), mFlags(other.mFlags),
      mDefPaletteClassIndex(other.mDefPaletteClassIndex), mPaletteClasses(other.mPaletteClasses)
{
    const Handle<PropertySet> own = GetOverridesHandle();
    for (int i = 0; i < other.mPaletteClassPtrs.GetSize(); ++i) {
        auto* paletteClass = new ActingPaletteClass(*other.mPaletteClassPtrs[i]);
        paletteClass->SetParent(own);
        mPaletteClassPtrs.Add(Ptr<ActingPaletteClass>(paletteClass));
    }
}

// Pointers returned by AddPaletteClass and the Find methods are borrowed and end with the guide.
StyleGuide::~StyleGuide()
{
    for (int i = 0; i < mPaletteClassPtrs.GetSize(); ++i)
        delete mPaletteClassPtrs[i].Get();
    mPaletteClassPtrs.ClearElements();
}

// The new class goes to the end of the array, gets a fresh id from the guide's generator and
// inherits from the guide's properties. The guide keeps ownership of the returned pointer.
// Serializing passes false, since there the default comes from the stored data.
ActingPaletteClass* StyleGuide::AddPaletteClass(bool makeDefaultIfOnly)
{
    auto* paletteClass = new ActingPaletteClass();
    mPaletteClassPtrs.Add(Ptr<ActingPaletteClass>(paletteClass));
    paletteClass->miUniqueID = GetNextUniqueID(true);
    paletteClass->SetParent(GetOverridesHandle());
    // Tested after the class was added, so a size of 1 means it is the first.
    if (makeDefaultIfOnly && mPaletteClassPtrs.GetSize() == 1)
        mDefPaletteClassID = paletteClass->miUniqueID;
    return paletteClass;
}

// Two passes, so a class's main name wins over an alternate name of an earlier class. If class 0
// has the alternate "happy" and class 1 is named "Happy", a search for "happy" gives class 1. Null
// if neither pass matches.
ActingPaletteClass* StyleGuide::FindPaletteClass(const String& name) const
{
    for (int i = 0; i < mPaletteClassPtrs.GetSize(); ++i) {
        if (mPaletteClassPtrs[i]->mName.EqualsNoCase(name))
            return mPaletteClassPtrs[i].Get();
    }
    for (int i = 0; i < mPaletteClassPtrs.GetSize(); ++i) {
        const DCArray<String>& names = mPaletteClassPtrs[i]->mAlternateNames;
        for (int j = 0; j < names.GetSize(); ++j) {
            if (names[j].EqualsNoCase(name))
                return mPaletteClassPtrs[i].Get();
        }
    }
    return nullptr;
}

ActingPaletteClass* StyleGuide::FindPaletteClassByID(int32_t id) const
{
    for (int i = 0; i < mPaletteClassPtrs.GetSize(); ++i) {
        if (mPaletteClassPtrs[i]->miUniqueID == id)
            return mPaletteClassPtrs[i].Get();
    }
    return nullptr;
}

// Null while the default id matches no class, as in an empty guide, so callers must test the
// result.
ActingPaletteClass* StyleGuide::GetDefaultPaletteClass() const
{
    return FindPaletteClassByID(mDefPaletteClassID);
}

// Works in stages: the described members, conversion of the older layout, the classes themselves,
// then repairs. The repairs depend on their order: ids are settled first because the default is
// stored as an id. A failure in the member or class stage returns before any repair.
MetaOpResult StyleGuide::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                 MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    StyleGuide& guide = *static_cast<StyleGuide*>(object);
    const bool writing = stream->GetMode() == eMetaStream_Write;
    const bool reading = stream->GetMode() == eMetaStream_Read;
    const String& streamName = stream->GetFileName();
    // mFlags is one of the members streamed next, so the bit has to be set before them; a reader
    // decides by it whether classes follow.
    if (writing)
        guide.mFlags.Set(eClassesFollowMembers);
    bool ok = Meta::MetaOperation_Serialize(object, type, member, userData) != eMetaOpFail;
    if (!ok || stream->IsFailed())
        return eMetaOpFail;

    bool updated = false;
    bool convertedOlder = false;
    // Without the bit the classes came in with the members, in mPaletteClasses. They are moved
    // over in array order, which the stored default index further down relies on.
    if (!guide.mFlags.Has(eClassesFollowMembers)) {
        for (int i = 0; i < guide.mPaletteClasses.GetSize(); ++i) {
            ActingPaletteClass& older = guide.mPaletteClasses[i];
            const int32_t id = older.miUniqueID;
            ActingPaletteClass* paletteClass = guide.AddPaletteClass(false);
            older.CopyInto(*paletteClass, guide, guide.GetOverridesHandle());
            // AddPaletteClass gave the class a fresh id; the stored one is put back so that
            // references by id still match. A stored id below 1 is replaced later.
            paletteClass->miUniqueID = id;
        }
        // mPaletteClasses is still a serialized member, so classes left in it would be written a
        // second time by the next save.
        while (guide.mPaletteClasses.GetSize() > 0)
            guide.mPaletteClasses.RemoveElement(guide.mPaletteClasses.GetSize() - 1);
        updated = true;
        convertedOlder = true;
    }
    guide.mFlags.Set(eClassesFollowMembers);

    MetaClassDescription* classType = MetaClassDescriptionStore<ActingPaletteClass>::Get();
    // Writing goes on through the remaining classes after one fails, while reading stops at the
    // first failure. A converted guide skips the read, as its stream has no classes after the
    // members.
    if (writing) {
        MetaContainerDetail::WriteCount(*stream, guide.mPaletteClassPtrs.GetSize());
        for (int i = 0; i < guide.mPaletteClassPtrs.GetSize(); ++i)
            ok &= Meta::PerformOperation(guide.mPaletteClassPtrs[i].Get(), classType, nullptr, eMetaOpSerialize,
                                         stream) == eMetaOpSuccess;
    } else if (reading && !convertedOlder) {
        // Each AddPaletteClass in the loop draws an id of its own. The counter is put back
        // afterwards, so reading does not use up ids: if 10 is drawn here, the counter stands at
        // 10 again after three classes or thirty.
        const int32_t next = guide.GetNextUniqueID(true);
        MetaContainerDetail::StreamCount count(*stream, type);
        while (ok && !stream->IsFailed() && count.Next())
            ok &= Meta::PerformOperation(guide.AddPaletteClass(false), classType, nullptr, eMetaOpSerialize, stream) ==
                  eMetaOpSuccess;
        guide.miNextUniqueID = next;
    }
    if (!ok || stream->IsFailed())
        return eMetaOpFail;

    for (int i = 0; i < guide.mPaletteClassPtrs.GetSize(); ++i) {
        ActingPaletteClass& paletteClass = *guide.mPaletteClassPtrs[i];
        // Ids start at 1, so anything lower counts as missing.
        if (paletteClass.miUniqueID < 1) {
            ConsoleLog(0) << "Warning: While serializing ActingPaletteClass \"" << paletteClass.mName
                          << "\", unique ID not found.  Updating...\n";
            paletteClass.miUniqueID = guide.GetNextUniqueID(true);
        }
    }
    const int classCount = guide.mPaletteClassPtrs.GetSize();
    // An index other than -1 comes from the older layout and is turned into an id. With class ids
    // 5, 9 and 12, index 2 gives 12, while index 7 is out of range and falls back to the first
    // class, 5. The index then returns to -1 so that the conversion happens once.
    if (guide.mDefPaletteClassIndex != -1) {
        if (guide.mDefPaletteClassIndex >= 0 && guide.mDefPaletteClassIndex < classCount) {
            guide.mDefPaletteClassID = guide.mPaletteClassPtrs[guide.mDefPaletteClassIndex]->miUniqueID;
        } else if (classCount > 0) {
            guide.mDefPaletteClassID = guide.mPaletteClassPtrs[0]->miUniqueID;
            ConsoleLog(0) << "Warning, invalid default palette class specified for StyleGuide \"" << streamName
                          << "\".  Setting default to be ActingPaletteClass \"" << guide.mPaletteClassPtrs[0]->mName
                          << "\"\n";
        }
        guide.mDefPaletteClassIndex = -1;
        updated = true;
    }
    // A guide with classes must have a default that exists, so an id that matches none is replaced
    // by the first class's. This repair marks the stream itself and does not count as a version
    // update. An empty guide keeps its id as it is.
    if (classCount > 0 && guide.GetDefaultPaletteClass() == nullptr) {
        guide.mDefPaletteClassID = guide.mPaletteClassPtrs[0]->miUniqueID;
        ConsoleLog(0) << "Warning, no default palette class specified for StyleGuide \"" << streamName
                      << "\".  Setting default to be ActingPaletteClass \"" << guide.mPaletteClassPtrs[0]->mName
                      << "\"\n";
        stream->MarkDataChanged();
    }
    const Handle<PropertySet> own = guide.GetOverridesHandle();
    // Done last, so that read, converted and earlier classes alike inherit from this guide.
    for (int i = 0; i < classCount; ++i)
        guide.mPaletteClassPtrs[i]->SetParent(own);
    if (updated) {
        ConsoleLog(0) << "Updated StyleGuide: \"" << streamName << "\" to most recent version.\n";
        stream->MarkDataChanged();
    }
    return eMetaOpSuccess;
}

// Goes on after a failure, so one class that can't load its resources doesn't keep the others from
// trying; the answer is success only if all succeeded.
MetaOpResult StyleGuide::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                              MetaMemberDescription*, void*)
{
    if (object == nullptr)
        return eMetaOpFail;
    StyleGuide& guide = *static_cast<StyleGuide*>(object);
    bool ok = true;
    for (int i = 0; i < guide.mPaletteClassPtrs.GetSize(); ++i) {
        ActingPaletteClass* paletteClass = guide.mPaletteClassPtrs[i].Get();
        const MetaOpResult result = ActingKeys::LoadDependents(paletteClass, paletteClass->GetMetaClassDescription());
        ok &= result == eMetaOpSuccess;
    }
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// Walks each class's groups, with three animations apiece, and its palettes' resources. Names are
// added to what the caller's set already holds, and repeats collapse in the set.
MetaOpResult StyleGuide::MetaOperation_CollectNames(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                    void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    StyleGuide& guide = *static_cast<StyleGuide*>(object);
    Set<String>& names = *static_cast<Set<String>*>(userData);
    for (int i = 0; i < guide.mPaletteClassPtrs.GetSize(); ++i) {
        ActingPaletteClass& paletteClass = *guide.mPaletteClassPtrs[i];
        for (int j = 0; j < paletteClass.mPaletteGroupPtrs.GetSize(); ++j) {
            const ActingPaletteGroup& group = *paletteClass.mPaletteGroupPtrs[j];
            names.insert(group.mIdle.GetName());
            names.insert(group.mTransitionIn.GetName());
            names.insert(group.mTransitionOut.GetName());
        }
        for (int j = 0; j < paletteClass.mPalettePtrs.GetSize(); ++j) {
            const ActingPalette& palette = *paletteClass.mPalettePtrs[j];
            for (int k = 0; k < palette.mResourcePtrs.GetSize(); ++k)
                names.insert(palette.mResourcePtrs[k]->mResource.GetName());
        }
    }
    // Removes the empty name once at the end instead of testing each handle; an empty name the
    // caller had put in goes too.
    names.erase(String());
    return eMetaOpSuccess;
}

MetaClassDescription* StyleGuide::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<StyleGuide>::Get();
}

// ---- StyleGuideMapper --------------------------------------------------------

Handle<StyleGuide> StyleGuideMapper::GetOverride(const Handle<StyleGuide>& guide)
{
    // Each missing link, from preferences and map name to loaded map and entry, gives an empty
    // handle, which callers take as no override. The map is looked up once: a replacement that is
    // itself a key is not followed further.
    PropertySet* prefs = ActingKeys::Preferences();
    if (prefs == nullptr)
        return Handle<StyleGuide>();
    String mapName;
    if (!prefs->GetKeyValue<String>(Symbol(kPreferenceKey), &mapName, true)) {
        ConsoleLog(0) << "warning: style guide map not specified in prefs\n";
        return Handle<StyleGuide>();
    }
    Handle<StyleGuideMapper> map(mapName);
    StyleGuideMapper* mapper = map.Get();
    if (mapper == nullptr)
        return Handle<StyleGuide>();
    auto it = mapper->mStyleGuideMap.find(guide);
    return it != mapper->mStyleGuideMap.end() ? it->second : Handle<StyleGuide>();
}

// ---- StyleGuideRef -----------------------------------------------------------

StyleGuideRef& StyleGuideRef::operator=(const StyleGuideRef& other)
{
    // The copy constructor comes through here as well, so a new member must be added to this list.
    // Copying mOverridden keeps a copy of a redirected reference from being redirected again.
    if (this != &other) {
        mhStyleGuide = other.mhStyleGuide;
        mPaletteClassUID = other.mPaletteClassUID;
        mPaletteClassGroupUID = other.mPaletteClassGroupUID;
        mOverridden = other.mOverridden;
        mPaletteClassIndex = other.mPaletteClassIndex;
        mPalettesUsed = other.mPalettesUsed;
    }
    return *this;
}

// Selects the new guide's default class, or -1 if it has none. If the guide can't be reached
// through its handle, the old class id stays.
void StyleGuideRef::SetStyleGuide(const Handle<StyleGuide>& guide)
{
    mhStyleGuide = guide;
    if (StyleGuide* loaded = mhStyleGuide.Get()) {
        ActingPaletteClass* paletteClass = loaded->GetDefaultPaletteClass();
        SetPaletteClassUID(paletteClass != nullptr ? paletteClass->miUniqueID : -1);
    }
}

// An id is checked only when the guide is loaded; otherwise it is taken as given. In a loaded
// guide with ids 5 and 9, asking for 7 logs a warning and leaves -1.
void StyleGuideRef::SetPaletteClassUID(int32_t id)
{
    mPaletteClassUID = id;
    // -1 means no class chosen, so it needs no lookup and no warning.
    if (id == -1)
        return;
    StyleGuide* guide = mhStyleGuide.Get();
    if (guide == nullptr || guide->FindPaletteClassByID(id) != nullptr)
        return;
    ConsoleLog(0) << "StyleGuideRef::SetPaletteClassUID" << ": Warning, palette class with id \"" << String(id)
                  << "\" does not exist in style guide \"" << mhStyleGuide.GetObjectName()
                  << "\".  Setting to uninitialized...\n";
    mPaletteClassUID = -1;
}

ActingPaletteClass* StyleGuideRef::GetPaletteClass() const
{
    StyleGuide* guide = mhStyleGuide.Get();
    return guide != nullptr ? guide->FindPaletteClassByID(mPaletteClassUID) : nullptr;
}

// Moves the reference to the replacement guide and the matching class there. Nothing changes
// unless both are found, and mOverridden is set only then, so an attempt that came too early is
// made again at the next Resolve.
void StyleGuideRef::ApplyOverride()
{
    StyleGuide* guide = mOverridden ? nullptr : mhStyleGuide.Get();
    if (guide == nullptr)
        return;
    const Handle<StyleGuide> replacementHandle = StyleGuideMapper::GetOverride(mhStyleGuide);
    StyleGuide* replacement = replacementHandle.Get();
    ActingPaletteClass* current = replacement != nullptr ? GetPaletteClass() : nullptr;
    if (current == nullptr)
        return;
    ActingPaletteClass* next = nullptr;
    // Default maps to default, whatever the two are called. Other classes are matched by main name
    // without regard to case; alternate names are not consulted and the first match wins.
    if (current == guide->GetDefaultPaletteClass()) {
        next = replacement->GetDefaultPaletteClass();
    } else {
        for (int i = 0; i < replacement->mPaletteClassPtrs.GetSize() && next == nullptr; ++i) {
            if (replacement->mPaletteClassPtrs[i]->mName.EqualsNoCase(current->mName))
                next = replacement->mPaletteClassPtrs[i].Get();
        }
    }
    if (next == nullptr)
        return;
    // The handle must change before the id: SetPaletteClassUID checks the id against the current
    // guide and, given the old one, could reject the replacement's id and leave -1.
    mhStyleGuide = replacementHandle;
    SetPaletteClassUID(next->miUniqueID);
    mOverridden = true;
}

MetaOpResult StyleGuideRef::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                    MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    if (Meta::MetaOperation_Serialize(object, type, member, userData) == eMetaOpFail || stream->IsFailed())
        return eMetaOpFail;
    StyleGuideRef& ref = *static_cast<StyleGuideRef*>(object);
    // -1 means the reference already goes by id, so the stored class id is used as read.
    if (ref.mPaletteClassIndex == -1)
        return eMetaOpSuccess;
    if (StyleGuide* guide = ref.mhStyleGuide.Get()) {
        // The index counts through the guide's classes in order: with ids 4 and 7, index 1 becomes
        // 7. An index out of range takes the default class's id instead.
        if (ref.mPaletteClassIndex >= 0 && ref.mPaletteClassIndex < guide->mPaletteClassPtrs.GetSize()) {
            ref.mPaletteClassUID = guide->mPaletteClassPtrs[ref.mPaletteClassIndex]->miUniqueID;
        } else if (ActingPaletteClass* fallback = guide->GetDefaultPaletteClass()) {
            ref.mPaletteClassUID = fallback->miUniqueID;
            ConsoleLog(0) << "Warning, bad ActingPaletteClass index in StyleGuideRef object.  Using default "
                             "ActingPaletteClass\n";
        }
    }
    ConsoleLog(0) << "Updated StyleGuideRef to most recent version.\n";
    ref.mPaletteClassIndex = -1;
    stream->MarkDataChanged();
    return eMetaOpSuccess;
}

// ---- Descriptions ------------------------------------------------------------

META_DEFINE_BUILDER(StyleGuide)
{
    description.mpExt = "style";
    description.mpVTable = MetaPolymorphicFunctions<StyleGuide>::Table();
    MetaMemberList members(description);
    META_BASE(members, StyleGuide, UID::Generator, 0);
    META_BASE(members, StyleGuide, ActingOverridablePropOwner, 0);
    META_MEMBER(members, StyleGuide, mDefPaletteClassID, 0);
    META_MEMBER(members, StyleGuide, mbGeneratesLookAts, 0);
    // Not streamed with the members, because MetaOperation_Serialize writes and reads the classes
    // itself after them.
    META_MEMBER(members, StyleGuide, mPaletteClassPtrs, eMemberFlag_NotSerialized);
    META_MEMBER(members, StyleGuide, mFlags, 0);
    // This member and the index below stay serialized so that older streams can still be read;
    // after conversion they are empty and -1.
    META_MEMBER(members, StyleGuide, mPaletteClasses, 0);
    META_MEMBER(members, StyleGuide, mDefPaletteClassIndex, 0);
    static MetaOperationRecord sDependents = {eMetaOpLoadDependentResources,
                                              &StyleGuide::MetaOperation_LoadDependentResources, nullptr};
    static MetaOperationRecord sNames = {eMetaOpReserved37, &StyleGuide::MetaOperation_CollectNames, nullptr};
    // Takes the place of the general member serializer, which it calls itself as its first step.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &StyleGuide::MetaOperation_Serialize, nullptr};
    description.InstallOperation(&sDependents);
    description.InstallOperation(&sNames);
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(StyleGuideMapper)
{
    description.mpExt = "sgm";
    description.mpVTable = MetaObjectFunctions<StyleGuideMapper>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, StyleGuideMapper, mStyleGuideMap, 0);
}

META_DEFINE_BUILDER(StyleGuideRef)
{
    description.mpVTable = MetaObjectFunctions<StyleGuideRef>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, StyleGuideRef, mhStyleGuide, 0);
    META_MEMBER(members, StyleGuideRef, mPaletteClassUID, 0);
    META_MEMBER(members, StyleGuideRef, mPaletteClassGroupUID, 0);
    META_MEMBER(members, StyleGuideRef, mOverridden, 0);
    // Kept for older streams; the serialize operation turns it into mPaletteClassUID.
    META_MEMBER(members, StyleGuideRef, mPaletteClassIndex, 0);
    META_MEMBER(members, StyleGuideRef, mPalettesUsed, 0);
    static MetaOperationRecord sOp4 = {eMetaOpReserved4, &Meta::MetaOperation_Succeed, nullptr};
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &StyleGuideRef::MetaOperation_Serialize, nullptr};
    description.InstallOperation(&sOp4);
    description.InstallOperation(&sSerialize);
}

// Both array types are needed, since StyleGuide describes a member of each: the current pointers
// and the older classes by value.
META_DEFINE_CONTAINER(DCArray<Ptr<ActingPaletteClass>>);
META_DEFINE_CONTAINER(DCArray<ActingPaletteClass>);
META_DEFINE_CONTAINER(Map<Handle<StyleGuide>, Handle<StyleGuide>>);
// The style guides of dialog resources.
META_DEFINE_CONTAINER(Map<String, StyleGuideRef>);
// Explicit instantiations, so the handle descriptions are emitted here even where nothing else in
// this file uses them.
template struct MetaClassDescriptionStore<Handle<StyleGuide>>;
template struct MetaClassDescriptionStore<Handle<StyleGuideMapper>>;
template struct MetaClassDescriptionStore<Handle<StyleGuideRef>>;

META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_StyleGuide), StyleGuide);
META_REGISTER_AT_STARTUP(MetaStartupStep(89), Map<String, StyleGuideRef>);
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_StyleGuideRef), StyleGuideRef);
