#include "core/StringPool.h"

#include "core/BatchStack.h"
#include "core/GlobalHeap.h"
#include "platform/os/CriticalSection.h"
#include "platform/rangeheap/RangeHeap.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace {

// Each thread keeps the small buffers it frees in lists by size class and
// hands them out again without the lock. Per class a thread holds a list of up
// to a batch and one full batch in reserve: a full list becomes the reserve,
// the reserve before it goes onto the thread's spill stack of its class, and
// an empty list takes the reserve or else the top batch of the spill stack
// (all without walking a list): a thread that keeps thousands of texts
// alive and lets them go trades them with itself, an exchange or two a batch
// on a word other threads seldom write, and reuses its own memory as the C
// library's per-thread arenas do. The lock is taken only when the thread's
// own stack is empty too: the batch is then carved from the region, or, when
// the region has no room, taken from another thread's spill stack (a thread
// that frees what another makes feeds it that way). The spill stacks are
// bounded by the region alone: when it cannot serve a request, every
// thread's spilled batches (and the asking thread's lists) go back to it
// first, and at a thread's end its lists and stacks go back. A buffer freed
// by another thread than the one that took it simply joins the freeing
// thread's lists.
//
// Classes: 16-byte steps up to 512 bytes, then four per power of two up to
// 8 KB. A request is rounded up to its class, so the buffer comes back to it.
constexpr size_t kSmallClasses = 32;
constexpr size_t kClassCount = kSmallClasses + 16;
constexpr size_t kMaxCachedSize = 8192;
// Bound on the bytes a thread's lists and reserves (not its spill stacks) keep.
constexpr size_t kMaxCachedBytes = 64 * 1024;
// A batch is about this many bytes of its class, 2 to 32 buffers.
constexpr size_t kBatchBytes = 4096;
constexpr uint32_t kMaxBatch = 32;

constexpr size_t ClassSize(size_t c)
{
    if (c < kSmallClasses)
        return 16 * (c + 1);
    const size_t k = (c - kSmallClasses) / 4 + 9;
    return (size_t(1) << k) + (size_t(1) << (k - 2)) * ((c - kSmallClasses) % 4 + 1);
}

// The smallest class that holds bytes (at most kMaxCachedSize).
inline size_t ClassOfRequest(size_t bytes)
{
    if (bytes <= 512)
        return bytes <= 16 ? 0 : (bytes + 15) / 16 - 1;
    const unsigned k = 63u - static_cast<unsigned>(__builtin_clzll(bytes - 1)); // 2^k < bytes <= 2^(k+1)
    const size_t step = size_t(1) << (k - 2);
    return kSmallClasses + (k - 9) * 4 + (bytes - (size_t(1) << k) + step - 1) / step - 1;
}

// The largest class a block of this usable size can serve.
inline size_t ClassOfBlock(size_t usable)
{
    if (usable <= 512)
        return usable / 16 - 1;
    size_t c = ClassOfRequest(usable);
    return ClassSize(c) > usable ? c - 1 : c;
}

struct BatchCounts {
    uint32_t mCount[kClassCount];
    constexpr BatchCounts() : mCount{}
    {
        for (size_t c = 0; c < kClassCount; ++c) {
            const size_t n = kBatchBytes / ClassSize(c);
            mCount[c] = n < 2 ? 2 : n > kMaxBatch ? kMaxBatch : static_cast<uint32_t>(n);
        }
    }
};
constexpr BatchCounts kBatches;

struct ThreadCache {
    // Whole batches of each class beyond the lists and reserves. The thread
    // pushes and pops them without the lock; other threads pop or empty them
    // under the lock.
    BatchStack mSpills[kClassCount];
    // Batches this thread pushed (or put back), and the number seen when its
    // stacks last went back to the region (under the lock): while the two are
    // equal its stacks are empty, and a region that runs short again and
    // again does not look through every class of every thread each time.
    std::atomic<uint32_t> mPushes;
    uint32_t mPushesReturned;
    void* mpHeads[kClassCount];
    uint32_t mCounts[kClassCount];
    // A full batch per class or null, so that a thread alternating a free and
    // an allocation at a batch's boundary does not move a batch each time.
    void* mpReserves[kClassCount];
    // Of the lists and the reserves.
    size_t mCachedBytes;
    // The region the lists belong to; another one makes them void.
    uint32_t mGeneration;
    // Usable bytes of region buffers this thread took, minus those it gave
    // back. Written only by its thread; summed by GetBytesInUse.
    std::atomic<int64_t> mBytesInUse;
    // The list of live caches, under the lock.
    ThreadCache* mpPrevCache;
    ThreadCache* mpNextCache;
};

