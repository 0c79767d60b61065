/*
 * Hands out memory by moving a mark through a chain of pages taken from the global heap. Alloc
 * tries the current page and those after it, then appends a new one, so space left behind in
 * passed pages waits for Reset. Reset rewinds the pages and keeps them for reuse, while the
 * destructor gives them back. Both first destroy the listed objects, whose storage lies in those
 * pages.
 */
#include "core/LinearHeap.h"

#include "core/GlobalHeap.h"

struct LinearHeap::Page {
    size_t mCapacity;
    size_t mUsed;
    Page* mpNext;

    char* Data() { return reinterpret_cast<char*>(this) + kPageHeaderSize; }
    const char* Data() const { return reinterpret_cast<const char*>(this) + kPageHeaderSize; }
    // The offset is tested first so that the subtraction cannot wrap. Capacity 100 and offset 96
    // leave 4 bytes, so a size of 8 is refused.
    bool Fits(size_t offset, size_t size) const { return offset <= mCapacity && size <= mCapacity - offset; }
};


LinearHeap::~LinearHeap()
{
    DestroyObjects();
    Page* page = mpFirstPage;
    while (page) {
        Page* next = page->mpNext;
        GlobalHeap::Free(page);
        page = next;
    }
    mpFirstPage = mpCurrentPage = nullptr;
    mPageCount = 0;
    mTotalPageBytes = 0;
}

// Rounds the address rather than the offset, so an alignment beyond that of
// the page block itself is honoured too.
size_t LinearHeap::AlignedOffset(const Page* page, size_t alignment)
{
    if (alignment <= 1)
        return page->mUsed;
    uintptr_t at = reinterpret_cast<uintptr_t>(page->Data()) + page->mUsed;
    // Address 1003 with alignment 16 rounds up to 1008, so the offset grows by 5.
    uintptr_t aligned = (at + alignment - 1) / alignment * alignment;
    return page->mUsed + (aligned - at);
}

LinearHeap::Page* LinearHeap::NewPage(size_t capacity)
{
    static_assert(sizeof(Page) <= kPageHeaderSize);
    // Without this test a huge capacity would wrap to a small block once the header is added.
    if (capacity > SIZE_MAX - kPageHeaderSize)
        return nullptr;
    Page* page = static_cast<Page*>(GlobalHeap::Alloc(capacity + kPageHeaderSize));
    if (page)
        *page = Page{capacity, 0, nullptr};
    return page;
}

void* LinearHeap::Alloc(size_t size, size_t alignment)
{
    for (Page* page = mpCurrentPage; page; page = page->mpNext) {
        mpCurrentPage = page;
        size_t offset = AlignedOffset(page, alignment);
        if (page->Fits(offset, size)) {
            page->mUsed = offset + size;
            return page->Data() + offset;
        }
    }

    size_t capacity = size > mMinPageSize ? size : mMinPageSize;
    Page* page = NewPage(capacity);
    if (!page)
        return nullptr;
    size_t offset = AlignedOffset(page, alignment);
    if (!page->Fits(offset, size)) {
        // Only for an alignment beyond the global heap's own: make room for
        // the padding.
        GlobalHeap::Free(page);
        if (size > SIZE_MAX - alignment)
            return nullptr;
        // Padding is at most alignment - 1 bytes, so the block is sure to fit and needs no second
        // test.
        capacity = size + alignment > mMinPageSize ? size + alignment : mMinPageSize;
        page = NewPage(capacity);
        if (!page)
            return nullptr;
        offset = AlignedOffset(page, alignment);
    }

    page->mUsed = offset + size;
    // The search above ended on the chain's last page, or on null when there are no pages yet.
    Page* last = mpCurrentPage;
    while (last && last->mpNext)
        last = last->mpNext;
    if (last)
        last->mpNext = page;
    else
        mpFirstPage = page;
    mpCurrentPage = page;
    ++mPageCount;
    mTotalPageBytes += capacity;
    return page->Data() + offset;
}

void LinearHeap::DestroyObjects()
{
    ObjWrapperBase* wrapper = mpObjects;
    while (wrapper) {
        // Read before the destructor runs, as the wrapper's members are gone after it.
        ObjWrapperBase* next = wrapper->mpNext;
        // The memory belongs to the pages: destroy without freeing.
        wrapper->~ObjWrapperBase();
        wrapper = next;
    }
    mpObjects = nullptr;
    mObjectCount = 0;
}

void LinearHeap::Reset()
{
    DestroyObjects();
    for (Page* page = mpFirstPage; page; page = page->mpNext)
        page->mUsed = 0;
    mpCurrentPage = mpFirstPage;
}

// Like the two arenas below, built on the first call and then shared by later callers; Alloc and
// Reset take no lock.
LinearHeap& GetRenderFrameArena()
{
    static LinearHeap sArena(0x20000);
    return sArena;
}

LinearHeap& GetReflectionArena()
{
    static LinearHeap sArena(0x1000);
    return sArena;
}

LinearHeap& GetMeshScratchArena()
{
    static LinearHeap sArena(0x80000);
    return sArena;
}
