#include "core/GlobalHeap.h"

#include "platform/os/OsMemory.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// constinit: usable by allocations made during static initialisation, before
// any constructor of ours has run.
constinit std::atomic<uint64_t> sBytesInUse{0};
constinit std::atomic<uint32_t> sMaxSize{0};
constinit std::atomic<int64_t> sVideoBytes{0};
constinit std::atomic<GlobalHeap::RefuseHook> sRefuseHook{nullptr};

constexpr uint32_t kMinBudget = 0x20000000; // 512 MB
constexpr uint32_t kMaxBudget = 0x40000000; // 1 GB

inline void EnsureBudget()
{
    if (sMaxSize.load(std::memory_order_relaxed) == 0)
        GlobalHeap::ComputeMaxSize();
}

uint32_t Saturate(uint64_t v)
{
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

} // namespace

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
    uint32_t budget = BudgetForPhysicalMemory(OS::GetPhysicalMemorySize());
    uint32_t expected = 0;
    sMaxSize.compare_exchange_strong(expected, budget, std::memory_order_acq_rel);
}

void GlobalHeap::SetRefuseHook(RefuseHook hook)
{
    sRefuseHook.store(hook);
}

void* GlobalHeap::Alloc(size_t size)
{
    EnsureBudget();
    RefuseHook hook = sRefuseHook.load(std::memory_order_relaxed);
    if (hook != nullptr && hook(size))
        return nullptr;
    void* p = std::malloc(size);
    if (p)
        sBytesInUse.fetch_add(OS::GetUsableBlockSize(p), std::memory_order_relaxed);
    return p;
}

void* GlobalHeap::Realloc(void* block, size_t size)
{
    EnsureBudget();
    size_t old = OS::GetUsableBlockSize(block);
    void* p = std::realloc(block, size);
    if (p) {
        sBytesInUse.fetch_add(OS::GetUsableBlockSize(p), std::memory_order_relaxed);
        sBytesInUse.fetch_sub(old, std::memory_order_relaxed);
    } else if (size == 0 && block) {
        // realloc(p, 0) freed the block.
        sBytesInUse.fetch_sub(old, std::memory_order_relaxed);
    }
    return p;
}

void GlobalHeap::Free(void* block)
{
    EnsureBudget();
    if (!block)
        return;
    sBytesInUse.fetch_sub(OS::GetUsableBlockSize(block), std::memory_order_relaxed);
    std::free(block);
}

size_t GlobalHeap::GetBlockSize(const void* block)
{
    return OS::GetUsableBlockSize(block);
}

uint32_t GlobalHeap::GetBytesInUse()
{
    EnsureBudget();
    return Saturate(sBytesInUse.load(std::memory_order_relaxed));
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
    return Saturate(sBytesInUse.load(std::memory_order_relaxed) + VideoMemory::GetBytesInUse());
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
    return v <= 0 ? 0 : Saturate(static_cast<uint64_t>(v));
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

// Engine-wide operator new and delete go through the global heap, so every
// allocation is counted against the budget.
namespace {

void* NewBlock(size_t size)
{
    if (size == 0)
        size = 1;
    for (;;) {
        if (void* p = GlobalHeap::Alloc(size))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* NewAlignedBlock(size_t size, std::align_val_t align)
{
    size_t a = static_cast<size_t>(align);
    if (a <= alignof(std::max_align_t))
        return NewBlock(size);
    size_t rounded = (size + a - 1) & ~(a - 1);
    if (rounded == 0)
        rounded = a;
    for (;;) {
        if (void* p = std::aligned_alloc(a, rounded)) {
            // Counted like any other block, so Free can subtract it.
            sBytesInUse.fetch_add(OS::GetUsableBlockSize(p), std::memory_order_relaxed);
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

} // namespace

void* operator new(size_t size) { return NewBlock(size); }
void* operator new[](size_t size) { return NewBlock(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try { return NewBlock(size); } catch (...) { return nullptr; }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try { return NewBlock(size); } catch (...) { return nullptr; }
}
void* operator new(size_t size, std::align_val_t align) { return NewAlignedBlock(size, align); }
void* operator new[](size_t size, std::align_val_t align) { return NewAlignedBlock(size, align); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    try { return NewAlignedBlock(size, align); } catch (...) { return nullptr; }
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    try { return NewAlignedBlock(size, align); } catch (...) { return nullptr; }
}

void operator delete(void* p) noexcept { GlobalHeap::Free(p); }
void operator delete[](void* p) noexcept { GlobalHeap::Free(p); }
void operator delete(void* p, size_t) noexcept { GlobalHeap::Free(p); }
void operator delete[](void* p, size_t) noexcept { GlobalHeap::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { GlobalHeap::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { GlobalHeap::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { GlobalHeap::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { GlobalHeap::Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { GlobalHeap::Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { GlobalHeap::Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { GlobalHeap::Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { GlobalHeap::Free(p); }
