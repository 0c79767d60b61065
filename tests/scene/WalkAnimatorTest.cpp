// The walk animator: an agent deriving from "module_walk_animator.prop"
// plays its forward animation at the speed it really moves, fading in and
// out; its idle and eye slots start from their keys; a path mover walking
// the agent measures its speed from the same forward animation and turns
// by the animator's damping.
#include "CameraTestSupport.h"

#include "anim/ChoreDescriptions.h"
#include "anim/PlaybackController.h"
#include "anim/SingleValue.h"
#include "core/Periodic.h"
#include "scene/AnimationManager.h"
#include "scene/GameClock.h"
#include "scene/Mover.h"
#include "scene/PathMover.h"
#include "scene/WalkAnimator.h"
#include "scene/WalkBoxesDescriptions.h"
#include "support/ConsoleCapture.h"

#include <cmath>

namespace {

// An animation of length 2 whose "relativeNode" moves forward at speed.
Animation* MakeWalk(float speed)
{
    auto* animation = new Animation();
    animation->mLength = 2.0f;
    auto* velocity = new SingleValue<Transform>();
    velocity->mName = Symbol("relativeNode");
    velocity->mValue = Transform{Quaternion(), Vector3(0.0f, 0.0f, speed)};
    animation->mValues.Add(Ptr<AnimationValueInterfaceBase>(velocity));
    return animation;
}

Quaternion Heading(float angle)
{
    return Quaternion(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f));
}

AnimOrChore Named(const char* name)
{
    AnimOrChore value;
    value.SetFromString(String(name));
    return value;
}

class WalkAnimatorTest : public CameraTest::Fixture {
protected:
    // The process-wide priorities as a start gives them.
    static constexpr int32_t kForwardPriority = -599;
    static constexpr int32_t kEyePriority = -598;

    void AddModuleSets() override
    {
        mWalkModule = CacheProps("module_walk_animator.prop");
        WalkAnimator::CreateModuleProps(*mWalkModule.Get());
        mCache->AddCachedObject<Animation>(String("walk.anm"), MakeWalk(1.5f));
        auto* idle = new Animation();
        idle->mLength = 4.0f;
        mCache->AddCachedObject<Animation>(String("idle.anm"), idle);
    }
    void TearDown() override
    {
        // Ended controllers let go of the resources they played.
        for (WalkAnimator* animator = WalkAnimator::GetAll().GetHead(); animator != nullptr;
             animator = LinkedList<WalkAnimator, 0>::GetNext(animator))
            animator->KillControllers();
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        mWalkModule.Clear();
        GameClock::SetTimeScale(1.0f);
        ObjCacheMgr::GetHooks().mpGetPreferencesRecord = nullptr;
        WalkAnimator::sForwardPriority = kForwardPriority;
        WalkAnimator::sEyePriority = kEyePriority;
        WalkAnimator::sPriorityFlags = 0;
        CameraTest::Fixture::TearDown();
    }
    Agent* MakeWalker(const char* name)
    {
        return mScene->CreateAgent(name, mWalkModule, Vector3(), Quaternion(), false).Get();
    }
    void Frame(float dt)
    {
        mTime += dt;
        GameClock::Set(mTime, dt);
        WalkAnimator::UpdateAll();
    }

    Handle<PropertySet> mWalkModule;
    float mTime = 0.0f;
};

