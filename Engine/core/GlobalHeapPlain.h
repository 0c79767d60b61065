// The global heap's plain path, inline: while no budget check or refuse hook
// applies, a block is malloc's and its usable size is counted from malloc's
// header on a slot of the calling thread. For the heap itself and for the
// engine's operator new and delete, which take it without a call between
// them and malloc on every allocation and free.
#pragma once

#include "core/GlobalHeap.h"
#include "platform/os/OsMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// malloc and free called through the global offset table rather than a
// procedure linkage stub: one jump less on every allocation and free.
#if defined(__GNUC__) && !defined(__clang__)
extern "C" void* malloc(size_t size) noexcept __attribute__((noplt));
extern "C" void free(void* block) noexcept __attribute__((noplt));
#endif

namespace GlobalHeapPlain {

// A thread's count of live bytes, in the thread's own storage: the thread
// adds to it with a plain load and store at a fixed offset from the thread
// pointer, and a reader sums the listed counts (see GlobalHeap.cpp).
struct ThreadCount {
    std::atomic<int64_t> mBytes{0};
    // Set while the count is listed for readers; until then, and after the
    // thread's end has unlisted it, the thread adds to the shared count.
    bool mbListed = false;
};

// True once the budget is computed, while no refuse hook is set and the
// usable size of a block can be read from malloc's header.
extern constinit std::atomic<bool> gPlainAlloc;
// Initial-exec: a fixed offset from the thread pointer even when the engine
// is built position-independent, never a call to look the variable up.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local ThreadCount tCount;

// Lists the thread's count, or adds to the shared count.
void AddBytesSlow(int64_t bytes);

inline void AddBytes(int64_t bytes)
{
    if (tCount.mbListed) [[likely]] {
        // Only this thread writes its count; readers load it whole.
        tCount.mBytes.store(tCount.mBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
        return;
    }
    AddBytesSlow(bytes);
}

inline void* PlainMalloc(size_t size)
{
    void* p = std::malloc(size);
    if (p)
        AddBytes(static_cast<int64_t>(OS::UsableSizeFromMallocHeader(p)));
    return p;
}

// Null when the plain path does not apply or malloc has no room: the caller
// takes the heap's full path then.
inline void* Alloc(size_t size)
{
    if (gPlainAlloc.load(std::memory_order_relaxed)) [[likely]]
        return PlainMalloc(size);
    return nullptr;
}

// operator new's block: the plain path, else the heap's whole one (the new
// handler, the allocation error). The plain path is the C library's own
// malloc, whose malloc(0) is a unique block of the least size, as operator
// new's must be.
inline void* NewBlock(size_t size)
{
    if (void* p = Alloc(size)) [[likely]]
        return p;
    return GlobalHeap::NewBlock(size);
}

inline void Free(void* block)
{
    if (!block)
        return;
    AddBytes(-static_cast<int64_t>(OS::GetUsableBlockSize(block)));
    std::free(block);
}

} // namespace GlobalHeapPlain
