/*
 * Checks a paged bump allocator: requests advance an offset in the current page and move on to
 * another page when they do not fit, while Reset starts again at the first page and reuses the
 * ones already there. The tests follow this through returned addresses, page counts and byte
 * totals. Objects made with New are watched through Tracker, which logs its id on destruction, and
 * the last test compares GlobalHeap's byte count before and after an arena's lifetime.
 */
#include "core/GlobalHeap.h"
#include "core/LinearHeap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr size_t KB = 1024;

// The log is not owned and has to outlive the heap, whose destructor still appends to it; hence
// the log is declared before the heaps.
struct Tracker {
    Tracker(int id, std::vector<int>* log) : mId(id), mpLog(log) {}
    ~Tracker() { mpLog->push_back(mId); }
    int mId;
    std::vector<int>* mpLog;
};

// Trivially destructible, so New does not register it: two Trackers and one Plain give an object
// count of 2.
struct Plain {
    int mA;
    float mB;
};

} // namespace

TEST(LinearHeap, NamedArenasHaveTheirPageSizes)
{
    EXPECT_EQ(GetRenderFrameArena().GetMinPageSize(), 0x20000u);
    EXPECT_EQ(GetReflectionArena().GetMinPageSize(), 0x1000u);
    EXPECT_EQ(GetMeshScratchArena().GetMinPageSize(), 0x80000u);
}

// The render frame arena's page size, on a fresh instance.
TEST(LinearHeap, BigRequestAndPassedOverPage)
{
    LinearHeap heap(0x20000);
    char* first = static_cast<char*>(heap.Alloc(100 * KB, 4));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(heap.GetPageCount(), 1u);
    EXPECT_EQ(heap.GetTotalPageBytes(), 128 * KB);

    char* big = static_cast<char*>(heap.Alloc(200 * KB, 4));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap.GetPageCount(), 2u);
    EXPECT_EQ(heap.GetTotalPageBytes(), 128 * KB + 200 * KB);

    // The big page is full: 16 bytes go to a further page, and the 28 KB left
    // in the first page stay unused.
    char* small = static_cast<char*>(heap.Alloc(16, 4));
    EXPECT_EQ(heap.GetPageCount(), 3u);
    EXPECT_EQ(heap.GetTotalPageBytes(), 128 * KB + 200 * KB + 128 * KB);
    char* next = static_cast<char*>(heap.Alloc(16, 4));
    EXPECT_EQ(next, small + 16);
    EXPECT_FALSE(next >= first && next < first + 128 * KB);

    heap.Reset();
    // The walk restarts at the first page. 16 + (128 KB − 16) bytes fill it exactly, 150 KB then
    // fits the 200 KB page, and 128 KB exceeds the 50 KB left there and lands in the third page,
    // so no page is added.
    EXPECT_EQ(heap.Alloc(16, 4), first);
    EXPECT_EQ(heap.Alloc(128 * KB - 16, 4), first + 16);
    EXPECT_EQ(heap.Alloc(150 * KB, 4), big);
    EXPECT_EQ(heap.Alloc(128 * KB, 4), small);
    EXPECT_EQ(heap.GetPageCount(), 3u);
}

