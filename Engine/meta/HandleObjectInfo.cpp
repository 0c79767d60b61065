/*
 * Runs the life of a resource's cache record: its name hash, its object, its load state and the
 * two counts that protect it. Create puts a record in the global list; Load calls the type's load
 * operation, attaches the result through SetObject and then marks ownership; Unload, or the next
 * real load, drops the object through ReleaseObject. Handle references keep the record alive,
 * while locks keep its object in place. As long as an object cache exists, losing the last
 * reference frees nothing here: ModifyRefCount only raises counters that the cache reads and
 * clears.
 */
#include "meta/HandleObjectInfo.h"

#include "core/CRC32.h"
#include "core/Console.h"
#include "core/PoolSizes.h"
#include "meta/Flags.h"
#include "meta/Handle.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaFileSystem.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"

namespace {

constinit LinkedList<HandleObjectInfo, 0> sRecords;
// Counts events, not distinct records: a record that falls from 2 references to 1 twice adds 2.
// The same goes for sReleasedRecords and falls to 0. Neither goes down when a record is used
// again; they only return to 0 through the Clear methods.
constinit int32_t sFlushCandidates = 0;
constinit int32_t sReleasedRecords = 0;

// Keeps the top 8 bits of the name's CRC-32 where they already stand, which is their place in
// mFlags: a CRC of 0xAB123456 gives 0xAB000000, and GetBucketIndex shifts that down to 171.
uint32_t BucketBitsOf(const String& name)
{
    return UpdateCRC32(0, name.data(), name.size()) & HandleObjectInfo::kBucketMask;
}

// ---- Operations of the record's own description -----------------------------

MetaOpResult RecordScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    if (object == nullptr)
        return eMetaOpFail;
    // A script lock is a handle reference, not an object lock: the record stays, but Unload may
    // still take its object.
    static_cast<HandleObjectInfo*>(object)->ModifyRefCount(1);
    return eMetaOpSuccess;
}

MetaOpResult RecordScriptUnlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    if (object == nullptr)
        return eMetaOpFail;
    // Without an object cache, giving back the last reference frees the record, so it must not be
    // touched after this call.
    static_cast<HandleObjectInfo*>(object)->ModifyRefCount(-1);
    return eMetaOpSuccess;
}

MetaOpResult RecordToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<String*>(userData) = static_cast<HandleObjectInfo*>(object)->GetObjectName();
    return eMetaOpSuccess;
}

MetaOpResult RecordGetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    *static_cast<String*>(userData) =
        String("Cached Object: ") + static_cast<HandleObjectInfo*>(object)->GetObjectName();
    return eMetaOpSuccess;
}

} // namespace

// Wildcards never name one resource.
MetaOpResult Meta::MetaOperation_ExistsResource(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaExistsResourceInfo* info = static_cast<MetaExistsResourceInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    if (info->mName.find_first_of("*?") != String::npos)
        info->mbExists = false;
    else
        info->mbExists = MetaFileSystem::Get() != nullptr && MetaFileSystem::Get()->FileExists(info->mName);
    // Success means that the question was answered; the answer itself is in mbExists, which is
    // false when there is no file system.
    return eMetaOpSuccess;
}

DEFINE_POOLED_CLASS(HandleObjectInfo, PoolSizes::kHandleObjectInfo)

// ---- Creation and state ------------------------------------------------------

Ptr<HandleObjectInfo> HandleObjectInfo::Create(const String& name, MetaClassDescription* type, void* object)
{
    HandleObjectInfo* record = new HandleObjectInfo();
    record->mObjectName = name;
    // No state flag is set yet. Until the cache marks the record, Load answers true at once
    // without loading, and neither ReleaseObject nor Free deletes the object passed in.
    record->mFlags = BucketBitsOf(name);
    record->mpObjectDescription = type;
    record->mpObject = object;
    sRecords.Insert(nullptr, record);
    return Ptr<HandleObjectInfo>(record);
}

// Replaces only the bucket bits and keeps the state: flags 0xAB004002 (loaded, cached) with a new
// name whose CRC starts with 0x1C become 0x1C004002. The bucket index changes with it, so a record
// still sitting in its old bucket could no longer be found there.
void HandleObjectInfo::SetName(const String& name)
{
    mObjectName = name;
    mFlags = (mFlags & ~kBucketMask) | BucketBitsOf(name);
}

