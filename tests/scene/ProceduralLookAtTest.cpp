// Procedural look-at and eyes: for tables of target positions the look
// rotation equals an independent computation (in double) of yaw and pitch
// in the host's frame with the constraints applied; the rotation reaches
// the host through its private node.
#include "support/ResourceBytes.h"

#include "anim/Chore.h"
#include "anim/ComputedValueData.h"
#include "anim/PlaybackController.h"
#include "meta/MetaStream.h"
#include "meta/MetaTestSupport.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "scene/Node.h"
#include "scene/ProceduralLookAt.h"
#include "scene/SkeletonDescriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The expected side is worked out in doubles, so its own rounding stays far below the 2e-6 that
// ExpectSame allows. A default Q is the identity rotation.
struct Q {
    double x = 0, y = 0, z = 0, w = 1;
};
struct V {
    double x = 0, y = 0, z = 0;
};
// The product applies b first and a second, because Rot puts the quaternion on the left of the
// vector. Swapping the arguments gives a different rotation whenever the axes differ.
Q Mul(Q a, Q b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// This is the inverse for unit quaternions only, which is all the tests build. InHostFrame uses it
// to bring a world offset into a turned frame.
Q Conj(Q q) { return {-q.x, -q.y, -q.z, q.w}; }
V Rot(Q q, V v)
{
    const Q p = Mul(Mul(q, Q{v.x, v.y, v.z, 0}), Conj(q));
    return {p.x, p.y, p.z};
}
// The axis has to be of unit length, since nothing here normalizes it. The sandwich product in Rot
// applies the half angle twice: 0.6 about y is stored as (0, sin 0.3, 0, cos 0.3).
Q AxisAngle(V a, double radians)
{
    const double s = std::sin(radians / 2);
    return {a.x * s, a.y * s, a.z * s, std::cos(radians / 2)};
}
// Turned by yaw about y, after a pitch of -pitch about x.
Q Look(double yawRadians, double pitchRadians)
{
    // A positive turn about x carries +z towards -y, so the pitch is negated to make a positive
    // pitch look up. A positive yaw carries +z towards +x. The pitch is applied first, inside the
    // yawed frame.
    return Mul(AxisAngle({0, 1, 0}, yawRadians), AxisAngle({1, 0, 0}, -pitchRadians));
}
void ExpectSame(const Quaternion& got, Q want, const char* what, int row)
{
    // q and -q are the same rotation.
    const double sign = got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w < 0 ? -1 : 1;
    // The largest difference of one component decides, after want has been flipped to the sign of
    // got. Without the flip two equal rotations could differ by up to 2 in a component.
    const double miss = std::max({std::fabs(got.x - sign * want.x), std::fabs(got.y - sign * want.y),
                                  std::fabs(got.z - sign * want.z), std::fabs(got.w - sign * want.w)});
    EXPECT_LT(miss, 2e-6) << what << " row " << row << ": got (" << got.x << " " << got.y << " " << got.z << " "
                          << got.w << ") want (" << want.x << " " << want.y << " " << want.z << " " << want.w << ")";
}

// The fields stand in the order in which the tests hand them to Procedural_LookAt::Constraint,
// each maximum before its minimum. {30, -30, 35, -20, 0, 0} allows a yaw of -30 to 30 and a pitch
// of -20 to 35, with no offsets.
struct Limit {
    double maxLR, minLR, maxUp, minUp, offLR, offUp;
};

// The look-at's rules, in degrees: each angle takes the first range that
// holds it, else the nearest; the last constraint that improved either gives
// its fixed offsets.
Q ExpectedLookAt(V v, const std::vector<Limit>& limits)
{
    const double across = std::sqrt(v.x * v.x + v.z * v.z);
    // A target straight above or below has no horizontal direction, and v.z / across would be 0 /
    // 0. The yaw then stays 0 and the loop skips the yaw ranges, while the pitch can still choose
    // a constraint.
    const bool yawDefined = across > 0;
    // acos gives 0 to 180 without a side, so the sign of v.x supplies it; an x of exactly 0 gives
    // yaw 0. The min keeps a quotient that rounds to just above 1 from turning acos into NaN.
    const double yaw = yawDefined ? (v.x > 0 ? 1 : v.x < 0 ? -1 : 0) * std::acos(std::min(1.0, v.z / across)) * 180 / M_PI : 0;
    // The vector must not have length zero, as the division would then give NaN. No entry of
    // kTargets lies on the neck joint, from which v is measured.
    const double pitch = std::asin(v.y / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z)) * 180 / M_PI;
    // The start distances are larger than any miss in degrees that these ranges can give, so the
    // first range that is not skipped is taken even when it doesn't hold the angle.
    double dY = 99999, dP = 99999, yawOut = 0, pitchOut = 0;
    // It stays -1 when no range took part, as with an empty constraint list. Both angles are then
    // 0, no offset is added and the result is the identity.
    int chosen = -1;
    for (int k = 0; k < int(limits.size()); ++k) {
        const Limit& l = limits[size_t(k)];
        // A distance of 0 means an earlier range already holds the yaw, so later ones are not
        // looked at. Equal limits mean that this constraint says nothing about yaw; it is skipped,
        // not treated as a range of one angle.
        if (dY > 0 && l.maxLR != l.minLR && yawDefined) {
            const double d = yaw < l.minLR ? l.minLR - yaw : yaw > l.maxLR ? yaw - l.maxLR : 0;
            // The comparison is strict, so of two equally near ranges the earlier one wins. A yaw
            // of 15 lies 5 from both -50..10 and 20..60 and is held at 10.
            if (d < dY) {
                chosen = k;
                dY = d;
                yawOut = std::clamp(yaw, l.minLR, l.maxLR);
            }
        }
        // The pitch is searched independently of the yaw but writes the same chosen index. The two
        // angles can thus come from different constraints while the offsets come from one.
        if (dP > 0 && l.maxUp != l.minUp) {
            const double d = pitch < l.minUp ? l.minUp - pitch : pitch > l.maxUp ? pitch - l.maxUp : 0;
            if (d < dP) {
                chosen = k;
                dP = d;
                pitchOut = std::clamp(pitch, l.minUp, l.maxUp);
            }
        }
    }
    // With the second set, yaw 15 and pitch 0, constraint 0 gives yaw 10 and constraint 1 then
    // improves only the pitch. Constraint 1 is therefore chosen and its offsets -4 and 3 give yaw
    // 6 and pitch 3. Offsets come after the clamp, so a pitch held at 15 ends at 18, outside its
    // range.
    if (chosen >= 0) {
        yawOut += limits[size_t(chosen)].offLR;
        pitchOut += limits[size_t(chosen)].offUp;
    }
    return Look(yawOut * M_PI / 180, pitchOut * M_PI / 180);
}

