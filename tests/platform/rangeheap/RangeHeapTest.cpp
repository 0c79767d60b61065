/*
 * Exercises a heap that keeps its control structure, headers and blocks inside one memory range
 * handed to it by the caller. An Arena supplies the range and must outlive the heap built in it.
 * Fill writes a seeded byte pattern and Holds looks for it later, which shows overlapping blocks
 * or lost contents. LargestAlloc measures the biggest free block: the fixture takes that figure
 * while the heap is empty, and many tests compare against it after their last Free, so a leaked or
 * unmerged block shows up as a smaller number.
 */
#include "platform/rangeheap/RangeHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace {

// Memory of exactly `bytes` (so ASan sees any write past the range),
// 16-byte aligned.
class Arena {
public:
    // Memory from the aligned form of operator new must go back through the delete that takes the
    // same alignment, as the destructor does.
    explicit Arena(size_t bytes)
        : mBytes(bytes), mpData(static_cast<char*>(::operator new(bytes, std::align_val_t{16}))) {}
    ~Arena() { ::operator delete(mpData, std::align_val_t{16}); }
    // The arena owns its memory, so a copy would delete the same pointer twice.
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    char* Data() const { return mpData; }
    size_t Bytes() const { return mBytes; }

private:
    size_t mBytes;
    char* mpData;
};

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Largest request the heap can serve right now.
size_t LargestAlloc(RangeHeap* heap, size_t rangeBytes) {
    // Binary search in units of 16 bytes, as payload sizes are multiples of 16. A request of lo
    // units is known to succeed and one above hi units is taken to fail. Each successful probe is
    // freed at once, so the heap ends as it was found.
    size_t lo = 0, hi = rangeBytes / 16;
    void* probe = heap->Alloc(0);
    // Zero means that not even a minimum block is left; otherwise the result is at least 16.
    if (probe == nullptr) return 0;
    heap->Free(probe);
    while (lo < hi) {
        // Rounds up so that the range shrinks each time: with lo 3 and hi 4 this tries 4, while
        // rounding down would try 3 again and never end.
        size_t mid = (lo + hi + 1) / 2;
        void* p = heap->Alloc(mid * 16);
        if (p) {
            heap->Free(p);
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo * 16;
}

// Byte i is seed + 7 * i modulo 256, so seed 3 gives 3, 10, 17. As 7 is odd, the pattern repeats
// only after 256 bytes, and contents shifted by less than that are noticed. Seeds that differ by
// 256 look alike.
void Fill(void* p, size_t size, unsigned seed) {
    auto* b = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(seed + i * 7);
}

// Must use the same formula as Fill. A size of zero holds trivially.
bool Holds(const void* p, size_t size, unsigned seed) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < size; ++i)
        if (b[i] != static_cast<unsigned char>(seed + i * 7)) return false;
    return true;
}

class RangeHeapTest : public ::testing::Test {
protected:
    static constexpr size_t kBytes = 64 * 1024;

    void SetUp() override {
        mpHeap = RangeHeap::Create(mArena.Data(), kBytes);
        ASSERT_NE(mpHeap, nullptr);
        // Baseline of the empty heap. Getting it back after the last Free proves that the pieces
        // merged into one block.
        mLargest = LargestAlloc(mpHeap, kBytes);
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp failed, and then there is no heap. It
        // runs before the members are destroyed, so the arena is still there for Destroy.
        if (mpHeap) mpHeap->Destroy();
    }

    Arena mArena{kBytes};
    RangeHeap* mpHeap = nullptr;
    size_t mLargest = 0;
};

// ---- Creation -------------------------------------------------------------

