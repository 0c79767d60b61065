#include "core/Console.h"
#include "core/GPool.h"
#include "core/GlobalHeap.h"
#include "core/PoolSizes.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Lines as "<level> <text>", with " channel" when the line has one.
class ConsoleCapture : public ConsoleCaptureBase {
public:
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        for (const CapturedLine& line : Captured())
            out.push_back(std::to_string(line.mLevel) + " " + line.mText + (line.mChannel.empty() ? "" : " channel"));
        return out;
    }
};

uint32_t MarkerOf(const void* block)
{
    uint32_t marker;
    std::memcpy(&marker, static_cast<const char*>(block) + sizeof(void*), sizeof(marker));
    return marker;
}

// Some class size for the class pools made here.
constexpr uint32_t kObjectSize = 48;

} // namespace

TEST(GPool, GeneralPoolsExistFromStartUpInTableOrder)
{
    // Walk the global list without FindPool, which would create them itself.
    const char* const names[] = {"Block8",  "Block12", "Block16",  "Block24",  "Block40",
                                 "Block56", "Block96", "Block192", "Block512", "Block1024"};
    std::vector<std::string> found;
    for (GPool* pool = GPool::GetFirstPool(); pool; pool = pool->GetNextPool())
        if (std::string(pool->GetName()).rfind("Block", 0) == 0)
            found.emplace_back(pool->GetName());
    ASSERT_EQ(found.size(), std::size(names));
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i], names[i]);
}

TEST(GPool, FindPoolBySize)
{
    struct Case { size_t size; const char* name; } cases[] = {
        {0, "Block8"},       {1, "Block8"},       {8, "Block8"},        {9, "Block12"},
        {12, "Block12"},     {13, "Block16"},     {16, "Block16"},      {17, "Block24"},
        {24, "Block24"},     {25, "Block40"},     {40, "Block40"},      {41, "Block56"},
        {56, "Block56"},     {57, "Block96"},     {96, "Block96"},      {97, "Block192"},
        {100, "Block192"},   {192, "Block192"},   {193, "Block512"},    {512, "Block512"},
        {513, "Block1024"},  {1024, "Block1024"}, {1025, nullptr},      {size_t(-1), nullptr},
    };
    for (const Case& c : cases) {
        GPool* pool = GPool::FindPool(c.size);
        if (!c.name) {
            EXPECT_EQ(pool, nullptr) << c.size;
            continue;
        }
        ASSERT_NE(pool, nullptr) << c.size;
        EXPECT_STREQ(pool->GetName(), c.name) << c.size;
        EXPECT_GE(pool->GetBlockSize(), c.size);
    }
}

TEST(GPool, RegistrationBySizeKeepsOrderAndEndsWithThePool)
{
    GPool* block1024 = GPool::FindPool(1024);
    {
        GPool big(true, "Test2048", 2048, 0, 1);
        GPool same(true, "Test1024", 1024, 0, 1);
        // An equal size goes after the pool already listed.
        EXPECT_EQ(GPool::FindPool(1024), block1024);
        EXPECT_EQ(GPool::FindPool(1025), &big);
        EXPECT_EQ(GPool::FindPool(2048), &big);
        EXPECT_EQ(GPool::FindPool(2049), nullptr);
    }
    EXPECT_EQ(GPool::FindPool(1025), nullptr);
    EXPECT_EQ(GPool::FindPool(1024), block1024);
}

// The smallest pool must still hold an 8-byte link and the marker.
TEST(GPool, Block8HoldsPointerSizedObjects)
{
    GPool pool(false, "Block8", 8, 1024, 1024);
    EXPECT_EQ(pool.GetNominalSize(), 8u);
    EXPECT_GE(pool.GetBlockSize(), sizeof(void*) + 4);
    EXPECT_EQ(pool.GetBlockSize() % alignof(void*), 0u);
    EXPECT_EQ(GPool::FindPool(8)->GetBlockSize(), pool.GetBlockSize());

    std::vector<uint64_t*> blocks;
    for (int i = 0; i < 1024; ++i) {
        auto* p = static_cast<uint64_t*>(pool.Alloc(8, "test"));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(uint64_t), 0u);
        *p = 0x0102030405060708ull * (i + 1);
        blocks.push_back(p);
    }
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_EQ(std::set<uint64_t*>(blocks.begin(), blocks.end()).size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(*blocks[i], 0x0102030405060708ull * (i + 1)) << i;
    for (uint64_t* p : blocks)
        EXPECT_TRUE(pool.Free(p));
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
}