TEST(LinearHeap, AlignmentRoundsTheOffset)
{
    LinearHeap heap(0x1000);
    for (size_t alignment : {0u, 1u, 2u, 4u, 8u, 16u, 64u, 256u}) {
        SCOPED_TRACE(alignment);
        char* before = static_cast<char*>(heap.Alloc(1, 0));
        char* p = static_cast<char*>(heap.Alloc(8, alignment));
        ASSERT_NE(p, nullptr);
        if (alignment <= 1)
            EXPECT_EQ(p, before + 1);
        else
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        // After the one-byte block, rounding up skips at most alignment − 1 bytes, so for 64 the
        // distance is between 1 and 64.
        EXPECT_LT(p - before, std::ptrdiff_t(alignment > 1 ? alignment + 1 : 2));
    }
    EXPECT_EQ(heap.GetPageCount(), 1u);

    // An alignment beyond the heap's own, on a fresh page.
    LinearHeap empty;
    char* p = static_cast<char*>(empty.Alloc(10, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
    p[9] = 1;
}

TEST(LinearHeap, ZeroMinimumPageSizeAndEmptyRequests)
{
    LinearHeap heap;
    EXPECT_NE(heap.Alloc(0, 0), nullptr);
    EXPECT_NE(heap.Alloc(0, 0), nullptr);
    EXPECT_EQ(heap.GetPageCount(), 1u);
    // The first page has 0 bytes, so this request needs a second one, which gets exactly 24 bytes
    // because no minimum applies.
    char* a = static_cast<char*>(heap.Alloc(24, 8));
    EXPECT_EQ(heap.GetPageCount(), 2u);
    EXPECT_EQ(heap.GetTotalPageBytes(), 24u);
    a[23] = 1;
}

TEST(LinearHeap, ArraysAreZeroedOnReusedMemory)
{
    LinearHeap heap(0x1000);
    auto* bytes = static_cast<unsigned char*>(heap.Alloc(256, 0));
    for (int i = 0; i < 256; ++i)
        bytes[i] = 0xFF;
    heap.Reset();
    uint64_t* values = heap.AllocArray<uint64_t>(32);
    // The zeros prove something only if the array lies on the bytes just set to 0xFF; 32 · 8 = 256
    // covers them all.
    ASSERT_EQ(static_cast<void*>(values), static_cast<void*>(bytes));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(values[i], 0u) << i;
    Plain* plains = heap.AllocArray<Plain>(3);
    EXPECT_EQ(plains[2].mA, 0);
    // 8 · (SIZE_MAX / 4) bytes does not fit in size_t, so the request has to fail instead of using
    // the wrapped product.
    EXPECT_EQ(heap.AllocArray<uint64_t>(SIZE_MAX / 4), nullptr);
}

TEST(LinearHeap, WrappedObjectsDestroyedNewestFirst)
{
    std::vector<int> log;
    LinearHeap heap(0x1000);
    Tracker* a = heap.New<Tracker>(1, &log);
    Tracker* b = heap.New<Tracker>(2, &log);
    Plain* plain = heap.New<Plain>(Plain{7, 1.5f});
    EXPECT_EQ(a->mId, 1);
    EXPECT_EQ(b->mId, 2);
    EXPECT_EQ(plain->mA, 7);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(Tracker), 0u);
    EXPECT_EQ(heap.GetObjectCount(), 2u);

    // Only the objects go; the pages keep their contents and offsets.
    char* before = static_cast<char*>(heap.Alloc(0, 0));
    heap.DestroyObjects();
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
    EXPECT_EQ(heap.GetObjectCount(), 0u);
    // A zero-byte request returns the current position without moving it, so equal addresses show
    // that the offset is untouched.
    EXPECT_EQ(heap.Alloc(0, 0), before);
    EXPECT_EQ(plain->mA, 7);

    heap.New<Tracker>(3, &log);
    heap.New<Tracker>(4, &log);
    heap.Reset();
    EXPECT_EQ(log, (std::vector<int>{2, 1, 4, 3}));

    {
        LinearHeap scoped(0x1000);
        scoped.New<Tracker>(5, &log);
        scoped.New<Tracker>(6, &log);
    }
    EXPECT_EQ(log, (std::vector<int>{2, 1, 4, 3, 6, 5}));
}

TEST(LinearHeap, HeapCountReturnsToStartWhenArenaEnds)
{
    uint32_t start = GlobalHeap::GetBytesInUse();
    {
        LinearHeap heap(0x1000);
        for (int i = 0; i < 100; ++i)
            heap.Alloc(300, 8);
        // Owns heap memory of its own, released by its destructor.
        heap.New<std::string>(200, 'x');
        // Reset ends the string, while the vector made afterwards is left to the arena's
        // destructor, so both ways of releasing objects are counted.
        heap.Reset();
        heap.New<std::vector<int>>(1000, 1);
        EXPECT_GT(heap.GetPageCount(), 1u);
        EXPECT_GT(GlobalHeap::GetBytesInUse(), start);
    }
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);
}
