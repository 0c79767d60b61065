// Posing: building an instance from its resource, the resource's homogeneous
// info, the joint mixers and the per-frame mix onto the joint nodes, and the
// skinning transforms the mesh renderer reads.
#include "scene/Skeleton.h"

#include "anim/Animation.h"
#include "anim/AnimationModuleNames.h"
#include "anim/AnimationMixer.h"
#include "anim/ComputedValueData.h"
#include "core/Console.h"
#include "meta/ObjCacheMgr.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/GameClock.h"
#include "scene/IKSkeleton.h"
#include "scene/InverseKinematics.h"
#include "scene/Scene.h"
#include "scene/SkeletonDescriptions.h"

#include <cmath>

namespace {

const bool sRegistered = [] {
    AgentModuleRegistry::SetAttachFunction(AgentModuleRegistry::eSkeleton, &SkeletonInstance::AttachToAgent);
    return true;
}();

constexpr float kTinyLength = 1e-20f;

Quaternion Mul(const Quaternion& a, const Quaternion& b)
{
    return QuaternionMultiply(a, b);
}

Vector3 Rot(const Quaternion& q, const Vector3& v)
{
    return Quaternion::RotateVector(v, q);
}

Vector3 Scaled(const Vector3& a, const Vector3& s)
{
    return Vector3(a.x * s.x, a.y * s.y, a.z * s.z);
}

Vector3 Divided(const Vector3& a, const Vector3& s)
{
    return Vector3(a.x / s.x, a.y / s.y, a.z / s.z);
}

float Length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vector3 NormalizedIfLong(const Vector3& v)
{
    const float length = Length(v);
    return length >= kTinyLength ? v * (1.0f / length) : v;
}

int32_t CurrentFrame()
{
    return SkeletonInstance::spGetFrameNumber != nullptr ? SkeletonInstance::spGetFrameNumber()
                                                         : ObjCacheMgr::GetUpdateFrame();
}

// One joint's mix (the first pass, or the inverse-kinematics pass).
void MixJoint(SklNodeData& joint, bool onlyFlagged, bool secondPass, const Vector3& scale)
{
    // Returning here leaves the node's local pose as it was. That happens to a joint with no mixer
    // yet, to unflagged joints during a stop-motion hold, and in the second pass to joints without
    // the inverse-kinematics flag.
    if ((onlyFlagged && (joint.mFlags & eSklNodeStopMotion) == 0) || joint.mpMixer == nullptr ||
        (secondPass && (joint.mFlags & eSklNodeIK) == 0))
        return;
    Transform working{joint.mMixedQuat, joint.mMixedPos};
    const Transform base = (joint.mFlags & eSklNodeBlendFromMixed) != 0 ? working : Transform();

    ComputedValueData<Transform> mixed;
    mixed.mValue = Transform{Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3()};
    joint.mpMixer->ComputeValue(&mixed, 0.0f, 1.0f);

    // On one axis, a base of 2, a mixed value of 6 and a contribution of 0.25 give 3. A
    // contribution of zero keeps the last mixed translation, whichever base was chosen.
    if (mixed.mTransContribution > 0.0f)
        working.mTrans = base.mTrans + (mixed.mValue.mTrans - base.mTrans) * mixed.mTransContribution;
    if (mixed.mRotContribution > 0.999999f)
        working.mRot = mixed.mValue.mRot;
    else
        Slerp(base.mRot, mixed.mValue.mRot, mixed.mRotContribution, working.mRot);
    // Inverse-kinematics joints are mixed twice a frame, and the first pass does not store its
    // result, so that both start from the same pose. Stored, a half-weight step from 0 towards 10
    // would be taken twice and end at 7.5 instead of 5.
    if (secondPass || (joint.mFlags & eSklNodeIK) == 0) {
        joint.mMixedQuat = working.mRot;
        joint.mMixedPos = working.mTrans;
    }

    // Additive animation is laid on top after the mixed pose is stored, so it does not pile up
    // from frame to frame. Its offset is turned by the mixed rotation.
    Vector3 position = working.mTrans + Rot(working.mRot, mixed.mAdditiveValue.mTrans);
    const Quaternion rotation = Mul(working.mRot, mixed.mAdditiveValue.mRot);
    // Brings the translation from data space into the node's space. Scaled data is multiplied per
    // axis; other data counts in bone lengths, so 1 along a bone 0.3 long becomes 0.3 and is then
    // turned by the correction. A bone no longer than kMinBoneLength leaves the translation as it
    // is.
    if ((joint.mFlags & eSklNodeScaledData) != 0)
        position = Scaled(position, scale);
    else if (joint.mBoneLength > SklNodeData::kMinBoneLength)
        position = Rot(joint.mBoneCorrection, position * joint.mBoneLength);

    Node& node = *joint.mNode;
    // These writes go straight to the fields, so Invalidate has to follow, or global transforms
    // worked out from the old pose could still be read.
    node.mLocalQuat = rotation;
    node.mLocalPos = position;
    node.Invalidate();
}

} // namespace

