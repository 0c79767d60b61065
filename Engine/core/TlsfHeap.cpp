/*
 * Forwards requests to a pool built over the given range and keeps its own count of bytes in use.
 * The count starts at the pool's overhead and changes by each block's size as the pool reports it,
 * plus kBlockOverhead. Without a pool, allocations give null and Free does nothing.
 */
#include "core/TlsfHeap.h"

#include "platform/rangeheap/RangeHeap.h"

bool TlsfHeap::Initialize(int32_t id, void* first, void* last)
{
    mId = id;
    mpStart = static_cast<char*>(first);
    mpEnd = static_cast<char*>(last);
    mSize = (mpStart && mpEnd > mpStart) ? static_cast<size_t>(mpEnd - mpStart) : 0;
    mpPool = mSize ? RangeHeap::Create(mpStart, mSize) : nullptr;
    mBytesUsed = mpPool ? static_cast<uint32_t>(RangeHeap::Overhead()) : 0;
    return mpPool != nullptr;
}

void* TlsfHeap::Alloc(size_t size)
{
    if (!mpPool)
        return nullptr;
    void* p = mpPool->Alloc(size);
    if (p)
        mBytesUsed += static_cast<uint32_t>(RangeHeap::BlockSize(p) + kBlockOverhead);
    return p;
}

void* TlsfHeap::AllocAligned(size_t size, size_t alignment)
{
    if (!mpPool)
        return nullptr;
    void* p = mpPool->AllocAligned(size, alignment);
    if (p)
        mBytesUsed += static_cast<uint32_t>(RangeHeap::BlockSize(p) + kBlockOverhead);
    return p;
}

void* TlsfHeap::Realloc(void* block, size_t size)
{
    if (!mpPool)
        return nullptr;
    // Measured first, because the old block may no longer exist after the call.
    size_t old = block ? RangeHeap::BlockSize(block) + kBlockOverhead : 0;
    void* p = mpPool->Realloc(block, size);
    if (!p && size != 0)
        return nullptr; // no room: the old block stays and so does the count
    // Null with size 0 counts as a release. Growing from 64 to 128 usable bytes gives 144 - 80,
    // adding 64.
    size_t now = p ? RangeHeap::BlockSize(p) + kBlockOverhead : 0;
    mBytesUsed = static_cast<uint32_t>(mBytesUsed + now - old);
    return p;
}

void TlsfHeap::Free(void* block)
{
    if (!block || !mpPool)
        return;
    // The size must be read while the block is still allocated.
    mBytesUsed -= static_cast<uint32_t>(RangeHeap::BlockSize(block) + kBlockOverhead);
    mpPool->Free(block);
}

size_t TlsfHeap::GetBlockSize(const void* block) const
{
    return block ? RangeHeap::BlockSize(block) : 0;
}

float TlsfHeap::GetPercentUsedAt(uint32_t bytes) const
{
    if (mSize == 0)
        return 0.0f;
    // A fraction, not a percentage: half full gives 0.5.
    return static_cast<float>(bytes) / static_cast<float>(static_cast<uint32_t>(mSize));
}

bool TlsfHeap::Contains(const void* p) const
{
    const char* c = static_cast<const char*>(p);
    return mpStart && c >= mpStart && c <= mpEnd - 1;
}
