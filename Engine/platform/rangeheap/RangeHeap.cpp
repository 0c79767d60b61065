// Two-level segregated fit over one range. Layout of the range:
//   [RangeHeap][block][block]...[end marker]
// Every block starts with a 16-byte header (previous physical block, payload
// size with the free flag in bit 0) and its payload follows at a 16-byte
// boundary. A free block keeps its free-list links in the first 16 payload
// bytes. Free neighbours are always merged, so no two free blocks touch.
#include "platform/rangeheap/RangeHeap.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr size_t kAlign = 16;
constexpr size_t kHeader = 16;
constexpr size_t kMinPayload = 16;
constexpr size_t kMinBlock = kHeader + kMinPayload;
constexpr size_t kFreeFlag = 1;
constexpr size_t kFlagMask = kAlign - 1;

struct SizeClass {
    unsigned fl;
    unsigned sl;
};

}  // namespace

struct RangeHeap::Block {
    Block* mpPrevPhys;   // null for the first block
    size_t mSizeFlags;
    Block* mpNextFree;   // the two links exist in free blocks only
    Block* mpPrevFree;

    // Below this size first level 0 holds one class per 16 bytes.
    static constexpr unsigned kSmallLog2 = kSlLog2 + 4;
    static constexpr size_t kSmallLimit = size_t(1) << kSmallLog2;
    static constexpr size_t kMaxSize = (size_t(1) << kMaxBlockLog2) - kAlign;

    size_t Size() const { return mSizeFlags & ~kFlagMask; }
    bool IsFree() const { return (mSizeFlags & kFreeFlag) != 0; }
    char* Payload() { return reinterpret_cast<char*>(this) + kHeader; }
    Block* Next() { return At(Payload() + Size()); }

    static Block* At(void* p) { return static_cast<Block*>(p); }
    static Block* OfPayload(const void* payload) {
        return At(const_cast<char*>(static_cast<const char*>(payload)) - kHeader);
    }

    static SizeClass ClassOf(size_t size) {
        if (size < kSmallLimit) return {0, unsigned(size / kAlign)};
        unsigned top = unsigned(std::bit_width(size)) - 1;
        unsigned sl = unsigned(size >> (top - kSlLog2)) ^ kSlCount;
        return {top - kSmallLog2 + 1, sl};
    }

    // Rounds up to the next class boundary, so that every block listed in
    // the resulting class is large enough.
    static size_t RoundToClass(size_t size) {
        if (size < kSmallLimit) return size;
        unsigned top = unsigned(std::bit_width(size)) - 1;
        return size + (size_t(1) << (top - kSlLog2)) - 1;
    }

    // Requests become whole 16-byte units of at least the link size;
    // 0 means the request can never be served.
    static size_t Adjust(size_t size) {
        if (size > kMaxSize) return 0;
        size_t adjusted = (size + kAlign - 1) & ~(kAlign - 1);
        return adjusted < kMinPayload ? kMinPayload : adjusted;
    }

    static void CheckLayout() {
        static_assert(offsetof(Block, mpNextFree) == kHeader);
        static_assert(sizeof(Block) - kHeader == kMinPayload);
        static_assert(sizeof(RangeHeap) % kAlign == 0);
        static_assert(kFlCount <= 32 && kSlCount <= 32);
        static_assert(kFlCount == kMaxBlockLog2 - kSmallLog2 + 1);
    }
};

