/*
 * Implements counted references to the object cache's records, and the meta operations that store,
 * compare and convert them. Names become records through FindOrAdd, and assignments end in the
 * raw-pointer operator=, which moves the one reference a handle holds. Attaching a record by name
 * loads nothing; GetHandleObjectPointer does that on demand. The meta operations take untyped
 * pointers, check them for null and then work through the same handle methods. The typed variants
 * are given the resource's description, where the plain ones find it by extension or pass none.
 * The builder near the end installs the plain operations.
 */
#include "meta/Handle.h"

#include "core/CRC32.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"

namespace {

// Without an object cache the result is null, not the cache's null record, so a handle assigned
// from it becomes empty.
HandleObjectInfo* FindOrAdd(const String& name, MetaClassDescription* type)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    return cache != nullptr ? cache->FindOrAddCachedObject(name, type) : nullptr;
}

} // namespace

// ---- Construction and assignment ---------------------------------------------

HandleBase::HandleBase(const HandleBase& other) : HandleBase(other.mpHandleObjectInfo) {}

HandleBase::HandleBase(const Ptr<HandleObjectInfo>& record) : HandleBase(record.Get()) {}

// The copy and Ptr constructors delegate here, so a new handle's reference is taken in one place.
// Clear in the destructor gives it back.
HandleBase::HandleBase(HandleObjectInfo* record) : mpHandleObjectInfo(record)
{
    if (record != nullptr)
        record->ModifyRefCount(1);
}

HandleBase::~HandleBase()
{
    Clear();
}

HandleBase& HandleBase::operator=(const HandleBase& other)
{
    return *this = other.mpHandleObjectInfo;
}

HandleBase& HandleBase::operator=(const Ptr<HandleObjectInfo>& record)
{
    return *this = record.Get();
}

// The other two assignments end here. Assigning the record already held, with a count of 1, runs
// 1, 2, 1; releasing first would pass through 0. The member already points to the new record when
// the old one is released.
HandleBase& HandleBase::operator=(HandleObjectInfo* record)
{
    if (record != nullptr)
        record->ModifyRefCount(1);
    HandleObjectInfo* previous = mpHandleObjectInfo;
    mpHandleObjectInfo = record;
    if (previous != nullptr)
        previous->ModifyRefCount(-1);
    return *this;
}

void HandleBase::Clear()
{
    // The member is nulled before the release, so a second Clear, or the destructor after a Clear,
    // finds null and does not drop the reference twice.
    HandleObjectInfo* previous = mpHandleObjectInfo;
    mpHandleObjectInfo = nullptr;
    if (previous != nullptr)
        previous->ModifyRefCount(-1);
}

void HandleBase::SetObjectByName(const String& name, MetaClassDescription* type)
{
    *this = FindOrAdd(name, type);
}

// ---- Queries -------------------------------------------------------------------

const String& HandleBase::GetObjectName() const
{
    return mpHandleObjectInfo != nullptr ? mpHandleObjectInfo->GetObjectName() : String::EmptyString;
}

MetaClassDescription* HandleBase::GetHandleMetaClassDescription() const
{
    return mpHandleObjectInfo != nullptr ? mpHandleObjectInfo->GetObjectDescription() : nullptr;
}

void* HandleBase::GetHandleObjectPointer() const
{
    HandleObjectInfo* record = mpHandleObjectInfo;
    if (record == nullptr)
        return nullptr;
    // The stamp comes before the checks below, so a lookup that ends in null also marks the record
    // as used.
    record->UpdateLastUsedFrame();
    if (record->GetObject() != nullptr)
        return record->GetObject();
    if (record->GetObjectName().empty())
        return nullptr;
    // Load's result is not looked at. The object is read from the record again afterwards, so a
    // load that leaves none there gives null.
    if (record->HasFlags(HandleObjectInfo::eLoadNeeded | HandleObjectInfo::eUnloaded))
        record->Load();
    return record->GetObject();
}

bool HandleBase::IsLoadedAndTrue(const bool* flag) const
{
    const bool loaded = GetHandleObjectPointer() != nullptr;
    return loaded && flag != nullptr && *flag;
}

bool HandleBase::IsLoaded() const
{
    // Reads flags only: unlike GetHandleObjectPointer, this starts no load and leaves the
    // last-used frame alone. A failed load is ruled out first, and eLoaded is consulted only for
    // cached records.
    const HandleObjectInfo* record = mpHandleObjectInfo;
    if (record == nullptr || record->HasFlags(HandleObjectInfo::eLoadFailed))
        return false;
    if (record->HasFlags(HandleObjectInfo::eCached))
        return record->HasFlags(HandleObjectInfo::eLoaded);
    return true;
}

bool HandleBase::IsLoadFailed() const
{
    return mpHandleObjectInfo != nullptr && mpHandleObjectInfo->HasFlags(HandleObjectInfo::eLoadFailed);
}

bool HandleBase::IsCached() const
{
    return mpHandleObjectInfo != nullptr && mpHandleObjectInfo->HasFlags(HandleObjectInfo::eCached);
}

