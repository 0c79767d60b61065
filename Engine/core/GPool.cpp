#include "core/GPool.h"

#include "core/Console.h"
#include "core/GlobalHeap.h"

#include <cstring>

struct GPool::Chunk {
    Chunk* mpPrev;
    Chunk* mpNext;
    char* mpFreeHead;
    uint32_t mBlockSize;
    uint32_t mBlockCount;
    uint32_t mFreeCount;
    char* mpMemory;

    bool Contains(const void* p) const
    {
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        uintptr_t start = reinterpret_cast<uintptr_t>(mpMemory);
        return mpMemory && a >= start && a - start < size_t(mBlockCount) * mBlockSize;
    }
};

constinit GPool* GPool::sFirst = nullptr;
constinit GPool* GPool::sLast = nullptr;
constinit uint32_t GPool::sCount = 0;
constinit GPool* GPool::sFirstBySize = nullptr;
constinit GPool* GPool::sLastBySize = nullptr;

namespace {

// Blocks of 12 bytes put the link at a 4-byte boundary; memcpy keeps the
// access defined there.
inline char* ReadLink(const char* block)
{
    char* next;
    std::memcpy(&next, block, sizeof(next));
    return next;
}

inline void WriteFree(char* block, char* next)
{
    std::memcpy(block, &next, sizeof(next));
    uint32_t marker = GPool::kFreeMarker;
    std::memcpy(block + sizeof(next), &marker, sizeof(marker));
}

inline void ClearMarker(char* block)
{
    uint32_t zero = 0;
    std::memcpy(block + sizeof(char*), &zero, sizeof(zero));
}

// The general pools, made on first use: whatever static object of any file
// asks for a pool first constructs them, so none is used before it exists.
GPool* GeneralPools()
{
    static GPool sPools[] = {
        GPool(true, "Block8", 8, 1024, 1024),
        GPool(true, "Block12", 12, 5120, 1024),
        GPool(true, "Block16", 16, 5120, 1024),
        GPool(true, "Block24", 24, 2048, 1024),
        GPool(true, "Block40", 40, 16384, 1024),
        GPool(true, "Block56", 56, 4096, 1024),
        GPool(true, "Block96", 96, 512, 512),
        GPool(true, "Block192", 192, 256, 256),
        GPool(true, "Block512", 512, 128, 128),
        GPool(true, "Block1024", 1024, 64, 64),
    };
    return sPools;
}

// Made at start-up even when nothing asks for a pool before main, so that
// their memory is reserved before a game loads rather than while it loads.
[[maybe_unused]] GPool* const sGeneralPoolsAtStartup = GeneralPools();

} // namespace

GPool::GPool(bool registerBySize, const char* name, uint32_t blockSize, uint32_t initialBlocks,
             uint32_t blocksPerAddedChunk)
    : mBlockSize(blockSize < kMinFreeBlock ? kSmallBlockSize : blockSize),
      mNominalSize(blockSize),
      mInitialBlocks(initialBlocks),
      mBlocksPerAddedChunk(blocksPerAddedChunk),
      mpName(name ? name : "")
{
    mpPrev = sLast;
    if (sLast)
        sLast->mpNext = this;
    else
        sFirst = this;
    sLast = this;
    ++sCount;

    if (registerBySize)
        InsertBySize();

    Chunk* chunk = static_cast<Chunk*>(GlobalHeap::Alloc(sizeof(Chunk)));
    if (!chunk)
        return;
    *chunk = Chunk{nullptr, nullptr, nullptr, mBlockSize, 0, 0, nullptr};
    mpFirstChunk = mpLastChunk = chunk;
    mChunkCount = 1;
    if (initialBlocks > 0)
        FillChunk(chunk, initialBlocks);
}

GPool::~GPool()
{
    while (mpFirstChunk)
        ReleaseChunk(mpFirstChunk);

    if (mpPrev)
        mpPrev->mpNext = mpNext;
    else
        sFirst = mpNext;
    if (mpNext)
        mpNext->mpPrev = mpPrev;
    else
        sLast = mpPrev;
    mpPrev = mpNext = nullptr;
    --sCount;

    if (mbBySize)
        RemoveBySize();
}

void GPool::InsertBySize()
{
    GPool* after = sFirstBySize;
    while (after && after->mNominalSize <= mNominalSize)
        after = after->mpNextBySize;
    // Insert before 'after' (at the end when there is none).
    mpNextBySize = after;
    mpPrevBySize = after ? after->mpPrevBySize : sLastBySize;
    if (mpPrevBySize)
        mpPrevBySize->mpNextBySize = this;
    else
        sFirstBySize = this;
    if (after)
        after->mpPrevBySize = this;
    else
        sLastBySize = this;
    mbBySize = true;
}

