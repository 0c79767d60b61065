/*
 * Serves scratch memory by moving used counters forward through the two arenas of the current
 * record, and takes it back by setting a counter to an earlier mark. Alloc tries the small arena
 * first; TempBuffer uses the large one alone and turns to the global heap when refused. The
 * counters change without a lock, so a record suits one thread at a time.
 */
#include "core/TempArena.h"

#include "core/Console.h"

Z4FastTempAllocator Z4FastTempAllocator::sInstance;

namespace {

char* LargeArena(TempArena* record)
{
    // A failed allocation leaves the pointer null, so the next call tries again.
    if (!record->mpLarge)
        record->mpLarge = static_cast<char*>(GlobalHeap::Alloc(TempArena::kLargeSize));
    return record->mpLarge;
}

char* SmallArena(TempArena* record)
{
    if (!record->mpSmall)
        record->mpSmall = static_cast<char*>(GlobalHeap::Alloc(TempArena::kSmallSize));
    return record->mpSmall;
}

// A mark outside the arena would hand out memory beyond it.
int32_t ClampMark(int32_t mark, int32_t size)
{
    return mark < 0 ? 0 : (mark > size ? size : mark);
}

} // namespace

TempArena::~TempArena()
{
    GlobalHeap::Free(mpLarge);
    GlobalHeap::Free(mpSmall);
    mpLarge = mpSmall = nullptr;
    mLargeUsed = mSmallUsed = 0;
    mbOpenAlloc = false;
}

constinit TempArena* gpCurrentTempArenaRecord = nullptr;

void SetCurrentTempArenaRecord(TempArena* record)
{
    gpCurrentTempArenaRecord = record;
}

void* Z4FastTempAllocator::Alloc(size_t size)
{
    if (void* p = AllocSmall(size))
        return p;
    return AllocLarge(size);
}

void* Z4FastTempAllocator::AllocSmall(size_t n)
{
    TempArena* record = GetCurrentTempArenaRecord();
    char* arena = SmallArena(record);
    // The used count stays within 0 and kSmallSize, so the difference is never negative before the
    // cast.
    if (!arena || n > size_t(TempArena::kSmallSize - record->mSmallUsed))
        return nullptr;
    char* p = arena + record->mSmallUsed;
    record->mSmallUsed += static_cast<int32_t>(n);
    return p;
}

void* Z4FastTempAllocator::AllocLarge(size_t n)
{
    TempArena* record = GetCurrentTempArenaRecord();
    // The holder of the open allocation may be writing anywhere past mLargeUsed; a block handed
    // out now would overlap it.
    if (record->mbOpenAlloc)
        return nullptr;
    char* arena = LargeArena(record);
    if (!arena || n > size_t(TempArena::kLargeSize))
        return nullptr;
    // 5 becomes 8, while 8 stays 8. The size check above keeps the added 3 from wrapping.
    size_t rounded = (n + 3) & ~size_t(3);
    if (rounded > size_t(TempArena::kLargeSize - record->mLargeUsed))
        return nullptr;
    char* p = arena + record->mLargeUsed;
    record->mLargeUsed += static_cast<int32_t>(rounded);
    return p;
}

void* Z4FastTempAllocator::BeginOpenAlloc()
{
    TempArena* record = GetCurrentTempArenaRecord();
    char* arena = LargeArena(record);
    if (!arena)
        return nullptr;
    // mLargeUsed stays put, so unless the caller moves the mark, the next large allocation reuses
    // these bytes.
    record->mbOpenAlloc = true;
    return arena + record->mLargeUsed;
}

void Z4FastTempAllocator::EndOpenAlloc()
{
    GetCurrentTempArenaRecord()->mbOpenAlloc = false;
}

bool Z4FastTempAllocator::IsOpenAllocInProgress()
{
    return GetCurrentTempArenaRecord()->mbOpenAlloc;
}

void* Z4FastTempAllocator::GetCurrentPointer()
{
    TempArena* record = GetCurrentTempArenaRecord();
    char* arena = LargeArena(record);
    return arena ? arena + record->mLargeUsed : nullptr;
}

int32_t Z4FastTempAllocator::GetBytesFree()
{
    return TempArena::kLargeSize - GetCurrentTempArenaRecord()->mLargeUsed;
}

int32_t Z4FastTempAllocator::GetMark()
{
    return GetCurrentTempArenaRecord()->mLargeUsed;
}

void Z4FastTempAllocator::SetMark(int32_t mark)
{
    GetCurrentTempArenaRecord()->mLargeUsed = ClampMark(mark, TempArena::kLargeSize);
}

int32_t Z4FastTempAllocator::GetSmallMark()
{
    return GetCurrentTempArenaRecord()->mSmallUsed;
}

void Z4FastTempAllocator::SetSmallMark(int32_t mark)
{
    GetCurrentTempArenaRecord()->mSmallUsed = ClampMark(mark, TempArena::kSmallSize);
}

TempBuffer::TempBuffer(size_t size) : mSize(size)
{
    // Read before allocating, so it is the offset where this buffer starts.
    mMark = Z4FastTempAllocator::GetMark();
    mpData = Z4FastTempAllocator::AllocLarge(size);
    if (!mpData) {
        mpData = GlobalHeap::Alloc(size);
        // Arena marks are never negative, so -1 tells the destructor to free heap memory instead
        // of rewinding.
        mMark = -1;
        ConsoleLog(3) << "Temp buffer failed to allocate " << size << " bytes, allocating from heap.\n";
    }
}

TempBuffer::~TempBuffer()
{
    if (mMark < 0)
        GlobalHeap::Free(mpData);
    else
        Z4FastTempAllocator::SetMark(mMark);
}
