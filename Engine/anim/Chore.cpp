// The chore resource's data side: construction, editing and queries, the
// length rule, dependent resources and the stored form.
#include "anim/Chore.h"

#include "anim/ChoreDescriptions.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"

#include <cmath>

namespace {

// The smallest stored track record (its version, four empty blocks, the
// bools ...) and role record: a count that needs more bytes than the file has
// left is damage.
constexpr int64_t kMinTrackBytes = 40;
constexpr int64_t kMinRoleBytes = 20;

MetaClassDescription* SymbolType()
{
    return MetaClassDescriptionStore<Symbol>::Get();
}

// A null type matches no name, so callers can pass on what a handle gave them untested.
bool IsTypeNamed(MetaClassDescription* type, const char* name)
{
    return type != nullptr && type->GetCleanTypeName() == name;
}

} // namespace

// ---- Tracks -------------------------------------------------------------------

ChoreResource::ChoreResource()
{
    mResourceProperties.mPropertyFlags.Set(0x4);
}

// mControlAnimation and mResourceProperties are not in the list, so they start out by default and
// the property flag is set again. mbEmbedded is copied along with the handle; a copy that must not
// claim the object has to clear it, as Chore's copy constructor does.
ChoreResource::ChoreResource(const ChoreResource& other)
    : mpChore(other.mpChore), mVersion(other.mVersion), mResName(other.mResName), mResLength(other.mResLength),
      mPriority(other.mPriority), mFlags(other.mFlags), mResourceGroup(other.mResourceGroup),
      mhObject(other.mhObject), mBlocks(other.mBlocks), mbNoPose(other.mbNoPose), mbEmbedded(other.mbEmbedded),
      mbEnabled(other.mbEnabled), mbIsAgentResource(other.mbIsAgentResource), mbViewGraphs(other.mbViewGraphs),
      mbViewEmptyGraphs(other.mbViewEmptyGraphs), mbViewProperties(other.mbViewProperties),
      mbViewResourceGroups(other.mbViewResourceGroups), mResourceGroupInclude(other.mResourceGroupInclude),
      mAAStatus(other.mAAStatus)
{
    mResourceProperties.mPropertyFlags.Set(0x4);
}

ChoreResource::~ChoreResource()
{
    ReleaseObject();
}

void ChoreResource::ReleaseObject()
{
    if (mbIsAgentResource || mhObject.IsEmpty())
        return;
    HandleObjectInfo* record = mhObject.GetHandleObjectInfo();
    // The embedded object belongs to its track once no other handle holds the
    // record (the cache holds none of a record made for an embedded object).
    if (mbEmbedded && record->GetHandleCount() <= 2 && record->GetObject() != nullptr &&
        !record->HasFlags(HandleObjectInfo::eCached)) {
        // The record is emptied before the object is deleted, so a handle still holding the record
        // finds no object instead of a dead one. The deleting goes through the type description,
        // since a void pointer has no destructor to call.
        void* object = record->GetObject();
        record->SetObject(nullptr);
        if (MetaClassDescription* type = record->GetObjectDescription())
            type->Delete(object);
    }
    mhObject.Clear();
}

void ChoreResource::LoadDependentResources()
{
    if (!mbEnabled || mbIsAgentResource || mhObject.IsEmpty())
        return;
    void* object = mhObject.GetHandleObjectPointer();
    HandleObjectInfo* record = mhObject.GetHandleObjectInfo();
    if (object == nullptr || record == nullptr)
        return;
    if (!mhObject.IsLoaded())
        record->Load();
    // The operation is looked up by the object's type, so each resource type settles for itself
    // what it pulls in. Disabled tracks pull in nothing.
    Meta::PerformOperation(object, record->GetObjectDescription(), nullptr, eMetaOpLoadDependentResources, nullptr);
}

