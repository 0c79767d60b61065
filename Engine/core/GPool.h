// Fixed-size block pools. Ten general pools "Block8" to "Block1024" serve
// requests by size; each pooled class has a pool of its own. Pools take whole
// chunks from the global heap, grow a chunk at a time and, once per frame,
// give back chunks that have become entirely free.
#pragma once

#include "core/GlobalHeap.h"
#include "core/StdAllocator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class alignas(64) GPool {
public:
    // Written into the word after a free block's link; cleared when handed out.
    static constexpr uint32_t kFreeMarker = 0x12345678;

    // A free block keeps its link in the first word and the marker in the
    // 32-bit word after it. With 64-bit pointers that is 12 bytes, so a pool
    // asked for less gets kSmallBlockSize-byte blocks (16: Block8 included).
    static constexpr uint32_t kMinFreeBlock = sizeof(void*) + sizeof(uint32_t);
    static constexpr uint32_t kSmallBlockSize =
        (kMinFreeBlock + alignof(void*) - 1) / alignof(void*) * alignof(void*);
    // How many allocations ahead Alloc fetches a block.
    static constexpr uint32_t kAhead = 4;

    // blocksPerAddedChunk 0: the pool never grows; once its blocks are all in
    // use it serves further requests straight from the global heap. The name
    // must outlive the pool (it is kept for diagnostics).
    GPool(bool registerBySize, const char* name, uint32_t blockSize, uint32_t initialBlocks,
          uint32_t blocksPerAddedChunk);
    ~GPool();

    GPool(const GPool&) = delete;
    GPool& operator=(const GPool&) = delete;

    // Both arguments are ignored: the pool's block size applies. The block
    // comes from the first chunk in list order (newest first) that has one;
    // a hint names that chunk, so full chunks are not walked again.
    void* Alloc(size_t size = 0, const char* tag = nullptr)
    {
        Chunk* chunk = mpHint;
        uint32_t count = chunk->mFreeCount;
        if (count == 0)
            return AllocSlow();
        --count;
        const uint32_t* offsets = chunk->FreeOffsets();
        char* block = chunk->mpMemory + offsets[count];
        // Freed blocks come back scattered over the chunk: the one handed out
        // kAhead allocations on is fetched now, so that a run of allocations
        // does not wait for each block's line (and page) in turn. Near the
        // bottom the offsets' padding names the chunk's first block.
        __builtin_prefetch(chunk->mpMemory + offsets[ptrdiff_t(count) - kAhead], 1);
        chunk->mFreeCount = count;
        ClearMarker(block);
        return block;
    }

    // False when the block is not the pool's (and the pool grows, so it has no
    // overflow blocks) or the pointer is inside one of its blocks; nothing
    // changes then.
    bool Free(void* block)
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(block);
        // Most pools never grow: their one chunk needs no search.
        Chunk* chunk = mpSoleChunk;
        if (!chunk)
            chunk = GuessChunk(address);
        char* memory = chunk->mpMemory;
        const uint64_t offset = address - reinterpret_cast<uintptr_t>(memory);
        const uint32_t count = chunk->mFreeCount;
        // Out of line: no block of this chunk, or a count of 0 (the chunk
        // was full), of blocks - 1 (the block empties it) or more.
        if (!IsBlockStart(chunk, offset) || count - 1 >= chunk->mInlineLimit) [[unlikely]]
            return FreeEdge(block, chunk);
        uint32_t* offsets = chunk->FreeOffsets();
        offsets[count] = static_cast<uint32_t>(offset);
        chunk->mFreeCount = count + 1;
        WriteFree(static_cast<char*>(block), memory + offsets[count - 1]);
        return true;
    }

    // The delete of a pooled class: the pool's own blocks go back to the pool,
    // objects that came from the global heap (larger derived classes) go back
    // there, and a pointer inside one of the pool's blocks is logged and kept.
    void FreeObject(void* block);

    // True when the pointer lies in one of the pool's chunks.
    bool Contains(const void* p) const;

    // First pool registered by size whose block size is at least size.
    static GPool* FindPool(size_t size);

    // Gives back every entirely free chunk of every pool, except the chunk at
    // the head of each pool's list.
    static void ReleaseEmptyChunks();

    size_t GetTotalBytes() const;
    size_t GetUsedBytes() const;

    // The stride of the blocks, which may exceed the size asked for (see above).
    uint32_t GetBlockSize() const { return mBlockSize; }
    // The size the pool was made for; by-size lookup goes by it.
    uint32_t GetNominalSize() const { return mNominalSize; }
    const char* GetName() const { return mpName; }
    uint32_t GetChunkCount() const { return mChunkCount; }

    static GPool* GetFirstPool() { return sFirst; }
    GPool* GetNextPool() const { return mpNext; }
    static uint32_t GetPoolCount() { return sCount; }