int32_t Skeleton::FindEntryIndex(const Symbol& name) const
{
    for (int32_t i = 0; i < mEntries.GetSize(); ++i)
        if (mEntries[i].mJointName == name)
            return i;
    return -1;
}

SkeletonInstance* Skeleton::CreateInstance(Agent* agent, Node* parent, const Handle<Skeleton>& handle)
{
    auto* instance = new SkeletonInstance();
    instance->mpAgent = Ptr<Agent>(agent);
    instance->mhSkeleton = handle;
    Agent* owner = parent != nullptr ? parent->GetAgent() : nullptr;

    instance->mpRootNode = Node::Create();
    instance->mpRootNode->mName = AnimationModuleNames::kSkeletonInstance;
    instance->mpRootNode->SetAgent(owner);
    if (parent != nullptr)
        instance->mpRootNode->AttachTo(parent, false);

    const int32_t count = mEntries.GetSize();
    instance->mNodes.Reallocate(count);
    for (int32_t i = 0; i < count; ++i) {
        SklNodeData data;
        data.mNode = Node::Create();
        data.mNode->SetAgent(owner);
        data.mFlags = eSklNodeBlendFromMixed | (mEntries[i].mFlags.Has(1) ? eSklNodeStopMotion : 0);
        instance->mNodes.Add(data);
    }
    // A second loop, since an entry may name a parent that comes after it: all nodes must exist
    // before the first is attached.
    for (int32_t i = 0; i < count; ++i) {
        const Entry& entry = mEntries[i];
        SklNodeData& data = instance->mNodes[i];
        Node& node = *data.mNode;
        node.mName = entry.mJointName;
        node.SetLocalPosition(entry.mLocalPos);
        node.SetLocalRotation(entry.mLocalQuat);
        data.mRestXform = entry.mRestXform;
        data.mBoneLength = entry.mBoneLength;
        data.mBoneVector = entry.mBoneVector;
        data.mBoneCorrection = entry.mBoneCorrection;
        // A parent index outside the entries hangs the joint under the root
        // too, as a negative one does.
        Node* to = entry.mParentIndex >= 0 && entry.mParentIndex < count && entry.mParentIndex != i
                       ? instance->mNodes[entry.mParentIndex].mNode.Get()
                       : instance->mpRootNode.Get();
        // A refused attachment puts the joint under the root instead of leaving it loose.
        if (!node.AttachTo(to, false))
            node.AttachTo(instance->mpRootNode.Get(), false);
    }
    // The parent node takes the instance as object data only when both are given; otherwise the
    // caller has to delete it, as ComputeHomogeneousInfo does.
    if (agent != nullptr && parent != nullptr)
        parent->AddObjData(instance, Symbol());
    return instance;
}

