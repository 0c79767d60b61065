/*
 * Binds a chore track to an agent's skeleton so that chosen joints are pulled toward a goal, and
 * feeds the solved joints back as animation values. The chore operation at the bottom calls
 * AttachToChoreInst, which drops the previous binding, loads the settings through property
 * callbacks and has Rebuild create target values and chain together. After that the work is per
 * frame: with the weights at zero, sampling a target flags the skeleton for solving, PrepareSolve
 * passes the goal to the chain, and ApplyResults copies the solved bones into the targets at full
 * weight. The two concrete classes differ mainly in how Solve finds the goal.
 */
#include "scene/InverseKinematics.h"

#include "anim/AnimationModuleNames.h"
#include "anim/Chore.h"
#include "anim/ComputedValueData.h"
#include "anim/PlaybackController.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "scene/IKSkeleton.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Node.h"
#include "scene/Skeleton.h"

namespace {

// The field is a template argument, so each instantiation is a plain function whose address a
// ModuleKeyCallback can hold.
template <class Owner, class T, T Owner::*Field>
void Store(Owner& owner, const T& value)
{
    owner.*Field = value;
}

// The callback keeps a raw pointer to the owner, so it must be removed before the owner dies;
// Detach does that through RemoveAllCallbacksOfOwner.
template <class Owner, class T, T Owner::*Field>
void Bind(PropertySet& props, Owner* owner, const Symbol& key)
{
    props.AddKeyCallback(key, new ModuleKeyCallback<Owner, T>(owner, &Store<Owner, T, Field>));
}

} // namespace

// ---- IKAnimatedValue --------------------------------------------------------

IKAnimatedValue::IKAnimatedValue(InverseKinematicsBase* owner, const Symbol& joint) : mpOwner(owner)
{
    mName = joint;
    // The top byte of the flags carries the value's kind. The homogenized flag obliges
    // ApplyResults to store translations divided by bone length and turned out of the bone
    // correction.
    mFlags = eAnimValueHomogenized | (uint32_t(eAnimKindSkeletonJoint) << 24);
}

// Must agree with ComputeValue, which casts its untyped record to ComputedValueData of this same
// type.
MetaClassDescription* IKAnimatedValue::GetValueMetaClassDescription()
{
    return MetaClassDescriptionStore<Transform>::Get();
}

// Ignores the time and contribution passed in: the result depends only on what ApplyResults or
// ResetTargets left behind. At weight 0 both contributions are 0 and the additive mix is 1; at
// weight 1 they are 1 and 0.
void IKAnimatedValue::ComputeValue(void* record, float, float)
{
    // Asked for at no weight: the skeleton solves before its second pass.
    if (mWeight == 0.0f && mpOwner != nullptr && mpOwner->mpSkeletonInstance != nullptr)
        mpOwner->mpSkeletonInstance->mbIKDirty = true;
    auto& out = *static_cast<ComputedValueData<Transform>*>(record);
    out.mValue = mTransform;
    out.mTransContribution = mWeight;
    out.mRotContribution = mWeight;
    out.mAdditiveMix = 1.0f - mWeight;
}

// ---- InverseKinematicsBase --------------------------------------------------

InverseKinematicsBase::~InverseKinematicsBase()
{
    // LeaveSkeleton needs the skeleton and controller pointers that Detach sets to null, so it has
    // to run first. The target values point back to this object and must be off the skeleton
    // before it goes away.
    LeaveSkeleton();
    Detach();
    mAnimation.Clear();
    delete mpChain;
}

void InverseKinematicsBase::LeaveSkeleton()
{
    // Either pointer being null means nothing is bound, so a second call after Detach does
    // nothing.
    if (mpSkeletonInstance == nullptr || mpController == nullptr)
        return;
    // The skeleton's mixers must not keep the target values.
    mpSkeletonInstance->RemovePlaybackController(mpController.Get());
    mpSkeletonInstance->OnInverseKinematicsEnd(mpController.Get());
}

// Walks from the named joint to its ancestors and ends where a node has no parent or the parent is
// no joint of this skeleton. With chainLength 1 on a hand, arm, root line, only the hand gets a
// target value, yet visit runs for all three. An unknown target node gives no targets at all.
template <class Visit>
void InverseKinematicsBase::MakeTargets(const Symbol& targetNode, int32_t chainLength, Visit visit)
{
    if (mpSkeletonInstance == nullptr)
        return;
    SklNodeData* joint = mpSkeletonInstance->FindNodeData(targetNode);
    for (int32_t i = 0; joint != nullptr; ++i) {
        Node* node = joint->mNode.Get();
        visit(*joint);
        if (i < chainLength)
            mAnimation.mValues.Add(Ptr<AnimationValueInterfaceBase>(new IKAnimatedValue(this, node->mName)));
        joint = node->mpParent != nullptr ? mpSkeletonInstance->FindNodeData(node->mpParent->mName) : nullptr;
    }
}

