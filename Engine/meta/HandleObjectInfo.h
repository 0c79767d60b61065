// HandleObjectInfo: the cache record of one resource. Handles point to records;
// a record holds the resource's name and type, the object while it is loaded,
// its state flags, the handle references and locks on it, when it was last
// used and how much memory it takes. The object cache (meta/ObjCacheMgr.h)
// keeps the records of named resources in its table and frees records that no
// handle refers to any more.
//
// Every record is in one global list (new records at its end); the cache moves
// purge candidates to its front. Main thread only.
#pragma once

#include "core/GPool.h"
#include "core/IntrusiveSet.h"
#include "core/LinkedList.h"
#include "core/MetaClassDescriptionFwd.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaTypeName.h"

#include <cstdint>

class HandleBase;
struct TagHandleObjectInfoBucket {};

class HandleObjectInfo : public ListNode<HandleObjectInfo, 0>, public IntrusiveSetHook<TagHandleObjectInfoBucket> {
    DECLARE_POOLED_CLASS(HandleObjectInfo)

public:
    enum Flags : uint32_t {
        eNeverPurged = 0x1,      // the cache never unloads or removes the record
        eCached = 0x2,           // in the object cache's table
        // The object came from a load or was registered with the cache: the
        // record owns it. Objects attached to records outside the cache belong
        // to whoever attached them.
        eOwnsObject = 0x4,
        eLoadNeeded = 0x1000,
        eLoadFailed = 0x2000,    // refused until the load state is reset
        eLoaded = 0x4000,
        eUnloaded = 0x8000,      // unloaded by the cache; the next use reloads
        eLoading = 0x10000,
        eExists = 0x20000,
        eLoadStateMask = 0x2F000,
    };

    // Bits 24-31 of the flags: the top 8 bits of the CRC-32 of the name.
    static constexpr int kBucketShift = 24;
    static constexpr uint32_t kBucketMask = 0xFF000000u;

    // A fresh record at the end of the global list: flags 0 plus the bucket
    // index, last-use update frame -1, counts and sizes 0.
    static Ptr<HandleObjectInfo> Create(const String& name, MetaClassDescription* type, void* object);

    const String& GetObjectName() const { return mObjectName; }
    // The cache takes the record out of its bucket first.
    void SetName(const String& name);
    MetaClassDescription* GetObjectDescription() const { return mpObjectDescription; }
    void* GetObject() const { return mpObject; }
    // Nothing when object is the current one. A cached record attaches a new
    // object (eMetaOpSetHandleObjectInfo) and locks it while the record is
    // locked. The previous object is not deleted.
    void SetObject(void* object);

    uint32_t GetFlags() const { return mFlags; }
    bool HasFlags(uint32_t flags) const { return (mFlags & flags) != 0; }
    int GetBucketIndex() const { return static_cast<int>(mFlags >> kBucketShift); }

    int32_t GetHandleCount() const { return mHandleCount; }
    int32_t GetLockCount() const { return mLockCount; }
    // Both answer the new count. Handle references feed the cache's counters
    // of flush candidates and released records.
    int32_t ModifyRefCount(int32_t delta);
    int32_t ModifyLockCount(int32_t delta);

    void SetNonPurgeable(bool nonPurgeable);
    // Purgeable and last used in frame 0, so the cache purges it first.
    static void ReleaseForPurge(const HandleBase& handle);
    // Purgeable; the handle is cleared and the record flushed from the cache.
    static void ReleaseAndFlush(HandleBase& handle);
    void SetCached(bool cached);
    // Back to "load needed"; an object stays until the next load replaces it.
    void ResetLoadState();

    int32_t GetLastUsedFrame() const { return mLastUsedFrame; }
    int32_t GetLastRenderedFrame() const { return mLastRenderedFrame; }
    // The object cache's current update frame.
    void UpdateLastUsedFrame();
    // The renderer's stamp of a resource it draws: the current render frame
    // and update frame.
    void UpdateLastRenderedFrame();

    uint16_t GetHeapSizeKB() const { return mHeapSizeKB; }
    uint16_t GetVramSizeKB() const { return mVramSizeKB; }
    void SetHeapSizeKB(uint64_t bytes) { mHeapSizeKB = SizeInKB(bytes); }
    void SetVramSizeKB(uint64_t bytes) { mVramSizeKB = SizeInKB(bytes); }
    static uint16_t SizeInKB(uint64_t bytes);

    // Loads through the type's eMetaOpLoad. A name override reads another
    // resource into this record. False for a failed record, a record being
    // loaded, and a locked object, which a load would replace.
    bool Load(const String& nameOverride = String::EmptyString);
    // Resets the load state and loads again; true whatever the load answers,
    // false when it is refused before loading (locked or being loaded).
    bool Reload(const String& nameOverride = String::EmptyString);
    bool Unload();
    // Writes the object back to its resource.
    bool QuickSave();
    bool CheckResourceExists();
    bool IsAvailable();
    bool CheckExtension();

    // The global list and the counters the cache consumes.
    static LinkedList<HandleObjectInfo, 0>& GetRecordList();
    static int32_t GetRecordCount();
    static int32_t GetFlushCandidateCount();
    static int32_t GetReleasedRecordCount();

private:
    friend class ObjCacheMgr;
    friend struct MetaClassDescriptionBuilder<HandleObjectInfo>;

    HandleObjectInfo() = default;
    ~HandleObjectInfo() = default;
    HandleObjectInfo(const HandleObjectInfo&) = delete;
    HandleObjectInfo& operator=(const HandleObjectInfo&) = delete;

    // Takes the object out of the record and deletes it through its type.
    void DeleteObject();
    // Takes the object out for an unload or a new load: an owned one is
    // deleted; another one (a loader's object that something else owns) is
    // left alive and told (eMetaOpSetHandleObjectInfo with null) to forget a
    // cached record.
    void ReleaseObject();
    // Unlinks, deletes an owned object nobody has locked, and returns the
    // block to the pool.
    static void Free(HandleObjectInfo* record);
    static void ClearFlushCandidates();
    static void ClearReleasedRecords();

    String mObjectName;
    void* mpObject = nullptr;
    MetaClassDescription* mpObjectDescription = nullptr;
    uint32_t mFlags = 0;
    int32_t mLastUsedFrame = -1;
    int32_t mLastRenderedFrame = 0;
    int32_t mHandleCount = 0;
    int32_t mLockCount = 0;
    uint16_t mHeapSizeKB = 0;
    uint16_t mVramSizeKB = 0;
};

// The bucket sets of the object cache are ordered by name.
template <>
struct IntrusiveSetKeyOf<String, HandleObjectInfo, TagHandleObjectInfoBucket> {
    static const String& Get(const HandleObjectInfo& record) { return record.GetObjectName(); }
};

// User data of eMetaOpExistsResource.
struct MetaExistsResourceInfo {
    String mName;
    bool mbExists = false;
};

META_CLASS_NAME(HandleObjectInfo);
META_DECLARE_BUILDER(HandleObjectInfo);