private:
    struct Chunk {
        Chunk* mpPrev;
        Chunk* mpNext;
        // Higher for chunks nearer the head of the list (added later); 0 only
        // for sFullChunk.
        uint64_t mSequence;
        char* mpMemory;
        // block count x block size, below 4 GB so that offsets fit 32 bits.
        uint32_t mBytes;
        uint32_t mBlockSize;
        uint32_t mBlockCount;
        uint32_t mFreeCount;
        // Free takes a block back inline when the free count minus one is
        // below this: block count - 2, 0 for chunks of fewer than two blocks.
        uint32_t mInlineLimit;
        // Listed for the next ReleaseEmptyChunks: made, or emptied by a Free,
        // since the last one. It may have been used again since.
        Chunk* mpNextEmptied;
        bool mbEmptiedListed;

        // After the record: the byte offsets of the free blocks, the next to
        // hand out last. Alloc reads them in order instead of following links
        // through scattered blocks; the blocks' own links are written all the
        // same and name the same order.
        uint32_t* FreeOffsets() { return reinterpret_cast<uint32_t*>(this + 1) + kAhead; }

        // The chunk record with room for the offsets of blocks blocks, after
        // kAhead offsets of 0.
        static Chunk* Make(uint32_t blocks)
        {
            void* record = GlobalHeap::Alloc(sizeof(Chunk) + sizeof(uint32_t) * (size_t(kAhead) + blocks));
            if (record)
                std::memset(static_cast<Chunk*>(record) + 1, 0, sizeof(uint32_t) * kAhead);
            return static_cast<Chunk*>(record);
        }
    };

    // Free finds a block's chunk through a table of the pages the chunks'
    // memory covers, at the slot of the page number's low bits. Chunk memory
    // starts on a page boundary, so no page holds two chunks. A slot's chunk
    // and page number are kept in two arrays, so that Free reads 8 bytes a
    // slot; free slots hold sFullChunk, whose range is empty, and kNoPage.
    static constexpr uintptr_t kNoPage = UINTPTR_MAX;

    // Blocks of 12 bytes put the link at a 4-byte boundary; memcpy keeps the
    // access defined there.
    static void WriteFree(char* block, char* next)
    {
        std::memcpy(block, &next, sizeof(next));
        uint32_t marker = kFreeMarker;
        std::memcpy(block + sizeof(next), &marker, sizeof(marker));
    }

    static void ClearMarker(char* block)
    {
        uint32_t zero = 0;
        std::memcpy(block + sizeof(char*), &zero, sizeof(zero));
    }

    void* TakeBlock(Chunk* chunk)
    {
        char* block = chunk->mpMemory + chunk->FreeOffsets()[--chunk->mFreeCount];
        ClearMarker(block);
        return block;
    }

    // The chunk that holds the address, if any chunk does, from the page's
    // home slot with one load: the stores of Free wait on this address. The
    // answer may be wrong (the page was placed further on, or there is
    // none): the caller checks it, and only a chunk that holds the address
    // passes.
    Chunk* GuessChunk(uintptr_t address) const
    {
        return mpSlotChunks[(address >> mPageShift) & mSlotMask];
    }

    // Whether the byte offset from the chunk's memory is the start of one of
    // its blocks. Below 2^32 (as the chunk's bytes are), an offset is a
    // multiple of the block size exactly when offset x mDivisor, modulo
    // 2^64, is below mDivisor = ceil(2^64 / block size).
    bool IsBlockStart(const Chunk* chunk, uint64_t offset) const
    {
        return offset < chunk->mBytes && offset * mDivisor < mDivisor;
    }

    // Puts the block at the top of the chunk's free blocks; count is the
    // chunk's free count, below its block count.
    void PushFree(Chunk* chunk, char* block, uint32_t count)
    {
        uint32_t* offsets = chunk->FreeOffsets();
        char* next = count > 0 ? chunk->mpMemory + offsets[count - 1] : nullptr;
        offsets[count] = static_cast<uint32_t>(block - chunk->mpMemory);
        chunk->mFreeCount = count + 1;
        WriteFree(block, next);
        if (count == 0) [[unlikely]]
            ChunkOpened(chunk);
        if (count + 1 == chunk->mBlockCount) [[unlikely]]
            ListEmptied(chunk);
    }

    // A full chunk has a free block again. Every chunk before the hint is
    // full, so only such a chunk can come before it now.
    void ChunkOpened(Chunk* chunk)
    {
        if (chunk == mpHint)
            return;
        if (chunk->mSequence > mHintSequence) {
            if (mpHint->mFreeCount > 0)
                ++mOpenChunks;
            SetHint(chunk);
        } else {
            ++mOpenChunks;
        }
    }

    void SetHint(Chunk* chunk)
    {
        mpHint = chunk;
        mHintSequence = chunk->mSequence;
    }

    void* AllocSlow();
    bool FreeEdge(void* block, Chunk* chunk);
    bool TakeBack(Chunk* chunk, void* block);
    void ListEmptied(Chunk* chunk);
    void ReleaseListedChunks();
    bool FreeOutsideChunks(void* block);

    void FillChunk(Chunk* chunk, uint32_t blocks);
    void ReleaseChunk(Chunk* chunk);
    Chunk* FindChunk(uintptr_t address) const;
    bool FreeSlow(void* block);
    bool RebuildPages(bool mayGrow);
    size_t PlacePages(uint32_t capacity);
    bool AddChunkPages(Chunk* chunk);
    void RemoveChunkPages(Chunk* chunk);
    void SetSlot(size_t slot, Chunk* chunk, uintptr_t page)
    {
        mpSlotChunks[slot] = chunk;
        mpSlotPages[slot] = page;
    }
    void SetPageShift();
    void SetBlockDivisor();
    void InsertBySize();
    void RemoveBySize();

    // What Alloc and Free read, together on the pool's first cache line: a
    // pool's user touches one line of it, not three.
    // Every chunk before the hint in list order is full; sFullChunk when all are.
    Chunk* mpHint = &sFullChunk;
    // The chunk when only one has memory, else null.
    Chunk* mpSoleChunk = nullptr;
    // The shared empty table until the first chunk has memory; capacity 0
    // then, so it is never written. The page numbers (mpSlotPages) follow
    // the chunks in the same heap block.
    Chunk** mpSlotChunks = sNoChunks;
    uintptr_t mSlotMask = 0;
    uint64_t mDivisor = 0;
    uint32_t mPageShift = 12;

    GPool* mpPrev = nullptr;
    GPool* mpNext = nullptr;
    GPool* mpPrevBySize = nullptr;
    GPool* mpNextBySize = nullptr;
    bool mbBySize = false;

    uint32_t mChunkCount = 0;
    Chunk* mpFirstChunk = nullptr;
    Chunk* mpLastChunk = nullptr;
    uint64_t mHintSequence = 0;
    // The chunks other than the hint with a free block (all after it): at 0
    // a full hint means growth, with no walk past full chunks.
    uint32_t mOpenChunks = 0;
    // Blocks in all chunks, for the growth line.
    size_t mTotalBlocks = 0;
    // Chunks listed by ListEmptied, and the next pool with such chunks.
    Chunk* mpFirstEmptied = nullptr;
    GPool* mpNextWithEmptied = nullptr;
    bool mbWithEmptiedListed = false;
    uint64_t mNextSequence = 1;
    uintptr_t* mpSlotPages = sNoPageNumbers;
    uint32_t mPageCapacity = 0;
    // Pages listed in the table, and the chunks they belong to.
    size_t mPagesListed = 0;
    size_t mChunksListed = 0;

    uint32_t mBlockSize = 0;
    uint32_t mNominalSize = 0;
    uint32_t mInitialBlocks = 0;
    uint32_t mBlocksPerAddedChunk = 0;
    const char* mpName = nullptr;
    // The overflow is said once: a pool that overflows usually does so for
    // every block after, and a line each would flood the console.
    bool mbOverflowSaid = false;

    // Constant-initialised, so pools made during static initialisation of any
    // file find the lists ready.
    static constinit GPool* sFirst;
    static constinit GPool* sLast;
    static constinit uint32_t sCount;
    static constinit GPool* sFirstBySize;
    static constinit GPool* sLastBySize;
    // The pools with listed chunks, for ReleaseEmptyChunks.
    static constinit GPool* sFirstWithEmptied;
    // Stands for "no chunk has a free block": Alloc finds no free block in it
    // without a test for null, and every real chunk comes before it.
    static constinit Chunk sFullChunk;
    static constinit Chunk* sNoChunks[1];
    static constinit uintptr_t sNoPageNumbers[1];
};