bool HandleBase::IsLoadNotNeeded() const
{
    // An empty handle answers false too, so false alone does not mean that a load is pending.
    return mpHandleObjectInfo != nullptr && !mpHandleObjectInfo->HasFlags(HandleObjectInfo::eLoadNeeded);
}

bool HandleBase::QuickSave()
{
    return mpHandleObjectInfo != nullptr && mpHandleObjectInfo->QuickSave();
}

bool HandleBase::Reload(const String& nameOverride)
{
    return mpHandleObjectInfo != nullptr && mpHandleObjectInfo->Reload(nameOverride);
}

bool HandleBase::operator==(const HandleBase& other) const
{
    const HandleObjectInfo* a = mpHandleObjectInfo;
    const HandleObjectInfo* b = other.mpHandleObjectInfo;
    // If either handle is empty, they are equal only when both are.
    if (a == nullptr || b == nullptr)
        return a == b;
    // Compares what is in memory and loads nothing to decide. Two different records holding the
    // same object are equal; as soon as one of them holds none, the records themselves are
    // compared, and those two differ.
    if (a->GetObject() != nullptr && b->GetObject() != nullptr)
        return a->GetObject() == b->GetObject();
    return a == b;
}

bool HandleBase::IsObjectCached(const void* object)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    // The cache answers a miss with its null record rather than a null pointer, so that record is
    // what the result is tested against.
    return cache != nullptr && cache->FindCachedObjectByPointer(object) != cache->GetNullRecord();
}

// ---- Meta operations -----------------------------------------------------------

MetaOpResult HandleBase::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    HandleBase& handle = *static_cast<HandleBase*>(object);
    String name;
    if (stream->GetMode() == eMetaStream_Write) {
        // Objects registered from memory have no resource to name.
        if (handle.IsCached())
            name = handle.GetObjectName();
        stream->SerializeString(name);
        return eMetaOpSuccess;
    }
    stream->SerializeString(name);
    // The stream holds only the name, so the resource type comes from its extension. An empty name
    // leaves the handle on the record it had before the read.
    if (!name.empty())
        handle = FindOrAdd(name, MetaClassDescription::FindByExtension(name.GetExtension().c_str()));
    return eMetaOpSuccess;
}

MetaOpResult HandleBase::MetaOperation_ConvertFrom(void* object, MetaClassDescription* type,
                                                   MetaMemberDescription* member, void* userData)
{
    MetaConvertFromInfo* info = static_cast<MetaConvertFromInfo*>(userData);
    if (object == nullptr || info == nullptr || info->mpFrom == nullptr || info->mpFromObjDescription == nullptr)
        return eMetaOpFail;
    // This flag is what permits the cast to HandleBase. Handle<T> carries it whatever T is;
    // HandleLock<T> does not and takes the default conversion. The source's record is shared as it
    // is, with no lookup by name.
    if ((info->mpFromObjDescription->mFlags & eMetaFlag_Handle) != 0) {
        *static_cast<HandleBase*>(object) = *static_cast<const HandleBase*>(info->mpFrom);
        return eMetaOpSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(object, type, member, userData);
}

MetaOpResult HandleBase::MetaOperation_ObjectState(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData)
{
    MetaObjectStateInfo* state = static_cast<MetaObjectStateInfo*>(userData);
    if (object == nullptr || state == nullptr)
        return eMetaOpFail;
    const HandleBase& handle = *static_cast<const HandleBase*>(object);
    // The name's bytes continue the incoming checksum, so the result depends on which resource is
    // named, not on its contents, and nothing is loaded. An empty handle passes the checksum on
    // unchanged.
    if (!handle.IsEmpty()) {
        const String& name = handle.GetObjectName();
        state->mChecksum = UpdateCRC32(state->mChecksum, name.data(), name.size());
    }
    return eMetaOpSuccess;
}

MetaOpResult HandleBase::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                              MetaMemberDescription*, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    HandleBase& handle = *static_cast<HandleBase*>(object);
    HandleObjectInfo* record = handle.mpHandleObjectInfo;
    // Failing here, before the lock is taken, leaves nothing to undo.
    if (record == nullptr || !record->Load())
        return eMetaOpFail;
    // The lock keeps the object loaded while its dependents load; otherwise the cache could unload
    // it and leave the resource pointer stale. There is no return between here and the unlock, so
    // the lock count is back where it was whatever the nested operation reports.
    record->ModifyLockCount(1);
    record->UpdateLastUsedFrame();
    void* resource = handle.GetHandleObjectPointer();
    MetaOpResult result = Meta::PerformOperation(resource, record->GetObjectDescription(), nullptr,
                                                 eMetaOpLoadDependentResources, userData);
    record->ModifyLockCount(-1);
    return result;
}

MetaOpResult HandleBase::MetaOperation_GetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                     void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<String*>(userData) = static_cast<const HandleBase*>(object)->GetObjectName();
    return eMetaOpSuccess;
}