void Skeleton::ComputeHomogeneousInfo()
{
    if (mbHomogeneousInfoComputed)
        return;
    // The rest pose is measured on real nodes. Their top node has no agent and stays at its
    // initial placement, so the global transforms found here belong to the skeleton alone.
    Ptr<Node> top = Node::Create();
    SkeletonInstance* temporary = CreateInstance(nullptr, top.Get(), Handle<Skeleton>());
    for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
        Entry& entry = mEntries[i];
        Node& node = *temporary->mNodes[i].mNode;
        const Transform global = node.GetGlobalTransform();
        const Transform parent = node.mpParent != nullptr ? node.mpParent->GetGlobalTransform() : Transform();
        entry.mRestXform = global;
        entry.mBoneLength = Length(entry.mLocalPos);
        entry.mBoneVector = entry.mLocalPos;
        // u is the bone's direction in its parent's space, v the same direction with the animation
        // scale divided out. The correction turns v onto u: for u at 45 degrees between x and y
        // and a scale of (1, 2, 1), v lies at about 26.6 degrees and the turn is about 18.4.
        const Vector3 u = NormalizedIfLong(Rot(parent.mRot.Conjugate(), global.mTrans - parent.mTrans));
        const Vector3 v = NormalizedIfLong(Divided(u, entry.mAnimTranslationScale));
        const float d = v.x * u.x + v.y * u.y + v.z * u.z;
        // Rounding can push the dot product just past 1 or -1, where acos has no result. At 1 or
        // more the entry keeps the correction it has; the lower end is clamped.
        if (d < 1.0f) {
            const float theta = std::acos(std::max(d, -1.0f));
            const Vector3 axis = NormalizedIfLong(Vector3(v.y * u.z - v.z * u.y, v.z * u.x - v.x * u.z,
                                                          v.x * u.y - v.y * u.x));
            const float s = std::sin(theta / 2.0f);
            // For a bone of length zero, u, v and the axis are all zero and d is 0, which gives
            // (0, 0, 0, 0.707); Normalize makes that the identity.
            Quaternion correction(axis.x * s, axis.y * s, axis.z * s, std::cos(theta / 2.0f));
            correction.Normalize();
            entry.mBoneCorrection = correction;
        }
    }
    delete temporary;
    mbHomogeneousInfoComputed = true;
}

void SkeletonInstance::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (agent == nullptr || agent->mpNode == nullptr)
        return;
    PropertySet* props = agent->GetProps();
    // Compared by cache record: a game without the module's file is not told
    // it is missing for every agent.
    if (props == nullptr || !AgentModuleRegistry::DerivesFromModule(*props, moduleProps))
        return;
    Handle<Skeleton> handle;
    if (!props->GetKeyValue(AnimationModuleNames::kSkeletonFile, &handle, true) || handle.IsEmpty())
        return;
    Skeleton* skeleton = handle.Get();
    if (skeleton == nullptr)
        return;
    // Has to come before CreateInstance, which copies rest transforms, bone lengths and
    // corrections out of the entries. Later agents with the same skeleton find it done.
    skeleton->ComputeHomogeneousInfo();
    skeleton->CreateInstance(agent.Get(), agent->mpNode.Get(), handle);
}

void SkeletonInstance::ResetHomogeneousInfo(const Handle<Skeleton>& handle)
{
    Skeleton* skeleton = handle.Get();
    if (skeleton == nullptr)
        return;
    skeleton->ComputeHomogeneousInfo();
    for (const Skeleton::Entry& entry : skeleton->mEntries) {
        SklNodeData* joint = FindNodeData(entry.mJointName);
        if (joint == nullptr)
            continue;
        joint->mRestXform = entry.mRestXform;
        joint->mBoneLength = entry.mBoneLength;
        joint->mBoneVector = entry.mBoneVector;
        joint->mBoneCorrection = entry.mBoneCorrection;
        joint->mFlags = entry.mFlags.Get();
    }
}