void HandleObjectInfo::SetObject(void* object)
{
    if (object == mpObject)
        return;
    if (object != nullptr && HasFlags(eCached)) {
        Meta::PerformOperation(object, mpObjectDescription, nullptr, eMetaOpSetHandleObjectInfo, this);
        // Locks already held on the record pass to the new object, because ModifyLockCount only
        // performs the lock operation when the count leaves zero.
        if (mLockCount > 0)
            Meta::PerformOperation(object, mpObjectDescription, nullptr, eMetaOpLock, nullptr);
    }
    // Ownership applied to the previous object. Whoever hands over an owned one sets eOwnsObject
    // after this call, as Load does.
    mFlags &= ~eOwnsObject;
    mpObject = object;
}

int32_t HandleObjectInfo::ModifyRefCount(int32_t delta)
{
    mHandleCount += delta;
    // Copied to a local because Free below deletes this record, and the count is still returned
    // afterwards.
    int32_t count = mHandleCount;
    // One reference left on a cached record is taken to be the cache's own. Only a fall to 1
    // counts, so going from 0 to 1 does not, and loaded or never-purged records are left out.
    if (count == 1 && delta < 0 && HasFlags(eCached) && !HasFlags(eLoaded | eNeverPurged))
        ++sFlushCandidates;
    if (count == 0) {
        // Without a cache nobody would ever free it.
        if (ObjCacheMgr::Get() == nullptr)
            Free(this);
        else
            ++sReleasedRecords;
    }
    return count;
}

// Performs the type's operation only when the count crosses zero: 0 to 1 locks the object, 1 to 2
// does nothing, 1 to 0 unlocks it. With no object attached only the count changes, and SetObject
// catches up for a cached record.
int32_t HandleObjectInfo::ModifyLockCount(int32_t delta)
{
    int32_t before = mLockCount;
    mLockCount += delta;
    if (mpObject != nullptr) {
        if (before <= 0 && mLockCount > 0)
            Meta::PerformOperation(mpObject, mpObjectDescription, nullptr, eMetaOpLock, nullptr);
        else if (before > 0 && mLockCount <= 0)
            Meta::PerformOperation(mpObject, mpObjectDescription, nullptr, eMetaOpUnlock, nullptr);
    }
    return mLockCount;
}

void HandleObjectInfo::SetNonPurgeable(bool nonPurgeable)
{
    mFlags = nonPurgeable ? (mFlags | eNeverPurged) : (mFlags & ~eNeverPurged);
}

void HandleObjectInfo::ReleaseForPurge(const HandleBase& handle)
{
    if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) {
        record->SetNonPurgeable(false);
        record->mLastUsedFrame = 0;
    }
}

void HandleObjectInfo::ReleaseAndFlush(HandleBase& handle)
{
    if (HandleObjectInfo* record = handle.GetHandleObjectInfo())
        record->SetNonPurgeable(false);
    // The never-purged mark has to go first, since the cache does not remove records that carry
    // it. Without a cache, clearing the handle is all there is to do.
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->FlushHandle(handle);
    else
        handle.Clear();
}

// Changes the flag only and does not touch the cache's table. The flag decides whether Load loads
// at all, whether objects are told about their record, and whether ModifyRefCount counts flush
// candidates.
void HandleObjectInfo::SetCached(bool cached)
{
    mFlags = cached ? (mFlags | eCached) : (mFlags & ~eCached);
}

// Clears the failed, loaded, unloaded and exists bits together. This is what lets Load try again
// after a failure; eLoading lies outside the mask and survives.
void HandleObjectInfo::ResetLoadState()
{
    mFlags = (mFlags & ~eLoadStateMask) | eLoadNeeded;
}

void HandleObjectInfo::UpdateLastUsedFrame()
{
    mLastUsedFrame = ObjCacheMgr::GetUpdateFrame();
}

void HandleObjectInfo::UpdateLastRenderedFrame()
{
    mLastRenderedFrame = ObjCacheMgr::GetRenderFrame();
    mLastUsedFrame = ObjCacheMgr::GetUpdateFrame();
}