TEST_F(WalkAnimatorTest, TheForwardAnimationFollowsTheMovement)
{
    Agent* agent = MakeWalker("walker");
    WalkAnimator* animator = WalkAnimator::Find(agent);
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator->mTurnDampen, 12.5f);
    EXPECT_EQ(animator->mIdleScaleMin, 0.85f);
    EXPECT_EQ(animator->mIdleScaleMax, 1.15f);

    SetKey(agent, "Walk Animation - Forward", Named("walk.anm"));
    PlaybackController* forward = animator->mpForwardController.Get();
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->mName, Symbol("walk.anm"));
    EXPECT_EQ(forward->mPriority, WalkAnimator::sForwardPriority);
    EXPECT_EQ(forward->mContribution, 0.0f);
    EXPECT_FALSE(forward->IsActive()) << "not played until the agent moves";
    ASSERT_NE(animator->mpRelativeNodeValue, nullptr);

    // Frames of 0.05 s; the animation walks 1.5 per second, fades take
    // 0.1 s. Each row: the step forward in the agent's frame, then the
    // forward controller's time, contribution and whether it is active.
    struct Row {
        const char* what;
        float step;
        float turn;
        float time;
        float contribution;
        bool active;
    };
    const Row rows[] = {
        {"start at twice the speed: fading in", 0.15f, 0.0f, 0.1f, 0.5f, true},
        {"steady, faded in", 0.15f, 0.0f, 0.2f, 1.0f, true},
        {"at the animation's own speed", 0.075f, 0.0f, 0.25f, 1.0f, true},
        {"stop: fading out, time kept", 0.0f, 0.0f, 0.25f, 0.5f, true},
        {"faded out", 0.0f, 0.0f, 0.25f, 0.0f, true},
        {"still at 0: stopped at time 0", 0.0f, 0.0f, 0.0f, 0.0f, false},
        {"turning on the spot is standing", 0.0f, 1.5707963f, 0.0f, 0.0f, false},
        {"walking backwards runs it backwards", -0.075f, 0.0f, 1.95f, 0.5f, true},
    };
    Vector3 position;
    float heading = 0.0f;
    for (const Row& row : rows) {
        heading += row.turn;
        const Quaternion rotation = Heading(heading);
        position = position + Quaternion::RotateVector(Vector3(0, 0, row.step), rotation);
        agent->mpNode->SetWorldPosition(position);
        agent->mpNode->SetWorldRotation(rotation);
        Frame(0.05f);
        EXPECT_NEAR(forward->mTime, row.time, 1e-5f) << row.what;
        EXPECT_NEAR(forward->mContribution, row.contribution, 1e-5f) << row.what;
        EXPECT_EQ(forward->IsActive(), row.active) << row.what;
    }

    // The minimum clamp: a slow walk plays the animation at its own rate.
    SetKey(agent, "Use Forward Scale Min Clamp", true);
    const float before = forward->mTime;
    position = position + Quaternion::RotateVector(Vector3(0, 0, 0.0375f), Heading(heading));
    agent->mpNode->SetWorldPosition(position);
    Frame(0.05f);
    EXPECT_NEAR(forward->mTime, before + 0.05f, 1e-5f);

    // A suppressed frame stops it at once.
    animator->SuppressWalk();
    position = position + Quaternion::RotateVector(Vector3(0, 0, 0.1f), Heading(heading));
    agent->mpNode->SetWorldPosition(position);
    Frame(0.05f);
    EXPECT_EQ(forward->mTime, 0.0f);
    EXPECT_FALSE(forward->IsActive());

    // "Walk Speed Scale" changes what is reported, not the playback.
    SetKey(agent, "Walk Speed Scale", 2.0f);
    EXPECT_NEAR(animator->GetForwardAnimVelocity().z, 3.0f, 1e-5f);
    EXPECT_FALSE(forward->IsActive()) << "left as it was";
}

TEST_F(WalkAnimatorTest, SlotsStartFromTheirKeysAndMissingOnesAreReported)
{
    Agent* agent = MakeWalker("Bob");
    WalkAnimator* animator = WalkAnimator::Find(agent);
    ASSERT_NE(animator, nullptr);
    SetKey(agent, "Idle Force Start", 2.0f);
    SetKey(agent, "Walk Animation - Idle", Named("idle.anm"));
    PlaybackController* idle = animator->mpIdleController.Get();
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->mTime, 2.0f);
    EXPECT_EQ(idle->mTimeScale, 1.0f);
    EXPECT_EQ(idle->mPriority, -1000);
    EXPECT_TRUE(idle->IsActive());
    SetKey(agent, "Walk Animation - Idle", Named("idle.anm"));
    EXPECT_EQ(animator->mpIdleController.Get(), idle) << "the same resource keeps its controller";

    ConsoleCaptureBase capture;
    SetKey(agent, "Walk Animation - Eyes", Named("Blink.anm"));
    EXPECT_EQ(animator->mpEyeController, nullptr);
    // Resource names are kept in lower case.
    EXPECT_TRUE(capture.Has("WalkAnimation - Can't find eye animation 'blink.anm for agent Bob'"));
}