// Finds the joint by the value's name, settles which space its translations are in, and hands the
// value to the joint's mixer, which MixJoint evaluates on each mix.
bool SkeletonInstance::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value)
{
    if (value == nullptr)
        return false;
    const Skeleton* skeleton = mhSkeleton.Get();
    const int32_t index = skeleton != nullptr ? skeleton->FindEntryIndex(value->mName) : -1;
    SklNodeData* target = nullptr;
    Vector3 scale(1.0f, 1.0f, 1.0f);
    if (index >= 0 && index < mNodes.GetSize()) {
        target = &mNodes[index];
        scale = skeleton->mEntries[index].mAnimTranslationScale;
    } else {
        // The last extra node of the name.
        for (SklExtraNodeData* extra = mExtraNodes.GetHead(); extra != nullptr;
             extra = LinkedList<SklExtraNodeData, 0>::GetNext(extra))
            if (extra->mNode != nullptr && extra->mNode->mName == value->mName)
                target = extra;
    }
    if (target == nullptr)
        return false;
    SklNodeData& joint = *target;
    if (value->GetValueMetaClassDescription() != MetaClassDescriptionStore<Transform>::Get())
        return false;

    const bool homogenized = (value->mFlags & eAnimValueHomogenized) != 0;
    // MixJoint converts a joint's finished mix once, by its flags, so all values in one mixer must
    // share the same kind of translation.
    if ((joint.mFlags & (eSklNodeScaledData | eSklNodeHomogenizedData)) != 0) {
        if (((joint.mFlags & eSklNodeHomogenizedData) != 0) != homogenized) {
            // The controller's name would follow; a Symbol prints as nothing.
            ConsoleLog(2) << "Can't mix homogenized and non-homogonized animation data! ()\n";
            return false;
        }
    } else {
        // The first value decides the joint's data space; its current pose
        // is carried over into it.
        Vector3 p = joint.mNode->mLocalPos;
        if (homogenized) {
            joint.mFlags |= eSklNodeHomogenizedData;
            // The reverse of MixJoint's last step, so the first blend starts from the pose now on
            // the node: 0.3 along a bone 0.3 long becomes 1.
            if (joint.mBoneLength > SklNodeData::kMinBoneLength)
                p = Rot(joint.mBoneCorrection.Conjugate(), p * (1.0f / joint.mBoneLength));
        } else {
            joint.mFlags |= eSklNodeScaledData;
            p = Divided(p, scale);
        }
        joint.mMixedQuat = joint.mNode->mLocalQuat;
        joint.mMixedPos = p;
    }
    if (joint.mpMixer == nullptr) {
        // The type's own operation may supply the mixer, with a plain Transform mixer as the
        // fallback. The joint owns it either way and deletes it in its destructor.
        MetaCreateAnimMixerInfo request{0, nullptr};
        Meta::PerformOperation(nullptr, MetaClassDescriptionStore<Transform>::Get(), nullptr,
                               eMetaOpCreateAnimMixer, &request);
        joint.mpMixer = request.mpMixer != nullptr ? request.mpMixer : new AnimationMixer<Transform>();
        if (joint.mpMixer == nullptr)
            return false;
        joint.mpMixer->mName = value->mName;
    }
    joint.mpMixer->AddValue(controller, value, 1.0f);
    return true;
}

// Joints keep their mixers and their data kind even when no value is left, so a later value must
// still be of the same kind.
void SkeletonInstance::RemovePlaybackController(PlaybackController* controller)
{
    for (SklNodeData& joint : mNodes)
        if (joint.mpMixer != nullptr)
            joint.mpMixer->RemovePlaybackController(controller);
    for (SklExtraNodeData* extra = mExtraNodes.GetHead(); extra != nullptr;
         extra = LinkedList<SklExtraNodeData, 0>::GetNext(extra))
        if (extra->mpMixer != nullptr)
            extra->mpMixer->RemovePlaybackController(controller);
}