TEST(RangeHeapCreate, RejectsUnusableRanges) {
    const size_t overhead = RangeHeap::Overhead();
    // Control structure + one block header + a minimum block + the end marker.
    const size_t smallest = overhead + 48;
    // The offset alone decides the alignment, because the arena itself starts on a 16-byte
    // boundary.
    struct Case {
        const char* name;
        size_t offset;
        size_t bytes;
        bool ok;
    };
    const Case cases[] = {
        {"empty", 0, 0, false},
        {"control structure only", 0, overhead, false},
        {"one byte short", 0, smallest - 1, false},
        {"smallest", 0, smallest, true},
        {"misaligned by 1", 1, overhead + 4096, false},
        {"misaligned by 8", 8, overhead + 4096, false},
        {"aligned, odd length", 16, overhead + 4096 + 5, true},
        {"wraps the address space", 0, SIZE_MAX, false},
    };
    // The row that reaches furthest and is accepted ends at 16 + overhead + 4096 + 5, which is 43
    // bytes inside the arena.
    Arena arena(overhead + 4096 + 64);
    for (const Case& c : cases) {
        RangeHeap* heap = RangeHeap::Create(arena.Data() + c.offset, c.bytes);
        EXPECT_EQ(heap != nullptr, c.ok) << c.name;
        if (heap) heap->Destroy();
    }
    // The length is ample here, so only the null address can be the reason to refuse.
    EXPECT_EQ(RangeHeap::Create(nullptr, 1 << 20), nullptr);
}

TEST(RangeHeapCreate, SmallestRangeHoldsOneMinimumBlock) {
    Arena arena(RangeHeap::Overhead() + 48);
    RangeHeap* heap = RangeHeap::Create(arena.Data(), arena.Bytes());
    ASSERT_NE(heap, nullptr);

    void* p = heap->Alloc(0);
    ASSERT_NE(p, nullptr);
    // A request for zero bytes still gets a real block of the minimum size, with its own address,
    // and has to be freed like the others.
    EXPECT_EQ(RangeHeap::BlockSize(p), 16u);
    std::memset(p, 0xAB, 16);
    EXPECT_EQ(heap->Alloc(0), nullptr);
    heap->Free(p);

    // 17 bytes round up to 32, twice what the only block holds.
    EXPECT_EQ(heap->Alloc(17), nullptr);
    EXPECT_EQ(heap->AllocAligned(16, 64), nullptr);
    p = heap->Alloc(16);
    EXPECT_NE(p, nullptr);
    heap->Free(p);
    heap->Destroy();
}

TEST(RangeHeapCreate, OddLengthRangeIsNeverOverrun) {
    Arena arena(RangeHeap::Overhead() + 1000 + 7);
    RangeHeap* heap = RangeHeap::Create(arena.Data(), arena.Bytes());
    ASSERT_NE(heap, nullptr);
    // The true end, including the odd 7 bytes that are too few for a block.
    const char* end = arena.Data() + arena.Bytes();

    std::vector<void*> blocks;
    while (void* p = heap->Alloc(1)) {
        // Checked before the write, so a block that reaches too far ends the test here and not in
        // foreign memory.
        ASSERT_LE(static_cast<char*>(p) + RangeHeap::BlockSize(p), end);
        std::memset(p, 0x5A, RangeHeap::BlockSize(p));
        blocks.push_back(p);
    }
    // Each block costs 32 bytes, header included, so about 30 fit. The bound keeps the test from
    // passing on a loop that hardly ran.
    EXPECT_GT(blocks.size(), 20u);
    for (void* p : blocks) heap->Free(p);

    void* whole = heap->Alloc(LargestAlloc(heap, arena.Bytes()));
    ASSERT_NE(whole, nullptr);
    ASSERT_LE(static_cast<char*>(whole) + RangeHeap::BlockSize(whole), end);
    std::memset(whole, 0x5A, RangeHeap::BlockSize(whole));
    heap->Free(whole);
    heap->Destroy();
}

// ---- Allocation and free --------------------------------------------------

TEST_F(RangeHeapTest, FreshHeapOffersNearlyTheWholeRange) {
    // A block header and the end marker take 32 bytes beyond the overhead; the bound of 64 leaves
    // some slack for rounding.
    EXPECT_GE(mLargest, kBytes - RangeHeap::Overhead() - 64);
    EXPECT_LE(mLargest, kBytes - RangeHeap::Overhead());
}