RangeHeap* RangeHeap::Create(void* memory, size_t bytes) {
    // BlockSize (in the header) reads the size word just before the payload.
    static_assert(offsetof(Block, mSizeFlags) + sizeof(size_t) == kHeader);
    static_assert(kFlagMask == kSizeFlagBits);

    uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    if (memory == nullptr || start % kAlign != 0) return nullptr;
    if (bytes < Overhead() + kHeader + kMinBlock || bytes > UINTPTR_MAX - start) return nullptr;

    RangeHeap* heap = new (memory) RangeHeap();
    char* base = static_cast<char*>(memory);
    size_t pool = (bytes - Overhead()) & ~(kAlign - 1);
    size_t firstSize = pool - 2 * kHeader;
    // Ranges beyond the largest block size keep only their front part.
    if (firstSize > Block::kMaxSize) firstSize = Block::kMaxSize;

    Block* first = Block::At(base + Overhead());
    first->mpPrevPhys = nullptr;
    first->mSizeFlags = firstSize | kFreeFlag;
    Block* end = first->Next();
    end->mpPrevPhys = first;
    end->mSizeFlags = 0;  // a used block of size 0: merging stops here

    heap->mpRangeBegin = base;
    heap->mpRangeEnd = end->Payload();
    heap->InsertFree(first);
    return heap;
}

size_t RangeHeap::Overhead() { return sizeof(RangeHeap); }

void RangeHeap::Destroy() {
    // Nothing is held outside the range itself.
}

void RangeHeap::InsertFree(Block* block) {
    SizeClass c = Block::ClassOf(block->Size());
    Block*& head = mpFree[c.fl][c.sl];
    block->mpPrevFree = nullptr;
    block->mpNextFree = head;
    if (head) head->mpPrevFree = block;
    head = block;
    mSlMap[c.fl] |= 1u << c.sl;
    mFlMap |= 1u << c.fl;
}

void RangeHeap::RemoveFree(Block* block) {
    SizeClass c = Block::ClassOf(block->Size());
    Block* next = block->mpNextFree;
    Block* prev = block->mpPrevFree;
    if (next) next->mpPrevFree = prev;
    if (prev) {
        prev->mpNextFree = next;
        return;
    }
    mpFree[c.fl][c.sl] = next;
    if (next == nullptr) {
        mSlMap[c.fl] &= ~(1u << c.sl);
        if (mSlMap[c.fl] == 0) mFlMap &= ~(1u << c.fl);
    }
}

RangeHeap::Block* RangeHeap::FindFree(size_t size) {
    SizeClass want = Block::ClassOf(Block::RoundToClass(size));
    if (want.fl < kFlCount) {
        unsigned slMap = mSlMap[want.fl] & (~0u << want.sl);
        unsigned fl = want.fl;
        if (slMap == 0) {
            uint64_t flMap = mFlMap & (~uint64_t(0) << (want.fl + 1));
            if (flMap != 0) {
                fl = unsigned(std::countr_zero(flMap));
                slMap = mSlMap[fl];
            }
        }
        if (slMap != 0) return mpFree[fl][std::countr_zero(slMap)];
    }
    // The request's own class may still hold a block that fits; looking at its
    // head keeps the search constant-time and lets a lone free block be taken
    // whole.
    SizeClass own = Block::ClassOf(size);
    Block* head = mpFree[own.fl][own.sl];
    return head && head->Size() >= size ? head : nullptr;
}

RangeHeap::Block* RangeHeap::MergeWithNext(Block* block) {
    Block* next = block->Next();
    if (!next->IsFree()) return block;
    RemoveFree(next);
    block->mSizeFlags += kHeader + next->Size();
    block->Next()->mpPrevPhys = block;
    return block;
}

// Cuts `block` (not on a free list) down to `size` payload bytes when the rest
// can hold a block of its own; the rest goes back as free.
void RangeHeap::SplitTail(Block* block, size_t size) {
    size_t rest = block->Size() - size;
    if (rest < kMinBlock) return;
    Block* tail = Block::At(block->Payload() + size);
    tail->mpPrevPhys = block;
    tail->mSizeFlags = (rest - kHeader) | kFreeFlag;
    block->mSizeFlags = size | (block->mSizeFlags & kFlagMask);
    tail->Next()->mpPrevPhys = tail;
    InsertFree(MergeWithNext(tail));
}

