// Fixed-size block pools. Ten general pools "Block8" to "Block1024" serve
// requests by size; each pooled class has a pool of its own. Pools take whole
// chunks from the global heap, grow a chunk at a time and, once per frame,
// give back chunks that have become entirely free.
#pragma once

#include "core/GlobalHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class GPool {
public:
    // Written into the word after a free block's link; cleared when handed out.
    static constexpr uint32_t kFreeMarker = 0x12345678;

    // A free block keeps its link in the first word and the marker in the
    // 32-bit word after it. With 64-bit pointers that is 12 bytes, so a pool
    // asked for less gets kSmallBlockSize-byte blocks (16: Block8 included).
    static constexpr uint32_t kMinFreeBlock = sizeof(void*) + sizeof(uint32_t);
    static constexpr uint32_t kSmallBlockSize =
        (kMinFreeBlock + alignof(void*) - 1) / alignof(void*) * alignof(void*);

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
        if (Chunk* chunk = mpHint; chunk && chunk->mFreeCount > 0)
            return TakeBlock(chunk);
        return AllocSlow();
    }

    // False when the block is not the pool's (and the pool grows, so it has no
    // overflow blocks) or the pointer is inside one of its blocks; nothing
    // changes then.
    bool Free(void* block)
    {
        char* p = static_cast<char*>(block);
        Chunk* chunk = FindChunk(p);
        if (!chunk)
            return FreeOutsideChunks(block);
        // A pointer into the middle of a block would corrupt the free list,
        // and a chunk with every block free has room for no more indices.
        uint64_t index;
        if (!BlockIndex(static_cast<uint64_t>(p - chunk->mpMemory), index) || chunk->mFreeCount >= chunk->mBlockCount)
            return false;
        WriteFree(p, chunk->NextFree());
        chunk->mpFreeIndices[chunk->mFreeCount] = static_cast<uint32_t>(index);
        ++chunk->mFreeCount;
        // Every chunk before the hint is full, so this one may come first now.
        if (mpHint && chunk->mSequence > mpHint->mSequence)
            mpHint = chunk;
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
        // Higher for chunks nearer the head of the list (added later).
        uint64_t mSequence;
        // The indices of the free blocks, the next to hand out last. Alloc
        // reads them in order instead of following links through scattered
        // blocks; the blocks' own links are written all the same and name the
        // same order.
        uint32_t* mpFreeIndices;
        uint32_t mBlockSize;
        uint32_t mBlockCount;
        uint32_t mFreeCount;
        char* mpMemory;

        char* Block(uint32_t index) const { return mpMemory + size_t(index) * mBlockSize; }
        char* NextFree() const { return mFreeCount > 0 ? Block(mpFreeIndices[mFreeCount - 1]) : nullptr; }

        // The chunk header with room for the indices of blocks blocks.
        static Chunk* Make(uint32_t blocks)
        {
            return static_cast<Chunk*>(GlobalHeap::Alloc(sizeof(Chunk) + sizeof(uint32_t) * size_t(blocks)));
        }
    };

    // A chunk's memory range, kept in an array sorted by address so that Free
    // finds a block's chunk by bisection.
    struct ChunkRange {
        uintptr_t mStart;
        uintptr_t mEnd;
        Chunk* mpChunk;
    };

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
        char* block = chunk->Block(chunk->mpFreeIndices[--chunk->mFreeCount]);
        ClearMarker(block);
        return block;
    }

    // Index of the first range that starts above the address. Branch-free: a
    // pointer's chunk is as good as random to the branch predictor.
    uint32_t UpperRange(uintptr_t address) const
    {
        if (mRangeCount == 0)
            return 0;
        const ChunkRange* base = mpRanges;
        uint32_t count = mRangeCount;
        while (count > 1) {
            const uint32_t half = count / 2;
            base = base[half].mStart <= address ? base + half : base;
            count -= half;
        }
        return static_cast<uint32_t>(base - mpRanges) + (base->mStart <= address ? 1 : 0);
    }

    Chunk* FindChunk(const void* p) const
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(p);
        // The last range that starts at or below the address.
        const uint32_t above = UpperRange(address);
        if (above == 0 || address >= mpRanges[above - 1].mEnd)
            return nullptr;
        return mpRanges[above - 1].mpChunk;
    }

    // Whether offset is a multiple of the block size, and which, without a
    // division: the block size is 2^shift times an odd factor, and a multiple
    // of the odd factor times its inverse modulo 2^64 is the (small) quotient.
    bool BlockIndex(uint64_t offset, uint64_t& index) const
    {
        if ((offset & mBlockShiftMask) != 0)
            return false;
        index = (offset >> mBlockShift) * mOddInverse;
        return index <= mOddLimit;
    }

    void* AllocSlow();
    bool FreeOutsideChunks(void* block);

    void FillChunk(Chunk* chunk, uint32_t blocks);
    void ReleaseChunk(Chunk* chunk);
    bool AddRange(Chunk* chunk, char* memory, size_t bytes);
    void RemoveRange(Chunk* chunk);
    void SetBlockDivisor();
    void InsertBySize();
    void RemoveBySize();

    GPool* mpPrev = nullptr;
    GPool* mpNext = nullptr;
    GPool* mpPrevBySize = nullptr;
    GPool* mpNextBySize = nullptr;
    bool mbBySize = false;

    uint32_t mChunkCount = 0;
    Chunk* mpFirstChunk = nullptr;
    Chunk* mpLastChunk = nullptr;
    // Every chunk before it in list order is full (null: start at the head).
    Chunk* mpHint = nullptr;
    uint64_t mNextSequence = 0;
    ChunkRange* mpRanges = nullptr;
    uint32_t mRangeCount = 0;
    uint32_t mRangeCapacity = 0;
    uint32_t mBlockShift = 0;
    uint64_t mBlockShiftMask = 0;
    uint64_t mOddInverse = 1;
    uint64_t mOddLimit = UINT64_MAX;

    uint32_t mBlockSize = 0;
    uint32_t mNominalSize = 0;
    uint32_t mInitialBlocks = 0;
    uint32_t mBlocksPerAddedChunk = 0;
    const char* mpName = nullptr;

    // Constant-initialised, so pools made during static initialisation of any
    // file find the lists ready.
    static constinit GPool* sFirst;
    static constinit GPool* sLast;
    static constinit uint32_t sCount;
    static constinit GPool* sFirstBySize;
    static constinit GPool* sLastBySize;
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