TEST(GPool, MarkerWordTracksFreeBlocks)
{
    for (uint32_t size : {8u, 12u, 16u, 24u, 40u, 1024u}) {
        SCOPED_TRACE(size);
        GPool pool(false, "Test", size, 4, 4);
        void* a = pool.Alloc(size, "test");
        void* b = pool.Alloc(size, "test");
        EXPECT_EQ(MarkerOf(a), 0u);
        EXPECT_EQ(MarkerOf(b), 0u);
        // The next free block still carries the marker.
        void* c = static_cast<char*>(b) + pool.GetBlockSize();
        EXPECT_EQ(MarkerOf(c), GPool::kFreeMarker);

        EXPECT_TRUE(pool.Free(a));
        EXPECT_EQ(MarkerOf(a), GPool::kFreeMarker);
        // Freed last, handed out first.
        EXPECT_EQ(pool.Alloc(size, "test"), a);
        EXPECT_EQ(MarkerOf(a), 0u);
        EXPECT_TRUE(pool.Free(a));
        EXPECT_TRUE(pool.Free(b));
    }
}

TEST(GPool, FreeOfForeignPointerIsRefusedByGrowingPool)
{
    GPool pool(false, "PropertySet", kObjectSize, 16, 8);
    GPool other(false, "HandleObjectInfo", kObjectSize, 16, 8);
    char* mine = static_cast<char*>(pool.Alloc());
    void* theirs = other.Alloc();
    void* heap = GlobalHeap::Alloc(kObjectSize);
    size_t used = pool.GetUsedBytes(), otherUsed = other.GetUsedBytes();
    uint32_t heapBytes = GlobalHeap::GetBytesInUse();

    EXPECT_FALSE(pool.Free(theirs));
    EXPECT_FALSE(pool.Free(heap));
    EXPECT_FALSE(pool.Free(nullptr));
    EXPECT_FALSE(pool.Free(mine + 1));
    EXPECT_FALSE(pool.Free(mine + kObjectSize / 2));
    EXPECT_EQ(MarkerOf(mine), 0u);
    EXPECT_EQ(pool.GetUsedBytes(), used);
    EXPECT_EQ(other.GetUsedBytes(), otherUsed);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), heapBytes);

    EXPECT_TRUE(other.Free(theirs));
    EXPECT_TRUE(pool.Free(mine));
    GlobalHeap::Free(heap);
}

// Whatever the block size (a power of two, odd, even with an odd factor),
// every address inside a block, and the ends of each chunk, are refused and
// change nothing; the blocks themselves go back.
TEST(GPool, EveryAddressInsideABlockIsRefused)
{
    for (const uint32_t size : {8u, 12u, 24u, 40u, 56u, 76u, 96u, 100u, 192u, 1000u, 4100u}) {
        SCOPED_TRACE(size);
        GPool pool(false, "Test", size, 4, 4);
        const uint32_t stride = pool.GetBlockSize();
        std::vector<char*> blocks;
        for (int i = 0; i < 8; ++i)
            blocks.push_back(static_cast<char*>(pool.Alloc()));
        ASSERT_EQ(pool.GetChunkCount(), 2u);
        // Two blocks of each chunk free, so that its count is neither full
        // nor all free.
        for (int i : {1, 2, 5, 6})
            ASSERT_TRUE(pool.Free(blocks[i]));
        const size_t used = pool.GetUsedBytes();
        for (int chunk : {0, 4}) {
            // A chunk hands out its blocks in address order.
            char* first = blocks[chunk];
            ASSERT_EQ(blocks[chunk + 3], first + 3 * stride);
            for (uint32_t k = 1; k < 4 * stride; ++k) {
                if (k % stride != 0) {
                    ASSERT_FALSE(pool.Free(first + k)) << k;
                }
            }
            EXPECT_FALSE(pool.Free(first - 1));
            // Past the chunk's end, unless the other chunk starts there.
            if (std::find(blocks.begin(), blocks.end(), first + 4 * stride) == blocks.end()) {
                EXPECT_FALSE(pool.Free(first + 4 * stride));
            }
        }
        EXPECT_EQ(pool.GetUsedBytes(), used);
        for (int i : {0, 3, 4, 7})
            EXPECT_TRUE(pool.Free(blocks[i]));
        EXPECT_EQ(pool.GetUsedBytes(), 0u);
    }
}

