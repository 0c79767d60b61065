// The controller module: scripts drive controllers made here, frame by frame
// with a fixed step (controllers advance before the scripts, as in the frame
// loop), and the results are read back on both sides.
#include "anim/PlaybackController.h"
#include "core/TempArena.h"
#include "meta/PropertySet.h"
#include "scene/Scene.h"
#include "scene/SceneDescriptions.h"
#include "script/ScriptManager.h"
#include "script/ScriptValues.h"
#include "ScriptTestSupport.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Tests create controllers with Make, which hands them to Lua as globals, and then run scripts
// that change or wait for them. Frames starts a script and steps time by a fixed amount,
// collecting what was printed in each frame, so a test can tell exactly when a waiting thread
// woke. The references in mHeld matter because a controller that nobody holds is deleted in the
// next update pass. TearDown ends playback and gives those references up before it deletes what is
// left.
class ScriptControllerFunctions : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        if (!Z4FastTempAllocator::IsArenaAllocated())
            Z4FastTempAllocator::AllocLarge(4);
        ScriptStateFixture::SetUp();
    }
    // Playback is ended while the test still holds the controllers. Only then are the references
    // dropped, so that the last call finds the controllers unreferenced and can delete them.
    void TearDown() override
    {
        for (Ptr<PlaybackController>& c : mHeld)
            c->EndPlayback();
        mHeld.clear();
        ScriptStateFixture::TearDown();
        PlaybackController::DeleteUnreferenced();
    }

    // A controller known to scripts as the global name, held by the test
    // unless asked otherwise.
    PlaybackController* Make(const char* global, float length, bool held = true)
    {
        auto* c = new PlaybackController();
        c->SetLength(length);
        // Without this reference the next UpdateAll deletes the controller, which the test of
        // ControllerFind makes use of.
        if (held)
            mHeld.emplace_back(c);
        ScriptValues::PushValue(L, c, MetaClassDescriptionStore<PlaybackController>::Get());
        // This also takes the pushed value off the stack. Making a second controller under the
        // same global replaces only what the script sees; a held predecessor stays in mHeld until
        // TearDown.
        lua_setglobal(L, global);
        return c;
    }

    // What each frame printed, frame 0 being the start itself.
    std::vector<Lines> Frames(const char* start, int frames, float dt)
    {
        // The result has one entry more than there are frames: 8 frames give 9 entries, with the
        // output of the start at index 0.
        std::vector<Lines> out;
        capture.Clear();
        Run(start);
        out.push_back(Printed());
        for (int frame = 1; frame <= frames; ++frame) {
            capture.Clear();
            // Controllers advance before the scripts, so a thread waiting for one can wake in the
            // very frame in which it ends. The other order would shift the wake frames expected
            // below.
            PlaybackController::UpdateAll(dt, dt);
            ScriptManager::Update(dt);
            out.push_back(Printed());
        }
        return out;
    }
    Lines Printed()
    {
        Lines lines;
        // Messages on other channels are left out. The text is cut at its first line break; if
        // there is none, find gives npos and substr keeps the whole text.
        for (const CapturedLine& line : capture.Captured())
            if (line.mChannel == "ScriptOutput")
                lines.push_back(line.mText.substr(0, line.mText.find('\n')));
        return lines;
    }

    std::vector<Ptr<PlaybackController>> mHeld;
};

