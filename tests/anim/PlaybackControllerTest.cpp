// Playback controllers driven frame by frame with a fixed step: time, loops,
// ends, fades, the tree and deletion by the frame pass.
#include "anim/PlaybackController.h"
#include "anim/AnimOrChore.h"
#include "meta/HandleObjectInfo.h"
#include "meta/ObjCacheMgr.h"

#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Appends its tag to a log when called.
class Recorder : public FunctionBase {
public:
    Recorder(Log* log, std::string tag) : mpLog(log), mTag(std::move(tag)) {}
    // Equality is identity, so two recorders with the same tag still count as different callbacks.
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void*, MetaClassDescription*) override { mpLog->push_back(mTag); }

private:
    // Not owned. The log must outlive every controller that can still call this recorder.
    Log* mpLog;
    std::string mTag;
};

// Make keeps each controller referenced in mHeld, so the frame pass does not delete it during a
// test. The tests then drive time through UpdateAll, whose first argument is the step of game time
// and whose second is the step of real time, and compare the order of the callbacks collected in
// mLog.
class PlaybackControllerTest : public ::testing::Test {
protected:
    // Ending controllers can call recorders that write to mLog, and mLog is destroyed before mHeld
    // because it is declared later. The controllers are therefore ended and released here, while
    // both members still exist.
    ~PlaybackControllerTest() override
    {
        // Parents and children hold each other until the parent ends.
        for (Ptr<PlaybackController>& c : mHeld)
            c->EndPlayback();
        mHeld.clear();
        // Dropping the last reference does not delete a controller; a pass over the unreferenced
        // ones does. Without this call they would remain for the next test.
        PlaybackController::DeleteUnreferenced();
    }

    // The returned pointer is good for as long as mHeld keeps its reference. The flags are set
    // directly, so passing ePlaybackPlaying starts a controller without Play, and then the very
    // first update moves its time.
    PlaybackController* Make(float length, uint32_t flags = 0)
    {
        auto* c = new PlaybackController();
        c->SetLength(length);
        c->mFlags |= flags;
        mHeld.emplace_back(c);
        return c;
    }

    void Record(PlaybackController* c)
    {
        c->AddCompletionCallback(new Recorder(&mLog, "completion"));
        c->AddEndCallback(new Recorder(&mLog, "end"));
        c->AddPlayStateCallback(new Recorder(&mLog, "play state"));
        c->AddFadeCallback(new Recorder(&mLog, "fade"));
    }

    std::vector<Ptr<PlaybackController>> mHeld;
    Log mLog;
};

// The advance of one playing controller over one frame, from the rules alone.
struct ModelClock {
    float mTime = 0.0f;
    int mLoops = 0;
    bool mEndPending = false;

    // A time from 0 to length, both included, is taken as it is. A loop removes whole lengths and
    // counts each of them, while a one-shot stops at the end it passed and marks its end as
    // pending. A loop needs a length above 0, or the subtraction would not finish.
    void Advance(float length, float scale, bool looping, float dt)
    {
        float t = mTime + dt * scale;
        if (t >= 0.0f && t <= length) {
            mTime = t;
            return;
        }
        if (looping) {
            // The comparison is strict, so a time that lands exactly on the length stays there.
            // With length 1 and steps of 2.5, the first frame gives 0.5 after 2 loops, and the
            // second goes from 3.0 down to 1.0, for 4 loops in total.
            while (scale > 0.0f && t > length) {
                t -= length;
                ++mLoops;
            }
            while (scale <= 0.0f && t < 0.0f) {
                t += length;
                ++mLoops;
            }
            mTime = t;
            return;
        }
        mTime = t > length ? length : 0.0f;
        mEndPending = true;
    }
};

struct ClockCase {
    const char* mName;
    float mLength;
    float mScale;
    bool mLooping;
    float mStep;
    int mFrames;
};

