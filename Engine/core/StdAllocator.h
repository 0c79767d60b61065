// StdAllocator<T>: the allocator of the engine's standard containers. Every
// node, block and head node comes from the global heap and goes back there.
#pragma once

#include "core/GlobalHeap.h"

#include <cstddef>
#include <new>

template <class T>
class StdAllocator {
    static_assert(alignof(T) <= alignof(std::max_align_t), "global heap blocks are not aligned for T");

public:
    using value_type = T;

    StdAllocator() noexcept = default;
    template <class U>
    StdAllocator(const StdAllocator<U>&) noexcept
    {
    }

    // The standard containers cannot take a null block, so a failed request
    // raises the standard library's allocation error rather than returning one.
    T* allocate(size_t count)
    {
        if (count > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void* block = GlobalHeap::Alloc(count * sizeof(T));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* block, size_t) noexcept { GlobalHeap::Free(block); }

    template <class U>
    friend bool operator==(const StdAllocator&, const StdAllocator<U>&) noexcept
    {
        return true;
    }
};
