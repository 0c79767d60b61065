// Animations played on an agent through its animation manager: the joint
// world transforms of a three-joint chain at a table of times, against a
// computation of their own here (key blends and curves, scaled and
// homogenized translations, an additive layer and two controllers blended by
// priority and contribution); the skinning transforms; refused values; and
// the end of a controller taking its values back.
#include "support/ConsoleCapture.h"
#include "support/ResourceBytes.h"

#include "anim/Animation.h"
#include "anim/AnimationMixer.h"
#include "anim/ChoreDescriptions.h"
#include "anim/KeyframedValue.h"
#include "anim/PlaybackController.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "scene/GameClock.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SkeletonDescriptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// ---- An independent rigid-transform calculator, in double ----------------

struct Q {
    double x = 0, y = 0, z = 0, w = 1;
};
struct V {
    double x = 0, y = 0, z = 0;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V Cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V Unit(V a) { return a * (1.0 / std::sqrt(Dot(a, a))); }
// The Hamilton product. Rot puts the left factor outermost, so Mul(a, b) turns by b first and by a
// afterwards; Compose relies on that order for parent and child.
Q Mul(Q a, Q b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
Q Conj(Q q) { return {-q.x, -q.y, -q.z, q.w}; }
V Rot(Q q, V v)
{
    Q p = Mul(Mul(q, Q{v.x, v.y, v.z, 0}), Conj(q));
    return {p.x, p.y, p.z};
}
Q Axis(V axis, double degrees)
{
    // Half the angle in radians: 90 degrees gives pi / 4, so sine and cosine are both about
    // 0.7071. The axis may have any length but zero, since it is normalized next.
    const double h = degrees * M_PI / 360.0;
    axis = Unit(axis);
    return {axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h)};
}
Q Norm(Q q)
{
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}
Q Slerp(Q a, Q b, double t)
{
    double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negative are the same rotation, so with a negative dot product one end
    // is negated to blend along the shorter arc.
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Nearly equal ends have an angle whose sine is close to 0, and the formula below would divide
    // by it. A straight blend, normalized again, is accurate enough there.
    if (d > 0.9999999)
        return Norm({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t});
    const double th = std::acos(d);
    const double s0 = std::sin((1 - t) * th) / std::sin(th), s1 = std::sin(t * th) / std::sin(th);
    return {a.x * s0 + b.x * s1, a.y * s0 + b.y * s1, a.z * s0 + b.z * s1, a.w * s0 + b.w * s1};
}
V Lerp(V a, V b, double t) { return a + (b - a) * t; }
// The four-point curve through p1 and p2.
V CatmullRom(V p0, V p1, V p2, V p3, double u)
{
    // At u = 0 this gives p1 and at u = 1 it gives p2. With the end keys repeated as outer points,
    // u = 0.25 yields 0.203125 of the way: the mid joint's y goes from 0.5 to about 0.6016, where
    // a straight blend would give 0.625.
    return (p1 * 2.0 + (p2 - p0) * u + (p0 * 2.0 - p1 * 5.0 + p2 * 4.0 - p3) * (u * u) +
            (p1 * 3.0 - p0 - p2 * 3.0 + p3) * (u * u * u)) *
           0.5;
}
struct X {
    Q r;
    V t;
};
X Compose(X parent, X local) { return {Mul(parent.r, local.r), parent.t + Rot(parent.r, local.t)}; }

Quaternion F(Q q) { return Quaternion(float(q.x), float(q.y), float(q.z), float(q.w)); }
Vector3 F(V v) { return Vector3(float(v.x), float(v.y), float(v.z)); }

// ---- The chain and its animations ----------------------------------------

const V kRootRest{0, 1, 0};
// The diagonal matters: the uneven scale below changes the direction of this bone and so makes a
// correction rotation necessary. A bone along one axis would keep its direction and leave
// Correction with a rotation axis of zero length.
const V kMidRest{1, 1, 0};
const V kTipRest{0, 1, 0};
const V kRootScale{0.5, 0.5, 0.5};
const V kMidScale{1, 2, 1};

// Root: two knot keys (straight blends). Mid: homogenized, two smooth keys
// (a curve). Tip: stepped keys.
const Q kRootTurn0 = Axis({0, 0, 1}, 0), kRootTurn1 = Axis({0, 0, 1}, 60);
const V kRootPos0{0, 2, 0}, kRootPos1{2, 2, 0};
const V kMidPos0{0.5, 0.5, 0}, kMidPos1{0.5, 1.0, 0};
const Q kTipTurn0 = Axis({1, 0, 0}, 30), kTipTurn1 = Axis({1, 0, 0}, 90);
const V kTipPos0{0, 1, 0}, kTipPos1{0, 1.5, 0};
// The second controller: a mid pose over the first, and an additive tip.
const Q kMidOver = Axis({0, 1, 0}, 45);
const V kMidOverPos{0, 1, 0};
const Q kTipAdd = Axis({0, 1, 0}, 20);
const V kTipAddPos{0.1, 0, 0};
const double kSecondContribution = 0.4;

Skeleton::Entry MakeEntry(const char* name, int32_t parent, V pos, V scale)
{
    Skeleton::Entry entry;
    entry.mJointName = Symbol(name);
    entry.mParentIndex = parent;
    entry.mLocalPos = F(pos);
    entry.mAnimTranslationScale = F(scale);
    return entry;
}

struct KeyDef {
    float mTime;
    int mMode;
    Q mRot;
    V mPos;
};

// The result is a raw pointer that the caller owns: the tests hand it to a Ptr or delete it. Key
// times must rise strictly, because the gap between neighbours is a divisor below.
KeyframedValue<Transform>* MakeValue(const char* joint, uint32_t flags, const std::vector<KeyDef>& keys)
{
    auto* value = new KeyframedValue<Transform>();
    value->mName = Symbol(joint);
    value->mFlags = flags | (uint32_t(eAnimKindSkeletonJoint) << 24);
    for (const KeyDef& k : keys) {
        KeyframedSample<Transform> sample;
        sample.mTime = k.mTime;
        sample.mTangentMode = k.mMode;
        sample.mValue = Transform{F(k.mRot), F(k.mPos)};
        value->mSamples.Add(sample);
    }
    // Each sample but the last gets one over the time to its successor: keys at 0 and 0.5 give 2.
    // A value with a single key skips the loop.
    for (int i = 0; i + 1 < value->mSamples.GetSize(); ++i)
        value->mSamples[i].mRecipTimeToNextSample = 1.0f / (value->mSamples[i + 1].mTime - value->mSamples[i].mTime);
    return value;
}

// Counts up across the tests and is never set back, so each pose falls in a frame number not used
// before.
int32_t sFrame = 0;

// A test fills mBody, and mOver for a second layer, starts them with Play, moves time with PoseAt
// and reads the joints through JointWorld.
class AnimationOnSkeletonTest : public ResourceBytes::Fixture {
protected:
    // Played animations outlive the controllers playing them, as their
    // resources' locks make them do in the engine.
    Animation mBody;
    Animation mOver;

