// Moods on agents: each agent's stack of acting statuses. A new mood fades
// its idle in over the transition time of the groups it leaves and enters
// while the old one keeps playing at full weight; once fully in, the old idle
// fades out over 0.01 s and its status ends, and the new one drops to the
// base priority. Checked frame by frame against the transition rules.
#include "SceneTestSupport.h"
#include "support/ConsoleCapture.h"

#include "anim/PlaybackController.h"
#include "scene/Agent.h"
#include "scene/PaletteClassStatus.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Status = ActingPaletteClass::PaletteClassStatus;

// Drives one agent's moods through fixed 0.05 s frames and compares the status stack, priorities
// and controller contributions with expected values. The fixture builds an agent, a style guide
// and three classes whose groups differ in idle and transition time. A test starts a mood with
// Play, advances time with Frame and looks at the result through Stack. The pointers from Stack
// are borrowed, so they may be used only while their status is still on the stack.
constexpr float kFrame = 0.05f;

class PaletteClassStatusTest : public SceneTest::Fixture {
protected:
    void SetUp() override
    {
        SceneTest::Fixture::SetUp();
        mpScene = MakeScene("yard.scene");
        mpFigure = Agent::Create("Figure", mpScene);
        // The agent needs a property set of its own, since the tests read the current "Talking
        // Idle" back from it.
        mpFigure->mhProps = Handle<PropertySet>(mCache->AddCachedObject<PropertySet>("figure.prop", new PropertySet()));
        for (const char* name : {"calm_idle.anm", "angry_idle.anm", "sad_idle.anm"}) {
            auto* idle = new Animation();
            idle->mLength = 2.0f;
            mCache->AddCachedObject<Animation>(name, idle);
        }
        // The guide is owned here as a raw pointer and holds the classes in the order added: calm
        // 0, angry 1, sad 2. A negative transition time leaves a group without a time of its own.
        mpGuide = new StyleGuide();
        mpCalm = AddClass("calm", "calm_idle.anm", -1.0f);
        mpAngry = AddClass("angry", "angry_idle.anm", 0.2f);
        mpSad = AddClass("sad", "sad_idle.anm", -1.0f);
    }
    void TearDown() override
    {
        // Teardown goes from users to what they use: statuses go before the guide whose classes
        // they play, and controllers are killed and deleted before the agent.
        ActingPaletteClass::ClearAllStatuses();
        delete mpGuide;
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        Agent::Delete(mpFigure);
        SceneTest::Fixture::TearDown();
    }

    // The class is created together with a default group, which is why the group can be filled in
    // without a null check. The talking idle's name comes from the class name, "calm" giving
    // "calm_talk.anm"; SetUp caches no animation under it, as the tests compare just the name.
    ActingPaletteClass* AddClass(const char* name, const char* idle, float transition)
    {
        ActingPaletteClass* paletteClass = mpGuide->AddPaletteClass(true);
        paletteClass->mName = name;
        ActingPaletteGroup* group = paletteClass->GetDefaultPaletteGroup();
        group->mIdle.SetFromString(idle);
        group->mTalkingIdle.SetFromString(String(name) + String("_talk.anm"));
        group->mIdleTransitionTimeOverride = transition;
        return paletteClass;
    }

    // The class is passed directly, so the style guide handle stays empty. The last argument is
    // the key that StopStatusesWithKey matches. The result is false when the request is refused,
    // as for a class that already runs or one without groups.
    bool Play(ActingPaletteClass* paletteClass)
    {
        return ActingPaletteClass::PlayPaletteClass("Figure", Handle<StyleGuide>(), paletteClass, false, -1, -1);
    }

    // Controllers advance first, so the periodic updates after them see this frame's
    // contributions. Swapping the two would shift the frame numbers the tests count.
    static void Frame()
    {
        PlaybackController::UpdateAll(kFrame, kFrame);
        Periodic::UpdateAll();
    }

    // Oldest status first, newest last. An agent without a stack gives an empty vector, so callers
    // need not tell the two cases apart.
    std::vector<Status*> Stack()
    {
        std::vector<Status*> out;
        if (auto* stack = PaletteClassRuntime::FindStack("Figure"))
            for (int i = 0; i < stack->GetSize(); ++i)
                out.push_back((*stack)[i].Get());
        return out;
    }

    Scene* mpScene = nullptr;
    Ptr<Agent> mpFigure;
    StyleGuide* mpGuide = nullptr;
    ActingPaletteClass* mpCalm = nullptr;
    ActingPaletteClass* mpAngry = nullptr;
    ActingPaletteClass* mpSad = nullptr;
};

