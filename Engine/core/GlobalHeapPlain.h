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

// Initial-exec: a fixed offset from the thread pointer even when the engine
// is built position-independent, never a call to look the variable up.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local ThreadCount tCount;
// The plain path's one test: set while the thread's count is listed, the
// budget is computed, no refuse hook is set and the usable size of a block
// can be read from malloc's header. Written under the counts' lock, by the
// thread when it lists its count and, for every listed count, by whoever
// changes one of those conditions. A variable of its own rather than a member
// of the count: operator new then keeps nothing but the size across malloc.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local std::atomic<bool> tPlain;

// Lists the thread's count, or adds to the shared count.
void AddBytesSlow(int64_t bytes);
// Free off the plain path: the count from the C library's usable size.
void FreeSlow(void* block);

inline bool IsPlain()
{
    return tPlain.load(std::memory_order_relaxed);
}

// Only this thread writes its count; readers load it whole.
inline void AddListedBytes(int64_t bytes)
{
    tCount.mBytes.store(tCount.mBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
}

inline void AddBytes(int64_t bytes)
{
    if (tCount.mbListed) [[likely]] {
        AddListedBytes(bytes);
        return;
    }
    AddBytesSlow(bytes);
}

// Null when the plain path does not apply or malloc has no room: the caller
// takes the heap's full path then.
inline void* Alloc(size_t size)
{
    if (!IsPlain()) [[unlikely]]
        return nullptr;
    void* p = std::malloc(size);
    if (p) [[likely]]
        AddListedBytes(static_cast<int64_t>(OS::UsableSizeFromMallocHeader(p)));
    return p;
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
    if (IsPlain()) [[likely]] {
        AddListedBytes(-static_cast<int64_t>(OS::UsableSizeFromMallocHeader(block)));
        std::free(block);
        return;
    }
    FreeSlow(block);
}

} // namespace GlobalHeapPlain