    void SetUp() override
    {
        ResourceBytes::Fixture::SetUp();
        SkeletonInstance::spGetFrameNumber = [] { return sFrame; };
        auto* skeleton = new Skeleton();
        // Parents are given by index and stand before their children: root is 0, mid hangs under 0
        // and tip under 1. JointWorld and mNodes use the same indices.
        skeleton->mEntries.Add(MakeEntry("root", -1, kRootRest, kRootScale));
        skeleton->mEntries.Add(MakeEntry("mid", 0, kMidRest, kMidScale));
        skeleton->mEntries.Add(MakeEntry("tip", 1, kTipRest, {1, 1, 1}));
        mhSkeleton = Handle<Skeleton>(ObjCacheMgr::Get()->AddCachedObject("chain.skl", skeleton));
        // Runs once the last entry is in, because it derives bone lengths, corrections and rest
        // transforms from the entries' positions and scales.
        skeleton->ComputeHomogeneousInfo();

        mpAgent = new Agent("Hero");
        mpAgent->mpNode = Node::Create();
        mpAgent->mpNode->SetAgent(mpAgent);
        mpAgent->mpNode->SetLocalPosition(F(kAgent.t));
        mpAgent->mpNode->SetLocalRotation(F(kAgent.r));
        mpInstance = skeleton->CreateInstance(mpAgent, mpAgent->mpNode.Get(), mhSkeleton);
    }
    void TearDown() override
    {
        // The node takes the manager (which ends its controllers) and the
        // skeleton instance with it.
        mpAgent->mpNode = nullptr;
        delete mpAgent;
        // The fixture's own references go first; while they last, the controllers are not
        // unreferenced and the next call would pass them over.
        mControllers.clear();
        PlaybackController::DeleteUnreferenced();
        mhSkeleton.Clear();
        SkeletonInstance::spGetFrameNumber = nullptr;
        GameClock::SetBeforeFirstPositiveFrame(false);
        ResourceBytes::Fixture::TearDown();
    }

