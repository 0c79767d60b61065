/*
 * Keeps one record per resource name in a bucketed table and decides when the objects behind the
 * records may leave memory. Lookup and insertion lower-case the name, hash it to a bucket and
 * answer with a shared null record when nothing fits. The cache holds one reference on each table
 * record, so a handle count of 1 means nobody else uses it. Making room runs in stages:
 * PurgeUnused orders the victims, Reclaim unloads and flushes them, and FreeReleasedRecords
 * deletes records without handles after the walks are over. Frame counters protect what was used
 * or drawn just now. A separate loading service runs callbacks and a script text during long
 * loads, paced by three timers and working without a cache too.
 */
#include "meta/ObjCacheMgr.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/CRC32.h"
#include "core/GPool.h"
#include "core/GlobalHeap.h"
#include "core/TempArena.h"
#include "meta/Handle.h"
#include "meta/MetaDefaults.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Starting below 32 MB but working towards 64 MB leaves a gap, so that one small allocation after
// a run does not start the next one.
constexpr int64_t kManageThreshold = 0x2000000; // 32 MB free: time to make room
constexpr int64_t kManageGoal = 0x4000000;      // 64 MB free: enough
// Each round asks for 64 MB, and ManageMemory runs at most 30 rounds in a row.
constexpr uint32_t kReclaimRequest = 0x4000000;
constexpr int kReclaimRounds = 30;
// Seconds that must pass between two memory runs, and between the first ManageMemory call and the
// first run.
constexpr double kManageInterval = 10.0;
constexpr double kLoadingCallInterval = 0.15;
constexpr int32_t kSkipFramesAfterLoadingCall = 4;

// Set by the constructor and cleared in the destructor before the last references are dropped, so
// code running then already finds no cache.
constinit ObjCacheMgr* spCache = nullptr;
constinit ObjCacheMgr::Hooks sHooks;

// Compared with a record's last-used frame in PurgeUnused, so it measures age in updates, not in
// drawn frames.
constinit int32_t sUpdateFrame = 0;
// Records start with last-use render frame 0; starting the count above it
// keeps records that were never drawn from looking drawn before the first
// rendered frame.
constinit int32_t sRenderFrame = 1;
constinit int32_t sRenderSkipFrames = 0;

// The null record is held by this handle; the cache's constructor makes it.
constinit HandleBase sNullRecordHandle;

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Constant-initialised, so Now() already works in the static initialiser that starts the loading
// timers.
constinit ObjCacheMgr::ClockFn spClock = &SteadySeconds;

double Now()
{
    return spClock();
}

// Loading-call state. Timer A starts at 0, so until the engine first restarts
// it, it reads as long past.
struct LoadingCallState {
    String mText;
    // Takes over from mText in AdvanceLoadingCall; an empty text here means that the current call
    // is to end.
    String mPendingText;
    bool mbPending = false;
    bool mbInCall = false;
    bool mbServiceEnabled = false;
    int32_t mEnableCount = 0;
    // AdvanceLoadingCall calls still to be let pass before an empty pending text takes effect.
    int32_t mDelay = 2;
    // A is set by RestartLoadingTimers alone, B also by SetLoadingCall, and C also at the end of
    // each loading call.
    double mTimerA = 0.0;
    double mTimerB = 0.0;
    double mTimerC = 0.0;
};

LoadingCallState& LoadingCall()
{
    // Built on first use, so static initialisers may reach it in whatever order they run.
    static LoadingCallState sState;
    return sState;
}

// Timers B and C count from program start.
[[maybe_unused]] const bool sLoadingTimersStarted = [] {
    LoadingCallState& state = LoadingCall();
    state.mTimerB = state.mTimerC = Now();
    return true;
}();

// Sort order for PurgeUnused: the most recently used record first and, at equal frames, the
// smaller sum of heap and video memory first. PurgeUnused then reverses this by pushing each
// record to the front of the list.
bool IsMoreRecentOrSmaller(const HandleObjectInfo* a, const HandleObjectInfo* b)
{
    if (a->GetLastUsedFrame() != b->GetLastUsedFrame())
        return a->GetLastUsedFrame() > b->GetLastUsedFrame();
    return uint32_t(a->GetHeapSizeKB()) + a->GetVramSizeKB() < uint32_t(b->GetHeapSizeKB()) + b->GetVramSizeKB();
}

} // namespace

// ---- Construction ----------------------------------------------------------------

