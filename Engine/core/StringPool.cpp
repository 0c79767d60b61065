#include "core/StringPool.h"

#include "core/GlobalHeap.h"
#include "platform/os/CriticalSection.h"
#include "platform/rangeheap/RangeHeap.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace {

// Each thread keeps the small buffers it frees in lists by size class and
// hands them out again without the lock. A list that grows past four batches
// gives one batch to a shared list of its class, and an empty list takes a
// batch from there (or a fresh batch from the region): the lock is taken once
// a batch, however many buffers a thread holds at once, and not at all by a
// thread that keeps up to four batches of one size alive and lets them go
// (the lock's holder can lose its core on a busy machine, and every other
// thread then waits). A buffer freed by
// another thread than the one that took it simply joins the freeing thread's
// lists.
//
// Classes: 16-byte steps up to 512 bytes, then four per power of two up to
// 8 KB. A request is rounded up to its class, so the buffer comes back to it.
constexpr size_t kSmallClasses = 32;
constexpr size_t kClassCount = kSmallClasses + 16;
constexpr size_t kMaxCachedSize = 8192;
constexpr size_t kMaxCachedBytes = 64 * 1024;
// A batch is about this many bytes of its class, 2 to 32 buffers.
constexpr size_t kBatchBytes = 4096;
constexpr uint32_t kMaxBatch = 32;
// Beyond this the shared lists give batches back to the region, so buffers
// of one class left over after a peak do not starve the others.
constexpr size_t kMaxSharedBytes = 512 * 1024;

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
    void* mpHeads[kClassCount];
    uint32_t mCounts[kClassCount];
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
// Under the lock: per class, a stack of whole batches. A batch's buffers are
// linked through their first word; its first buffer's second word links the
// next batch (every buffer holds at least 16 bytes).
constinit void* sSharedBatches[kClassCount] = {};
constinit size_t sSharedBytes = 0;

constinit thread_local ThreadCache tCache{};
constinit thread_local CacheState tCacheState = eNoCacheYet;

alignas(CriticalSection) constinit unsigned char sLockStorage[sizeof(CriticalSection)] = {};