TEST(GPool, NeverGrowingPoolOverflowsToTheHeap)
{
    const PoolSize& sizes = PoolSizes::kNavCam;
    GPool pool(false, sizes.mpName, kObjectSize, sizes.mInitialBlocks, sizes.mBlocksPerAddedChunk);
    std::vector<void*> blocks;
    blocks.reserve(sizes.mInitialBlocks);

    uint32_t heapStart = GlobalHeap::GetBytesInUse();
    for (uint32_t i = 0; i < sizes.mInitialBlocks; ++i)
        blocks.push_back(pool.Alloc(kObjectSize, "NavCam"));
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), heapStart);
    EXPECT_EQ(pool.GetUsedBytes(), pool.GetTotalBytes());

    ConsoleCapture log;
    void* overflow = pool.Alloc(kObjectSize, "NavCam");
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"1 Overflowing pool \"NavCam\""});
    // Said once per pool, not once per block.
    void* secondOverflow = pool.Alloc(kObjectSize, "NavCam");
    ASSERT_NE(secondOverflow, nullptr);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(pool.Free(secondOverflow));
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_EQ(pool.GetTotalBytes(), size_t(64) * kObjectSize);
    EXPECT_GE(GlobalHeap::GetBlockSize(overflow), kObjectSize);
    std::memset(overflow, 0xAB, kObjectSize);

    uint32_t heapWithOverflow = GlobalHeap::GetBytesInUse();
    size_t overflowSize = GlobalHeap::GetBlockSize(overflow);
    EXPECT_TRUE(pool.Free(overflow));
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), heapWithOverflow - overflowSize);

    // A pool block freed later goes back to the chunk, not to the heap.
    uint32_t heap = GlobalHeap::GetBytesInUse();
    EXPECT_TRUE(pool.Free(blocks.back()));
    EXPECT_EQ(pool.Alloc(kObjectSize, "NavCam"), blocks.back());
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), heap);
    for (void* p : blocks)
        EXPECT_TRUE(pool.Free(p));
}

class GPoolGrowth : public ::testing::Test {
protected:
    std::vector<void*> AllocChunk(uint32_t blocks)
    {
        std::vector<void*> out;
        for (uint32_t i = 0; i < blocks; ++i)
            out.push_back(mPool.Alloc(kObjectSize, "PropertySet"));
        return out;
    }
    void FreeAll(std::vector<void*>& blocks)
    {
        for (void* p : blocks)
            EXPECT_TRUE(mPool.Free(p));
        blocks.clear();
    }

    const PoolSize& mSizes = PoolSizes::kPropertySet;
    GPool mPool{false, mSizes.mpName, kObjectSize, mSizes.mInitialBlocks, mSizes.mBlocksPerAddedChunk};
};

TEST_F(GPoolGrowth, ReleasesEveryFreeChunkButTheHead)
{
    const uint32_t first = mSizes.mInitialBlocks, added = mSizes.mBlocksPerAddedChunk;
    std::vector<void*> firstBlocks = AllocChunk(first);
    EXPECT_EQ(mPool.GetChunkCount(), 1u);

    uint32_t heapBefore = GlobalHeap::GetBytesInUse();
    std::vector<void*> secondBlocks;
    {
        ConsoleCapture log;
        secondBlocks = AllocChunk(1);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"2 Growing pool \"PropertySet\" to 18432"});
    }
    EXPECT_EQ(mPool.GetChunkCount(), 2u);
    EXPECT_EQ(mPool.GetTotalBytes(), size_t(first + added) * kObjectSize);
    EXPECT_EQ(mPool.GetUsedBytes(), size_t(first + 1) * kObjectSize);
    EXPECT_GE(GlobalHeap::GetBytesInUse(), heapBefore + added * kObjectSize);

    // The first chunk is still partly used: nothing goes.
    FreeAll(secondBlocks);
    mPool.Free(firstBlocks.back());
    firstBlocks.pop_back();
    GPool::ReleaseEmptyChunks();
    EXPECT_EQ(mPool.GetChunkCount(), 2u);

    // The start-up chunk goes once entirely free; the head stays though empty.
    FreeAll(firstBlocks);
    GPool::ReleaseEmptyChunks();
    EXPECT_EQ(mPool.GetChunkCount(), 1u);
    EXPECT_EQ(mPool.GetTotalBytes(), size_t(added) * kObjectSize);
    EXPECT_EQ(mPool.GetUsedBytes(), 0u);
    GPool::ReleaseEmptyChunks();
    EXPECT_EQ(mPool.GetChunkCount(), 1u);

    // The remaining chunk serves and the pool grows again from there.
    std::vector<void*> again = AllocChunk(added + 1);
    EXPECT_EQ(mPool.GetChunkCount(), 2u);
    for (void* p : again)
        EXPECT_EQ(MarkerOf(p), 0u);
    FreeAll(again);
}