ObjCacheMgr::ObjCacheMgr()
{
    spCache = this;
    // The null record is not marked as cached and does not enter the table, so name lookups and
    // table walks do not meet it. Callers receive it in place of a null pointer.
    Ptr<HandleObjectInfo> null = HandleObjectInfo::Create(String::EmptyString, nullptr, nullptr);
    null->mFlags |= HandleObjectInfo::eNeverPurged | HandleObjectInfo::eLoadFailed;
    // This handle keeps the record's count above zero once the local Ptr is gone; otherwise
    // FreeReleasedRecords would delete it.
    sNullRecordHandle = null;
    Meta::SetServiceWhileLoadingHook(&ObjCacheMgr::ServiceWhileLoading);
}

ObjCacheMgr::~ObjCacheMgr()
{
    // Objects drawn in the current frame count as in use; moving to a new frame lifts that
    // protection before anything is unloaded.
    IncrementRenderFrame();
    if (HandleObjectInfo* null = sNullRecordHandle.GetHandleObjectInfo()) {
        null->SetNonPurgeable(false);
        sNullRecordHandle.Clear();
    }

    LinkedList<HandleObjectInfo, 0>& records = HandleObjectInfo::GetRecordList();
    for (HandleObjectInfo* record = records.GetHead(); record != nullptr;) {
        HandleObjectInfo* next = records.GetNext(record);
        // Records whose load failed leave the table here even when handles still point to them,
        // unlike in UnloadAll, which wants a handle count of 1.
        if (record->HasFlags(HandleObjectInfo::eCached) && !record->HasFlags(HandleObjectInfo::eNeverPurged) &&
            record->HasFlags(HandleObjectInfo::eLoadFailed))
            FlushCachedObject(record);
        record = next;
    }
    IncrementRenderFrame();
    for (HandleObjectInfo* record = records.GetHead(); record != nullptr; record = records.GetNext(record)) {
        if (record->HasFlags(HandleObjectInfo::eCached))
            record->SetNonPurgeable(false);
    }
    UnloadAll();

    Meta::SetServiceWhileLoadingHook(nullptr);
    // Callbacks still in the list belong to the cache, so they are deleted with it.
    while (FunctionBase* callback = mLoadingCallbacks.GetHead()) {
        mLoadingCallbacks.Remove(callback);
        delete callback;
    }

    // What handles still hold outlives the cache, out of its table; without a
    // cache, a record is freed as soon as no handle holds it. Each keeps the
    // cache's reference until all are out: freeing one may release handles
    // of others, but never their last reference.
    spCache = nullptr;
    std::vector<HandleObjectInfo*> remaining;
    for (HandleObjectInfo* record = records.GetHead(); record != nullptr; record = records.GetNext(record)) {
        if (record->HasFlags(HandleObjectInfo::eCached)) {
            // The record is unlinked while its name, and with it its bucket, is unchanged. The
            // table must be empty of records before its buckets are destroyed.
            RemoveFromTable(record);
            record->SetCached(false);
            remaining.push_back(record);
        }
    }
    for (HandleObjectInfo* record : remaining)
        record->ModifyRefCount(-1);
}

ObjCacheMgr* ObjCacheMgr::Get()
{
    return spCache;
}

ObjCacheMgr::Hooks& ObjCacheMgr::GetHooks()
{
    return sHooks;
}

void ObjCacheMgr::SetClock(ClockFn clock)
{
    // A null clock brings back the steady clock. Timers already taken keep the values read from
    // the former clock.
    spClock = clock != nullptr ? clock : &SteadySeconds;
}

// ---- Table -----------------------------------------------------------------------

String ObjCacheMgr::LowerCase(const String& name)
{
    String lower = name;
    lower.ToLower();
    return lower;
}

int ObjCacheMgr::BucketIndexOf(const String& lowerName)
{
    // The top bits of the CRC select the bucket. Insertion and removal ask the record for its
    // bucket instead, so both ways must give the same index for a name, or lookups would miss
    // records that are in the table.
    return static_cast<int>(UpdateCRC32(0, lowerName.data(), lowerName.size()) >> HandleObjectInfo::kBucketShift);
}

bool ObjCacheMgr::IsResourceName(const String& name, const char* function)
{
    // Refuses a drive prefix, a leading slash of either kind and a ".." between separators. An
    // empty name passes, so callers that mind must test for it themselves.
    bool inside = true;
    if (name.size() >= 2 && name[1] == ':')
        inside = false;
    else if (!name.empty() && (name[0] == '\\' || name[0] == '/'))
        inside = false;
    // Walks the name part by part. For "a/../b" the parts are "a" (0 to 1) and ".." (2 to 4),
    // which has length 2 and two dots, so the name is refused; "a..b" is one part of length 4 and
    // passes.
    for (size_t start = 0; inside && start <= name.size();) {
        size_t end = name.find_first_of("\\/", start);
        if (end == String::npos)
            end = name.size();
        if (end - start == 2 && name[start] == '.' && name[start + 1] == '.')
            inside = false;
        start = end + 1;
    }
    if (!inside)
        ConsoleLog(1, "Cache") << function << ": Refused a resource name outside its directory: \"" << ShownPath(name)
                               << "\"\n";
    return inside;
}