// Rounds up and stops at the largest 16-bit value: 1 byte gives 1, 1024 give 1, 1025 give 2, and
// 65535 KB or more give 65535.
uint16_t HandleObjectInfo::SizeInKB(uint64_t bytes)
{
    uint64_t kb = (bytes + 1023) / 1024;
    return kb >= 0xFFFF ? uint16_t(0xFFFF) : static_cast<uint16_t>(kb);
}

void HandleObjectInfo::DeleteObject()
{
    void* object = mpObject;
    // The record lets go of the object before it is deleted, so code run by the deletion finds no
    // pointer to a half-destroyed object here.
    mpObject = nullptr;
    mFlags &= ~eOwnsObject;
    if (object != nullptr && mpObjectDescription != nullptr)
        mpObjectDescription->Delete(object);
}

void HandleObjectInfo::ReleaseObject()
{
    if (HasFlags(eOwnsObject)) {
        DeleteObject();
        return;
    }
    // Someone else's object stays; it only forgets this record.
    void* object = mpObject;
    mpObject = nullptr;
    if (object != nullptr && HasFlags(eCached))
        Meta::PerformOperation(object, mpObjectDescription, nullptr, eMetaOpSetHandleObjectInfo, nullptr);
}

void HandleObjectInfo::Free(HandleObjectInfo* record)
{
    // Unlinked first, as the list runs through the record itself and would otherwise keep a node
    // in freed memory.
    sRecords.Remove(record);
    if (record->HasFlags(eOwnsObject) && record->mLockCount <= 0)
        record->DeleteObject();
    delete record;
}

// ---- Loading and unloading ---------------------------------------------------

bool HandleObjectInfo::Load(const String& nameOverride)
{
    // Stops a nested load of the same record, which could otherwise start from the servicing or
    // the load operation below.
    if (HasFlags(eLoading))
        return false;
    // Records made from objects in memory are never loaded.
    if (!HasFlags(eCached))
        return true;
    if (!nameOverride.empty() && !ObjCacheMgr::IsResourceName(nameOverride, "HandleObjectInfo::Load"))
        return false;

    // A reference of our own for the time of the load: making room and the
    // loading call may flush records that only the cache holds.
    ModifyRefCount(1);
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (!HasFlags(eLoaded | eLoadFailed) && cache != nullptr)
        cache->ManageMemory();

    bool result = false;
    // Stamped before loading, so the record counts as used in the current frame even if the load
    // then fails.
    if (!HasFlags(eLoadFailed))
        UpdateLastUsedFrame();
    if (HasFlags(eLoadFailed)) {
        result = false;
    } else if (HasFlags(eLoaded)) {
        result = true;
    } else if (mpObject != nullptr && mLockCount > 0) {
        // Someone holds the object's address: replacing it would leave that
        // pointer dangling.
        ConsoleLog(1, "Cache") << "HandleObjectInfo::Load" << ": Refused to replace the locked object of \""
                               << mObjectName << "\"\n";
        result = false;
    } else {
        // Set before servicing, so that a request for this record made meanwhile is refused
        // instead of starting a second load.
        mFlags |= eLoading;
        ObjCacheMgr::ServiceWhileLoading();
        // The mask leaves out eLoading, so the guard stays up until the end of the branch. The old
        // object goes before the new one is read, so a failed load leaves the record with none.
        mFlags &= ~eLoadStateMask;
        ReleaseObject();

        MetaLoadInfo info;
        info.mName = nameOverride.empty() ? mObjectName : nameOverride;
        MetaOpResult loadResult = Meta::PerformOperation(nullptr, mpObjectDescription, nullptr, eMetaOpLoad, &info);
        // A loader that failed after making its object gives no object: what
        // it read is incomplete.
        result = loadResult != eMetaOpFail && info.mbLoaded && info.mpObject != nullptr;
        if (result) {
            mFlags |= eLoaded | eExists;
            SetObject(info.mpObject);
            // Must follow SetObject, which clears the ownership flag.
            if (info.mbOwned)
                mFlags |= eOwnsObject;
            // The data came from another resource, so the object is given this record's own name.
            if (!nameOverride.empty())
                Meta::PerformOperation(mpObject, mpObjectDescription, nullptr, eMetaOpSetObjectName, &mObjectName);
            SetHeapSizeKB(info.mBytes);
            ConsoleLog(2, "Cache") << "Loaded: " << mObjectName << "\n";
        } else {
            if (info.mpObject != nullptr && mpObjectDescription != nullptr)
                mpObjectDescription->Delete(info.mpObject);
            // Stays set, and makes every later Load return false, until ResetLoadState.
            mFlags |= eLoadFailed;
            ConsoleLog(1, "Cache") << "Failed to load: " << mObjectName << "\n";
        }
        mFlags &= ~eLoading;
    }
    // Without a cache this can free the record, so only the local result is used afterwards.
    ModifyRefCount(-1);
    return result;
}