    PlaybackController* Play(Animation& animation, int32_t priority, float contribution)
    {
        // The vector keeps the controller alive until TearDown. Callers get a borrowed pointer,
        // which stays valid when the vector grows because it points at the controller and not at
        // the vector's element.
        Ptr<PlaybackController>& c = mControllers.emplace_back(new PlaybackController());
        c->SetPriority(priority);
        c->SetContribution(contribution);
        c->SetLength(2.0f);
        c->Play();
        AnimationManager::Get(*mpAgent)->AddAnimation(c.Get(), &animation);
        return c.Get();
    }

    // Every controller at time t, then a new frame: the frame's animation
    // pass, and the pose as the renderer asks for it.
    void PoseAt(float t)
    {
        for (Ptr<PlaybackController>& c : mControllers)
            c->SetTime(t);
        // The skeleton instance poses once per frame number, so without a new number the Update
        // below would leave the joints where they were.
        ++sFrame;
        AnimationManager::UpdateAll(AnimationManager::eUpdateFrame);
        mpInstance->Update();
    }

    Transform JointWorld(int i) { return mpInstance->mNodes[i].mNode->GetGlobalTransform(); }

    // Turned and moved, so that a mistake in the agent's part of the chain shows: a point at {1,
    // 0, 0} in its space lies at {10, 0, -1} in the world.
    const X kAgent{Axis({0, 1, 0}, 90), {10, 0, 0}};
    Handle<Skeleton> mhSkeleton;
    Agent* mpAgent = nullptr;
    SkeletonInstance* mpInstance = nullptr;
    std::vector<Ptr<PlaybackController>> mControllers;
};

void ExpectNear(const Transform& actual, const X& expected, float tolerance = 2e-4f)
{
    // q and -q are the same rotation.
    const double sign = actual.mRot.x * expected.r.x + actual.mRot.y * expected.r.y + actual.mRot.z * expected.r.z +
                                    actual.mRot.w * expected.r.w <
                                0
                            ? -1.0
                            : 1.0;
    EXPECT_NEAR(actual.mRot.x, sign * expected.r.x, tolerance);
    EXPECT_NEAR(actual.mRot.y, sign * expected.r.y, tolerance);
    EXPECT_NEAR(actual.mRot.z, sign * expected.r.z, tolerance);
    EXPECT_NEAR(actual.mRot.w, sign * expected.r.w, tolerance);
    EXPECT_NEAR(actual.mTrans.x, expected.t.x, tolerance);
    EXPECT_NEAR(actual.mTrans.y, expected.t.y, tolerance);
    EXPECT_NEAR(actual.mTrans.z, expected.t.z, tolerance);
}

// The correction rotation that turns the bone direction as the data sees it
// (scaled back) onto the skeleton's own.
Q Correction(V localPos, V scale)
{
    // For the mid joint, {1, 1, 0} points at 45 degrees. Divided by the scale {1, 2, 1} it points
    // at about 26.57 degrees, so the correction is a turn of about 18.43 degrees round +Z.
    const V u = Unit(localPos);
    const V v = Unit({u.x / scale.x, u.y / scale.y, u.z / scale.z});
    // Rounding can lift the dot product of two unit vectors above 1, where acos has no answer. The
    // scale must really change the direction: for parallel vectors the cross product is zero and
    // Unit would divide by zero.
    const double theta = std::acos(std::min(1.0, Dot(v, u)));
    const V axis = Unit(Cross(v, u));
    return Norm({axis.x * std::sin(theta / 2), axis.y * std::sin(theta / 2), axis.z * std::sin(theta / 2),
                 std::cos(theta / 2)});
}

TEST_F(AnimationOnSkeletonTest, JointWorldTransformsOfTheChainFollowTheKeysLayersAndRetargeting)
{
    Animation& body = mBody;
    body.mValues.Add(Ptr<AnimationValueInterfaceBase>(MakeValue(
        "root", 0, {{0.0f, eTangentKnot, kRootTurn0, kRootPos0}, {1.0f, eTangentKnot, kRootTurn1, kRootPos1}})));
    body.mValues.Add(Ptr<AnimationValueInterfaceBase>(MakeValue(
        "mid", eAnimValueHomogenized,
        {{0.0f, eTangentSmooth, Q{}, kMidPos0}, {1.0f, eTangentSmooth, Q{}, kMidPos1}})));
    body.mValues.Add(Ptr<AnimationValueInterfaceBase>(MakeValue(
        "tip", 0, {{0.0f, eTangentStepped, kTipTurn0, kTipPos0}, {0.5f, eTangentStepped, kTipTurn1, kTipPos1}})));
    Animation& over = mOver;
    over.mValues.Add(Ptr<AnimationValueInterfaceBase>(
        MakeValue("mid", eAnimValueHomogenized, {{0.0f, eTangentKnot, kMidOver, kMidOverPos}})));
    over.mValues.Add(
        Ptr<AnimationValueInterfaceBase>(MakeValue("tip", eAnimValueAdditive, {{0.0f, eTangentKnot, kTipAdd, kTipAddPos}})));

    // The second controller has the higher priority, 5 over 0, but a contribution of 0.4. On the
    // mid joint it pulls the body's pose 0.4 of the way toward its own; on the tip, being
    // additive, it is laid on top.
    Play(body, 0, 1.0f);
    PlaybackController* second = Play(over, 5, float(kSecondContribution));
    ASSERT_FLOAT_EQ(second->mActiveContribution, float(kSecondContribution));

    const double boneLength = std::sqrt(Dot(kMidRest, kMidRest));
    const Q correction = Correction(kMidRest, kMidScale);
    // 0.5 is the moment of the tip's step, where the new key already holds. 1.5 lies past the last
    // key, where the end pose is held, so u is clamped to 1.
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f}) {
        SCOPED_TRACE(t);
        PoseAt(t);
        const double u = std::min(1.0, std::max(0.0, double(t)));
        // Root: straight blend, translations scaled per axis.
        X root{Slerp(kRootTurn0, kRootTurn1, u), Lerp(kRootPos0, kRootPos1, u)};
        // Halved on each axis: at t = 1 the blended {2, 2, 0} becomes {1, 1, 0}.
        root.t = {root.t.x * kRootScale.x, root.t.y * kRootScale.y, root.t.z * kRootScale.z};
        // Mid: the curve (its end keys repeated as the outer points), pulled
        // 0.4 toward the second controller's pose, then retargeted.
        X mid{Q{}, CatmullRom(kMidPos0, kMidPos0, kMidPos1, kMidPos1, u)};
        // At t = 1 the curve ends at {0.5, 1, 0}, and 0.4 of the way from there to {0, 1, 0} gives
        // {0.3, 1, 0}.
        mid.t = Lerp(mid.t, kMidOverPos, kSecondContribution);
        mid.r = Norm(Slerp(mid.r, kMidOver, kSecondContribution));
        // Homogenized translations are relative to the bone, so the blended one is multiplied by
        // the bone length, here the square root of 2, and turned by the correction.
        mid.t = Rot(correction, mid.t * boneLength);
        // Tip: held keys, with 0.4 of the additive layer on top.
        X tip = t < 0.5f ? X{kTipTurn0, kTipPos0} : X{kTipTurn1, kTipPos1};
        // The added offset lies in the tip's own turned frame, so this line needs tip.r from
        // before the extra turn; swapped with the next line it would give another place. The
        // offset is 0.4 of 0.1, that is 0.04, and the extra turn 0.4 of 20 degrees, that is 8.
        tip.t = tip.t + Rot(tip.r, kTipAddPos * kSecondContribution);
        tip.r = Mul(tip.r, Slerp(Q{}, kTipAdd, kSecondContribution));

        const X rootWorld = Compose(kAgent, root);
        const X midWorld = Compose(rootWorld, mid);
        const X tipWorld = Compose(midWorld, tip);
        {
            SCOPED_TRACE("root");
            ExpectNear(JointWorld(0), rootWorld);
        }
        {
            SCOPED_TRACE("mid");
            ExpectNear(JointWorld(1), midWorld);
        }
        {
            SCOPED_TRACE("tip");
            ExpectNear(JointWorld(2), tipWorld);
        }

        // The skinning transform of the tip, in the agent's space, carries
        // its rest place onto its posed place.
        Transform skin[3];
        Matrix4 matrices[3];
        mpInstance->ComputeSkinningTransforms(skin, matrices);
        const Transform& rest = mpInstance->mNodes[2].mRestXform;
        // A point halfway along the tip, {0, 0.5, 0} in its own space, is placed by the rest
        // transform and then by the skinning transform. That has to agree with the same point
        // placed directly by the posed joint.
        const Vector3 restPoint = rest.mTrans + Quaternion::RotateVector(Vector3(0.0f, 0.5f, 0.0f), rest.mRot);
        const Vector3 skinned = skin[2].mTrans + Quaternion::RotateVector(restPoint, skin[2].mRot);
        // The left transform is the inverse of the agent's: the conjugate rotation, and the
        // negated place turned by it. It brings the world pose back into the agent's space.
        const X agentLocalTip = Compose(X{Conj(kAgent.r), Rot(Conj(kAgent.r), V{} - kAgent.t)}, tipWorld);
        const V expected = agentLocalTip.t + Rot(agentLocalTip.r, V{0, 0.5, 0});
        EXPECT_NEAR(skinned.x, expected.x, 2e-4);
        EXPECT_NEAR(skinned.y, expected.y, 2e-4);
        EXPECT_NEAR(skinned.z, expected.z, 2e-4);
        EXPECT_NEAR(matrices[2](3, 0), skin[2].mTrans.x, 1e-5f);
    }

    // A second update in the same frame changes nothing.
    mpInstance->mNodes[0].mNode->SetLocalPosition(Vector3(7.0f, 7.0f, 7.0f));
    mpInstance->Update();
    EXPECT_EQ(mpInstance->mNodes[0].mNode->mLocalPos, Vector3(7.0f, 7.0f, 7.0f));

    // The second controller's end takes its values back: only the body plays.
    second->Stop();
    second->Kill();
    EXPECT_FALSE(AnimationManager::Get(*mpAgent)->IsPlaying(second));
    PoseAt(1.0f);
    // At t = 1 the root stands at {2, 2, 0} halved, and the mid joint at its own end key, with no
    // pull toward the second pose.
    const X root{kRootTurn1, {kRootPos1.x * 0.5, kRootPos1.y * 0.5, 0}};
    const X mid{Q{}, Rot(correction, kMidPos1 * boneLength)};
    ExpectNear(JointWorld(1), Compose(Compose(kAgent, root), mid));
}

