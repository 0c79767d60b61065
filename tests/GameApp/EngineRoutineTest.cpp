// The engine routine with and without an engine command text.
#include "GameApp/EngineHooks.h"
#include "GameApp/FrameLoop.h"
#include "GameApp/GameEngine.h"
#include "FakeGameWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the engine's static routines on a local GameEngine, with hooks standing in for the
// command parser and the choice of thread. The parser hook records each text it gets in sParsed,
// hands back sResults and returns sParseAnswer, so a test fills these before the run and reads
// sParsed and sShown after it. sShown is a reference to the fake window's own counter, so zeroing
// it resets that counter.
int& sShown = GameAppTest::FakeGameWindow::sShows;
std::vector<std::string> sParsed;
std::vector<std::string> sResults;
bool sParseAnswer = true;

class EngineRoutineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sShown = 0;
        sParsed.clear();
        sResults.clear();
        sParseAnswer = true;
        EngineHooks& hooks = EngineHooks::Get();
        hooks.mpParseCommandLine = [](const char* text, DCArray<String>& results) {
            sParsed.emplace_back(text);
            for (const std::string& result : sResults)
                results.Add(String(result.c_str()));
            return sParseAnswer;
        };
        // A prefix test: "Thread command" matches at position 0, "LoadScript a.lua" does not.
        hooks.mpShouldRunOnOwnThread = [](const char* text) { return std::string(text).rfind("Thread", 0) == 0; };
        // One frame per routine keeps the runs short.
        GameAppTest::FakeGameWindow::spVisible = [] { return false; };
        // The engine may delete the window at the end of a routine; respawning gives the next case
        // in a loop a new one.
        GameAppTest::FakeGameWindow::sbRespawn = true;
        new GameAppTest::FakeGameWindow();
    }
    void TearDown() override
    {
        EngineHooks::Get() = EngineHooks();
        GameAppTest::FakeGameWindow::DeleteCurrent();
        GameAppTest::FakeGameWindow::spVisible = nullptr;
    }
};

TEST_F(EngineRoutineTest, ShortTextsAndRunWithBlankShowTheWindow)
{
    struct Case {
        const char* mText;
        bool mbShown;
    };
    // Only "Run" with exactly one blank shows the window; with none or two it goes to the parser
    // like any other command.
    const Case cases[] = {
        {nullptr, true},    {"", true},           {"R", true}, {"Run ", true},
        {"Run", false},     {"Run  ", false},     {"LoadScript a.lua", false},
    };
    for (const Case& c : cases) {
        GameEngine engine;
        engine.mCommandText = c.mText;
        sShown = 0;
        sParsed.clear();
        EXPECT_EQ(GameEngine::ThreadMain(), 0) << (c.mText ? c.mText : "null");
        EXPECT_EQ(sShown, c.mbShown ? 1 : 0) << (c.mText ? c.mText : "null");
        EXPECT_EQ(sParsed.size(), c.mbShown ? 0u : 1u) << (c.mText ? c.mText : "null");
        EXPECT_FALSE(engine.mbRunning);
    }
}

TEST_F(EngineRoutineTest, FirstResultFalseMakesTheRoutineFail)
{
    GameEngine engine;
    sResults = {"false", "true"};
    EXPECT_EQ(GameEngine::RunCommandLine("LoadScript a.lua"), 1);
    // The hook only appends, so the "false" of the first run would otherwise stay in front of the
    // new results.
    engine.mCommandResults.ClearElements();
    sResults = {"true", "false"};
    EXPECT_EQ(GameEngine::RunCommandLine("LoadScript a.lua"), 0);
}

TEST_F(EngineRoutineTest, UnparsableTextStillRunsTheMainLoop)
{
    GameEngine engine;
    sParseAnswer = false;
    // Static so that the captureless lambda can reach it, and zeroed again because it outlives one
    // run of the test.
    static int sFrames = 0;
    sFrames = 0;
    FrameLoop::SetStepObserver([](const char* step) {
        if (std::string(step) == "GameEngine::UpdateFrameTimer")
            ++sFrames;
    });
    EXPECT_EQ(GameEngine::RunCommandLine("Nonsense"), 0);
    // TearDown leaves the observer alone, so it is removed here.
    FrameLoop::SetStepObserver(nullptr);
    EXPECT_EQ(sFrames, 1);
}

TEST_F(EngineRoutineTest, OwnThreadRoutineReportsNothingBack)
{
    GameEngine engine;
    sResults = {"false"};
    // The same "false" result gives 1 without the "Thread" prefix.
    EXPECT_EQ(GameEngine::RunCommandLine("Thread command"), 0);
    EXPECT_EQ(sParsed, std::vector<std::string>{"Thread command"});
}

} // namespace
