/*
 * Checks the process-wide heap, the operator new and allocator objects that draw on it, and a TLSF
 * heap run inside a range given to it. Most cases read GetBytesInUse first, allocate, and expect
 * that same figure back after the last Free, so a leak or a double count shows as a difference.
 * The count covers the whole process, including the tests' own containers and threads, so these
 * must exist before the first read or be gone before the last. The refuse hook is shared in the
 * same way and is set back to null before a test ends.
 */
#include "core/GlobalHeap.h"
#include "core/TlsfHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <vector>

TEST(GlobalHeap, FreeNullAndReallocNull)
{
    // The baseline is rarely zero, since operator new also draws on this heap; only differences
    // from it mean anything.
    uint32_t start = GlobalHeap::GetBytesInUse();
    GlobalHeap::Free(nullptr);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);

    // Realloc of null acts as Alloc, and its block is counted like one.
    void* p = GlobalHeap::Realloc(nullptr, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start + GlobalHeap::GetBlockSize(p));
    GlobalHeap::Free(p);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);
}

TEST(GlobalHeap, CountsUsableSizeNotRequestedSize)
{
    // The count moves by the block's usable size, which may exceed the request. For Alloc(1) it
    // grows by GetBlockSize(p), whatever that is, as long as it is at least 1.
    uint32_t start = GlobalHeap::GetBytesInUse();
    void* p = GlobalHeap::Alloc(1);
    size_t usable = GlobalHeap::GetBlockSize(p);
    EXPECT_GE(usable, 1u);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start + usable);

    // Growing from 1 to 1000 bytes must take the old block's size off and put the new one's on. If
    // the old size stayed counted, the total would exceed start plus the new block.
    p = GlobalHeap::Realloc(p, 1000);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start + GlobalHeap::GetBlockSize(p));
    GlobalHeap::Free(p);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);
}

TEST(GlobalHeap, OperatorNewGoesThroughTheHeap)
{
    uint32_t start = GlobalHeap::GetBytesInUse();
    // Two allocations reach the heap here: the vector object and its buffer of 1000 four-byte
    // ints. The buffer alone accounts for the 4000, hence the lower bound instead of an exact
    // figure.
    auto* v = new std::vector<int>(1000);
    EXPECT_GE(GlobalHeap::GetBytesInUse(), start + 4000);
    delete v;
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);

    // An alignment of 64 is above what plain operator new promises on common platforms, so the
    // compiler picks the overloads that take an alignment. They must use the same heap and the
    // same count.
    struct alignas(64) Wide { char c[64]; };
    Wide* w = new Wide[3];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    delete[] w;
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);
}

// The refuse hook turns the allocation fast path off while it is set.
TEST(GlobalHeap, RefuseHookReachesAllocAndOperatorNew)
{
    GlobalHeap::Free(GlobalHeap::Alloc(8)); // budget computed, fast path on
    const uint32_t start = GlobalHeap::GetBytesInUse();
    // Only one odd size is refused, so the allocations gtest makes while the hook is set still
    // succeed.
    GlobalHeap::SetRefuseHook([](size_t size) { return size == 12345; });
    EXPECT_EQ(GlobalHeap::Alloc(12345), nullptr);
    EXPECT_EQ(GlobalHeap::AllocAligned(12345, 4096), nullptr);
    EXPECT_EQ(::operator new(12345, std::nothrow), nullptr);
    // The throwing form must report the refusal with bad_alloc. The operator delete around it runs
    // only if no exception comes, and then returns the block.
    EXPECT_THROW(::operator delete(::operator new(12345)), std::bad_alloc);
    // One byte less than the refused size passes: the hook sees the requested size, not a rounded
    // one.
    void* other = GlobalHeap::Alloc(12344);
    EXPECT_NE(other, nullptr);
    GlobalHeap::Free(other);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);
    GlobalHeap::SetRefuseHook(nullptr);

    // The same size succeeds once the hook is gone, which shows the refusals came from the hook
    // and not from the heap.
    void* p = ::operator new(12345);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start + GlobalHeap::GetBlockSize(p));
    ::operator delete(p);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);

    void* aligned = GlobalHeap::AllocAligned(12345, 4096);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 4096, 0u);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start + GlobalHeap::GetBlockSize(aligned));
    GlobalHeap::Free(aligned);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);
}