// The parent is an index into mEntries, so it depends on the order of the Add calls in SetUp; the
// spine, as root, has -1.
Skeleton::Entry MakeEntry(const char* name, int32_t parent, Vector3 pos)
{
    Skeleton::Entry entry;
    entry.mJointName = Symbol(name);
    entry.mParentIndex = parent;
    entry.mLocalPos = pos;
    return entry;
}

// It lives at namespace scope so that the lambda without captures in SetUp can read it. Tests
// raise it before SkeletonInstance::Update so that the update belongs to a new frame; it is not
// reset between tests.
int32_t sFrame = 0;

// A host (turned and moved) whose skeleton is spine → neck → head; the
// neck leans, so the look is measured in a frame of its own.
class ProceduralLookAtTest : public ResourceBytes::Fixture {
protected:
    // Neither the host's turn nor the neck's lean is the identity, so angles measured in world
    // space or in the host's plain frame would not match the expected ones.
    const Q kHostTurn = AxisAngle({0, 1, 0}, 0.6);
    const V kHostAt{2, 0, 1};
    const Q kNeckLean = AxisAngle({1, 0, 0}, 0.3);

    void SetUp() override
    {
        ResourceBytes::Fixture::SetUp();
        SkeletonInstance::spGetFrameNumber = [] { return sFrame; };
        // The raw pointer goes to the object cache below and is not deleted by the test. It stays
        // in use here to finish the skeleton and to create the instance.
        auto* skeleton = new Skeleton();
        skeleton->mEntries.Add(MakeEntry("spine", -1, Vector3(0, 1, 0)));
        skeleton->mEntries.Add(MakeEntry("neck", 0, Vector3(0, 0.5f, 0)));
        // Index 1 is the neck. InHostFrame repeats this lean and the joint offsets by hand, so a
        // change to the skeleton has to be made there and in the eye test too.
        skeleton->mEntries[1].mLocalQuat = Quaternion(float(kNeckLean.x), float(kNeckLean.y), float(kNeckLean.z),
                                                      float(kNeckLean.w));
        skeleton->mEntries.Add(MakeEntry("head", 1, Vector3(0, 0.2f, 0)));
        mhSkeleton = Handle<Skeleton>(ObjCacheMgr::Get()->AddCachedObject("head.skl", skeleton));
        // This comes after the last Add and after the neck's rotation is set, so it works on the
        // complete skeleton.
        skeleton->ComputeHomogeneousInfo();
        mpHost = Make("Host");
        mpHost->mpNode->SetLocalPosition(Vector3(float(kHostAt.x), float(kHostAt.y), float(kHostAt.z)));
        mpHost->mpNode->SetLocalRotation(Quaternion(float(kHostTurn.x), float(kHostTurn.y), float(kHostTurn.z),
                                                    float(kHostTurn.w)));
        mpInstance = skeleton->CreateInstance(mpHost.Get(), mpHost->mpNode.Get(), mhSkeleton);
        mpTarget = Make("Target");
        mpController = Ptr<PlaybackController>(new PlaybackController());
        // The expected rotations contain no blend weight, so the controller plays at full
        // contribution.
        mpController->SetContribution(1.0f);
        mpController->Play();
    }
    void TearDown() override
    {
        // The order matters: the controller is killed and its reference dropped before
        // DeleteUnreferenced sweeps, and the skeleton handle is released before the base fixture
        // shuts down.
        mpController->Kill();
        mpController = nullptr;
        for (Ptr<Agent>& agent : mAgents)
            Agent::Delete(agent);
        mAgents.clear();
        PlaybackController::DeleteUnreferenced();
        mhSkeleton.Clear();
        SkeletonInstance::spGetFrameNumber = nullptr;
        // One test sets this hook. Clearing it here undoes that even when a failed ASSERT leaves
        // the test early.
        ObjCacheMgr::GetHooks().mpGetPreferencesRecord = nullptr;
        ResourceBytes::Fixture::TearDown();
    }
    // The agent is also noted in mAgents, which is how TearDown finds it for deletion.
    Ptr<Agent> Make(const char* name)
    {
        Ptr<Agent> agent = Agent::Create(String(name), nullptr);
        mAgents.push_back(agent);
        return agent;
    }
    // The head's frame at rest, without any look: where the look is measured.
    V InHostFrame(V world)
    {
        // 1.5 is the spine's height of 1 plus the neck's 0.5. The head's own 0.2 is left out,
        // because the look is measured from the neck joint; the eye test measures from the head
        // instead.
        V neck = Rot(kHostTurn, {0, 1.5, 0});
        neck = {neck.x + kHostAt.x, neck.y + kHostAt.y, neck.z + kHostAt.z};
        const Q frame = Mul(kHostTurn, kNeckLean);
        return Rot(Conj(frame), {world.x - neck.x, world.y - neck.y, world.z - neck.z});
    }
    void Place(Agent& agent, V world) { agent.mpNode->SetLocalPosition(Vector3(float(world.x), float(world.y), float(world.z))); }