enum CacheState : uint8_t { eNoCacheYet, eCacheLive, eCacheGone };

// Constant-initialised, and never destroyed: strings in global objects are
// built before main and freed after this file's statics would be destroyed,
// so the lock and the region stay alive until the process is gone. The region
// stays reachable through sRegion, so leak checkers do not report it.
constinit std::atomic<char*> sRegion{nullptr};
constinit RangeHeap* sPool = nullptr;
constinit std::atomic<uint32_t> sGeneration{1};
// Under the lock: the counts of ended threads and of threads without a cache.
constinit int64_t sOtherBytesInUse = 0;
constinit ThreadCache* sFirstCache = nullptr;

constinit thread_local ThreadCache tCache{};
constinit thread_local CacheState tCacheState = eNoCacheYet;

alignas(CriticalSection) constinit unsigned char sLockStorage[sizeof(CriticalSection)] = {};
constinit thread_local uint32_t tLocksTaken = 0;

// The pool's lock; each call is a taking of it, counted for the calling
// thread.
CriticalSection& Lock()
{
    ++tLocksTaken;
    // A function-local static is created once even when two threads race to
    // the first string allocation.
    static CriticalSection* const sLock = new (sLockStorage) CriticalSection(4000);
    return *sLock;
}

bool InRegion(const void* pointer)
{
    const char* p = static_cast<const char*>(pointer);
    const char* region = sRegion.load(std::memory_order_acquire);
    return region != nullptr && p >= region && p < region + StringPool::kRegionSize;
}

void CreateRegion()
{
    char* region = static_cast<char*>(GlobalHeap::Alloc(StringPool::kRegionSize));
    if (region == nullptr)
        return;
    RangeHeap* pool = RangeHeap::Create(region, StringPool::kRegionSize);
    if (pool == nullptr) {
        GlobalHeap::Free(region);
        return;
    }
    sPool = pool;
    sRegion.store(region, std::memory_order_release);
}

// Under the lock: a list's buffers go back to the region.
void FreeList(void* head)
{
    while (head != nullptr) {
        void* next = *static_cast<void**>(head);
        sPool->Free(head);
        head = next;
    }
}

// Under the lock: every batch on the stack goes back to the region. True
// when there was one.
bool ReturnSpills(BatchStack& stack)
{
    void* batch = stack.TakeAll();
    if (batch == nullptr)
        return false;
    while (batch != nullptr) {
        // The range heap writes its links over a freed buffer's first words.
        void* next = BatchStack::Next(batch);
        FreeList(batch);
        batch = next;
    }
    return true;
}

void DropLists(ThreadCache& cache, uint32_t generation)
{
    for (size_t c = 0; c < kClassCount; ++c) {
        cache.mpHeads[c] = nullptr;
        cache.mCounts[c] = 0;
        cache.mpReserves[c] = nullptr;
    }
    cache.mCachedBytes = 0;
    cache.mGeneration = generation;
}

// Under the lock: the lists' buffers, the reserves and the spilled batches go
// back to the region.
void ReturnLists(ThreadCache& cache)
{
    if (cache.mGeneration == sGeneration.load(std::memory_order_relaxed) && sPool != nullptr) {
        for (void* head : cache.mpHeads)
            FreeList(head);
        for (void* reserve : cache.mpReserves)
            FreeList(reserve);
        for (BatchStack& stack : cache.mSpills)
            ReturnSpills(stack);
    }
    DropLists(cache, cache.mGeneration);
}

