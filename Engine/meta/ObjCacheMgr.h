// ObjCacheMgr: the engine's table of named resources and the keeper of its
// memory budget. Every resource name maps to one HandleObjectInfo record, so
// all handles to a name share it. Each frame the cache compares the heap's use
// (video memory included) with the GlobalHeap budget and unloads the least
// recently used resources when room runs short. While resources load it runs
// a script loading call at a limited rate, so a loading screen keeps drawing.
//
// One instance, made by the engine object at start-up and reached through
// Get(). Names are lower-cased before every insertion and lookup. Main thread
// only; the guards protect against re-entry (the loading call runs scripts,
// which may load resources).
#pragma once

#include "core/Callback.h"
#include "core/IntrusiveSet.h"
#include "core/LinkedList.h"
#include "core/Set.h"
#include "core/String.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDescribe.h"

#include <cstdint>

class HandleBase;

class ObjCacheMgr {
public:
    static constexpr int kBucketCount = 256;

    // Services of the layers above, each registered by its owner at start-up
    // and any of them null until then.
    struct Hooks {
        // The script host's collector; mode 1 runs a full collection.
        void (*mpCollectGarbage)(int mode) = nullptr;
        // Runs a loading-call text on the script host's main state, with its
        // command-mode flag cleared for the call.
        void (*mpRunLoadingCall)(const String& text) = nullptr;
        // Releases the playback resources of movies that are not playing.
        void (*mpReleaseIdleMovies)() = nullptr;
        // The engine's preferences record, which QuickSave writes through the
        // engine's own save.
        HandleObjectInfo* (*mpGetPreferencesRecord)() = nullptr;
        bool (*mpSavePreferences)(bool force) = nullptr;
    };

    // Seconds of a monotonic clock; the loading and heap timers read it.
    using ClockFn = double (*)();

    ObjCacheMgr();
    ~ObjCacheMgr();
    ObjCacheMgr(const ObjCacheMgr&) = delete;
    ObjCacheMgr& operator=(const ObjCacheMgr&) = delete;

    // Null before the engine makes the cache and after it is destroyed.
    static ObjCacheMgr* Get();

    // ---- Table ----------------------------------------------------------

    bool HasCachedObject(const String& name);
    // The record, or the null record.
    HandleObjectInfo* FindCachedObject(const String& name);
    // Enters a record for a name that is not in the table yet; with an object
    // the record is loaded and owns it. A name already in the table, or one
    // that reaches outside its directory, gives the null record, and the
    // object stays the caller's.
    HandleObjectInfo* AddCachedObject(const String& name, MetaClassDescription* type, void* object);
    template <class T>
    HandleObjectInfo* AddCachedObject(const String& name, T* object)
    {
        return AddCachedObject(name, MetaClassDescriptionStore<T>::Get(), object);
    }
    // Without a type, the type of the name's extension. The null record for an
    // empty name, a name of another type than the record's, a name no type
    // claims, and a name that reaches outside its directory.
    HandleObjectInfo* FindOrAddCachedObject(const String& name, MetaClassDescription* type);
    // Unloads the record when it may, and takes it out of the table.
    bool FlushCachedObject(HandleObjectInfo* record);
    // Takes the handle's record out of the table without unloading it.
    void RemoveCachedObject(const HandleBase& handle);
    void RenameCachedObject(const String& oldName, const String& newName);
    // Empties the handle, then flushes its record.
    void FlushHandle(HandleBase& handle);
    HandleObjectInfo* FindCachedObjectByPointer(const void* object);
    // A walk over the table, bucket by bucket and by name in each; the null
    // record ends it. Records may be flushed during the walk.
    HandleObjectInfo* FirstCachedObject();
    HandleObjectInfo* NextCachedObject();
    // Every name matching the wildcard pattern (all of them for an empty one).
    void CollectCachedNames(Set<String>& names, const String& pattern);
    void ClearNonPurgeableFlags();
    HandleObjectInfo* GetNullRecord() const;
    int32_t GetEntryCount() const { return mEntryCount; }

    // A name from outside (scripts, data) names a resource inside the
    // directories of the file system: not absolute, no drive, no "..".
    // Refusals are logged with the caller's function name.
    static bool IsResourceName(const String& name, const char* function);

    // ---- Memory ---------------------------------------------------------