// Blocks for objects of T from the smallest pool registered by size that holds
// one, looked up once per type; null when there is none or it is exhausted.
// The tag only labels the allocation.
template <class T>
struct GPoolBySize {
    static GPool* Pool()
    {
        static GPool* sPool = GPool::FindPool(sizeof(T));
        return sPool;
    }
    static void* Alloc(const char* tag) noexcept
    {
        GPool* pool = Pool();
        return pool != nullptr ? pool->Alloc(sizeof(T), tag) : nullptr;
    }
    static void Free(void* block)
    {
        if (block != nullptr && Pool() != nullptr)
            Pool()->Free(block);
    }
};

// A standard container's allocator that takes single elements (the nodes of
// a list or a hashed map) from the smallest general pool that holds one, and
// arrays from the global heap. A container that gains and loses many nodes
// then frees them into the pool in constant time: freed to the C runtime's
// heap, their cost grows with the count of small blocks it holds. As the
// pools, for the main thread only.
template <class T>
class GPoolAllocator {
    static_assert(alignof(T) <= alignof(void*), "pool blocks are aligned for pointers only");

public:
    using value_type = T;

    GPoolAllocator() noexcept = default;
    template <class U>
    GPoolAllocator(const GPoolAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t count)
    {
        if (count == 1) {
            if (void* block = GPoolBySize<T>::Alloc("node"))
                return static_cast<T*>(block);
        }
        return StdAllocator<T>().allocate(count);
    }

