// Footsteps: an agent deriving from "module_footsteps.prop" plays the next
// of its sounds each time a watched foot comes down below the minimum
// height, and counts the next step of that foot only after it rose above
// the maximum; with a walk animator, only while the walk is nearly faded in.
#include "CameraTestSupport.h"

#include "anim/PlaybackController.h"
#include "scene/ChoreInst.h"
#include "scene/FootSteps.h"
#include "scene/GameClock.h"
#include "scene/WalkAnimator.h"
#include "sound/SoundData.h"

#include <iterator>
#include <string>
#include <vector>

namespace {

// One record per sound start. The volume is the contribution the sound's controller had at that
// moment.
struct Played {
    std::string mName;
    float mVolume;
};
// At namespace scope because the hook that fills it captures nothing and so cannot reach the
// fixture. AddModuleSets empties it, so counts start from zero.
std::vector<Played> sPlayed;

class FootStepsTest : public CameraTest::Fixture {
protected:
    void AddModuleSets() override
    {
        mStepsModule = CacheProps("module_footsteps.prop");
        FootSteps::CreateModuleProps(*mStepsModule.Get());
        mWalkModule = CacheProps("module_walk_animator.prop");
        WalkAnimator::CreateModuleProps(*mWalkModule.Get());
        mWalkerSet = CacheProps("walker.prop");
        // With both modules as parents, one agent made from this set has a FootSteps and a
        // WalkAnimator for the tests to find.
        mWalkerSet.Get()->AddParent(mStepsModule, false);
        mWalkerSet.Get()->AddParent(mWalkModule, false);
        // "b.wav" is left out on purpose: the first test names it to see a missing sound passed
        // over.
        for (const char* name : {"a.wav", "c.wav"}) {
            auto* sound = new SoundData();
            sound->mName = name;
            // No file behind it: nothing to open.
            sound->mFlags |= SoundData::eFlagKeepBackEnd;
            mCache->AddCachedObject<SoundData>(String(name), sound);
        }
        // The hook is static and outlives the test, so the old one is kept for TearDown to put
        // back.
        mSaved = ChoreAgentInst::spAddSound;
        // Stands in for real sound playback: it records the start and returns true.
        ChoreAgentInst::spAddSound = [](const HandleBase& sound, PlaybackController* controller,
                                        AnimationValueInterfaceBase*, AnimationValueInterfaceBase*) {
            sPlayed.push_back({sound.GetObjectName().c_str(), controller->mContribution});
            return true;
        };
        sPlayed.clear();
    }
    void TearDown() override
    {
        ChoreAgentInst::spAddSound = mSaved;
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        mStepsModule.Clear();
        mWalkModule.Clear();
        mWalkerSet.Clear();
        // The clock is global too; a frame time left by Step would otherwise carry over.
        GameClock::Set(0.0f, 0.0f);
        mFoot = nullptr;
        CameraTest::Fixture::TearDown();
    }

    // An agent with one foot node, "foot", at the given height.
    Agent* MakeWalker(float footHeight)
    {
        // The agent stands 1 above the world's origin, so a foot at 0.04 is at 1.04 in the world.
        // Steps are counted only if heights are measured in the agent's frame.
        Agent* agent = mScene->CreateAgent("walker", mWalkerSet, Vector3(2.0f, 1.0f, 0.0f), Quaternion(), false).Get();
        mFoot = Node::Create();
        mFoot->mName = Symbol("foot");
        mFoot->SetAgent(agent);
        mFoot->AttachTo(agent->mpNode.Get(), false);
        mFoot->SetLocalPosition(Vector3(0.1f, footHeight, 0.0f));
        return agent;
    }
    // The tests call this after MakeWalker, so the node named "foot" already exists when the list
    // is set.
    void Feet(Agent* agent, std::initializer_list<const char*> names)
    {
        DCArray<String> list;
        for (const char* name : names)
            list.Add(String(name));
        SetKey(agent, "Footsteps - Foot Nodes", list);
    }
    void Sounds(Agent* agent, std::initializer_list<const char*> names)
    {
        DCArray<Handle<SoundData>> list;
        for (const char* name : names)
            list.Add(Handle<SoundData>(String(name)));
        SetKey(agent, "Footsteps - Sound files", list);
    }
    // One frame with the foot at the height.
    void Step(float height, float dt = 1.0f / 30.0f)
    {
        // The foot moves before the update, so the update judges this frame's height. The agent is
        // looked up by name, so MakeWalker must have run.
        mFoot->SetLocalPosition(Vector3(0.1f, height, 0.0f));
        GameClock::Set(0.0f, dt);
        FootSteps::Find(Agent::FindAgent(Symbol("walker")))->Update();
    }
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const Played& played : sPlayed)
            names.push_back(played.mName);
        return names;
    }

    Handle<PropertySet> mStepsModule;
    Handle<PropertySet> mWalkModule;
    Handle<PropertySet> mWalkerSet;
    Ptr<Node> mFoot;
    decltype(ChoreAgentInst::spAddSound) mSaved = nullptr;
};

