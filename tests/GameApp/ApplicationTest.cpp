/*
 * Runs the application loop and the message pump against a fake window and checks when each of
 * them stops. Frames are counted by an observer on the frame loop's steps and passes by an idle
 * handler, so a test can tell a pass that ran a frame from one that did not. The callbacks capture
 * nothing and write to counters and a log shared by the tests. The handler, filter, dispatcher and
 * flag state of the engine is shared too, so the fixture undoes it after each test.
 */
#include "GameApp/Application.h"
#include "GameApp/EngineHooks.h"
#include "GameApp/FrameLoop.h"
#include "GameApp/GameEngine.h"
#include "FakeGameWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int sFrames = 0;
int sPasses = 0;
int sVisibleFrames = 0;
std::vector<std::string> sSeen;

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sFrames = sPasses = 0;
        sSeen.clear();
        // One named step stands for the whole frame; counting every step would give several counts
        // for a single frame.
        FrameLoop::SetStepObserver([](const char* step) {
            if (std::string(step) == "GameEngine::UpdateFrameTimer")
                ++sFrames;
        });
    }
    void TearDown() override
    {
        FrameLoop::SetStepObserver(nullptr);
        EngineHooks::Get() = EngineHooks();
        GameAppTest::FakeGameWindow::spVisible = nullptr;
        Application::GetIdleHandlers().clear();
        Application::GetMessageFilters().clear();
        Application::SetDispatcher(nullptr);
        GameEngine::sbSuspended = false;
        GameEngine::sbResetRequested = false;
        // Drops whatever a test left queued.
        Application::PostQuitMessage(0);
        // The quit is posted behind the leftovers and the pump stops at it, so what was queued
        // earlier is used up. The filters are cleared before this because they point at locals of
        // the finished test body.
        Application::PumpMessages();
    }
};

class CountingIdle : public Application::IdleHandler {
public:
    explicit CountingIdle(int quitAfter) : mQuitAfter(quitAfter) {}
    void OnIdle() override
    {
        // Equality rather than "at least" posts the quit a single time, however many passes
        // follow. Tests that expect another ending use 1000, a limit they should not reach.
        if (++sPasses == mQuitAfter)
            Application::PostQuitMessage(0);
    }
    int mQuitAfter;
};

TEST_F(ApplicationTest, LoopEndsInThePassAfterTheWindowCloses)
{
    sVisibleFrames = 3;
    GameAppTest::FakeGameWindow window;
    // With 3 the counter goes to 2, 1 and 0, which count as visible, then to -1, which does not:
    // the fourth frame finds the window gone.
    GameAppTest::FakeGameWindow::spVisible = [] { return --sVisibleFrames >= 0; };
    CountingIdle idle(1000);
    Application::GetIdleHandlers().push_back(&idle);
    Application::Run();
    EXPECT_EQ(sFrames, 4) << "three visible frames, then the one that finds the window gone";
    EXPECT_EQ(sPasses, 4);
    EXPECT_TRUE(Application::sbQuit);
}

TEST_F(ApplicationTest, ResetRequestEndsTheLoopAfterItsFrame)
{
    GameAppTest::FakeGameWindow window;
    CountingIdle idle(1000);
    Application::GetIdleHandlers().push_back(&idle);
    struct RequestOnSecondPass : Application::IdleHandler {
        void OnIdle() override
        {
            // The counting handler was added first, so the request belongs to the second pass; one
            // more frame runs before the loop ends.
            if (sPasses == 2)
                GameEngine::RequestReset();
        }
    } request;
    Application::GetIdleHandlers().push_back(&request);
    Application::Run();
    EXPECT_EQ(sFrames, 3);
}

TEST_F(ApplicationTest, SuspendedEngineRunsNoFrames)
{
    GameEngine::sbSuspended = true;
    // No frame runs, so the posted quit has to end the loop. It is posted in the fifth pass, and
    // the sixth, which takes it, still calls its idle handlers.
    CountingIdle idle(5);
    Application::GetIdleHandlers().push_back(&idle);
    Application::Run();
    EXPECT_EQ(sFrames, 0);
    EXPECT_EQ(sPasses, 6) << "the quit posted by an idle handler is taken in the next pass";
}

class NamedFilter : public Application::MessageFilter {
public:
    NamedFilter(const char* name, bool claims) : mName(name), mbClaims(claims) {}
    bool PreTranslateMessage(Application::Message& message) override
    {
        sSeen.push_back(mName + ":" + std::to_string(message.mMessage));
        // The message is logged before the answer, so a claimed one still shows up in the log.
        // Returning true keeps it from the older filters and from the dispatcher.
        return mbClaims && message.mMessage == 0x201;
    }
    std::string mName;
    bool mbClaims;
};

TEST_F(ApplicationTest, PumpAsksFiltersNewestFirstAndDropsKeyRepeats)
{
    NamedFilter older("older", false);
    NamedFilter newer("newer", true);
    Application::GetMessageFilters().push_back(&older);
    Application::GetMessageFilters().push_back(&newer);
    Application::SetDispatcher([](const Application::Message& message) {
        sSeen.push_back("dispatch:" + std::to_string(message.mMessage));
    });

    // This one carries the flag of a key already down and must leave no trace in the log, not even
    // from the filters.
    Application::Message repeat{Application::eMessageKeyDown, 0x41, Application::kPreviousKeyState};
    Application::Message firstPress{Application::eMessageKeyDown, 0x41, 0};
    Application::Message claimed{0x201, 0, 0};
    Application::PostMessage(repeat);
    Application::PostMessage(firstPress);
    Application::PostMessage(claimed);
    Application::PumpMessages();
    const std::vector<std::string> expected = {
        "newer:256", "older:256", "dispatch:256", // the first press goes through
        "newer:513",                             // claimed by the newest filter
    };
    EXPECT_EQ(sSeen, expected);
}

TEST_F(ApplicationTest, QuitStopsThePumpAndLeavesLaterMessages)
{
    Application::SetDispatcher([](const Application::Message& message) {
        sSeen.push_back(std::to_string(message.mMessage));
    });
    // An earlier test's TearDown pumps a quit, which leaves this flag set; without clearing it the
    // check below would prove nothing.
    Application::sbQuit = false;
    Application::PostQuitMessage(1);
    Application::PostMessage(Application::Message{0x200, 0, 0});
    Application::PumpMessages();
    EXPECT_TRUE(Application::sbQuit);
    // The quit itself reaches the dispatcher as message 18, while 0x200, which is 512, stays
    // queued until the second pump.
    EXPECT_EQ(sSeen, std::vector<std::string>{"18"});
    Application::PumpMessages();
    EXPECT_EQ(sSeen, (std::vector<std::string>{"18", "512"}));
}

} // namespace
