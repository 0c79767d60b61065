// The system module's engine quit, frame counter and clocks, read from
// scripts while the frame timer runs on an injected millisecond clock.
#include "GameApp/Application.h"
#include "GameApp/FrameTimer.h"
#include "platform/os/OsTime.h"
#include "script/ScriptManager.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace {

uint32_t sNowMs = 0;
uint32_t FakeMilliseconds() { return sNowMs; }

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
        FrameTimer::Get().SetTimeScale(1.0f);
        OS::SetTimeSource(nullptr);
        ScriptManager::Shutdown();
    }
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
        sNowMs += 100;
        timer.Update(0.0f);
    }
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
    sNowMs += 50;
    timer.Update(0.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(Number("GetFrameTime()")), 0.1f);
}

const Application::Message* sLastMessage = nullptr;
Application::Message sSeen;
void Record(const Application::Message& message)
{
    sSeen = message;
    sLastMessage = &sSeen;
}

TEST_F(ScriptSystemFunctions, EngineQuitPostsTheQuitMessageAndKeepsItsArguments)
{
    Application::PumpMessages();
    Application::sbQuit = false;
    sLastMessage = nullptr;
    Application::SetDispatcher(&Record);
    EXPECT_EQ(Number("select('#', EngineQuit('a', 'b'))"), 2);
    Application::PumpMessages();
    Application::SetDispatcher(nullptr);
    EXPECT_TRUE(Application::sbQuit);
    ASSERT_NE(sLastMessage, nullptr);
    EXPECT_EQ(sLastMessage->mMessage, uint32_t(Application::eMessageQuit));
    EXPECT_EQ(sLastMessage->mWParam, 1u);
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

} // namespace
