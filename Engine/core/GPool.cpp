#include "core/GPool.h"

#include "core/Console.h"
#include "core/GlobalHeap.h"

#include <algorithm>
#include <cstring>

constinit GPool* GPool::sFirst = nullptr;
constinit GPool* GPool::sLast = nullptr;
constinit uint32_t GPool::sCount = 0;
constinit GPool* GPool::sFirstBySize = nullptr;
constinit GPool* GPool::sLastBySize = nullptr;
constinit GPool* GPool::sFirstWithEmptied = nullptr;
constinit GPool::Chunk GPool::sFullChunk{nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0, nullptr, false};
constinit GPool::Chunk* GPool::sNoChunks[1] = {&sFullChunk};
constinit uintptr_t GPool::sNoPageNumbers[1] = {kNoPage};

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
    SetPageShift();
    if (registerBySize)
        InsertBySize();

    Chunk* chunk = Chunk::Make(initialBlocks);
    if (!chunk)
        return;
    *chunk = Chunk{nullptr, nullptr, mNextSequence++, nullptr, 0, mBlockSize, 0, 0, 0, nullptr, false};
    mpFirstChunk = mpLastChunk = chunk;
    mChunkCount = 1;
    SetHint(chunk);
    if (initialBlocks > 0)
        FillChunk(chunk, initialBlocks);
}

// For IsBlockStart; block sizes are at least kSmallBlockSize.
void GPool::SetBlockDivisor()
{
    mDivisor = UINT64_MAX / mBlockSize + 1;
}

GPool::~GPool()
{
    if (mbWithEmptiedListed) {
        GPool** link = &sFirstWithEmptied;
        while (*link != this)
            link = &(*link)->mpNextWithEmptied;
        *link = mpNextWithEmptied;
    }
    mpFirstEmptied = nullptr;
    while (mpFirstChunk)
        ReleaseChunk(mpFirstChunk);
    if (mPageCapacity > 0)
        GlobalHeap::Free(mpSlotChunks);
    mpSlotChunks = sNoChunks;
    mpSlotPages = sNoPageNumbers;
    mPageCapacity = 0;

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
        const size_t bytes = size_t(blocks) * mBlockSize;
        // Free blocks are kept as 32-bit offsets into their chunk.
        if (bytes > UINT32_MAX)
            return;
        char* memory = static_cast<char*>(GlobalHeap::AllocAligned(bytes, size_t(1) << mPageShift));
        if (!memory)
            return;
        chunk->mpMemory = memory;
        chunk->mBytes = static_cast<uint32_t>(bytes);
        // Listed before it is found by Free, or not filled at all.
        if (!AddChunkPages(chunk)) {
            chunk->mpMemory = nullptr;
            chunk->mBytes = 0;
            GlobalHeap::Free(memory);
            return;
        }
    }
    char* block = chunk->mpMemory;
    uint32_t* offsets = chunk->FreeOffsets();
    for (uint32_t i = 0; i < blocks; ++i, block += mBlockSize) {
        WriteFree(block, i + 1 < blocks ? block + mBlockSize : nullptr);
        offsets[blocks - 1 - i] = i * mBlockSize;
    }
    chunk->mBlockCount = blocks;
    chunk->mFreeCount = blocks;
    chunk->mInlineLimit = blocks >= 2 ? blocks - 2 : 0;
    mTotalBlocks += blocks;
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
    mTotalBlocks -= chunk->mBlockCount;
    // The chunks before it are full; so are those before its successor.
    if (mpHint == chunk) {
        Chunk* next = chunk->mpNext ? chunk->mpNext : &sFullChunk;
        if (next->mFreeCount > 0)
            --mOpenChunks;
        SetHint(next);
    } else if (chunk->mFreeCount > 0) {
        --mOpenChunks;
    }
    if (chunk->mpMemory)
        RemoveChunkPages(chunk);
    GlobalHeap::Free(chunk->mpMemory);
    GlobalHeap::Free(chunk);
}