HandleObjectInfo* ObjCacheMgr::FindInTable(const String& lowerName)
{
    // Expects a name that is lower-cased already, and returns a null pointer on a miss, where the
    // public lookups return the null record.
    Bucket& bucket = mBuckets[BucketIndexOf(lowerName)];
    Bucket::iterator it = bucket.find(lowerName);
    return it != bucket.end() ? &*it : nullptr;
}

void ObjCacheMgr::InsertIntoTable(HandleObjectInfo* record)
{
    // The bucket links the record itself and makes no copy. Both callers check first that the name
    // is free, because insert_unique leaves a duplicate out.
    mBuckets[record->GetBucketIndex()].insert_unique(*record);
}

void ObjCacheMgr::RemoveFromTable(HandleObjectInfo* record)
{
    // Lets a record that is not in the table pass without effect; iterator_to needs a linked one.
    if (record->is_linked()) {
        Bucket& bucket = mBuckets[record->GetBucketIndex()];
        bucket.erase(bucket.iterator_to(*record));
    }
}

HandleObjectInfo* ObjCacheMgr::GetNullRecord() const
{
    return sNullRecordHandle.GetHandleObjectInfo();
}

bool ObjCacheMgr::HasCachedObject(const String& name)
{
    return FindInTable(LowerCase(name)) != nullptr;
}

HandleObjectInfo* ObjCacheMgr::FindCachedObject(const String& name)
{
    HandleObjectInfo* record = FindInTable(LowerCase(name));
    return record != nullptr ? record : GetNullRecord();
}

HandleObjectInfo* ObjCacheMgr::AddCachedObject(const String& name, MetaClassDescription* type, void* object)
{
    if (!IsResourceName(name, "ObjCacheMgr::AddCachedObject"))
        return GetNullRecord();
    String lower = LowerCase(name);
    // A second record of one name would split the handles of one resource.
    if (FindInTable(lower) != nullptr) {
        ConsoleLog(1, "Cache") << "ObjCacheMgr::AddCachedObject" << ": \"" << lower << "\" is already cached\n";
        return GetNullRecord();
    }
    // The record stores the lower-case name, the same spelling that lookups search for.
    HandleObjectInfo* record = HandleObjectInfo::Create(lower, type, nullptr).Get();
    record->SetCached(true);
    if (object != nullptr) {
        record->mFlags |= HandleObjectInfo::eLoaded;
        record->SetObject(object);
        record->mFlags |= HandleObjectInfo::eOwnsObject;
    } else {
        // Nothing is loaded here; the record only notes that its object is still to come.
        record->mFlags |= HandleObjectInfo::eLoadNeeded;
    }
    InsertIntoTable(record);
    // The cache's own reference. IsFlushable and the unload walks rely on it when they read a
    // handle count of 1 as unused, and each way out of the table must give it back exactly once.
    record->ModifyRefCount(1);
    ++mEntryCount;
    return record;
}

HandleObjectInfo* ObjCacheMgr::FindOrAddCachedObject(const String& name, MetaClassDescription* type)
{
    if (name.empty())
        return GetNullRecord();
    // A known name wins over the extension: a null type accepts whatever is cached, while a
    // different type gets the null record rather than an object of the wrong class.
    if (HandleObjectInfo* found = FindInTable(LowerCase(name))) {
        if (type != nullptr && type != found->GetObjectDescription())
            return GetNullRecord();
        return found;
    }
    // Without a type the extension decides, and an unknown extension ends in the null record with
    // nothing added.
    if (type == nullptr)
        type = MetaClassDescription::FindByExtension(name.GetExtension().c_str());
    if (type == nullptr)
        return GetNullRecord();
    return AddCachedObject(name, type, nullptr);
}

bool ObjCacheMgr::FlushCachedObject(HandleObjectInfo* record)
{
    ConsoleLog(2) << "ObjCacheMgr::FlushCachedObject" << ": Flushing " << "\"" << record->GetObjectName() << "\""
                  << "\n";
    // A failed load is not unloaded, nor is a table record that has not been loaded. A record
    // already out of the table is unloaded whatever its loaded flag says.
    if (!record->HasFlags(HandleObjectInfo::eLoadFailed) &&
        (!record->HasFlags(HandleObjectInfo::eCached) || record->HasFlags(HandleObjectInfo::eLoaded)))
        record->Unload();
    // Must be read before SetCached(false) clears it; otherwise the cache's reference would stay
    // behind and the record could not be freed.
    bool wasCached = record->HasFlags(HandleObjectInfo::eCached);
    record->SetCached(false);
    RemoveFromTable(record);
    // Only a record of the table holds the cache's reference.
    if (wasCached) {
        --mEntryCount;
        record->ModifyRefCount(-1);
    }
    return true;
}

