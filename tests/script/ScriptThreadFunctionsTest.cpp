// The thread module driven frame by frame: the host's update runs with a fixed
// time step and the test records which thread printed what in which frame.
#include "core/TempArena.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace {

// Each test gets a new script state. Threads are started by text run on the main state and then
// move on only through ScriptManager::Update or a direct ThreadWake, so the captured lines show
// exactly when a thread ran.
class ScriptThreadFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The may-yield test passes once the temporary arena exists.
        if (!Z4FastTempAllocator::IsArenaAllocated())
            Z4FastTempAllocator::AllocLarge(4);
        ScriptManager::Initialize();
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override { ScriptManager::Shutdown(); }

    // Runs text on the main state, outside any script thread.
    void Run(const char* text)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so later lines of
        // the test still run.
        ASSERT_EQ(luaL_loadstring(L, text), 0) << text;
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    // Runs text and answers the text of the global "result".
    std::string Eval(const char* text)
    {
        Run(text);
        lua_getglobal(L, "result");
        // lua_tostring converts numbers, so a count of 1 reads "1", but gives null for booleans
        // and nil, which are therefore told apart by hand. The text is copied before the pop,
        // after which Lua may free the string.
        const char* value = lua_tostring(L, -1);
        std::string out = value ? value : (lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : "nil");
        lua_pop(L, 1);
        return out;
    }
    // What each frame printed, frame 0 being the start itself.
    std::vector<std::vector<std::string>> Frames(const char* start, int frames, float dt)
    {
        // The answer has frames + 1 entries: entry 0 is what the start text printed before any
        // update, entry n what the nth update printed. Clearing the capture before each step keeps
        // the entries apart.
        std::vector<std::vector<std::string>> out;
        capture.Clear();
        Run(start);
        out.push_back(Printed());
        for (int frame = 1; frame <= frames; ++frame) {
            capture.Clear();
            ScriptManager::Update(dt);
            out.push_back(Printed());
        }
        return out;
    }
    // Lines on other channels, such as "ScriptError", are left out, so a test that expects reports
    // has to look in the capture itself. A line without a break is taken whole.
    std::vector<std::string> Printed()
    {
        std::vector<std::string> lines;
        for (const CapturedLine& line : capture.Captured())
            if (line.mChannel == "ScriptOutput")
                lines.push_back(line.mText.substr(0, line.mText.find('\n')));
        return lines;
    }

    ConsoleCaptureBase capture;
    lua_State* L = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(ScriptThreadFunctions, EveryFunctionIsInstalledInAFreshState)
{
    for (const char* name : {"ThreadStart", "Sleep", "Yield", "ThreadSleep", "ThreadWake", "ThreadKill",
                             "ThreadIsRunning", "ThreadIsSleeping", "ThreadAllowSleep", "GetCurrentThread",
                             "GetNumExecutingThreads", "ThreadSleepAll", "ThreadWakeAll"}) {
        lua_getglobal(L, name);
        // A missing global would be nil and fail here, as would a function written in Lua.
        EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
}

TEST_F(ScriptThreadFunctions, SleepAndYieldAdvanceFrameByFrame)
{
    // B needs three resumes to get past its three yields, so it reaches Bend in the third update,
    // the one in which A wakes. That puts both threads in one frame and makes their order visible.
    Run("function A() print('A0') Sleep(1) print('A1') end "
        "function B() for i = 1, 3 do print('B' .. i) Yield() end print('Bend') end");
    // Time step 0.4 s: the sleep has 0.6, 0.2, then -0.2 left and wakes in the
    // third frame, before B is resumed there.
    auto frames = Frames("ThreadStart(A) ThreadStart(B)", 4, 0.4f);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0], (Lines{"A0", "B1"}));
    EXPECT_EQ(frames[1], (Lines{"B2"}));
    EXPECT_EQ(frames[2], (Lines{"B3"}));
    EXPECT_EQ(frames[3], (Lines{"A1", "Bend"}));
    EXPECT_EQ(frames[4], (Lines{}));
}