    Handle<Skeleton> mhSkeleton;
    std::vector<Ptr<Agent>> mAgents;
    Ptr<Agent> mpHost;
    Ptr<Agent> mpTarget;
    SkeletonInstance* mpInstance = nullptr;
    Ptr<PlaybackController> mpController;
};

// The neck joint stands at (2, 1.5, 1). Seen from there the table has targets almost overhead, far
// below, behind the host and just 0.3 away, so clamping on either side and the unclamped case both
// come up.
const V kTargets[] = {{2, 1.8, 5},   {6, 1.6, 1},  {-3, 1.9, 2}, {2, 8, 1.5},  {2.5, -4, 2},
                      {0, 1.7, -3},  {4, 3, -2},   {-1, 0, 4},   {2.2, 1.7, 0.9}};

TEST_F(ProceduralLookAtTest, TheLookRotationEqualsTheConstrainedAnglesForATableOfTargets)
{
    // The default constraint, then two that split the yaw between them
    // (one with an empty pitch range), offsets on each.
    const std::vector<std::vector<Limit>> sets = {
        {{30, -30, 35, -20, 0, 0}},
        {{10, -50, 0, 0, 5, 0}, {60, 20, 15, -15, -4, 3}},
        {},
    };
    // The same host and controller serve each set. One attachment is made per set and only the
    // target moves between rows, so ComputeLookRotation has to read the target's position anew at
    // each call.
    for (size_t s = 0; s < sets.size(); ++s) {
        // The settings outlive the look-at, which lets go of them when it dies.
        PropertySet props;
        Procedural_LookAt lookAt;
        const String host("head"), target("Target");
        props.SetKeyValue(Symbol("Host Agent Node"), &host, true);
        props.SetKeyValue(Symbol("Target Agent"), &target, true);
        DCArray<Procedural_LookAt::Constraint> constraints;
        for (const Limit& l : sets[s])
            constraints.Add({float(l.maxLR), float(l.minLR), float(l.maxUp), float(l.minUp), float(l.offLR),
                             float(l.offUp)});
        props.SetKeyValue(Symbol("Constraints"), &constraints, true);
        lookAt.AttachToChoreInst(mpHost.Get(), mpController.Get(), &props);
        int row = 0;
        for (const V& t : kTargets) {
            Place(*mpTarget, t);
            const Quaternion got = lookAt.ComputeLookRotation();
            // The label joins set and target: row 104 is the second set with the fifth target.
            ExpectSame(got, ExpectedLookAt(InHostFrame(t), sets[s]), "look-at", int(s * 100) + row++);
        }
        // The animation is ended while the look-at still exists. The next pass then attaches a new
        // look-at to the same controller.
        AnimationManager::Get(*mpHost)->OnControllerEnd(mpController.Get());
    }
}

