#include "core/GPool.h"

#include "core/Console.h"
#include "core/GlobalHeap.h"

#include <cstring>

constinit GPool* GPool::sFirst = nullptr;
constinit GPool* GPool::sLast = nullptr;
constinit uint32_t GPool::sCount = 0;
constinit GPool* GPool::sFirstBySize = nullptr;
constinit GPool* GPool::sLastBySize = nullptr;

namespace {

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

    SetBlockDivisor();
    if (registerBySize)
        InsertBySize();

    Chunk* chunk = Chunk::Make(initialBlocks);
    if (!chunk)
        return;
    *chunk = Chunk{nullptr, nullptr, mNextSequence++, nullptr, mBlockSize, 0, 0, nullptr};
    chunk->mpFreeIndices = reinterpret_cast<uint32_t*>(chunk + 1);
    mpFirstChunk = mpLastChunk = chunk;
    mChunkCount = 1;
    if (initialBlocks > 0)
        FillChunk(chunk, initialBlocks);
}

// Whether offset is a multiple of the block size, and which, without a
// division: the block size is 2^shift times an odd factor, and a multiple of
// the odd factor times its inverse modulo 2^64 is the (small) quotient itself.
void GPool::SetBlockDivisor()
{
    mBlockShift = static_cast<uint32_t>(__builtin_ctz(mBlockSize));
    mBlockShiftMask = (uint64_t(1) << mBlockShift) - 1;
    const uint64_t odd = mBlockSize >> mBlockShift;
    uint64_t inverse = odd; // right to 3 bits; each step doubles them
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - odd * inverse;
    mOddInverse = inverse;
    mOddLimit = UINT64_MAX / odd;
}

GPool::~GPool()
{
    while (mpFirstChunk)
        ReleaseChunk(mpFirstChunk);
    GlobalHeap::Free(mpRanges);
    mpRanges = nullptr;
    mRangeCount = mRangeCapacity = 0;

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
        char* memory = static_cast<char*>(GlobalHeap::Alloc(size_t(blocks) * mBlockSize));
        if (!memory)
            return;
        if (!AddRange(chunk, memory, size_t(blocks) * mBlockSize)) {
            GlobalHeap::Free(memory);
            return;
        }
        chunk->mpMemory = memory;
    }
    char* block = chunk->mpMemory;
    for (uint32_t i = 0; i < blocks; ++i, block += mBlockSize) {
        WriteFree(block, i + 1 < blocks ? block + mBlockSize : nullptr);
        chunk->mpFreeIndices[blocks - 1 - i] = i;
    }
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
    // The chunks before it are full; so are those before its successor.
    if (mpHint == chunk)
        mpHint = chunk->mpNext;
    if (chunk->mpMemory)
        RemoveRange(chunk);
    GlobalHeap::Free(chunk->mpMemory);
    GlobalHeap::Free(chunk);
}

bool GPool::AddRange(Chunk* chunk, char* memory, size_t bytes)
{
    if (mRangeCount == mRangeCapacity) {
        uint32_t capacity = mRangeCapacity ? mRangeCapacity * 2 : 4;
        auto* ranges = static_cast<ChunkRange*>(GlobalHeap::Alloc(sizeof(ChunkRange) * capacity));
        if (!ranges)
            return false;
        if (mRangeCount)
            std::memcpy(ranges, mpRanges, sizeof(ChunkRange) * mRangeCount);
        GlobalHeap::Free(mpRanges);
        mpRanges = ranges;
        mRangeCapacity = capacity;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    const uint32_t at = UpperRange(start);
    std::memmove(mpRanges + at + 1, mpRanges + at, sizeof(ChunkRange) * (mRangeCount - at));
    mpRanges[at] = ChunkRange{start, start + bytes, chunk};
    ++mRangeCount;
    return true;
}

void GPool::RemoveRange(Chunk* chunk)
{
    const uint32_t above = UpperRange(reinterpret_cast<uintptr_t>(chunk->mpMemory));
    if (above == 0 || mpRanges[above - 1].mpChunk != chunk)
        return;
    const uint32_t at = above - 1;
    std::memmove(mpRanges + at, mpRanges + at + 1, sizeof(ChunkRange) * (mRangeCount - at - 1));
    --mRangeCount;
}

bool GPool::Contains(const void* p) const
{
    return FindChunk(p) != nullptr;
}

void* GPool::AllocSlow()
{
    for (;;) {
        Chunk* chunk = mpHint ? mpHint : mpFirstChunk;
        while (chunk && chunk->mFreeCount == 0)
            chunk = chunk->mpNext;
        if (chunk) {
            mpHint = chunk;
            return TakeBlock(chunk);
        }

        if (mBlocksPerAddedChunk == 0) {
            ConsoleLog(1) << "Overflowing pool \"" << mpName << "\"\n";
            return GlobalHeap::Alloc(mBlockSize);
        }

        chunk = Chunk::Make(mBlocksPerAddedChunk);
        if (!chunk)
            return nullptr;
        *chunk = Chunk{nullptr, mpFirstChunk, mNextSequence++, nullptr, mBlockSize, 0, 0, nullptr};
        chunk->mpFreeIndices = reinterpret_cast<uint32_t*>(chunk + 1);
        if (mpFirstChunk)
            mpFirstChunk->mpPrev = chunk;
        else
            mpLastChunk = chunk;
        mpFirstChunk = chunk;
        ++mChunkCount;
        mpHint = chunk;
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

bool GPool::FreeOutsideChunks(void* block)
{
    if (mBlocksPerAddedChunk == 0) {
        GlobalHeap::Free(block);
        return true;
    }
    return false;
}

void GPool::FreeObject(void* block)
{
    if (!block || Free(block))
        return;
    // Inside one of the pool's blocks: the heap never handed it out, so
    // freeing it there would corrupt the heap. Kept, as a leak.
    if (Contains(block)) {
        ConsoleLog(1) << "Pool \"" << mpName << "\" kept a pointer inside one of its blocks\n";
        return;
    }
    GlobalHeap::Free(block);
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
