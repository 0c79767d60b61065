// A two-level segregated-fit allocator over one caller-given memory range:
// constant-time allocate and free, no memory of its own beyond the range.
// Not thread-safe; callers that share a heap lock around it.
#pragma once

#include <cstddef>
#include <cstring>

class RangeHeap {
public:
    // Places the heap's control structure at the start of [memory, memory + bytes)
    // and makes the rest of the range available. Returns null when the range is
    // too small or badly aligned for the control structure and one block.
    static RangeHeap* Create(void* memory, size_t bytes);

    // Size of the control structure that Create places in the range.
    static size_t Overhead();

    // Ends the heap; the range belongs to the caller again.
    void Destroy();

    void* Alloc(size_t size);                       // null when no block fits
    void* AllocAligned(size_t size, size_t align);  // align: a power of two
    void* Realloc(void* block, size_t size);        // null: the old block is kept
    void Free(void* block);                         // null is ignored

    // Usable size of a block of this heap (0 for null): the size word just
    // before the payload, without its flag bits. Inline: the string pool asks
    // on every free.
    static size_t BlockSize(const void* block)
    {
        if (block == nullptr)
            return 0;
        size_t sizeFlags;
        std::memcpy(&sizeFlags, static_cast<const char*>(block) - sizeof(size_t), sizeof(sizeFlags));
        return sizeFlags & ~kSizeFlagBits;
    }

    bool Contains(const void* p) const;

private:
    struct Block;
    static constexpr size_t kSizeFlagBits = 15;

    // Free lists: first level by power of two, second level splits each
    // power-of-two span into kSlCount equal classes. Blocks below
    // 2^(kSlLog2 + 4) all sit in first level 0, one class per 16 bytes.
    static constexpr unsigned kSlLog2 = 5;
    static constexpr unsigned kSlCount = 1u << kSlLog2;
    // Blocks stay below 2^kMaxBlockLog2 bytes (a larger range keeps only its
    // front part), so the first-level map fits one 32-bit word.
    static constexpr unsigned kMaxBlockLog2 = 40;
    static constexpr unsigned kFlCount = kMaxBlockLog2 - (kSlLog2 + 4) + 1;

    RangeHeap() = default;

    void InsertFree(Block* block);
    void RemoveFree(Block* block);
    Block* FindFree(size_t size);
    Block* MergeWithNext(Block* block);
    void SplitTail(Block* block, size_t size);
    Block* UsedBlock(const void* payload) const;

    alignas(16) unsigned mFlMap = 0;
    unsigned mSlMap[kFlCount] = {};
    Block* mpFree[kFlCount][kSlCount] = {};
    const char* mpRangeBegin = nullptr;
    const char* mpRangeEnd = nullptr;
};