CriticalSection& Lock()
{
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

void DropLists(ThreadCache& cache, uint32_t generation)
{
    for (size_t c = 0; c < kClassCount; ++c) {
        cache.mpHeads[c] = nullptr;
        cache.mCounts[c] = 0;
    }
    cache.mCachedBytes = 0;
    cache.mGeneration = generation;
}

// Under the lock: the cached buffers go back to the region.
void ReturnLists(ThreadCache& cache)
{
    if (cache.mGeneration == sGeneration.load(std::memory_order_relaxed) && sPool != nullptr) {
        for (void* head : cache.mpHeads) {
            while (head != nullptr) {
                void* next = *static_cast<void**>(head);
                sPool->Free(head);
                head = next;
            }
        }
    }
    DropLists(cache, cache.mGeneration);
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
    return cache->mCachedBytes + ClassSize(c) <= kMaxCachedBytes && cache->mCounts[c] < 4 * kBatches.mCount[c];
}

// Takes a batch off the front of a list that holds at least one.
void* TakeBatch(ThreadCache* cache, size_t c)
{
    const uint32_t count = kBatches.mCount[c];
    void* first = cache->mpHeads[c];
    void* last = first;
    for (uint32_t i = 1; i < count; ++i)
        last = *static_cast<void**>(last);
    cache->mpHeads[c] = *static_cast<void**>(last);
    *static_cast<void**>(last) = nullptr;
    cache->mCounts[c] -= count;
    cache->mCachedBytes -= count * ClassSize(c);
    return first;
}

// Under the lock.
void ShareBatch(void* batch, size_t c, uint32_t generation)
{
    if (generation != sGeneration.load(std::memory_order_relaxed) || sPool == nullptr)
        return; // its region is gone
    const size_t bytes = kBatches.mCount[c] * ClassSize(c);
    if (sSharedBytes + bytes > kMaxSharedBytes) {
        while (batch != nullptr) {
            void* next = *static_cast<void**>(batch);
            sPool->Free(batch);
            batch = next;
        }
        return;
    }
    static_cast<void**>(batch)[1] = sSharedBatches[c];
    sSharedBatches[c] = batch;
    sSharedBytes += bytes;
}

// Under the lock, with the thread's list of the class empty.
void* AdoptSharedBatch(ThreadCache* cache, size_t c)
{
    void* batch = sSharedBatches[c];
    if (batch == nullptr)
        return nullptr;
    const uint32_t count = kBatches.mCount[c];
    sSharedBatches[c] = static_cast<void**>(batch)[1];
    sSharedBytes -= count * ClassSize(c);
    cache->mpHeads[c] = batch;
    cache->mCounts[c] = count;
    cache->mCachedBytes += count * ClassSize(c);
    return HandOut(cache, c, batch);
}

// A thread's miss, or a request it does not keep (cache null or c not a
// class): the lock, the shared lists and the region. Kept out of line so
// that the common paths stay short.
[[gnu::noinline]] void* AllocLocked(ThreadCache* cache, size_t c, size_t bytes)
{
    CriticalSectionLock lock(Lock());
    if (sRegion.load(std::memory_order_relaxed) == nullptr)
        CreateRegion();
    if (sPool != nullptr) {
        if (c < kClassCount) {
            if (void* p = AdoptSharedBatch(cache, c))
                return p;
        }
        if (void* p = sPool->Alloc(bytes)) {
            // A batch of the class while the lock is held. They lie next to
            // each other, and the one handed out is the last: the buffer this
            // thread keeps reusing borders on its own, so threads do not
            // write into each other's cache lines.
            if (c < kClassCount) {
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

// A region buffer the thread's lists have no room for (or a thread without
// lists): a batch of its class moves to the shared list, or it goes back to
// the region.
[[gnu::noinline]] void FreeLocked(ThreadCache* cache, void* pointer, size_t size)
{
    void* batch = nullptr;
    size_t c = 0;
    if (cache != nullptr && size >= ClassSize(0) && size <= kMaxCachedSize) {
        c = ClassOfBlock(size);
        if (cache->mCounts[c] >= kBatches.mCount[c])
            batch = TakeBatch(cache, c);
        if (HasRoom(cache, c)) {
            Keep(cache, pointer, c);
            if (batch == nullptr)
                return;
            pointer = nullptr;
        }
    }
    CriticalSectionLock lock(Lock());
    if (batch != nullptr)
        ShareBatch(batch, c, cache->mGeneration);
    if (pointer != nullptr) {
        if (cache == nullptr)
            AddBytes(nullptr, -static_cast<int64_t>(size));
        sPool->Free(pointer);
    }
}

} // namespace

void* StringPool::Alloc(size_t bytes)
{
    ThreadCache* cache = CurrentCache();
    if (cache != nullptr && bytes <= kMaxCachedSize) {
        const size_t c = ClassOfRequest(bytes);
        if (void* p = cache->mpHeads[c])
            return HandOut(cache, c, p);
        return AllocLocked(cache, c, ClassSize(c));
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
    FreeLocked(cache, pointer, size);
}

void StringPool::Release()
{
    CriticalSectionLock lock(Lock());
    char* region = sRegion.load(std::memory_order_relaxed);
    if (region == nullptr)
        return;
    // Every thread's lists belong to this region: they lapse with it.
    sGeneration.fetch_add(1, std::memory_order_relaxed);
    sPool->Destroy();
    GlobalHeap::Free(region);
    sPool = nullptr;
    sRegion.store(nullptr, std::memory_order_release);
    sOtherBytesInUse = 0;
    for (void*& batches : sSharedBatches)
        batches = nullptr;
    sSharedBytes = 0;
    for (ThreadCache* cache = sFirstCache; cache != nullptr; cache = cache->mpNextCache)
        cache->mBytesInUse.store(0, std::memory_order_relaxed);
}

size_t StringPool::GetBytesInUse()
{
    CriticalSectionLock lock(Lock());
    int64_t sum = sOtherBytesInUse;
    for (const ThreadCache* cache = sFirstCache; cache != nullptr; cache = cache->mpNextCache)
        sum += cache->mBytesInUse.load(std::memory_order_relaxed);
    return sum > 0 ? static_cast<size_t>(sum) : 0;
}

bool StringPool::Contains(const void* pointer)
{
    return InRegion(pointer);
}