TEST_F(RangeHeapTest, AllocFreeReuse) {
    void* a = mpHeap->Alloc(100);
    void* b = mpHeap->Alloc(100);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Addr(a) % 16, 0u);
    EXPECT_EQ(Addr(b) % 16, 0u);
    // Either block may come first in memory; they just must not overlap.
    EXPECT_TRUE(Addr(a) + RangeHeap::BlockSize(a) <= Addr(b) ||
                Addr(b) + RangeHeap::BlockSize(b) <= Addr(a));
    EXPECT_TRUE(mpHeap->Contains(a));
    EXPECT_TRUE(mpHeap->Contains(b));

    mpHeap->Free(a);
    // The hole of 112 bytes (100 rounded up) is to be taken again in preference to the large free
    // rest behind b.
    EXPECT_EQ(mpHeap->Alloc(100), a);
    mpHeap->Free(a);
    mpHeap->Free(b);
    mpHeap->Free(nullptr);
    EXPECT_EQ(RangeHeap::BlockSize(nullptr), 0u);
    EXPECT_EQ(LargestAlloc(mpHeap, kBytes), mLargest);
}

TEST_F(RangeHeapTest, ContainsCoversOnlyTheRange) {
    char* base = mArena.Data();
    int outside = 0;
    // Contains answers for the range and not for blocks: the first byte counts although nothing
    // has been allocated. The end is exclusive, so offset 65535 is in and 65536 is out.
    EXPECT_TRUE(mpHeap->Contains(base));
    EXPECT_TRUE(mpHeap->Contains(base + kBytes - 1));
    EXPECT_FALSE(mpHeap->Contains(base + kBytes));
    EXPECT_FALSE(mpHeap->Contains(base - 1));
    EXPECT_FALSE(mpHeap->Contains(&outside));
    EXPECT_FALSE(mpHeap->Contains(nullptr));
}

TEST_F(RangeHeapTest, ForeignPointersAreIgnored) {
    void* a = mpHeap->Alloc(64);
    Fill(a, 64, 3);
    // Aligned like a real payload, so that its alignment does not give it away as foreign.
    alignas(16) char local[64] = {};
    mpHeap->Free(local);
    // This one lies inside the range but is not the start of a payload.
    mpHeap->Free(static_cast<char*>(a) + 8);
    // A foreign block is not moved into the heap; the caller gets null instead of a new block.
    EXPECT_EQ(mpHeap->Realloc(local, 32), nullptr);
    EXPECT_TRUE(Holds(a, 64, 3));
    mpHeap->Free(a);
    EXPECT_EQ(LargestAlloc(mpHeap, kBytes), mLargest);
}

TEST_F(RangeHeapTest, BlockSizeCoversRequest) {
    // Values on and around multiples of 16 and powers of two. Together they need about 31 KB, so
    // all can be live at once in the 64 KB range.
    const size_t sizes[] = {0, 1, 15, 16, 17, 31, 32, 100, 511, 512, 513, 1000, 4095, 4096, 20001};
    std::vector<void*> blocks;
    for (size_t size : sizes) {
        void* p = mpHeap->Alloc(size);
        ASSERT_NE(p, nullptr) << size;
        size_t usable = RangeHeap::BlockSize(p);
        EXPECT_GE(usable, std::max<size_t>(size, 16)) << size;
        EXPECT_EQ(usable % 16, 0u) << size;
        // The unused tail of the chosen free block goes back to the heap.
        EXPECT_LT(usable, size + 48) << size;
        // Writes all the usable bytes and not just those requested; if BlockSize claimed too much,
        // the neighbour's header would be damaged before the frees below.
        std::memset(p, 0xCD, usable);
        blocks.push_back(p);
    }
    for (void* p : blocks) mpHeap->Free(p);
    EXPECT_EQ(LargestAlloc(mpHeap, kBytes), mLargest);
}

TEST_F(RangeHeapTest, ExhaustionReturnsNullUntilSomethingIsFreed) {
    std::vector<void*> blocks;
    while (void* p = mpHeap->Alloc(256)) {
        Fill(p, 256, unsigned(blocks.size()));
        blocks.push_back(p);
    }
    // 256 bytes of payload + a 16-byte header each.
    EXPECT_EQ(blocks.size(), (kBytes - RangeHeap::Overhead() - 16) / 272);
    // At most 240 blocks fit, so the seeds 0 to 239 used above each give a pattern of their own.
    EXPECT_EQ(mpHeap->Alloc(256), nullptr);
    EXPECT_EQ(mpHeap->AllocAligned(256, 64), nullptr);

    void* middle = blocks[blocks.size() / 2];
    mpHeap->Free(middle);
    // The freed block is the only hole large enough, so the address is certain.
    EXPECT_EQ(mpHeap->Alloc(256), middle);
    // The middle block was freed and handed out again, so its old contents are no longer promised.
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_TRUE(Holds(blocks[i], 256, unsigned(i)) || blocks[i] == middle);
    for (void* p : blocks) mpHeap->Free(p);
    EXPECT_EQ(LargestAlloc(mpHeap, kBytes), mLargest);
}