// Under the lock, when the region cannot serve: every thread's spilled
// batches go back to it, and the asking thread's lists and reserves (buffers
// kept from all over the region would leave it no long free range). True
// when anything went back.
bool ReturnSpares(ThreadCache* asking)
{
    bool any = false;
    for (ThreadCache* cache = sFirstCache; cache != nullptr; cache = cache->mpNextCache) {
        const uint32_t pushes = cache->mPushes.load(std::memory_order_acquire);
        if (pushes == cache->mPushesReturned)
            continue;
        cache->mPushesReturned = pushes;
        for (BatchStack& stack : cache->mSpills)
            any = ReturnSpills(stack) || any;
    }
    if (asking != nullptr && asking->mCachedBytes != 0) {
        ReturnLists(*asking);
        any = true;
    }
    return any;
}

// At the thread's end its buffers and its count move to the shared ones.
struct CacheRetire {
    ~CacheRetire()
    {
        if (tCacheState != eCacheLive)
            return;
        CriticalSectionLock lock(Lock());
        ReturnLists(tCache);
        sOtherBytesInUse += tCache.mBytesInUse.load(std::memory_order_relaxed);
        tCache.mBytesInUse.store(0, std::memory_order_relaxed);
        if (tCache.mpPrevCache)
            tCache.mpPrevCache->mpNextCache = tCache.mpNextCache;
        else
            sFirstCache = tCache.mpNextCache;
        if (tCache.mpNextCache)
            tCache.mpNextCache->mpPrevCache = tCache.mpPrevCache;
        tCacheState = eCacheGone;
    }
};

// CurrentCache's first call on a thread, after the region changed, and once
// the thread is ending (null then).
[[gnu::noinline]] ThreadCache* CurrentCacheSlow()
{
    if (tCacheState != eCacheLive) {
        if (tCacheState == eCacheGone)
            return nullptr;
        CriticalSectionLock lock(Lock());
        static thread_local CacheRetire tRetire;
        (void)&tRetire;
        DropLists(tCache, sGeneration.load(std::memory_order_relaxed));
        tCache.mpPrevCache = nullptr;
        tCache.mpNextCache = sFirstCache;
        if (sFirstCache)
            sFirstCache->mpPrevCache = &tCache;
        sFirstCache = &tCache;
        tCacheState = eCacheLive;
    }
    const uint32_t generation = sGeneration.load(std::memory_order_relaxed);
    if (tCache.mGeneration != generation)
        DropLists(tCache, generation);
    return &tCache;
}

// The calling thread's cache, with its lists valid for the current region;
// null once the thread is ending.
inline ThreadCache* CurrentCache()
{
    if (tCacheState == eCacheLive && tCache.mGeneration == sGeneration.load(std::memory_order_relaxed))
        return &tCache;
    return CurrentCacheSlow();
}

inline void AddBytes(ThreadCache* cache, int64_t bytes)
{
    if (cache != nullptr)
        cache->mBytesInUse.store(cache->mBytesInUse.load(std::memory_order_relaxed) + bytes,
                                 std::memory_order_relaxed);
    else
        sOtherBytesInUse += bytes; // the caller holds the lock
}

// The thread's lists count their bytes by class size (a block may hold a
// little more), so a batch moves with a known count.
inline void Keep(ThreadCache* cache, void* p, size_t c)
{
    *static_cast<void**>(p) = cache->mpHeads[c];
    cache->mpHeads[c] = p;
    ++cache->mCounts[c];
    cache->mCachedBytes += ClassSize(c);
}

inline void* HandOut(ThreadCache* cache, size_t c, void* p)
{
    cache->mpHeads[c] = *static_cast<void**>(p);
    --cache->mCounts[c];
    cache->mCachedBytes -= ClassSize(c);
    AddBytes(cache, static_cast<int64_t>(RangeHeap::BlockSize(p)));
    return p;
}

inline bool HasRoom(const ThreadCache* cache, size_t c)
{
    return cache->mCachedBytes + ClassSize(c) <= kMaxCachedBytes && cache->mCounts[c] < kBatches.mCount[c];
}

// A batch becomes the thread's empty list of its class, and its first buffer
// is handed out.
void* AdoptBatch(ThreadCache* cache, size_t c, void* batch)
{
    cache->mpHeads[c] = batch;
    cache->mCounts[c] = kBatches.mCount[c];
    return HandOut(cache, c, batch);
}