TEST_F(WalkAnimatorTest, APathMoverWalksAtTheForwardAnimationsSpeedAndTurnsByItsDamping)
{
    auto* boxes = new WalkBoxes();
    boxes->AddTri({0, 0, 0}, {0, 0, 1}, {4, 0, 1}, false);
    boxes->AddTri({0, 0, 0}, {4, 0, 1}, {4, 0, 0}, false);
    const Handle<WalkBoxes> floor(mCache->AddCachedObject<WalkBoxes>(String("floor.wbox"), boxes));
    Agent* agent = MakeWalker("walker");
    agent->mpNode->SetWorldPosition(Vector3(0.2f, 0.0f, 0.5f));
    SetKey(agent, "Walk Animator - Walk Boxes", floor);
    SetKey(agent, "Walk Animation - Forward", Named("walk.anm"));
    SetKey(agent, "Turn Dampen", 25.0f);
    WalkAnimator* animator = WalkAnimator::Find(agent);

    PathMover* mover = PathMover::Of(agent);
    mover->SetAgent(Ptr<Agent>(agent));
    EXPECT_EQ(mover->mpWalkAnimator, animator);
    EXPECT_EQ(mover->mpForwardAnimation.Get(), animator->mpForwardAnimation);
    ASSERT_NE(mover->mpRelativeNodeValue, nullptr);

    // Facing +z, walking along +x: a frame of 0.02 s at the damping 25
    // turns half of the way.
    GameClock::Set(mTime, 0.02f);
    ASSERT_NE(mover->PathToPos({3.0f, 0.0f, 0.5f}), nullptr);
    auto frame = [&](float dt) {
        mTime += dt;
        GameClock::Set(mTime, dt);
        Mover::UpdateAll();
        Periodic::UpdateAll();
        WalkAnimator::UpdateAll();
    };
    frame(0.02f);
    const Vector3 f = Quaternion::RotateVector(Vector3(0, 0, 1), agent->mpNode->GetGlobalTransform().mRot);
    EXPECT_NEAR(std::atan2(f.x, f.z), 0.5f * 1.5707963f, 1e-4f);
    EXPECT_FLOAT_EQ(mover->mSpeed, 1.5f) << "the walk animation's speed";
    EXPECT_FLOAT_EQ(mover->mDistanceAlongPath, 0.03f);
    EXPECT_TRUE(animator->mpForwardController->IsActive()) << "the walk animator plays it while the agent moves";

    // A new forward animation reaches the mover.
    mCache->AddCachedObject<Animation>(String("run.anm"), MakeWalk(3.0f));
    SetKey(agent, "Walk Animation - Forward", Named("run.anm"));
    EXPECT_EQ(mover->mpForwardAnimation.Get(), animator->mpForwardAnimation);
    frame(0.02f);
    EXPECT_FLOAT_EQ(mover->mSpeed, 3.0f);
    mover->SetPath(nullptr);
}

// The frame time carries the game's time scale already; the walk animator
// applies it once more: at a scale of 2 a 0.025 s frame fades the walk in
// by 0.05 s of its 0.1 s. The walked time follows the distance alone.
TEST_F(WalkAnimatorTest, TheGameTimeScaleCountsOnceMoreInTheFades)
{
    Agent* agent = MakeWalker("walker");
    WalkAnimator* animator = WalkAnimator::Find(agent);
    ASSERT_NE(animator, nullptr);
    SetKey(agent, "Walk Animation - Forward", Named("walk.anm"));
    PlaybackController* forward = animator->mpForwardController.Get();
    ASSERT_NE(forward, nullptr);
    GameClock::SetTimeScale(2.0f);
    agent->mpNode->SetWorldPosition(Vector3(0.0f, 0.0f, 0.075f));
    Frame(0.025f);
    EXPECT_NEAR(forward->mContribution, 0.5f, 1e-5f);
    EXPECT_NEAR(forward->mTime, 0.05f, 1e-5f) << "0.075 walked at 1.5 per second of the walk";
}

// A chore that places its agent ("absoluteNode") makes the walk animator
// take the next movement for no walk: the jump to the chore's place.
TEST_F(WalkAnimatorTest, AChorePlacingTheAgentIsNoWalk)
{
    Agent* agent = MakeWalker("walker");
    WalkAnimator* animator = WalkAnimator::Find(agent);
    ASSERT_NE(animator, nullptr);
    SetKey(agent, "Walk Animation - Forward", Named("walk.anm"));
    auto* place = new Animation();
    place->mLength = 1.0f;
    auto* absolute = new SingleValue<Transform>();
    absolute->mName = Symbol("absoluteNode");
    absolute->mFlags = uint32_t(eAnimKindMover) << 24;
    absolute->mValue = Transform{Quaternion(), Vector3(3.0f, 0.0f, 3.0f)};
    place->mValues.Add(Ptr<AnimationValueInterfaceBase>(absolute));
    mCache->AddCachedObject<Animation>(String("place.anm"), place);
    auto* chore = new Chore();
    chore->mName = "place.chore";
    chore->mLength = 1.0f;
    ChoreResource* track = chore->AddResource();
    track->mResName = "place.anm";
    track->mResLength = 1.0f;
    track->mhObject.SetObjectByName(track->mResName, MetaClassDescriptionStore<Animation>::Get());
    chore->AddAgent()->mAgentName = "walker";
    chore->GetAgent(0)->AddResource(0);
    mCache->AddCachedObject<Chore>(String("place.chore"), chore);

    Ptr<PlaybackController> controller(new PlaybackController());
    Handle<Chore>(String("place.chore"))->CreateInstance(100, nullptr, controller.Get());
    EXPECT_FALSE(animator->mbSuppressWalk) << "not before the chore plays";
    controller->Play();
    EXPECT_TRUE(animator->mbSuppressWalk);
    mTime += 0.05f;
    GameClock::Set(mTime, 0.05f);
    Mover::UpdateAll();
    WalkAnimator::UpdateAll();
    EXPECT_NEAR(agent->mpNode->GetGlobalTransform().mTrans.x, 3.0f, 1e-5f) << "the chore placed the agent";
    EXPECT_FALSE(animator->mpForwardController->IsActive()) << "the jump was no walk";
    controller->Kill();
}