TEST_F(PlaybackControllerTest, TimeFollowsTheModelFrameByFrame)
{
    const ClockCase cases[] = {
        {"a loop of length 1 advanced by 2.5", 1.0f, 1.0f, true, 2.5f, 3},
        {"a loop run backwards", 1.0f, -1.0f, true, 0.75f, 6},
        {"a half-speed loop", 2.0f, 0.5f, true, 0.5f, 12},
        {"a one-shot passing its end", 1.0f, 1.0f, false, 0.4f, 3},
        {"a one-shot run backwards past its start", 1.0f, -2.0f, false, 0.25f, 2},
    };
    for (const ClockCase& test : cases) {
        SCOPED_TRACE(test.mName);
        PlaybackController* c = Make(test.mLength, test.mLooping ? ePlaybackLooping : 0u);
        c->mTimeScale = test.mScale;
        // A one-shot running backwards needs room before its start. From 0.5, a step of 0.25 at
        // scale -2 reaches exactly 0 in the first frame, which is still in range, and passes it in
        // the second.
        if (test.mScale < 0.0f && !test.mLooping)
            c->SetTime(0.5f);
        ModelClock model{c->mTime};
        c->Play();
        PlaybackController::UpdateAll(test.mStep, test.mStep);
        EXPECT_EQ(c->mTime, model.mTime) << "Play leaves the first frame unmoved";
        // The comparison stops once the end is pending, because the next update would process that
        // end and the model has no ended state.
        for (int frame = 0; frame < test.mFrames && !model.mEndPending; ++frame) {
            PlaybackController::UpdateAll(test.mStep, test.mStep);
            model.Advance(test.mLength, test.mScale, test.mLooping, test.mStep);
            EXPECT_NEAR(c->mTime, model.mTime, 1e-5f) << "frame " << frame;
            EXPECT_EQ(c->mEffectiveTime, c->mTime);
            EXPECT_EQ(c->mLoops, model.mLoops) << "frame " << frame;
            EXPECT_EQ((c->mFlags & ePlaybackEndPending) != 0, model.mEndPending) << "frame " << frame;
        }
    }
}

TEST_F(PlaybackControllerTest, ALoopOfLengthOneAdvancedByTwoAndAHalf)
{
    // The playing flag is set without Play, so this one update already advances: 2.5 less two
    // lengths leaves 0.5.
    PlaybackController* c = Make(1.0f, ePlaybackLooping | ePlaybackPlaying);
    PlaybackController::UpdateAll(2.5f, 2.5f);
    EXPECT_FLOAT_EQ(c->mTime, 0.5f);
    EXPECT_EQ(c->mLoops, 2);
}

TEST_F(PlaybackControllerTest, SetTimeWrapsAndClamps)
{
    struct Case {
        float mLength;
        bool mLooping;
        float mTime;
        float mExpected;
        bool mBadTime;
    };
    // A one-shot counts a negative time back from its end, so -1 of 10 gives 9, and it clamps 12
    // to 10. A loop wraps, so 12 gives 2 and -12 gives 8. With length 0 the result is 0, and the
    // message appears for -1 and for the loop but not for a one-shot set to 3. NAN gives 0 with
    // the message.
    const Case cases[] = {
        {10.0f, false, -1.0f, 9.0f, false}, {10.0f, false, 12.0f, 10.0f, false}, {10.0f, true, 12.0f, 2.0f, false},
        {10.0f, true, -12.0f, 8.0f, false}, {0.0f, false, 3.0f, 0.0f, false},   {0.0f, false, -1.0f, 0.0f, true},
        {0.0f, true, 3.0f, 0.0f, true},     {10.0f, false, NAN, 0.0f, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "length " << test.mLength << " time " << test.mTime);
        ConsoleCaptureBase console;
        PlaybackController* c = Make(test.mLength, test.mLooping ? ePlaybackLooping : 0u);
        c->SetTime(test.mTime);
        EXPECT_EQ(c->mTime, test.mExpected);
        EXPECT_EQ(console.Count("Bad time in PlaybackController"), test.mBadTime ? 1 : 0);
    }
}