TEST_F(PaletteClassStatusTest, TransitionTimesFollowTheGroupsLeftAndEntered)
{
    ActingPaletteGroup plain;
    ActingPaletteGroup quick;
    quick.mIdleTransitionTimeOverride = 0.2f;
    // A time on either side replaces the default of 0.5 s, whichever side it is on and whether the
    // other group is null or just has no time.
    const struct {
        const ActingPaletteGroup* mFrom;
        const ActingPaletteGroup* mTo;
        float mSeconds;
    } kCases[] = {
        {nullptr, nullptr, 0.5f}, {nullptr, &quick, 0.2f}, {&quick, nullptr, 0.2f},
        {&plain, &quick, 0.2f},   {&quick, &plain, 0.2f},  {&plain, &plain, 0.5f},
    };
    for (const auto& c : kCases)
        EXPECT_FLOAT_EQ(ActingPaletteClass::GetTransitionTime(c.mFrom, c.mTo), c.mSeconds);
}

TEST_F(PaletteClassStatusTest, AMoodChangeCrossFadesByTheTransitionRules)
{
    ASSERT_TRUE(Play(mpCalm));
    // Calm has no time of its own, so it takes 0.5 s to fade in. With the first frame at weight 0,
    // frame 11 reaches 10 * 0.05 = 0.5 s, and the twelfth is a margin.
    for (int i = 0; i < 12; ++i)
        Frame();
    ASSERT_EQ(Stack().size(), 1u);
    Status* calm = Stack()[0];
    EXPECT_EQ(calm->mState, Status::eActive);
    EXPECT_EQ(calm->mPriority, -600);
    AnimOrChore talking;
    ASSERT_TRUE(mpFigure->GetProps()->GetKeyValue<AnimOrChore>(Symbol("Talking Idle"), &talking, true));
    EXPECT_EQ(talking.GetName(), "calm_talk.anm");
    EXPECT_FALSE(Play(mpCalm)) << "the same class and group run already";

    // Into "angry" (its group's own 0.2 s): fade-in, then the old idle's
    // 0.01 s fade-out, then the old status ends.
    ASSERT_TRUE(Play(mpAngry));
    ASSERT_EQ(Stack().size(), 2u);
    Status* angry = Stack()[1];
    // The incoming mood sits one step above the base of -600 while it fades in, and its controller
    // carries the same priority as the status.
    EXPECT_EQ(angry->mPriority, -599);
    EXPECT_EQ(angry->mpController->mPriority, -599);
    // Taken before any frame runs, because the calm status is deleted during the loop and could no
    // longer be asked for its controller.
    PlaybackController* calmController = calm->mpController.Get();
    ASSERT_NE(calmController, nullptr);
    // With 0.05 s frames the expected weights of frames 1 to 5 are 0, 0.25, 0.5, 0.75 and 1, and
    // stay at 1 after that.
    const float kIn = 0.2f;
    // A controller's fade starts on the frame after the call.
    auto expectedIn = [&](int frame) { return std::min(1.0f, (frame - 1) * kFrame / kIn); };
    int calmEndFrame = 0;
    for (int frame = 1; frame <= 10; ++frame) {
        Frame();
        SCOPED_TRACE(frame);
        EXPECT_NEAR(angry->mpController->mContribution, expectedIn(frame), 1e-4f);
        // Two entries mean calm is still alive. State and old weight are checked only before full
        // weight, since frame 5 is where the handover begins.
        if (Stack().size() == 2u) {
            EXPECT_EQ(angry->mPriority, -599);
            if (expectedIn(frame) < 1.0f) {
                EXPECT_EQ(angry->mState, Status::eTransitioningIn);
                EXPECT_NEAR(calmController->mContribution, 1.0f, 1e-6f) << "the old idle stays in";
            }
        } else if (calmEndFrame == 0) {
            // Keeps the first frame with calm gone; 0 stands for not yet.
            calmEndFrame = frame;
        }
    }
    // Fully in at frame 5; the old idle's 0.01 s fade-out ends within the
    // next frame, where its status stops and the monitor purges it.
    EXPECT_EQ(calmEndFrame, 6);
    const bool calmFinished = calmEndFrame != 0;
    EXPECT_TRUE(calmFinished);
    EXPECT_EQ(angry->mState, Status::eActive);
    EXPECT_EQ(angry->mPriority, -600);
    EXPECT_EQ(angry->mpController->mPriority, -600);
    // The link to the old status must be cleared, as that status has been deleted.
    EXPECT_EQ(angry->mpPrevious, nullptr);
    ASSERT_EQ(Stack().size(), 1u) << "the monitor deleted the finished status";
    ASSERT_TRUE(mpFigure->GetProps()->GetKeyValue<AnimOrChore>(Symbol("Talking Idle"), &talking, true));
    EXPECT_EQ(talking.GetName(), "angry_talk.anm");

    // Into "sad": the group left (angry, 0.2 s) decides, as sad has none.
    ASSERT_TRUE(Play(mpSad));
    Status* sad = Stack()[1];
    // The third frame tells the two times apart: 2 * 0.05 / 0.2 gives 0.5, where the default of
    // 0.5 s would give 0.2.
    for (int frame = 1; frame <= 3; ++frame) {
        Frame();
        EXPECT_NEAR(sad->mpController->mContribution, std::min(1.0f, (frame - 1) * kFrame / 0.2f), 1e-4f);
    }
}