void SkeletonInstance::Update()
{
    const int32_t frame = CurrentFrame();
    if (mLastUpdateFrame == frame)
        return;
    // Set first: a carrier walk can never come back here within the frame.
    mLastUpdateFrame = frame;
    Agent* agent = mpAgent.Get();
    // This agent hangs below a node of its carrier, so the carrier must be posed first for this
    // frame's global transforms to be right. Carriers further up are reached through the carrier's
    // own Update.
    if (agent != nullptr && agent->mpNode != nullptr && agent->mpNode->mpParent != nullptr) {
        Node* carrierNode = agent->mpNode->mpParent;
        Agent* carrier = carrierNode->GetAgent();
        if (carrier != nullptr && carrier != agent && carrier->mpNode != nullptr) {
            if (auto* carried = carrier->mpNode->GetObjData<SkeletonInstance>(Symbol()))
                carried->Update();
        }
    }
    // A stop-motion scene moves only its flagged joints until the first
    // frame with time.
    Scene* scene = agent != nullptr ? agent->mpScene : nullptr;
    mbStopMotionHold = GameClock::IsBeforeFirstPositiveFrame() && scene != nullptr &&
                       (scene->mSceneFlags & Scene::eEnableStopMotion) != 0;
    MixAll(false);
    if (mpIKSkeleton != nullptr)
        SolveInverseKinematics();
}

void SkeletonInstance::MixAll(bool secondPass)
{
    const Skeleton* skeleton = mhSkeleton.Get();
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        const Vector3 scale = skeleton != nullptr && i < skeleton->mEntries.GetSize()
                                  ? skeleton->mEntries[i].mAnimTranslationScale
                                  : Vector3(1.0f, 1.0f, 1.0f);
        MixJoint(mNodes[i], mbStopMotionHold, secondPass, scale);
    }
    for (SklExtraNodeData* extra = mExtraNodes.GetHead(); extra != nullptr;
         extra = LinkedList<SklExtraNodeData, 0>::GetNext(extra))
        MixJoint(*extra, mbStopMotionHold, secondPass, Vector3(1.0f, 1.0f, 1.0f));
}

void SkeletonInstance::SolveInverseKinematics()
{
    // Read once, so the targets are reset at the end exactly when they were solved at the start,
    // even if a step in between changes mbIKDirty.
    const bool dirty = mbIKDirty;
    if (dirty) {
        for (InverseKinematicsBase* ik = mIKList.GetHead(); ik != nullptr;
             ik = LinkedList<InverseKinematicsBase, 0>::GetNext(ik))
            ik->PrepareSolve();
        mpIKSkeleton->Solve(this);
        for (InverseKinematicsBase* ik = mIKList.GetHead(); ik != nullptr;
             ik = LinkedList<InverseKinematicsBase, 0>::GetNext(ik))
            ik->ApplyResults();
    }
    // Needed even when nothing was solved, because the first pass did not store the mix of the
    // joints flagged for inverse kinematics; this one does.
    MixAll(true);
    if (dirty) {
        for (InverseKinematicsBase* ik = mIKList.GetHead(); ik != nullptr;
             ik = LinkedList<InverseKinematicsBase, 0>::GetNext(ik))
            ik->ResetTargets();
    }
    mbIKDirty = false;
}

void SkeletonInstance::ComputeSkinningTransforms(Transform* outXforms, Matrix4* outMatrices)
{
    Agent* agent = mpAgent.Get();
    const Transform a =
        agent != nullptr && agent->mpNode != nullptr ? agent->mpNode->GetGlobalTransform() : Transform();
    const Quaternion toAgent = a.mRot.Conjugate();
    for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
        Node* node = mNodes[i].mNode.Get();
        const Transform j = node != nullptr ? node->GetGlobalTransform() : Transform();
        const Transform& rest = mNodes[i].mRestXform;
        const Quaternion rJ = Mul(toAgent, j.mRot);
        const Vector3 pJ = Rot(toAgent, j.mTrans - a.mTrans);
        Transform skin;
        // Undoes the rest placement, then applies the posed one. Without any rotation, a joint
        // resting at height 1 and posed at 1.5 moves its vertices up by 0.5; a joint in its rest
        // pose gives the identity.
        skin.mRot = Mul(rJ, rest.mRot.Conjugate());
        skin.mTrans = pJ + Rot(rJ, Rot(rest.mRot.Conjugate(), rest.mTrans * -1.0f));
        if (outXforms != nullptr)
            outXforms[i] = skin;
        if (outMatrices != nullptr)
            outMatrices[i].ComposeUniform(1.0f, skin.mRot, skin.mTrans);
    }
}
