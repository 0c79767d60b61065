// Temporary memory: a 1.5 MB large arena and a 16 KB small arena, each a bump
// allocator rewound to a saved mark, and TempBuffer, a scoped scratch buffer
// on the large arena that falls back to the global heap when it is full.
#pragma once

#include "core/GlobalHeap.h"

#include <cstddef>
#include <cstdint>

// The arenas of one thread. The engine has one, the main thread's; both arenas
// are taken from the global heap on first use and given back at exit.
struct TempArena {
    static constexpr int32_t kLargeSize = 0x180000;
    static constexpr int32_t kSmallSize = 0x4000;

    TempArena() = default;
    ~TempArena();
    TempArena(const TempArena&) = delete;
    TempArena& operator=(const TempArena&) = delete;

    char* mpLarge = nullptr;
    char* mpSmall = nullptr;
    int32_t mLargeUsed = 0;
    int32_t mSmallUsed = 0;
    bool mbOpenAlloc = false;
};

// The record the temporary arenas work on. Until start-up names the main
// thread's record current, the main thread's record serves; null makes it
// current again. Inline: every script Yield asks whether its arena exists.
inline TempArena* GetMainThreadTempArenaRecord()
{
    // Made on first use, so static objects of other files may use it.
    static TempArena sMainRecord;
    return &sMainRecord;
}
// The named record (null: none); SetCurrentTempArenaRecord's to change.
extern constinit TempArena* gpCurrentTempArenaRecord;
inline TempArena* GetCurrentTempArenaRecord()
{
    return gpCurrentTempArenaRecord != nullptr ? gpCurrentTempArenaRecord : GetMainThreadTempArenaRecord();
}
void SetCurrentTempArenaRecord(TempArena* record);

// Allocates from the small arena and then the large one; freeing does nothing,
// as the memory is released by rewinding the arenas.
class Z4FastTempAllocator final : public IZ4Allocator {
public:
    void* Alloc(size_t size) override;
    void Free(void*) override {}
    static Z4FastTempAllocator sInstance;

    // Null when the small arena lacks n bytes. No rounding.
    static void* AllocSmall(size_t n);
    // Null during an open allocation or when the large arena lacks n bytes
    // rounded up to a multiple of 4.
    static void* AllocLarge(size_t n);

    // Hands the caller all remaining bytes of the large arena until
    // EndOpenAlloc; a caller that keeps data moves the mark with SetMark.
    static void* BeginOpenAlloc();
    static void EndOpenAlloc();
    static bool IsOpenAllocInProgress();
    static bool IsArenaAllocated() { return GetCurrentTempArenaRecord()->mpLarge != nullptr; }

    static void* GetCurrentPointer();
    static int32_t GetBytesFree();

    // Setting a mark back releases everything allocated after it.
    static int32_t GetMark();
    static void SetMark(int32_t mark);
    static int32_t GetSmallMark();
    static void SetSmallMark(int32_t mark);
};

// Scratch memory for one scope. Buffers nest like a stack: release them in
// reverse order, since releasing rewinds the large arena to the buffer's mark.
class TempBuffer {
public:
    explicit TempBuffer(size_t size);
    ~TempBuffer();
    TempBuffer(const TempBuffer&) = delete;
    TempBuffer& operator=(const TempBuffer&) = delete;

    void* GetData() const { return mpData; }
    size_t GetSize() const { return mSize; }
    // -1 when the memory came from the global heap.
    int32_t GetMark() const { return mMark; }

private:
    void* mpData = nullptr;
    size_t mSize = 0;
    int32_t mMark = -1;
};