TEST_F(PaletteClassStatusTest, AnInstantClassAndEndingAndClearing)
{
    mpAngry->mInstantChange = true;
    ASSERT_TRUE(Play(mpCalm));
    for (int i = 0; i < 12; ++i)
        Frame();
    ASSERT_TRUE(Play(mpAngry));
    Status* angry = Stack().back();
    // The first frame only starts the fade and the second brings it fully in. With angry's 0.2 s
    // the weight would be just 0.25 by then.
    Frame();
    Frame();
    EXPECT_EQ(angry->mState, Status::eActive) << "fully in on the fade's first frame";
    Frame();
    EXPECT_EQ(Stack().size(), 1u);

    // A null class ends the current mood over its group's time.
    ASSERT_TRUE(Play(nullptr));
    EXPECT_EQ(angry->mState, Status::eTransitioningOut);
    // A 0.2 s fade-out that starts on the first frame is done by the fifth, which leaves one frame
    // for the purge.
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_TRUE(Stack().empty());
    Status* none = nullptr;
    EXPECT_FALSE(ActingPaletteClass::GetCurrentStatus("Figure", none));

    ASSERT_TRUE(Play(mpSad));
    ASSERT_TRUE(ActingPaletteClass::PlayIdle("Figure", AnimOrChore(), false, -1));
    // Clearing empties the stack at once, with no frame in between, even with an idle played over
    // a mood.
    ActingPaletteClass::ClearAllStatuses();
    EXPECT_TRUE(Stack().empty());
}

TEST_F(PaletteClassStatusTest, StatusesOfAKeyStopAndDestroyingAClassDropsItsStatuses)
{
    // Started with key 7, so stopping key 3 must leave it alone. Stopping a matching key takes
    // effect without a frame.
    ASSERT_TRUE(ActingPaletteClass::PlayPaletteClass("Figure", Handle<StyleGuide>(), mpCalm, false, -1, 7));
    ActingPaletteClass::StopStatusesWithKey(3);
    EXPECT_EQ(Stack().size(), 1u);
    ActingPaletteClass::StopStatusesWithKey(7);
    EXPECT_TRUE(Stack().empty());

    ASSERT_TRUE(Play(mpSad));
    ASSERT_EQ(Stack().size(), 1u);
    // Sad is the third class added, hence index 2. It leaves the guide's list before it is
    // deleted, so that TearDown does not delete the guide with a dead entry in it.
    mpGuide->mPaletteClassPtrs.RemoveElement(2);
    delete mpSad;
    mpSad = nullptr;
    EXPECT_TRUE(Stack().empty());
}

TEST_F(PaletteClassStatusTest, AClassWithoutGroupsIsRefused)
{
    // As a style file may store a class: no group, so no default group.
    ActingPaletteClass* empty = AddClass("empty", "calm_idle.anm", -1.0f);
    // AddClass has made a default group, so the groups are deleted through their pointers first
    // and the dead entries are cleared from the array afterwards.
    for (int i = 0; i < empty->mPaletteGroupPtrs.GetSize(); ++i)
        delete empty->mPaletteGroupPtrs[i].Get();
    empty->mPaletteGroupPtrs.ClearElements();
    EXPECT_FALSE(Play(empty)) << "no current status";
    EXPECT_TRUE(Stack().empty());
    ASSERT_TRUE(Play(mpCalm));
    EXPECT_FALSE(Play(empty)) << "over a current status";
    // The refusal must not disturb the mood that runs: calm is still the one entry.
    EXPECT_EQ(Stack().size(), 1u);
}

TEST_F(PaletteClassStatusTest, AnIdleForAMissingAgentIsReported)
{
    ConsoleCaptureBase console;
    AnimOrChore idle;
    idle.SetFromString("calm_idle.anm");
    // Statuses are filed by agent name, so the call succeeds and leaves a status even though no
    // agent has that name. With no controller to fade in, it is active at once.
    ASSERT_TRUE(ActingPaletteClass::PlayIdle("Nobody", idle, false, -1));
    EXPECT_TRUE(console.Has("ActingPaletteClass::PaletteClassStatus::TransitionIn::local::Play Error, unable to find "
                            "agent: Nobody"));
    Status* status = nullptr;
    ASSERT_TRUE(ActingPaletteClass::GetCurrentStatus("Nobody", status));
    EXPECT_EQ(status->mState, Status::eActive);
    EXPECT_EQ(status->mpController.Get(), nullptr);
}

} // namespace