// Header of a live block of this heap, or null for pointers that cannot be one.
RangeHeap::Block* RangeHeap::UsedBlock(const void* payload) const {
    const char* p = static_cast<const char*>(payload);
    const char* firstPayload = mpRangeBegin + Overhead() + kHeader;
    if (p < firstPayload || p >= mpRangeEnd || reinterpret_cast<uintptr_t>(p) % kAlign != 0)
        return nullptr;
    Block* block = Block::OfPayload(payload);
    return block->IsFree() ? nullptr : block;
}

void* RangeHeap::Alloc(size_t size) {
    size_t adjusted = Block::Adjust(size);
    if (adjusted == 0) return nullptr;
    Block* block = FindFree(adjusted);
    if (block == nullptr) return nullptr;
    RemoveFree(block);
    block->mSizeFlags &= ~kFreeFlag;
    SplitTail(block, adjusted);
    return block->Payload();
}

void* RangeHeap::AllocAligned(size_t size, size_t align) {
    if (align == 0 || (align & (align - 1)) != 0) return nullptr;
    if (align <= kAlign) return Alloc(size);
    size_t adjusted = Block::Adjust(size);
    if (adjusted == 0 || align > Block::kMaxSize) return nullptr;

    // A gap in front of the aligned payload must either be empty or hold a
    // free block of its own, so it can need up to align + 16 bytes.
    size_t need = adjusted + align + kHeader;
    if (need > Block::kMaxSize) return nullptr;
    Block* block = FindFree(need);
    if (block == nullptr) return nullptr;
    RemoveFree(block);

    uintptr_t payload = reinterpret_cast<uintptr_t>(block->Payload());
    uintptr_t aligned = (payload + align - 1) & ~uintptr_t(align - 1);
    if (aligned != payload && aligned - payload < kMinBlock)
        aligned = (payload + kMinBlock + align - 1) & ~uintptr_t(align - 1);
    size_t gap = aligned - payload;
    if (gap != 0) {
        // The block before was not free (free neighbours are merged), so the
        // front piece goes straight onto a free list.
        Block* used = Block::At(block->Payload() + gap - kHeader);
        used->mpPrevPhys = block;
        used->mSizeFlags = block->Size() - gap;
        used->Next()->mpPrevPhys = used;
        block->mSizeFlags = (gap - kHeader) | kFreeFlag;
        InsertFree(block);
        block = used;
    } else {
        block->mSizeFlags &= ~kFreeFlag;
    }
    SplitTail(block, adjusted);
    return block->Payload();
}

void* RangeHeap::Realloc(void* block, size_t size) {
    if (block == nullptr) return Alloc(size);
    Block* b = UsedBlock(block);
    if (b == nullptr) return nullptr;
    if (size == 0) {
        Free(block);
        return nullptr;
    }
    size_t adjusted = Block::Adjust(size);
    if (adjusted == 0) return nullptr;

    size_t current = b->Size();
    if (adjusted > current) {
        Block* next = b->Next();
        if (!next->IsFree() || current + kHeader + next->Size() < adjusted) {
            void* moved = Alloc(size);
            if (moved == nullptr) return nullptr;
            std::memcpy(moved, block, current);
            Free(block);
            return moved;
        }
        MergeWithNext(b);
    }
    SplitTail(b, adjusted);
    return block;
}

void RangeHeap::Free(void* block) {
    Block* b = UsedBlock(block);
    if (b == nullptr) return;
    b->mSizeFlags |= kFreeFlag;
    Block* prev = b->mpPrevPhys;
    if (prev && prev->IsFree()) {
        RemoveFree(prev);
        prev->mSizeFlags += kHeader + b->Size();
        prev->Next()->mpPrevPhys = prev;
        b = prev;
    }
    InsertFree(MergeWithNext(b));
}


bool RangeHeap::Contains(const void* p) const {
    const char* c = static_cast<const char*>(p);
    return c >= mpRangeBegin && c < mpRangeEnd;
}