// Until the engine's first frame with time a stop-motion scene holds its
// agents where they stand, walkers excepted: an agent whose walk animator
// has a forward animation when its mover is made is placed at once. The
// forward animation itself never makes the mover: its root motion does not
// move the agent.
TEST_F(WalkAnimatorTest, AWalkerIsPlacedInAStopMotionSceneBeforeTimeRuns)
{
    Agent* walker = MakeWalker("walker");
    Agent* stander = MakeWalker("stander");
    SetKey(walker, "Walk Animation - Forward", Named("walk.anm"));
    ASSERT_NE(WalkAnimator::Find(walker)->mpForwardAnimation, nullptr);
    EXPECT_EQ(walker->mpNode->GetObjData<Mover>(Symbol()), nullptr) << "the forward slot binds no mover";

    auto* place = new Animation();
    place->mLength = 1.0f;
    auto* absolute = new SingleValue<Transform>();
    absolute->mName = Symbol("absoluteNode");
    absolute->mFlags = uint32_t(eAnimKindMover) << 24;
    absolute->mValue = Transform{Quaternion(), Vector3(3.0f, 0.0f, 3.0f)};
    place->mValues.Add(Ptr<AnimationValueInterfaceBase>(absolute));
    const Handle<Animation> placing(mCache->AddCachedObject<Animation>(String("place.anm"), place));
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(1.0f);
    controller->Play();
    for (Agent* agent : {walker, stander})
        AnimationManager::Get(*agent)->AddAnimation(controller.Get(), placing.Get(), AnimationManager::eTargetAll);
    EXPECT_EQ(Mover::Of(*walker)->mFlags & Mover::eWalkingAgent, Mover::eWalkingAgent);
    EXPECT_EQ(Mover::Of(*stander)->mFlags & Mover::eWalkingAgent, 0u);

    mScene->mSceneFlags |= Scene::eEnableStopMotion;
    GameClock::SetBeforeFirstPositiveFrame(true);
    GameClock::Set(0.0f, 0.0f);
    Mover::UpdateAll();
    GameClock::SetBeforeFirstPositiveFrame(false);
    EXPECT_NEAR(walker->mpNode->mLocalPos.x, 3.0f, 1e-5f) << "the walker is placed";
    EXPECT_NEAR(stander->mpNode->mLocalPos.x, 0.0f, 1e-5f) << "the agent without a walk is held";
    controller->Kill();
}