void ObjCacheMgr::RemoveCachedObject(const HandleBase& handle)
{
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (record == nullptr || !record->HasFlags(HandleObjectInfo::eCached))
        return;
    // Takes the same way out of the table as a flush but leaves the object loaded, so the
    // remaining handles keep using it while the name becomes free for a new record.
    record->SetCached(false);
    RemoveFromTable(record);
    --mEntryCount;
    record->ModifyRefCount(-1);
}

void ObjCacheMgr::RenameCachedObject(const String& oldName, const String& newName)
{
    // The checks run before the table is touched, so a refused rename changes nothing. A new name
    // that differs from the old one only in case finds the record itself and is refused as well.
    String lowerNew = LowerCase(newName);
    if (!IsResourceName(lowerNew, "ObjCacheMgr::RenameCachedObject"))
        return;
    HandleObjectInfo* record = FindInTable(LowerCase(oldName));
    if (record == nullptr)
        return;
    // The new name must stay unique in the table.
    if (FindInTable(lowerNew) != nullptr) {
        ConsoleLog(1, "Cache") << "ObjCacheMgr::RenameCachedObject" << ": \"" << lowerNew << "\" is already cached\n";
        return;
    }
    // The name decides both the bucket and the place inside it, so the record has to be unlinked
    // before SetName and linked again afterwards. The cache's reference and the entry count stay
    // as they are, and existing handles follow the record.
    RemoveFromTable(record);
    record->SetCached(false);
    record->SetName(lowerNew);
    record->SetCached(true);
    InsertIntoTable(record);
}

void ObjCacheMgr::FlushHandle(HandleBase& handle)
{
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (record == nullptr)
        return;
    // Keeps the record alive until the flush is done.
    record->ModifyRefCount(1);
    // Gives up the caller's own reference first. Other handles keep the record but lose the
    // object, and the next lookup of the name will not find it.
    handle.Clear();
    if (record->HasFlags(HandleObjectInfo::eCached))
        FlushCachedObject(record);
    record->ModifyRefCount(-1);
}

HandleObjectInfo* ObjCacheMgr::FindCachedObjectByPointer(const void* object)
{
    // A null pointer would match the first record without an object, so it goes straight to the
    // null record. The search visits the whole table in the worst case.
    if (object != nullptr) {
        for (Bucket& bucket : mBuckets) {
            for (HandleObjectInfo& record : bucket) {
                if (record.GetObject() == object)
                    return &record;
            }
        }
    }
    return GetNullRecord();
}

HandleObjectInfo* ObjCacheMgr::FirstCachedObject()
{
    for (int index = 0; index < kBucketCount; ++index) {
        Bucket& bucket = mBuckets[index];
        if (!bucket.empty() && !bucket.begin()->HasFlags(HandleObjectInfo::eLoadFailed)) {
            mCursorBucket = index;
            // The cursor is a bucket index and a name, not an iterator, so the current record may
            // be flushed between two steps. There is one cursor per cache, so two walks at once
            // would disturb each other.
            mCursorName = bucket.begin()->GetObjectName();
            return &*bucket.begin();
        }
    }
    mCursorBucket = kBucketCount;
    return GetNullRecord();
}

HandleObjectInfo* ObjCacheMgr::NextCachedObject()
{
    if (mCursorBucket >= kBucketCount)
        return GetNullRecord();
    Bucket& current = mBuckets[mCursorBucket];
    // Finds the first name after the remembered one, whether or not that record still exists.
    Bucket::iterator it = current.upper_bound(mCursorName);
    if (it != current.end()) {
        mCursorName = it->GetObjectName();
        return &*it;
    }
    for (int index = mCursorBucket + 1; index < kBucketCount; ++index) {
        Bucket& bucket = mBuckets[index];
        if (!bucket.empty()) {
            mCursorBucket = index;
            mCursorName = bucket.begin()->GetObjectName();
            return &*bucket.begin();
        }
    }
    mCursorBucket = kBucketCount;
    return GetNullRecord();
}

void ObjCacheMgr::CollectCachedNames(Set<String>& names, const String& pattern)
{
    for (Bucket& bucket : mBuckets) {
        for (HandleObjectInfo& record : bucket) {
            // Names are added to what the set holds already, and an empty pattern takes every
            // record.
            if (pattern.empty() || pattern.MatchWildcard(record.GetObjectName()))
                names.insert(record.GetObjectName());
        }
    }
}