TEST_F(AnimationOnSkeletonTest, ValuesThatDoNotFitTheJointAreRefused)
{
    ConsoleCaptureBase console;
    Animation& first = mBody;
    first.mValues.Add(Ptr<AnimationValueInterfaceBase>(MakeValue("mid", 0, {{0.0f, eTangentKnot, Q{}, V{}}})));
    Play(first, 0, 1.0f);
    // The other kind of translations on the same joint, another type, and a
    // name of no joint.
    KeyframedValue<Transform>* homogenized = MakeValue("mid", eAnimValueHomogenized, {{0.0f, eTangentKnot, Q{}, V{}}});
    auto* number = new KeyframedValue<float>();
    number->mName = Symbol("tip");
    KeyframedValue<Transform>* stranger = MakeValue("tail", 0, {{0.0f, eTangentKnot, Q{}, V{}}});
    PlaybackController controller;
    EXPECT_FALSE(mpInstance->AddAnimatedValue(&controller, homogenized));
    EXPECT_TRUE(console.Has("Can't mix homogenized and non-homogonized animation data! ()"));
    EXPECT_FALSE(mpInstance->AddAnimatedValue(&controller, number));
    EXPECT_FALSE(mpInstance->AddAnimatedValue(&controller, stranger));
    // The instance did not take over the refused values, so the three still belong to the test.
    delete homogenized;
    delete number;
    delete stranger;
}