// Pages about as large as the smallest chunk the pool makes, so that a chunk
// covers few of them; chunk memory is aligned to the page, which bounds the
// alignment: no larger than 64 KB.
void GPool::SetPageShift()
{
    uint64_t smallest = UINT64_MAX;
    for (uint32_t blocks : {mInitialBlocks, mBlocksPerAddedChunk})
        if (blocks > 0)
            smallest = std::min<uint64_t>(smallest, uint64_t(blocks) * mBlockSize);
    const uint32_t shift = smallest == UINT64_MAX ? 12u : static_cast<uint32_t>(63 - __builtin_clzll(smallest));
    mPageShift = std::clamp(shift, 4u, 16u);
}

namespace {

// The bound on a lookup table's slots for the pool's count of pages.
size_t LargestTable(size_t pages) { return std::min<size_t>(pages * 32, size_t(1) << 16); }

} // namespace

// Lists the pages of every chunk with memory afresh. With mayGrow false the
// table keeps its size (chunks only went away, so it has room) and nothing
// can fail.
bool GPool::RebuildPages(bool mayGrow)
{
    size_t pageCount = 0, chunksWithMemory = 0;
    Chunk* sole = nullptr;
    for (Chunk* chunk = mpFirstChunk; chunk; chunk = chunk->mpNext)
        if (chunk->mpMemory) {
            const uintptr_t start = reinterpret_cast<uintptr_t>(chunk->mpMemory);
            pageCount += ((start + chunk->mBytes - 1) >> mPageShift) - (start >> mPageShift) + 1;
            ++chunksWithMemory;
            sole = chunk;
        }

    // Free looks only at a page's home slot; pages placed elsewhere take the
    // slow way. A chunk's pages are consecutive, so they never meet each
    // other there; pages of chunks far apart may. Larger tables are tried
    // until no page is displaced, within a bound on size.
    uint32_t capacity = mPageCapacity;
    if (mayGrow && size_t(capacity) < pageCount * 4) {
        capacity = 4;
        while (size_t(capacity) < pageCount * 4)
            capacity *= 2;
    }
    if (capacity == 0)
        return pageCount == 0;
    const uint32_t largest = mayGrow ? std::max<uint32_t>(capacity, uint32_t(LargestTable(pageCount))) : capacity;
    for (;;) {
        if (capacity != mPageCapacity) {
            void* table = GlobalHeap::Alloc((sizeof(Chunk*) + sizeof(uintptr_t)) * size_t(capacity));
            if (!table) {
                if (mPageCapacity == 0 || size_t(mPageCapacity) < pageCount * 2)
                    return false;
                // The table in place still has room.
                capacity = mPageCapacity;
                PlacePages(capacity);
                break;
            }
            if (mPageCapacity > 0)
                GlobalHeap::Free(mpSlotChunks);
            mpSlotChunks = static_cast<Chunk**>(table);
            mpSlotPages = reinterpret_cast<uintptr_t*>(mpSlotChunks + capacity);
            mPageCapacity = capacity;
        }
        if (PlacePages(capacity) == 0 || capacity >= largest)
            break;
        capacity *= 2;
    }
    mpSoleChunk = chunksWithMemory == 1 ? sole : nullptr;
    mPagesListed = pageCount;
    mChunksListed = chunksWithMemory;
    return true;
}

namespace {

uintptr_t FirstPage(const void* memory, uint32_t shift) { return reinterpret_cast<uintptr_t>(memory) >> shift; }

uintptr_t LastPage(const void* memory, uint32_t bytes, uint32_t shift)
{
    return (reinterpret_cast<uintptr_t>(memory) + bytes - 1) >> shift;
}

} // namespace

// A chunk that joins a pool with room in its table is listed on its own, so
// that a pool growing chunk by chunk does not list every page again each time
// (quadratic in the chunks). A fuller table is rebuilt, larger; so is one
// where a page of the chunk would miss its home slot (every Free into it
// would take the slow way) while the table may still grow. Such a rebuild
// doubles the table (unless the heap has no room for it), so there are few.
bool GPool::AddChunkPages(Chunk* chunk)
{
    const uintptr_t first = FirstPage(chunk->mpMemory, mPageShift);
    const uintptr_t last = LastPage(chunk->mpMemory, chunk->mBytes, mPageShift);
    const size_t pages = last - first + 1;
    if (mPageCapacity == 0 || size_t(mPageCapacity) < (mPagesListed + pages) * 4)
        return RebuildPages(true);
    if (size_t(mPageCapacity) < LargestTable(mPagesListed + pages)) {
        for (uintptr_t page = first; page <= last; ++page)
            if (mpSlotPages[page & mSlotMask] != kNoPage)
                return RebuildPages(true);
    }
    for (uintptr_t page = first; page <= last; ++page) {
        size_t i = page & mSlotMask;
        while (mpSlotPages[i] != kNoPage)
            i = (i + 1) & mSlotMask;
        SetSlot(i, chunk, page);
    }
    mPagesListed += pages;
    ++mChunksListed;
    mpSoleChunk = mChunksListed == 1 ? chunk : nullptr;
    return true;
}

