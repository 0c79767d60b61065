// Sleep handlers: script threads that wait on a handler, the host's polling
// frame by frame, the results the woken thread receives, and threaded
// handlers whose worker is still running when the thread dies or the host
// shuts down (the handler must outlive the worker).
#include "core/EventWin32.h"
#include "core/TempArena.h"
#include "core/Thread.h"
#include "script/ScriptManager.h"
#include "script/SleepHandler.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a test handler's worker reports; static, so a worker finishing after
// its test never reaches a freed record.
struct Probe {
    EventWin32 mGate;      // opened by the test: the worker's work may end
    EventWin32 mRan;       // set by the worker once Run has written its result
    EventWin32 mDestroyed; // set by the handler's destructor
    std::atomic<int> mDestroyedCount{0};

    Probe()
    {
        mGate.Create();
        mRan.Create();
        mDestroyed.Create();
    }
    void Reset()
    {
        mGate.Reset();
        mRan.Reset();
        mDestroyed.Reset();
        mDestroyedCount = 0;
    }
};
Probe sProbes[2];

// Its worker waits for the gate, then stores its text as the result.
class GatedHandler : public ScriptSleepHandlerThreaded {
public:
    GatedHandler(Probe& probe, std::string text) : mProbe(probe), mText(std::move(text)) {}
    void PushResults(lua_State* L) override { lua_pushlstring(L, mResult.data(), mResult.size()); }

protected:
    ~GatedHandler() override
    {
        ++mProbe.mDestroyedCount;
        mProbe.mDestroyed.Set();
    }
    void Run() override
    {
        mProbe.mGate.Wait();
        mResult = mText;
        mProbe.mRan.Set();
    }

private:
    Probe& mProbe;
    std::string mText;
    std::string mResult;
};

// Done once the test says so; then pushes its values.
class FlagHandler : public ScriptSleepHandler {
public:
    explicit FlagHandler(std::vector<std::string> values) : mValues(std::move(values)) {}
    bool Update() override
    {
        mbDone = sbFinish;
        return mbDone;
    }
    void PushResults(lua_State* L) override
    {
        for (const std::string& value : mValues)
            lua_pushstring(L, value.c_str());
    }
    static inline bool sbFinish = false;
    static inline int sDestroyed = 0;

protected:
    ~FlagHandler() override { ++sDestroyed; }

private:
    std::vector<std::string> mValues;
};

// The next handler SleepTestWait gives the calling thread.
ScriptSleepHandler* spNextHandler = nullptr;

int luaSleepTestWait(lua_State* L)
{
    ScriptSleepHandler* handler = spNextHandler;
    spNextHandler = nullptr;
    lua_settop(L, 0);
    ScriptThread* thread = ScriptManager::GetRunningThread();
    ScriptManager::WaitForSleepHandler(thread, handler);
    if (thread == nullptr)
        return 0;
    return ScriptManager::YieldCurrentThread(L);
}

GatedHandler* StartGated(int probe, const char* text)
{
    auto* handler = new GatedHandler(sProbes[probe], text);
    EXPECT_TRUE(handler->Start());
    return handler;
}

class SleepHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Z4FastTempAllocator::IsArenaAllocated())
            Z4FastTempAllocator::AllocLarge(4);
        for (Probe& probe : sProbes)
            probe.Reset();
        FlagHandler::sbFinish = false;
        FlagHandler::sDestroyed = 0;
        StartHost();
    }
    void StartHost()
    {
        ScriptManager::Initialize();
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        lua_register(L, "SleepTestWait", &luaSleepTestWait);
    }
    void TearDown() override
    {
        // Workers still gated would otherwise wait for ever.
        for (Probe& probe : sProbes)
            probe.mGate.Set();
        ScriptManager::Shutdown();
    }

    void Run(const char* text)
    {
        ASSERT_EQ(luaL_loadstring(L, text), 0) << text;
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    std::string Global(const char* name)
    {
        lua_getglobal(L, name);
        const char* text = lua_tostring(L, -1);
        std::string out = text != nullptr ? text : "nil";
        lua_pop(L, 1);
        return out;
    }
    // Starts a thread that waits on handler and then records in global name
    // what it received.
    void StartWaiter(ScriptSleepHandler* handler, const char* name)
    {
        spNextHandler = handler;
        const std::string text = std::string("ThreadStart(function() local r = {SleepTestWait()} ") + name +
                                 " = #r .. ':' .. table.concat(r, ',') end)";
        Run(text.c_str());
        ASSERT_EQ(spNextHandler, nullptr);
    }
    // Frames until global name is set; a worker thread is being waited for,
    // so this polls instead of counting on any time.
    void FramesUntilSet(const char* name)
    {
        for (int frame = 0; frame < 100000 && Global(name) == "nil"; ++frame) {
            ScriptManager::Update(0.1f);
            if (Global(name) == "nil")
                Thread::Sleep(1);
        }
    }

    ConsoleCaptureBase capture;
    lua_State* L = nullptr;
};

