// The Lua allocator over the script heap and the global heap, the memory-low
// test and the collection policy.
#include "script/ScriptMemory.h"

#include "core/Console.h"
#include "core/CycleTimer.h"
#include "core/GlobalHeap.h"
#include "platform/os/OsTime.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"

#include <lua.hpp>
extern "C" {
#include "lgc.h"
#include "lstate.h"
}

#include <algorithm>
#include <cstring>

namespace {

constexpr double kBurstInterval = 1.0 / 3.0;
constexpr double kBurstLength = 1.0 / 30.0;

using ScriptMemory::gLuaHeap;
using ScriptMemory::gLuaInMainHeap;
bool sbCollectorStopped = false;
int32_t sLastBurstSteps = 0;
int64_t sBurstCount = 0;
// Stamped before the program starts, so the first burst waits its interval.
uint64_t sLastCollection = OS::GetTicks();

// The frame walk's time stamp, while a FrameClock lives.
bool sbFrameClock = false;
uint64_t sFrameTicks = 0;

double SecondsSince(uint64_t ticks, uint64_t now = OS::GetTicks())
{
    return static_cast<double>(now - ticks) * CycleTimer::GetSecondsPerCycle();
}

void* AllocMain(size_t size)
{
    void* block = GlobalHeap::Alloc(size);
    if (block != nullptr)
        gLuaInMainHeap += static_cast<int32_t>(GlobalHeap::GetBlockSize(block));
    return block;
}

// A fresh block: the script heap first for small sizes.
void* AllocNew(size_t size)
{
    if (size < ScriptMemory::kSmallBlockLimit) {
        if (void* block = gLuaHeap.Alloc(size))
            return block;
    }
    return AllocMain(size);
}

struct GcRequest {
    int mWhat;
    int mData;
    int mResult;
};

int ProtectedGc(lua_State* L)
{
    auto* request = static_cast<GcRequest*>(lua_touserdata(L, 1));
    request->mResult = lua_gc(L, request->mWhat, request->mData);
    return 0;
}

// Reports a protected collection's error (from a finalizer) and pops it.
void ReportGcError(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    ConsoleLog(0, "ScriptError") << (message != nullptr ? message : "error in a collection") << "\n";
    lua_pop(L, 1);
}

// A collection runs finalizers, which may raise errors; those stay in Lua.
int RunGc(lua_State* L, int what, int data)
{
    GcRequest request{what, data, 0};
    if (lua_cpcall(L, &ProtectedGc, &request) != 0) {
        ReportGcError(L);
        return 1;
    }
    return request.mResult;
}

// A burst in progress. Its work is spread over the frames of its third of a
// second, a slice a frame: at 10,000 threads a whole cycle costs some 6 ms,
// more than a frame can spare.
struct Burst {
    lua_State* mpState = nullptr; // null: none in progress
    double mSpent = 0;            // seconds of its slices so far
    int32_t mSteps = 0;
    // Its cycle began with it, from the collector's pause: it collects all
    // that was garbage then.
    bool mbFromPause = false;
    size_t mBytesAtStart = 0;
};
Burst sBurst;
// A burst's own cycle that freed under a 32nd of what Lua held as it began
// (the collector's own shrinking of its tables, say): memory is low with
// live data, which a burst cannot free, and repeated every third of a second
// it would mark every coroutine's stack again for next to nothing. No burst
// starts while Lua holds no more than at that cycle's end and the collector
// rests; any growth lifts it.
struct FruitlessCycle {
    const global_State* mpGlobal = nullptr; // null: none
    size_t mBytesAtEnd = 0;
};
FruitlessCycle sFruitless;

bool AfterFruitlessCycle(lua_State* L)
{
    const global_State* g = G(L);
    return sFruitless.mpGlobal == g && g->gcstate == GCSpause && g->totalbytes <= sFruitless.mBytesAtEnd;
}
// Whether the last call from outside the frame walk ran a slice: the frame's
// own call, before its walk.
bool sbSliceBeforeWalk = false;

struct SliceRequest {
    uint64_t mStart;
    double mLength;
    int32_t mSteps;
    bool mbDone;        // the cycle ended or memory is no longer low
    bool mbCycleEnded;
};

// Whether the collector's next step starts with the end of its marking,
// done in one piece: it marks every coroutine's stack again (2 ms at 10,000
// threads). Where the marking runs out inside a step, that step ends it.
bool AtomicStepNext(lua_State* L)
{
    const global_State* g = G(L);
    return g->gcstate == GCSpropagate && g->gray == nullptr;
}

// The slice's steps, all in one protected call: a protected call a step
// cost as much as a step's own work (its closure, its jump buffer). Each
// slice runs at least one step; an end of the marking that falls between
// two steps starts a slice.
int ProtectedSlice(lua_State* L)
{
    auto* slice = static_cast<SliceRequest*>(lua_touserdata(L, 1));
    do {
        ++slice->mSteps;
        if (lua_gc(L, LUA_GCSTEP, 1) != 0) {
            slice->mbDone = slice->mbCycleEnded = true;
            break;
        }
        if (!ScriptMemory::IsLow()) {
            slice->mbDone = true;
            break;
        }
    } while (SecondsSince(slice->mStart) < slice->mLength && !AtomicStepNext(L));
    return 0;
}

// Whether the wait since the last collection has passed, at now.
bool BurstWaitOver(uint64_t now)
{
    return SecondsSince(sLastCollection, now) > kBurstInterval;
}

void EndBurst()
{
    sBurst = Burst();
    sbSliceBeforeWalk = false;
}

// A burst starts when memory is low, more than a third of a second has
// passed since the last collection (a burst's start counts as one) and Lua
// has grown since a fruitless cycle, if there was one; it ends
// when a cycle ends, memory is no longer low, its slices have run a
// thirtieth of a second in all, or its third of a second is over.
void RunMemoryLowBurst(lua_State* L)
{
    // One slice a frame: none after the frame's own, none that cannot start.
    if (sbFrameClock && ScriptHost::FrameClock::BurstWaits())
        return;
    // A collection during the frame walk is later than the walk's stamp.
    const uint64_t now = sbFrameClock ? std::max(sFrameTicks, sLastCollection) : OS::GetTicks();
    if (!sbFrameClock)
        sbSliceBeforeWalk = false;
    if (sBurst.mpState != L || BurstWaitOver(now) || !ScriptMemory::IsLow())
        EndBurst();
    if (sBurst.mpState == nullptr) {
        if (!ScriptMemory::IsLow() || !BurstWaitOver(now) || AfterFruitlessCycle(L))
            return;
        ConsoleLog(1) << "Lua memory is low, running partial collection...\n";
        ConsoleLog(1) << "  sLuaInMainHeap() " << gLuaInMainHeap << "\n";
        ConsoleLog(1) << "  sLuaHeap.GetPercentUsed()    " << gLuaHeap.GetPercentUsed() << "\n";
        ConsoleLog(1) << "  LuaGetRemainingPoolObjects() " << LuaGetRemainingPoolObjects() << "\n";
        sBurst.mpState = L;
        sBurst.mbFromPause = G(L)->gcstate == GCSpause;
        sBurst.mBytesAtStart = G(L)->totalbytes;
        sFruitless = FruitlessCycle();
        ++sBurstCount;
        sLastCollection = OS::GetTicks();
    }
    SliceRequest slice{OS::GetTicks(), std::min(ScriptMemory::kSliceLength, kBurstLength - sBurst.mSpent), 0, false,
                       false};
    // A step whose finalizer fails ends the burst.
    const bool failed = lua_cpcall(L, &ProtectedSlice, &slice) != 0;
    if (failed)
        ReportGcError(L);
    sBurst.mSpent += SecondsSince(slice.mStart);
    sBurst.mSteps += slice.mSteps;
    sLastBurstSteps = sBurst.mSteps;
    if (!failed && slice.mbCycleEnded && sBurst.mbFromPause &&
        G(L)->totalbytes + sBurst.mBytesAtStart / 32 >= sBurst.mBytesAtStart)
        sFruitless = FruitlessCycle{G(L), G(L)->totalbytes};
    if (failed || slice.mbDone || sBurst.mSpent >= kBurstLength)
        EndBurst();
    if (sbFrameClock)
        ScriptHost::FrameClock::SliceRan();
    else
        sbSliceBeforeWalk = true;
}

} // namespace