TEST_F(AnimationOnSkeletonTest, ExtraNodesArePosedByValuesOfTheirNames)
{
    // With false the call only looks the node up. With true it creates a missing one and gives the
    // same one back on a later call.
    EXPECT_EQ(mpInstance->GetExtraNode(Symbol("prop"), false), nullptr);
    SklExtraNodeData* prop = mpInstance->GetExtraNode(Symbol("prop"), true);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(mpInstance->GetExtraNode(Symbol("prop"), true), prop);
    EXPECT_EQ(prop->mNode->mName, Symbol("prop"));
    EXPECT_EQ(prop->mNode->GetAgent(), mpAgent);
    EXPECT_EQ(prop->mNode->mpParent, nullptr) << "the caller attaches it";
    ASSERT_TRUE(prop->mNode->AttachTo(mpInstance->mNodes[2].mNode.Get(), false));

    // Translations unscaled, a full contribution replacing the pose.
    const Q turn = Axis({0, 0, 1}, 90);
    const V offset{0.5, 0, 0};
    mBody.mValues.Add(Ptr<AnimationValueInterfaceBase>(MakeValue("prop", 0, {{0.0f, eTangentKnot, turn, offset}})));
    PlaybackController* c = Play(mBody, 0, 1.0f);
    PoseAt(0.5f);
    const Transform tip = JointWorld(2);
    // Starting from the tip's measured world transform, not a computed one, limits this check to
    // the extra node's own local pose.
    const X tipX{Q{tip.mRot.x, tip.mRot.y, tip.mRot.z, tip.mRot.w}, V{tip.mTrans.x, tip.mTrans.y, tip.mTrans.z}};
    ExpectNear(prop->mNode->GetGlobalTransform(), Compose(tipX, X{turn, offset}));

    // Without contribution it keeps its place and returns to no rotation.
    c->SetContribution(0.0f);
    PoseAt(0.75f);
    EXPECT_EQ(prop->mNode->mLocalQuat, Quaternion());
    EXPECT_NEAR(prop->mNode->mLocalPos.x, 0.5f, 1e-6f);

    // Sorted: an extra node comes after those above it.
    SklExtraNodeData* lower = mpInstance->GetExtraNode(Symbol("lower"), true);
    SklExtraNodeData* upper = mpInstance->GetExtraNode(Symbol("upper"), true);
    // The nodes were made in the order prop, lower, upper but hang as prop, upper, lower from the
    // top down, so the sort has to change the order in which they were made.
    ASSERT_TRUE(lower->mNode->AttachTo(upper->mNode.Get(), false));
    ASSERT_TRUE(upper->mNode->AttachTo(prop->mNode.Get(), false));
    mpInstance->SortExtraNodes();
    std::vector<Symbol> order;
    for (SklExtraNodeData* e = mpInstance->mExtraNodes.GetHead(); e != nullptr; e = mpInstance->mExtraNodes.GetNext(e))
        order.push_back(e->mNode->mName);
    EXPECT_EQ(order, (std::vector<Symbol>{Symbol("prop"), Symbol("upper"), Symbol("lower")}));

    // Siblings follow their sibling order (the newest attached first), as a
    // depth-first walk meets them.
    SklExtraNodeData* older = mpInstance->GetExtraNode(Symbol("older"), true);
    SklExtraNodeData* newer = mpInstance->GetExtraNode(Symbol("newer"), true);
    ASSERT_TRUE(older->mNode->AttachTo(lower->mNode.Get(), false));
    ASSERT_TRUE(newer->mNode->AttachTo(lower->mNode.Get(), false));
    mpInstance->SortExtraNodes();
    order.clear();
    for (SklExtraNodeData* e = mpInstance->mExtraNodes.GetHead(); e != nullptr; e = mpInstance->mExtraNodes.GetNext(e))
        order.push_back(e->mNode->mName);
    EXPECT_EQ(order, (std::vector<Symbol>{Symbol("prop"), Symbol("upper"), Symbol("lower"), Symbol("newer"),
                                          Symbol("older")}));
}