TEST_F(RangeHeapTest, OversizedRequestsFailWithoutHarm) {
    void* kept = mpHeap->Alloc(100);
    Fill(kept, 100, 9);
    // SIZE_MAX wraps when rounded up to 16, and SIZE_MAX - 15 is a multiple of 16 already but
    // wraps once a 16-byte header is added. Either could pass for a tiny request. kBytes equals
    // the range, which the overhead makes impossible to serve.
    const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 15, SIZE_MAX / 2, size_t(1) << 40, kBytes};
    for (size_t size : sizes) {
        EXPECT_EQ(mpHeap->Alloc(size), nullptr) << size;
        EXPECT_EQ(mpHeap->AllocAligned(size, 64), nullptr) << size;
        EXPECT_EQ(mpHeap->AllocAligned(size, 4096), nullptr) << size;
        EXPECT_EQ(mpHeap->Realloc(kept, size), nullptr) << size;
    }
    // Both are powers of two, so it is their magnitude and not their form that must make the call
    // fail.
    EXPECT_EQ(mpHeap->AllocAligned(16, size_t(1) << 63), nullptr);
    EXPECT_EQ(mpHeap->AllocAligned(16, size_t(1) << 40), nullptr);
    EXPECT_TRUE(Holds(kept, 100, 9));
    mpHeap->Free(kept);
    EXPECT_EQ(LargestAlloc(mpHeap, kBytes), mLargest);
}

// ---- Coalescing -----------------------------------------------------------

enum class FreeOrder { Forward, Backward, EvensThenOdds, MiddleOut, Shuffled };

class RangeHeapCoalesceTest : public RangeHeapTest, public ::testing::WithParamInterface<FreeOrder> {};