ScriptHeap ScriptMemory::gLuaHeap;
int32_t ScriptMemory::gLuaInMainHeap = 0;

bool ScriptHost::FrameClock::sbBurstWaits = false;

ScriptHost::FrameClock::FrameClock() : mbOuter(sbFrameClock)
{
    if (!mbOuter) {
        sFrameTicks = OS::GetTicks();
        // After a fruitless cycle a walk's growth gets its burst next frame.
        lua_State* L = ScriptManager::GetState();
        sbBurstWaits = sbSliceBeforeWalk ||
                       (sBurst.mpState == nullptr && (!BurstWaitOver(std::max(sFrameTicks, sLastCollection)) ||
                                                      (L != nullptr && AfterFruitlessCycle(L))));
    }
    sbFrameClock = true;
}

ScriptHost::FrameClock::~FrameClock()
{
    sbFrameClock = mbOuter;
    if (!mbOuter)
        sbBurstWaits = false;
}

ScriptHeap::~ScriptHeap()
{
    if (mpBlock != nullptr)
        GlobalHeap::Free(mpBlock);
    mpBlock = nullptr;
}

bool ScriptHeap::Initialize()
{
    if (mpBlock != nullptr)
        return true;
    void* block = GlobalHeap::Alloc(kSize);
    if (block == nullptr)
        return false;
    if (!mHeap.Initialize(eLuaAlloc, block, static_cast<char*>(block) + kSize)) {
        GlobalHeap::Free(block);
        return false;
    }
    mpBlock = block;
    // The least count of bytes whose fraction reaches the limit: the
    // fraction grows with the count.
    uint64_t below = 0, from = uint64_t(UINT32_MAX) + 1;
    while (from - below > 1) {
        const uint64_t middle = below + (from - below) / 2;
        (mHeap.GetPercentUsedAt(uint32_t(middle)) >= ScriptMemory::kPoolLimit ? from : below) = middle;
    }
    mLowBytes = mHeap.GetPercentUsedAt(0) >= ScriptMemory::kPoolLimit ? 0 : from;
    return true;
}