// Looks for a reason to say no and falls through to true. Sound data is never silent, a language
// resource depends on its voice, and a nested chore on its enabled tracks. The track's own
// mbEnabled is not looked at; that is left to the caller.
bool ChoreResource::IsSilent()
{
    HandleObjectInfo* record = mhObject.GetHandleObjectInfo();
    MetaClassDescription* type = record != nullptr ? record->GetObjectDescription() : nullptr;
    if (IsTypeNamed(type, "SoundData"))
        return false;
    if (IsTypeNamed(type, "LanguageResource") || IsTypeNamed(type, "LanguageRes")) {
        void* object = mhObject.GetHandleObjectPointer();
        // A language resource whose object cannot be had counts as not silent. One that is there
        // counts so only if the spHasVoice hook is set and confirms it.
        if (object == nullptr || (Chore::spHasVoice != nullptr && Chore::spHasVoice(object, type)))
            return false;
    }
    // Goes by the extension of the name, not by the handle's type. The recursion ends only if no
    // chore leads back to itself through its tracks.
    if (mResName.GetExtension().EqualsNoCase(String("chore"))) {
        Handle<Chore> nested(mResName);
        if (Chore* chore = nested.Get()) {
            for (int32_t i = 0; i < chore->GetNumResources(); ++i) {
                ChoreResource* track = chore->GetResource(i);
                if (track != nullptr && track->mbEnabled && !track->IsSilent())
                    return false;
            }
        }
    }
    return true;
}

// Empties the track of its object and blocks; name, flags and the remaining members stay.
void ChoreResource::Reset()
{
    ReleaseObject();
    mBlocks.ClearElements();
}

// The described members come first and must bring mVersion and mbEmbedded, since these decide what
// follows. For an embedded object that is the concrete type's name, the handle type's name and
// then the object; the writing and reading halves must keep this order alike.
bool ChoreResource::Serialize(MetaStream& stream)
{
    MetaClassDescription* ownType = MetaClassDescriptionStore<ChoreResource>::Get();
    const bool writing = stream.GetMode() == eMetaStream_Write;
    // Settled before the members go out. Version 1 announces type names stored as Symbols, and a
    // track without an object is written as not embedded, so that a reader does not expect one.
    if (writing) {
        mVersion = 1;
        if (mbEmbedded && mhObject.GetHandleObjectPointer() == nullptr)
            mbEmbedded = false;
    }
    if (Meta::MetaOperation_Serialize(this, ownType, nullptr, &stream) != eMetaOpSuccess || stream.IsFailed())
        return false;

    if (mbEmbedded) {
        if (writing) {
            HandleObjectInfo* record = mhObject.GetHandleObjectInfo();
            void* object = record->GetObject();
            MetaClassDescription* concrete = record->GetObjectDescription();
            // The handle may know the object by a base type. The cast yields the real type and its
            // address, so the whole object is written, while the handle's type is stored beside it
            // for the cast back on loading.
            concrete->CastToConcreteObject(&object, &concrete);
            Symbol concreteName(concrete->GetCleanTypeName());
            Symbol handleName(record->GetObjectDescription()->GetCleanTypeName());
            Meta::SerializeObject(&concreteName, SymbolType(), stream);
            Meta::SerializeObject(&handleName, SymbolType(), stream);
            return Meta::SerializeObject(object, concrete, stream) == eMetaOpSuccess && !stream.IsFailed();
        }
        Symbol concreteName;
        Symbol handleName;
        // Version 0 stored the two type names as text; they are turned into Symbols so that the
        // lookup below is the same for both forms.
        if (mVersion != 0) {
            Meta::SerializeObject(&concreteName, SymbolType(), stream);
            Meta::SerializeObject(&handleName, SymbolType(), stream);
        } else {
            String concreteText;
            String handleText;
            stream.SerializeString(concreteText);
            stream.SerializeString(handleText);
            concreteName = Symbol(concreteText);
            handleName = Symbol(handleText);
        }
        if (stream.IsFailed())
            return false;
        MetaClassDescription* concrete = MetaClassDescription::FindBySymbol(concreteName);
        MetaClassDescription* handleType = MetaClassDescription::FindBySymbol(handleName);
        void* object = concrete != nullptr && handleType != nullptr ? concrete->New() : nullptr;
        if (object == nullptr) {
            ConsoleLog(0) << "ChoreResource::MetaOperation_Serialize: the embedded resource \"" << mResName
                          << "\" of \"" << ShownPath(stream.GetFileName()) << "\" is of no known type\n";
            stream.SetFailed();
            return false;
        }
        // Until a record takes the object over, each failing path has to delete it here, by the
        // concrete type that made it and with the address New gave.
        if (Meta::SerializeObject(object, concrete, stream) != eMetaOpSuccess || stream.IsFailed()) {
            concrete->Delete(object);
            return false;
        }
        // A base part can lie at another address than the whole object, so the record gets the
        // pointer as the handle's type sees it. A null result means that the concrete type does
        // not derive from the handle's type.
        void* asHandleType = concrete->CastToBase(object, handleType);
        if (asHandleType == nullptr) {
            concrete->Delete(object);
            stream.SetFailed();
            return false;
        }
        Ptr<HandleObjectInfo> record = HandleObjectInfo::Create(mResName, handleType, asHandleType);
        // The object came out of this stream and not from a file of its own, so its record is kept
        // from being purged.
        record->SetNonPurgeable(true);
        mhObject = record;
        if (mbIsAgentResource) {
            ReleaseObject();
            mhObject.Clear();
        }
        return true;
    }

    if (!writing) {
        if (mbIsAgentResource) {
            mhObject.Clear();
        } else if (!mResName.empty() && mhObject.IsEmpty()) {
            // The handle came without an object, so it is bound by the track's name. The stream is
            // marked as changed because the track now differs from what was stored.
            mhObject.SetObjectByName(mResName, ResourceTypeOf(mResName));
            stream.MarkDataChanged();
        } else if (!mResName.empty() && mhObject.GetObjectName().empty()) {
            // A name whose extension names no type of its own.
            mhObject.SetObjectByName(mResName, ResourceTypeOf(mResName));
        }
    }
    return true;
}