TEST_F(ProceduralLookAtTest, TheHeadTurnsThroughItsPrivateNode)
{
    PropertySet props;
    Procedural_LookAt lookAt;
    const String host("head"), target("Target");
    props.SetKeyValue(Symbol("Host Agent Node"), &host, true);
    props.SetKeyValue(Symbol("Target Agent"), &target, true);
    DCArray<Procedural_LookAt::Constraint> constraints;
    constraints.Add({30, -30, 35, -20, 0, 0});
    props.SetKeyValue(Symbol("Constraints"), &constraints, true);
    lookAt.AttachToChoreInst(mpHost.Get(), mpController.Get(), &props);
    // The look-at's value carries the name of its private node, made of the host joint and a fixed
    // suffix, not the name of the joint itself.
    EXPECT_EQ(lookAt.mValues[0]->mName, Symbol("head:procedural look"));

    Place(*mpTarget, {3, 1.8, 4});
    ++sFrame;
    mpInstance->Update();
    Node* head = mpInstance->FindNodeData(Symbol("head"))->mNode.Get();
    // The private node sits between the head and the head's former parent, so the look is read
    // from head->mpParent. The ASSERT guards the dereferences that follow.
    ASSERT_NE(head->mpParent, nullptr);
    EXPECT_EQ(head->mpParent->mName, Symbol("head:procedural look"));
    ExpectSame(head->mpParent->mLocalQuat, ExpectedLookAt(InHostFrame({3, 1.8, 4}), {{30, -30, 35, -20, 0, 0}}),
               "private node", 0);
    AnimationManager::Get(*mpHost)->OnControllerEnd(mpController.Get());
}