ScriptHeap& ScriptMemory::GetLuaHeap()
{
    return gLuaHeap;
}

int32_t ScriptMemory::GetLuaInMainHeap()
{
    return gLuaInMainHeap;
}

bool ScriptMemory::IsCollectorStopped()
{
    return sbCollectorStopped;
}

int32_t ScriptMemory::GetLastBurstSteps()
{
    return sLastBurstSteps;
}

int64_t ScriptMemory::GetBurstCount()
{
    return sBurstCount;
}

int32_t LuaGetRemainingPoolObjects()
{
    const GPool& pool = ScriptObject::GetPool();
    const size_t total = pool.GetTotalBytes();
    const size_t used = std::min(pool.GetUsedBytes(), total);
    return pool.GetBlockSize() != 0 ? static_cast<int32_t>((total - used) / pool.GetBlockSize()) : 0;
}

int32_t LuaGetTotalPoolObjects()
{
    const GPool& pool = ScriptObject::GetPool();
    return pool.GetBlockSize() != 0 ? static_cast<int32_t>(pool.GetTotalBytes() / pool.GetBlockSize()) : 0;
}

void* ScriptManager::LuaAlloc(void*, void* block, size_t oldSize, size_t newSize)
{
    if (newSize == oldSize)
        return block;
    if (newSize == 0) {
        LuaFree(block);
        return nullptr;
    }
    if (block == nullptr || gLuaHeap.Contains(block)) {
        if (newSize < ScriptMemory::kSmallBlockLimit) {
            if (void* moved = gLuaHeap.Realloc(block, newSize))
                return moved;
        }
        void* grown = AllocMain(newSize);
        if (grown == nullptr)
            return nullptr;
        if (block != nullptr) {
            std::memcpy(grown, block, std::min(oldSize, newSize));
            gLuaHeap.Free(block);
        }
        return grown;
    }
    void* moved = AllocNew(newSize);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, block, std::min(oldSize, newSize));
    LuaFree(block);
    return moved;
}

void ScriptManager::LuaFree(void* block)
{
    if (block == nullptr)
        return;
    if (gLuaHeap.Contains(block)) {
        gLuaHeap.Free(block);
        return;
    }
    gLuaInMainHeap -= static_cast<int32_t>(GlobalHeap::GetBlockSize(block));
    GlobalHeap::Free(block);
}

bool ScriptManager::IsMemoryLow()
{
    return ScriptMemory::IsLow();
}

void ScriptManager::CollectGarbage(int mode)
{
    lua_State* L = GetState();
    if (mode == 100) {
        sbCollectorStopped = true;
        EndBurst();
    } else if (mode == 200) {
        sbCollectorStopped = false;
        if (L != nullptr)
            RunGc(L, LUA_GCRESTART, 0);
        return;
    } else {
        if (sbCollectorStopped && mode != 300)
            return;
        if (L != nullptr) {
            if (mode != 0) {
                ConsoleLog(2) << "Forcing full Lua garbage collection...\n";
                RunGc(L, LUA_GCCOLLECT, 0);
                sLastCollection = OS::GetTicks();
                EndBurst();
            } else {
                RunMemoryLowBurst(L);
            }
        }
    }
    // A full collection restarts Lua's collector; a stopped one stays stopped.
    if (sbCollectorStopped && L != nullptr)
        RunGc(L, LUA_GCSTOP, 0);
}