TEST_F(GPoolGrowth, MiddleChunkReleasedAlone)
{
    const uint32_t first = mSizes.mInitialBlocks, added = mSizes.mBlocksPerAddedChunk;
    std::vector<void*> a = AllocChunk(first);
    std::vector<void*> b = AllocChunk(added);
    std::vector<void*> c = AllocChunk(1);
    ASSERT_EQ(mPool.GetChunkCount(), 3u);

    void* released = b.front();
    FreeAll(b);
    GPool::ReleaseEmptyChunks();
    EXPECT_EQ(mPool.GetChunkCount(), 2u);
    EXPECT_EQ(mPool.GetTotalBytes(), size_t(first + added) * kObjectSize);
    EXPECT_EQ(mPool.GetUsedBytes(), size_t(first + 1) * kObjectSize);
    // Only compared, never read: the chunk's memory went back to the heap.
    EXPECT_FALSE(mPool.Free(released));
    FreeAll(a);
    FreeAll(c);
    EXPECT_EQ(mPool.GetUsedBytes(), 0u);
}

TEST(GPool, HeapCountReturnsToStartWhenPoolsEnd)
{
    // The pools log; the default console is made on first use and would
    // count as growth if this test were the first to write to it.
    ConsoleBase::GetGlobal();
    uint32_t start = GlobalHeap::GetBytesInUse();
    {
        GPool growing(false, "Test", 24, 100, 10);
        GPool fixed(true, "Test4096", 4096, 2, 0);
        for (int i = 0; i < 135; ++i)
            growing.Alloc();
        EXPECT_GT(growing.GetChunkCount(), 1u);
        void* a = fixed.Alloc();
        void* b = fixed.Alloc();
        void* overflow = fixed.Alloc();
        EXPECT_GT(GlobalHeap::GetBytesInUse(), start);
        // Overflow blocks are the user's to free; pool blocks go with the pool.
        fixed.Free(overflow);
        (void)a;
        (void)b;
    }
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), start);
}

TEST(GPool, PoolWithoutInitialBlocksGrowsOnFirstUse)
{
    GPool pool(false, "Test", 32, 0, 4);
    EXPECT_EQ(pool.GetTotalBytes(), 0u);
    void* p = pool.Alloc();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool.GetTotalBytes(), 4u * 32);
    EXPECT_EQ(pool.GetChunkCount(), 2u);
    GPool::ReleaseEmptyChunks();
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_TRUE(pool.Free(p));
}

namespace {

struct PooledThing {
    DECLARE_POOLED_CLASS(PooledThing)
    virtual ~PooledThing() = default;
    int64_t mValues[5] = {};
};

constexpr PoolSize kPooledThingPool{"PooledThing", 4, 2};
DEFINE_POOLED_CLASS(PooledThing, kPooledThingPool)

// Inherits PooledThing's operator new but does not fit its blocks.
struct BiggerThing : PooledThing {
    char mMore[200] = {};
};

} // namespace