TEST_F(PlaybackControllerTest, PassingTheEndEndsInTheNextFrame)
{
    PlaybackController* c = Make(1.0f);
    Record(c);
    c->Play();
    // The first update after Play leaves the time at 0, so it is the next one, with a step of 2,
    // that passes the end.
    PlaybackController::UpdateAll(0.1f, 0.1f);
    PlaybackController::UpdateAll(2.0f, 2.0f);
    EXPECT_EQ(c->mTime, 1.0f);
    EXPECT_NE(c->mFlags & ePlaybackEndPending, 0u);
    EXPECT_EQ(mLog, (Log{"play state"}));

    PlaybackController::UpdateAll(0.0f, 0.0f);
    EXPECT_NE(c->mFlags & ePlaybackEndPending, 0u) << "a frame without time processes no pending end";

    PlaybackController::UpdateAll(0.1f, 0.1f);
    // Completion is told before the play state changes, and the end comes last. Nothing of this
    // happened in the frame that passed the end.
    EXPECT_EQ(mLog, (Log{"play state", "completion", "play state", "end"}));
    EXPECT_EQ(c->mFlags & (ePlaybackEnded | ePlaybackEndPending | ePlaybackActive | ePlaybackPlaying),
              uint32_t(ePlaybackEnded));
    EXPECT_EQ(c->mActiveContribution, 0.0f);
}

TEST_F(PlaybackControllerTest, TheEndPauseEndsAndLeavesOnlyTheEndedBit)
{
    PlaybackController* c = Make(1.0f, ePlaybackEndPause | ePlaybackLooping);
    c->mFlags &= ~uint32_t(ePlaybackLooping); // looping would never reach the end
    c->mFlags |= ePlaybackVoice;
    Record(c);
    c->Play();
    PlaybackController::UpdateAll(0.1f, 0.1f);
    PlaybackController::UpdateAll(2.0f, 2.0f);
    EXPECT_EQ(c->mFlags & (ePlaybackPaused | ePlaybackEndPending), uint32_t(ePlaybackPaused | ePlaybackEndPending));
    PlaybackController::UpdateAll(0.1f, 0.1f);
    // The whole flag word is compared, so the voice, paused and end-pause bits set earlier must
    // all have been cleared.
    EXPECT_EQ(c->mFlags, uint32_t(ePlaybackEnded));
    EXPECT_EQ(mLog, (Log{"play state", "completion", "play state", "end"}))
        << "the controller ends, so what it plays is told";
    EXPECT_EQ(c->mActiveContribution, 0.0f);
}

TEST_F(PlaybackControllerTest, AZeroLengthControllerIsKilled)
{
    ConsoleCaptureBase console;
    PlaybackController* c = Make(0.0f);
    Record(c);
    c->Play();
    PlaybackController::UpdateAll(0.1f, 0.1f);
    PlaybackController::UpdateAll(0.1f, 0.1f);
    // Two updates give one report. The log holds a completion as well as an end, so being killed
    // notifies the callbacks in the same order as reaching the end.
    EXPECT_EQ(console.Count("Playback Controller has zero length!"), 1);
    EXPECT_EQ(mLog, (Log{"play state", "completion", "play state", "end"}));
}

TEST_F(PlaybackControllerTest, OnlyRealTimeControllersMoveWhileTheGameIsPaused)
{
    PlaybackController* game = Make(10.0f, ePlaybackPlaying);
    PlaybackController* real = Make(10.0f, ePlaybackPlaying | ePlaybackRealTime);
    // No game time with half a second of real time is how a paused game looks to the frame pass.
    PlaybackController::UpdateAll(0.0f, 0.5f);
    EXPECT_EQ(game->mTime, 0.0f);
    EXPECT_EQ(real->mTime, 0.5f);
}

TEST_F(PlaybackControllerTest, UnreferencedControllersAreDeletedInTheNextPass)
{
    // The count covers all controllers, so the test measures against the value found at the start.
    const int32_t before = PlaybackController::GetCount();
    auto* loose = new PlaybackController();
    loose->SetLength(1.0f);
    loose->Play();
    PlaybackController* parent = Make(1.0f);
    {
        // A parent referenced only by its child survives, and goes in the pass
        // after the child has gone.
        Ptr<PlaybackController> child(new PlaybackController());
        child->SetParent(Ptr<PlaybackController>(parent));
        // This drops the test's own reference to the parent. From here the raw parent pointer
        // stays valid only because the child's link holds it.
        mHeld.clear();
        EXPECT_EQ(PlaybackController::GetCount(), before + 3);
        // Playing does not keep a controller alive: the loose one is deleted for want of a
        // reference, while the parent is kept by its child.
        PlaybackController::UpdateAll(0.1f, 0.1f);
        EXPECT_EQ(PlaybackController::GetCount(), before + 2) << "the playing, unreferenced one is gone";
        EXPECT_EQ(child->GetParent().Get(), parent);
        EXPECT_EQ(child->GetRoot().Get(), parent);
    }
    // Parent and child hold each other until the child leaves, which the
    // parent's end brings about.
    PlaybackController::UpdateAll(0.0f, 0.0f);
    EXPECT_EQ(PlaybackController::GetCount(), before + 2);
    // Ending the parent breaks the links in both directions. Neither controller is referenced
    // after that, so a single pass deletes both, even with a step of 0.
    parent->EndPlayback();
    PlaybackController::UpdateAll(0.0f, 0.0f);
    EXPECT_EQ(PlaybackController::GetCount(), before);
}

