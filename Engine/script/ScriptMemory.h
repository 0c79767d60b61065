// Script memory: the script heap (one fixed block of the global heap run as a
// TLSF pool for the Lua state's small blocks) and the figures the collection
// policy of ScriptManager::CollectGarbage reads. The allocator, the
// memory-low test and the policy themselves are ScriptManager members.
// Main thread only.
#pragma once

#include "core/TlsfHeap.h"

#include <cstddef>
#include <cstdint>

class ScriptHeap {
public:
    // 5 MB, also with 64-bit pointers: the state starts in a few dozen KB and
    // whatever the pool cannot hold goes to the global heap.
    static constexpr size_t kSize = 0x500000;

    ScriptHeap() = default;
    // Returns the block to the global heap (process exit).
    ~ScriptHeap();
    ScriptHeap(const ScriptHeap&) = delete;
    ScriptHeap& operator=(const ScriptHeap&) = delete;

    // Takes the block on the first call only; false while there is none.
    bool Initialize();
    bool IsInitialized() const { return mpBlock != nullptr; }

    bool Contains(const void* p) const { return mpBlock != nullptr && mHeap.Contains(p); }
    void* Alloc(size_t size) { return mHeap.Alloc(size); }
    void* Realloc(void* block, size_t size) { return mHeap.Realloc(block, size); }
    void Free(void* block) { mHeap.Free(block); }
    uint32_t GetBytesUsed() const { return mHeap.GetBytesUsed(); }
    size_t GetBlockSize(const void* block) const { return mHeap.GetBlockSize(block); }
    float GetPercentUsed() const { return mHeap.GetPercentUsed(); }
    // The used fraction has reached ScriptMemory::kPoolLimit: one compare
    // against the bytes that takes, found when the pool is made.
    bool IsLow() const { return mHeap.GetBytesUsed() >= mLowBytes; }

private:
    void* mpBlock = nullptr;
    TlsfHeap mHeap;
    uint64_t mLowBytes = UINT64_MAX;
};

namespace ScriptMemory {

// Requests below this many bytes go to the script heap first.
constexpr size_t kSmallBlockLimit = 4096;
// Memory is low from this many bytes of the script in the global heap...
constexpr int32_t kMainHeapLimit = 5242880;
// ...or from this used fraction of the script heap.
constexpr float kPoolLimit = 0.8f;
// A memory-low burst's work in one frame: at most this many seconds (and one
// collector step).
constexpr double kSliceLength = 1.0 / 1000.0;

// The process-wide script heap, and the bytes the Lua state holds in
// global-heap blocks: the allocator's to change, here for IsLow.
extern ScriptHeap gLuaHeap;
extern int32_t gLuaInMainHeap;
ScriptHeap& GetLuaHeap();
int32_t GetLuaInMainHeap();
// Memory is low (ScriptManager::IsMemoryLow). Inline: the frame's walk asks
// before every resume.
inline bool IsLow()
{
    return gLuaInMainHeap >= kMainHeapLimit || gLuaHeap.IsLow();
}
bool IsCollectorStopped();
// Collector steps of the last or current memory-low burst; for diagnostics
// and tests.
int32_t GetLastBurstSteps();
// Memory-low bursts run since the process started; for diagnostics and the
// benchmarks that count the bursts their frames meet.
int64_t GetBurstCount();

} // namespace ScriptMemory

// Free blocks of the script-object block pool, and its total block count.
int32_t LuaGetRemainingPoolObjects();
int32_t LuaGetTotalPoolObjects();