// Types registered for the extension win. Otherwise aud, vox and wav in upper or lower case mean
// SoundData, so "Door.WAV" still gets a type when none is registered for it; anything else gives
// null.
MetaClassDescription* ChoreResource::ResourceTypeOf(const String& name)
{
    const String extension = name.GetExtension();
    if (MetaClassDescription* type = MetaClassDescription::FindByExtension(extension.c_str()))
        return type;
    for (const char* sound : {"aud", "vox", "wav"})
        if (extension.EqualsNoCase(String(sound)))
            return MetaClassDescription::FindBySymbol(Symbol("SoundData"));
    return nullptr;
}

// ---- Roles ----------------------------------------------------------------------

void ChoreAgent::AddResource(int32_t index)
{
    // Keeps each track index at most once in the role's list; adding it again changes nothing.
    for (int32_t i = 0; i < mResources.GetSize(); ++i)
        if (mResources[i] == index)
            return;
    mResources.Add(index);
}

void ChoreAgent::RemoveResource(int32_t index)
{
    // The position moves on only when nothing was removed, since the next element slides into the
    // freed place. The other indices keep their values: the track itself still exists, unlike in
    // OnResourceRemoved.
    for (int32_t i = 0; i < mResources.GetSize();) {
        if (mResources[i] == index)
            mResources.RemoveElement(i);
        else
            ++i;
    }
}

// Follows the removal of a track from the chore: its own index goes, and higher ones drop by one
// because the tracks behind it moved up. With track 3 removed, a list 1, 3, 5 becomes 1, 4.
void ChoreAgent::OnResourceRemoved(int32_t index)
{
    for (int32_t i = 0; i < mResources.GetSize();) {
        if (mResources[i] == index) {
            mResources.RemoveElement(i);
            continue;
        }
        if (mResources[i] > index)
            --mResources[i];
        ++i;
    }
}