TEST_F(PlaybackControllerTest, KindOneFadeFollowsTheEasedCurve)
{
    PlaybackController* c = Make(10.0f);
    Record(c);
    c->Fade(1.0f, 0.0f, 1.0f, false, 1);
    c->Play();
    PlaybackController::UpdateAll(0.25f, 0.25f);
    PlaybackController::UpdateAll(0.25f, 0.25f);
    // The first update after Play does not move the fade, so after two updates it is a quarter
    // done. The expected value is the mean of the linear 0.25 and the smoothstep value 3 * 0.0625
    // - 2 * 0.015625 = 0.15625.
    EXPECT_FLOAT_EQ(c->mEffectiveContribution, 0.203125f);
    EXPECT_FLOAT_EQ(c->mActiveContribution, 0.203125f);
    PlaybackController::UpdateAll(0.25f, 0.25f);
    EXPECT_FLOAT_EQ(c->mEffectiveContribution, 0.5f);
    PlaybackController::UpdateAll(0.25f, 0.25f);
    PlaybackController::UpdateAll(0.25f, 0.25f);
    EXPECT_EQ(c->mEffectiveContribution, 1.0f);
    EXPECT_EQ(c->mFlags & ePlaybackFadeRunning, 0u);
    // The fade callback is called once for the whole fade, not in each frame.
    EXPECT_EQ(mLog, (Log{"play state", "fade"}));
}

TEST_F(PlaybackControllerTest, FadesAtTheirEnds)
{
    {
        SCOPED_TRACE("fading out ends in the frame after the fade");
        PlaybackController* c = Make(10.0f);
        Record(c);
        c->Play();
        c->FadeOut(0.5f, 0);
        // Three updates are needed for a fade of 0.5: the first after Play moves nothing and the
        // other two cover a quarter each.
        for (int frame = 0; frame < 3; ++frame)
            PlaybackController::UpdateAll(0.25f, 0.25f);
        EXPECT_EQ(c->mEffectiveContribution, 0.0f);
        EXPECT_NE(c->mFlags & ePlaybackEndPending, 0u);
        PlaybackController::UpdateAll(0.25f, 0.25f);
        EXPECT_EQ(mLog, (Log{"play state", "fade", "completion", "play state", "end"}));
        // The blocks share one log, so each block that records leaves it empty for the next.
        mLog.clear();
    }
    {
        SCOPED_TRACE("FadeOut(0) ends at once without completion");
        PlaybackController* c = Make(10.0f);
        Record(c);
        c->Play();
        c->FadeOut(0.0f, 0);
        // No update has run: the end is processed inside FadeOut itself, and neither a fade nor a
        // completion is told.
        EXPECT_EQ(mLog, (Log{"play state", "play state", "end"}));
        EXPECT_NE(c->mFlags & ePlaybackEnded, 0u);
        mLog.clear();
    }
    {
        SCOPED_TRACE("a fade with pause at the end pauses when it completes");
        PlaybackController* c = Make(10.0f);
        c->Play();
        c->Fade(0.5f, 1.0f, 0.0f, true, 0);
        PlaybackController::UpdateAll(0.25f, 0.25f);
        PlaybackController::UpdateAll(0.25f, 0.25f);
        // Only a quarter of the fade has passed here, since the first update did not advance it.
        // The pause must wait for the third update.
        EXPECT_EQ(c->mFlags & ePlaybackPaused, 0u);
        PlaybackController::UpdateAll(0.25f, 0.25f);
        EXPECT_NE(c->mFlags & ePlaybackPaused, 0u);
        EXPECT_EQ(c->mFlags & (ePlaybackFadeRunning | ePlaybackPauseAtFadeEnd), 0u);
    }
    {
        SCOPED_TRACE("a fade of no length pauses at once");
        PlaybackController* c = Make(10.0f);
        c->Play();
        c->Fade(0.0f, c->mEffectiveContribution, 0.0f, true, 0);
        EXPECT_NE(c->mFlags & ePlaybackPaused, 0u);
        // With no length there is no frame in which to move, so the target contribution is taken
        // over at once along with the pause.
        EXPECT_EQ(c->mContribution, 0.0f);
    }
}