void ObjCacheMgr::ClearNonPurgeableFlags()
{
    // Also ends the protection of objects drawn in the current frame, so the next unload can reach
    // them.
    IncrementRenderFrame();
    LinkedList<HandleObjectInfo, 0>& records = HandleObjectInfo::GetRecordList();
    for (HandleObjectInfo* record = records.GetHead(); record != nullptr; record = records.GetNext(record)) {
        if (record->HasFlags(HandleObjectInfo::eCached))
            record->SetNonPurgeable(false);
    }
}

// ---- Memory ----------------------------------------------------------------------

uint32_t ObjCacheMgr::GetHeapUse()
{
    return GlobalHeap::GetUsedMemory();
}

int64_t ObjCacheMgr::GetFreeMemory()
{
    // Signed 64-bit, so a heap grown past its maximum gives a negative amount instead of wrapping
    // to a huge one.
    return int64_t(GlobalHeap::GetMaxSize()) - int64_t(GetHeapUse());
}

bool ObjCacheMgr::IsUnloadable(const HandleObjectInfo* record)
{
    // A record without an object does not count as unloadable; IsFlushable treats that case
    // separately. Locks, a running load and being drawn in the current render frame all hold an
    // object in place.
    return record->HasFlags(HandleObjectInfo::eCached) && record->GetObject() != nullptr &&
           !record->HasFlags(HandleObjectInfo::eLoading | HandleObjectInfo::eNeverPurged) &&
           record->GetLockCount() <= 0 && record->GetLastRenderedFrame() != sRenderFrame;
}

bool ObjCacheMgr::IsFlushable(const HandleObjectInfo* record)
{
    return record->HasFlags(HandleObjectInfo::eCached) && record->GetHandleCount() == 1 &&
           (record->GetObject() == nullptr || IsUnloadable(record));
}

void ObjCacheMgr::PerFrame()
{
    // Flushing drops references, and the records left without any are deleted in the step after
    // it, so this order frees them in the same frame.
    ManageMemory();
    FreeReleasedRecords();
}

int32_t ObjCacheMgr::PurgeUnused(MetaClassDescription* type, bool ignoreAge)
{
    // Unloads nothing itself: it moves the candidates to the front of the record list and returns
    // their number, which Reclaim uses as the length of its walk. At update frame 10 a record last
    // used in frame 9 stays and one from frame 8 is a candidate, unless ignoreAge is set.
    LinkedList<HandleObjectInfo, 0>& records = HandleObjectInfo::GetRecordList();
    std::vector<HandleObjectInfo*> candidates;
    for (HandleObjectInfo* record = records.GetHead(); record != nullptr; record = records.GetNext(record)) {
        if (!IsUnloadable(record) || (type != nullptr && record->GetObjectDescription() != type))
            continue;
        // Records used in this frame or the previous one stay.
        if (!ignoreAge && sUpdateFrame - record->GetLastUsedFrame() <= 1)
            continue;
        candidates.push_back(record);
    }
    // Candidates last used in frames 8 and 5 are sorted as 8, 5. Inserting them one by one at the
    // head leaves 5 in front, so the oldest goes first and, at equal age, the largest.
    std::stable_sort(candidates.begin(), candidates.end(), &IsMoreRecentOrSmaller);
    for (HandleObjectInfo* record : candidates) {
        records.Remove(record);
        records.Insert(records.GetHead(), record);
    }
    return static_cast<int32_t>(candidates.size());
}

bool ObjCacheMgr::ReclaimMemory(uint32_t request, int32_t heapId, MetaClassDescription* type, bool ignoreAge)
{
    int64_t freed = 0;
    return Reclaim(request, heapId, type, ignoreAge, freed);
}