TEST(GPool, PooledClassAllocatesFromItsPool)
{
    GPool& pool = PooledThing::GetPool();
    EXPECT_STREQ(pool.GetName(), "PooledThing");
    EXPECT_EQ(pool.GetBlockSize(), sizeof(PooledThing));
    // A fresh pool is one chunk of four blocks. A repeat in the same process
    // finds the one chunk an earlier ReleaseEmptyChunks kept: the first or a
    // two-block growth chunk.
    ASSERT_EQ(pool.GetUsedBytes(), 0u);
    ASSERT_EQ(pool.GetChunkCount(), 1u);
    const size_t room = pool.GetTotalBytes() / sizeof(PooledThing);
    EXPECT_TRUE(room == 4 || room == 2) << room;
    bool listed = false;
    for (GPool* p = GPool::GetFirstPool(); p; p = p->GetNextPool())
        listed |= p == &pool;
    EXPECT_TRUE(listed);

    std::vector<PooledThing*> things;
    for (int i = 0; i < 5; ++i)
        things.push_back(new PooledThing);
    EXPECT_EQ(pool.GetUsedBytes(), 5 * sizeof(PooledThing));
    // The blocks beyond the first chunk come two to a growth chunk.
    EXPECT_EQ(pool.GetChunkCount(), 1u + (5 - room + 1) / 2);

    uint32_t heap = GlobalHeap::GetBytesInUse();
    PooledThing* bigger = new BiggerThing;
    EXPECT_EQ(pool.GetUsedBytes(), 5 * sizeof(PooledThing));
    EXPECT_GT(GlobalHeap::GetBytesInUse(), heap);
    delete bigger;
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), heap);

    for (PooledThing* t : things)
        delete t;
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
    GPool::ReleaseEmptyChunks();
    EXPECT_EQ(pool.GetChunkCount(), 1u);
}

TEST(GPool, PooledDeleteKeepsAPointerInsideABlock)
{
    GPool& pool = PooledThing::GetPool();
    PooledThing* thing = new PooledThing;
    thing->mValues[4] = 77;
    const size_t used = pool.GetUsedBytes();
    {
        ConsoleCapture log;
        // Neither the pool's block nor the heap's: the heap would abort (or
        // be corrupted) if it were given back there.
        // gcc rightly sees the pointer is not a block's: that is the case.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
        PooledThing::operator delete(reinterpret_cast<char*>(thing) + 8);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        EXPECT_EQ(log.Lines(),
                  std::vector<std::string>{"1 Pool \"PooledThing\" kept a pointer inside one of its blocks"});
    }
    EXPECT_EQ(pool.GetUsedBytes(), used);
    EXPECT_EQ(thing->mValues[4], 77);
    EXPECT_EQ(MarkerOf(thing), 0u);
    delete thing;
    EXPECT_EQ(pool.GetUsedBytes(), used - sizeof(PooledThing));
}

// Many chunks: frees in shuffled order find their chunk, addresses between
// and around the chunks and inside blocks are refused, and a freed block in
// any chunk is handed out again before the pool grows.
TEST(GPool, ManyChunksFindTheirBlocks)
{
    GPool pool(false, "Test", kObjectSize, 8, 8);
    std::vector<char*> blocks;
    for (int i = 0; i < 8 * 40; ++i)
        blocks.push_back(static_cast<char*>(pool.Alloc()));
    ASSERT_EQ(pool.GetChunkCount(), 40u);
    const size_t full = pool.GetUsedBytes();

    std::set<char*> taken(blocks.begin(), blocks.end());
    for (char* p : blocks) {
        for (char* probe : {p - 1, p + 1, p + kObjectSize / 2, p + kObjectSize - 1, p + kObjectSize, p - kObjectSize}) {
            if (taken.count(probe) == 0) {
                EXPECT_FALSE(pool.Free(probe));
            }
        }
    }
    EXPECT_EQ(pool.GetUsedBytes(), full);

    // One block of an early chunk comes back: served before any growth.
    char* early = blocks[3];
    EXPECT_TRUE(pool.Free(early));
    EXPECT_EQ(pool.Alloc(), early);
    EXPECT_EQ(pool.GetChunkCount(), 40u);

    std::mt19937 rng(5);
    std::shuffle(blocks.begin(), blocks.end(), rng);
    for (char* p : blocks)
        EXPECT_TRUE(pool.Free(p));
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
    // All back: the chunks serve a full round again without growing.
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = static_cast<char*>(pool.Alloc());
    EXPECT_EQ(pool.GetChunkCount(), 40u);
    EXPECT_EQ(std::set<char*>(blocks.begin(), blocks.end()).size(), blocks.size());
    for (char* p : blocks)
        EXPECT_TRUE(pool.Free(p));
}