TEST_F(ScriptControllerFunctions, EveryFunctionIsInstalled)
{
    for (const char* name :
         {"ControllerFind", "ControllerPlay", "ControllerPause", "ControllerStop", "ControllerWait",
          "ControllerFadeIn", "ControllerFadeOut", "ControllerFadeTo", "ControllerSetTimeScale", "ControllerKill",
          "ControllerGetLength", "ControllerSetLength", "ControllerIsPlaying", "ControllerIsPaused",
          "ControllerSetVolume", "ControllerSetContribution", "ControllerGetContribution", "ControllerSetLooping",
          "ControllerSetEndPause", "ControllerGetTime", "ControllerSetTime", "ControllerSetTimePercent",
          "ControllerDisableTimeSync", "ControllerSetVoice", "ControllerSetMusic", "ControllerSetAmbient",
          "ControllerSetLanguage", "ControllerDrift", "ControllerSetName", "ControllerSetPriority",
          "ControllerSetScene", "ControllerGetParent", "ControllerGetChore"}) {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
}

TEST_F(ScriptControllerFunctions, FunctionsActOnTheController)
{
    // The rows below share this one controller and run in order, so each meets the state left by
    // the ones before: it is not playing until the row that plays it.
    PlaybackController* c = Make("c", 4.0f);
    struct Case {
        const char* mScript;
        const char* mResult;
    };
    // With a length of 4, time 9 is held at 4, while -1 counts back from the end to 3. The
    // percentage is a fraction, so 0.5 gives 2. A fade that takes 0 seconds changes the
    // contribution at once. A controller without a parent is its own, unless false is passed, and
    // then the answer is nil.
    const Case cases[] = {
        {"ControllerSetTime(c, 9); result = ControllerGetTime(c)", "4"},
        {"ControllerSetTime(c, -1); result = ControllerGetTime(c)", "3"},
        {"ControllerSetTimePercent(c, 0.5); result = ControllerGetTime(c)", "2"},
        {"result = ControllerGetLength(c)", "4"},
        {"ControllerSetContribution(c, 0.25); result = ControllerGetContribution(c)", "0.25"},
        {"result = ControllerIsPlaying(c)", "false"},
        {"ControllerPlay(c); result = ControllerIsPlaying(c)", "true"},
        {"ControllerPause(c); result = ControllerIsPaused(c)", "true"},
        {"ControllerFadeTo(c, 0, 0.5); result = ControllerGetContribution(c)", "0.5"},
        {"result = ControllerGetParent(c) == c", "true"},
        {"result = ControllerGetParent(c, false)", "nil"},
        {"result = ControllerGetChore(c)", "nil"},
        {"result = ControllerGetTime(nil)", "0"},
        {"result = ControllerGetContribution(nil)", "0"},
        {"result = ControllerGetLength(nil)", "nil"},
        {"result = ControllerIsPlaying(nil)", "false"},
    };
    // Each script sets the global "result".
    for (const Case& test : cases) {
        Run(test.mScript);
        EXPECT_EQ(Value("result"), test.mResult) << test.mScript;
    }

    // The time set by a script is flagged for the sound system; a percentage
    // is not.
    EXPECT_NE(c->mFlags & ePlaybackTimeJumped, 0u);
    // Cleared by hand, because the flag from the earlier calls would otherwise hide whether the
    // percentage call sets it.
    c->mFlags &= ~uint32_t(ePlaybackTimeJumped);
    Run("ControllerSetTimePercent(c, 0.25)");
    EXPECT_EQ(c->mFlags & ePlaybackTimeJumped, 0u);

    // Of the three flags for the kind of sound, this call must leave only the voice one set.
    Run("ControllerSetLanguage(c, true)");
    EXPECT_EQ(c->mFlags & (ePlaybackVoice | ePlaybackMusic | ePlaybackAmbient), uint32_t(ePlaybackVoice));
    // Each of the first four calls adds a flag, with ControllerDisableTimeSync showing as
    // ePlaybackRealTime. ControllerSetVoice with false takes away the voice flag that the language
    // call had set.
    Run("ControllerSetLooping(c, true) ControllerSetEndPause(c, true) ControllerDrift(c, true)"
        " ControllerDisableTimeSync(c, true) ControllerSetVoice(c, false) ControllerSetPriority(c, 3.7)"
        " ControllerSetTimeScale(c, -2)");
    EXPECT_EQ(c->mFlags & (ePlaybackLooping | ePlaybackEndPause | ePlaybackDrift | ePlaybackRealTime | ePlaybackVoice),
              uint32_t(ePlaybackLooping | ePlaybackEndPause | ePlaybackDrift | ePlaybackRealTime));
    // Priorities are whole numbers and the fraction is cut off, not rounded: 3.7 becomes 3.
    EXPECT_EQ(c->mPriority, 3);
    // A negative scale is stored as given and not raised to 0.
    EXPECT_EQ(c->mTimeScale, -2.0f);
}

TEST_F(ScriptControllerFunctions, FadeToWithPauseAndNoTimePausesAtOnce)
{
    PlaybackController* c = Make("c", 4.0f);
    c->Play();
    // The arguments are a time of 0, a target of 0.5 and the wish to pause. No update follows, so
    // both effects must be there when the call returns.
    Run("ControllerFadeTo(c, 0, 0.5, true)");
    EXPECT_NE(c->mFlags & ePlaybackPaused, 0u);
    EXPECT_EQ(c->mEffectiveContribution, 0.5f);
}

TEST_F(ScriptControllerFunctions, FindGivesTheNewestOfAName)
{
    PlaybackController* older = Make("older", 1.0f);
    // Not held by the test, so that the update pass further down can delete it while its global
    // remains.
    Make("newer", 1.0f, false);
    Run("ControllerSetName(older, 'walk') ControllerSetName(newer, 'walk')");
    EXPECT_EQ(Value("ControllerFind('walk') == newer"), "true");
    // Held only by the script: the next pass deletes it, and its proxy no
    // longer stands for a controller.
    PlaybackController::UpdateAll(0.0f, 0.0f);
    EXPECT_EQ(Value("ControllerFind('walk') == older"), "true");
    // A proxy whose controller is gone gives the same answer as nil does in the table of cases
    // above.
    EXPECT_EQ(Value("ControllerGetLength(newer)"), "nil");
    EXPECT_EQ(older->mName, Symbol("walk"));
}

TEST_F(ScriptControllerFunctions, WaitingOnAStoppedControllerReturnsAtOnce)
{
    Make("c", 1.0f);
    // The controller was never played, so there is no end to wait for and the line belongs to
    // frame 0, the start itself.
    const std::vector<Lines> frames = Frames("ThreadStart(function() ControllerWait(c) print('back') end)", 1, 0.25f);
    EXPECT_EQ(frames[0], (Lines{"back"}));
}

// Inside a protected call the thread cannot be suspended: the wait returns at
// once, raises nothing and leaves the thread running.
TEST_F(ScriptControllerFunctions, AWaitInsideAProtectedCallReturnsAtOnce)
{
    Make("c", 1.0f);
    // It must be playing, or the wait would return at once in any case and the protected call
    // would prove nothing.
    Run("ControllerPlay(c)");
    const std::vector<Lines> frames = Frames(
        "ThreadStart(function() print(tostring(pcall(ControllerWait, c))) Yield() print('next') end)", 2, 0.25f);
    // The pcall succeeds during the start. The Yield after it is outside the protected call and
    // suspends as usual, so 'next' comes in frame 1 and frame 2 is silent.
    EXPECT_EQ(frames, (std::vector<Lines>{{"true"}, {"next"}, {}}));
}

TEST_F(ScriptControllerFunctions, AWaitingScriptResumesInTheFrameTheControllerEnds)
{
    struct Case {
        const char* mName;
        const char* mStart;
        // The only frame in which the waiting thread may print; frames before and after it must be
        // silent. Sleep(0.5) takes two frames of 0.25, which gives the 2 in the rows that kill the
        // controller or fade it out at once.
        int mWakeFrame;
    };
    // Frame 1 only clears the first-frame skip; 0.25 a frame reaches the end
    // of 1 in frame 5, passes it in frame 6, and the end follows in frame 7.
    // The killing thread wakes in frame 2, before the waiting one is polled.
    const Case cases[] = {
        {"played to its end", "ControllerPlay(c)", 7},
        {"killed", "ControllerPlay(c) ThreadStart(function() Sleep(0.5) ControllerKill(c) end)", 2},
        {"faded out at once", "ControllerPlay(c) ThreadStart(function() Sleep(0.5) ControllerFadeOut(c, 0) end)", 2},
        {"faded out over half a second", "ControllerPlay(c) ControllerFadeOut(c, 0.5)", 4},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        // Each row gets a new controller under the same global, so the flags and time of the row
        // before do not carry over.
        Make("c", 1.0f);
        // Run before the waiting thread is created, so a thread that kills the controller is the
        // older of the two.
        Run(test.mStart);
        // Eight frames go one past the latest wake frame, 7, so that a late or second line would
        // be noticed.
        const std::vector<Lines> frames =
            Frames("ThreadStart(function() ControllerWait(c) print('time ' .. ControllerGetTime(c)) end)", 8, 0.25f);
        for (int frame = 0; frame < static_cast<int>(frames.size()); ++frame)
            EXPECT_EQ(frames[frame].size(), frame == test.mWakeFrame ? 1u : 0u) << "frame " << frame;
    }
}

TEST_F(ScriptControllerFunctions, ASceneBindsToTheRootAndScalesTheTreesTime)
{
    Scene* made = new Scene();
    made->SetName(String("Street.scene"));
    // Cached under the name that the script passes to ControllerSetScene, which is how the name
    // leads to this scene.
    mCache->AddCachedObject<Scene>(String("Street.scene"), made);
    Scene* street = Handle<Scene>(String("Street.scene")).Get();
    ASSERT_NE(street, nullptr);
    street->mTimeScale = 0.5f;
    PlaybackController* root = Make("root", 10.0f);
    PlaybackController* c = Make("c", 10.0f);
    // With c as a child, setting the scene on it has to reach the root, which is what the checks
    // on both look at.
    c->SetParent(Ptr<PlaybackController>(root));

    // A nil scene or a nil controller changes nothing, so the root still has no scene.
    Run("ControllerSetScene(c, nil) ControllerSetScene(nil, 'Street.scene')");
    EXPECT_EQ(root->GetScene(), nullptr);
    Run("ControllerSetScene(c, 'Street.scene') ControllerPlay(c)");
    EXPECT_EQ(root->GetScene(), street);
    EXPECT_EQ(c->GetScene(), street);
    // The first update only clears the first-frame skip, so its 0.1 does not count. The second
    // adds 1.0 times the scene's scale of 0.5, which gives the 0.5 expected.
    PlaybackController::UpdateAll(0.1f, 0.1f);
    PlaybackController::UpdateAll(1.0f, 1.0f);
    EXPECT_EQ(Eval("ControllerGetTime(c)"), "0.5");
    // The scene list and its requests are global and would carry over into the next test.
    Scene::RemoveAll();
    Scene::ClearRequests();
}

} // namespace
