// PoolBlocks<Derived>: a base whose operator new and delete take Derived's
// blocks from the smallest general pool that holds one, else the global heap.
// For objects made and deleted by the thousand with the agents (their scene
// entries, their modules' key callbacks and per-agent parts): freed to the C
// runtime's heap, their cost grows with the count of small blocks it holds.
// As the pools, for the main thread only.
#pragma once

#include "core/GPool.h"
#include "core/GlobalHeap.h"

#include <cstddef>
#include <new>

template <class Derived>
struct PoolBlocks {
    static void* operator new(size_t size)
    {
        if (void* block = PoolBlock(size))
            return block;
        return GlobalHeap::NewBlock(size);
    }
    static void* operator new(size_t size, const std::nothrow_t&) noexcept
    {
        if (void* block = PoolBlock(size))
            return block;
        return GlobalHeap::Alloc(size);
    }
    // The pool tells its own blocks from the global heap's.
    static void operator delete(void* block)
    {
        GPoolAllocator<Derived>().deallocate(static_cast<Derived*>(block), 1);
    }
    static void operator delete(void* block, const std::nothrow_t&) { operator delete(block); }

private:
    // Null when the pool has no block, or for a larger class derived from
    // Derived, which would overrun Derived's block.
    static void* PoolBlock(size_t size) noexcept
    {
        return size == sizeof(Derived) ? GPoolBySize<Derived>::Alloc("PoolBlocks") : nullptr;
    }
};