TEST_F(FootStepsTest, AFootThatComesDownPlaysTheNextSoundInTurn)
{
    Agent* agent = MakeWalker(0.3f);
    // The set also brings a walk animator, and no walk plays here; with the key on, the feet would
    // stay frozen.
    SetKey(agent, "Footsteps - Use Walk Animator", false);
    Sounds(agent, {"a.wav", "b.wav", "c.wav"});
    Feet(agent, {"foot", "no such node"});
    FootSteps* steps = FootSteps::Find(agent);
    ASSERT_NE(steps, nullptr);
    ASSERT_EQ(steps->mMonitors.size(), 1u) << "a name the agent lacks gets no monitor";
    EXPECT_EQ(steps->mVolumeAdjust, 0.9f);

    // Heights in the agent's frame; "b.wav" cannot be had and is skipped.
    struct Row {
        const char* what;
        float height;
        float dt;
        // Total of sounds since the test began, not those of this frame.
        size_t sounds;
    };
    // The rows depend on their order, as each starts from the foot state the last one left. They
    // place the default minimum between 0.04 and 0.06 and the maximum between 0.07 and 0.08.
    const Row rows[] = {
        {"raised", 0.3f, 1.0f / 30.0f, 0},
        {"a dip between the heights is no step", 0.06f, 1.0f / 30.0f, 0},
        {"below the minimum: a step", 0.04f, 1.0f / 30.0f, 1},
        {"still down: nothing", 0.0f, 1.0f / 30.0f, 1},
        {"between the heights: still down", 0.07f, 1.0f / 30.0f, 1},
        {"a zero frame time changes nothing", 0.3f, 0.0f, 1},
        {"so the foot is still down", 0.01f, 1.0f / 30.0f, 1},
        {"above the maximum: raised", 0.08f, 1.0f / 30.0f, 1},
        {"down again: the next sound", 0.02f, 1.0f / 30.0f, 2},
        {"up", 0.5f, 1.0f / 30.0f, 2},
        {"down: back to the first", 0.02f, 1.0f / 30.0f, 3},
    };
    for (const Row& row : rows) {
        Step(row.height, row.dt);
        EXPECT_EQ(sPlayed.size(), row.sounds) << row.what;
    }
    // Three steps over three names: "a.wav", then "b.wav" skipped for "c.wav", then round to
    // "a.wav".
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.wav", "c.wav", "a.wav"}));
    for (const Played& played : sPlayed)
        EXPECT_EQ(played.mVolume, 0.9f);
}

TEST_F(FootStepsTest, WithTheMinimumAboveTheMaximumADownFootBetweenThemStepsEveryFrame)
{
    Agent* agent = MakeWalker(0.3f);
    SetKey(agent, "Footsteps - Use Walk Animator", false);
    Sounds(agent, {"a.wav", "c.wav"});
    Feet(agent, {"foot"});
    SetKey(agent, "Footsteps - Min Height", 0.2f);
    SetKey(agent, "Footsteps - Max Height", 0.1f);
    // Raised above both; then between them: below the minimum, a step; still
    // there, above the maximum it rises and comes down again at once.
    const float heights[] = {0.3f, 0.15f, 0.15f, 0.15f};
    // Running totals: each frame after the first adds one step.
    const size_t sounds[] = {0, 1, 2, 3};
    for (size_t i = 0; i < std::size(heights); ++i) {
        Step(heights[i]);
        EXPECT_EQ(sPlayed.size(), sounds[i]) << "frame " << i;
    }
}

TEST_F(FootStepsTest, WithAWalkAnimatorOnlyANearlyFadedInWalkSteps)
{
    Agent* agent = MakeWalker(0.3f);
    Sounds(agent, {"a.wav"});
    // Differs from the default 0.9, so the volume checked at the end must come from this key.
    SetKey(agent, "Footsteps - Volume Adjust", 0.4f);
    Feet(agent, {"foot"});
    WalkAnimator* animator = WalkAnimator::Find(agent);
    ASSERT_NE(animator, nullptr);

    // No forward animation: contribution 0, the feet are frozen.
    Step(0.0f);
    EXPECT_TRUE(sPlayed.empty());
    // The foot is at 0 but not marked as down; otherwise the later frame at the same height would
    // count no step.
    EXPECT_FALSE(FootSteps::Find(agent)->mMonitors[0].mbDown);

    animator->mpForwardController = Ptr<PlaybackController>(new PlaybackController());
    // Just under the limit: 0.89 still plays nothing, while 0.9 below is enough.
    animator->mpForwardController->SetContribution(0.89f);
    Step(0.0f);
    EXPECT_TRUE(sPlayed.empty());
    animator->mpForwardController->SetContribution(0.9f);
    Step(0.0f);
    ASSERT_EQ(sPlayed.size(), 1u);
    // The walk's contribution only gates the step and does not scale the volume: 0.4 times 0.9
    // would give 0.36.
    EXPECT_EQ(sPlayed[0].mVolume, 0.4f);
    // Drops the animator's reference, so that it does not keep the controller alive when TearDown
    // deletes the unreferenced ones.
    animator->mpForwardController = nullptr;
}

} // namespace