TEST_F(ScriptThreadFunctions, SleepZeroStillYields)
{
    // A sleep of no length still gives up the rest of the frame: 'after' comes with the first
    // update and not with the start.
    Run("function A() print('before') Sleep(0) print('after') end");
    auto frames = Frames("ThreadStart(A)", 2, 0.1f);
    EXPECT_EQ(frames[0], (Lines{"before"}));
    EXPECT_EQ(frames[1], (Lines{"after"}));
    EXPECT_EQ(frames[2], (Lines{}));
}

TEST_F(ScriptThreadFunctions, ThreadStartedInsideAThreadRunsAtOnce)
{
    // Inner runs inside the ThreadStart call up to its Yield, then Outer carries on in the same
    // frame. Outer has ended by the first update, so only Inner is left to resume.
    Run("function Inner(x) print('inner ' .. x) Yield() print('inner again') end "
        "function Outer() print('outer') ThreadStart(Inner, 7) print('outer after') end");
    auto frames = Frames("ThreadStart(Outer)", 1, 0.1f);
    EXPECT_EQ(frames[0], (Lines{"outer", "inner 7", "outer after"}));
    EXPECT_EQ(frames[1], (Lines{"inner again"}));
}

TEST_F(ScriptThreadFunctions, ThreadSleepNeedsOneWakePerSleep)
{
    Run("function A() while true do print('A') Yield() end end");
    // The thread prints its first A inside ThreadStart, before either sleep. The two sleeps add up
    // to 2, so the update passes it by and the first wake below only brings the count down to 1.
    auto frames = Frames("t = ThreadStart(A) ThreadSleep(t) ThreadSleep(t)", 1, 0.1f);
    EXPECT_EQ(frames[0], (Lines{"A"}));
    EXPECT_EQ(frames[1], (Lines{}));
    EXPECT_EQ(Eval("result = ThreadIsSleeping(t)"), "true");
    capture.Clear();
    Run("ThreadWake(t)");
    EXPECT_EQ(Printed(), (Lines{}));
    EXPECT_EQ(Eval("result = ThreadIsSleeping(t)"), "true");
    // The last wake resumes the thread at once.
    Run("ThreadWake(t)");
    // No update ran between the wake and this check, so the A was printed inside the ThreadWake
    // call.
    EXPECT_EQ(Printed(), (Lines{"A"}));
    EXPECT_EQ(Eval("result = ThreadIsRunning(t)"), "true");
    EXPECT_EQ(Eval("result = ThreadIsSleeping(t)"), "false");
}

TEST_F(ScriptThreadFunctions, ThreadWakeOnAnExecutingThreadDoesNothing)
{
    Run("function A() while true do print('A') Yield() end end");
    // If the wake resumed a thread that is not asleep, frame 0 would hold a second A.
    auto frames = Frames("t = ThreadStart(A) ThreadWake(t)", 1, 0.1f);
    EXPECT_EQ(frames[0], (Lines{"A"}));
    EXPECT_EQ(frames[1], (Lines{"A"}));
}

TEST_F(ScriptThreadFunctions, KilledThreadStopsAndIsSweptNextUpdate)
{
    Run("function A() while true do print('A') Yield() end end");
    // The thread is kept in the global t, so the later chunks can still name it.
    EXPECT_EQ(Eval("t = ThreadStart(A) result = tostring(ThreadIsRunning(t))"), "true");
    EXPECT_EQ(Eval("result = GetNumExecutingThreads()"), "1");
    capture.Clear();
    Run("ThreadKill(t)");
    // ThreadIsRunning answers false straight after the kill, while the count of executing threads
    // is read only after an update has swept the dead thread out.
    EXPECT_EQ(Eval("result = ThreadIsRunning(t)"), "false");
    // The script still holds the thread's value; the engine no longer does.
    ScriptManager::Update(0.1f);
    EXPECT_EQ(Printed(), (Lines{}));
    EXPECT_EQ(Eval("result = GetNumExecutingThreads()"), "0");
}