// After the thread's own push, or its pop (which pushes the rest back): a
// region that runs short looks at its stacks again.
inline void CountPush(ThreadCache* cache)
{
    cache->mPushes.store(cache->mPushes.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void SpillReserve(ThreadCache* cache, size_t c)
{
    cache->mSpills[c].Push(cache->mpReserves[c]);
    CountPush(cache);
    cache->mpReserves[c] = nullptr;
    cache->mCachedBytes -= kBatches.mCount[c] * ClassSize(c);
}

// Under the lock, when the bound on the bytes kept is full of other classes'
// buffers: their reserves go onto the spill stack and, largest class first,
// their lists back to the region until half the bound is free. Else lists
// kept from sizes the thread no longer makes would send every buffer of the
// size it makes now through the lock.
void MakeRoom(ThreadCache* cache, size_t keep)
{
    for (size_t c = 0; c < kClassCount; ++c) {
        if (c != keep && cache->mpReserves[c] != nullptr)
            SpillReserve(cache, c);
    }
    for (size_t c = kClassCount; c-- > 0 && cache->mCachedBytes > kMaxCachedBytes / 2;) {
        if (c == keep || cache->mpHeads[c] == nullptr)
            continue;
        FreeList(cache->mpHeads[c]);
        cache->mCachedBytes -= cache->mCounts[c] * ClassSize(c);
        cache->mpHeads[c] = nullptr;
        cache->mCounts[c] = 0;
    }
}

// Under the lock: a batch of the class from another thread's spill stack.
void* StealBatch(const ThreadCache* cache, size_t c)
{
    for (ThreadCache* other = sFirstCache; other != nullptr; other = other->mpNextCache) {
        if (other == cache)
            continue;
        if (void* batch = other->mSpills[c].Pop())
            return batch;
    }
    return nullptr;
}

// A request the thread's lists and spill stack cannot serve, or one it does
// not keep (cache null or c not a class): the lock, the region, and when the
// region cannot serve, another thread's spill stack of the class, or else
// every thread's spares back to the region. The region comes first: a thread
// short of buffers takes them from another only while the region has no
// room, else threads in step (each keeping many texts alive in turn) would
// take each other's buffers round after round, each time under the lock.
// Kept out of line so that the common paths stay short.
[[gnu::noinline]] void* AllocLocked(ThreadCache* cache, size_t c, size_t bytes)
{
    CriticalSectionLock lock(Lock());
    if (sRegion.load(std::memory_order_relaxed) == nullptr)
        CreateRegion();
    if (sPool != nullptr) {
        const bool kept = cache != nullptr && c < kClassCount;
        void* p = sPool->Alloc(bytes);
        if (p == nullptr && kept) {
            if (void* batch = StealBatch(cache, c)) {
                cache->mCachedBytes += kBatches.mCount[c] * ClassSize(c);
                return AdoptBatch(cache, c, batch);
            }
        }
        if (p == nullptr && ReturnSpares(cache))
            p = sPool->Alloc(bytes);
        if (p != nullptr) {
            // A batch of the class while the lock is held. They lie next to
            // each other, and the one handed out is the last: the buffer this
            // thread keeps reusing borders on its own, so threads do not
            // write into each other's cache lines.
            if (kept) {
                for (uint32_t more = kBatches.mCount[c]; more > 1 && HasRoom(cache, c); --more) {
                    void* next = sPool->Alloc(bytes);
                    if (next == nullptr)
                        break;
                    Keep(cache, p, c);
                    p = next;
                }
            }
            AddBytes(cache, static_cast<int64_t>(RangeHeap::BlockSize(p)));
            return p;
        }
    }
    return GlobalHeap::Alloc(bytes);
}

// An empty list: the reserve, or the top batch of the thread's own spill
// stack without the lock, or the locked path.
[[gnu::noinline]] void* AllocMiss(ThreadCache* cache, size_t c)
{
    if (void* reserve = cache->mpReserves[c]) {
        cache->mpReserves[c] = nullptr;
        return AdoptBatch(cache, c, reserve);
    }
    if (void* batch = cache->mSpills[c].Pop()) {
        CountPush(cache);
        cache->mCachedBytes += kBatches.mCount[c] * ClassSize(c);
        return AdoptBatch(cache, c, batch);
    }
    return AllocLocked(cache, c, ClassSize(c));
}

// A region buffer the thread's list has no room for (or a thread without
// lists): a full list becomes the reserve, the reserve before it goes onto the
// spill stack, and the buffer starts the list again; a reserve also goes when
// the bound on the bytes kept needs its room, and the other classes' lists
// make room when they fill it. A buffer the thread does not keep goes back to
// the region under the lock.
[[gnu::noinline]] void FreeMiss(ThreadCache* cache, void* pointer, size_t size)
{
    if (cache != nullptr && size >= ClassSize(0) && size <= kMaxCachedSize) {
        const size_t c = ClassOfBlock(size);
        if (cache->mCounts[c] >= kBatches.mCount[c]) {
            if (cache->mpReserves[c] != nullptr)
                SpillReserve(cache, c);
            cache->mpReserves[c] = cache->mpHeads[c];
            cache->mpHeads[c] = nullptr;
            cache->mCounts[c] = 0;
        }
        if (cache->mCachedBytes + ClassSize(c) > kMaxCachedBytes && cache->mpReserves[c] != nullptr)
            SpillReserve(cache, c);
        if (HasRoom(cache, c)) {
            Keep(cache, pointer, c);
            return;
        }
        // The list is short, so the bound is full of other classes' buffers.
        CriticalSectionLock lock(Lock());
        MakeRoom(cache, c);
        Keep(cache, pointer, c);
        return;
    }
    CriticalSectionLock lock(Lock());
    if (cache == nullptr)
        AddBytes(nullptr, -static_cast<int64_t>(size));
    sPool->Free(pointer);
}

} // namespace

void* StringPool::Alloc(size_t bytes)
{
    ThreadCache* cache = CurrentCache();
    if (cache != nullptr && bytes <= kMaxCachedSize) {
        const size_t c = ClassOfRequest(bytes);
        if (void* p = cache->mpHeads[c])
            return HandOut(cache, c, p);
        return AllocMiss(cache, c);
    }
    return AllocLocked(cache, kClassCount, bytes);
}

void StringPool::Free(void* pointer, size_t /*count*/)
{
    if (pointer == nullptr)
        return;
    if (!InRegion(pointer)) {
        GlobalHeap::Free(pointer);
        return;
    }
    const size_t size = RangeHeap::BlockSize(pointer);
    ThreadCache* cache = CurrentCache();
    if (cache != nullptr) {
        AddBytes(cache, -static_cast<int64_t>(size));
        if (size >= ClassSize(0) && size <= kMaxCachedSize) {
            const size_t c = ClassOfBlock(size);
            if (HasRoom(cache, c)) {
                Keep(cache, pointer, c);
                return;
            }
        }
    }
    FreeMiss(cache, pointer, size);
}

void StringPool::Release()
{
    CriticalSectionLock lock(Lock());
    char* region = sRegion.load(std::memory_order_relaxed);
    if (region == nullptr)
        return;
    // Every thread's lists and spill stacks belong to this region: they
    // lapse with it.
    sGeneration.fetch_add(1, std::memory_order_relaxed);
    sPool->Destroy();
    GlobalHeap::Free(region);
    sPool = nullptr;
    sRegion.store(nullptr, std::memory_order_release);
    sOtherBytesInUse = 0;
    for (ThreadCache* cache = sFirstCache; cache != nullptr; cache = cache->mpNextCache) {
        cache->mBytesInUse.store(0, std::memory_order_relaxed);
        cache->mPushesReturned = cache->mPushes.load(std::memory_order_relaxed);
        for (BatchStack& stack : cache->mSpills)
            stack.Clear();
    }
}

size_t StringPool::GetBytesInUse()
{
    CriticalSectionLock lock(Lock());
    int64_t sum = sOtherBytesInUse;
    for (const ThreadCache* cache = sFirstCache; cache != nullptr; cache = cache->mpNextCache)
        sum += cache->mBytesInUse.load(std::memory_order_relaxed);
    return sum > 0 ? static_cast<size_t>(sum) : 0;
}

uint32_t StringPool::GetLocksTakenByThisThread()
{
    return tLocksTaken;
}

bool StringPool::Contains(const void* pointer)
{
    return InRegion(pointer);
}