bool HandleObjectInfo::Reload(const String& nameOverride)
{
    // The lock test of Unload: a reload deletes the object it replaces.
    if (HasFlags(eLoading) || (mpObject != nullptr && mLockCount > 0)) {
        ConsoleLog(1, "Cache") << "HandleObjectInfo::Reload" << ": Refused while \"" << mObjectName
                               << "\" is locked or loading\n";
        return false;
    }
    // Needed because Load returns early for a record that is marked loaded or failed.
    ResetLoadState();
    Load(nameOverride);
    return true;
}

bool HandleObjectInfo::Unload()
{
    // eLoadNeeded also refuses a record that was reset but not loaded again; its old object stays
    // until the next load.
    if (mpObject == nullptr || mLockCount > 0 || HasFlags(eNeverPurged | eLoadNeeded | eLoadFailed))
        return false;
    // Logged before the stamp is renewed, as the age is the difference: frame 500 with a last use
    // in 120 prints 380.
    ConsoleLog(2) << "HandleObjectInfo::Unload" << " : Unloading: " << mObjectName << " ("
                  << (ObjCacheMgr::GetUpdateFrame() - mLastUsedFrame) << " frames old.)\n";
    mFlags = (mFlags & ~eLoaded) | eUnloaded | eLoadNeeded;
    UpdateLastUsedFrame();
    ReleaseObject();
    return true;
}

bool HandleObjectInfo::QuickSave()
{
    if (!ObjCacheMgr::IsResourceName(mObjectName, "HandleObjectInfo::QuickSave"))
        return false;
    // A cached record that was never loaded, or was unloaded, is loaded first. Load's answer is
    // not checked here; the test of mpObject below decides.
    if (HasFlags(eLoadFailed) || (HasFlags(eCached) && !HasFlags(eLoaded)))
        Load();
    // Writing nothing over the resource would lose it.
    if (mpObject == nullptr) {
        ConsoleLog(2, "FileSystem") << "HandleObjectInfo::QuickSave" << ": Nothing loaded to save to \""
                                    << mObjectName << "\"\n";
        return false;
    }

    // The path is worked out in a copy, so the record keeps the name it is looked up by.
    String path = mObjectName;
    MetaFileSystem* fileSystem = MetaFileSystem::Get();
    if (fileSystem == nullptr || !fileSystem->QualifyPathName(path)) {
        ConsoleLog(2, "FileSystem") << "HandleObjectInfo::QuickSave" << ": No file named " << "\"" << mObjectName
                                    << "\"" << " could be found!\n";
        return false;
    }

    const ObjCacheMgr::Hooks& hooks = ObjCacheMgr::GetHooks();
    // The preferences record is written by its own hook and never reaches the stream below. With
    // no save hook installed the answer is false.
    if (hooks.mpGetPreferencesRecord != nullptr && hooks.mpGetPreferencesRecord() == this) {
        // Said only once the file is written: a failed save has its own line.
        const bool saved = hooks.mpSavePreferences != nullptr && hooks.mpSavePreferences(true);
        if (saved)
            ConsoleLog(2, "FileSystem") << "HandleObjectInfo::QuickSave" << ": Saved to " << "\"" << mObjectName
                                        << "\"" << ".\n";
        return saved;
    }

    MetaStream stream;
    if (!stream.Open(path, eMetaStream_Write, 0))
        return false;
    UpdateLastUsedFrame();
    Meta::PerformOperation(mpObject, mpObjectDescription, nullptr, eMetaOpSerialize, &stream);
    return stream.Close();
}

