// The path-to module and the path mover's use of it: an agent deriving from
// "module_path_to.prop" carries its keys in members; walks obey "Enable
// Pathing" and "Max Path Length", add up "Distance Traveled", go at the
// speed of the forward animation's "relativeNode" and are placed by the
// agent's mover, turning toward the path by the turn rate.
#include "CameraTestSupport.h"

#include "support/ConsoleCapture.h"
#include "anim/PlaybackController.h"
#include "anim/SingleValue.h"
#include "core/Periodic.h"
#include "scene/GameClock.h"
#include "scene/Mover.h"
#include "scene/PathMover.h"
#include "scene/PathTo.h"
#include "scene/WalkBoxesDescriptions.h"

#include <cmath>

namespace {

class PathToModuleTest : public CameraTest::Fixture {
protected:
    void AddModuleSets() override
    {
        mPathToModule = CacheProps("module_path_to.prop");
        PathTo::CreateModuleProps(*mPathToModule.Get());
        // A 2 × 1 floor of four triangles.
        auto* boxes = new WalkBoxes();
        for (float x : {0.0f, 1.0f}) {
            boxes->AddTri({x, 0, 0}, {x, 0, 1}, {x + 1, 0, 1}, false);
            boxes->AddTri({x, 0, 0}, {x + 1, 0, 1}, {x + 1, 0, 0}, false);
        }
        mBoxes = Handle<WalkBoxes>(mCache->AddCachedObject<WalkBoxes>("floor.wbox", boxes));
    }
    void TearDown() override
    {
        // Ended controllers let go of the resources they played.
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        mBoxes.Clear();
        mPathToModule.Clear();
        CameraTest::Fixture::TearDown();
    }

    Agent* MakeWalker(const char* name, const Handle<PropertySet>& props)
    {
        Agent* agent = mScene->CreateAgent(name, props, Vector3(0.2f, 0.0f, 0.5f), Quaternion(), false).Get();
        SetKey(agent, "Walk Animator - Walk Boxes", mBoxes);
        PathMover* mover = PathMover::Of(agent);
        mover->SetAgent(Ptr<Agent>(agent));
        return agent;
    }
    // The frame's order: the agents' movers place, the path movers step,
    // then key changes reach their callbacks.
    void Step(float dt)
    {
        mTime += dt;
        GameClock::Set(mTime, dt);
        Mover::UpdateAll();
        Periodic::UpdateAll();
        PropertySet::UpdateAll();
    }
    static float X(Agent* agent) { return agent->mpNode->GetGlobalTransform().mTrans.x; }

    Handle<PropertySet> mPathToModule;
    Handle<WalkBoxes> mBoxes;
    float mTime = 0.0f;
};

TEST_F(PathToModuleTest, OnlyAgentsOfTheModuleTakeItAndItsKeysReachItAtOnce)
{
    Agent* plain = mScene->CreateAgent("plain", mPlain, Vector3(), Quaternion(), false).Get();
    EXPECT_EQ(PathTo::Find(plain), nullptr);

    Agent* agent = mScene->CreateAgent("walker", mPathToModule, Vector3(), Quaternion(), false).Get();
    PathTo* module = PathTo::Find(agent);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->mEnablePathing);
    EXPECT_EQ(module->mDistanceTraveled, 0.0f);
    EXPECT_EQ(module->mMaxPathLength, 1000.0f);
    EXPECT_EQ(module->mRadius, 0.5f);
    EXPECT_EQ(module->mUseDir, Vector3(0.0f, 0.0f, 1.0f));

    SetKey(agent, "Walk Radius", 0.25f);
    SetKey(agent, "Enable Pathing", false);
    SetKey(agent, "Use Direction", Vector3(1.0f, 0.0f, 0.0f));
    SetKey(agent, "Enable Path To (script-enforced)", false);
    EXPECT_EQ(module->mRadius, 0.25f);
    EXPECT_FALSE(module->mEnablePathing);
    EXPECT_EQ(module->mUseDir, Vector3(1.0f, 0.0f, 0.0f));

    // Gone with its callbacks: a later change reaches nothing.
    ASSERT_TRUE(agent->mpNode->RemoveObjData<PathTo>(Symbol()));
    SetKey(agent, "Walk Radius", 0.75f);
    EXPECT_EQ(PathTo::Find(agent), nullptr);
}