bool ObjCacheMgr::Reclaim(uint32_t request, int32_t heapId, MetaClassDescription* type, bool ignoreAge,
                          int64_t& freed)
{
    // Idle movies and empty pool chunks go before the heap is measured, so what they give back
    // does not count towards the request.
    if (sHooks.mpReleaseIdleMovies != nullptr)
        sHooks.mpReleaseIdleMovies();
    GPool::ReleaseEmptyChunks();

    uint32_t before = GetHeapUse();
    // A request larger than the heap use gives a target of 0 rather than wrapping around.
    uint32_t target = before - std::min(before, request);

    int32_t count = PurgeUnused(type, ignoreAge);
    LinkedList<HandleObjectInfo, 0>& records = HandleObjectInfo::GetRecordList();
    HandleObjectInfo* record = records.GetHead();
    // Flushing only drops references; records are freed after the walk.
    for (int32_t i = 0; i < count && record != nullptr; ++i) {
        HandleObjectInfo* next = records.GetNext(record);
        // The object goes in either case; the record follows only when the cache alone holds it,
        // so other handles keep a record they can still refer to.
        record->Unload();
        if (IsFlushable(record))
            FlushCachedObject(record);
        // Stops as soon as enough is free, which spares the more recently used records at the end
        // of the walk.
        if (GetHeapUse() <= target)
            break;
        record = next;
    }
    FlushFlushCandidates();
    FreeReleasedRecords();

    // Measured again after the records are deleted, since that can still reach a target the walk
    // missed. The difference is signed because hooks and unloading may allocate as well.
    uint32_t after = GetHeapUse();
    freed = int64_t(before) - int64_t(after);
    ConsoleLog(0) << "Reclaimed " << freed << " bytes from heap " << heapId << " ("
                  << request << " bytes requested) : " << "\n";
    if (after > target)
        ConsoleLog(0) << "Failed to reclaim requested memory!\n";
    return after <= target;
}

bool ObjCacheMgr::ReclaimToCeiling(uint32_t ceiling, int32_t heapId, MetaClassDescription* type)
{
    uint32_t use = GetHeapUse();
    // Asks for just the excess: a use of 100 MB under a ceiling of 80 MB requests 20 MB. Recently
    // used records stay even if the ceiling is then missed.
    if (use > ceiling)
        return ReclaimMemory(use - ceiling, heapId, type, false);
    return true;
}

void ObjCacheMgr::ManageMemory()
{
    // Hooks and unloading run foreign code, which may come back here; a nested call returns
    // without effect.
    if (mbInManageMemory)
        return;
    mbInManageMemory = true;
    if (!mbHeapTimerStarted) {
        mbHeapTimerStarted = true;
        mHeapTimerStart = Now();
    }
    if (GetFreeMemory() < kManageThreshold && Now() - mHeapTimerStart > kManageInterval) {
        if (sHooks.mpCollectGarbage != nullptr)
            sHooks.mpCollectGarbage(1);
        ConsoleLog(0) << "ObjCacheMgr::ManageMemory" << ": Freeing memory on frame " << sUpdateFrame << "...\n";
        // Another round follows only if the last one freed something yet missed its request.
        // Reaching the goal, a full success, a round without gain or the round limit ends the run.
        for (int round = 0; round < kReclaimRounds && GetFreeMemory() < kManageGoal; ++round) {
            int64_t freed = 0;
            if (Reclaim(kReclaimRequest, -1, nullptr, false, freed))
                break;
            // Measured by the round itself: what its own report allocates
            // (console listeners) is no change of the cache's doing.
            if (freed <= 0) {
                ConsoleLog(0) << "Failed in attempt to reclaim memory.\n";
                break;
            }
        }
        // Restarted after failure too, so a heap that cannot be reduced is not walked again every
        // frame.
        mHeapTimerStart = Now();
    }
    FlushFlushCandidates();
    mbInManageMemory = false;
}

int32_t ObjCacheMgr::UnloadUnloadable(MetaClassDescription* type, const char* function)
{
    int32_t count = 0;
    LinkedList<HandleObjectInfo, 0>& records = HandleObjectInfo::GetRecordList();
    for (HandleObjectInfo* record = records.GetHead(); record != nullptr;) {
        HandleObjectInfo* next = records.GetNext(record);
        if (IsUnloadable(record) && (type == nullptr || record->GetObjectDescription() == type)) {
            // With other handles present only the object is unloaded, and it counts only if Unload
            // reports success. The records flushed here are deleted later, by FreeReleasedRecords.
            if (record->GetHandleCount() == 1) {
                FlushCachedObject(record);
                ++count;
            } else if (record->Unload()) {
                ++count;
            }
        }
        record = next;
    }
    ConsoleLog(2) << function << " : Unloaded " << count << " objects\n";
    return count;
}

int32_t ObjCacheMgr::UnloadAllUnloadable()
{
    return UnloadUnloadable(nullptr, "ObjCacheMgr::UnloadAllUnloadable");
}

int32_t ObjCacheMgr::UnloadAllOfType(MetaClassDescription* type)
{
    return UnloadUnloadable(type, "ObjCacheMgr::UnloadAllOfType");
}