// A thread that already allocates on the fast path meets a hook set by
// another thread, and leaves it once the hook is removed.
TEST(GlobalHeap, RefuseHookReachesThreadsAlreadyAllocating)
{
    // The two threads take turns through step. 1: the other thread has allocated once; 2: the hook
    // is set; 3: its allocations under the hook are done; 4: the hook is removed; 5: its last
    // allocation is done.
    std::mutex lock;
    std::condition_variable changed;
    int step = 0;
    // Testing for equality is enough because the thread waiting for a step is also the one that
    // makes the next, so a step cannot be passed unseen.
    auto waitFor = [&](int wanted) {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return step == wanted; });
    };
    auto advance = [&] {
        std::lock_guard<std::mutex> held(lock);
        ++step;
        changed.notify_all();
    };
    // The other thread only stores its results. They are read after join, which orders those
    // writes before the checks.
    void* whileHooked[3] = {};
    void* afterHook = nullptr;
    const uint32_t start = GlobalHeap::GetBytesInUse();
    std::thread other([&] {
        ::operator delete(::operator new(24)); // the thread's count listed, fast path on
        advance();
        waitFor(2);
        whileHooked[0] = GlobalHeap::Alloc(12345);
        whileHooked[1] = ::operator new(12345, std::nothrow);
        whileHooked[2] = ::operator new[](12345, std::nothrow);
        advance();
        waitFor(4);
        afterHook = ::operator new(12345);
        advance();
    });
    waitFor(1);
    GlobalHeap::SetRefuseHook([](size_t size) { return size == 12345; });
    advance();
    waitFor(3);
    GlobalHeap::SetRefuseHook(nullptr);
    advance();
    waitFor(5);
    other.join();
    EXPECT_EQ(whileHooked[0], nullptr);
    EXPECT_EQ(whileHooked[1], nullptr);
    EXPECT_EQ(whileHooked[2], nullptr);
    ASSERT_NE(afterHook, nullptr);
    // After the join the thread's own start-up blocks are gone, so afterHook is the only block
    // left above the baseline.
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start + GlobalHeap::GetBlockSize(afterHook));
    ::operator delete(afterHook);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);
}

TEST(GlobalHeap, CounterReturnsToStartAfterThreadedWorkload)
{
    // Read before the vector of threads has a buffer, so that buffer has to be released again
    // before the final comparison.
    uint32_t start = GlobalHeap::GetBytesInUse();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &go] {
            // Holds the threads back until all eight exist, so that their workloads overlap.
            while (!go.load())
                std::this_thread::yield();
            // Seeds 1234 to 1241 give each thread the same operations on every run; only the
            // interleaving varies.
            std::mt19937 rng(1234 + t);
            std::vector<void*> live;
            for (int i = 0; i < 20000; ++i) {
                // 0 allocates, 1 reallocates and 2 frees, while an empty list forces an allocation
                // so that the modulo by live.size() never divides by zero.
                int op = rng() % 3;
                if (op == 0 || live.empty()) {
                    live.push_back(GlobalHeap::Alloc(1 + rng() % 4096));
                } else if (op == 1) {
                    size_t k = rng() % live.size();
                    // Sizes run from 1 to 8192, so Realloc is never asked for zero bytes, and
                    // blocks both grow and shrink.
                    live[k] = GlobalHeap::Realloc(live[k], 1 + rng() % 8192);
                } else {
                    size_t k = rng() % live.size();
                    GlobalHeap::Free(live[k]);
                    // The last pointer fills the hole, so removal needs no shifting. If k is
                    // already the last index, this copies it onto itself before the pop.
                    live[k] = live.back();
                    live.pop_back();
                }
            }
            for (void* p : live)
                GlobalHeap::Free(p);
        });
    }
    go = true;
    for (auto& th : threads)
        th.join();
    // The joined thread objects still sit in a buffer taken from this heap after start was read.
    threads.clear();
    threads.shrink_to_fit();
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);
}