void InverseKinematicsBase::AttachToChoreInst(Agent* agent, PlaybackController* controller,
                                              PropertySet* resourceProps)
{
    // A track that starts again first leaves the skeleton it was bound to.
    LeaveSkeleton();
    Detach();
    mAnimation.Clear();
    delete mpChain;
    mpChain = nullptr;
    // Returning here leaves the object unbound and empty, a state in which the per-frame methods
    // do nothing harmful to the pose: there are no targets and no chain.
    if (agent == nullptr || agent->mpNode == nullptr || controller == nullptr)
        return;
    auto* skeleton = agent->mpNode->GetObjData<SkeletonInstance>(Symbol());
    if (skeleton == nullptr)
        return;
    mpSkeletonInstance = skeleton;
    mpController = Ptr<PlaybackController>(controller);
    mpProps = Ptr<PropertySet>(resourceProps);
    // AttachToAgent registers the callbacks anew; clearing them first keeps this object from being
    // called twice for one key.
    if (mpProps != nullptr)
        mpProps->RemoveAllCallbacksOfOwner(this);
    // Forgets the time of an earlier run. If that run ended at 2.5 and the new one starts at 0,
    // the old value would look like a jump back.
    mLastTime = -1.0f;
    // Comes before AddAnimation so that mAnimation already holds its target values when the
    // manager receives it.
    AttachToAgent();
    if (AnimationManager* manager = AnimationManager::Get(*agent))
        manager->AddAnimation(controller, &mAnimation, AnimationManager::eTargetSkeleton);
    skeleton->AddInverseKinematics(this);
}

void InverseKinematicsBase::PrepareSolve()
{
    Solve();
    if (mpController == nullptr)
        return;
    const float now = mpController->mEffectiveTime;
    // A looping track going from 1.9 to 0.1 restarts the chain from the pose, so the solver does
    // not carry on from the end of the loop. An unchanged time, as in a paused track, does not.
    if (mLastTime > now && mpChain != nullptr)
        mpChain->ResetFromPose();
    mLastTime = now;
}

void InverseKinematicsBase::ApplyResults()
{
    if (mpSkeletonInstance == nullptr || mpSkeletonInstance->mpIKSkeleton == nullptr)
        return;
    IKSkeleton* solved = mpSkeletonInstance->mpIKSkeleton;
    for (Ptr<AnimationValueInterfaceBase>& value : mAnimation.mValues) {
        auto* target = static_cast<IKAnimatedValue*>(value.Get());
        // The cast holds because MakeTargets puts nothing but IKAnimatedValue objects in this
        // animation. A joint without a solved bone keeps its weight, so after ResetTargets it
        // stays at 0 and leaves the animated pose alone.
        if (target == nullptr || !solved->GetBoneTransform(target->mName, &target->mTransform))
            continue;
        target->mWeight = 1.0f;
        // Stored homogenized, as the value is flagged; the mix maps it back.
        const SklNodeData* joint = mpSkeletonInstance->FindNodeData(target->mName);
        // Reverses the mapping in InverseKinematics::Solve: with bone length 2 and no correction,
        // a translation of (0, 0, 2) is stored as (0, 0, 1). Bones at or under the minimum length
        // keep their translation as it is, which avoids dividing by almost nothing; both places
        // must use the same test.
        if (joint != nullptr && joint->mBoneLength > SklNodeData::kMinBoneLength)
            target->mTransform.mTrans = Quaternion::RotateVector(
                target->mTransform.mTrans * (1.0f / joint->mBoneLength), joint->mBoneCorrection.Conjugate());
    }
}

// Only the weight is cleared; the old transform stays but contributes nothing until ApplyResults
// overwrites it.
void InverseKinematicsBase::ResetTargets()
{
    for (Ptr<AnimationValueInterfaceBase>& value : mAnimation.mValues)
        if (value != nullptr)
            static_cast<IKAnimatedValue*>(value.Get())->mWeight = 0.0f;
}

// Leaves mAnimation and mpChain alone; the destructor and AttachToChoreInst dispose of those
// themselves. The callbacks must go while mpProps is still set.
void InverseKinematicsBase::Detach()
{
    ClearEntries();
    if (mpProps != nullptr)
        mpProps->RemoveAllCallbacksOfOwner(this);
    mpProps = nullptr;
    mpSkeletonInstance = nullptr;
    mpController = nullptr;
}

