/*
 * Checks the engine state that GameEngine keeps in statics: the flag word, the names with their
 * fallbacks and length limits, suspension, and the command text of a live engine object. Since
 * statics outlive a test, the fixture saves the flags beforehand and afterwards restores them, the
 * names, the hooks and the count of frames to skip. Most tests call the static functions without
 * any engine object; only the command text test creates one. Suspension is observed through
 * replaced media hooks, and refused names through captured console output.
 */
#include "GameApp/EngineHooks.h"
#include "GameApp/GameEngine.h"
#include "meta/ObjCacheMgr.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GameEngineStateTest : public ::testing::Test {
protected:
    void SetUp() override { mSavedFlags = GameEngine::sFlags; }
    void TearDown() override
    {
        GameEngine::sFlags = mSavedFlags;
        GameEngine::sbSuspended = false;
        // The three setters share one signature, so a list of function pointers can reset them in
        // turn.
        for (auto setter : {&GameEngine::SetGameName, &GameEngine::SetFriendlyName, &GameEngine::SetSaveDataGameName})
            setter("");
        // NamesFallBackInOrder reads this comment without setting it, so a test that overwrites it
        // must not leave its own behind.
        GameEngine::SetSaveDataComment("by Quillory");
        EngineHooks::Get() = EngineHooks();
        ObjCacheMgr::SetRenderSkipFrames(0);
    }
    uint32_t mSavedFlags = 0;
};

// Replacing clears the reset kind's bits before adding the new ones: 0x0313 loses 0x10, leaving
// 0x0303, and adding 0x40 gives 0x0343. Without replacing, the bits are simply combined, as 0x10
// and 0x20 give 0x30.
TEST_F(GameEngineStateTest, SetFlagsReplacesOnlyTheResetKind)
{
    struct Case {
        uint32_t mBefore;
        uint32_t mBits;
        bool mbReplace;
        uint32_t mAfter;
    };
    const Case cases[] = {
        {0x10, 0x20, true, 0x20},          // the reset kind is replaced
        {0x10, 0x20, false, 0x30},         // or added to
        {0x0313, 0x40, true, 0x0343},      // sub-project and user bits stay
        {0x0070, 0x0, true, 0x0},          // replacing with nothing clears the kind
    };
    for (const Case& c : cases) {
        // Written directly, so that each case starts from its exact word and not from what
        // SetFlags made of the one before.
        GameEngine::sFlags = c.mBefore;
        GameEngine::SetFlags(c.mBits, c.mbReplace);
        EXPECT_EQ(GameEngine::GetFlags(), c.mAfter) << std::hex << c.mBefore << " " << c.mBits;
    }
}

TEST_F(GameEngineStateTest, UserBitsAreBitsEightToFifteen)
{
    GameEngine::sFlags = 0x10;
    GameEngine::SetUserBit(0, true);
    GameEngine::SetUserBit(7, true);
    // Index 0 is 0x0100 and index 7 is 0x8000; with the 0x10 already there they make 0x8110.
    EXPECT_EQ(GameEngine::GetFlags(), 0x8110u);
    EXPECT_TRUE(GameEngine::GetUserBit(7));
    GameEngine::SetUserBit(7, false);
    EXPECT_FALSE(GameEngine::GetUserBit(7));
    // Unchecked, index -1 would land on bit 7 and index 8 on bit 16, both outside the user bits,
    // and index 31 would shift past the 32-bit word.
    for (int32_t index : {-1, 8, 31}) {
        GameEngine::SetUserBit(index, true);
        EXPECT_FALSE(GameEngine::GetUserBit(index)) << index;
    }
    EXPECT_EQ(GameEngine::GetFlags(), 0x0110u) << "out-of-range indexes change nothing";
}

// The names are set from the last fallback to the first choice, so each step shows the new one
// taking over: the save data name falls back to the friendly name, and that to the game name.
TEST_F(GameEngineStateTest, NamesFallBackInOrder)
{
    EXPECT_STREQ(GameEngine::GetSaveDataGameName(), "");
    GameEngine::SetGameName("Game");
    EXPECT_STREQ(GameEngine::GetFriendlyName(), "Game");
    EXPECT_STREQ(GameEngine::GetSaveDataGameName(), "Game");
    GameEngine::SetFriendlyName("Friendly");
    EXPECT_STREQ(GameEngine::GetSaveDataGameName(), "Friendly");
    GameEngine::SetSaveDataGameName("Saves");
    EXPECT_STREQ(GameEngine::GetSaveDataGameName(), "Saves");
    EXPECT_STREQ(GameEngine::GetSaveDataComment(), "by Quillory");
}