// Played as a chore track, the look-at takes its settings from the track's
// resource properties and turns the role's agent; the eyes bind the same way.
TEST_F(ProceduralLookAtTest, AChoreTrackBindsTheLookAtToItsAgentWithTheTrackSettings)
{
    // Both animations are handed to the object cache by name, and the tracks below find them by
    // that name. The caching therefore has to come before SetObjectByName.
    auto* lookAt = new Procedural_LookAt();
    ObjCacheMgr::Get()->AddCachedObject("look.anm", lookAt);
    auto* eyes = new ProceduralEyes();
    eyes->mpEyeValue2->mName = Symbol("head");
    ObjCacheMgr::Get()->AddCachedObject("eyes.anm", eyes);
    Chore chore;
    chore.mLength = 1.0f;
    ChoreResource* track = chore.AddResource();
    track->mResName = "look.anm";
    track->mhObject.SetObjectByName(track->mResName, MetaClassDescriptionStore<Procedural_LookAt>::Get());
    const String host("head"), target("Target");
    track->mResourceProperties.SetKeyValue(Symbol("Host Agent Node"), &host, true);
    track->mResourceProperties.SetKeyValue(Symbol("Target Agent"), &target, true);
    DCArray<Procedural_LookAt::Constraint> constraints;
    constraints.Add({30, -30, 35, -20, 0, 0});
    track->mResourceProperties.SetKeyValue(Symbol("Constraints"), &constraints, true);
    ChoreResource* eyesTrack = chore.AddResource();
    eyesTrack->mResName = "eyes.anm";
    eyesTrack->mhObject.SetObjectByName(eyesTrack->mResName, MetaClassDescriptionStore<ProceduralEyes>::Get());
    ChoreAgent* role = chore.AddAgent();
    role->mAgentName = "Host";
    // The numbers are positions in the chore's resource list: 0 is the look-at, 1 the eyes.
    role->AddResource(0);
    role->AddResource(1);

    ChoreAgentInst* inst = chore.CreateAgentInstance(role, mpHost.Get(), mpController.Get());
    EXPECT_EQ(lookAt->mpHostAgent.Get(), mpHost.Get());
    // The look-at points at the track's own property set, not at a copy. That is why it must be
    // detached at the end, before the local chore goes.
    EXPECT_EQ(lookAt->mpProps.Get(), &track->mResourceProperties);
    EXPECT_EQ(lookAt->mValues[0]->mName, Symbol("head:procedural look"));
    EXPECT_EQ(eyes->mpHostAgent.Get(), mpHost.Get());
    const std::vector<Ptr<PlaybackController>>& tracks = inst->GetTrackControllers();
    ASSERT_EQ(tracks.size(), 2u);
    for (const Ptr<PlaybackController>& controller : tracks) {
        // Each track has a controller of its own, so the contribution and Play given to
        // mpController in SetUp don't replace these calls.
        controller->SetContribution(1.0f);
        controller->Play();
    }

    Place(*mpTarget, {-1, 2.5, 3});
    ++sFrame;
    mpInstance->Update();
    Node* head = mpInstance->FindNodeData(Symbol("head"))->mNode.Get();
    ASSERT_NE(head->mpParent, nullptr);
    ExpectSame(head->mpParent->mLocalQuat, ExpectedLookAt(InHostFrame({-1, 2.5, 3}), {{30, -30, 35, -20, 0, 0}}),
               "private node", 0);
    for (const Ptr<PlaybackController>& controller : tracks)
        AnimationManager::Get(*mpHost)->OnControllerEnd(controller.Get());
    delete inst;
    // The track's settings die with the chore: the look-at lets go of them.
    lookAt->mpProps->RemoveAllCallbacksOfOwner(lookAt);
    // The pointer is cleared last, because removing the callbacks goes through it.
    lookAt->mpProps = nullptr;
}