TEST_F(PathToModuleTest, WalksObeyTheModuleAndAddUpTheirDistance)
{
    Agent* agent = MakeWalker("walker", mPathToModule);
    PathMover* mover = PathMover::Of(agent);
    PathTo* module = PathTo::Find(agent);
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(mover->mpPathTo, module);

    SetKey(agent, "Enable Pathing", false);
    {
        ConsoleCaptureBase capture;
        EXPECT_EQ(mover->PathToPos({1.8f, 0.0f, 0.5f}), nullptr);
        EXPECT_FALSE(capture.Has("Failed to find path")) << "refused without a message";
    }
    SetKey(agent, "Enable Pathing", true);

    // 1 unit per second without a walk animation; the walk stops at 0.5.
    SetKey(agent, "Max Path Length", 0.5f);
    Ptr<PlaybackController> walk = mover->PathToPos({1.8f, 0.0f, 0.5f});
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->mName, Symbol("walker - Path mover controller"));
    EXPECT_EQ(mover->mMaxDistanceToTravel, 0.5f);
    for (int i = 0; i < 2; ++i)
        Step(0.25f);
    EXPECT_TRUE(mover->IsPathing());
    Step(0.25f);
    EXPECT_FALSE(mover->IsPathing()) << "the frame after the distance was reached";
    EXPECT_NEAR(X(agent), 0.7f, 1e-5f);
    EXPECT_FLOAT_EQ(module->mDistanceTraveled, 0.5f);

    // Back again: the distance adds up through the key.
    ASSERT_NE(mover->PathToPos({0.2f, 0.0f, 0.5f}), nullptr);
    for (int i = 0; i < 3; ++i)
        Step(0.25f);
    EXPECT_FALSE(mover->IsPathing());
    EXPECT_NEAR(X(agent), 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(module->mDistanceTraveled, 1.0f);
    float stored = 0.0f;
    ASSERT_TRUE(agent->GetProps()->GetKeyValue<float>(Symbol("Distance Traveled"), &stored, true));
    EXPECT_FLOAT_EQ(stored, 1.0f);
}

TEST_F(PathToModuleTest, TheForwardAnimationSetsTheSpeedAndTheAgentsMoverPlacesIt)
{
    Agent* agent = MakeWalker("walker", mPlain);
    PathMover* mover = PathMover::Of(agent);
    EXPECT_EQ(mover->mpPathTo, nullptr);

    // A walk animation that moves 2 units per second forward.
    Animation walkAnimation;
    walkAnimation.mLength = 1.0f;
    auto* velocity = new SingleValue<Transform>();
    velocity->mName = Symbol("relativeNode");
    velocity->mValue = Transform{Quaternion(), Vector3(0.0f, 0.0f, 2.0f)};
    walkAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(velocity));
    mover->SetForwardAnimation(Ptr<Animation>(&walkAnimation));
    ASSERT_NE(mover->mpForwardController, nullptr);
    EXPECT_EQ(mover->mpForwardController->mName, Symbol("walker - Path mover forward velocity controller"));
    EXPECT_NE(mover->mpForwardController->mFlags & ePlaybackLooping, 0u);
    EXPECT_EQ(mover->mpRelativeNodeValue, velocity);

    ASSERT_NE(mover->PathToPos({1.8f, 0.0f, 0.5f}), nullptr);
    Step(0.25f);
    EXPECT_FLOAT_EQ(mover->mSpeed, 2.0f);
    EXPECT_FLOAT_EQ(mover->mDistanceAlongPath, 0.5f);
    Step(0.25f);
    EXPECT_NEAR(X(agent), 0.7f, 1e-5f) << "placed a frame later, by the agent's mover";

    // The agent's mover is the one that places: switched off, nothing moves.
    Mover::Of(*agent)->SetEnabled(false);
    Step(0.25f);
    EXPECT_NEAR(X(agent), 0.7f, 1e-5f);
    Mover::Of(*agent)->SetEnabled(true);

    // Without a forward animation: 1 unit per second.
    Ptr<PlaybackController> forward = mover->mpForwardController;
    mover->SetForwardAnimation(Ptr<Animation>());
    EXPECT_EQ(mover->mpForwardController, nullptr);
    EXPECT_NE(forward->mFlags & ePlaybackEnded, 0u) << "the old velocity controller was killed";
    const float before = mover->mDistanceAlongPath;
    Step(0.25f);
    EXPECT_FLOAT_EQ(mover->mSpeed, 1.0f);
    EXPECT_FLOAT_EQ(mover->mDistanceAlongPath, before + 0.25f);
    mover->SetPath(nullptr);
}

TEST_F(PathToModuleTest, TheAgentTurnsTowardThePathByTheTurnRate)
{
    Agent* agent = MakeWalker("walker", mPlain);
    PathMover* mover = PathMover::Of(agent);
    auto forwardAngle = [&] {
        const Vector3 f = Quaternion::RotateVector(Vector3(0, 0, 1), agent->mpNode->GetGlobalTransform().mRot);
        return std::atan2(f.x, f.z);
    };
    // Facing +z, walking along +x: a frame of 0.02 s turns a quarter of the
    // way (12.5 per second).
    GameClock::Set(0.0f, 0.02f);
    ASSERT_NE(mover->PathToPos({1.8f, 0.0f, 0.5f}), nullptr);
    Step(0.02f);
    EXPECT_NEAR(forwardAngle(), 0.25f * 1.5707963f, 1e-4f);
    // A frame of 0.08 s or longer turns it all the way.
    Step(0.08f);
    Step(0.08f);
    EXPECT_NEAR(forwardAngle(), 1.5707963f, 1e-4f);
    mover->SetPath(nullptr);
}

} // namespace