// The role's own track is the one whose resource name equals the agent name, ignoring case. The
// first of several is taken; without a chore or a match the result is null.
ChoreResource* ChoreAgent::GetAgentResource() const
{
    if (mpChore == nullptr)
        return nullptr;
    DCArray<int32_t> found;
    if (!mpChore->FindResourcesByName(mAgentName, &found))
        return nullptr;
    return mpChore->GetResource(found[0]);
}

// ---- The chore --------------------------------------------------------------------

Chore::Chore()
{
    mFlags.Set(eNewChore);
}

Chore::Chore(const Chore& other)
    : mName(other.mName), mFlags(other.mFlags), mLength(other.mLength), mChoreSceneFile(other.mChoreSceneFile),
      mRenderDelay(other.mRenderDelay), mSynchronizedToLocalization(other.mSynchronizedToLocalization),
      mDependencies(other.mDependencies)
{
    // Tracks are copied in order, so the indices in the copied roles stay right. The object still
    // belongs to the original's track, and clearing mbEmbedded keeps the copy's ReleaseObject from
    // deleting it. SetChore replaces the copied pointer to the other chore.
    for (int32_t i = 0; i < other.mResources.GetSize(); ++i) {
        auto* track = new ChoreResource(*other.mResources[i]);
        track->mbEmbedded = false;
        track->SetChore(this);
        mResources.Add(track);
    }
    for (int32_t i = 0; i < other.mAgents.GetSize(); ++i) {
        auto* role = new ChoreAgent(*other.mAgents[i]);
        role->SetChore(this);
        mAgents.Add(role);
    }
    mNumResources = mResources.GetSize();
    mNumAgents = mAgents.GetSize();
}

Chore::~Chore()
{
    // Each element leaves the array before it is deleted, so the array never holds a dead pointer.
    // Taking them from the back moves no others, and the roles need no renumbering as they go too.
    while (mResources.GetSize() > 0) {
        ChoreResource* track = mResources[mResources.GetSize() - 1];
        mResources.RemoveElement(mResources.GetSize() - 1);
        delete track;
    }
    while (mAgents.GetSize() > 0) {
        ChoreAgent* role = mAgents[mAgents.GetSize() - 1];
        mAgents.RemoveElement(mAgents.GetSize() - 1);
        delete role;
    }
}

int32_t Chore::FindAgent(const String& name) const
{
    for (int32_t i = 0; i < mAgents.GetSize(); ++i)
        if (mAgents[i]->mAgentName.EqualsNoCase(name))
            return i;
    return -1;
}

void Chore::GetAgentNames(DCArray<String>* out) const
{
    // Appends to what out already holds, whereas FindResourcesByName clears its list first.
    for (int32_t i = 0; i < mAgents.GetSize(); ++i)
        out->Add(mAgents[i]->mAgentName);
}

bool Chore::FindResourcesByName(const String& name, DCArray<int32_t>* out) const
{
    out->ClearElements();
    for (int32_t i = 0; i < mResources.GetSize(); ++i)
        if (mResources[i]->mResName.EqualsNoCase(name))
            out->Add(i);
    return out->GetSize() > 0;
}

// Finds the nearest block start at or after *time and moves *time there. From 2.0, with starts at
// 1.5, 3.0 and 5.0, the distances are -0.5, 1.0 and 3.0, so 3.0 is chosen. A start exactly at
// *time counts, so a caller has to step past it to get the next. With nothing found, *time stays
// as it was.
ChoreResource* Chore::FindNextLanguageResource(float* time) const
{
    float best = 99999.0f;
    ChoreResource* found = nullptr;
    for (int32_t i = 0; i < mResources.GetSize(); ++i) {
        ChoreResource* track = mResources[i];
        if (track->mhObject.GetHandleObjectPointer() == nullptr || track->mBlocks.GetSize() == 0)
            continue;
        MetaClassDescription* type = track->mhObject.GetHandleObjectInfo()->GetObjectDescription();
        if (!IsTypeNamed(type, "LanguageResource") && !IsTypeNamed(type, "LanguageRes"))
            continue;
        for (int32_t b = 0; b < track->mBlocks.GetSize(); ++b) {
            const float d = track->mBlocks[b].mStartTime - *time;
            // The <= lets a later track win over an earlier one with the same start.
            if (d >= 0.0f && d <= best) {
                best = d;
                found = track;
            }
        }
    }
    if (found != nullptr)
        *time += best;
    return found;
}