// Stored (as a chore keeps it), the look-at keeps only its animation part;
// read back, its one value is a look-at value again, pointing at its owner.
TEST_F(ProceduralLookAtTest, AStoredLookAtReadsBackWithItsOwnValue)
{
    Procedural_LookAt stored;
    stored.mLength = 2.5f;
    stored.SetHostNode(String("head"));
    MetaClassDescription* type = MetaClassDescriptionStore<Procedural_LookAt>::Get();
    MetaStream out;
    out.OpenMemory("look.dat", eMetaStream_Write);
    ASSERT_EQ(Meta::PerformOperation(&stored, type, nullptr, eMetaOpSerialize, &out), eMetaOpSuccess);
    MetaStream in;
    MetaTest::OpenReadBack(in, out);
    Procedural_LookAt read;
    ASSERT_EQ(Meta::PerformOperation(&read, type, nullptr, eMetaOpSerialize, &in), eMetaOpSuccess);
    EXPECT_FALSE(in.IsFailed());
    EXPECT_EQ(read.mLength, 2.5f);
    EXPECT_TRUE(read.mHostNode.empty()) << "the settings come from the chore, not the file";
    ASSERT_EQ(read.mValues.GetSize(), 1);
    // The cast fails for a plain animation value, so it shows that reading restored the derived
    // type and not merely a value with the right name.
    auto* value = dynamic_cast<Procedural_LookAt_Value*>(read.mValues[0].Get());
    ASSERT_NE(value, nullptr);
    // An address can't come out of the stream, so the reader has to set the owner itself; it must
    // be the new object and not the stored one.
    EXPECT_EQ(value->mpOwner, &read);
    EXPECT_EQ(value->mName, Symbol("head:procedural look"));
}

HandleObjectInfo* sPrefsRecord = nullptr;

// The module set's defaults; the host joint comes from the engine's
// preferences when the set is written, and is empty without them.
TEST_F(ProceduralLookAtTest, TheModuleSetHoldsTheDefaultsAndThePreferredHostJoint)
{
    auto* prefs = new PropertySet();
    const String preferred("neck");
    prefs->SetKeyValue(Symbol("Default LookAt Host Node"), &preferred, true);
    sPrefsRecord = ObjCacheMgr::Get()->AddCachedObject<PropertySet>("prefs.prop", prefs);
    for (const bool withPrefs : {true, false}) {
        SCOPED_TRACE(withPrefs);
        // The unary plus turns the lambda into a plain function pointer. Without it the
        // conditional has no common type for a lambda and nullptr.
        ObjCacheMgr::GetHooks().mpGetPreferencesRecord = withPrefs ? +[] { return sPrefsRecord; } : nullptr;
        const char* expectedHost = withPrefs ? "neck" : "";
        PropertySet set;
        Procedural_LookAt::CreateModuleProps(set);
        String text;
        const struct {
            const char* mKey;
            const char* mValue;
        } strings[] = {{"Target Agent", ""}, {"Target Agent Node", "LookHere"}, {"Host Agent Node", expectedHost}};
        for (const auto& row : strings) {
            ASSERT_TRUE(set.GetKeyValue<String>(Symbol(row.mKey), &text, false)) << row.mKey;
            EXPECT_EQ(text, row.mValue) << row.mKey;
        }
        // The start value differs from the expected zero vector, so the check can't pass on a
        // variable that was left untouched. The same holds for usePrivate, which starts false.
        Vector3 offset(1, 1, 1);
        ASSERT_TRUE(set.GetKeyValue<Vector3>(Symbol("Target Agent Node Offset"), &offset, false));
        EXPECT_EQ(offset, Vector3());
        bool usePrivate = false;
        ASSERT_TRUE(set.GetKeyValue<bool>(Symbol("Use Private Node"), &usePrivate, false));
        EXPECT_TRUE(usePrivate);
        DCArray<Procedural_LookAt::Constraint> constraints;
        ASSERT_TRUE(set.GetKeyValue(Symbol("Constraints"), &constraints, false));
        ASSERT_EQ(constraints.GetSize(), 1);
        const Procedural_LookAt::Constraint& c = constraints[0];
        EXPECT_EQ((std::vector<float>{c.mMaxLeftRight, c.mMinLeftRight, c.mMaxUp, c.mMinUp, c.mLeftRightFixedOffsset,
                                      c.mUpDownFixedOffsset}),
                  (std::vector<float>{30, -30, 35, -20, 0, 0}));
    }
}