int32_t ObjCacheMgr::UnloadAll()
{
    // Unloading an object can release handles or locks it had on others, so passes repeat until
    // one finds nothing more.
    while (UnloadAllUnloadable() != 0) {
    }

    // A record that cannot be flushed (its object is locked) would be found
    // by every walk: it is passed over from then on.
    LinkedList<HandleObjectInfo, 0>& records = HandleObjectInfo::GetRecordList();
    std::vector<HandleObjectInfo*> kept;
    for (;;) {
        HandleObjectInfo* found = nullptr;
        // The search starts at the head again for each record, because the service call below may
        // have changed the list.
        for (HandleObjectInfo* record = records.GetHead(); record != nullptr; record = records.GetNext(record)) {
            if (record->HasFlags(HandleObjectInfo::eCached) && !record->HasFlags(HandleObjectInfo::eNeverPurged) &&
                (record->HasFlags(HandleObjectInfo::eLoadFailed) || !record->HasFlags(HandleObjectInfo::eLoaded)) &&
                record->GetHandleCount() == 1 && std::find(kept.begin(), kept.end(), record) == kept.end()) {
                found = record;
                break;
            }
        }
        if (found == nullptr)
            break;
        // The service may run scripts, which may change the record.
        found->ModifyRefCount(1);
        ServiceWhileLoading();
        // Has to come before the test, since IsFlushable wants a handle count of 1 and would
        // refuse the record while this extra reference is held.
        found->ModifyRefCount(-1);
        if (IsFlushable(found))
            FlushCachedObject(found);
        else
            kept.push_back(found);
    }

    // The result counts just the records flushed by this last pass, not those unloaded above.
    int32_t flushed = FlushFlushCandidates();
    FreeReleasedRecords();
    return flushed;
}

int32_t ObjCacheMgr::FlushFlushCandidates()
{
    if (HandleObjectInfo::GetFlushCandidateCount() <= 0)
        return 0;
    // Cleared before the walk, so candidates that arise while records are flushed are still noted
    // for the next call.
    HandleObjectInfo::ClearFlushCandidates();
    int32_t count = 0;
    LinkedList<HandleObjectInfo, 0>& records = HandleObjectInfo::GetRecordList();
    for (HandleObjectInfo* record = records.GetHead(); record != nullptr;) {
        HandleObjectInfo* next = records.GetNext(record);
        // An object that may not be unloaded (locked, drawn in this frame)
        // keeps its record in the table.
        if (!record->HasFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::eNeverPurged) && IsFlushable(record)) {
            FlushCachedObject(record);
            ++count;
        }
        record = next;
    }
    return count;
}

void ObjCacheMgr::FreeReleasedRecords()
{
    if (HandleObjectInfo::GetReleasedRecordCount() <= 0)
        return;
    HandleObjectInfo::ClearReleasedRecords();
    LinkedList<HandleObjectInfo, 0>& records = HandleObjectInfo::GetRecordList();
    for (HandleObjectInfo* record = records.GetHead(); record != nullptr;) {
        HandleObjectInfo* next = records.GetNext(record);
        // A record that gained a handle again since its release is left alone. The counter was
        // reset first, so releases caused by freeing this one are noted for a later call.
        if (record->GetHandleCount() == 0)
            HandleObjectInfo::Free(record);
        record = next;
    }
}

// ---- Frame counters --------------------------------------------------------------

int32_t ObjCacheMgr::GetUpdateFrame()
{
    return sUpdateFrame;
}

void ObjCacheMgr::IncrementUpdateFrame()
{
    ++sUpdateFrame;
}

int32_t ObjCacheMgr::GetRenderFrame()
{
    return sRenderFrame;
}

void ObjCacheMgr::IncrementRenderFrame()
{
    // What was drawn in the frame before loses its protection against unloading here.
    ++sRenderFrame;
}

int32_t ObjCacheMgr::GetRenderSkipFrames()
{
    return sRenderSkipFrames;
}

void ObjCacheMgr::SetRenderSkipFrames(int32_t frames)
{
    sRenderSkipFrames = frames;
}

void ObjCacheMgr::RaiseRenderSkipFrames(int32_t atLeast)
{
    // Can only lengthen the skip: raising to 4 leaves 6 as it is, while SetRenderSkipFrames
    // replaces the value.
    sRenderSkipFrames = std::max(sRenderSkipFrames, atLeast);
}

// ---- Loading service -------------------------------------------------------------