// ---- InverseKinematics ------------------------------------------------------

InverseKinematics::InverseKinematics() : mTargetNode("root") {}

// The chain entries are not copied, since they point into the other object's skeleton and goal
// animation; the copy builds its own when it is attached.
InverseKinematics::InverseKinematics(const InverseKinematics& other)
    : InverseKinematicsBase(other), mhTargetAnimation(other.mhTargetAnimation), mTargetNode(other.mTargetNode),
      mChainLength(other.mChainLength), mbMatchRotation(other.mbMatchRotation)
{
}

InverseKinematics::~InverseKinematics()
{
    // When the base destructor calls Detach, the virtual ClearEntries no longer reaches this
    // class, so the entries are cleared here.
    mChainEntries.ClearElements();
}

void InverseKinematics::AttachToAgent()
{
    using namespace AnimationModuleNames;
    if (mpProps != nullptr) {
        Bind<InverseKinematics, Symbol, &InverseKinematics::mTargetNode>(*mpProps, this, kIKTargetNode);
        Bind<InverseKinematics, int32_t, &InverseKinematics::mChainLength>(*mpProps, this, kIKChainLength);
        Bind<InverseKinematics, bool, &InverseKinematics::mbMatchRotation>(*mpProps, this, kIKMatchRotation);
        // Loads the current key values into the fields, which Rebuild then reads. A callback
        // firing later only stores its field: the chain keeps the node, length and rotation
        // setting it was built with until the next Rebuild.
        mpProps->CallKeyCallbacksOfOwner(this, true);
    }
    Rebuild();
}

// These defaults equal the ones the constructor and member initializers give, so a track without
// properties acts like one with untouched ones. Change both together.
void InverseKinematics::CreateModuleProps(PropertySet& props)
{
    using namespace AnimationModuleNames;
    const Symbol root("root");
    const int32_t chainLength = 1;
    const bool matchRotation = false;
    props.SetKeyValue(kIKTargetNode, &root, true);
    props.SetKeyValue(kIKChainLength, &chainLength, true);
    props.SetKeyValue(kIKMatchRotation, &matchRotation, true);
}

// Expects mAnimation empty and mpChain null, as AttachToChoreInst leaves them, because it appends
// targets and overwrites the chain pointer. Without a goal animation neither is made and Solve has
// nothing to do.
void InverseKinematics::Rebuild()
{
    mChainEntries.ClearElements();
    Animation* goal = mhTargetAnimation.Get();
    if (mpSkeletonInstance == nullptr || goal == nullptr)
        return;
    const Skeleton* skeleton = mpSkeletonInstance->mhSkeleton.Get();
    MakeTargets(mTargetNode, mChainLength, [&](SklNodeData& joint) {
        ChainEntry entry;
        entry.mpJoint = &joint;
        // Null when the goal animation does not move this joint; Solve then falls back to the rest
        // transform filled in below.
        entry.mpGoalValue =
            goal->FindAnimatedValue(joint.mNode->mName, MetaClassDescriptionStore<Transform>::Get(),
                                    eAnimKindSkeletonJoint);
        const int32_t index = skeleton != nullptr ? skeleton->FindEntryIndex(joint.mNode->mName) : -1;
        if (index >= 0)
            entry.mRestLocal = Transform{skeleton->mEntries[index].mLocalQuat, skeleton->mEntries[index].mLocalPos};
        mChainEntries.Add(entry);
    });
    // Uses the same node and length as MakeTargets, so the solved bones match the targets by name.
    // This object owns the chain and deletes it.
    mpChain = mpSkeletonInstance->GetIKSkeleton()->CreateChain(mTargetNode, mChainLength, mbMatchRotation);
}