TEST_F(PlaybackControllerTest, CrossFadeHandsTheContributionFromOutToIn)
{
    const struct {
        const char* name;
        bool withOut;
        float contribution;
        int32_t option;
        float inTarget;
        bool inPausesAtEnd;
    } cases[] = {
        {"-1 takes out's contribution", true, -1.0f, 0, 0.6f, false},
        {"-1 without out is full", false, -1.0f, 0, 1.0f, false},
        {"an explicit target", true, 0.25f, 0, 0.25f, false},
        {"an option eases out and pauses in at the end", true, -1.0f, 1, 0.6f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackController* out = nullptr;
        if (c.withOut) {
            out = Make(10.0f);
            out->SetContribution(0.6f);
            out->Play();
        }
        PlaybackController* in = Make(10.0f);
        in->SetContribution(0.0f);
        in->Play();
        // Without an outgoing controller an empty Ptr is passed, and the fade in must still work.
        PlaybackController::CrossFade(Ptr<PlaybackController>(out), Ptr<PlaybackController>(in), 0.5f,
                                      c.contribution, c.option);
        if (out != nullptr) {
            EXPECT_NE(out->mFlags & ePlaybackFadingOut, 0u);
            // The option becomes the fade kind of the outgoing controller only; the incoming one
            // keeps kind 0 in all the cases.
            EXPECT_EQ(out->mFadeKind, c.option);
        }
        EXPECT_EQ(in->mFadeKind, 0);
        // The first update after Play moves nothing and the next two finish the fade of 0.5. The
        // fourth lets the end of the outgoing controller be processed, so the check below accepts
        // either a pending or a finished end.
        for (int frame = 0; frame < 4; ++frame)
            PlaybackController::UpdateAll(0.25f, 0.25f);
        EXPECT_FLOAT_EQ(in->mEffectiveContribution, c.inTarget);
        EXPECT_EQ((in->mFlags & ePlaybackPaused) != 0, c.inPausesAtEnd);
        if (out != nullptr) {
            EXPECT_EQ(out->mEffectiveContribution, 0.0f);
            EXPECT_NE(out->mFlags & (ePlaybackEndPending | ePlaybackEnded), 0u);
        }
    }
}

TEST_F(PlaybackControllerTest, AChildFadeUnderAPartParentCompletes)
{
    PlaybackController* parent = Make(10.0f);
    PlaybackController* child = Make(10.0f);
    parent->SetContribution(0.5f);
    child->SetParent(Ptr<PlaybackController>(parent));
    child->mFlags |= ePlaybackPlaying;
    child->SetContribution(0.0f);
    child->Fade(1.0f, 0.0f, 1.0f, false, 0);
    parent->Play();
    for (int frame = 0; frame < 10; ++frame)
        PlaybackController::UpdateAll(0.25f, 0.25f);
    EXPECT_EQ(child->mFlags & ePlaybackFadeRunning, 0u) << "the fade must not stall below its end";
    // The child's own contribution reaches 1, while its effective one is that value times the
    // parent's 0.5. A fade that compared the effective value with its target would wait at 0.5 for
    // a 1 it cannot reach.
    EXPECT_EQ(child->mContribution, 1.0f);
    EXPECT_EQ(child->mEffectiveContribution, 0.5f);
}

TEST_F(PlaybackControllerTest, TheTreeCarriesActivityAndContribution)
{
    PlaybackController* parent = Make(10.0f);
    PlaybackController* child = Make(10.0f);
    PlaybackController* grandchild = Make(10.0f);
    child->Play();
    EXPECT_TRUE(child->IsActive());
    child->SetParent(Ptr<PlaybackController>(parent));
    grandchild->SetParent(Ptr<PlaybackController>(child));
    EXPECT_FALSE(child->IsActive()) << "under an inactive parent";
    EXPECT_EQ(child->mActiveContribution, 0.0f);

    parent->Play();
    // The grandchild was never played itself. It becomes active because the controllers above it
    // are.
    EXPECT_TRUE(grandchild->IsActive());
    parent->SetContribution(0.5f);
    child->SetContribution(0.5f);
    // Contributions multiply down the tree: 0.5 of the parent, 0.5 of the child and 1 of the
    // grandchild give 0.25.
    EXPECT_EQ(grandchild->mEffectiveContribution, 0.25f);
    EXPECT_EQ(grandchild->mActiveContribution, 0.25f);

    parent->SetMuted(true);
    EXPECT_EQ(grandchild->mEffectiveContribution, 0.0f);
    child->SetContribution(1.0f);
    EXPECT_EQ(child->mEffectiveContribution, 0.0f) << "a muted subtree stays at 0";
    parent->SetMuted(false);
    // The child's contribution of 1 set during the mute was kept and counts now: 0.5 * 1 * 1 =
    // 0.5.
    EXPECT_EQ(grandchild->mEffectiveContribution, 0.5f);

    std::vector<Ptr<PlaybackController>> children;
    parent->GetChildren(children);
    // Only direct children are given, so the grandchild is not among them.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].Get(), child);

    // Ending the parent detaches the child, whose own playing flag then
    // decides.
    parent->EndPlayback();
    EXPECT_EQ(child->GetParent().Get(), nullptr);
    EXPECT_EQ(parent->mpFirstChild.Get(), nullptr);
    EXPECT_TRUE(child->IsActive());
    EXPECT_TRUE(grandchild->IsActive());
    // With the parent gone its 0.5 no longer applies, and the child's own contribution of 1 stands
    // alone.
    EXPECT_EQ(child->mEffectiveContribution, 1.0f);
    EXPECT_EQ(parent->mEndCallbacks.GetCount(), 0);
}

TEST_F(PlaybackControllerTest, KillAllCompletesAndEndsEveryController)
{
    PlaybackController* c = Make(10.0f);
    Record(c);
    c->Play();
    // No update runs before the check, so KillAll must process completion and end itself instead
    // of leaving them pending.
    PlaybackController::KillAll();
    EXPECT_EQ(mLog, (Log{"play state", "completion", "play state", "end"}));
    EXPECT_NE(c->mFlags & ePlaybackEnded, 0u);
}

TEST_F(PlaybackControllerTest, WhatAControllerPlaysGoesWithIt)
{
    struct Played {
        explicit Played(bool* gone) : mpGone(gone) {}
        ~Played() { *mpGone = true; }
        bool* mpGone;
    };
    bool gone = false;
    // Made without Make, so nothing references it and the next pass deletes it together with the
    // attached object, whose destructor sets the flag.
    auto* c = new PlaybackController();
    c->AddObjData(new Played(&gone), Symbol());
    PlaybackController::UpdateAll(0.0f, 0.0f);
    EXPECT_TRUE(gone);
}

TEST_F(PlaybackControllerTest, LettingGoOfAScriptReferenceEndsOnlyEndlessControllers)
{
    struct Case {
        const char* mName;
        uint32_t mFlags;
        bool mEnded;
    };
    // A looping or paused controller would not reach an end unaided, so losing its script
    // reference ends it and reports a possible leak. Drifting or fading out exempts a looping one,
    // and a controller that plays once is left to run out.
    const Case cases[] = {
        {"playing and looping", ePlaybackLooping, true},
        {"paused", ePlaybackPaused, true},
        {"looping but drifting", ePlaybackLooping | ePlaybackDrift, false},
        {"looping but fading out", ePlaybackLooping | ePlaybackFadingOut, false},
        {"playing once", 0, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        ConsoleCaptureBase console;
        PlaybackController* c = Make(10.0f);
        c->Play();
        c->mFlags |= test.mFlags;
        c->ScriptLock();
        c->ScriptUnlock();
        EXPECT_EQ(c->mFlags & ePlaybackScriptReferenced, 0u);
        EXPECT_EQ((c->mFlags & ePlaybackEnded) != 0, test.mEnded);
        EXPECT_EQ(console.Count("Possibly leaked playback controller"), test.mEnded ? 1 : 0);
    }
}

// Stands for a scene: the scene layer is above this one, so the test
// installs the time-scale reader itself.
struct ScaledScene : WeakPointerID {
    float mTimeScale = 1.0f;
};

// The time-scale reader is a static shared by all controllers. It is replaced for the lifetime of
// this object and then put back, so other tests find the reader they had.
class SceneLink {
public:
    SceneLink()
    {
        mpPrevious = PlaybackController::spSceneTimeScale;
        // The cast relies on the test binding only ScaledScene objects while this reader is
        // installed.
        PlaybackController::spSceneTimeScale = [](WeakPointerID* scene) {
            return static_cast<ScaledScene*>(scene)->mTimeScale;
        };
    }
    ~SceneLink() { PlaybackController::spSceneTimeScale = mpPrevious; }

private:
    float (*mpPrevious)(WeakPointerID*);
};

TEST_F(PlaybackControllerTest, TheRootsSceneScalesTheWholeTree)
{
    SceneLink link;
    PlaybackController* root = Make(10.0f);
    PlaybackController* child = Make(10.0f);
    child->SetParent(Ptr<PlaybackController>(root));
    // Held by pointer so that the scene can be destroyed in the middle of the test, while the
    // controllers still refer to it.
    auto scene = std::make_unique<ScaledScene>();
    scene->mTimeScale = 0.5f;
    // The scene is bound through the child but stored in the root, so the child's own mScene stays
    // empty and its lookup goes by way of the root.
    child->BindScene(scene.get());
    EXPECT_EQ(root->GetSceneObject(), scene.get()) << "bound to the root";
    EXPECT_EQ(child->GetSceneObject(), scene.get());
    EXPECT_EQ(child->mScene.Get(), nullptr);
    EXPECT_EQ(root->GetEffectiveTimeScale(), 0.5f);
    EXPECT_EQ(child->GetEffectiveTimeScale(), 1.0f) << "its own binding only";

    child->Play();
    PlaybackController::UpdateAll(0.1f, 0.1f);
    PlaybackController::UpdateAll(1.0f, 1.0f);
    // The first update only starts the child. The second moves it by 1.0 times the root's scale of
    // 0.5, although the child's own effective scale is 1.
    EXPECT_FLOAT_EQ(child->mTime, 0.5f);

    scene.reset();
    EXPECT_EQ(child->GetSceneObject(), nullptr) << "a deleted scene is unbound";
    PlaybackController::UpdateAll(1.0f, 1.0f);
    // With the scene gone the full step counts again: 0.5 + 1.0 = 1.5.
    EXPECT_FLOAT_EQ(child->mTime, 1.5f);
}

TEST_F(PlaybackControllerTest, LockedResourcesAreReleasedOnceWithTheController)
{
    ObjCacheMgr cache;
    HandleObjectInfo* first = cache.FindOrAddCachedObject(String("first.anm"), MetaClassDescriptionStore<Animation>::Get());
    HandleObjectInfo* second = cache.FindOrAddCachedObject(String("second.anm"), MetaClassDescriptionStore<Animation>::Get());
    ASSERT_TRUE(first != nullptr && second != nullptr && first != second);
    // No Ptr holds this controller, so it lives only until the next frame pass. The test runs none
    // before it has finished with the pointer.
    auto* c = new PlaybackController();
    c->AddResource(first);
    c->AddResource(second);
    c->AddResource(first);
    // Each AddResource takes its own lock, even for a resource already added, and the single
    // release below gives both locks back.
    EXPECT_EQ(first->GetLockCount(), 2);
    EXPECT_EQ(second->GetLockCount(), 1);
    c->ReleaseResources();
    EXPECT_EQ(first->GetLockCount(), 0);
    c->ReleaseResources();
    EXPECT_EQ(first->GetLockCount(), 0) << "released only once";

    c->AddResource(second);
    EXPECT_EQ(second->GetLockCount(), 1);
    // This pass deletes the controller while the cache is still in scope, so the record can be
    // read afterwards.
    PlaybackController::UpdateAll(0.0f, 0.0f);
    EXPECT_EQ(second->GetLockCount(), 0) << "deleting the controller releases what it kept";
}

} // namespace