TEST_P(RangeHeapCoalesceTest, FreeingEverythingRestoresOneBlock) {
    std::vector<void*> blocks;
    for (unsigned i = 0;; ++i) {
        // Sizes run 1, 38, 75 and so on within 1 to 500; 37 and 500 share no factor, so 500
        // different sizes pass before one repeats.
        void* p = mpHeap->Alloc(i * 37 % 500 + 1);
        if (p == nullptr) break;
        blocks.push_back(p);
    }
    ASSERT_GT(blocks.size(), 100u);
    // Shows that the heap really is cut up; without this the final check would prove little.
    EXPECT_EQ(mpHeap->Alloc(mLargest), nullptr);

    std::vector<size_t> order(blocks.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    switch (GetParam()) {
    case FreeOrder::Forward: break;
    case FreeOrder::Backward: std::reverse(order.begin(), order.end()); break;
    case FreeOrder::EvensThenOdds:
        // Gives 0, 2, 4, ..., 1, 3, 5, ...: the evens are freed between used neighbours, then most
        // odds have to merge on both sides.
        std::stable_partition(order.begin(), order.end(), [](size_t i) { return i % 2 == 0; });
        break;
    case FreeOrder::MiddleOut:
        std::sort(order.begin(), order.end(), [n = order.size()](size_t a, size_t b) {
            // Distance from the middle, with the branches chosen so that the unsigned subtraction
            // cannot wrap. For n = 5 the distances are 2, 1, 0, 1, 2, so block 2 goes first.
            auto d = [n](size_t i) { return i > n / 2 ? i - n / 2 : n / 2 - i; };
            return d(a) < d(b);
        });
        break;
    case FreeOrder::Shuffled: std::shuffle(order.begin(), order.end(), std::mt19937(7)); break;
    }
    for (size_t i : order) mpHeap->Free(blocks[i]);

    // Succeeds only if no used block or unmerged boundary is left anywhere in the range.
    void* whole = mpHeap->Alloc(mLargest);
    ASSERT_NE(whole, nullptr);
    std::memset(whole, 0x11, mLargest);
    mpHeap->Free(whole);
}

INSTANTIATE_TEST_SUITE_P(Orders, RangeHeapCoalesceTest,
                         ::testing::Values(FreeOrder::Forward, FreeOrder::Backward, FreeOrder::EvensThenOdds,
                                           FreeOrder::MiddleOut, FreeOrder::Shuffled));

TEST_F(RangeHeapTest, FreedBlockMergesWithBothNeighbours) {
    void* a = mpHeap->Alloc(96);
    void* b = mpHeap->Alloc(96);
    void* c = mpHeap->Alloc(96);
    // Keeps c from merging with the free rest of the heap, so the hole is exactly 320 bytes.
    void* guard = mpHeap->Alloc(16);
    ASSERT_TRUE(a && b && c && guard);
    mpHeap->Free(a);
    mpHeap->Free(c);
    // Freed last, when both neighbours are already free.
    mpHeap->Free(b);
    // Three payloads and the two headers between them form one block again.
    void* merged = mpHeap->Alloc(3 * 96 + 2 * 16);
    // The free rest could serve 320 bytes too, so it is the address that proves the merge.
    EXPECT_EQ(merged, a);
    mpHeap->Free(merged);
    mpHeap->Free(guard);
}

// ---- Alignment ------------------------------------------------------------

class RangeHeapAlignTest : public RangeHeapTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(RangeHeapAlignTest, PayloadsAreAlignedAndUsable) {
    const size_t align = GetParam();
    const size_t sizes[] = {1, 24, 100, 1000, 3000};
    struct Live {
        void* p;
        size_t size;
    };
    std::vector<Live> live;
    for (unsigned i = 0; i < 10; ++i) {
        // Small blocks in between move the next free block off any alignment.
        void* filler = mpHeap->Alloc(i * 16 % 80 + 1);
        ASSERT_NE(filler, nullptr);
        live.push_back({filler, 1});
        size_t size = sizes[i % 5];
        void* p = mpHeap->AllocAligned(size, align);
        ASSERT_NE(p, nullptr) << "size " << size;
        // An alignment of 8 asks for less than the heap gives anyway, so 16 is the least expected.
        EXPECT_EQ(Addr(p) % std::max<size_t>(align, 16), 0u) << "size " << size;
        EXPECT_GE(RangeHeap::BlockSize(p), size);
        live.push_back({p, size});
    }
    // All blocks are filled before the first is checked, so that an overlap would have overwritten
    // something.
    for (size_t i = 0; i < live.size(); ++i) Fill(live[i].p, live[i].size, unsigned(i));
    for (size_t i = 0; i < live.size(); ++i) EXPECT_TRUE(Holds(live[i].p, live[i].size, unsigned(i))) << i;
    // Even entries are the fillers and odd ones the aligned blocks; freeing the fillers first
    // leaves holes that the second pass has to close.
    for (size_t i = 0; i < live.size(); i += 2) mpHeap->Free(live[i].p);
    for (size_t i = 1; i < live.size(); i += 2) mpHeap->Free(live[i].p);
    EXPECT_EQ(LargestAlloc(mpHeap, kBytes), mLargest);
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, RangeHeapAlignTest,
                         ::testing::Values(8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096));

TEST_F(RangeHeapTest, AlignmentThatIsNotAPowerOfTwoFails) {
    // 48 is a multiple of 16 and still refused, and zero must not slip through a bit test for
    // powers of two.
    for (size_t align : {size_t(0), size_t(3), size_t(24), size_t(48), size_t(1000)})
        EXPECT_EQ(mpHeap->AllocAligned(16, align), nullptr) << align;
}

// ---- Realloc --------------------------------------------------------------

TEST_F(RangeHeapTest, ReallocGrowsIntoFreeNextBlock) {
    void* a = mpHeap->Alloc(100);
    void* b = mpHeap->Alloc(200);
    void* guard = mpHeap->Alloc(16);
    Fill(a, 100, 1);
    mpHeap->Free(b);

    // 100 and 200 bytes occupy 112 and 208, which with the header between them make 336. Growing
    // to 256 leaves 80 bytes, enough for a free block that the next step takes back.
    void* grown = mpHeap->Realloc(a, 250);
    EXPECT_EQ(grown, a);
    EXPECT_GE(RangeHeap::BlockSize(grown), 250u);
    EXPECT_TRUE(Holds(grown, 100, 1));

    // Exactly the whole of the two blocks, headers included.
    void* full = mpHeap->Realloc(grown, 112 + 16 + 208);
    EXPECT_EQ(full, a);
    EXPECT_TRUE(Holds(full, 100, 1));
    mpHeap->Free(full);
    mpHeap->Free(guard);
    EXPECT_EQ(LargestAlloc(mpHeap, kBytes), mLargest);
}

TEST_F(RangeHeapTest, ReallocShrinksInPlaceAndReturnsTheTail) {
    void* a = mpHeap->Alloc(1000);
    void* guard = mpHeap->Alloc(16);
    Fill(a, 1000, 2);

    void* shrunk = mpHeap->Realloc(a, 100);
    EXPECT_EQ(shrunk, a);
    EXPECT_LT(RangeHeap::BlockSize(shrunk), 1000u);
    EXPECT_TRUE(Holds(shrunk, 100, 2));

    // Shrinking from 1008 to 112 bytes frees 896, or 880 after a header, so 500 bytes fit between
    // a and the guard.
    void* tail = mpHeap->Alloc(500);
    EXPECT_GT(Addr(tail), Addr(a));
    EXPECT_LT(Addr(tail), Addr(guard));
    mpHeap->Free(tail);
    mpHeap->Free(shrunk);
    mpHeap->Free(guard);
    EXPECT_EQ(LargestAlloc(mpHeap, kBytes), mLargest);
}

TEST_F(RangeHeapTest, ReallocMovesWhenNextBlockIsUsed) {
    void* a = mpHeap->Alloc(100);
    void* b = mpHeap->Alloc(100);
    Fill(a, 100, 3);

    // b is in use directly behind a, so a cannot grow where it is.
    void* moved = mpHeap->Realloc(a, 1000);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_TRUE(Holds(moved, 100, 3));
    EXPECT_EQ(mpHeap->Alloc(100), a);  // the old block was freed
    mpHeap->Free(a);
    mpHeap->Free(b);
    mpHeap->Free(moved);
    EXPECT_EQ(LargestAlloc(mpHeap, kBytes), mLargest);
}

TEST_F(RangeHeapTest, ReallocOfNullAndToZero) {
    void* p = mpHeap->Realloc(nullptr, 50);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(RangeHeap::BlockSize(p), 50u);
    // Null here means that the block was freed and not that the call failed. The baseline check
    // below passes without a Free.
    EXPECT_EQ(mpHeap->Realloc(p, 0), nullptr);
    EXPECT_EQ(LargestAlloc(mpHeap, kBytes), mLargest);
}

TEST_F(RangeHeapTest, FailedReallocKeepsTheBlock) {
    void* a = mpHeap->Alloc(100);
    void* b = mpHeap->Alloc(100);
    Fill(a, 100, 4);
    size_t before = RangeHeap::BlockSize(a);

    // Neither moving nor growing into the free block after `b` can work.
    EXPECT_EQ(mpHeap->Realloc(a, mLargest), nullptr);
    mpHeap->Free(b);
    // The next block is free now; with it `a` spans the whole heap, and
    // that is still too small.
    EXPECT_EQ(mpHeap->Realloc(a, mLargest + 16), nullptr);
    // A heap that absorbed the next block before noticing the lack of room would show a larger
    // size here.
    EXPECT_EQ(RangeHeap::BlockSize(a), before);
    EXPECT_TRUE(Holds(a, 100, 4));
    mpHeap->Free(a);
    EXPECT_EQ(LargestAlloc(mpHeap, kBytes), mLargest);
}

TEST_F(RangeHeapTest, ReallocKeepsAlignmentWhenInPlace) {
    void* p = mpHeap->AllocAligned(300, 256);
    ASSERT_NE(p, nullptr);
    Fill(p, 300, 5);
    void* q = mpHeap->Realloc(p, 40);
    // The same address keeps the 256-byte alignment; a block that moves is only held to 16, as the
    // random test below records.
    EXPECT_EQ(q, p);
    EXPECT_TRUE(Holds(q, 40, 5));
    mpHeap->Free(q);
    EXPECT_EQ(LargestAlloc(mpHeap, kBytes), mLargest);
}

// ---- Randomised use -------------------------------------------------------

TEST(RangeHeapStress, RandomAllocFreeReallocKeepsContents) {
    constexpr size_t kBytes = 1 << 20;
    Arena arena(kBytes);
    RangeHeap* heap = RangeHeap::Create(arena.Data(), kBytes);
    ASSERT_NE(heap, nullptr);
    const size_t largest = LargestAlloc(heap, kBytes);

    struct Live {
        void* p;
        size_t size;
        size_t align;
        unsigned seed;
    };
    std::vector<Live> live;
    // A fixed seed gives the same sequence of operations on each run, so a failing op number can
    // be reproduced.
    std::mt19937 rng(20240611);
    auto randomSize = [&rng]() -> size_t {
        // Five in eight requests are under 256 bytes; the rest mix tiny, medium and large ones to
        // break up the free space. Zero is a possible result.
        switch (rng() % 8) {
        case 0: return rng() % 16;
        case 1: return rng() % 16384;
        case 2: return rng() % 2048;
        default: return rng() % 256;
        }
    };
    auto intact = [&](const Live& l) {
        // Contains comes first, so that BlockSize and Holds do not follow a pointer outside the
        // range.
        return heap->Contains(l.p) && Addr(l.p) % l.align == 0 && RangeHeap::BlockSize(l.p) >= l.size &&
               Holds(l.p, l.size, l.seed);
    };

    unsigned failures = 0;
    for (unsigned op = 0; op < 21000; ++op) {
        // Phases that mostly allocate (up to a full heap) alternate with
        // phases that mostly free.
        bool filling = op / 3000 % 2 == 0;
        unsigned kind = rng() % 10;
        // While filling, 60% of operations allocate and 20% free; while draining the shares swap.
        // Reallocation keeps 20% in both. An empty list forces an allocation, since the other
        // branches take a remainder by its size.
        if (kind < (filling ? 6u : 2u) || live.empty()) {
            size_t size = randomSize();
            // One in six requests draws an alignment from 16 to 2048; a draw of 16 goes through
            // plain Alloc.
            size_t align = rng() % 6 == 0 ? size_t(16) << (rng() % 8) : 16;
            void* p = align > 16 ? heap->AllocAligned(size, align) : heap->Alloc(size);
            if (p == nullptr) {
                ++failures;
                continue;
            }
            live.push_back({p, size, align, op});
            Fill(p, size, op);
        } else if (kind < 8) {
            size_t i = rng() % live.size();
            ASSERT_TRUE(intact(live[i])) << "op " << op;
            heap->Free(live[i].p);
            // Fills the gap with the last entry, as the order of the list does not matter.
            live[i] = live.back();
            live.pop_back();
        } else {
            size_t i = rng() % live.size();
            Live& l = live[i];
            ASSERT_TRUE(intact(l)) << "op " << op;
            size_t size = rng() % 50 == 0 ? 0 : randomSize();
            void* p = heap->Realloc(l.p, size);
            // Has to come before the test for null below, which would count this free as a failure
            // and then inspect a block that is gone.
            if (size == 0) {
                ASSERT_EQ(p, nullptr);
                live[i] = live.back();
                live.pop_back();
                continue;
            }
            if (p == nullptr) {
                ++failures;
                // A failed Realloc leaves the old block valid, so its entry stays in the list
                // unchanged.
                ASSERT_TRUE(intact(l)) << "op " << op;
                continue;
            }
            // A moved block is promised only the basic alignment, so the stricter one is dropped
            // from the record.
            if (p != l.p) l.align = 16;
            l.p = p;
            // Only the bytes common to the old and new sizes must survive, and they still carry
            // the old seed; the refill below needs the new size and seed recorded.
            ASSERT_TRUE(Holds(p, std::min(size, l.size), l.seed));
            l.size = size;
            l.seed = op;
            Fill(p, size, op);
        }
        if (op % 1000 == 999) {
            for (const Live& l : live) ASSERT_TRUE(intact(l)) << "op " << op;
        }
    }
    // The filling phases must have run the heap full.
    EXPECT_GT(failures, 0u);

    // The 21000 operations make seven phases and end on a filling one, so many blocks are still
    // live here.
    for (const Live& l : live) {
        ASSERT_TRUE(intact(l));
        heap->Free(l.p);
    }
    EXPECT_EQ(LargestAlloc(heap, kBytes), largest);
    void* whole = heap->Alloc(largest);
    ASSERT_NE(whole, nullptr);
    std::memset(whole, 0, largest);
    heap->Free(whole);
    heap->Destroy();
}

}  // namespace