// Before the engine's first frame with time, a scene with "Scene Enable Stop
// Motion" on moves only the joints whose entry asks to keep animating.
TEST_F(AnimationOnSkeletonTest, AStopMotionSceneMovesOnlyItsFlaggedJointsUntilTimeRuns)
{
    Scene scene;
    scene.mSceneFlags |= Scene::eEnableStopMotion;
    // The scene is local to the test while the agent lives on until TearDown, which is why mpScene
    // is cleared again on the last line.
    mpAgent->mpScene = &scene;
    mpInstance->mNodes[1].mFlags |= eSklNodeStopMotion;
    const Q turn = Axis({0, 0, 1}, 90);
    for (const char* joint : {"mid", "tip"})
        mBody.mValues.Add(
            Ptr<AnimationValueInterfaceBase>(MakeValue(joint, 0, {{0.0f, eTangentKnot, turn, V{0, 1, 0}}})));
    Play(mBody, 0, 1.0f);
    const Quaternion midRest = mpInstance->mNodes[1].mNode->mLocalQuat;
    const Quaternion tipRest = mpInstance->mNodes[2].mNode->mLocalQuat;

    GameClock::SetBeforeFirstPositiveFrame(true);
    PoseAt(0.5f);
    EXPECT_FALSE(mpInstance->mNodes[1].mNode->mLocalQuat == midRest) << "the flagged joint moves";
    EXPECT_EQ(mpInstance->mNodes[2].mNode->mLocalQuat, tipRest) << "the others hold";
    scene.mSceneFlags &= ~Scene::eEnableStopMotion;
    PoseAt(0.6f);
    EXPECT_FALSE(mpInstance->mNodes[2].mNode->mLocalQuat == tipRest) << "a scene without stop motion moves all";

    scene.mSceneFlags |= Scene::eEnableStopMotion;
    // The tip moved in the pose before. It is put back so that the last check can tell a new
    // movement from the old one.
    mpInstance->mNodes[2].mNode->SetLocalRotation(tipRest);
    GameClock::SetBeforeFirstPositiveFrame(false);
    PoseAt(0.75f);
    EXPECT_FALSE(mpInstance->mNodes[2].mNode->mLocalQuat == tipRest) << "time runs: every joint moves";
    mpAgent->mpScene = nullptr;
}