// The frame's walk fetches ahead from the order the last walk found; threads
// that end, are killed or start between and during walks change that order,
// and each thread still runs once a frame, in the list's order.
TEST_F(ScriptThreadFunctions, ThreadsThatComeAndGoRunOnceAFrameInOrder)
{
    // T prints once per resume and needs one more resume to end: a prints in frames 0 to 3 and
    // ends in frame 4. Killer does nothing visible in frame 0, kills b in frame 1 and starts e in
    // frame 2.
    Run("function T(name, frames) for i = 1, frames do print(name) Yield() end end "
        "function Killer() Yield() ThreadKill(b) print('kill') Yield() ThreadStart(T, 'e', 2) print('started') end");
    auto frames = Frames("a = ThreadStart(T, 'a', 4) b = ThreadStart(T, 'b', 9) c = ThreadStart(T, 'c', 1) "
                         "ThreadStart(Killer) d = ThreadStart(T, 'd', 9)",
                         5, 0.1f);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0], (Lines{"a", "b", "c", "d"}));
    // Thread b stands before Killer in the list, so it still prints in the frame that kills it.
    // Thread c is resumed here too, but only to leave its loop.
    EXPECT_EQ(frames[1], (Lines{"a", "b", "kill", "d"}));
    // e starts inside Killer's resume and, last in the list, runs again in
    // the same walk.
    EXPECT_EQ(frames[2], (Lines{"a", "e", "started", "d", "e"}));
    // Thread e used up both its prints in frame 2, so its resume here just ends it.
    EXPECT_EQ(frames[3], (Lines{"a", "d"}));
    EXPECT_EQ(frames[4], (Lines{"d"}));
    EXPECT_EQ(frames[5], (Lines{"d"}));
    // Only d is left: of its 9 prints, 6 are done after frame 5.
    EXPECT_EQ(Eval("result = GetNumExecutingThreads()"), "1");
}

TEST_F(ScriptThreadFunctions, ThreadThatNeverYieldsIsDeadAtOnce)
{
    Run("function A() print('once') end");
    // The function returns inside ThreadStart, so the value handed back already stands for a
    // finished thread.
    EXPECT_EQ(Eval("t = ThreadStart(A) result = ThreadIsRunning(t)"), "false");
    EXPECT_EQ(Eval("result = ThreadIsRunning(nil, t)"), "false");
}

TEST_F(ScriptThreadFunctions, NilFirstArgumentDecidesThreadIsRunning)
{
    Run("function A() while true do Yield() end end");
    EXPECT_EQ(Eval("t = ThreadStart(A) result = ThreadIsRunning(t)"), "true");
    EXPECT_EQ(Eval("result = ThreadIsRunning(nil, t)"), "false");
    // A nil in second place does not change the answer, whereas a nil in first place makes it
    // false even when a running thread follows.
    EXPECT_EQ(Eval("result = ThreadIsRunning(t, nil)"), "true");
}

TEST_F(ScriptThreadFunctions, CurrentThreadIsTheSameValueTwiceAndNilOutside)
{
    Run("function A() a = GetCurrentThread() b = GetCurrentThread() end");
    // rawequal goes round any __eq metamethod, so this shows one and the same value from both
    // calls and from ThreadStart, not merely equal ones.
    EXPECT_EQ(Eval("t = ThreadStart(A) result = rawequal(a, b) and rawequal(a, t)"), "true");
    EXPECT_EQ(Eval("result = GetCurrentThread()"), "nil");
}

TEST_F(ScriptThreadFunctions, YieldOfAThreadNotAllowedToSleepIsReportedAndDone)
{
    // The line breaks matter: they put the Yield call on the third line of the chunk, which is the
    // 3 looked for in the report below.
    Run("function A()\n ThreadAllowSleep(GetCurrentThread(), false)\n Yield()\n print('resumed') end");
    capture.Clear();
    Run("ThreadStart(A)");
    const CapturedLine* line = capture.Find("This thread is not allowed to sleep!");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mChannel, "ScriptError");
    // The script position of the Yield call comes first.
    EXPECT_NE(line->mText.find(":3This thread is not allowed to sleep!"), std::string::npos) << line->mText;
    capture.Clear();
    ScriptManager::Update(0.1f);
    // The yield took place in spite of the report: the rest of the function ran only with this
    // update.
    EXPECT_EQ(Printed(), (Lines{"resumed"}));
}