// Blocks come from the first chunk in list order that has one: the newest
// chunk first, older chunks only when the newer ones are full.
TEST(GPool, AllocTakesFromTheNewestChunkWithRoom)
{
    GPool pool(false, "Test", kObjectSize, 4, 4);
    std::vector<void*> blocks;
    for (int i = 0; i < 12; ++i)
        blocks.push_back(pool.Alloc());
    ASSERT_EQ(pool.GetChunkCount(), 3u);
    // blocks 0-3: first chunk (last in the list); 8-11: the head chunk.
    EXPECT_TRUE(pool.Free(blocks[1]));
    EXPECT_TRUE(pool.Free(blocks[5]));
    EXPECT_TRUE(pool.Free(blocks[9]));
    EXPECT_TRUE(pool.Free(blocks[2]));
    EXPECT_EQ(pool.Alloc(), blocks[9]);
    EXPECT_EQ(pool.Alloc(), blocks[5]);
    EXPECT_EQ(pool.Alloc(), blocks[2]);
    EXPECT_EQ(pool.Alloc(), blocks[1]);
    EXPECT_EQ(pool.GetChunkCount(), 3u);
    for (void* p : blocks)
        EXPECT_TRUE(pool.Free(p));
}

// Free finds a block's chunk from the page its address lies in. The first
// and last block of every chunk, pointers just outside the chunks, chunks
// released in between (the lookup is rebuilt) and a pool shrinking back to
// one chunk (which Free then takes without a lookup) all have to agree.
TEST(GPool, ChunkEdgesAcrossGrowthAndRelease)
{
    for (uint32_t size : {16u, 24u, 40u, 96u, 1024u}) {
        SCOPED_TRACE(size);
        const uint32_t perChunk = 5;
        GPool pool(false, "Test", size, perChunk, perChunk);
        std::vector<std::vector<char*>> chunks(12);
        for (auto& blocks : chunks)
            for (uint32_t i = 0; i < perChunk; ++i)
                blocks.push_back(static_cast<char*>(pool.Alloc()));
        ASSERT_EQ(pool.GetChunkCount(), chunks.size());
        const size_t full = pool.GetUsedBytes();
        std::set<char*> taken;
        for (auto& blocks : chunks)
            taken.insert(blocks.begin(), blocks.end());

        // Blocks of one chunk are consecutive: the first in address order
        // is the first handed out.
        for (auto& blocks : chunks) {
            for (char* outside : {blocks.front() - 1, blocks.front() - size, blocks.back() + size})
                if (taken.count(outside) == 0) {
                    EXPECT_FALSE(pool.Free(outside));
                }
        }
        EXPECT_EQ(pool.GetUsedBytes(), full);

        for (auto& blocks : chunks) {
            for (char* edge : {blocks.front(), blocks.back()}) {
                EXPECT_TRUE(pool.Free(edge));
                EXPECT_EQ(MarkerOf(edge), GPool::kFreeMarker);
                EXPECT_TRUE(pool.Contains(edge));
                EXPECT_EQ(pool.Alloc(), edge);
            }
        }
        EXPECT_EQ(pool.GetUsedBytes(), full);

        // Every other chunk (never the head) goes back to the heap.
        for (size_t c = 0; c + 1 < chunks.size(); c += 2) {
            for (char* p : chunks[c])
                EXPECT_TRUE(pool.Free(p));
        }
        GPool::ReleaseEmptyChunks();
        EXPECT_EQ(pool.GetChunkCount(), chunks.size() / 2);
        for (size_t c = 0; c < chunks.size(); ++c) {
            if (c % 2 == 0 && c + 1 < chunks.size()) {
                // Only compared, never read: the memory went back to the heap.
                EXPECT_FALSE(pool.Contains(chunks[c].front()));
                EXPECT_FALSE(pool.Free(chunks[c].back()));
                continue;
            }
            EXPECT_TRUE(pool.Free(chunks[c].back()));
            EXPECT_EQ(pool.Alloc(), chunks[c].back());
        }

        // Down to the head chunk alone, then up again.
        for (size_t c = 1; c < chunks.size(); c += 2)
            for (char* p : chunks[c])
                EXPECT_TRUE(pool.Free(p));
        GPool::ReleaseEmptyChunks();
        ASSERT_EQ(pool.GetChunkCount(), 1u);
        const std::vector<char*>& head = chunks.back();
        // Freed last, handed out first.
        for (auto p = head.rbegin(); p != head.rend(); ++p)
            EXPECT_EQ(pool.Alloc(), *p);
        EXPECT_FALSE(pool.Free(head.front() + 1));
        EXPECT_FALSE(pool.Free(chunks[1].front()));
        char* grown = static_cast<char*>(pool.Alloc());
        EXPECT_EQ(pool.GetChunkCount(), 2u);
        EXPECT_TRUE(pool.Free(grown));
        for (char* p : head)
            EXPECT_TRUE(pool.Free(p));
        EXPECT_EQ(pool.GetUsedBytes(), 0u);
    }
}