// Asks disabled tracks as well, unlike the walk over a nested chore in ChoreResource::IsSilent. A
// chore without tracks is silent.
bool Chore::IsSilent() const
{
    for (int32_t i = 0; i < mResources.GetSize(); ++i)
        if (!mResources[i]->IsSilent())
            return false;
    return true;
}

// The chore owns the new track and deletes it in RemoveResource or its destructor. It goes to the
// end, so the indices held by roles stay valid.
ChoreResource* Chore::AddResource()
{
    auto* track = new ChoreResource();
    track->SetChore(this);
    mResources.Add(track);
    mNumResources = mResources.GetSize();
    return track;
}

ChoreAgent* Chore::AddAgent()
{
    auto* role = new ChoreAgent();
    role->SetChore(this);
    mAgents.Add(role);
    mNumAgents = mAgents.GetSize();
    return role;
}

// The index must be in range; it is not checked. Roles refer to tracks by index, so every role is
// renumbered along with the array, or its list would point at the wrong tracks.
void Chore::RemoveResource(int32_t index)
{
    ChoreResource* track = mResources[index];
    mResources.RemoveElement(index);
    for (int32_t i = 0; i < mAgents.GetSize(); ++i)
        mAgents[i]->OnResourceRemoved(index);
    delete track;
    mNumResources = mResources.GetSize();
}

// Only the role goes; the tracks it listed stay in the chore.
void Chore::RemoveAgent(int32_t index)
{
    ChoreAgent* role = mAgents[index];
    mAgents.RemoveElement(index);
    mNumAgents = mAgents.GetSize();
    delete role;
}

void Chore::RemoveAll()
{
    while (mResources.GetSize() > 0)
        RemoveResource(0);
    while (mAgents.GetSize() > 0)
        RemoveAgent(0);
}

// A positive length is taken as given; zero or less asks for it to be worked out. If the last
// blocks of two tracks end at 4.5 and 7.2 and a control value reaches 6.0, the length is 7.2. With
// no tracks it is 0.
void Chore::SetLength(float length)
{
    if (length > 0.0f) {
        mLength = length;
        return;
    }
    mLength = 0.0f;
    for (int32_t i = 0; i < mResources.GetSize(); ++i) {
        ChoreResource* track = mResources[i];
        // Only the last block is looked at, so the blocks have to be in order of time for this to
        // be the track's end.
        if (track->mBlocks.GetSize() > 0)
            mLength = std::max(mLength, track->mBlocks[track->mBlocks.GetSize() - 1].mEndTime);
        Animation& control = track->mControlAnimation;
        for (int32_t v = 0; v < control.mValues.GetSize(); ++v)
            if (control.mValues[v] != nullptr)
                mLength = std::max(mLength, control.mValues[v]->GetMaxTime());
    }
}

void Chore::LoadDependentResources()
{
    // The chore's own record stays locked while its tracks load, and the count is given back after
    // the loop.
    if (mpHandleObjectInfo != nullptr)
        mpHandleObjectInfo->ModifyLockCount(1);
    for (int32_t i = 0; i < mResources.GetSize(); ++i)
        mResources[i]->LoadDependentResources();
    if (mpHandleObjectInfo != nullptr)
        mpHandleObjectInfo->ModifyLockCount(-1);
}

Map<String, String>& Chore::GetAgentRemap()
{
    // One table for all chores, built on first use.
    static Map<String, String> sRemap;
    return sRemap;
}

void Chore::SetAgentRemap(const Map<String, String>* table)
{
    Map<String, String>& global = GetAgentRemap();
    // Null empties the table. Another table is copied in, so the caller may discard its own;
    // passing the global one itself changes nothing.
    if (table == nullptr)
        global.clear();
    else if (table != &global)
        global = *table;
}