void GPool::RemoveBySize()
{
    if (mpPrevBySize)
        mpPrevBySize->mpNextBySize = mpNextBySize;
    else
        sFirstBySize = mpNextBySize;
    if (mpNextBySize)
        mpNextBySize->mpPrevBySize = mpPrevBySize;
    else
        sLastBySize = mpPrevBySize;
    mpPrevBySize = mpNextBySize = nullptr;
    mbBySize = false;
}

void GPool::FillChunk(Chunk* chunk, uint32_t blocks)
{
    if (!chunk->mpMemory) {
        chunk->mpMemory = static_cast<char*>(GlobalHeap::Alloc(size_t(blocks) * mBlockSize));
        if (!chunk->mpMemory)
            return;
    }
    char* block = chunk->mpMemory;
    for (uint32_t i = 0; i < blocks; ++i, block += mBlockSize)
        WriteFree(block, i + 1 < blocks ? block + mBlockSize : nullptr);
    chunk->mpFreeHead = chunk->mpMemory;
    chunk->mBlockCount = blocks;
    chunk->mFreeCount = blocks;
}

void GPool::ReleaseChunk(Chunk* chunk)
{
    if (chunk->mpPrev)
        chunk->mpPrev->mpNext = chunk->mpNext;
    else
        mpFirstChunk = chunk->mpNext;
    if (chunk->mpNext)
        chunk->mpNext->mpPrev = chunk->mpPrev;
    else
        mpLastChunk = chunk->mpPrev;
    --mChunkCount;
    GlobalHeap::Free(chunk->mpMemory);
    GlobalHeap::Free(chunk);
}

void* GPool::Alloc(size_t, const char*)
{
    for (;;) {
        for (Chunk* chunk = mpFirstChunk; chunk; chunk = chunk->mpNext) {
            if (chunk->mFreeCount > 0) {
                char* block = chunk->mpFreeHead;
                chunk->mpFreeHead = ReadLink(block);
                ClearMarker(block);
                --chunk->mFreeCount;
                return block;
            }
        }

        if (mBlocksPerAddedChunk == 0) {
            ConsoleLog(1) << "Overflowing pool \"" << mpName << "\"\n";
            return GlobalHeap::Alloc(mBlockSize);
        }

        Chunk* chunk = static_cast<Chunk*>(GlobalHeap::Alloc(sizeof(Chunk)));
        if (!chunk)
            return nullptr;
        *chunk = Chunk{nullptr, mpFirstChunk, nullptr, mBlockSize, 0, 0, nullptr};
        if (mpFirstChunk)
            mpFirstChunk->mpPrev = chunk;
        else
            mpLastChunk = chunk;
        mpFirstChunk = chunk;
        ++mChunkCount;
        FillChunk(chunk, mBlocksPerAddedChunk);
        // The heap gave nothing: fail rather than add empty chunks forever.
        if (chunk->mFreeCount == 0)
            return nullptr;

        size_t total = 0;
        for (Chunk* c = mpFirstChunk; c; c = c->mpNext)
            total += c->mBlockCount;
        ConsoleLog(2) << "Growing pool \"" << mpName << "\" to " << total << "\n";
    }
}

bool GPool::Free(void* block)
{
    char* p = static_cast<char*>(block);
    for (Chunk* chunk = mpFirstChunk; chunk; chunk = chunk->mpNext) {
        if (!chunk->Contains(p))
            continue;
        // A pointer into the middle of a block would corrupt the free list.
        if (size_t(p - chunk->mpMemory) % chunk->mBlockSize != 0)
            return false;
        WriteFree(p, chunk->mpFreeHead);
        chunk->mpFreeHead = p;
        ++chunk->mFreeCount;
        return true;
    }
    if (mBlocksPerAddedChunk == 0) {
        GlobalHeap::Free(block);
        return true;
    }
    return false;
}

GPool* GPool::FindPool(size_t size)
{
    GeneralPools();
    for (GPool* pool = sFirstBySize; pool; pool = pool->mpNextBySize)
        if (pool->mNominalSize >= size)
            return pool;
    return nullptr;
}

void GPool::ReleaseEmptyChunks()
{
    for (GPool* pool = sFirst; pool; pool = pool->mpNext) {
        Chunk* chunk = pool->mpFirstChunk ? pool->mpFirstChunk->mpNext : nullptr;
        while (chunk) {
            Chunk* next = chunk->mpNext;
            if (chunk->mFreeCount == chunk->mBlockCount)
                pool->ReleaseChunk(chunk);
            chunk = next;
        }
    }
}

size_t GPool::GetTotalBytes() const
{
    size_t total = 0;
    for (const Chunk* chunk = mpFirstChunk; chunk; chunk = chunk->mpNext)
        total += size_t(chunk->mBlockCount) * chunk->mBlockSize;
    return total;
}

size_t GPool::GetUsedBytes() const
{
    size_t used = 0;
    for (const Chunk* chunk = mpFirstChunk; chunk; chunk = chunk->mpNext)
        used += size_t(chunk->mBlockCount - chunk->mFreeCount) * chunk->mBlockSize;
    return used;
}