// Each thread counts its own blocks: blocks that outlive the threads that
// made them, freed elsewhere, and more threads at once than there are
// per-thread counts, must all keep the total exact.
TEST(GlobalHeap, CountStaysExactAcrossThreadsThatEnd)
{
    constexpr int kThreads = 140;
    constexpr int kBlocksPerThread = 16;
    // Thread t writes only slots t * 16 to t * 16 + 15, for example 32 to 47 for thread 2, so the
    // threads share the vector without a lock. It never grows while they run.
    std::vector<void*> blocks(kThreads * kBlocksPerThread);
    std::atomic<int> allocated{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    // Read after both vectors have their storage, so the baseline already includes it.
    const uint32_t start = GlobalHeap::GetBytesInUse();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &blocks, &allocated, &release] {
            for (int i = 0; i < kBlocksPerThread; ++i)
                blocks[t * kBlocksPerThread + i] = GlobalHeap::Alloc(24 + 40 * i + t);
            ++allocated;
            // All threads live at once, so some find no count of their own.
            while (!release.load())
                std::this_thread::yield();
        });
    }
    // The increment follows a thread's last write to blocks, so once the counter reaches 140 every
    // slot is filled and visible here.
    while (allocated.load() < kThreads)
        std::this_thread::yield();
    size_t expected = 0;
    for (void* p : blocks)
        expected += GlobalHeap::GetBlockSize(p);
    // The threads' own start-up blocks are alive too.
    EXPECT_GE(GlobalHeap::GetBytesInUse(), start + expected);
    release = true;
    for (std::thread& thread : threads)
        thread.join();
    // With the threads ended the comparison can be exact: their own blocks are gone, while the
    // 2240 they allocated stay counted.
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start + expected);
    for (void* p : blocks)
        GlobalHeap::Free(p);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);
}

TEST(GlobalHeap, BudgetRule)
{
    const uint64_t MB = 1024ull * 1024ull, GB = 1024ull * MB;
    // The expected budget is physical memory less 1 GB, held between 512 MB and 1 GB. For 1.75 GB
    // that leaves 768 MB; 4 GB would leave 3 GB and is cut to 1 GB. Zero must give the minimum
    // instead of wrapping below zero.
    struct Case { uint64_t physical; uint32_t budget; } cases[] = {
        {0, 512 * MB},
        {1 * GB, 512 * MB},
        {GB + 512 * MB, 512 * MB},
        {GB + 768 * MB, 768 * MB},
        {2 * GB, 1 * GB},
        {4 * GB, 1 * GB},
        {16 * GB, 1 * GB},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlobalHeap::BudgetForPhysicalMemory(c.physical), c.budget) << c.physical;

    // The machine running the test is unknown, so only the two limits of the rule can be checked.
    uint32_t budget = GlobalHeap::GetMaxSize();
    EXPECT_GE(budget, 512 * MB);
    EXPECT_LE(budget, 1 * GB);
}

TEST(GlobalHeap, MemoryFiguresCountVideoMemory)
{
    uint32_t used = GlobalHeap::GetUsedMemory();
    VideoMemory::Add(1 << 20);
    EXPECT_EQ(GlobalHeap::GetUsedMemory(), used + (1u << 20));
    // The subtraction is done in signed 64 bits, so use above the total gives a negative figure
    // instead of wrapping.
    EXPECT_EQ(GlobalHeap::GetFreeMemory(),
              int64_t(GlobalHeap::GetTotalMemory()) - int64_t(GlobalHeap::GetUsedMemory()));
    // Taken off again because the video memory figure outlives this test.
    VideoMemory::Add(-(1 << 20));
    EXPECT_EQ(GlobalHeap::GetUsedMemory(), used);
    EXPECT_EQ(GlobalHeap::GetTotalMemory(), GlobalHeap::GetMaxSize());
}

TEST(GlobalHeap, AllocTypeNames)
{
    // The values 22 and -2 lie one step outside the highest and lowest named types here, to catch
    // a bounds check that is off by one.
    struct Case { int32_t type; const char* name; } cases[] = {
        {-1, "eErrorAlloc"}, {0, "eLuaAlloc"}, {7, "eStringAlloc"}, {14, "ePropertySet"},
        {21, "eOverhead"}, {22, "Unknown alloc type"}, {-2, "Unknown alloc type"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetAllocTypeName(c.type), c.name) << c.type;
}

TEST(Allocators, HeapAndNullAllocators)
{
    IZ4Allocator* heap = &Z4HeapAllocator::sInstance;
    uint32_t start = GlobalHeap::GetBytesInUse();
    void* p = heap->Alloc(100);
    EXPECT_NE(p, nullptr);
    heap->Free(p);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);

    // This allocator has no memory to give: it returns null for an ordinary size, and its Free
    // accepts that null.
    IZ4Allocator* none = &Z4NullAllocator::sInstance;
    EXPECT_EQ(none->Alloc(100), nullptr);
    none->Free(nullptr);
}