    // A single element that came from the global heap (its pool could not
    // grow) goes back there.
    void deallocate(T* block, size_t count) noexcept
    {
        GPool* pool = count == 1 ? GPoolBySize<T>::Pool() : nullptr;
        if (pool != nullptr)
            pool->FreeObject(block);
        else
            GlobalHeap::Free(block);
    }

    template <class U>
    friend bool operator==(const GPoolAllocator&, const GPoolAllocator<U>&) noexcept
    {
        return true;
    }
};

// Pools of classes. In the class body:
//     DECLARE_POOLED_CLASS(Agent)
// and in the class's .cpp file (PoolSizes.h holds each class's counts):
//     DEFINE_POOLED_CLASS(Agent, PoolSizes::kAgent)
// The pool is a function-local static, so objects made during static
// initialisation of other files find it; the definition also creates it at
// start-up, so its initial chunk is reserved before the game loads. The
// declaration leaves the class body's access public.
#define DECLARE_POOLED_CLASS(Class)                                                                  \
public:                                                                                              \
    static GPool& GetPool();                                                                         \
    static void* operator new(size_t size);                                                          \
    static void operator delete(void* block);

// A derived class that does not declare a pool of its own inherits operator
// new; an object larger than the block comes from the global heap instead of
// overrunning its block, and Free tells the two apart on delete.
#define DEFINE_POOLED_CLASS(Class, poolSize)                                                         \
    GPool& Class::GetPool()                                                                          \
    {                                                                                                \
        static GPool sPool(false, (poolSize).mpName, sizeof(Class), (poolSize).mInitialBlocks,       \
                           (poolSize).mBlocksPerAddedChunk);                                         \
        return sPool;                                                                                \
    }                                                                                                \
    void* Class::operator new(size_t size)                                                           \
    {                                                                                                \
        GPool& pool = GetPool();                                                                     \
        if (size > pool.GetBlockSize())                                                              \
            return GlobalHeap::Alloc(size);                                                          \
        return pool.Alloc(size, #Class);                                                             \
    }                                                                                                \
    void Class::operator delete(void* block)                                                         \
    {                                                                                                \
        GetPool().FreeObject(block);                                                                 \
    }                                                                                                \
    [[maybe_unused]] static GPool& GPOOL_CONCAT(sStartupPool, __COUNTER__) = Class::GetPool();

#define GPOOL_CONCAT_INNER(a, b) a##b
#define GPOOL_CONCAT(a, b) GPOOL_CONCAT_INNER(a, b)