TEST_F(SleepHandlerTest, WokenThreadReceivesWhatTheHandlerPushed)
{
    const std::vector<std::vector<std::string>> cases = {{}, {"100% done"}, {"a", "b", "c"}};
    for (const auto& values : cases) {
        FlagHandler::sbFinish = false;
        Run("got = nil");
        StartWaiter(new FlagHandler(values), "got");
        const int top = lua_gettop(L);
        for (int frame = 0; frame < 3; ++frame)
            ScriptManager::Update(0.1f);
        EXPECT_EQ(Global("got"), "nil");
        FlagHandler::sbFinish = true;
        ScriptManager::Update(0.1f);
        std::string expected = std::to_string(values.size()) + ":";
        for (size_t i = 0; i < values.size(); ++i)
            expected += (i ? "," : "") + values[i];
        EXPECT_EQ(Global("got"), expected);
        EXPECT_EQ(lua_gettop(L), top);
    }
    EXPECT_EQ(FlagHandler::sDestroyed, 3);
}

// Notes the running thread and coroutine each time it is polled and when
// it pushes its results; done on its second poll.
class RunningNoteHandler : public ScriptSleepHandler {
public:
    using Running = std::pair<ScriptThread*, lua_State*>;
    bool Update() override
    {
        sPolled.push_back({ScriptManager::GetRunningThread(), ScriptManager::GetRunningCoroutine()});
        mbDone = sPolled.size() == 2;
        return mbDone;
    }
    void PushResults(lua_State* L) override
    {
        sPushedWith = {ScriptManager::GetRunningThread(), ScriptManager::GetRunningCoroutine()};
        lua_pushstring(L, "pushed");
    }
    static inline std::vector<Running> sPolled;
    static inline Running sPushedWith;
};

// The frame's walk resumes a thread before the waiting one: the handler is
// polled, and pushes, as the walk's caller runs (no thread), not as the
// thread resumed before it.
TEST_F(SleepHandlerTest, AHandlerRunsAsTheWalksCallerNotAsTheThreadResumedBeforeIt)
{
    RunningNoteHandler::sPolled.clear();
    RunningNoteHandler::sPushedWith = {nullptr, L};
    Run("ThreadStart(function() while true do Yield() end end)");
    StartWaiter(new RunningNoteHandler, "got");
    ScriptManager::Update(0.1f);
    ScriptManager::Update(0.1f);
    EXPECT_EQ(Global("got"), "1:pushed");
    const RunningNoteHandler::Running none{nullptr, nullptr};
    EXPECT_EQ(RunningNoteHandler::sPolled, (std::vector<RunningNoteHandler::Running>{none, none}));
    EXPECT_EQ(RunningNoteHandler::sPushedWith, none);
    EXPECT_EQ(ScriptManager::GetRunningThread(), nullptr);
    EXPECT_EQ(ScriptManager::GetRunningCoroutine(), nullptr);
}

TEST_F(SleepHandlerTest, ResultsOfAWakeThatDoesNotResumeAreDropped)
{
    StartWaiter(new FlagHandler({"x", "y"}), "got");
    // A second wait is outstanding, so the handler's wake does not resume.
    ScriptThread* thread = ScriptManager::GetFirstThread();
    ASSERT_NE(thread, nullptr);
    ScriptManager::SleepThread(thread);
    const int top = lua_gettop(L);
    FlagHandler::sbFinish = true;
    ScriptManager::Update(0.1f);
    EXPECT_EQ(FlagHandler::sDestroyed, 1);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Global("got"), "nil");
    ScriptManager::WakeThread(thread, 0);
    EXPECT_EQ(Global("got"), "0:");
}