// Gives each test a fresh TlsfHeap over a range borrowed from GlobalHeap. The heap does not own
// the range; TearDown returns it.
class TlsfHeapTest : public ::testing::Test {
protected:
    // 0x500000 is 5 MB, or 5,242,880 bytes.
    static constexpr size_t kSize = 0x500000;
    void SetUp() override
    {
        mpRange = static_cast<char*>(GlobalHeap::Alloc(kSize));
        // The end pointer is one past the last byte. A failure here skips the test body, but
        // TearDown still runs.
        ASSERT_TRUE(mHeap.Initialize(-1, mpRange, mpRange + kSize));
    }
    void TearDown() override { GlobalHeap::Free(mpRange); }

    char* mpRange = nullptr;
    TlsfHeap mHeap;
};

TEST_F(TlsfHeapTest, StartsAtOverheadAndReturnsToIt)
{
    // The heap counts its own bookkeeping from the start, so an empty heap is above zero and the
    // other figures are taken relative to that.
    uint32_t overhead = mHeap.GetBytesUsed();
    EXPECT_GT(overhead, 0u);
    EXPECT_LT(mHeap.GetPercentUsed(), 0.01f);
    EXPECT_EQ(mHeap.GetId(), -1);

    for (size_t n : {1u, 24u, 100u, 4096u, 70000u}) {
        void* p = mHeap.Alloc(n);
        ASSERT_NE(p, nullptr);
        // Each live block costs its usable size plus a fixed kBlockOverhead.
        EXPECT_EQ(mHeap.GetBytesUsed(), overhead + mHeap.GetBlockSize(p) + TlsfHeap::kBlockOverhead);
        EXPECT_TRUE(mHeap.Contains(p));
        mHeap.Free(p);
        EXPECT_EQ(mHeap.GetBytesUsed(), overhead);
    }
}

TEST_F(TlsfHeapTest, ReallocAndAlignedAreCounted)
{
    uint32_t overhead = mHeap.GetBytesUsed();
    void* p = mHeap.Realloc(nullptr, 10);
    ASSERT_NE(p, nullptr);
    // The block may move, so p is replaced; afterwards only the new block and one overhead are
    // counted.
    p = mHeap.Realloc(p, 5000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mHeap.GetBytesUsed(), overhead + mHeap.GetBlockSize(p) + TlsfHeap::kBlockOverhead);
    void* a = mHeap.AllocAligned(100, 256);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 256, 0u);
    // An aligned block goes back through the ordinary Free.
    mHeap.Free(a);
    mHeap.Free(p);
    EXPECT_EQ(mHeap.GetBytesUsed(), overhead);
}

TEST_F(TlsfHeapTest, FullPoolReturnsNullAndKeepsCount)
{
    uint32_t before = mHeap.GetBytesUsed();
    // The range is exactly kSize, and part of it is already bookkeeping, so a block that large can
    // never fit.
    EXPECT_EQ(mHeap.Alloc(kSize), nullptr);
    EXPECT_EQ(mHeap.GetBytesUsed(), before);

    void* p = mHeap.Alloc(64);
    uint32_t withBlock = mHeap.GetBytesUsed();
    // A failed Realloc leaves the old block valid and counted, which is why p is still freed
    // below.
    EXPECT_EQ(mHeap.Realloc(p, kSize * 2), nullptr);
    EXPECT_EQ(mHeap.GetBytesUsed(), withBlock);
    mHeap.Free(p);
}

TEST_F(TlsfHeapTest, ContainsIsTheRange)
{
    // No block has been allocated, so Contains answers by address alone: the first and last bytes
    // are inside, the one past the end is not.
    EXPECT_TRUE(mHeap.Contains(mpRange));
    EXPECT_TRUE(mHeap.Contains(mpRange + kSize - 1));
    EXPECT_FALSE(mHeap.Contains(mpRange + kSize));
    EXPECT_FALSE(mHeap.Contains(mpRange - 1));
    int local = 0;
    EXPECT_FALSE(mHeap.Contains(&local));
}
