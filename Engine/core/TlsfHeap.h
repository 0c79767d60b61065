// A heap over one caller-given memory range. The script host keeps its small
// blocks in one (5 MB) and falls back to the global heap when it is full.
#pragma once

#include <cstddef>
#include <cstdint>

class RangeHeap;

class TlsfHeap {
public:
    // Counted for every live block on top of its usable size.
    static constexpr uint32_t kBlockOverhead = 16;

    TlsfHeap() {}
    ~TlsfHeap() {}

    // Makes [first, last) a heap. False when the range cannot hold one.
    bool Initialize(int32_t id, void* first, void* last);

    void* Alloc(size_t size);
    void* AllocAligned(size_t size, size_t alignment);
    void* Realloc(void* block, size_t size);
    void Free(void* block);

    size_t GetBlockSize(const void* block) const;
    uint32_t GetBytesUsed() const { return mBytesUsed; }
    float GetPercentUsed() const { return GetPercentUsedAt(mBytesUsed); }
    // The fraction GetPercentUsed answers with that many bytes in use.
    float GetPercentUsedAt(uint32_t bytes) const;
    bool Contains(const void* p) const;

    int32_t GetId() const { return mId; }
    size_t GetSize() const { return mSize; }

private:
    int32_t mId = 0;
    RangeHeap* mpPool = nullptr;
    char* mpStart = nullptr;
    char* mpEnd = nullptr;
    size_t mSize = 0;
    uint32_t mBytesUsed = 0;
};