// The eyes look at the bottom scene's camera; with no scene, at the origin,
// so the host moves around the origin instead.
TEST_F(ProceduralLookAtTest, EyeAnglesFollowTheTargetWithinTheirLimits)
{
    ProceduralEyes eyes;
    eyes.mpEyeValue1->mName = Symbol("head");
    eyes.mpEyeValue2->mName = Symbol("head");
    eyes.mpBlendValue->mName = Symbol("neck");
    eyes.AttachToChoreInst(mpHost.Get(), mpController.Get());
    // These limits belong to the eyes and do not come from properties: 40 degrees to either side,
    // 35 up and 20 down. No property set is passed to the attach above.
    const double maxYaw = 40 * M_PI / 180, up = 35 * M_PI / 180, down = 20 * M_PI / 180;
    // The head joint's frame (parent's frame at the head): the host's turn
    // and the neck's lean.
    const Q frame = Mul(kHostTurn, kNeckLean);
    const V headAt = [&] {
        const V neck = Rot(kHostTurn, {0, 1.5, 0});
        const V head = Rot(frame, {0, 0.2, 0});
        return V{neck.x + head.x, neck.y + head.y, neck.z + head.z};
    }();
    // The look-at point stays at the origin and the host moves. From (0, -9, -2) the origin is
    // some 80 degrees up and is held at 35; from (0, 6, -3) it is over 50 degrees down and is held
    // at -20.
    const V hostPlaces[] = {{0, 0, -5}, {-3, -1.7, -1}, {5, -1.7, 0}, {0, -9, -2}, {0, 6, -3}, {1, -2, 4}, {0, -1.7, -6}};
    int row = 0;
    for (const V& at : hostPlaces) {
        Place(*mpHost, at);
        const V head{at.x + headAt.x, at.y + headAt.y, at.z + headAt.z};
        const V v = Rot(Conj(frame), {-head.x, -head.y, -head.z});
        const double across = std::sqrt(v.x * v.x + v.z * v.z);
        // The angle is limited while it is still unsigned and takes the side of v.x afterwards, so
        // one maximum serves left and right.
        double yaw = std::min(std::acos(std::min(1.0, v.z / across)), maxYaw);
        if (v.x < 0)
            yaw = -yaw;
        const double pitch = std::clamp(std::asin(v.y / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z)), -down, up);
        ExpectSame(eyes.ComputeLookRotation(), Look(yaw, pitch), "eyes", row++);
    }
    AnimationManager::Get(*mpHost)->OnControllerEnd(mpController.Get());
}

TEST_F(ProceduralLookAtTest, EyeValuesWeighTenfoldTheContributionAndTheBlendValueStaysFixed)
{
    ProceduralEyes eyes;
    eyes.AttachToChoreInst(mpHost.Get(), nullptr);
    // The eye weight is ten times the contribution, held at 1: 0.05 gives 0.5, while 0.7 would
    // give 7 and stays at 1. The blend value weighs 0.1 even at contribution 0.
    const struct {
        float contribution;
        float eye;
        float blend;
    } table[] = {{0.0f, 0.0f, 0.1f}, {0.05f, 0.5f, 0.1f}, {0.1f, 1.0f, 0.1f}, {0.7f, 1.0f, 0.1f}};
    for (const auto& row : table) {
        ComputedValueData<Transform> eye, blend;
        eyes.mpEyeValue1->ComputeValue(&eye, 0.0f, row.contribution);
        eyes.mpBlendValue->ComputeValue(&blend, 0.0f, row.contribution);
        EXPECT_NEAR(eye.mRotContribution, row.eye, 1e-6f) << row.contribution;
        EXPECT_EQ(eye.mTransContribution, 0.0f);
        EXPECT_NEAR(blend.mRotContribution, row.blend, 1e-6f) << row.contribution;
    }
}

} // namespace