TEST_F(AnimationOnSkeletonTest, TheHomogeneousInfoOfAJointWithoutLengthStaysNeutral)
{
    Skeleton skeleton;
    // A joint at its parent's origin has no direction to correct, so it has to keep length 0 and
    // the identity in spite of its scale of 2. The arm's {0, 3, 4} has length 5.
    skeleton.mEntries.Add(MakeEntry("root", -1, {0, 0, 0}, {2, 1, 1}));
    skeleton.mEntries.Add(MakeEntry("arm", 0, {0, 3, 4}, {1, 1, 1}));
    skeleton.ComputeHomogeneousInfo();
    EXPECT_EQ(skeleton.mEntries[0].mBoneLength, 0.0f);
    EXPECT_EQ(skeleton.mEntries[0].mBoneCorrection, Quaternion());
    EXPECT_FLOAT_EQ(skeleton.mEntries[1].mBoneLength, 5.0f);
    EXPECT_EQ(skeleton.mEntries[1].mRestXform.mTrans, Vector3(0.0f, 3.0f, 4.0f));
    EXPECT_EQ(skeleton.mEntries[1].mBoneCorrection, Quaternion()) << "an unscaled bone needs no correction";
}

// A chore track that includes only the "upper" group plays each joint value
// at its joint's weight in that group, an extra node's at the node's own, and
// leaves out the joints and names in no included group.
TEST_F(AnimationOnSkeletonTest, AChoreTrackWeighsJointsAndExtraNodesByTheirGroups)
{
    // Index 1 is the mid joint and index 0 the root. The tip is put in no group, and the root only
    // in one that the track does not include.
    mhSkeleton.Get()->mEntries[1].mResourceGroupMembership[String("upper")] = 0.5f;
    mhSkeleton.Get()->mEntries[0].mResourceGroupMembership[String("lower")] = 1.0f;
    mpInstance->GetExtraNode(Symbol("prop"), true)->mResourceGroupMembership[String("upper")] = 0.25f;
    auto* pose = new Animation();
    pose->mLength = 1.0f;
    for (const char* name : {"root", "mid", "tip", "prop", "nowhere"})
        pose->mValues.Add(Ptr<AnimationValueInterfaceBase>(MakeValue(name, 0, {{0.0f, eTangentKnot, {}, {}}})));
    // The animation goes into the cache under its name first, because the track looks it up by
    // that name below.
    ObjCacheMgr::Get()->AddCachedObject("pose.anm", pose);
    Chore chore;
    chore.mLength = 1.0f;
    ChoreResource* track = chore.AddResource();
    track->mResName = "pose.anm";
    track->mhObject.SetObjectByName(track->mResName, MetaClassDescriptionStore<Animation>::Get());
    track->mResourceGroupInclude[String("upper")] = 1.0f;
    ChoreAgent* role = chore.AddAgent();
    role->mAgentName = "Hero";
    role->AddResource(0);

    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreAgentInst* inst = chore.CreateAgentInstance(role, mpAgent, controller.Get());
    const struct {
        const char* mName;
        float mWeight; // 0: not played
    } expected[] = {{"root", 0.0f}, {"mid", 0.5f}, {"tip", 0.0f}, {"prop", 0.25f}, {"nowhere", 0.0f}};
    for (const auto& row : expected) {
        SCOPED_TRACE(row.mName);
        AnimationValueInterfaceBase* mixed = inst->FindAnimatedValue(Symbol(row.mName));
        if (row.mWeight == 0.0f) {
            EXPECT_EQ(mixed, nullptr);
            continue;
        }
        ASSERT_NE(mixed, nullptr);
        AnimationMixerBase* mixer = mixed->GetMixer();
        ASSERT_NE(mixer, nullptr);
        // A newly added entry may still wait in the pending list or already stand in the active
        // one, so both are tried for the weight.
        AnimationMixerValueInfo* entry = mixer->mPendingValues.GetHead();
        if (entry == nullptr)
            entry = mixer->mActiveValues.GetHead();
        ASSERT_NE(entry, nullptr);
        EXPECT_FLOAT_EQ(entry->mWeight, row.mWeight);
    }
    delete inst;
    controller->Kill();
    controller = nullptr;
    PlaybackController::DeleteUnreferenced();
}

} // namespace
