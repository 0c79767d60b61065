// Script memory: where the Lua allocator puts blocks and how it counts them,
// the memory-low test, the collection requests and the memory-low bursts of
// a state driven frame by frame on a test clock.
#include "core/CycleTimer.h"
#include "core/GlobalHeap.h"
#include "core/TempArena.h"
#include "platform/os/OsTime.h"
#include "script/ScriptManager.h"
#include "script/ScriptMemory.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kTicksPerSecond = 1000000;
uint64_t sNow = 0;
// Added to the clock after each reading; 0 freezes it.
uint64_t sTicksPerReading = 0;

uint64_t TestTicks()
{
    const uint64_t now = sNow;
    sNow += sTicksPerReading;
    return now;
}

uint64_t TestFrequency()
{
    return kTicksPerSecond;
}

ScriptHeap& Pool()
{
    return ScriptMemory::GetLuaHeap();
}

void* Alloc(size_t size)
{
    return ScriptManager::LuaAlloc(nullptr, nullptr, 0, size);
}

// One block that brings the pool exactly to target, tried downwards from the
// gap: the pool rounds sizes and may hand out a whole free block.
bool CloseGapWithOne(uint32_t target, std::vector<void*>& blocks)
{
    const uint32_t gap = target - Pool().GetBytesUsed();
    for (size_t size = gap > TlsfHeap::kBlockOverhead ? gap - TlsfHeap::kBlockOverhead : 0; size > 0; --size) {
        void* block = Pool().Alloc(size);
        if (block == nullptr)
            continue;
        if (Pool().GetBytesUsed() == target) {
            blocks.push_back(block);
            return true;
        }
        Pool().Free(block);
    }
    return false;
}

// The last gap to target closed with one block, or with two where the free
// blocks left by the state's own allocations leave no single fit.
bool CloseGap(uint32_t target, std::vector<void*>& blocks)
{
    if (Pool().GetBytesUsed() == target || CloseGapWithOne(target, blocks))
        return true;
    const uint32_t gap = target - Pool().GetBytesUsed();
    for (size_t size = gap > TlsfHeap::kBlockOverhead ? gap - TlsfHeap::kBlockOverhead : 0; size > 0; --size) {
        void* block = Pool().Alloc(size);
        if (block == nullptr)
            continue;
        if (Pool().GetBytesUsed() < target && CloseGapWithOne(target, blocks)) {
            blocks.push_back(block);
            return true;
        }
        Pool().Free(block);
    }
    return false;
}

class ScriptMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Z4FastTempAllocator::IsArenaAllocated())
            Z4FastTempAllocator::AllocLarge(4);
        sNow = 1000 * kTicksPerSecond;
        sTicksPerReading = 0;
        mSource.ticks = &TestTicks;
        mSource.tickFrequency = &TestFrequency;
        OS::SetTimeSource(&mSource);
        // Start reads the cached frequency: drop it so the test clock's is used.
        CycleTimer::sFrequency = 0;
        CycleTimer::Initialize();
        ScriptManager::CollectGarbage(200);
        ScriptManager::Initialize();
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        // Stamps the last collection on the test clock.
        ScriptManager::CollectGarbage(1);
        capture.Clear();
    }
    void TearDown() override
    {
        ScriptManager::Shutdown();
        ScriptManager::CollectGarbage(200);
        OS::SetTimeSource(nullptr);
        CycleTimer::sFrequency = 0;
        CycleTimer::Initialize();
    }

    void Run(const char* text)
    {
        ASSERT_EQ(luaL_loadstring(L, text), 0) << text;
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    int LuaKilobytes() { return lua_gc(L, LUA_GCCOUNT, 0); }
    // One frame of dt seconds on the frozen clock; answers whether it burst.
    bool Frame(double dt)
    {
        sNow += static_cast<uint64_t>(dt * kTicksPerSecond);
        capture.Clear();
        ScriptManager::Update(static_cast<float>(dt));
        return capture.Has("Lua memory is low, running partial collection...");
    }

    OS::TimeSource mSource;
    ConsoleCaptureBase capture;
    lua_State* L = nullptr;
};