    // Once per frame: memory management, then records no handle refers to
    // are freed.
    void PerFrame();
    void ManageMemory();
    // Unloads the least recently used resources until heap use has dropped by
    // request bytes; true when it has.
    bool ReclaimMemory(uint32_t request, int32_t heapId, MetaClassDescription* type, bool ignoreAge);
    bool ReclaimToCeiling(uint32_t ceiling, int32_t heapId, MetaClassDescription* type);
    int32_t UnloadAllUnloadable();
    int32_t UnloadAllOfType(MetaClassDescription* type);
    int32_t UnloadAll();
    // Cached, held by the cache alone, and without an object or with one that
    // may be unloaded.
    static bool IsFlushable(const HandleObjectInfo* record);
    // Cached, with an object, neither loading nor never purged, not locked and
    // not drawn in the current render frame.
    static bool IsUnloadable(const HandleObjectInfo* record);

    // GlobalHeap use plus the video memory of render resources; the budget is
    // GlobalHeap::GetMaxSize.
    static uint32_t GetHeapUse();
    static int64_t GetFreeMemory();

    // ---- Frame counters -------------------------------------------------

    // The update frame: once per frame by the frame loop and once per scene
    // event pass; stamped into records on every use.
    static int32_t GetUpdateFrame();
    static void IncrementUpdateFrame();
    // The render frame: once per rendered frame by the render driver and once
    // per scene event pass. A record drawn in it is never unloaded.
    static int32_t GetRenderFrame();
    static void IncrementRenderFrame();

    // The renderer's count of frames not to draw. The cache and the engine's
    // timer reset raise it; it lives here because the renderer sits above.
    static int32_t GetRenderSkipFrames();
    static void SetRenderSkipFrames(int32_t frames);
    static void RaiseRenderSkipFrames(int32_t atLeast);

    // ---- Loading service ------------------------------------------------

    // Called by loaders; installed as the reflection layer's loading service.
    static void ServiceWhileLoading();
    static void RunLoadingCall();
    static void SetLoadingCall(const String& text);
    static void ClearLoadingCall();
    static const String& GetLoadingCall();
    static bool IsLoadingCallPending();
    // One more or one fewer enabler of the loading call.
    static void EnableLoadingCall(bool enable);
    // Set by the renderer once its device exists; nothing is serviced before.
    static void EnableLoadingService(bool enable);
    // Once per rendered frame, by the render driver: a pending loading call
    // takes effect; clearing one waits two more rendered frames.
    static void AdvanceLoadingCall();
    // The engine's timer reset: timers A, B and C start again.
    static void RestartLoadingTimers();

    // The cache owns the callbacks it holds; each is called with 0 whenever a
    // loader services the cache.
    void AddLoadingCallback(FunctionBase* callback);
    // The caller owns the callback again.
    void RemoveLoadingCallback(FunctionBase* callback);

    static Hooks& GetHooks();
    // Null restores the monotonic clock.
    static void SetClock(ClockFn clock);

private:
    using Bucket = IntrusiveSet<String, HandleObjectInfo, TagHandleObjectInfoBucket>;

    static String LowerCase(const String& name);
    static int BucketIndexOf(const String& lowerName);
    HandleObjectInfo* FindInTable(const String& lowerName);
    void InsertIntoTable(HandleObjectInfo* record);
    void RemoveFromTable(HandleObjectInfo* record);

    // Moves the unloadable records to the front of the record list, least
    // recently used (and at equal age largest) first; answers their number.
    int32_t PurgeUnused(MetaClassDescription* type, bool ignoreAge);
    // ReclaimMemory, also answering the bytes it freed (negative when the
    // heap grew meanwhile).
    bool Reclaim(uint32_t request, int32_t heapId, MetaClassDescription* type, bool ignoreAge, int64_t& freed);
    int32_t UnloadUnloadable(MetaClassDescription* type, const char* function);
    int32_t FlushFlushCandidates();
    void FreeReleasedRecords();

    LinkedList<FunctionBase, 0> mLoadingCallbacks;
    int32_t mEntryCount = 0;
    Bucket mBuckets[kBucketCount];
    // The walk's position: a bucket and the name last returned, so that a
    // record flushed during the walk leaves nothing dangling.
    int32_t mCursorBucket = kBucketCount;
    String mCursorName;

    bool mbInManageMemory = false;
    bool mbHeapTimerStarted = false;
    double mHeapTimerStart = 0.0;
};