// A name longer than its buffer is refused whole: the old name stays.
TEST_F(GameEngineStateTest, NamesTooLongForTheBufferAreRefused)
{
    struct Case {
        bool (*mpSet)(const char*);
        const char* (*mpGet)();
        // The longest name accepted, in characters; one more is refused.
        size_t mCapacity;
        const char* mpFunction;
    } cases[] = {
        {&GameEngine::SetGameName, &GameEngine::GetGameName, 511, "GameEngine::SetGameName"},
        {&GameEngine::SetFriendlyName, &GameEngine::GetFriendlyName, 511, "GameEngine::SetFriendlyName"},
        {&GameEngine::SetSaveDataGameName, &GameEngine::GetSaveDataGameName, 127, "GameEngine::SetSaveDataGameName"},
        {&GameEngine::SetSaveDataComment, &GameEngine::GetSaveDataComment, 63, "GameEngine::SetSaveDataComment"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the count below concerns this setter's message alone.
        ConsoleCaptureBase capture;
        const std::string fits(c.mCapacity, 'f');
        EXPECT_TRUE(c.mpSet(fits.c_str())) << c.mpFunction;
        EXPECT_EQ(std::string(c.mpGet()), fits) << c.mpFunction;
        const std::string tooLong(c.mCapacity + 1, 'x');
        EXPECT_FALSE(c.mpSet(tooLong.c_str())) << c.mpFunction;
        // Still the old name, so the long one was neither cut to fit nor partly written.
        EXPECT_EQ(std::string(c.mpGet()), fits) << c.mpFunction;
        EXPECT_EQ(capture.Count(std::string(c.mpFunction) + ": The name is longer than " +
                                std::to_string(c.mCapacity) + " characters and was not stored"),
                  1);
    }
    // Null is accepted and clears the long name the loop stored.
    GameEngine::SetGameName(nullptr);
    EXPECT_STREQ(GameEngine::GetGameName(), "");
}

TEST_F(GameEngineStateTest, ProjectNameIsAlwaysEmpty)
{
    const char* first = GameEngine::GetProjectName();
    EXPECT_STREQ(first, "");
}

// At namespace scope so that the hook lambdas can count without capturing anything.
int sPauses = 0;
int sResumes = 0;

TEST_F(GameEngineStateTest, SuspensionActsOnChangesOnly)
{
    sPauses = sResumes = 0;
    EngineHooks::Get().mpPauseMedia = [] { ++sPauses; };
    EngineHooks::Get().mpResumeMedia = [] { ++sResumes; };
    GameEngine::SetSuspended(true);
    GameEngine::SetSuspended(true);
    EXPECT_EQ(sPauses, 1);
    EXPECT_TRUE(GameEngine::IsSuspended());
    // A count already pending shows that resuming does not add to it: the result is 4, not 5.
    ObjCacheMgr::SetRenderSkipFrames(1);
    GameEngine::SetSuspended(false);
    GameEngine::SetSuspended(false);
    EXPECT_EQ(sResumes, 1);
    EXPECT_EQ(ObjCacheMgr::GetRenderSkipFrames(), 4) << "four frames after a resume are not drawn";
}

TEST_F(GameEngineStateTest, RunningFromCommandLineNeedsANonEmptyText)
{
    // Has to come before the engine is constructed, as the static function must also answer when
    // there is no object to ask.
    EXPECT_FALSE(GameEngine::IsRunningFromCommandLine()) << "no engine object";
    GameEngine engine;
    EXPECT_FALSE(GameEngine::IsRunningFromCommandLine());
    engine.mCommandText = "";
    EXPECT_FALSE(GameEngine::IsRunningFromCommandLine());
    engine.mCommandText = "LoadScript x.lua";
    EXPECT_TRUE(GameEngine::IsRunningFromCommandLine());
}

} // namespace
