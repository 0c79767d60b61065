// The navigation camera: a camera agent deriving from "module_nav_cam.prop"
// frames its target, orbits it, follows a camera animation or stands where a
// conversation puts it; it eases toward its goal by "NavCam - Dampen", stays
// still while its target is inside the trigger box, and snaps on a reset.
// Each frame here runs the cameras, then the movers that place the nodes.
#include "CameraTestSupport.h"

#include "anim/Chore.h"
#include "anim/PlaybackController.h"
#include "anim/SingleValue.h"
#include "meta/ObjCacheMgr.h"
#include "scene/GameClock.h"
#include "scene/Mover.h"
#include "scene/NavCam.h"
#include "support/ConsoleCapture.h"

#include <cmath>

namespace {

// The fixed step of each simulated frame. With a dampen of 5 it makes the easing fraction 5/30,
// one sixth of the remaining way.
constexpr float kFrame = 1.0f / 30.0f;

// The reference for a camera at one point looking at another. The two points must differ, because
// the direction is divided by its length.
Quaternion Facing(const Vector3& from, const Vector3& to)
{
    Vector3 d = to - from;
    d = d / d.Length();
    Quaternion q;
    q.SetDirection(d);
    return q;
}

// A turn about y, written with the half angle as quaternions need. A quarter turn gives y and w of
// about 0.707 and carries +z onto +x.
Quaternion Heading(float angle)
{
    return Quaternion(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f));
}