TEST_F(ScriptThreadFunctions, YieldAcrossACallReturnsInsteadOfRaising)
{
    // Inside pcall the thread is not suspended: Yield returns, pcall answers true and the line is
    // printed in the starting frame. The plain Yield after it is the one that ends the frame.
    Run("function A() print(tostring(pcall(Yield))) Yield() print('next frame') end");
    auto frames = Frames("ThreadStart(A)", 1, 0.1f);
    EXPECT_EQ(frames[0], (Lines{"true"}));
    EXPECT_EQ(frames[1], (Lines{"next frame"}));
}

TEST_F(ScriptThreadFunctions, ThreadStartOfACFunctionGivesNoThread)
{
    EXPECT_EQ(Eval("result = tostring(ThreadStart(print, 'x'))"), "nil");
    // The refused start must not leave anything on the main state's stack either.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptThreadFunctions, SleepAndYieldOutsideThreadsReturnAtOnce)
{
    // Outside a thread Yield comes back with as many results as it was given arguments, here 2.
    EXPECT_EQ(Eval("result = select('#', Yield(1, 2))"), "2");
    EXPECT_EQ(Eval("Sleep(1) result = 'went on'"), "went on");
}

// Bad arguments are reported, never raised: each call returns to the script.
struct BadCall {
    // Must be a complete Lua statement, since the test appends another one to it.
    const char* mText;
    const char* mReport; // part of the "ScriptError" line; null: none
};

class ScriptThreadBadArguments : public ScriptThreadFunctions, public ::testing::WithParamInterface<BadCall> {};

TEST_P(ScriptThreadBadArguments, ReportsAndContinues)
{
    // Loop gives the ThreadIsRunning row a thread that is really running, so that the bad second
    // argument gets looked at. The state is new for each row, so reached starts as nil.
    Run("proxyless = {} function Loop() while true do Yield() end end");
    capture.Clear();
    // The assignment comes after the call in the same chunk, so reached becomes true only if the
    // call returned without raising.
    std::string text = std::string(GetParam().mText) + " reached = true";
    Run(text.c_str());
    lua_getglobal(L, "reached");
    EXPECT_TRUE(lua_toboolean(L, -1)) << GetParam().mText;
    lua_pop(L, 1);
    if (GetParam().mReport != nullptr) {
        const CapturedLine* line = capture.Find(GetParam().mReport);
        ASSERT_NE(line, nullptr) << GetParam().mText;
        EXPECT_EQ(line->mChannel, "ScriptError");
    } else {
        // Rows with a null report expect silence on every channel, not just on "ScriptError".
        EXPECT_EQ(capture.Count(""), 0) << GetParam().mText;
    }
}

// An explicit nil for ThreadKill passes silently while a missing argument is reported. In the row
// with the __index function, the error raised by the lookup is swallowed and counts as finding no
// script object. The texts are only parts of the line, as a script position may stand before them.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptThreadBadArguments,
    ::testing::Values(BadCall{"ThreadStart(5)", "Parameter is not a function!"},
                      BadCall{"ThreadStart()", "Parameter is not a function!"},
                      BadCall{"ThreadKill(nil)", nullptr},
                      BadCall{"ThreadKill()", ": Parameter at index 1 is not a valid Z4 object! (no table)"},
                      BadCall{"ThreadKill({})", ": Parameter at index 1 is not a valid Z4 object! (no script object)"},
                      BadCall{"ThreadKill({__ScriptObject = 3})",
                              "Parameter at index 1 is not a valid Z4 object! (script object not userdata)"},
                      BadCall{"ThreadKill({__ScriptObject = newproxy()})", "(no script object)"},
                      BadCall{"ThreadKill(setmetatable({}, {__index = function() return nil + 1 end}))",
                              "(no script object)"},
                      BadCall{"ThreadWake('x')", "(no table)"},
                      BadCall{"ThreadSleep(12)", "(no table)"},
                      BadCall{"ThreadAllowSleep(true, false)", "(no table)"},
                      BadCall{"ThreadIsSleeping(print)", "(no table)"},
                      BadCall{"ThreadIsRunning(ThreadStart(Loop), 'x')", "(no table)"},
                      BadCall{"Sleep('soon')", nullptr}));

} // namespace