// Chunks listed and unlisted one at a time, in random order and in numbers
// that make pages share home slots: every live block is still found, and no
// block of a released chunk is.
TEST(GPool, ChunksReleasedInAnyOrderKeepTheOthersFound)
{
    GPool pool(false, "Test", kObjectSize, 1, 1);
    std::vector<char*> blocks;
    for (int i = 0; i < 600; ++i)
        blocks.push_back(static_cast<char*>(pool.Alloc()));
    ASSERT_EQ(pool.GetChunkCount(), 600u);
    std::mt19937 rng(11);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The newest chunk heads the list and release never takes it: the
        // last block handed out stays.
        std::vector<size_t> order(blocks.size() - 1);
        std::iota(order.begin(), order.end(), size_t(0));
        std::shuffle(order.begin(), order.end(), rng);
        order.resize(order.size() / 2);
        std::set<char*> released;
        for (size_t i : order) {
            ASSERT_TRUE(pool.Free(blocks[i]));
            released.insert(blocks[i]);
        }
        GPool::ReleaseEmptyChunks();
        std::vector<char*> kept;
        for (char* p : blocks) {
            if (released.count(p) != 0) {
                EXPECT_FALSE(pool.Contains(p));
                continue;
            }
            EXPECT_TRUE(pool.Contains(p));
            kept.push_back(p);
        }
        // Grow back to the full count: the new chunks join the table one by one.
        blocks = kept;
        while (blocks.size() < 600)
            blocks.push_back(static_cast<char*>(pool.Alloc()));
        for (char* p : blocks)
            EXPECT_TRUE(pool.Contains(p));
    }
    for (char* p : blocks)
        EXPECT_TRUE(pool.Free(p));
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
}

// A chunk whose blocks are all free has no room for another: freeing one of
// its blocks again is refused rather than written past the chunk's records,
// whatever the chunk's count of blocks (one block: full and all free at once
// are its only states).
TEST(GPool, FreeIntoAnAllFreeChunkIsRefused)
{
    for (const uint32_t count : {1u, 2u, 4u}) {
        SCOPED_TRACE(count);
        GPool pool(false, "Test", kObjectSize, count, count);
        void* block = pool.Alloc();
        EXPECT_TRUE(pool.Free(block));
        EXPECT_FALSE(pool.Free(block));
        EXPECT_EQ(pool.GetUsedBytes(), 0u);
        // The blocks, each once.
        std::set<void*> blocks;
        for (uint32_t i = 0; i < count; ++i)
            blocks.insert(pool.Alloc());
        EXPECT_EQ(blocks.size(), size_t(count));
        EXPECT_EQ(pool.GetChunkCount(), 1u);
        for (void* p : blocks)
            EXPECT_TRUE(pool.Free(p));
    }
}

// Growth needs the heap twice, for the blocks and for the lookup of their
// chunk; when the second fails the chunk is not used (a block Free could not
// find would be lost) and the pool goes on as it was.
TEST(GPool, GrowthWithoutRoomForTheLookupFails)
{
    GPool pool(false, "Test", kObjectSize, 2, 2);
    std::vector<void*> blocks;
    // Refuses all but chunk records and blocks: the lookup's table can grow
    // no more, and sooner or later a growth finds it too full.
    GlobalHeap::SetRefuseHook([](size_t size) { return size != 2 * kObjectSize && size > 64; });
    void* refused = nullptr;
    for (int i = 0; i < 400; ++i) {
        void* p = pool.Alloc();
        if (!p) {
            refused = &pool;
            break;
        }
        blocks.push_back(p);
    }
    GlobalHeap::SetRefuseHook(nullptr);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(pool.GetTotalBytes(), blocks.size() * kObjectSize);
    EXPECT_EQ(pool.GetUsedBytes(), pool.GetTotalBytes());

    for (void* p : blocks)
        EXPECT_TRUE(pool.Free(p));
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
    const size_t again = blocks.size() + 3;
    blocks.clear();
    for (size_t i = 0; i < again; ++i)
        blocks.push_back(pool.Alloc());
    for (void* p : blocks)
        EXPECT_TRUE(pool.Free(p));
}