void ObjCacheMgr::ServiceWhileLoading()
{
    LoadingCallState& state = LoadingCall();
    if (!state.mbServiceEnabled)
        return;
    if (spCache != nullptr) {
        LinkedList<FunctionBase, 0>& callbacks = spCache->mLoadingCallbacks;
        for (FunctionBase* callback = callbacks.GetHead(); callback != nullptr;) {
            // Read before the call, so a callback may remove itself from the list.
            FunctionBase* next = callbacks.GetNext(callback);
            // Made anew for each callback, so a value written by one does not reach the next.
            int32_t zero = 0;
            callback->Call(&zero, GetMetaClassDescription<int>());
            callback = next;
        }
    }
    if (state.mText.empty() || state.mEnableCount == 0 || Z4FastTempAllocator::IsOpenAllocInProgress())
        return;
    double now = Now();
    // If the timers were restarted more than 10 seconds ago, a newly set text waits 3 seconds, so
    // short loads pass without it. Within those 10 seconds it may run at once.
    if (now - state.mTimerA > 10.0 && now - state.mTimerB < 3.0)
        return;
    RunLoadingCall();
}

void ObjCacheMgr::RunLoadingCall()
{
    LoadingCallState& state = LoadingCall();
    // The loading call may itself load something and so reach the service again; it must not start
    // a second time inside itself.
    if (state.mbInCall)
        return;
    // Counts from the end of the last call, so a slow call still leaves 0.15 seconds for loading.
    // A negative span, possible after a change of clock, does not block the call.
    double sinceLast = Now() - state.mTimerC;
    if (sinceLast >= 0.0 && sinceLast <= kLoadingCallInterval)
        return;
    // Frame skipping is suspended during the call and restored to the largest of the saved count,
    // the count the call left and 4. Saved 6 and left 2 gives 6; saved 0 and left 0 gives 4.
    int32_t savedSkip = sRenderSkipFrames;
    sRenderSkipFrames = 0;
    state.mbInCall = true;
    // A copy: the call may set another loading call.
    String text = state.mText;
    if (sHooks.mpRunLoadingCall != nullptr)
        sHooks.mpRunLoadingCall(text);
    state.mbInCall = false;
    state.mTimerC = Now();
    sRenderSkipFrames = std::max({sRenderSkipFrames, savedSkip, kSkipFramesAfterLoadingCall});
}

void ObjCacheMgr::SetLoadingCall(const String& text)
{
    LoadingCallState& state = LoadingCall();
    state.mTimerC = state.mTimerB = Now();
    // A new text takes effect at once, or becomes the successor if an end is already pending. An
    // empty text does not stop a running call but marks it to end through AdvanceLoadingCall, so a
    // text set shortly afterwards replaces it without a gap.
    if (state.mText.empty() || !text.empty()) {
        if (state.mbPending)
            state.mPendingText = text;
        else
            state.mText = text;
        RaiseRenderSkipFrames(kSkipFramesAfterLoadingCall);
    } else {
        state.mbPending = true;
        state.mPendingText.clear();
    }
}

void ObjCacheMgr::ClearLoadingCall()
{
    LoadingCallState& state = LoadingCall();
    // Ends the call immediately, without the delay that an empty text has in SetLoadingCall.
    state.mText.clear();
    state.mPendingText.clear();
    state.mbPending = false;
}

const String& ObjCacheMgr::GetLoadingCall()
{
    // Refers to the shared state, so the text seen through it changes with later calls.
    return LoadingCall().mText;
}

bool ObjCacheMgr::IsLoadingCallPending()
{
    return LoadingCall().mbPending;
}

void ObjCacheMgr::EnableLoadingCall(bool enable)
{
    // A running count, so nested users must pair each enable with a disable. It starts at 0, which
    // keeps the loading call off but not the callbacks.
    LoadingCall().mEnableCount += enable ? 1 : -1;
}

void ObjCacheMgr::EnableLoadingService(bool enable)
{
    LoadingCall().mbServiceEnabled = enable;
}

void ObjCacheMgr::AdvanceLoadingCall()
{
    LoadingCallState& state = LoadingCall();
    if (!state.mbPending)
        return;
    // With a delay of 2 and no successor, two calls return here and the third clears the text. A
    // waiting successor skips the delay.
    if (state.mPendingText.empty() && state.mDelay-- > 0)
        return;
    state.mText = state.mPendingText;
    state.mbPending = false;
    state.mDelay = 2;
}

void ObjCacheMgr::RestartLoadingTimers()
{
    LoadingCallState& state = LoadingCall();
    // Opens the 10 second span in which ServiceWhileLoading does not make a text wait, though the
    // 0.15 second gap starts afresh.
    state.mTimerA = state.mTimerB = state.mTimerC = Now();
}

void ObjCacheMgr::AddLoadingCallback(FunctionBase* callback)
{
    if (callback != nullptr)
        mLoadingCallbacks.Insert(nullptr, callback);
}

void ObjCacheMgr::RemoveLoadingCallback(FunctionBase* callback)
{
    // Unlinks without deleting, so ownership returns to the caller.
    mLoadingCallbacks.Remove(callback);
}