bool HandleObjectInfo::CheckResourceExists()
{
    if (mObjectName.empty())
        return false;
    MetaExistsResourceInfo info;
    info.mName = mObjectName;
    // A type may bring its own test, for resources that are not plain files; otherwise the file
    // system is asked. Both are called without an object.
    MetaOperation op = mpObjectDescription != nullptr ? mpObjectDescription->GetOperation(eMetaOpExistsResource)
                                                      : nullptr;
    if (op == nullptr)
        op = &Meta::MetaOperation_ExistsResource;
    op(nullptr, mpObjectDescription, nullptr, &info);
    if (info.mbExists)
        mFlags |= eExists;
    else
        mFlags = (mFlags & ~eExists) | eLoadFailed;
    return info.mbExists;
}

// Never loads the object. A record that is neither loaded nor failed is answered by asking the
// file system to prefetch its file.
bool HandleObjectInfo::IsAvailable()
{
    if (HasFlags(eLoaded))
        return true;
    if (HasFlags(eLoadFailed))
        return false;
    MetaFileSystem* fileSystem = MetaFileSystem::Get();
    return fileSystem != nullptr && fileSystem->PrefetchFile(mObjectName);
}

bool HandleObjectInfo::CheckExtension()
{
    if (mpObjectDescription == nullptr || mpObjectDescription->mpExt == nullptr || mObjectName.empty())
        return true;
    String extension = mObjectName.GetExtension();
    // Only an extension of one to five characters that differs from the type's is a mismatch. A
    // mismatch marks the record failed and also drops its loaded and exists bits.
    if (extension.empty() || extension.size() > 5 || extension == mpObjectDescription->mpExt)
        return true;
    mFlags = (mFlags & ~eLoadStateMask) | eLoadFailed;
    return false;
}

// ---- Global list and counters ------------------------------------------------

LinkedList<HandleObjectInfo, 0>& HandleObjectInfo::GetRecordList()
{
    return sRecords;
}

int32_t HandleObjectInfo::GetRecordCount()
{
    return sRecords.GetCount();
}

int32_t HandleObjectInfo::GetFlushCandidateCount()
{
    return sFlushCandidates;
}

int32_t HandleObjectInfo::GetReleasedRecordCount()
{
    return sReleasedRecords;
}

void HandleObjectInfo::ClearFlushCandidates()
{
    // Reached only through ObjCacheMgr, a friend, as the method is private.
    sFlushCandidates = 0;
}

void HandleObjectInfo::ClearReleasedRecords()
{
    sReleasedRecords = 0;
}

// ---- Description -------------------------------------------------------------

META_DEFINE_BUILDER(HandleObjectInfo)
{
    MetaMemberList members(description);
    META_MEMBER(members, HandleObjectInfo, mObjectName, 0);
    // The bits are kept as a plain word; the description shows them as Flags,
    // which has the same layout.
    static MetaMemberDescription sFlags;
    members.Add<Flags>(sFlags, "mFlags", MetaMemberOffset(&HandleObjectInfo::mFlags), 0);
    META_MEMBER(members, HandleObjectInfo, mHandleCount, 0);
    META_MEMBER(members, HandleObjectInfo, mLockCount, 0);

    // Static, so that the addresses handed to InstallOperation stay valid after the builder
    // returns.
    static MetaOperationRecord sScriptLock = {eMetaOpScriptLock, &RecordScriptLock, nullptr};
    static MetaOperationRecord sScriptUnlock = {eMetaOpScriptUnlock, &RecordScriptUnlock, nullptr};
    static MetaOperationRecord sToString = {eMetaOpToString, &RecordToString, nullptr};
    static MetaOperationRecord sGetObjectName = {eMetaOpGetObjectName, &RecordGetObjectName, nullptr};
    description.InstallOperation(&sScriptLock);
    description.InstallOperation(&sScriptUnlock);
    description.InstallOperation(&sToString);
    description.InstallOperation(&sGetObjectName);
}