// Takes the chunk's pages out of the table: each emptied slot is filled again
// from the run of entries after it, so that every page stays reachable from
// its home slot without stepping over an empty one.
void GPool::RemoveChunkPages(Chunk* chunk)
{
    const uintptr_t first = FirstPage(chunk->mpMemory, mPageShift);
    const uintptr_t last = LastPage(chunk->mpMemory, chunk->mBytes, mPageShift);
    for (uintptr_t page = first; page <= last; ++page) {
        size_t hole = page & mSlotMask;
        while (mpSlotPages[hole] != page) {
            if (mpSlotPages[hole] == kNoPage)
                break;
            hole = (hole + 1) & mSlotMask;
        }
        if (mpSlotPages[hole] != page)
            continue;
        for (size_t next = (hole + 1) & mSlotMask; mpSlotPages[next] != kNoPage; next = (next + 1) & mSlotMask) {
            const size_t home = mpSlotPages[next] & mSlotMask;
            // The entry may move into the hole when its home is not after the
            // hole on the way round to where it sits.
            const bool homeBetween = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (!homeBetween) {
                SetSlot(hole, mpSlotChunks[next], mpSlotPages[next]);
                hole = next;
            }
        }
        SetSlot(hole, &sFullChunk, kNoPage);
        --mPagesListed;
    }
    --mChunksListed;
    mpSoleChunk = nullptr;
    if (mChunksListed == 1) {
        for (Chunk* other = mpFirstChunk; other; other = other->mpNext)
            if (other != chunk && other->mpMemory)
                mpSoleChunk = other;
    }
}

// Fills the table; answers how many pages are not in their home slot.
size_t GPool::PlacePages(uint32_t capacity)
{
    mSlotMask = capacity - 1;
    for (uint32_t i = 0; i < capacity; ++i)
        SetSlot(i, &sFullChunk, kNoPage);
    size_t displaced = 0;
    for (Chunk* chunk = mpFirstChunk; chunk; chunk = chunk->mpNext) {
        if (!chunk->mpMemory)
            continue;
        const uintptr_t start = reinterpret_cast<uintptr_t>(chunk->mpMemory);
        const uintptr_t last = (start + chunk->mBytes - 1) >> mPageShift;
        for (uintptr_t page = start >> mPageShift; page <= last; ++page) {
            size_t i = page & mSlotMask;
            while (mpSlotPages[i] != kNoPage) {
                i = (i + 1) & mSlotMask;
                ++displaced;
            }
            SetSlot(i, chunk, page);
        }
    }
    return displaced;
}

// The chunk that holds the address, or sFullChunk.
GPool::Chunk* GPool::FindChunk(uintptr_t address) const
{
    const uintptr_t page = address >> mPageShift;
    if (mPageCapacity == 0)
        return &sFullChunk;
    size_t i = page & mSlotMask;
    while (mpSlotPages[i] != page) {
        if (mpSlotPages[i] == kNoPage)
            return &sFullChunk;
        i = (i + 1) & mSlotMask;
    }
    Chunk* chunk = mpSlotChunks[i];
    return address - reinterpret_cast<uintptr_t>(chunk->mpMemory) < chunk->mBytes ? chunk : &sFullChunk;
}

bool GPool::Contains(const void* p) const
{
    return FindChunk(reinterpret_cast<uintptr_t>(p)) != &sFullChunk;
}

// A block whose page is further on in the table, or no block of the pool's
// chunks: an overflow block, a pointer into the middle of a block, a foreign
// pointer, or a block of a chunk whose blocks are all free already (a chunk
// with every block free has room for no more offsets).
bool GPool::FreeSlow(void* block)
{
    Chunk* chunk = FindChunk(reinterpret_cast<uintptr_t>(block));
    if (chunk == &sFullChunk)
        return FreeOutsideChunks(block);
    return TakeBack(chunk, block);
}