// The same rotation (q and -q) within tolerance.
::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b)
{
    // For unit quaternions the dot product is the cosine of half the angle between them, and its
    // absolute value removes the sign. A gap of 1e-5 from 1 allows about half a degree.
    if (std::fabs(std::fabs(Quaternion::Dot(a, b)) - 1.0f) < 1e-5f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

::testing::AssertionResult Near(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
{
    // Measures the distance between the points, not each axis by itself.
    if ((a - b).Length() < tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

// A camera animation whose "absoluteNode" holds one placement.
Animation* MakeTrack(const Transform& placement, bool withFieldOfView)
{
    // The track consists of a single constant value, so the placement is the same at whatever time
    // the animation is sampled, and tests need not account for playback time.
    auto* animation = new Animation();
    animation->mLength = 1.0f;
    auto* value = new SingleValue<Transform>();
    // The camera finds its placement track by this name. An animation without it is accepted but
    // reported, as the test with empty.anm shows.
    value->mName = Symbol("absoluteNode");
    value->mValue = placement;
    animation->mValues.Add(Ptr<AnimationValueInterfaceBase>(value));
    if (withFieldOfView) {
        auto* fov = new SingleValue<float>();
        fov->mName = Symbol("Field of View");
        // Deliberately unlike the 55 a test gives the camera, so the two sources of a field of
        // view can be told apart.
        fov->mValue = 40.0f;
        animation->mValues.Add(Ptr<AnimationValueInterfaceBase>(fov));
    }
    return animation;
}

// Builds the value of the "NavCam - Animation" key from a cached animation's file name.
AnimOrChore Named(const char* name)
{
    AnimOrChore value;
    value.SetFromString(String(name));
    return value;
}

// Wraps a plain number in the enumeration class, because the mode key holds that class and not an
// int.
NavCamEnumMode Mode(int32_t value)
{
    NavCamEnumMode mode;
    mode.mVal = value;
    return mode;
}

// Supplies the property sets and animations the tests share, and steps clock, cameras and movers
// together. Tests create agents, set keys, call Frame and then read where the nodes ended up.
class NavCamTest : public CameraTest::Fixture {
protected:
    void AddModuleSets() override
    {
        mNavModule = CacheProps("module_nav_cam.prop");
        // Fills the navigation module's set with its keys and defaults. Tests rely on these for
        // whatever they do not set, such as the look-at mode and the dampen of 5.
        NavCam::CreateModuleProps(*mNavModule.Get());
        mNavCameraSet = CacheProps("navcamera.prop");
        // The agent's set inherits from both modules: one makes it a camera, the other a
        // navigation camera.
        mNavCameraSet.Get()->AddParent(mModule, false);
        mNavCameraSet.Get()->AddParent(mNavModule, false);
        // Tests that follow the track repeat this placement as their expected value, so the copies
        // must be changed together.
        const Transform track{Heading(0.4f), Vector3(1.0f, 2.0f, -6.0f)};
        mCache->AddCachedObject<Animation>(String("track.anm"), MakeTrack(track, false));
        mCache->AddCachedObject<Animation>(String("zoom.anm"), MakeTrack(track, true));
        // Has no values at all, hence no placement track.
        mCache->AddCachedObject<Animation>(String("empty.anm"), new Animation());
    }
    void TearDown() override
    {
        // Controllers are global, so they are stopped and then released before the property sets
        // and the base fixture go away.
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        mNavModule.Clear();
        mNavCameraSet.Clear();
        // The clock is static too. Zeroing it keeps one test's time from reaching the next.
        GameClock::Set(0.0f, 0.0f);
        GameClock::SetAverageFrameTime(0.0f);
        CameraTest::Fixture::TearDown();
    }

    // A navigation camera agent, made the scene's current camera.
    Agent* MakeNavCamera(const char* name, const Vector3& at)
    {
        Agent* agent = mScene->CreateAgent(name, mNavCameraSet, at, Quaternion(), false).Get();
        // The camera pushed last is the current one, and a navigation camera moves its node only
        // while it is current.
        mScene->PushCamera(CameraOf(agent));
        return agent;
    }
    Agent* MakeTarget(const char* name, const Vector3& at)
    {
        return mScene->CreateAgent(name, mPlain, at, Quaternion(), false).Get();
    }
    void Frame()
    {
        // Time advances before anything runs, and the average frame time is set equal to the frame
        // time, so the expected easing is the same whichever of the two is used.
        mTime += kFrame;
        GameClock::Set(mTime, kFrame);
        GameClock::SetAverageFrameTime(kFrame);
        // Cameras work out their goals first and movers then place the nodes. In the opposite
        // order a node would show the previous frame's result.
        NavCam::UpdateAll();
        Mover::UpdateAll();
    }
    // Returns a reference into the node, so a test that needs the earlier placement after another
    // Frame must copy it first.
    static const Transform& Placed(Agent* agent) { return agent->mpNode->GetGlobalTransform(); }

    Handle<PropertySet> mNavModule;
    Handle<PropertySet> mNavCameraSet;
    // The test framework builds a new fixture for each test, so time starts from zero every time.
    float mTime = 0.0f;
};

TEST_F(NavCamTest, TheModuleKeysConfigureTheCamera)
{
    Agent* agent = MakeNavCamera("cam", Vector3());
    NavCam* camera = NavCam::Find(agent);
    ASSERT_NE(camera, nullptr);
    // No mode key has been set yet: this and the following values come from the module's defaults.
    EXPECT_EQ(camera->mMode.mVal, NavCamEnumMode::eLookAt);
    EXPECT_EQ(camera->mHorizontalTriggerPercentage, 0.4f);
    EXPECT_EQ(camera->mVerticalTriggerPercentage, 0.4f);
    EXPECT_TRUE(Near(camera->mTargetOffset, Vector3(0.0f, 0.0f, 0.5f)));
    EXPECT_EQ(camera->mTargetNodeName, "LookHere");
    EXPECT_EQ(camera->mDynamicConversationReferenceAgent, "cam_nav");
    EXPECT_EQ(camera->mDynamicConversationDistance, 2.0f);
    EXPECT_TRUE(camera->mbResetOnActivate);
    EXPECT_TRUE(camera->mbResetPending);
    ASSERT_NE(camera->mpController, nullptr);
    EXPECT_EQ(camera->mpController->mName, Symbol("cam - Internal NavCam controller"));
    EXPECT_EQ(camera->mpController->mPriority, -1000);

    // The orbit offset came before its limits: it waits for the first pass;
    // later offsets are clamped at once.
    EXPECT_EQ(camera->mOrbitFlags, uint32_t(NavCam::eOrbitMinSet | NavCam::eOrbitMaxSet));
    // Writes the waiting offset directly, with a radius below the lower limit, to show that the
    // first pass clamps it: -5 becomes 0.0001 while the angle 1 passes through.
    camera->mPendingOrbitPos = Polar(-5.0f, 1.0f, 1.0f);
    Frame();
    EXPECT_EQ(camera->mOrbitPos.mR, 0.0001f);
    EXPECT_EQ(camera->mOrbitPos.mTheta, 1.0f);
    SetKey(agent, "NavCam - Orbit Offset", Polar(50000.0f, 1.0f, 1.0f));
    // With both limits known, the key handler clamps at once and no frame is needed: 50000 is cut
    // to 9999.
    EXPECT_EQ(camera->mOrbitPos.mR, 9999.0f);
    SetKey(agent, "NavCam - Orbit Offset", Polar(0.00001f, 2.0f, 3.0f));
    EXPECT_EQ(camera->mOrbitPos.mR, 0.0001f);
    EXPECT_EQ(camera->mOrbitPos.mPhi, 3.0f);

    SetKey(agent, "NavCam - Mode", Mode(NavCamEnumMode::eOrbit));
    SetKey(agent, "NavCam - Animation Time", 0.25f);
    SetKey(agent, "NavCam - Always Active", true);
    EXPECT_EQ(camera->mMode.mVal, NavCamEnumMode::eOrbit);
    // The animation time is not kept in the camera but goes straight to its controller.
    EXPECT_EQ(camera->mpController->mTime, 0.25f);
    EXPECT_TRUE(camera->mbAlwaysActive);
}

TEST_F(NavCamTest, LookAtEasesTowardAMovedTargetAndRestsInsideTheTriggerBox)
{
    Agent* guy = MakeTarget("guy", Vector3());
    Agent* agent = MakeNavCamera("cam", Vector3(0.0f, 1.0f, -5.0f));
    // The camera holds the target by name, and the agent is looked up when the cameras are
    // updated.
    SetKey(agent, "NavCam - Target Agent", String("guy"));
    NavCam* camera = NavCam::Find(agent);
    const Vector3 home(0.0f, 1.0f, -5.0f);

    // The first pass resets: it snaps to face the look target (the target
    // plus its offset) and counts as settled.
    Frame();
    EXPECT_TRUE(Near(Placed(agent).mTrans, home));
    EXPECT_TRUE(SameRotation(Placed(agent).mRot, Facing(home, Vector3(0.0f, 0.0f, 0.5f))));
    EXPECT_FALSE(camera->mbMoving);

    // A small step keeps the target inside the box: nothing moves.
    guy->mpNode->SetWorldPosition(Vector3(0.2f, 0.0f, 0.0f));
    // Copied by value. The next check wants exactly this quaternion, without tolerance, because a
    // resting camera must not be recomputed even slightly.
    const Quaternion rested = Placed(agent).mRot;
    Frame();
    EXPECT_EQ(Placed(agent).mRot, rested);
    EXPECT_FALSE(camera->mbMoving);

    // Out of the box: each frame turns k = dampen × frame time of the way,
    // until less than 1.5 degrees remain.
    const Vector3 look(3.0f, 0.0f, 0.5f);
    guy->mpNode->SetWorldPosition(Vector3(3.0f, 0.0f, 0.0f));
    // The dampen key is not set here, so the module's 5 applies and k is 1/6. Each frame leaves
    // 5/6 of the angle.
    const float k = 5.0f * kFrame;
    const Quaternion goal = Facing(home, look);
    Quaternion expected = rested;
    int frames = 0;
    // The expected rotation is advanced alongside the camera, one step ahead of each Frame. The
    // turn starts at roughly 28 degrees, and 28 × (5/6)^n falls below 1.5 after about 17 frames.
    // The limit of 200 merely stops a camera that never settles.
    for (bool moving = true; moving && frames < 200; ++frames) {
        Quaternion next;
        Slerp(expected, goal, k, next);
        // The angle between two rotations is twice the arc cosine of their dot product, here
        // turned into degrees. Rounding can push the dot product slightly above 1, where acos
        // yields NaN, hence the min.
        const float remaining = 2.0f * std::acos(std::min(1.0f, Quaternion::Dot(next, goal))) * 57.2958f;
        // The frame that comes within 1.5 degrees still takes its eased step. It ends the motion
        // without jumping the rest of the way.
        moving = !(remaining < 1.5f);
        expected = next;
        Frame();
        ASSERT_TRUE(SameRotation(Placed(agent).mRot, expected)) << "frame " << frames;
        ASSERT_TRUE(Near(Placed(agent).mTrans, home));
        ASSERT_EQ(camera->mbMoving, moving) << "frame " << frames;
    }
    // More than five frames shows that the turn was eased; fewer than 200 shows that it came to
    // rest.
    EXPECT_GT(frames, 5);
    EXPECT_LT(frames, 200);

    // A reset (a finished chore asks for one) snaps inside the box too and
    // holds back the next drawn frame.
    guy->mpNode->SetWorldPosition(Vector3(3.1f, 0.0f, 0.0f));
    // The counter is global, so it is zeroed first to make the 1 below attributable to the reset.
    ObjCacheMgr::SetRenderSkipFrames(0);
    NavCam::ResetAll();
    EXPECT_EQ(ObjCacheMgr::GetRenderSkipFrames(), 1);
    ObjCacheMgr::SetRenderSkipFrames(0);
    Frame();
    EXPECT_TRUE(SameRotation(Placed(agent).mRot, Facing(home, Vector3(3.1f, 0.0f, 0.5f))));
    EXPECT_FALSE(camera->mbMoving);
}

TEST_F(NavCamTest, TheGoalOfEachModeMatchesItsRule)
{
    // Each row: the mode and its keys, then the placement the first frame
    // (a reset: no easing) gives the camera. The target stands at (1, 0, 2)
    // turned a quarter about y, so its offset (0, 0, 0.5) points along +x.
    const Vector3 at(1.0f, 0.0f, 2.0f);
    const Quaternion turned = Heading(1.5707964f);
    // The quarter turn carries the offset (0, 0, 0.5) to (0.5, 0, 0), so the look target is (1.5,
    // 0, 2).
    const Vector3 look = at + Quaternion::RotateVector(Vector3(0.0f, 0.0f, 0.5f), turned);
    const Polar orbit(4.0f, 0.5f, 0.3f);
    // A polar offset as a vector: the second number turns about y starting from +z, the third
    // raises it. (4, 0.5, 0.3) becomes about (1.83, 1.18, 3.35).
    const Vector3 orbitVector(4.0f * std::cos(0.3f) * std::sin(0.5f), 4.0f * std::sin(0.3f),
                              4.0f * std::cos(0.3f) * std::cos(0.5f));
    const Vector3 home(-2.0f, 3.0f, -4.0f);
    const Vector3 reference(1.0f, 0.0f, -8.0f);
    // The camera stands 3 units, the conversation distance, from the look target on the line to
    // the reference agent: about (1.35, 0, -1.0).
    const Vector3 conversation = look + (reference - look) / (reference - look).Length() * 3.0f;
    const Transform track{Heading(0.4f), Vector3(1.0f, 2.0f, -6.0f)};
    // The first three settings after the label go into keys; position and rotation are what the
    // frame must produce from them.
    struct Row {
        const char* what;
        int32_t mode;
        bool relative;
        const char* animation;
        Vector3 position;
        Quaternion rotation;
    };
    const Row rows[] = {
        {"look-at from the home", NavCamEnumMode::eLookAt, false, "", home, Facing(home, look)},
        {"orbit along the world axes", NavCamEnumMode::eOrbit, false, "", at + orbitVector,
         Facing(at + orbitVector, look)},
        {"orbit turned with the target, offset included", NavCamEnumMode::eOrbit, true, "",
         at + Quaternion::RotateVector(orbitVector + Vector3(0.0f, 0.0f, 0.5f), turned),
         Facing(at + Quaternion::RotateVector(orbitVector + Vector3(0.0f, 0.0f, 0.5f), turned), look)},
        {"track: the animation's placement", NavCamEnumMode::eAnimation_Track, false, "track.anm", track.mTrans,
         track.mRot},
        {"procedural look-at: the track's position, facing the target",
         NavCamEnumMode::eAnimation_Pos_ProceduralLookAt, false, "track.anm", track.mTrans,
         Facing(track.mTrans, look)},
        {"conversation: toward the reference agent", NavCamEnumMode::eDynamicConversationCamera, false, "",
         conversation, Facing(conversation, look)},
        {"none: the home, facing what was ahead", NavCamEnumMode::eNone, false, "", home,
         Facing(home, Vector3(0.0f, 0.0f, 1.0f))},
    };
    Agent* guy = MakeTarget("guy", at);
    guy->mpNode->SetWorldRotation(turned);
    MakeTarget("ref", reference);
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own agent, because a new camera starts with a reset pending and so
        // reaches its goal in one frame without easing.
        const std::string name = "cam" + std::to_string(index++);
        // Created at the origin, away from each expected position, so a camera that failed to move
        // is noticed.
        Agent* agent = MakeNavCamera(name.c_str(), Vector3());
        SetKey(agent, "NavCam - Target Agent", String("guy"), false);
        SetKey(agent, "NavCam - Home Position", home, false);
        SetKey(agent, "NavCam - Orbit Offset", orbit, false);
        SetKey(agent, "NavCam - Orbit Relative", row.relative, false);
        SetKey(agent, "NavCam - Dynamic Conversation Reference Agent", String("ref"), false);
        SetKey(agent, "NavCam - Dynamic Conversation Distance", 3.0f, false);
        SetKey(agent, "NavCam - Animation", Named(row.animation), false);
        SetKey(agent, "NavCam - Mode", Mode(row.mode));
        Frame();
        if (row.mode == NavCamEnumMode::eNone) {
            // A stopped controller places nothing: the node stays.
            EXPECT_TRUE(Near(Placed(agent).mTrans, Vector3()));
            EXPECT_FALSE(NavCam::Find(agent)->mpController->IsActive());
            // The goal is still worked out in this mode, so it is read from the controller's value
            // instead of the node.
            const Transform output = NavCam::Find(agent)->mpAbsoluteNodeValue->mValue;
            EXPECT_TRUE(Near(output.mTrans, row.position));
            EXPECT_TRUE(SameRotation(output.mRot, row.rotation));
        } else {
            EXPECT_TRUE(Near(Placed(agent).mTrans, row.position));
            EXPECT_TRUE(SameRotation(Placed(agent).mRot, row.rotation));
        }
        EXPECT_FALSE(NavCam::Find(agent)->mbMoving);
    }
}

TEST_F(NavCamTest, ATrackIsFollowedWithDampeningAndOrbitsFollowTheirTargetExactly)
{
    const Transform track{Heading(0.4f), Vector3(1.0f, 2.0f, -6.0f)};
    Agent* guy = MakeTarget("guy", Vector3());
    Agent* agent = MakeNavCamera("cam", Vector3(0.0f, 0.0f, -3.0f));
    SetKey(agent, "NavCam - Target Agent", String("guy"), false);
    SetKey(agent, "NavCam - Animation", Named("track.anm"), false);
    SetKey(agent, "NavCam - Mode", Mode(NavCamEnumMode::eAnimation_Track), false);
    // No box: the camera moves every frame. No reset: the first frame eases.
    SetKey(agent, "NavCam - Trigger Horizontal Percentage", 0.6f, false);
    SetKey(agent, "NavCam - Trigger Vertical Percentage", 0.6f, false);
    SetKey(agent, "NavCam - Reset on Activate", false);
    NavCam* camera = NavCam::Find(agent);

    // One sixth of the remaining way per frame, applied to position and rotation alike.
    const float k = 5.0f * kFrame;
    Vector3 position(0.0f, 0.0f, -3.0f);
    Quaternion rotation;
    for (int frame = 0; frame < 5; ++frame) {
        // The first step covers a sixth of the way from (0, 0, -3) to (1, 2, -6), reaching about
        // (0.17, 0.33, -3.5).
        position = position + (track.mTrans - position) * k;
        Quaternion next;
        Slerp(rotation, track.mRot, k, next);
        rotation = next;
        Frame();
        ASSERT_TRUE(Near(Placed(agent).mTrans, position)) << "frame " << frame;
        ASSERT_TRUE(SameRotation(Placed(agent).mRot, rotation)) << "frame " << frame;
        // After five frames (5/6)^5, about 40 percent, of the way is still left, so the camera has
        // not settled.
        EXPECT_TRUE(camera->mbMoving);
    }

    // An orbit stands exactly at its orbit position while only its
    // rotation eases.
    SetKey(agent, "NavCam - Orbit Offset", Polar(2.0f, 0.0f, 0.0f), false);
    SetKey(agent, "NavCam - Mode", Mode(NavCamEnumMode::eOrbit));
    guy->mpNode->SetWorldPosition(Vector3(5.0f, 0.0f, 0.0f));
    // Taken before the frame, because this frame's easing starts from the rotation the track left
    // behind.
    const Quaternion before = Placed(agent).mRot;
    Frame();
    // The target at x = 5 plus a radius of 2 along +z. The look target is at z = 0.5, so the
    // camera has to face back along -z.
    const Vector3 orbitAt(5.0f, 0.0f, 2.0f);
    EXPECT_TRUE(Near(Placed(agent).mTrans, orbitAt));
    Quaternion eased;
    Slerp(before, Facing(orbitAt, Vector3(5.0f, 0.0f, 0.5f)), k, eased);
    EXPECT_TRUE(SameRotation(Placed(agent).mRot, eased));

    // Dampen 0: every move jumps to the goal and settles.
    SetKey(agent, "NavCam - Dampen", 0.0f);
    Frame();
    EXPECT_TRUE(SameRotation(Placed(agent).mRot, Facing(orbitAt, Vector3(5.0f, 0.0f, 0.5f))));
    // Without dampening one frame is enough, even though the previous one left most of the turn
    // undone.
    EXPECT_FALSE(camera->mbMoving);
}

TEST_F(NavCamTest, OnlyTheCurrentCameraMovesAndAFrozenSceneFreezesIt)
{
    MakeTarget("guy", Vector3(0.0f, 0.0f, 4.0f));
    Agent* agent = MakeNavCamera("cam", Vector3());
    SetKey(agent, "NavCam - Target Agent", String("guy"));
    NavCam* camera = NavCam::Find(agent);
    Agent* other = MakeCameraAgent("plain");
    mScene->PushCamera(CameraOf(other));
    SetKey(agent, "NavCam - Home Position", Vector3(3.0f, 0.0f, 0.0f));
    Frame();
    // The new home is ignored while another camera is current: the node has not left the origin.
    EXPECT_TRUE(Near(Placed(agent).mTrans, Vector3()));
    EXPECT_FALSE(camera->mpController->IsActive());
    // The request survives being inactive, and that is what lets the camera snap when it becomes
    // current again.
    EXPECT_TRUE(camera->mbResetPending);

    // Current again: the pending reset snaps it home.
    mScene->PopCamera(CameraOf(other));
    Frame();
    EXPECT_TRUE(Near(Placed(agent).mTrans, Vector3(3.0f, 0.0f, 0.0f)));

    mScene->mTimeScale = 0.0f;
    SetKey(agent, "NavCam - Home Position", Vector3(6.0f, 0.0f, 0.0f));
    // Both a new home and a reset are outstanding, so a standstill below can only come from the
    // zero time scale.
    NavCam::ResetAll();
    ObjCacheMgr::SetRenderSkipFrames(0);
    Frame();
    EXPECT_TRUE(Near(Placed(agent).mTrans, Vector3(3.0f, 0.0f, 0.0f)));
}

TEST_F(NavCamTest, CameraAnimationsAndTargetsThatCannotBeHadAreReported)
{
    Agent* agent = MakeNavCamera("cam", Vector3());
    NavCam* camera = NavCam::Find(agent);
    // Starts after the camera exists, so messages from creating it are not counted.
    ConsoleCaptureBase capture;
    SetKey(agent, "NavCam - Target Agent", String("nobody"));
    Frame();
    Frame();
    // Two frames ran with the target missing, yet the message appears once.
    EXPECT_EQ(capture.Count("NavCam::PeriodicCall: Unable to find \"nobody\""), 1);

    SetKey(agent, "NavCam - Animation", Named("empty.anm"));
    EXPECT_TRUE(capture.Has("NavCam::SetAnimation:\"empty.anm\" does not have absoulte position and rotations data!"));
    // The animation is kept although it cannot place the camera; the missing track shows as a null
    // value pointer.
    EXPECT_NE(camera->mpAnimation, nullptr);
    EXPECT_EQ(camera->mpAnimAbsoluteNode, nullptr);

    // A field-of-view track starts from the camera's own field of view at
    // full contribution; an empty value clears it and leaves mbMoving.
    CameraOf(agent)->SetHFOV(55.0f);
    SetKey(agent, "NavCam - Animation", Named("zoom.anm"));
    // The track itself holds 40, so 55 proves that the value was seeded from the camera.
    EXPECT_EQ(camera->mpFieldOfViewValue->mValue, 55.0f);
    EXPECT_EQ(camera->mpFieldOfViewValue->mContribution, 1.0f);
    // Cleared by hand, so that the last check can tell whether removing the animation sets it.
    camera->mbMoving = false;
    SetKey(agent, "NavCam - Animation", AnimOrChore());
    EXPECT_EQ(camera->mpAnimation, nullptr);
    EXPECT_EQ(camera->mpFieldOfViewValue->mContribution, 0.0f);
    EXPECT_FALSE(camera->mbMoving);
}

TEST_F(NavCamTest, AFinishedChoreThatAsksForItResetsEveryCamera)
{
    Agent* agent = MakeNavCamera("cam", Vector3());
    NavCam* camera = NavCam::Find(agent);
    // Uses up the reset every new camera starts with; otherwise the flag checked at the end would
    // already be set.
    Frame();
    ASSERT_FALSE(camera->mbResetPending);
    auto* chore = new Chore();
    chore->mName = "cut.chore";
    chore->mLength = 0.5f;
    chore->mFlags.Set(Chore::eResetNavCams);
    mCache->AddCachedObject<Chore>("cut.chore", chore);
    Handle<Chore> handle{String("cut.chore")};
    // Held by a Ptr so that the controller outlives the updates below.
    Ptr<PlaybackController> controller(new PlaybackController());
    handle->CreateInstance(100, nullptr, controller.Get());
    controller->Play();
    ObjCacheMgr::SetRenderSkipFrames(0);
    ConsoleCaptureBase capture;
    // The first step stays inside the chore's 0.5 length and the second runs past its end. One
    // more pass follows before the completion is checked.
    PlaybackController::UpdateAll(kFrame, kFrame);
    PlaybackController::UpdateAll(1.0f, 1.0f);
    PlaybackController::UpdateAll(kFrame, kFrame);
    EXPECT_TRUE(capture.Has("ChoreInst::PlaybackCompleted: \"cut.chore\" is reseting nav cameras..."));
    EXPECT_TRUE(camera->mbResetPending);
    EXPECT_EQ(ObjCacheMgr::GetRenderSkipFrames(), 1);
    // Puts the global counter back so that later tests start from zero.
    ObjCacheMgr::SetRenderSkipFrames(0);
}

} // namespace