MetaOpResult HandleBase::MetaOperation_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData)
{
    MetaEquivalenceInfo* info = static_cast<MetaEquivalenceInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    // The return value says only that the comparison ran; the answer is in mbEqual. A null on
    // either side gives false, even when both are null.
    info->mbEqual = object != nullptr && info->mpOther != nullptr &&
                    *static_cast<const HandleBase*>(object) == *static_cast<const HandleBase*>(info->mpOther);
    return eMetaOpSuccess;
}

MetaOpResult HandleBase::MetaOperation_FromString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                  void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    HandleBase& handle = *static_cast<HandleBase*>(object);
    const String& text = *static_cast<const String*>(userData);
    // Only this exact text, leading space included, empties the handle. Other text, the empty
    // string among it, goes to the cache lookup, with no description to give the type.
    if (text == " (empty)")
        handle.Clear();
    else
        handle = FindOrAdd(text, nullptr);
    return eMetaOpSuccess;
}

MetaOpResult HandleBase::SerializeTyped(HandleBase& handle, MetaClassDescription* resourceType, MetaStream& stream)
{
    String name;
    // Writes the name even for a record outside the cache, where MetaOperation_Serialize would
    // write an empty one. Writing returns early, so the handle changes only on a read.
    if (stream.GetMode() == eMetaStream_Write) {
        name = handle.GetObjectName();
        stream.SerializeString(name);
        return eMetaOpSuccess;
    }
    stream.SerializeString(name);
    // The caller's resource type is used, so the extension plays no part. As in the untyped read,
    // an empty name keeps the current record.
    if (!name.empty())
        handle.SetObjectByName(name, resourceType);
    return eMetaOpSuccess;
}

MetaOpResult HandleBase::ConvertFromTyped(HandleBase& handle, MetaClassDescription* resourceType,
                                          MetaClassDescription* handleType, MetaMemberDescription* member,
                                          void* userData)
{
    MetaConvertFromInfo* info = static_cast<MetaConvertFromInfo*>(userData);
    if (info == nullptr || info->mpFrom == nullptr || info->mpFromObjDescription == nullptr)
        return eMetaOpFail;
    MetaClassDescription* fromType = info->mpFromObjDescription;
    // Description pointers are compared, so only a source described as String itself takes this
    // path.
    if (fromType == MetaClassDescriptionStore<String>::Get()) {
        handle.SetObjectByName(*static_cast<const String*>(info->mpFrom), resourceType);
        return eMetaOpSuccess;
    }
    // Only the name crosses over. Where MetaOperation_ConvertFrom shares the source's record, this
    // looks the name up again with resourceType, whatever type the source handle had. An empty
    // source is looked up under the empty name.
    if ((fromType->mFlags & eMetaFlag_Handle) != 0) {
        // A copy first: the source may be this very handle.
        String name = static_cast<const HandleBase*>(info->mpFrom)->GetObjectName();
        handle.SetObjectByName(name, resourceType);
        return eMetaOpSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(&handle, handleType, member, userData);
}

MetaOpResult HandleBase::MetaOperation_FromStringWrap(void* object, MetaClassDescription*,
                                                     MetaMemberDescription* member, void* userData)
{
    // MetaOperation_FromString ignores the description it is given, so the text of a typed handle
    // is also looked up without T's description.
    return HandleBase::MetaOperation_FromString(object, MetaClassDescriptionStore<HandleBase>::Get(), member,
                                                userData);
}

// ---- Description -----------------------------------------------------------------

META_DEFINE_BUILDER(HandleBase)
{
    description.mpVTable = MetaObjectFunctions<HandleBase>::Table();
    // The records are static because the description is handed their addresses, which must stay
    // valid after the builder returns.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &HandleBase::MetaOperation_Serialize, nullptr};
    static MetaOperationRecord sConvertFrom = {eMetaOpConvertFrom, &HandleBase::MetaOperation_ConvertFrom, nullptr};
    static MetaOperationRecord sObjectState = {eMetaOpObjectState, &HandleBase::MetaOperation_ObjectState, nullptr};
    static MetaOperationRecord sLoadDependents = {eMetaOpLoadDependentResources,
                                                  &HandleBase::MetaOperation_LoadDependentResources, nullptr};
    static MetaOperationRecord sGetObjectName = {eMetaOpGetObjectName, &HandleBase::MetaOperation_GetObjectName,
                                                 nullptr};
    static MetaOperationRecord sEquivalence = {eMetaOpEquivalence, &HandleBase::MetaOperation_Equivalence, nullptr};
    static MetaOperationRecord sFromString = {eMetaOpFromString, &HandleBase::MetaOperation_FromString, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sConvertFrom);
    description.InstallOperation(&sObjectState);
    description.InstallOperation(&sLoadDependents);
    description.InstallOperation(&sGetObjectName);
    description.InstallOperation(&sEquivalence);
    description.InstallOperation(&sFromString);
}

// Needs no T, since the name comes from HandleBase alone, so one function serves each
// HandleLock<T>. The cast relies on HandleBase lying at the start of the lock object. An empty
// lock gives empty text, not the " (empty)" that MetaOperation_FromString recognises.
MetaOpResult MetaHandleDetail::LockedToString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<String*>(userData) = static_cast<const HandleBase*>(object)->GetObjectName();
    return eMetaOpSuccess;
}