TEST_F(SleepHandlerTest, ThreadedHandlersFinishOnlyAfterTheirWorkerAndKeepTheFrameRunning)
{
    StartWaiter(StartGated(0, "first %s %d"), "first");
    StartWaiter(StartGated(1, "second"), "second");
    Run("frames = 0 ThreadStart(function() while true do frames = frames + 1 Yield() end end)");
    for (int frame = 0; frame < 5; ++frame)
        ScriptManager::Update(0.1f);
    EXPECT_EQ(Global("first"), "nil");
    EXPECT_EQ(Global("second"), "nil");
    EXPECT_EQ(Global("frames"), "6");

    sProbes[1].mGate.Set();
    sProbes[1].mRan.Wait();
    FramesUntilSet("second");
    EXPECT_EQ(Global("second"), "1:second");
    EXPECT_EQ(Global("first"), "nil");

    sProbes[0].mGate.Set();
    FramesUntilSet("first");
    EXPECT_EQ(Global("first"), "1:first %s %d");
    for (Probe& probe : sProbes)
        probe.mDestroyed.Wait();
}

TEST_F(SleepHandlerTest, HandlerUpdateTurnsDoneOnlyOnceTheWorkerHasEnded)
{
    GatedHandler* handler = StartGated(0, "r");
    EXPECT_FALSE(handler->Update());
    EXPECT_FALSE(handler->IsDone());
    EXPECT_FALSE(handler->Start());
    sProbes[0].mGate.Set();
    while (!handler->Update())
        Thread::Sleep(1);
    EXPECT_TRUE(handler->IsDone());
    handler->Destroy();
    sProbes[0].mDestroyed.Wait();
    EXPECT_EQ(sProbes[0].mDestroyedCount, 1);
}

TEST_F(SleepHandlerTest, HandlerNeverStartedIsDestroyedAtOnce)
{
    auto* handler = new GatedHandler(sProbes[0], "r");
    handler->Destroy();
    EXPECT_TRUE(sProbes[0].mDestroyed.IsSignaled());
    // Without a thread to wait, the handler is ended with the request.
    ScriptManager::WaitForSleepHandler(nullptr, new GatedHandler(sProbes[1], "r"));
    EXPECT_TRUE(sProbes[1].mDestroyed.IsSignaled());
}

// The thread stops waiting while the worker is still inside Run: the handler
// must live until the worker has written its result and signalled.
enum class EndOfWait { eKilledAndSwept, eWokenByScript, eHostShutDown };

class SleepHandlerEndOfWait : public SleepHandlerTest, public ::testing::WithParamInterface<EndOfWait> {};

TEST_P(SleepHandlerEndOfWait, HandlerOutlivesItsWorker)
{
    spNextHandler = StartGated(0, "late result");
    Run("t = ThreadStart(function() got = SleepTestWait() after = 'resumed' end)");
    ScriptManager::Update(0.1f);
    switch (GetParam()) {
    case EndOfWait::eKilledAndSwept:
        Run("ThreadKill(t) t = nil");
        ScriptManager::Update(0.1f);
        EXPECT_EQ(ScriptManager::GetNumThreads(), 0);
        break;
    case EndOfWait::eWokenByScript:
        Run("ThreadWake(t)");
        EXPECT_EQ(Global("after"), "resumed");
        EXPECT_EQ(Global("got"), "nil");
        break;
    case EndOfWait::eHostShutDown:
        ScriptManager::Shutdown();
        break;
    }
    // The worker is still gated: the handler is not gone yet.
    EXPECT_FALSE(sProbes[0].mDestroyed.IsSignaled());
    sProbes[0].mGate.Set();
    sProbes[0].mDestroyed.Wait();
    EXPECT_EQ(sProbes[0].mDestroyedCount, 1);
    if (GetParam() == EndOfWait::eHostShutDown)
        StartHost();
}

INSTANTIATE_TEST_SUITE_P(Cases, SleepHandlerEndOfWait,
                         ::testing::Values(EndOfWait::eKilledAndSwept, EndOfWait::eWokenByScript,
                                           EndOfWait::eHostShutDown));

} // namespace