TEST_F(ScriptMemoryTest, SmallBlocksGoToThePoolTheRestToTheGlobalHeap)
{
    struct Case {
        size_t mSize;
        bool mInPool;
    };
    const Case cases[] = {{1, true}, {100, true}, {4095, true}, {4096, false}, {70000, false}};
    for (const Case& c : cases) {
        const int32_t before = ScriptMemory::GetLuaInMainHeap();
        void* block = Alloc(c.mSize);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Pool().Contains(block), c.mInPool) << c.mSize;
        const int32_t counted = c.mInPool ? 0 : static_cast<int32_t>(GlobalHeap::GetBlockSize(block));
        EXPECT_EQ(ScriptMemory::GetLuaInMainHeap() - before, counted) << c.mSize;
        EXPECT_EQ(ScriptManager::LuaAlloc(nullptr, block, c.mSize, 0), nullptr);
        EXPECT_EQ(ScriptMemory::GetLuaInMainHeap(), before) << c.mSize;
    }
}

TEST_F(ScriptMemoryTest, BlockMovesBetweenPoolAndGlobalHeapKeepingItsBytes)
{
    const int32_t before = ScriptMemory::GetLuaInMainHeap();
    auto* block = static_cast<unsigned char*>(Alloc(4000));
    ASSERT_TRUE(Pool().Contains(block));
    for (int i = 0; i < 4000; ++i)
        block[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(ScriptManager::LuaAlloc(nullptr, block, 4000, 4000), block);

    auto* grown = static_cast<unsigned char*>(ScriptManager::LuaAlloc(nullptr, block, 4000, 5000));
    ASSERT_NE(grown, nullptr);
    EXPECT_FALSE(Pool().Contains(grown));
    EXPECT_EQ(ScriptMemory::GetLuaInMainHeap() - before, static_cast<int32_t>(GlobalHeap::GetBlockSize(grown)));
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(grown[i], static_cast<unsigned char>(i * 7)) << i;

    // A global-heap block that grows stays there, counted by its new size.
    auto* larger = static_cast<unsigned char*>(ScriptManager::LuaAlloc(nullptr, grown, 5000, 9000));
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(ScriptMemory::GetLuaInMainHeap() - before, static_cast<int32_t>(GlobalHeap::GetBlockSize(larger)));

    auto* shrunk = static_cast<unsigned char*>(ScriptManager::LuaAlloc(nullptr, larger, 9000, 100));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_TRUE(Pool().Contains(shrunk));
    EXPECT_EQ(ScriptMemory::GetLuaInMainHeap(), before);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(shrunk[i], static_cast<unsigned char>(i * 7)) << i;
    ScriptManager::LuaFree(shrunk);
    ScriptManager::LuaFree(nullptr);
}

TEST_F(ScriptMemoryTest, FullPoolFallsBackToTheGlobalHeapAndIsLowAtEightyPercent)
{
    // Fill the pool to exactly 80 % of its bytes, then beyond.
    const uint32_t target = static_cast<uint32_t>(ScriptHeap::kSize / 5 * 4);
    std::vector<void*> blocks;
    while (Pool().GetBytesUsed() + 4000 + 2 * TlsfHeap::kBlockOverhead < target)
        blocks.push_back(Pool().Alloc(4000 - TlsfHeap::kBlockOverhead));
    EXPECT_FALSE(ScriptManager::IsMemoryLow());
    ASSERT_TRUE(CloseGap(target, blocks));
    ASSERT_EQ(Pool().GetBytesUsed(), target);
    EXPECT_TRUE(ScriptManager::IsMemoryLow());

    while (void* block = Pool().Alloc(100))
        blocks.push_back(block);
    const int32_t before = ScriptMemory::GetLuaInMainHeap();
    void* overflow = Alloc(100);
    ASSERT_NE(overflow, nullptr);
    EXPECT_FALSE(Pool().Contains(overflow));
    EXPECT_GT(ScriptMemory::GetLuaInMainHeap(), before);
    ScriptManager::LuaFree(overflow);
    for (void* block : blocks)
        Pool().Free(block);
    EXPECT_FALSE(ScriptManager::IsMemoryLow());
}

TEST_F(ScriptMemoryTest, FiveMegabytesInTheGlobalHeapIsLow)
{
    const int32_t start = ScriptMemory::GetLuaInMainHeap();
    void* a = Alloc(static_cast<size_t>(ScriptMemory::kMainHeapLimit - start) / 2);
    // Large blocks are rounded up to pages: keep well clear of the limit.
    void* b = Alloc(static_cast<size_t>(ScriptMemory::kMainHeapLimit - start) / 2 - 65536);
    EXPECT_FALSE(ScriptManager::IsMemoryLow());
    void* c = Alloc(131072);
    EXPECT_TRUE(ScriptManager::IsMemoryLow());
    for (void* block : {a, b, c})
        ScriptManager::LuaFree(block);
    EXPECT_EQ(ScriptMemory::GetLuaInMainHeap(), start);
}

TEST_F(ScriptMemoryTest, PoolIsTakenOnceForEveryState)
{
    void* kept = Pool().Alloc(64);
    ASSERT_NE(kept, nullptr);
    ScriptManager::Initialize();
    ScriptManager::Initialize();
    EXPECT_TRUE(Pool().Contains(kept));
    Pool().Free(kept);
    L = ScriptManager::GetState();
}

TEST_F(ScriptMemoryTest, CollectionRequestsFollowTheStoppedFlag)
{
    // Each case makes 2 MB of garbage, then asks; the collector is stopped
    // before unless the case says otherwise.
    struct Case {
        bool mStopped;
        int mMode;
        bool mForced;
        bool mStoppedAfter;
    };
    const Case cases[] = {
        {false, 1, true, false},
        {true, 1, false, true},
        {true, 300, true, true},
        {false, 300, true, false},
        {true, 200, false, false},
        {false, 100, false, true},
    };
    for (const Case& c : cases) {
        ScriptManager::CollectGarbage(c.mStopped ? 100 : 200);
        Run("local t = {} for i = 1, 32 do t[i] = string.rep('g', 65536) .. i end");
        const int garbage = LuaKilobytes();
        capture.Clear();
        ScriptManager::CollectGarbage(c.mMode);
        EXPECT_EQ(capture.Has("Forcing full Lua garbage collection..."), c.mForced) << c.mMode;
        EXPECT_EQ(LuaKilobytes() < garbage - 1024, c.mForced) << c.mMode;
        EXPECT_EQ(ScriptMemory::IsCollectorStopped(), c.mStoppedAfter) << c.mMode;
        // A stopped Lua collector lets 4 MB of garbage pile up; a running one
        // does not.
        ScriptManager::CollectGarbage(300);
        const int collected = LuaKilobytes();
        Run("for i = 1, 64 do local s = string.rep('h', 65536) .. i end");
        EXPECT_EQ(LuaKilobytes() > collected + 3 * 1024, c.mStoppedAfter) << c.mMode;
    }
}

TEST_F(ScriptMemoryTest, WithoutAStateOnlyTheFlagChanges)
{
    ScriptManager::Shutdown();
    ScriptManager::CollectGarbage(100);
    EXPECT_TRUE(ScriptMemory::IsCollectorStopped());
    ScriptManager::CollectGarbage(300);
    ScriptManager::CollectGarbage(0);
    EXPECT_FALSE(capture.Has("Lua"));
    ScriptManager::CollectGarbage(200);
    EXPECT_FALSE(ScriptMemory::IsCollectorStopped());
    ScriptManager::Initialize();
    L = ScriptManager::GetState();
}

// A thread that makes 256 KB of garbage every frame, over 6 MB it holds.
const char* const kHeavyScript = "held = {} for i = 1, 6 do held[i] = string.rep('x', 1048576) .. i end "
                                  "ThreadStart(function() local n = 0 while true do n = n + 1 "
                                  "local s = string.rep('y', 262144) .. n Yield() end end)";

TEST_F(ScriptMemoryTest, LowMemoryBurstsAtMostEveryThirdOfASecond)
{
    Run(kHeavyScript);
    ASSERT_TRUE(ScriptManager::IsMemoryLow());
    // Frames 0.1 s apart: a burst once more than 1/3 s has passed.
    std::vector<int> burstFrames;
    const int64_t burstsBefore = ScriptMemory::GetBurstCount();
    for (int frame = 1; frame <= 12; ++frame) {
        if (Frame(0.1))
            burstFrames.push_back(frame);
    }
    EXPECT_EQ(burstFrames, (std::vector<int>{4, 8, 12}));
    EXPECT_EQ(ScriptMemory::GetBurstCount() - burstsBefore, 3);

    Frame(0.4);
    ASSERT_EQ(capture.Captured().size(), 4u);
    const char* const labels[] = {"Lua memory is low, running partial collection...", "  sLuaInMainHeap() ",
                                  "  sLuaHeap.GetPercentUsed()    ", "  LuaGetRemainingPoolObjects() "};
    for (int i = 0; i < 4; ++i) {
        const CapturedLine& line = capture.Captured()[i];
        EXPECT_EQ(line.mText.rfind(labels[i], 0), 0u) << line.mText;
        EXPECT_EQ(line.mLevel, 1);
        EXPECT_EQ(line.mChannel, "");
    }
    EXPECT_EQ(capture.Captured()[1].mText, "  sLuaInMainHeap() " + std::to_string(ScriptMemory::GetLuaInMainHeap()));
    // Two checks 0.2 s apart run at most one burst.
    EXPECT_FALSE(Frame(0.2));
    EXPECT_TRUE(Frame(0.2));
    EXPECT_FALSE(Frame(0.2));
}

// Each resume of the frame's walk tests for low memory: memory that turns
// low in one thread's resume gets its burst before the next thread's resume
// when the wait since the last collection was over as the walk began; when
// it was not, no resume of that walk bursts, and the frame once the wait is
// over does.
TEST_F(ScriptMemoryTest, MemoryTurnedLowInAWalkBurstsAtTheNextResumeOnceTheWaitIsOver)
{
    for (const bool waitOver : {true, false}) {
        SCOPED_TRACE(waitOver);
        lua_register(L, "BurstCount", [](lua_State* state) {
            lua_pushnumber(state, double(ScriptMemory::GetBurstCount()));
            return 1;
        });
        ScriptManager::CollectGarbage(1);
        ASSERT_FALSE(ScriptManager::IsMemoryLow());
        // The first thread takes 6 MB on its first frame; the second notes
        // the bursts so far before each of its yields.
        Run("ThreadStart(function() Yield() held = {} for i = 1, 6 do "
            "held[i] = string.rep('x', 1048576) .. i end while true do Yield() end end) "
            "ThreadStart(function() while true do seen = BurstCount() Yield() end end)");
        const int64_t before = ScriptMemory::GetBurstCount();
        const auto seen = [this] {
            lua_getglobal(L, "seen");
            const int64_t count = int64_t(lua_tonumber(L, -1));
            lua_pop(L, 1);
            return count;
        };
        if (waitOver) {
            EXPECT_TRUE(Frame(0.5));
            EXPECT_EQ(seen(), before + 1);
        } else {
            for (int frame = 1; frame <= 3; ++frame)
                EXPECT_FALSE(Frame(0.1)) << frame;
            EXPECT_TRUE(Frame(0.1));
        }
        EXPECT_EQ(ScriptMemory::GetBurstCount() - before, 1);
        Run("held = nil");
        ScriptManager::Shutdown();
        ScriptManager::Initialize();
        L = ScriptManager::GetState();
    }
}

// Memory low with live data alone: once a burst's own cycle has freed next
// to nothing, no burst runs while Lua does not grow (each would mark it all
// again for nothing); growth brings them back, and they still collect what
// a script lets go.
TEST_F(ScriptMemoryTest, NoBurstsWhileLuaHasNotGrownSinceACycleFreedNothing)
{
    Run("held = {} for i = 1, 6 do held[i] = string.rep('x', 1048576) .. i end "
        "for i = 1, 100 do ThreadStart(function() while true do Yield() end end) end");
    ScriptManager::CollectGarbage(1);
    ASSERT_TRUE(ScriptManager::IsMemoryLow());
    const auto burstsOver = [this](int frames) {
        const int64_t before = ScriptMemory::GetBurstCount();
        for (int frame = 0; frame < frames; ++frame)
            Frame(0.05);
        return ScriptMemory::GetBurstCount() - before;
    };
    // Two seconds: the first burst's cycle frees next to nothing (the string
    // table shrinks), and no other runs.
    EXPECT_EQ(burstsOver(40), 1);
    EXPECT_TRUE(ScriptManager::IsMemoryLow());

    Run("more = string.rep('y', 65536)");
    EXPECT_EQ(burstsOver(40), 1);

    Run("held = nil more = nil");
    for (int frame = 0; frame < 200 && ScriptManager::IsMemoryLow(); ++frame)
        Frame(0.05);
    EXPECT_FALSE(ScriptManager::IsMemoryLow());
}

TEST_F(ScriptMemoryTest, BurstEndsAfterAThirtiethOfASecondOrWhenMemoryIsNoLongerLow)
{
    Run(kHeavyScript);
    // Frozen clock: memory stays low, so the burst runs until a cycle ends.
    ASSERT_TRUE(Frame(0.5));
    const int32_t cycleSteps = ScriptMemory::GetLastBurstSteps();
    EXPECT_GT(cycleSteps, 3);
    EXPECT_TRUE(ScriptManager::IsMemoryLow());

    // 10 ms per clock reading: the burst stops within 1/30 s, after 3 steps.
    sNow += kTicksPerSecond / 2;
    sTicksPerReading = kTicksPerSecond / 100;
    capture.Clear();
    ScriptManager::CollectGarbage(0);
    sTicksPerReading = 0;
    EXPECT_TRUE(capture.Has("Lua memory is low"));
    EXPECT_GE(ScriptMemory::GetLastBurstSteps(), 1);
    EXPECT_LE(ScriptMemory::GetLastBurstSteps(), 3);

    // The held strings become garbage: the burst collects until memory is
    // fine again.
    // A cycle already under way may have marked them live: allow it to end.
    Run("held = nil");
    ASSERT_TRUE(ScriptManager::IsMemoryLow());
    for (int burst = 0; burst < 3 && ScriptManager::IsMemoryLow(); ++burst)
        ASSERT_TRUE(Frame(0.5));
    EXPECT_FALSE(ScriptManager::IsMemoryLow());
    EXPECT_LT(ScriptMemory::GetLuaInMainHeap(), ScriptMemory::kMainHeapLimit);
}

// A burst's collection is spread over the frames: on a clock that moves
// 0.1 ms at each reading, no frame pays for more than its slice (and a few
// readings of its own), where a whole cycle over 20,000 live tables takes
// far more; the garbage is still collected, over the frames.
TEST_F(ScriptMemoryTest, ABurstIsSpreadOverTheFramesAndStillBringsMemoryDown)
{
    Run("live = {} for i = 1, 20000 do live[i] = {i} end "
        "held = {} for i = 1, 6 do held[i] = string.rep('x', 1048576) .. i end");
    ASSERT_TRUE(ScriptManager::IsMemoryLow());
    Run("held = nil");
    const uint64_t reading = kTicksPerSecond / 10000;
    const uint64_t frame = kTicksPerSecond / 60;
    // One slice and eight readings more: two slices in a frame are more.
    const uint64_t bound = uint64_t(ScriptMemory::kSliceLength * kTicksPerSecond) + 8 * reading;
    sTicksPerReading = reading;
    int framesCollecting = 0;
    for (int i = 0; i < 2000 && ScriptManager::IsMemoryLow(); ++i) {
        const int32_t steps = ScriptMemory::GetLastBurstSteps();
        const int64_t bursts = ScriptMemory::GetBurstCount();
        const uint64_t before = sNow;
        Frame(double(frame) / kTicksPerSecond);
        const uint64_t paid = sNow - before - frame;
        ASSERT_LE(paid, bound) << "frame " << i;
        if (ScriptMemory::GetLastBurstSteps() != steps || ScriptMemory::GetBurstCount() != bursts)
            ++framesCollecting;
    }
    sTicksPerReading = 0;
    EXPECT_FALSE(ScriptManager::IsMemoryLow());
    EXPECT_LT(ScriptMemory::GetLuaInMainHeap(), ScriptMemory::kMainHeapLimit);
    EXPECT_GT(framesCollecting, 10);
    Run("live = nil");
}

TEST_F(ScriptMemoryTest, AFinalizerThatFailsInABurstIsReportedAndEndsIt)
{
    Run(kHeavyScript);
    Run("local p = newproxy(true) getmetatable(p).__gc = function() error('finalizer failed') end p = nil");
    // Frozen clock: the burst runs until the cycle's finalizers, where the
    // error ends it.
    ASSERT_TRUE(Frame(0.5));
    bool reported = false;
    for (const CapturedLine& line : capture.Captured())
        reported = reported || (line.mChannel == "ScriptError" && line.mText.find("finalizer failed") != std::string::npos);
    EXPECT_TRUE(reported);
    EXPECT_EQ(lua_gettop(L), 0);
    // The host goes on: the thread still runs, and the next burst comes.
    EXPECT_FALSE(Frame(0.1));
    EXPECT_TRUE(Frame(0.5));
}

TEST_F(ScriptMemoryTest, StoppedCollectorRunsNoBurst)
{
    Run(kHeavyScript);
    ScriptManager::CollectGarbage(100);
    for (int frame = 0; frame < 8; ++frame)
        EXPECT_FALSE(Frame(0.5));
    ScriptManager::CollectGarbage(200);
    EXPECT_TRUE(Frame(0.5));
}

} // namespace