void InverseKinematics::Solve()
{
    if (mpChain == nullptr || mpController == nullptr)
        return;
    Transform goal;
    // Entries run from the target joint up, so counting down composes from the topmost ancestor to
    // the target. With no rotations, root (0, 1, 0), arm (0, 0, 2) and hand (0, 0, 1) give a goal
    // at (0, 1, 3).
    for (int32_t i = mChainEntries.GetSize() - 1; i >= 0; --i) {
        const ChainEntry& entry = mChainEntries[i];
        Transform local = entry.mRestLocal;
        if (entry.mpGoalValue != nullptr) {
            ComputedValueData<Transform> out;
            // The goal animation is sampled on the track's own clock and at full contribution,
            // whatever the track's weight.
            entry.mpGoalValue->ComputeValue(&out, mpController->mEffectiveTime, 1.0f);
            // The additive part is applied in the frame of the base value: its rotation is
            // multiplied on the right and its offset is turned by the base rotation before being
            // added.
            local.mRot = QuaternionMultiply(out.mValue.mRot, out.mAdditiveValue.mRot);
            local.mTrans = out.mValue.mTrans + Quaternion::RotateVector(out.mAdditiveValue.mTrans, out.mValue.mRot);
            // Sampled translations are in units of bone length: (0, 0, 1) on a bone of length 2
            // becomes (0, 0, 2) before the correction turns it. The rest transform skips this, as
            // it is used unscaled.
            if (entry.mpJoint->mBoneLength > SklNodeData::kMinBoneLength)
                local.mTrans = Quaternion::RotateVector(local.mTrans * entry.mpJoint->mBoneLength,
                                                        entry.mpJoint->mBoneCorrection);
        }
        // The translation must be updated first, while goal.mRot still holds only the ancestors'
        // rotation; otherwise the joint's own rotation would swing its offset.
        goal.mTrans = goal.ToWorld(local.mTrans);
        goal.mRot = QuaternionMultiply(goal.mRot, local.mRot);
    }
    mpChain->SetTarget(goal);
}

float InverseKinematics::GetLength()
{
    const Animation* goal = mhTargetAnimation.Get();
    return goal != nullptr ? goal->mLength : 1.0f;
}

// ---- InverseKinematicsAttach ------------------------------------------------

InverseKinematicsAttach::InverseKinematicsAttach()
    : mTargetNode("root"), mAttachAgent(AnimationModuleNames::kIKAttachDefault),
      mAttachNode(AnimationModuleNames::kIKAttachDefault)
{
}

InverseKinematicsAttach::~InverseKinematicsAttach() = default;

void InverseKinematicsAttach::AttachToAgent()
{
    using namespace AnimationModuleNames;
    if (mpProps != nullptr) {
        Bind<InverseKinematicsAttach, Symbol, &InverseKinematicsAttach::mTargetNode>(*mpProps, this,
                                                                                   kIKAttachTargetNode);
        Bind<InverseKinematicsAttach, int32_t, &InverseKinematicsAttach::mChainLength>(*mpProps, this,
                                                                                     kIKAttachChainLength);
        // Unlike the chain settings, the agent and node names are looked up in each Solve, so a
        // new value takes effect without a Rebuild.
        Bind<InverseKinematicsAttach, Symbol, &InverseKinematicsAttach::mAttachAgent>(*mpProps, this,
                                                                                    kIKAttachAgent);
        Bind<InverseKinematicsAttach, Symbol, &InverseKinematicsAttach::mAttachNode>(*mpProps, this, kIKAttachNode);
        mpProps->CallKeyCallbacksOfOwner(this, true);
    }
    Rebuild();
}

void InverseKinematicsAttach::CreateModuleProps(PropertySet& props)
{
    using namespace AnimationModuleNames;
    const Symbol root("root");
    const int32_t chainLength = 1;
    props.SetKeyValue(kIKAttachTargetNode, &root, true);
    props.SetKeyValue(kIKAttachChainLength, &chainLength, true);
    props.SetKeyValue(kIKAttachAgent, &kIKAttachDefault, true);
    props.SetKeyValue(kIKAttachNode, &kIKAttachDefault, true);
}

void InverseKinematicsAttach::Rebuild()
{
    if (mpSkeletonInstance == nullptr)
        return;
    MakeTargets(mTargetNode, mChainLength, [](SklNodeData&) {});
    // This class has no rotation setting and passes false for it, although Solve still fills in
    // the goal's rotation.
    mpChain = mpSkeletonInstance->GetIKSkeleton()->CreateChain(mTargetNode, mChainLength, false);
}

// The default agent name means the agent that owns the bound skeleton, and the default node name
// means that agent's own node. The two are independent: a named agent with a default node gives
// that agent's node.
Node* InverseKinematicsAttach::GetAttachNode()
{
    const Symbol& kDefault = AnimationModuleNames::kIKAttachDefault;
    Agent* agent = mAttachAgent == kDefault && mpSkeletonInstance != nullptr ? mpSkeletonInstance->mpAgent.Get()
                                                                           : Agent::FindAgent(mAttachAgent);
    if (agent == nullptr)
        return nullptr;
    return mAttachNode == kDefault ? agent->mpNode.Get() : agent->FindNode(mAttachNode);
}