// The pool keeps count of the chunks with room behind its hint and lists
// the chunks that Free empties, so that growth and the frame's release look
// at no more than they must. Against a model of the rules they stand for, on
// random allocations, frees and releases: a block comes from the newest chunk
// with room, the pool grows only when every block is in use, and a release
// takes every entirely free chunk but the head.
TEST(GPool, RandomUseFollowsTheChunkRules)
{
    constexpr uint32_t kPerChunk = 4;
    struct ModelChunk {
        uintptr_t mStart;
        uint32_t mUsed;
    };
    GPool pool(false, "Test", kObjectSize, kPerChunk, kPerChunk);
    // Newest first, as the pool's list; the start-up chunk's start is known
    // from its first block (a fresh chunk hands out its first block first).
    std::vector<ModelChunk> chunks;
    std::vector<void*> live;
    auto chunkOf = [&](const void* block) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(block);
        for (size_t i = 0; i < chunks.size(); ++i)
            if (address - chunks[i].mStart < kPerChunk * kObjectSize)
                return i;
        return chunks.size();
    };
    std::mt19937 random(126);
    for (int step = 0; step < 20000; ++step) {
        const uint32_t what = random() % 16;
        if (what < 8 || live.empty()) {
            const size_t before = pool.GetChunkCount();
            const bool allUsed = pool.GetUsedBytes() == pool.GetTotalBytes();
            void* block = pool.Alloc();
            ASSERT_NE(block, nullptr);
            if (chunks.empty() || pool.GetChunkCount() != before) {
                ASSERT_TRUE(chunks.empty() || allUsed) << "grew with a free block, step " << step;
                chunks.insert(chunks.begin(), ModelChunk{reinterpret_cast<uintptr_t>(block), 0});
            }
            size_t expected = 0;
            while (chunks[expected].mUsed == kPerChunk)
                ++expected;
            ASSERT_EQ(chunkOf(block), expected) << "step " << step;
            ++chunks[expected].mUsed;
            live.push_back(block);
        } else if (what < 15) {
            const size_t index = random() % live.size();
            void* block = live[index];
            live[index] = live.back();
            live.pop_back();
            const size_t chunk = chunkOf(block);
            ASSERT_LT(chunk, chunks.size());
            --chunks[chunk].mUsed;
            ASSERT_TRUE(pool.Free(block));
        } else {
            GPool::ReleaseEmptyChunks();
            for (size_t i = chunks.size(); i-- > 1;)
                if (chunks[i].mUsed == 0)
                    chunks.erase(chunks.begin() + ptrdiff_t(i));
            ASSERT_EQ(pool.GetChunkCount(), chunks.size()) << "step " << step;
        }
        ASSERT_EQ(pool.GetTotalBytes(), chunks.size() * kPerChunk * kObjectSize);
    }
    for (void* block : live)
        EXPECT_TRUE(pool.Free(block));
}

// A container's single nodes come from the pool of their size and go back
// to it; arrays, and a single block the global heap handed out when the pool
// could not, go to and from the global heap.
TEST(GPool, PoolAllocatorTakesNodesFromTheirPool)
{
    using Node = std::array<char, 24>;
    GPool* pool = GPool::FindPool(sizeof(Node));
    ASSERT_NE(pool, nullptr);
    GPoolAllocator<Node> allocator;
    const size_t poolBefore = pool->GetUsedBytes();

    std::vector<Node*> nodes;
    for (int i = 0; i < 3000; ++i)
        nodes.push_back(allocator.allocate(1));
    for (Node* node : nodes)
        EXPECT_TRUE(pool->Contains(node));
    EXPECT_EQ(pool->GetUsedBytes(), poolBefore + nodes.size() * pool->GetBlockSize());
    Node* array = allocator.allocate(4);
    EXPECT_FALSE(pool->Contains(array));
    Node* fromHeap = static_cast<Node*>(GlobalHeap::Alloc(sizeof(Node)));
    EXPECT_FALSE(pool->Contains(fromHeap));

    for (Node* node : nodes)
        allocator.deallocate(node, 1);
    allocator.deallocate(array, 4);
    allocator.deallocate(fromHeap, 1);
    EXPECT_EQ(pool->GetUsedBytes(), poolBefore);
}