// The chore's described members come first and carry the two counts, then all tracks, then all
// roles. Reading adds to what the chore holds, and on damage the tracks and roles just added are
// taken away again.
bool Chore::Serialize(MetaStream& stream)
{
    MetaClassDescription* ownType = MetaClassDescriptionStore<Chore>::Get();
    MetaClassDescription* trackType = MetaClassDescriptionStore<ChoreResource>::Get();
    MetaClassDescription* roleType = MetaClassDescriptionStore<ChoreAgent>::Get();
    if (stream.GetMode() == eMetaStream_Write) {
        mNumResources = mResources.GetSize();
        mNumAgents = mAgents.GetSize();
        if (Meta::MetaOperation_Serialize(this, ownType, nullptr, &stream) != eMetaOpSuccess)
            return false;
        bool ok = true;
        // A failed record does not stop the writing; ok gathers the results and the failure is
        // reported at the end.
        for (int32_t i = 0; i < mResources.GetSize(); ++i)
            ok &= Meta::PerformOperation(mResources[i], trackType, nullptr, eMetaOpSerialize, &stream) == eMetaOpSuccess;
        for (int32_t i = 0; i < mAgents.GetSize(); ++i)
            ok &= Meta::PerformOperation(mAgents[i], roleType, nullptr, eMetaOpSerialize, &stream) == eMetaOpSuccess;
        return ok && !stream.IsFailed();
    }

    const int32_t tracksBefore = mResources.GetSize();
    const int32_t rolesBefore = mAgents.GetSize();
    bool ok = Meta::MetaOperation_Serialize(this, ownType, nullptr, &stream) == eMetaOpSuccess && !stream.IsFailed();
    // Copied because AddResource and AddAgent overwrite the members with the current sizes: with 3
    // tracks stored and an empty chore, a loop testing mNumResources would end after the first.
    const int32_t tracks = mNumResources;
    const int32_t roles = mNumAgents;
    // Tested before anything is allocated, in 64 bits so that huge counts cannot wrap around. 100
    // tracks and 5 roles need at least 4000 + 100 = 4100 bytes; with 3000 left the file is
    // refused.
    if (ok && (tracks < 0 || roles < 0 ||
               int64_t(tracks) * kMinTrackBytes + int64_t(roles) * kMinRoleBytes > stream.BytesLeft()))
        ok = false;
    for (int32_t i = 0; ok && i < tracks; ++i) {
        ChoreResource* track = AddResource();
        ok = Meta::PerformOperation(track, trackType, nullptr, eMetaOpSerialize, &stream) == eMetaOpSuccess &&
             !stream.IsFailed();
    }
    for (int32_t i = 0; ok && i < roles; ++i) {
        ChoreAgent* role = AddAgent();
        ok = Meta::PerformOperation(role, roleType, nullptr, eMetaOpSerialize, &stream) == eMetaOpSuccess &&
             !stream.IsFailed();
    }
    if (ok) {
        // Role lists name tracks by index: one out of range is damage too.
        for (int32_t r = 0; ok && r < mAgents.GetSize(); ++r)
            for (int32_t k = 0; ok && k < mAgents[r]->GetNumResources(); ++k)
                ok = mAgents[r]->GetResourceIndex(k) >= 0 && mAgents[r]->GetResourceIndex(k) < mResources.GetSize();
    }
    if (!ok) {
        ConsoleLog(0) << "Chore::MetaOperation_Serialize: \"" << ShownPath(stream.GetFileName())
                      << "\" is damaged and was not loaded\n";
        stream.SetFailed();
        // Taken from the back, so that the tracks present before keep their places and the indices
        // naming them still hold.
        while (mResources.GetSize() > tracksBefore)
            RemoveResource(mResources.GetSize() - 1);
        while (mAgents.GetSize() > rolesBefore)
            RemoveAgent(mAgents.GetSize() - 1);
        return false;
    }
    mNumResources = mResources.GetSize();
    mNumAgents = mAgents.GetSize();
    return true;
}