// A path walk runs at the walk priority, which the second priority scheme
// raises to -549; the talking idle fades over the preferred transition.
TEST_F(WalkAnimatorTest, PathWalksTakeTheWalkPriorityAndTheTalkingIdleThePreferredFade)
{
    auto* boxes = new WalkBoxes();
    boxes->AddTri({0, 0, 0}, {0, 0, 1}, {4, 0, 1}, false);
    const Handle<WalkBoxes> floor(mCache->AddCachedObject<WalkBoxes>(String("floor.wbox"), boxes));
    Agent* agent = MakeWalker("walker");
    agent->mpNode->SetWorldPosition(Vector3(0.2f, 0.0f, 0.5f));
    SetKey(agent, "Walk Animator - Walk Boxes", floor);
    PathMover* mover = PathMover::Of(agent);
    mover->SetAgent(Ptr<Agent>(agent));
    WalkAnimator::UsePrioritiesVer2();
    Ptr<PlaybackController> walk = mover->PathToPos({2.0f, 0.0f, 0.8f});
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->mPriority, -549);
    mover->SetPath(nullptr);

    static HandleObjectInfo* sPrefs = nullptr;
    auto* prefs = new PropertySet();
    const float transition = 0.5f;
    prefs->SetKeyValue(Symbol("Talking Idle Transition Time"), &transition, true);
    sPrefs = mCache->AddCachedObject<PropertySet>(String("prefs.prop"), prefs);
    mCache->AddCachedObject<Animation>(String("talk.anm"), new Animation());
    WalkAnimator* animator = WalkAnimator::Find(agent);
    struct Row {
        bool withPrefs;
        float fade;
    };
    for (const Row row : {Row{true, 0.5f}, Row{false, 0.1f}}) {
        SCOPED_TRACE(row.withPrefs);
        ObjCacheMgr::GetHooks().mpGetPreferencesRecord = row.withPrefs ? +[] { return sPrefs; } : nullptr;
        SetKey(agent, "Talking Idle", Named("idle.anm"));
        SetKey(agent, "Talking", true);
        Ptr<PlaybackController> first = animator->mpTalkController;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->mFadeDuration, row.fade) << "faded in";
        SetKey(agent, "Talking Idle", Named("talk.anm"));
        ASSERT_NE(animator->mpTalkController, first);
        EXPECT_EQ(animator->mpTalkController->mFadeDuration, row.fade) << "the new one fades in";
        EXPECT_EQ(first->mFadeDuration, row.fade) << "the old one fades out";
        SetKey(agent, "Talking", false);
    }
}

TEST_F(WalkAnimatorTest, AShadowAgentRidesOnTheAgentAndHidesWithItsAnimations)
{
    Handle<PropertySet> shadowProps = CacheProps("shadow.prop");
    Handle<PropertySet> eyeProps = CacheProps("eyes.prop");
    Agent* agent = MakeWalker("Guy");
    agent->mpNode->SetWorldPosition(Vector3(1.0f, 0.0f, 2.0f));
    WalkAnimator* animator = WalkAnimator::Find(agent);
    Handle<PropertySet> sceneProps = mScene->GetAgentSceneProps("Guy");
    ASSERT_NE(sceneProps.Get(), nullptr);
    bool hiddenStart = false;
    sceneProps->SetKeyValue<bool>(Symbol("Runtime: Visible"), &hiddenStart, true);

    SetKey(agent, "Shadow Properties", shadowProps);
    SetKey(agent, "Eye Look-At Properties", eyeProps);
    Agent* shadow = Agent::FindAgent(Symbol("Guy_shadow"));
    Agent* eyes = Agent::FindAgent(Symbol("obj_lookAtGuy"));
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(eyes, nullptr);
    EXPECT_EQ(animator->GetShadowAgent().Get(), shadow);
    // Offsets in the agent's frame: the shadow's default, the eyes' key.
    EXPECT_EQ(shadow->mpNode->mpParent, agent->mpNode.Get());
    EXPECT_TRUE(shadow->mpNode->GetGlobalTransform().mTrans == Vector3(1.0f, 0.001f, 2.0f));
    EXPECT_TRUE(eyes->mpNode->GetGlobalTransform().mTrans == Vector3(1.0f, 1.5f, 3.5f));
    bool visible = true;
    mScene->GetAgentSceneProps("Guy_shadow")->GetKeyValue<bool>(Symbol("Runtime: Visible"), &visible, true);
    EXPECT_FALSE(visible) << "copied from the agent's scene set";

    // Made once: a new value changes nothing.
    SetKey(agent, "Shadow Properties", CacheProps("other_shadow.prop"));
    EXPECT_EQ(Agent::FindAgent(Symbol("Guy_shadow")), shadow);

    // Hiding stops the idle where it is and hides the shadow; an idle set
    // meanwhile starts when the agent is shown again.
    SetKey(agent, "Walk Animation - Idle", Named("idle.anm"));
    PlaybackController* idle = animator->mpIdleController.Get();
    ASSERT_NE(idle, nullptr);
    agent->SetHidden(true);
    EXPECT_FALSE(idle->IsActive());
    EXPECT_TRUE(shadow->mbHidden);
    auto* other = new Animation();
    other->mLength = 3.0f;
    mCache->AddCachedObject<Animation>(String("idle2.anm"), other);
    SetKey(agent, "Walk Animation - Idle", Named("idle2.anm"));
    EXPECT_EQ(animator->mpIdleController, nullptr) << "dropped while hidden";
    agent->SetHidden(false);
    EXPECT_FALSE(shadow->mbHidden);
    ASSERT_NE(animator->mpIdleController, nullptr);
    EXPECT_EQ(animator->mpIdleController->mName, Symbol("idle2.anm"));
    EXPECT_TRUE(animator->mpIdleController->IsActive());
}

} // namespace
