// The one heap behind every engine allocation, with the running count of the
// bytes its live blocks occupy and the memory budget the object cache keeps to.
#pragma once

#include <cstddef>
#include <cstdint>

class GlobalHeap {
public:
    static void* Alloc(size_t size);
    static void* Alloc(size_t size, const char* tag) { return Alloc(size); }
    // A block at a multiple of alignment (a power of two), freed with Free.
    static void* AllocAligned(size_t size, size_t alignment);
    static void* Realloc(void* block, size_t size);
    static void Free(void* block);
    // What the engine's operator new does: Alloc, calling the new-handler
    // until it succeeds or throwing std::bad_alloc. Never null.
    static void* NewBlock(size_t size);
    static void* NewAlignedBlock(size_t size, size_t alignment);

    // For tests of what a failed allocation does: while set, Alloc answers
    // null for every size the hook refuses. Null removes it.
    using RefuseHook = bool (*)(size_t size);
    static void SetRefuseHook(RefuseHook hook);

    // Usable size of a live block (what the counter adds for it); 0 for null.
    static size_t GetBlockSize(const void* block);

    // Sum of the usable sizes of all live blocks. The count is kept in 64 bits
    // and saturates here, so a 64-bit process above 4 GB cannot wrap it to a
    // small figure. Each thread counts its own allocations and this sums the
    // threads' counts: exact when no other thread allocates or frees during
    // the call; otherwise off by at most the bytes the other threads allocate
    // or free meanwhile (a thread ending during the call may count twice for
    // that moment). The memory budget's rule reads the sum with that bound.
    static uint32_t GetBytesInUse();
    static uint32_t GetMaxSize();
    static void ComputeMaxSize();

    // Physical memory minus 1 GB, clamped to [512 MB, 1 GB].
    static uint32_t BudgetForPhysicalMemory(uint64_t physicalBytes);

    // Memory figures: video memory counts against the heap budget.
    static uint32_t GetTotalMemory();
    static uint32_t GetUsedMemory();
    static int64_t GetFreeMemory();
};

// The global count of video bytes that render resources hold. Render resources
// add their size when created or resized and subtract it when destroyed.
namespace VideoMemory {
void Add(int64_t bytes);
uint32_t GetBytesInUse();
} // namespace VideoMemory

// Where some data (vertex sample buffers) chooses to keep its buffer.
class IZ4Allocator {
public:
    virtual void* Alloc(size_t size) = 0;
    virtual void Free(void* block) = 0;

protected:
    ~IZ4Allocator() = default;
};

class Z4HeapAllocator final : public IZ4Allocator {
public:
    void* Alloc(size_t size) override { return GlobalHeap::Alloc(size); }
    void Free(void* block) override { GlobalHeap::Free(block); }
    static Z4HeapAllocator sInstance;
};

class Z4NullAllocator final : public IZ4Allocator {
public:
    void* Alloc(size_t) override { return nullptr; }
    void Free(void*) override {}
    static Z4NullAllocator sInstance;
};

// Memory categories; they only name memory in diagnostics.
enum AllocType : int32_t {
    eErrorAlloc = -1,
    eLuaAlloc = 0,
    eGraphicsAlloc,
    eTextureAlloc,
    eEffectAlloc,
    eMeshAlloc,
    eContainerAlloc,
    ePoolAlloc,
    eStringAlloc,
    eCachedResource,
    eAnimation,
    eAudio,
    eChore,
    eSceneAlloc,
    eDlgAlloc,
    ePropertySet,
    eSkeletonAlloc,
    eFontAlloc,
    eLanguageAlloc,
    eInputMapperAlloc,
    eActingAlloc,
    eMiscAlloc,
    eOverhead,
};

const char* GetAllocTypeName(int32_t type);