// Free's rare cases: the guess missed the block's chunk (FreeSlow looks
// again), or the chunk was full or is left entirely free (PushFree lists it).
bool GPool::FreeEdge(void* block, Chunk* chunk)
{
    return TakeBack(chunk, block) || FreeSlow(block);
}

// False when the address is no block of the chunk, or the chunk's blocks are
// all free already (it has room for no more offsets).
bool GPool::TakeBack(Chunk* chunk, void* block)
{
    const uint32_t count = chunk->mFreeCount;
    if (!IsBlockStart(chunk, reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(chunk->mpMemory)) ||
        count >= chunk->mBlockCount)
        return false;
    PushFree(chunk, static_cast<char*>(block), count);
    return true;
}

// The hint is full. The walk past full chunks happens only when a chunk
// after them has room; a pool that grows goes straight to a new chunk.
void* GPool::AllocSlow()
{
    if (mOpenChunks > 0) {
        Chunk* chunk = mpHint->mpNext;
        while (chunk->mFreeCount == 0)
            chunk = chunk->mpNext;
        --mOpenChunks;
        SetHint(chunk);
        return TakeBlock(chunk);
    }
    SetHint(&sFullChunk);

    if (mBlocksPerAddedChunk == 0) {
        if (!mbOverflowSaid)
            ConsoleLog(1) << "Overflowing pool \"" << mpName << "\"\n";
        mbOverflowSaid = true;
        return GlobalHeap::Alloc(mBlockSize);
    }

    Chunk* chunk = Chunk::Make(mBlocksPerAddedChunk);
    if (!chunk)
        return nullptr;
    *chunk = Chunk{nullptr, mpFirstChunk, mNextSequence++, nullptr, 0, mBlockSize, 0, 0, 0, nullptr, false};
    if (mpFirstChunk) {
        mpFirstChunk->mpPrev = chunk;
        // A head without blocks (none asked for, or none given) is free,
        // and no longer the head: listed for the release.
        if (mpFirstChunk->mBlockCount == 0)
            ListEmptied(mpFirstChunk);
    } else {
        mpLastChunk = chunk;
    }
    mpFirstChunk = chunk;
    ++mChunkCount;
    SetHint(chunk);
    FillChunk(chunk, mBlocksPerAddedChunk);
    // The heap gave nothing: fail rather than add empty chunks forever.
    if (chunk->mFreeCount == 0)
        return nullptr;

    ConsoleLog(2) << "Growing pool \"" << mpName << "\" to " << mTotalBlocks << "\n";
    return TakeBlock(chunk);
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

// A chunk that is entirely free became so in a Free since the last release
// (or is a head without blocks that a growth moved down), and was listed
// then: only the listed chunks of the listed pools are looked at, not every
// chunk of every pool each frame.
void GPool::ListEmptied(Chunk* chunk)
{
    if (chunk->mbEmptiedListed)
        return;
    chunk->mbEmptiedListed = true;
    chunk->mpNextEmptied = mpFirstEmptied;
    mpFirstEmptied = chunk;
    if (!mbWithEmptiedListed) {
        mbWithEmptiedListed = true;
        mpNextWithEmptied = sFirstWithEmptied;
        sFirstWithEmptied = this;
    }
}

void GPool::ReleaseListedChunks()
{
    while (Chunk* chunk = mpFirstEmptied) {
        mpFirstEmptied = chunk->mpNextEmptied;
        chunk->mpNextEmptied = nullptr;
        chunk->mbEmptiedListed = false;
        // Used again since, or the head, which always stays.
        if (chunk != mpFirstChunk && chunk->mFreeCount == chunk->mBlockCount)
            ReleaseChunk(chunk);
    }
}

void GPool::ReleaseEmptyChunks()
{
    while (GPool* pool = sFirstWithEmptied) {
        sFirstWithEmptied = pool->mpNextWithEmptied;
        pool->mpNextWithEmptied = nullptr;
        pool->mbWithEmptiedListed = false;
        pool->ReleaseListedChunks();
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

