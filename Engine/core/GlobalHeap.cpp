#include "core/GlobalHeap.h"

#include "core/GlobalHeapPlain.h"
#include "platform/os/OsMemory.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

[[gnu::tls_model("initial-exec")]] constinit thread_local GlobalHeapPlain::ThreadCount GlobalHeapPlain::tCount;
[[gnu::tls_model("initial-exec")]] constinit thread_local std::atomic<bool> GlobalHeapPlain::tPlain{false};

namespace {

using GlobalHeapPlain::AddBytes;
using GlobalHeapPlain::ThreadCount;
using GlobalHeapPlain::tCount;
using GlobalHeapPlain::tPlain;

// The count of live bytes is kept per thread: each thread adds to a count in
// its own storage, and a reader sums the listed counts. Threads beyond the
// list's room, and threads whose count has been unlisted at their end, add
// to the shared count. A thread's count is signed: a thread may free what
// another allocated. The lock keeps a thread's end from freeing its count
// while a reader sums it; the threads' own additions never take it.
constexpr int kListedCounts = 128;

// constinit: usable by allocations made during static initialisation, before
// any constructor of ours has run.
constinit std::mutex sCountsLock;
// A listed count and its thread's plain-path flag.
struct Listed {
    ThreadCount* mpCount;
    std::atomic<bool>* mpPlain;
};
constinit Listed sListed[kListedCounts] = {};
constinit std::atomic<int64_t> sSharedBytes{0};
constinit std::atomic<uint32_t> sMaxSize{0};
constinit std::atomic<int64_t> sVideoBytes{0};
constinit std::atomic<GlobalHeap::RefuseHook> sRefuseHook{nullptr};
// The plain path applies: the budget is computed, no refuse hook is set and
// the usable size of a block can be read from malloc's header. Each listed
// count's thread holds a copy (tPlain).
constinit std::atomic<bool> sPlainAlloc{false};

enum CountState : uint8_t { eNotListedYet, eListed, eUnlisted };
[[gnu::tls_model("initial-exec")]] constinit thread_local CountState tCountState = eNotListedYet;

// At the thread's end its count moves to the shared count and leaves the
// list. Later frees on this thread (other thread-locals' destructors) go to
// the shared count.
struct CountRelease {
    ~CountRelease()
    {
        std::lock_guard<std::mutex> lock(sCountsLock);
        tPlain.store(false, std::memory_order_relaxed);
        tCount.mbListed = false;
        tCountState = eUnlisted;
        for (Listed& listed : sListed)
            if (listed.mpCount == &tCount)
                listed = Listed{};
        sSharedBytes.fetch_add(tCount.mBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
        tCount.mBytes.store(0, std::memory_order_relaxed);
    }
};

int64_t SumBytes()
{
    std::lock_guard<std::mutex> lock(sCountsLock);
    int64_t sum = sSharedBytes.load(std::memory_order_relaxed);
    for (const Listed& listed : sListed)
        if (listed.mpCount)
            sum += listed.mpCount->mBytes.load(std::memory_order_relaxed);
    return sum;
}

constexpr uint32_t kMinBudget = 0x20000000; // 512 MB
constexpr uint32_t kMaxBudget = 0x40000000; // 1 GB

inline void EnsureBudget()
{
    if (sMaxSize.load(std::memory_order_relaxed) == 0)
        GlobalHeap::ComputeMaxSize();
}

// Under the counts' lock: every listed thread's copy then ends as the last
// change left the conditions, and a thread listing its count meanwhile
// copies the new value.
void UpdatePlainAlloc()
{
    std::lock_guard<std::mutex> lock(sCountsLock);
    const bool plain = sMaxSize.load() != 0 && sRefuseHook.load() == nullptr && OS::gMallocHeaderReadable.load();
    sPlainAlloc.store(plain);
    for (const Listed& listed : sListed)
        if (listed.mpPlain)
            listed.mpPlain->store(plain, std::memory_order_relaxed);
}

inline void* CountedMalloc(size_t size)
{
    void* p = std::malloc(size);
    if (p)
        AddBytes(static_cast<int64_t>(OS::GetUsableBlockSize(p)));
    return p;
}

uint32_t Saturate(int64_t v)
{
    if (v <= 0)
        return 0;
    return v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

} // namespace

[[gnu::noinline]] void GlobalHeapPlain::AddBytesSlow(int64_t bytes)
{
    if (tCountState == eNotListedYet) {
        tCountState = eUnlisted;
        std::unique_lock<std::mutex> lock(sCountsLock);
        for (Listed& listed : sListed) {
            if (!listed.mpCount) {
                listed = Listed{&tCount, &tPlain};
                tCount.mBytes.store(bytes, std::memory_order_relaxed);
                tCount.mbListed = true;
                tPlain.store(sPlainAlloc.load(std::memory_order_relaxed), std::memory_order_relaxed);
                tCountState = eListed;
                lock.unlock();
                // Registers the release at the thread's end; outside the lock,
                // as it may allocate.
                static thread_local CountRelease tRelease;
                (void)&tRelease;
                return;
            }
        }
    }
    sSharedBytes.fetch_add(bytes, std::memory_order_relaxed);
}

[[gnu::noinline]] void GlobalHeapPlain::FreeSlow(void* block)
{
    AddBytes(-static_cast<int64_t>(OS::GetUsableBlockSize(block)));
    std::free(block);
}

Z4HeapAllocator Z4HeapAllocator::sInstance;
Z4NullAllocator Z4NullAllocator::sInstance;

uint32_t GlobalHeap::BudgetForPhysicalMemory(uint64_t physicalBytes)
{
    const uint64_t oneGB = 0x40000000ull;
    if (physicalBytes <= oneGB + kMinBudget)
        return kMinBudget;
    uint64_t budget = physicalBytes - oneGB;
    return budget >= kMaxBudget ? kMaxBudget : static_cast<uint32_t>(budget);
}

void GlobalHeap::ComputeMaxSize()
{
    if (sMaxSize.load(std::memory_order_acquire) != 0)
        return;
    OS::CheckMallocHeader();
    uint32_t budget = BudgetForPhysicalMemory(OS::GetPhysicalMemorySize());
    uint32_t expected = 0;
    sMaxSize.compare_exchange_strong(expected, budget, std::memory_order_acq_rel);
    UpdatePlainAlloc();
}

void GlobalHeap::SetRefuseHook(RefuseHook hook)
{
    sRefuseHook.store(hook);
    UpdatePlainAlloc();
}

void* GlobalHeap::Alloc(size_t size)
{
    if (void* p = GlobalHeapPlain::Alloc(size)) [[likely]]
        return p;
    EnsureBudget();
    RefuseHook hook = sRefuseHook.load(std::memory_order_relaxed);
    if (hook != nullptr && hook(size))
        return nullptr;
    return CountedMalloc(size);
}

void* GlobalHeap::AllocAligned(size_t size, size_t alignment)
{
    if (alignment <= alignof(std::max_align_t))
        return Alloc(size);
    EnsureBudget();
    RefuseHook hook = sRefuseHook.load(std::memory_order_relaxed);
    if (hook != nullptr && hook(size))
        return nullptr;
    void* p = OS::AllocAligned(size, alignment);
    if (p)
        AddBytes(static_cast<int64_t>(OS::GetUsableBlockSize(p)));
    return p;
}

void* GlobalHeap::Realloc(void* block, size_t size)
{
    EnsureBudget();
    size_t old = OS::GetUsableBlockSize(block);
    void* p = std::realloc(block, size);
    if (p) {
        AddBytes(static_cast<int64_t>(OS::GetUsableBlockSize(p)) - static_cast<int64_t>(old));
    } else if (size == 0 && block) {
        // realloc(p, 0) freed the block.
        AddBytes(-static_cast<int64_t>(old));
    }
    return p;
}

void GlobalHeap::Free(void* block)
{
    GlobalHeapPlain::Free(block);
}

size_t GlobalHeap::GetBlockSize(const void* block)
{
    return OS::GetUsableBlockSize(block);
}

uint32_t GlobalHeap::GetBytesInUse()
{
    EnsureBudget();
    return Saturate(SumBytes());
}

uint32_t GlobalHeap::GetMaxSize()
{
    EnsureBudget();
    return sMaxSize.load(std::memory_order_relaxed);
}

uint32_t GlobalHeap::GetTotalMemory()
{
    return GetMaxSize();
}

uint32_t GlobalHeap::GetUsedMemory()
{
    EnsureBudget();
    return Saturate(SumBytes() + VideoMemory::GetBytesInUse());
}

int64_t GlobalHeap::GetFreeMemory()
{
    return static_cast<int64_t>(GetTotalMemory()) - static_cast<int64_t>(GetUsedMemory());
}

void VideoMemory::Add(int64_t bytes)
{
    sVideoBytes.fetch_add(bytes, std::memory_order_relaxed);
}

uint32_t VideoMemory::GetBytesInUse()
{
    int64_t v = sVideoBytes.load(std::memory_order_relaxed);
    return Saturate(v);
}

const char* GetAllocTypeName(int32_t type)
{
    static const char* const kNames[] = {
        "eLuaAlloc",       "eGraphicsAlloc",    "eTextureAlloc", "eEffectAlloc",   "eMeshAlloc",
        "eContainerAlloc", "ePoolAlloc",        "eStringAlloc",  "eCachedResource", "eAnimation",
        "eAudio",          "eChore",            "eSceneAlloc",   "eDlgAlloc",      "ePropertySet",
        "eSkeletonAlloc",  "eFontAlloc",        "eLanguageAlloc", "eInputMapperAlloc", "eActingAlloc",
        "eMiscAlloc",      "eOverhead",
    };
    if (type == eErrorAlloc)
        return "eErrorAlloc";
    if (type >= 0 && type < static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0])))
        return kNames[type];
    return "Unknown alloc type";
}

namespace {

[[gnu::noinline]] void* NewBlockSlow(size_t size)
{
    for (;;) {
        if (void* p = GlobalHeap::Alloc(size))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

} // namespace

void* GlobalHeap::NewBlock(size_t size)
{
    if (size == 0)
        size = 1;
    if (void* p = GlobalHeapPlain::Alloc(size))
        return p;
    return NewBlockSlow(size);
}

void* GlobalHeap::NewAlignedBlock(size_t size, size_t a)
{
    if (a <= alignof(std::max_align_t))
        return NewBlock(size);
    for (;;) {
        if (void* p = GlobalHeap::AllocAligned(size, a))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

