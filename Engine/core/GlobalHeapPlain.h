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

namespace GlobalHeapPlain {

// A thread's count of live bytes, on a line no other thread writes.
struct alignas(64) CountSlot {
    std::atomic<int64_t> mBytes{0};
    std::atomic<bool> mTaken{false};
};

// True once the budget is computed, while no refuse hook is set and the
// usable size of a block can be read from malloc's header.
extern constinit std::atomic<bool> gPlainAlloc;
// Initial-exec: a fixed offset from the thread pointer even when the engine
// is built position-independent, never a call to look the variable up.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local CountSlot* tSlot;

// Takes a slot for the thread, or adds to the shared count.
void AddBytesSlow(int64_t bytes);

inline void AddBytes(int64_t bytes)
{
    if (CountSlot* slot = tSlot) {
        // Only this thread writes the slot; readers load it whole.
        slot->mBytes.store(slot->mBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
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
// handler, the allocation error).
inline void* NewBlock(size_t size)
{
    if (void* p = Alloc(size != 0 ? size : 1)) [[likely]]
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