void InverseKinematicsAttach::Solve()
{
    Node* node = GetAttachNode();
    // With no node to reach for, no new target is set and the chain keeps whatever it had.
    if (node == nullptr || mpChain == nullptr || mpSkeletonInstance == nullptr ||
        mpSkeletonInstance->mpRootNode == nullptr)
        return;
    // Expresses the goal relative to the skeleton's root, so the agent's place in the world drops
    // out. With an unrotated root at (5, 0, 0) and a node at (5, 1, 0), the goal is (0, 1, 0).
    const Transform root = mpSkeletonInstance->mpRootNode->GetGlobalTransform();
    const Transform target = node->GetGlobalTransform();
    Transform goal;
    goal.mRot = QuaternionMultiply(root.mRot.Conjugate(), target.mRot);
    goal.mTrans = root.ToLocal(target.mTrans);
    mpChain->SetTarget(goal);
}

// ---- Descriptions -----------------------------------------------------------

namespace {

// Callers get success whatever the default serialization returns.
MetaOpResult InverseKinematicsSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                        void* userData)
{
    Meta::MetaOperation_Serialize(object, type, member, userData);
    return eMetaOpSuccess;
}

MetaOpResult InverseKinematicsGetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    *static_cast<float*>(userData) = static_cast<InverseKinematics*>(object)->GetLength();
    return eMetaOpSuccess;
}

// A node to reach for has no duration, so the length is a fixed 1, the same as InverseKinematics
// reports without an animation.
MetaOpResult InverseKinematicsAttachGetLength(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    *static_cast<float*>(userData) = 1.0f;
    return eMetaOpSuccess;
}

// The chore track being built (its resource and controller) on the role's
// agent.
template <class T>
MetaOpResult AddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    auto* inst = static_cast<ChoreAgentInst*>(userData);
    // Only a missing object or chore instance counts as failure. A missing agent or controller is
    // passed on, and AttachToChoreInst then leaves the object unbound while this still reports
    // success.
    if (object == nullptr || inst == nullptr)
        return eMetaOpFail;
    ChoreResource* track = inst->mpCurrentResource;
    static_cast<T*>(object)->AttachToChoreInst(inst->GetAgent(), inst->mpCurrentResourceController.Get(),
                                               track != nullptr ? &track->mResourceProperties : nullptr);
    return eMetaOpSuccess;
}

} // namespace

// Everything in the base is run-time binding state, so it is marked as not serialized and
// describes no members.
META_DEFINE_BUILDER(InverseKinematicsBase)
{
    description.mFlags |= eMetaFlag_NotSerialized;
    description.mpVTable = MetaObjectFunctions<InverseKinematicsBase>::Table();
}

META_DEFINE_BUILDER(InverseKinematics)
{
    description.mpVTable = MetaObjectFunctions<InverseKinematics>::Table();
    MetaMemberList members(description);
    META_BASE(members, InverseKinematics, InverseKinematicsBase, 0);
    // The only described member of its own; the node, chain length and rotation setting come from
    // the track's properties.
    META_MEMBER(members, InverseKinematics, mhTargetAnimation, 0);
    // The operation records are installed by address, so they are static to outlive the builder.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &InverseKinematicsSerialize, nullptr};
    static MetaOperationRecord sGetLength = {eMetaOpGetLength, &InverseKinematicsGetLength, nullptr};
    static MetaOperationRecord sAddToChore = {eMetaOpAddToChoreInst, &AddToChoreInst<InverseKinematics>, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sGetLength);
    description.InstallOperation(&sAddToChore);
}

// Describes no members of its own, since all its settings come from the track's properties.
META_DEFINE_BUILDER(InverseKinematicsAttach)
{
    description.mpVTable = MetaObjectFunctions<InverseKinematicsAttach>::Table();
    MetaMemberList members(description);
    META_BASE(members, InverseKinematicsAttach, InverseKinematicsBase, 0);
    static MetaOperationRecord sGetLength = {eMetaOpGetLength, &InverseKinematicsAttachGetLength, nullptr};
    static MetaOperationRecord sAddToChore = {eMetaOpAddToChoreInst, &AddToChoreInst<InverseKinematicsAttach>,
                                              nullptr};
    description.InstallOperation(&sGetLength);
    description.InstallOperation(&sAddToChore);
}

META_REGISTER_AT_STARTUP(MetaStartupStep(79), InverseKinematics);
META_REGISTER_AT_STARTUP(MetaStartupStep(80), InverseKinematicsAttach);
