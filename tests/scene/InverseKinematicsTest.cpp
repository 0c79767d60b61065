// Inverse kinematics on an agent's skeleton: a chain reaching for another
// agent's node through the attach module, solved by our solver each frame
// and mixed over the pose. Reachable targets are met within the tolerance;
// unreachable ones leave the chain stretched toward them; joint limits
// (a hinge and a limited ball joint) hold for every target; the chain lets
// go when its controller ends.
#include "support/ResourceBytes.h"

#include "anim/Chore.h"
#include "anim/IKSolver.h"
#include "anim/PlaybackController.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "scene/IKSkeleton.h"
#include "scene/InverseKinematics.h"
#include "scene/Node.h"
#include "scene/SkeletonDescriptions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Independent checks, in double.
struct Q {
    double x = 0, y = 0, z = 0, w = 1;
};
Q Mul(Q a, Q b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
Q AxisAngle(double ax, double ay, double az, double angle)
{
    const double s = std::sin(angle / 2);
    return {ax * s, ay * s, az * s, std::cos(angle / 2)};
}
Q Of(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
double Distance(Q a, Q b)
{
    const double d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 1.0 - std::min(1.0, d);
}

// The angles of a rotation composed Rz·Ry·Rx within the ranges; the
// decomposition is checked by composing it back.
bool EulerWithin(Q q, const double lo[3], const double hi[3])
{
    const double r00 = 1 - 2 * (q.y * q.y + q.z * q.z), r10 = 2 * (q.x * q.y + q.w * q.z);
    const double r20 = 2 * (q.x * q.z - q.w * q.y), r21 = 2 * (q.y * q.z + q.w * q.x);
    const double r22 = 1 - 2 * (q.x * q.x + q.y * q.y);
    const double y = std::asin(std::max(-1.0, std::min(1.0, -r20)));
    const double x = std::atan2(r21, r22), z = std::atan2(r10, r00);
    const Q back = Mul(Mul(AxisAngle(0, 0, 1, z), AxisAngle(0, 1, 0, y)), AxisAngle(1, 0, 0, x));
    EXPECT_LT(Distance(back, q), 1e-6) << "decomposition";
    const double eps = 1e-3;
    return x >= lo[0] - eps && x <= hi[0] + eps && y >= lo[1] - eps && y <= hi[1] + eps && z >= lo[2] - eps &&
           z <= hi[2] + eps;
}

Skeleton::Entry MakeEntry(const char* name, int32_t parent, Vector3 pos)
{
    Skeleton::Entry entry;
    entry.mJointName = Symbol(name);
    entry.mParentIndex = parent;
    entry.mLocalPos = pos;
    return entry;
}

int32_t sFrame = 0;

// Root (fixed in place) → mid (1 up) → tip (1 up) → hand (0.5 up): an arm
// of reach 2.5 from the root joint, which stands 1 above the agent.
class InverseKinematicsTest : public ResourceBytes::Fixture {
protected:
    void SetUp() override
    {
        ResourceBytes::Fixture::SetUp();
        SkeletonInstance::spGetFrameNumber = [] { return sFrame; };
        mpSkeleton = new Skeleton();
        mpSkeleton->mEntries.Add(MakeEntry("root", -1, Vector3(0, 1, 0)));
        mpSkeleton->mEntries.Add(MakeEntry("mid", 0, Vector3(0, 1, 0)));
        mpSkeleton->mEntries.Add(MakeEntry("tip", 1, Vector3(0, 1, 0)));
        mpSkeleton->mEntries.Add(MakeEntry("hand", 2, Vector3(0, 0.5f, 0)));
        mhSkeleton = Handle<Skeleton>(ObjCacheMgr::Get()->AddCachedObject("arm.skl", mpSkeleton));
    }
    void TearDown() override
    {
        delete mpIK;
        mpIK = nullptr;
        if (mpController != nullptr)
            mpController->Kill();
        mpController = nullptr;
        for (Ptr<Agent>& agent : mAgents)
            Agent::Delete(agent);
        mAgents.clear();
        PlaybackController::DeleteUnreferenced();
        mhSkeleton.Clear();
        SkeletonInstance::spGetFrameNumber = nullptr;
        ResourceBytes::Fixture::TearDown();
    }

    // The host turned and moved, so that the chain works in the skeleton's
    // space, not the world's.
    void Start(int32_t chainLength)
    {
        mpSkeleton->ComputeHomogeneousInfo();
        mpHost = Agent::Create(String("Host"), nullptr);
        mAgents.push_back(mpHost);
        mpHost->mpNode->SetLocalPosition(Vector3(3, 0, -2));
        Quaternion turn;
        turn.SetEuler(0, 0.7f, 0);
        mpHost->mpNode->SetLocalRotation(turn);
        mpInstance = mpSkeleton->CreateInstance(mpHost.Get(), mpHost->mpNode.Get(), mhSkeleton);
        mpGoal = Agent::Create(String("Goal"), nullptr);
        mAgents.push_back(mpGoal);

        mProps.SetKeyValue(Symbol("Target Node"), &kHand, true);
        mProps.SetKeyValue(Symbol("Chain Length"), &chainLength, true);
        const Symbol goal("Goal");
        mProps.SetKeyValue(Symbol("Attach Agent"), &goal, true);

        mpController = Ptr<PlaybackController>(new PlaybackController());
        mpController->SetLength(1.0f);
        mpController->SetContribution(1.0f);
        mpController->Play();
        mpIK = new InverseKinematicsAttach();
        mpIK->AttachToChoreInst(mpHost.Get(), mpController.Get(), &mProps);
    }

    // The goal placed in the world at p, then as many frames as asked.
    void ReachFor(const Vector3& p, int frames = 1)
    {
        mpGoal->mpNode->SetLocalPosition(p);
        for (int i = 0; i < frames; ++i) {
            ++sFrame;
            // The frame's animation pass, then the pose as the renderer asks.
            AnimationManager::UpdateAll(AnimationManager::eUpdateFrame);
            mpInstance->Update();
        }
    }

    Vector3 World(const char* joint) { return mpInstance->FindNodeData(Symbol(joint))->mNode->GetGlobalTransform().mTrans; }
    Quaternion Local(const char* joint) { return mpInstance->FindNodeData(Symbol(joint))->mNode->mLocalQuat; }

    const Symbol kHand{"hand"};
    Skeleton* mpSkeleton = nullptr;
    Handle<Skeleton> mhSkeleton;
    Ptr<Agent> mpHost;
    Ptr<Agent> mpGoal;
    std::vector<Ptr<Agent>> mAgents;
    SkeletonInstance* mpInstance = nullptr;
    PropertySet mProps;
    Ptr<PlaybackController> mpController;
    InverseKinematicsAttach* mpIK = nullptr;
};

// Goals in the host's frame (relative to the root joint's place), brought
// into the world.
Vector3 InWorld(const Agent& host, const Vector3& fromRootJoint)
{
    const Transform t = host.mpNode->mGlobal;
    return t.ToWorld(fromRootJoint + Vector3(0, 1, 0));
}

TEST_F(InverseKinematicsTest, ReachableTargetsAreMetWithinTheTolerance)
{
    Start(4);
    const float kTolerance = 0.002f;
    const Vector3 table[] = {{0, 2.5f, 0.0f}, {1.0f, 1.5f, 0.0f}, {0.5f, -1.0f, 1.2f}, {-1.8f, 0.3f, 0.4f},
                             {0.2f, 0.6f, -0.3f}, {1.2f, 1.2f, 1.2f}, {0.0f, -2.2f, 0.1f}};
    for (const Vector3& row : table) {
        mpHost->mpNode->GetGlobalTransform();
        const Vector3 goal = InWorld(*mpHost, row);
        ReachFor(goal);
        const Vector3 hand = World("hand");
        EXPECT_LT((hand - goal).Length(), kTolerance) << "goal " << row.x << " " << row.y << " " << row.z;
        // The root joint stays where the skeleton puts it, bones keep length.
        EXPECT_LT((World("root") - InWorld(*mpHost, Vector3())).Length(), 1e-4f);
        EXPECT_NEAR((World("tip") - World("mid")).Length(), 1.0f, 1e-4f);
        // The end joint alone may be moved onto the goal, by a small miss
        // (its square below 1e-5).
        EXPECT_NEAR((World("hand") - World("tip")).Length(), 0.5f, 0.0032f);
    }
}

TEST_F(InverseKinematicsTest, AnUnreachableTargetLeavesTheChainStretchedTowardIt)
{
    Start(4);
    const Vector3 table[] = {{0, 6, 0}, {5, 0.5f, 0}, {-2, -3, 2}, {0.5f, 0.2f, -4}};
    for (const Vector3& row : table) {
        mpHost->mpNode->GetGlobalTransform();
        const Vector3 goal = InWorld(*mpHost, row);
        ReachFor(goal, 2);
        const Vector3 root = World("root");
        const Vector3 toward = (goal - root).Normalized();
        EXPECT_NEAR((World("hand") - root).Length(), 2.5f, 2e-3f) << "fully stretched";
        for (const char* joint : {"mid", "tip", "hand"}) {
            const Vector3 along = (World(joint) - root).Normalized();
            EXPECT_GT(Vector3::Dot(along, toward), 1.0f - 1e-5f) << joint << " points at the goal";
        }
    }
}

TEST_F(InverseKinematicsTest, JointLimitsAreNeverExceeded)
{
    // mid: a hinge about z within ±0.6; root: a ball within x ±0.3, y ±0.2,
    // z ±1.
    BoneContraints& hinge = mpSkeleton->mEntries[1].mConstraints;
    hinge.mBoneType = BoneContraints::eBoneType_Hinge;
    hinge.mHingeAxis = Vector3(0, 0, 1);
    hinge.mAxisRange[0].min = -0.6f;
    hinge.mAxisRange[0].max = 0.6f;
    BoneContraints& ball = mpSkeleton->mEntries[0].mConstraints;
    const double lo[3] = {-0.3, -0.2, -1.0}, hi[3] = {0.3, 0.2, 1.0};
    for (int axis = 0; axis < 3; ++axis) {
        ball.mAxisRange[axis].min = float(lo[axis]);
        ball.mAxisRange[axis].max = float(hi[axis]);
    }
    Start(4);
    const Vector3 table[] = {{0, 2.5f, 0}, {2.4f, 0, 0}, {-2.4f, 0.2f, 0}, {0, -2, 0}, {0, 1, 2},
                             {1, -1, -1}, {0.3f, 0.4f, 0.2f}, {-1, 2, 1}};
    for (const Vector3& row : table) {
        mpHost->mpNode->GetGlobalTransform();
        ReachFor(InWorld(*mpHost, row), 3);
        const Q mid = Of(Local("mid"));
        EXPECT_NEAR(mid.x, 0.0, 1e-5) << "mid turns about its hinge only";
        EXPECT_NEAR(mid.y, 0.0, 1e-5);
        const double angle = 2 * std::atan2(mid.z, mid.w);
        EXPECT_GE(angle, -0.6 - 1e-4) << row.x << " " << row.y << " " << row.z;
        EXPECT_LE(angle, 0.6 + 1e-4) << row.x << " " << row.y << " " << row.z;
        EXPECT_TRUE(EulerWithin(Of(Local("root")), lo, hi)) << row.x << " " << row.y << " " << row.z;
    }
}

TEST_F(InverseKinematicsTest, TheChainLetsGoWhenItsControllerEnds)
{
    Start(4);
    mpHost->mpNode->GetGlobalTransform();
    ReachFor(InWorld(*mpHost, Vector3(2, 0, 0)));
    EXPECT_NE(mpInstance->mpIKSkeleton, nullptr);
    EXPECT_NE(mpInstance->FindNodeData(Symbol("mid"))->mFlags & eSklNodeIK, 0);
    mpController->Stop();
    mpController->EndPlayback();
    EXPECT_EQ(mpInstance->mpIKSkeleton, nullptr);
    EXPECT_TRUE(mpInstance->mIKList.IsEmpty());
    EXPECT_EQ(mpInstance->FindNodeData(Symbol("mid"))->mFlags & eSklNodeIK, 0);
    EXPECT_EQ(mpIK->mpSkeletonInstance, nullptr);
}

// Played as a chore track, the chain binds to the role's agent with the
// track's settings and lets go when the track ends.
TEST_F(InverseKinematicsTest, AChoreTrackBindsTheChainWithItsTrackSettings)
{
    mpSkeleton->ComputeHomogeneousInfo();
    mpHost = Agent::Create(String("Host"), nullptr);
    mAgents.push_back(mpHost);
    mpInstance = mpSkeleton->CreateInstance(mpHost.Get(), mpHost->mpNode.Get(), mhSkeleton);
    auto* attach = new InverseKinematicsAttach();
    ObjCacheMgr::Get()->AddCachedObject("reach.ik", attach);
    Chore chore;
    chore.mLength = 1.0f;
    ChoreResource* track = chore.AddResource();
    track->mResName = "reach.ik";
    track->mhObject.SetObjectByName(track->mResName, MetaClassDescriptionStore<InverseKinematicsAttach>::Get());
    const int32_t chainLength = 2;
    track->mResourceProperties.SetKeyValue(Symbol("Target Node"), &kHand, true);
    track->mResourceProperties.SetKeyValue(Symbol("Chain Length"), &chainLength, true);
    ChoreAgent* role = chore.AddAgent();
    role->mAgentName = "Host";
    role->AddResource(0);

    Ptr<PlaybackController> choreController(new PlaybackController());
    ChoreAgentInst* inst = chore.CreateAgentInstance(role, mpHost.Get(), choreController.Get());
    EXPECT_EQ(attach->mpSkeletonInstance, mpInstance);
    EXPECT_EQ(attach->mpController.Get(), inst->GetTrackControllers()[0].Get());
    EXPECT_EQ(attach->mTargetNode, kHand);
    EXPECT_EQ(attach->mChainLength, 2);
    ASSERT_EQ(attach->mAnimation.mValues.GetSize(), 2);
    EXPECT_EQ(attach->mAnimation.mValues[1]->mName, Symbol("tip"));
    EXPECT_FALSE(mpInstance->mIKList.IsEmpty());

    inst->GetTrackControllers()[0]->EndPlayback();
    EXPECT_EQ(attach->mpSkeletonInstance, nullptr);
    EXPECT_TRUE(mpInstance->mIKList.IsEmpty());
    delete inst;
    choreController->Kill();
}

// The adapter's own rules: chain roots, the bones it answers for, and the
// closing of a small miss.
TEST_F(InverseKinematicsTest, ChainsLongerThanTheirAncestryAreRootedAtTheTop)
{
    Start(9);
    IKSkeleton_CCD& kit = *static_cast<IKSkeleton_CCD*>(mpInstance->mpIKSkeleton);
    mpHost->mpNode->GetGlobalTransform();
    ReachFor(InWorld(*mpHost, Vector3(1, 1, 0)));
    ASSERT_EQ(kit.mSolverChains.size(), 1u);
    EXPECT_EQ(kit.mSolverChains[0].mRoot, 0);
    Transform out;
    EXPECT_TRUE(kit.GetBoneTransform(Symbol("mid"), &out));
    EXPECT_FALSE(kit.GetBoneTransform(Symbol("elbow"), &out));
}

// The adapter alone on the arm at rest (straight up, the hand 3.5 above the
// agent's node, whose space the targets are in).
TEST_F(InverseKinematicsTest, TheAdapterClosesASmallMissTurnsTheEndAndRebuildsWhenAChainGoes)
{
    mpSkeleton->ComputeHomogeneousInfo();
    mpHost = Agent::Create(String("Host"), nullptr);
    mAgents.push_back(mpHost);
    mpInstance = mpSkeleton->CreateInstance(mpHost.Get(), mpHost->mpNode.Get(), mhSkeleton);

    // A goal just out of reach straight ahead: the hand alone is moved onto
    // a miss whose square is below 1e-5, not onto a larger one.
    struct Case {
        float mBeyond;
        float mHandY;
    };
    for (const Case& test : {Case{0.003f, 0.503f}, Case{0.004f, 0.5f}}) {
        IKSkeleton_CCD kit;
        kit.SetSkeletonInstance(mpInstance);
        IKChain* chain = kit.CreateChain(kHand, 4, false);
        chain->SetTarget(Transform{Quaternion(), Vector3(0, 3.5f + test.mBeyond, 0)});
        kit.Solve(mpInstance);
        Transform hand;
        ASSERT_TRUE(kit.GetBoneTransform(kHand, &hand));
        EXPECT_NEAR(hand.mTrans.y, test.mHandY, 1e-5f) << test.mBeyond;
        delete chain;
    }

    IKSkeleton_CCD kit;
    kit.SetSkeletonInstance(mpInstance);
    IKChain* reach = kit.CreateChain(kHand, 3, true);
    IKChain* other = kit.CreateChain(Symbol("mid"), 1, false);
    Quaternion turn;
    turn.SetEuler(0.4f, -0.3f, 0.9f);
    const Vector3 goal(1.0f, 2.5f, 0.5f);
    reach->SetTarget(Transform{turn, goal});
    kit.Solve(mpInstance);
    kit.mSkeleton.ComputeAbsolute();
    const Quaternion end = kit.mSkeleton.mBones[size_t(kit.mSolverChains[0].mEnd)].mAbsolute.mRot;
    EXPECT_NEAR(std::fabs(Quaternion::Dot(end, turn)), 1.0f, 1e-5f) << "the end takes the target's rotation";

    delete other;
    EXPECT_TRUE(kit.mbDirty);
    kit.Solve(mpInstance);
    EXPECT_FALSE(kit.mbDirty);
    ASSERT_EQ(kit.mSolverChains.size(), 1u);
    EXPECT_EQ(kit.mSolverChains[0].mGoal, goal) << "the remaining chain keeps its target";
    delete reach;
}

TEST_F(InverseKinematicsTest, LengthsComeFromTheTargetAnimationElseOneSecond)
{
    InverseKinematics ik;
    InverseKinematicsAttach attach;
    float length = 0.0f;
    Meta::PerformOperation(&ik, MetaClassDescriptionStore<InverseKinematics>::Get(), nullptr, eMetaOpGetLength,
                           &length);
    EXPECT_EQ(length, 1.0f) << "no target animation";
    auto* goal = new Animation();
    goal->mLength = 2.5f;
    ik.mhTargetAnimation = Handle<Animation>(ObjCacheMgr::Get()->AddCachedObject("reach.anm", goal));
    Meta::PerformOperation(&ik, MetaClassDescriptionStore<InverseKinematics>::Get(), nullptr, eMetaOpGetLength,
                           &length);
    EXPECT_EQ(length, 2.5f);
    length = 0.0f;
    Meta::PerformOperation(&attach, MetaClassDescriptionStore<InverseKinematicsAttach>::Get(), nullptr,
                           eMetaOpGetLength, &length);
    EXPECT_EQ(length, 1.0f);
}

TEST(IKSolverTest, HingeAndBallLimitsClampTheirAngles)
{
    IKSolver::Skeleton skeleton;
    const int32_t hinge = skeleton.AddBone(Symbol("h"), -1);
    IKSolver::Bone& bone = skeleton.mBones[size_t(hinge)];
    bone.mJointType = IKSolver::eJointHinge;
    bone.mHingeAxis = Vector3(1, 0, 0);
    bone.mMinLimit[0] = -0.25f;
    bone.mMaxLimit[0] = 0.5f;
    const struct {
        float angle;
        float expected;
    } table[] = {{0.3f, 0.3f}, {0.9f, 0.5f}, {-1.0f, -0.25f}, {3.0f, 0.5f}};
    for (const auto& row : table) {
        bone.mCurrent.mRot = Quaternion(std::sin(row.angle / 2), 0, 0, std::cos(row.angle / 2));
        skeleton.ApplyLimits(bone);
        EXPECT_NEAR(IKSolver::TwistAngle(bone.mCurrent.mRot, Vector3(1, 0, 0)), row.expected, 1e-5f) << row.angle;
    }
}

} // namespace
