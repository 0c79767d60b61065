// The system module: engine quit, frame counter and clocks (read while the
// frame timer runs on an injected millisecond clock), game names and
// constants, random numbers, reset codes and hardware exits, and the
// functions that do nothing on this platform.
#include "GameApp/Application.h"
#include "GameApp/EngineHooks.h"
#include "platform/GameWindow.h"
#include "GameApp/FrameTimer.h"
#include "GameApp/GameEngine.h"
#include "core/GlobalHeap.h"
#include "platform/os/OsTime.h"
#include "script/ScriptManager.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The time source takes a plain function pointer, so the fake clock has to live outside the
// fixture. It is not reset between tests; they add to it and rely on differences.
uint32_t sNowMs = 0;
uint32_t FakeMilliseconds() { return sNowMs; }

// Needs no data folder: it starts the script manager alone and puts the fake millisecond clock in
// place of the real one.
class ScriptSystemFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptManager::Initialize();
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        mSource.milliseconds = &FakeMilliseconds;
        OS::SetTimeSource(&mSource);
    }
    void TearDown() override
    {
        // The frame timer is shared by the whole process, so a scale set by a script would
        // otherwise carry over into later tests.
        FrameTimer::Get().SetTimeScale(1.0f);
        // The time source points at a member of this fixture and has to be taken back before the
        // fixture is destroyed.
        OS::SetTimeSource(nullptr);
        ScriptManager::Shutdown();
    }
    std::string Text(const char* expression)
    {
        std::string text = std::string("return ") + expression;
        EXPECT_EQ(luaL_loadstring(L, text.c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        // lua_tostring gives null for nil and booleans, which a std::string cannot be built from,
        // so those are spelled out here. Other results have to be strings or numbers.
        std::string value = lua_isnil(L, -1) ? "nil" : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                                              : lua_tostring(L, -1);
        lua_pop(L, 1);
        return value;
    }
    // The ASSERT leaves Run but not the test that called it, so a test goes on after a failed
    // chunk.
    void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << chunk << ": " << lua_tostring(L, -1); }
    // Keeps the first result only. lua_tonumber turns a value that is not a number into 0.
    double Number(const char* expression)
    {
        std::string text = std::string("return ") + expression;
        EXPECT_EQ(luaL_loadstring(L, text.c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    ConsoleCaptureBase capture;
    OS::TimeSource mSource;
    lua_State* L = nullptr;
};

TEST_F(ScriptSystemFunctions, FrameNumberAndClocksFollowTheFrameTimer)
{
    FrameTimer& timer = FrameTimer::Get();
    timer.Start();
    for (int frame = 0; frame < 3; ++frame) {
        // Each frame is 100 ms long, which GetFrameTime reports in seconds as 0.1.
        sNowMs += 100;
        timer.Update(0.0f);
    }
    // The expected values come from the timer itself, since the test is about scripts seeing the
    // same numbers as the engine.
    EXPECT_EQ(Number("GetFrameNumber()"), timer.GetFrameNumber());
    EXPECT_FLOAT_EQ(static_cast<float>(Number("GetFrameTime()")), 0.1f);
    EXPECT_FLOAT_EQ(static_cast<float>(Number("GetTotalTime()")), timer.GetTotalTime());
    EXPECT_FLOAT_EQ(static_cast<float>(Number("GetAverageFrameTime()")), timer.GetAverageFrameTime());

    int before = timer.GetFrameNumber();
    sNowMs += 100;
    timer.Update(0.0f);
    EXPECT_EQ(Number("GetFrameNumber()"), before + 1);
}

TEST_F(ScriptSystemFunctions, TimeScaleIsClampedAndScalesTheFrameTime)
{
    // The scale is held between 0 and 10, so -2 becomes 0 and 50 becomes 10. An argument that is
    // missing or not a number counts as 0, which stops time.
    struct Case {
        const char* mCall;
        float mScale;
    } cases[] = {{"SetTimeScale(2)", 2.0f}, {"SetTimeScale(-2)", 0.0f}, {"SetTimeScale(50)", 10.0f},
                 {"SetTimeScale('x')", 0.0f}, {"SetTimeScale()", 0.0f}};
    for (const Case& c : cases) {
        ASSERT_EQ(luaL_dostring(L, c.mCall), 0) << c.mCall;
        EXPECT_FLOAT_EQ(FrameTimer::Get().GetTimeScale(), c.mScale) << c.mCall;
    }
    FrameTimer& timer = FrameTimer::Get();
    ASSERT_EQ(luaL_dostring(L, "SetTimeScale(2)"), 0);
    timer.Start();
    // 50 ms of clock time at scale 2 must come out as a frame of 0.1 s.
    sNowMs += 50;
    timer.Update(0.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(Number("GetFrameTime()")), 0.1f);
}

const Application::Message* sLastMessage = nullptr;
Application::Message sSeen;
void Record(const Application::Message& message)
{
    // The message is copied because the reference belongs to the caller. The pointer doubles as a
    // sign that a message arrived; if several do, the last one stays.
    sSeen = message;
    sLastMessage = &sSeen;
}

TEST_F(ScriptSystemFunctions, EngineQuitPostsTheQuitMessageAndKeepsItsArguments)
{
    // Messages left over from before are pumped out while Record is not yet installed, and the
    // quit flag is cleared after that, in case one of them set it.
    Application::PumpMessages();
    Application::sbQuit = false;
    sLastMessage = nullptr;
    Application::SetDispatcher(&Record);
    // EngineQuit leaves its arguments on the Lua stack, so both come back as results and select
    // counts 2. The quit itself is only posted, and takes effect in the PumpMessages call below.
    EXPECT_EQ(Number("select('#', EngineQuit('a', 'b'))"), 2);
    Application::PumpMessages();
    Application::SetDispatcher(nullptr);
    EXPECT_TRUE(Application::sbQuit);
    ASSERT_NE(sLastMessage, nullptr);
    EXPECT_EQ(sLastMessage->mMessage, uint32_t(Application::eMessageQuit));
    EXPECT_EQ(sLastMessage->mWParam, 1u);
    // The flag is static, so it is cleared again for the tests that follow.
    Application::sbQuit = false;
}

TEST_F(ScriptSystemFunctions, InstalledInAFreshState)
{
    for (const char* name :
         {"EngineQuit", "GetFrameNumber", "GetFrameTime", "GetAverageFrameTime", "GetTotalTime", "SetTimeScale"}) {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
}

TEST_F(ScriptSystemFunctions, FriendlyNameFallsBackToTheGameName)
{
    // The steps build on each other. An empty friendly name shows the game name, Tide; once set,
    // The Tide survives the change of game name to Ebb; clearing it, with an empty string or nil,
    // brings out Ebb.
    struct Step {
        const char* mChunk;
        const char* mFriendly;
    } steps[] = {
        {"GameSetName('Tide'); GameSetFriendlyName('')", "Tide"},
        {"GameSetFriendlyName('The Tide')", "The Tide"},
        {"GameSetName('Ebb')", "The Tide"},
        {"GameSetFriendlyName('')", "Ebb"},
        {"GameSetFriendlyName(nil)", "Ebb"},
    };
    for (const Step& step : steps) {
        Run(step.mChunk);
        EXPECT_EQ(Text("GameGetFriendlyName()"), step.mFriendly) << step.mChunk;
    }
    EXPECT_EQ(Text("GameGetName()"), "Ebb");
    // An empty save data name falls back to the game name in the same way.
    Run("GameSetSaveDataGameName('')");
    EXPECT_STREQ(GameEngine::GetSaveDataGameName(), "Ebb");
    // The names are kept by the engine and not by the Lua state, so they are emptied for later
    // tests.
    Run("GameSetName(''); GameSetFriendlyName('')");
}

TEST_F(ScriptSystemFunctions, ConstantsAndStateWithoutAnOwner)
{
    // Text keeps false, nil and the empty string apart, so each row fixes the kind of answer too.
    // In the last row ToolModeSet returns nothing, which counts as nil, so the or goes on to
    // ToolModeGet and shows that the mode did not change.
    struct Case {
        const char* mExpression;
        std::string mValue;
    } cases[] = {
        {"IsEnginePC()", "true"},         {"IsEngineWii()", "false"},       {"IsEngineXbox360()", "false"},
        {"IsEnginePS3()", "false"},       {"IsEngineMac()", "false"},       {"IsEngineIPhone()", "false"},
        {"IsEngineAndroid()", "false"},   {"IsToolBuild()", "false"},       {"IsEditorMode()", "false"},
        {"IsRunningFromMaya()", "false"}, {"GetProjectName()", ""},         {"IsRunningFromCommandLine()", "false"},
        {"RegistryKeyExists('x')", "false"}, {"GetDateTimeWii()", ""},      {"ActivateSystemHUD()", "false"},
        {"CanActivateSystemHUD()", "false"}, {"SymbolToString('abc')", ""}, {"NetworkErrorOccurred()", "false"},
        {"NetworkGetLastErrorText()", ""},  {"ToolModeGet()", "false"},
        {"ToolModeSet(true) or ToolModeGet()", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.mExpression), c.mValue) << c.mExpression;
    // Integer division drops any part of a megabyte, so the expected value has to be worked out
    // the same way.
    EXPECT_EQ(Number("GetHeapSizeMB()"), double(GlobalHeap::GetMaxSize() / 1024u / 1024u));
}

TEST_F(ScriptSystemFunctions, FunctionsThatDoNothingClearOrKeepTheirArguments)
{
    // Each function is called with (1, 2) and its results are counted. 0 means it clears the
    // stack; 2 means it leaves the arguments there, and Lua hands them back as results.
    struct Case {
        const char* mName;
        int mReturned; // of two arguments
    } cases[] = {
        {"LuaSetTrace", 0},   {"LuaNotTrace", 0},        {"SendQueuedTaskNotifications", 0},
        {"ConsoleSetVerbosity", 0}, {"ScreenBurnInProtectionEnable", 0}, {"SetSystemInterruptionDelayTime", 0},
        {"PointerEnable", 0}, {"ResetSourceSafe", 2},   {"SetSourceSafeNoToAll", 2},
        {"GameMode", 2},      {"EditorMode", 2},         {"OutlinerAddAgentScriptCommand", 2},
        {"OutlinerAddSceneScriptCommand", 2}, {"SetSystemInterruptionDelayTimeToDefault", 2},
        {"PerfReset", 2},     {"GarbageCollect", 2},     {"ToolModeSet", 0},
    };
    for (const Case& c : cases) {
        std::string call = std::string("select('#', ") + c.mName + "(1, 2))";
        EXPECT_EQ(Number(call.c_str()), c.mReturned) << c.mName;
    }
}

TEST_F(ScriptSystemFunctions, SeededRandomNumbersRepeatAndStayInRange)
{
    Run("RandomSeed(7)");
    // 7 * 214013 + 2531011 is 4029102, and shifting that right by 16 bits gives 61. Dividing by
    // 32767 maps it onto 0 to 1, about 0.00186.
    const double first = Number("RandomFloat(0, 1)");
    // The generator's first value after seed 7: (7 * 214013 + 2531011) >> 16.
    EXPECT_FLOAT_EQ(static_cast<float>(first), 61.0f / 32767.0f);
    Run("RandomSeed(7)");
    EXPECT_EQ(Number("RandomFloat(0, 1)"), first);
    Run("RandomSeed(7)");
    // Reversed bounds are not swapped for floats: the value starts at 10 and moves towards 0, here
    // to about 9.981.
    EXPECT_FLOAT_EQ(static_cast<float>(Number("RandomFloat(10, 0)")), 10.0f - 10.0f * 61.0f / 32767.0f);

    // For integers both ends can be drawn, reversed bounds are swapped, and fractions are cut off
    // first, so 1.9 to 3.9 means 1 to 3. Without arguments the result is 0.
    struct Case {
        const char* mCall;
        int mLow;
        int mHigh;
    } cases[] = {{"RandomInt(5, 5)", 5, 5}, {"RandomInt(10, 1)", 1, 10}, {"RandomInt(1.9, 3.9)", 1, 3},
                 {"RandomInt(-3, -1)", -3, -1}, {"RandomInt()", 0, 0}};
    for (const Case& c : cases) {
        // One mark for each value in the range. After 400 draws none may be left unset, which
        // shows that both ends are reached. The seed set above makes the draws the same in every
        // run.
        std::vector<bool> seen(c.mHigh - c.mLow + 1, false);
        for (int i = 0; i < 400; ++i) {
            const double value = Number(c.mCall);
            ASSERT_EQ(value, static_cast<int>(value)) << c.mCall;
            ASSERT_GE(value, c.mLow) << c.mCall;
            ASSERT_LE(value, c.mHigh) << c.mCall;
            seen[static_cast<int>(value) - c.mLow] = true;
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << c.mCall;
    }
}

TEST_F(ScriptSystemFunctions, ResetUserBitsOutsideZeroToSevenDoNothing)
{
    const uint32_t flags = GameEngine::sFlags;
    Run("SetResetUserBit(8, true); SetResetUserBit(-1, true)");
    EXPECT_EQ(GameEngine::sFlags, flags);
    EXPECT_EQ(Text("GetResetUserBit(8)"), "false");
    EXPECT_EQ(Text("GetResetUserBit(-1)"), "false");
    // 3.7 is cut to 3, and user bit 3 is bit 11 of the flags, so the user bits sit 8 places up.
    // The checks around it show that no other flag moves, and that clearing the bit brings back
    // the starting value.
    Run("SetResetUserBit(3.7, true)");
    EXPECT_EQ(GameEngine::sFlags, flags | (1u << 11));
    EXPECT_EQ(Text("GetResetUserBit(3)"), "true");
    Run("SetResetUserBit(3, false)");
    EXPECT_EQ(GameEngine::sFlags, flags);
}

TEST_F(ScriptSystemFunctions, SuspendedExitsHoldTheResetBack)
{
    // The flags are shared by the whole engine. They are saved here and put back at the end,
    // because the test overwrites them all.
    const uint32_t flags = GameEngine::sFlags;
    GameEngine::sFlags = 0x40 | 0x10;
    GameEngine::HardwareExitReset& reset = GameEngine::GetHardwareExitReset();
    EXPECT_EQ(Number("GetResetCode()"), 3);

    // Suspending is counted: two calls bring the allow count to -1. The reset is still recorded at
    // once, with its kind replaced by the one for scripts, so the reset code goes from 3 to 2.
    Run("SuspendSystemExits(true); SuspendSystemExits(true); ResetSystemHardware()");
    EXPECT_EQ(Number("GetResetCode()"), 2);
    EXPECT_EQ(GameEngine::sFlags & GameEngine::eResetKindMask, uint32_t(GameEngine::eResetFromScript));
    EXPECT_TRUE(reset.mbRequested);
    EXPECT_EQ(GameEngine::GetHardwareExitManual().mAllowCount, -1);
    // While exits are suspended, polling leaves the request pending and does not drop it.
    GameEngine::PollHardwareExits(false);
    EXPECT_TRUE(reset.mbRequested);
    // One call with false undoes one of the two suspensions, so this poll still holds back. The
    // second call lifts the other, and the next poll takes the request up and clears it.
    Run("SuspendSystemExits(false)");
    GameEngine::PollHardwareExits(false);
    EXPECT_TRUE(reset.mbRequested);
    Run("SuspendSystemExits(false)");
    GameEngine::PollHardwareExits(false);
    EXPECT_FALSE(reset.mbRequested);

    reset.mbRequested = false;
    // The poll that went through may have set this flag, so it is cleared before another test can
    // see it.
    GameEngine::sbResetRequested = false;
    GameEngine::sFlags = flags;
}

TEST_F(ScriptSystemFunctions, PerfTimerRunsFromItsReset)
{
    Run("PerfReset()");
    const double first = Number("PerfElapsed()");
    // PerfElapsed reads the timer without restarting it, so each reading, up to and including the
    // one that resets, is at least as large as the one before.
    const double second = Number("PerfElapsed()");
    EXPECT_GE(first, 0.0);
    EXPECT_GE(second, first);
    // A loose upper bound that catches a result in the wrong unit, such as milliseconds or raw
    // ticks, without depending on the machine's speed.
    EXPECT_LT(second, 60.0);
    const double beforeReset = Number("PerfElapsedAndReset()");
    EXPECT_GE(beforeReset, second);
    // They clear nothing: arguments come back ahead of the seconds.
    EXPECT_EQ(Number("select('#', PerfElapsed('x'))"), 2);
    // The extra parentheses cut the results down to the first one, which is the argument and not
    // the time. A script that passes arguments finds the seconds last.
    EXPECT_EQ(Text("(PerfElapsed('x'))"), "x");
    EXPECT_EQ(Text("type(select(2, PerfElapsed('x')))"), "number");
    EXPECT_EQ(Number("select('#', PerfElapsedAndReset('x', 'y'))"), 3);
    EXPECT_EQ(Text("type(select(3, PerfElapsedAndReset('x', 'y')))"), "number");
}

TEST_F(ScriptSystemFunctions, PostUpdateSwitchReachesTheFrameLoop)
{
    Run("SetDoPostUpdateScriptCall(true)");
    EXPECT_TRUE(GameWindow::GetPostUpdateScriptCall());
    // A missing argument counts as false, so this call switches the setting off again and leaves
    // it off for later tests.
    Run("SetDoPostUpdateScriptCall()");
    EXPECT_FALSE(GameWindow::GetPostUpdateScriptCall());
}

} // namespace
