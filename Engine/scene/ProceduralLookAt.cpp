/*
 * Supplies animations whose rotation is computed when the value is asked for, instead of being
 * read from keys. A chore instance triggers the add-to-chore operation, which attaches the
 * animation to the host agent and registers it with the agent's animation manager under the
 * track's controller. Each ComputeValue call then goes back through an owner pointer to
 * ComputeLookRotation, which measures the target in the host node's neutral frame, limits yaw and
 * pitch and builds a quaternion. Procedural_LookAt takes its target and ranges from track
 * properties, while ProceduralEyes turns towards the camera. The owner pointers are raw and must
 * be set again whenever values are copied or loaded.
 */
#include "scene/ProceduralLookAt.h"

#include "anim/ActingOverridablePropOwner.h"
#include "anim/AnimationModuleNames.h"
#include "anim/Chore.h"
#include "anim/ComputedValueData.h"
#include "anim/PlaybackController.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/Camera.h"
#include "scene/ChoreInst.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Skeleton.h"

#include <algorithm>
#include <cmath>

// The value's name and the lookups of the private node are both built with this suffix and must
// agree, or the look would drive no node.
const char* const kProceduralLookSuffix = ":procedural look";

namespace {

const Symbol kHostAgentNode("Host Agent Node");
const Symbol kDefaultHostNodePreference("Default LookAt Host Node");
// Look-at ranges and offsets are in degrees; the eye limits further down are in radians and use
// neither factor.
constexpr float kDegrees = 57.29578f;
constexpr float kRadians = 0.017453292f;

SkeletonInstance* SkeletonOf(Agent* agent)
{
    return agent != nullptr && agent->mpNode != nullptr ? agent->mpNode->GetObjData<SkeletonInstance>(Symbol())
                                                        : nullptr;
}

// The camera is looked up anew on each call, so a camera change is followed at once. Null when
// there is no scene, camera or agent.
Agent* CameraAgent()
{
    Scene* scene = Scene::GetBottomScene();
    Camera* camera = scene != nullptr ? scene->GetCamera() : nullptr;
    return camera != nullptr ? camera->GetAgent() : nullptr;
}

// target seen from node as it stands with its local rotation replaced by
// neutral: from its parent's frame placed at the node.
Vector3 DirectionFrom(Node& node, const Quaternion& neutral, const Vector3& target)
{
    // The node's present rotation may already hold an earlier look. Measuring with it in place
    // would feed that look back into the new angle, so it is swapped out for the measurement.
    const Quaternion saved = node.mLocalQuat;
    node.mLocalQuat = neutral;
    node.Invalidate();
    // Taken by value, because restoring the rotation below invalidates the node's transform again.
    // Both Invalidate calls are needed: the first makes the neutral rotation count, the second
    // drops the transform made from it.
    const Transform frame = node.GetGlobalTransform();
    node.mLocalQuat = saved;
    node.Invalidate();
    return frame.ToLocal(target);
}

// The offset is in the node's own frame, so it turns and moves with the target.
Vector3 OriginOf(Node* node, const Vector3& offset)
{
    const Transform& t = node->GetGlobalTransform();
    return t.ToWorld(offset);
}

template <class T>
void AddSetter(PropertySet& props, Procedural_LookAt* owner, const Symbol& key,
               void (*setter)(Procedural_LookAt&, const T&))
{
    props.AddKeyCallback(key, new ModuleKeyCallback<Procedural_LookAt, T>(owner, setter));
}

} // namespace

// ---- Procedural_LookAt ------------------------------------------------------

void Procedural_LookAt_Value::ComputeValue(void* record, float, float)
{
    // The record arrives untyped and must be a ComputedValueData<Transform>. Only the rotation is
    // computed; the translation is left unwritten and gets a weight of 0.
    auto& out = *static_cast<ComputedValueData<Transform>*>(record);
    out.mValue.mRot = mpOwner != nullptr ? mpOwner->ComputeLookRotation() : Quaternion();
    out.mTransContribution = 0.0f;
    out.mRotContribution = 1.0f;
}

MetaClassDescription* Procedural_LookAt_Value::GetMetaClassDescription()
{
    return MetaClassDescriptionStore<Procedural_LookAt_Value>::Get();
}

// The value is created here but gets its name only in SetHostNode, once the host joint is known.
Procedural_LookAt::Procedural_LookAt()
{
    mLength = 1.0f;
    auto* value = new Procedural_LookAt_Value();
    value->mpOwner = this;
    mValues.Add(Ptr<AnimationValueInterfaceBase>(value));
}

// The host agent and the property set are not taken over, so the copy has no callbacks and no host
// until AttachToChoreInst.
Procedural_LookAt::Procedural_LookAt(const Procedural_LookAt& other)
    : Animation(other), mHostNode(other.mHostNode), mTargetAgent(other.mTargetAgent), mTargetNode(other.mTargetNode),
      mbUsePrivateNode(other.mbUsePrivateNode), mTargetOffset(other.mTargetOffset),
      mNeutralRotation(other.mNeutralRotation), mForcedConstraint(other.mForcedConstraint),
      mConstraints(other.mConstraints)
{
    // The value that came with the base copy may still point to the other animation; it has to ask
    // this one for its rotation.
    if (Procedural_LookAt_Value* value = GetValue())
        value->mpOwner = this;
}

Procedural_LookAt::~Procedural_LookAt()
{
    // The callbacks hold a raw pointer to this object, and the property set can outlive it.
    if (mpProps != nullptr)
        mpProps->RemoveAllCallbacksOfOwner(this);
}

// The cast is unchecked: the first entry of mValues must be the value made in the constructor, or
// its copy.
Procedural_LookAt_Value* Procedural_LookAt::GetValue()
{
    return mValues.GetSize() > 0 ? static_cast<Procedural_LookAt_Value*>(mValues[0].Get()) : nullptr;
}

void Procedural_LookAt::CreateModuleProps(PropertySet& props)
{
    using namespace AnimationModuleNames;
    const String none(""), lookHere("LookHere");
    const Vector3 offset;
    const bool usePrivateNode = true;
    DCArray<Constraint> constraints;
    // One default range is stored because an empty list gives no look at all: with no range to
    // consider, both angles stay 0.
    constraints.Add(Constraint());
    String host;
    if (PropertySet* prefs = ActingKeys::Preferences())
        prefs->GetKeyValue<String>(kDefaultHostNodePreference, &host, true);
    props.SetKeyValue(Symbol(kTargetAgent), &none, true);
    props.SetKeyValue(Symbol(kTargetAgentNode), &lookHere, true);
    props.SetKeyValue(Symbol(kTargetAgentNodeOffset), &offset, true);
    props.SetKeyValue(Symbol(kUsePrivateNode), &usePrivateNode, true);
    props.SetKeyValue(Symbol(kConstraints), &constraints, true);
    props.SetKeyValue(kHostAgentNode, &host, true);
}

void Procedural_LookAt::SetHostNode(const String& name)
{
    mHostNode = name;
    // The value drives the node it is named after: a host "Head" gives "Head:procedural look" with
    // a private node and "Head" without. The choice is made from mbUsePrivateNode as it stands at
    // this call.
    if (Procedural_LookAt_Value* value = GetValue())
        value->mName = Symbol(mbUsePrivateNode ? mHostNode + kProceduralLookSuffix : mHostNode);
}

void Procedural_LookAt::AttachToChoreInst(Agent* agent, PlaybackController* controller,
                                          PropertySet* resourceProps)
{
    using namespace AnimationModuleNames;
    if (Procedural_LookAt_Value* value = GetValue())
        value->mpOwner = this;
    mpHostAgent = WeakPtr<Agent>(agent);
    // Detaches from the earlier property set while mpProps still points to it; after the
    // assignment it could no longer be reached.
    if (mpProps != nullptr)
        mpProps->RemoveAllCallbacksOfOwner(this);
    mpProps = Ptr<PropertySet>(resourceProps);
    if (mpProps != nullptr) {
        mpProps->RemoveAllCallbacksOfOwner(this);
        AddSetter<bool>(*mpProps, this, Symbol(kUsePrivateNode),
                        [](Procedural_LookAt& o, const bool& v) { o.mbUsePrivateNode = v; });
        AddSetter<String>(*mpProps, this, Symbol(kTargetAgent),
                          [](Procedural_LookAt& o, const String& v) { o.mTargetAgent = v; });
        AddSetter<String>(*mpProps, this, Symbol(kTargetAgentNode),
                          [](Procedural_LookAt& o, const String& v) { o.mTargetNode = v; });
        AddSetter<Vector3>(*mpProps, this, Symbol(kTargetAgentNodeOffset),
                           [](Procedural_LookAt& o, const Vector3& v) { o.mTargetOffset = v; });
        AddSetter<String>(*mpProps, this, kHostAgentNode,
                          [](Procedural_LookAt& o, const String& v) { o.SetHostNode(v); });
        AddSetter<DCArray<Constraint>>(*mpProps, this, Symbol(kConstraints),
                                       [](Procedural_LookAt& o, const DCArray<Constraint>& v) { o.mConstraints = v; });
        // Copies the current key values into the members. It has to run before SetupHostNode,
        // which needs mHostNode.
        mpProps->CallKeyCallbacksOfOwner(this, true);
    }
    SetupHostNode();
    if (agent != nullptr && controller != nullptr)
        if (AnimationManager* manager = AnimationManager::Get(*agent))
            manager->AddAnimation(controller, this, AnimationManager::eTargetSkeleton);
}

// Puts an extra node between the host joint and its parent, so that the look and the joint's own
// animation turn different nodes and add up. Calling it again is harmless to the hierarchy, as a
// private node that already has a parent is left in place.
void Procedural_LookAt::SetupHostNode()
{
    Agent* host = mpHostAgent.Get();
    SkeletonInstance* skeleton = SkeletonOf(host);
    if (skeleton == nullptr || mHostNode.empty())
        return;
    mNeutralRotation = Quaternion();
    const Skeleton* resource = skeleton->mhSkeleton.Get();
    // The same index is used for the resource's entries and the instance's nodes, so both arrays
    // must be in the same order. A name that is not found gives -1.
    const int32_t index = resource != nullptr ? resource->FindEntryIndex(Symbol(mHostNode)) : -1;
    if (index < 0 || index >= skeleton->mNodes.GetSize())
        return;
    Node* joint = skeleton->mNodes[index].mNode.Get();
    SklExtraNodeData* extra = skeleton->GetExtraNode(Symbol(mHostNode + kProceduralLookSuffix), true);
    Node* privateNode = extra->mNode.Get();
    // Either the node was put in by an earlier call, or the joint is a root and has no parent to
    // hang the private node from.
    if (privateNode->mpParent != nullptr || joint->mpParent == nullptr)
        return;
    // The private node sits at the parent's origin with no turn of its own,
    // so the joint keeps its pose until a look turns the node.
    Node* parent = joint->mpParent;
    // The parent was saved just above because this call changes joint->mpParent. The chain becomes
    // parent, private node, joint.
    joint->AttachTo(privateNode, false);
    privateNode->AttachTo(parent, false);
    // The private node takes over the joint's group membership. The extra nodes are sorted
    // afterwards because one of them now has a new place in the hierarchy.
    extra->mResourceGroupMembership = resource->mEntries[index].mResourceGroupMembership;
    skeleton->SortExtraNodes();
}

Node* Procedural_LookAt::GetHostNode()
{
    Agent* host = mpHostAgent.Get();
    SkeletonInstance* skeleton = SkeletonOf(host);
    if (skeleton == nullptr)
        return nullptr;
    if (mbUsePrivateNode) {
        SklExtraNodeData* extra = skeleton->GetExtraNode(Symbol(mHostNode + kProceduralLookSuffix), false);
        // A private node without a child is not holding the joint, so the setup is tried once more
        // before the node is looked up again.
        if (extra == nullptr || extra->mNode->mpFirstChild == nullptr) {
            SetupHostNode();
            extra = skeleton->GetExtraNode(Symbol(mHostNode + kProceduralLookSuffix), false);
        }
        return extra != nullptr ? extra->mNode.Get() : nullptr;
    }
    SklNodeData* joint = skeleton->FindNodeData(Symbol(mHostNode));
    return joint != nullptr ? joint->mNode.Get() : nullptr;
}

Quaternion Procedural_LookAt::ComputeLookRotation()
{
    Agent* host = mpHostAgent.Get();
    if (host == nullptr)
        return Quaternion();
    Node* hostNode = GetHostNode();
    // When the joint cannot be found, the look is measured from the agent's own node.
    if (hostNode == nullptr)
        hostNode = host->mpNode.Get();
    // The name "cam" is reserved for the bottom scene's camera; other names are looked up as
    // agents.
    Agent* target = mTargetAgent == "cam" ? CameraAgent() : Agent::FindAgent(Symbol(mTargetAgent));
    if (hostNode == nullptr || target == nullptr || target->mpNode == nullptr)
        return Quaternion();
    Node* targetNode = target->mpNode.Get();
    if (!mTargetNode.empty()) {
        // Extra nodes are tried before the skeleton's joints. If neither has the name, the agent's
        // own node remains the target.
        if (SkeletonInstance* skeleton = SkeletonOf(target)) {
            if (SklExtraNodeData* extra = skeleton->GetExtraNode(Symbol(mTargetNode), false))
                targetNode = extra->mNode.Get();
            else if (SklNodeData* joint = skeleton->FindNodeData(Symbol(mTargetNode)))
                targetNode = joint->mNode.Get();
        }
    }
    // In this frame +z is straight ahead, +x is the side of positive yaw and +y is up.
    const Vector3 v = DirectionFrom(*hostNode, mNeutralRotation, OriginOf(targetNode, mTargetOffset));

    const float across = std::sqrt(v.x * v.x + v.z * v.z);
    // A target directly above or below has no sideways direction; yaw is then not considered and
    // only its fixed offset can apply.
    const bool yawDefined = across > 0.0f;
    // Rounding can push the quotient slightly above 1, where acos would return NaN.
    const float c = yawDefined ? std::min(v.z / across, 1.0f) : 1.0f;
    const float sign = v.x > 0.0f ? 1.0f : (v.x < 0.0f ? -1.0f : 0.0f);
    // acos gives only the size of the angle, and the side comes from x. For v = (1, 0, 1) the yaw
    // is 45 degrees, for (-1, 0, 1) it is -45.
    const float yaw = sign * std::acos(c) * kDegrees;
    const float length = v.Length();
    const float pitch = length > 0.0f ? std::asin(std::clamp(v.y / length, -1.0f, 1.0f)) * kDegrees : 0.0f;

    // The starting distances are larger than an angle can miss a range by, so the first range
    // considered is accepted.
    float bestYaw = 99999.0f, bestPitch = 99999.0f, yawOut = 0.0f, pitchOut = 0.0f;
    int32_t chosen = mForcedConstraint;
    for (int32_t k = 0; k < mConstraints.GetSize(); ++k) {
        // A forced index of -1 means that all the ranges compete; otherwise only the forced one is
        // looked at.
        if (mForcedConstraint != -1 && k != mForcedConstraint)
            continue;
        const Constraint& limit = mConstraints[k];
        // The nearest range wins; one that holds the angle wins outright.
        auto consider = [&](float angle, float lo, float hi, float& best, float& out) {
            if (angle >= lo && angle <= hi) {
                chosen = k;
                best = 0.0f;
                out = angle;
                return;
            }
            // With ranges -30 to 30 and 60 to 90, an angle of 40 misses by 10 and by 20, so the
            // result is 30. The strict comparison keeps the earlier range on a tie.
            const float distance = angle < lo ? lo - angle : angle - hi;
            if (distance < best) {
                chosen = k;
                best = distance;
                // std::clamp needs lo <= hi, so a range's minimum must not be above its maximum.
                out = std::clamp(angle, lo, hi);
            }
        };
        // Yaw and pitch are matched separately and may settle on different ranges. A distance of 0
        // means the angle was held by a range and ends the search for that axis; a range with
        // equal ends does not take part.
        if (bestYaw > 0.0f && limit.mMaxLeftRight != limit.mMinLeftRight && yawDefined)
            consider(yaw, limit.mMinLeftRight, limit.mMaxLeftRight, bestYaw, yawOut);
        if (bestPitch > 0.0f && limit.mMaxUp != limit.mMinUp)
            consider(pitch, limit.mMinUp, limit.mMaxUp, bestPitch, pitchOut);
    }
    // A forced index past the list has no offsets to add.
    if (chosen >= 0 && chosen < mConstraints.GetSize()) {
        // The offsets are added after limiting, so the result may lie outside the range: a yaw
        // limited to 30 with an offset of 5 gives 35. They come from the range that was accepted
        // last, for either angle.
        yawOut += mConstraints[chosen].mLeftRightFixedOffsset;
        pitchOut += mConstraints[chosen].mUpDownFixedOffsset;
    }
    Quaternion look;
    // Pitch counts upwards as positive, while the turn about x is given with the opposite sign.
    look.SetEuler(-pitchOut * kRadians, yawOut * kRadians, 0.0f);
    return look;
}

// ---- ProceduralEyes ---------------------------------------------------------

void Procedural_Eyes_Value::ComputeValue(void* record, float, float contribution)
{
    auto& out = *static_cast<ComputedValueData<Transform>*>(record);
    out.mValue.mRot = mpOwner != nullptr ? mpOwner->ComputeLookRotation() : Quaternion();
    out.mTransContribution = 0.0f;
    // The eye values reach full weight at a tenth of the contribution: 0.04 gives 0.4, and 0.1 or
    // more gives 1. The blend value ignores the contribution and uses its fixed weight.
    out.mRotContribution = mbScaleContribution ? std::min(10.0f * contribution, 1.0f) : mFixedContribution;
}

ProceduralEyes::ProceduralEyes()
{
    mLength = 1.0f;
    Procedural_Eyes_Value** values[] = {&mpEyeValue1, &mpEyeValue2, &mpBlendValue};
    // The order in which the values are added matters, because the copy constructor finds them
    // again by index.
    for (Procedural_Eyes_Value** value : values) {
        *value = new Procedural_Eyes_Value();
        (*value)->mpOwner = this;
        mValues.Add(Ptr<AnimationValueInterfaceBase>(*value));
    }
    mpBlendValue->mbScaleContribution = false;
}

ProceduralEyes::ProceduralEyes(const ProceduralEyes& other)
    : Animation(other), mBlendValueWeight(other.mBlendValueWeight), mMaxYaw(other.mMaxYaw),
      mMaxPitchUp(other.mMaxPitchUp), mMaxPitchDown(other.mMaxPitchDown)
{
    // The three pointers must lead to this object's own values, not to those of the source. If the
    // copied list is shorter, the remaining pointers are null, which the methods using them check.
    Procedural_Eyes_Value** values[] = {&mpEyeValue1, &mpEyeValue2, &mpBlendValue};
    for (int32_t i = 0; i < 3; ++i) {
        *values[i] = i < mValues.GetSize() ? static_cast<Procedural_Eyes_Value*>(mValues[i].Get()) : nullptr;
        if (*values[i] != nullptr)
            (*values[i])->mpOwner = this;
    }
}

void ProceduralEyes::AttachToChoreInst(Agent* agent, PlaybackController* controller)
{
    mpHostAgent = WeakPtr<Agent>(agent);
    // The weight is handed over at attach time; changing mBlendValueWeight later has no effect
    // until the next attach.
    if (mpBlendValue != nullptr)
        mpBlendValue->mFixedContribution = mBlendValueWeight;
    if (agent != nullptr && controller != nullptr)
        if (AnimationManager* manager = AnimationManager::Get(*agent))
            manager->AddAnimation(controller, this, AnimationManager::eTargetSkeleton);
}

// All three values call this and get the same rotation, measured at the joint that the second eye
// value is named after, so the eyes turn in parallel.
Quaternion ProceduralEyes::ComputeLookRotation()
{
    Agent* camera = CameraAgent();
    const Vector3 target =
        camera != nullptr && camera->mpNode != nullptr ? camera->mpNode->GetGlobalTransform().mTrans : Vector3();
    SkeletonInstance* skeleton = SkeletonOf(mpHostAgent.Get());
    SklNodeData* reference =
        skeleton != nullptr && mpEyeValue2 != nullptr ? skeleton->FindNodeData(mpEyeValue2->mName) : nullptr;
    // Without the reference joint the eyes keep still.
    if (reference == nullptr || reference->mNode == nullptr)
        return Quaternion();
    // Measured with the joint's rotation at identity, so the current eye pose does not affect the
    // angles.
    const Vector3 v = DirectionFrom(*reference->mNode, Quaternion(), target);

    float yaw = 0.0f;
    const float across = std::sqrt(v.x * v.x + v.z * v.z);
    if (across > 0.0f) {
        const float c = v.z / across;
        // Leaves yaw at 0 straight ahead and keeps a quotient rounded above 1 away from acos.
        if (c < 1.0f) {
            // The limit applies to the size before the side is chosen, so it is the same both
            // ways. An angle of 0.8 with mMaxYaw 0.5 gives 0.5, or -0.5 when x is negative.
            yaw = std::min(std::acos(c), mMaxYaw);
            if (v.x < 0.0f)
                yaw = -yaw;
        }
    }
    const float length = v.Length();
    float pitch = length > 0.0f ? std::asin(std::clamp(v.y / length, -1.0f, 1.0f)) : 0.0f;
    // Both limits are sizes, and mMaxPitchDown is negated here; it must be given as a positive
    // number.
    pitch = std::clamp(pitch, -mMaxPitchDown, mMaxPitchUp);
    Quaternion look;
    look.SetEuler(-pitch, yaw, 0.0f);
    return look;
}

// ---- Descriptions -----------------------------------------------------------

namespace {

// Answers an operation without doing anything. Installed for serializing, it means that nothing of
// the object is read or written.
MetaOpResult Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

MetaOpResult LookAtSerialize(void* object, MetaClassDescription*, MetaMemberDescription* member, void* userData)
{
    // Only the animation part is stored; the settings come from the chore.
    auto* lookAt = static_cast<Procedural_LookAt*>(object);
    // Passing the base pointer together with Animation's description keeps the look-at members
    // listed in the builder out of the stream.
    const MetaOpResult result = Meta::PerformOperation(static_cast<Animation*>(lookAt),
                                                       MetaClassDescriptionStore<Animation>::Get(), member,
                                                       eMetaOpSerialize, userData);
    // Loading may have replaced the values, and a loaded one does not know its owner.
    if (Procedural_LookAt_Value* value = lookAt->GetValue())
        value->mpOwner = lookAt;
    return result;
}

// Reads the untyped pointer directly as an Animation, so a class that installs this must have
// Animation as the base at its start.
MetaOpResult GetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    *static_cast<float*>(userData) = static_cast<Animation*>(object)->mLength;
    return eMetaOpSuccess;
}

// The chore track being built (its resource and controller) on the role's
// agent.
MetaOpResult LookAtAddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    auto* inst = static_cast<ChoreAgentInst*>(userData);
    if (object == nullptr || inst == nullptr)
        return eMetaOpFail;
    ChoreResource* track = inst->mpCurrentResource;
    // Without a track resource the property set is null, and the animation attaches with the
    // member values it already has.
    static_cast<Procedural_LookAt*>(object)->AttachToChoreInst(
        inst->GetAgent(), inst->mpCurrentResourceController.Get(),
        track != nullptr ? &track->mResourceProperties : nullptr);
    return eMetaOpSuccess;
}

MetaOpResult EyesAddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    auto* inst = static_cast<ChoreAgentInst*>(userData);
    if (object == nullptr || inst == nullptr)
        return eMetaOpFail;
    // The eyes take no track properties; their limits and weight are members of the animation
    // itself.
    static_cast<ProceduralEyes*>(object)->AttachToChoreInst(inst->GetAgent(),
                                                            inst->mpCurrentResourceController.Get());
    return eMetaOpSuccess;
}

} // namespace

META_DEFINE_BUILDER(Procedural_LookAt)
{
    description.mpVTable = MetaObjectFunctions<Procedural_LookAt>::Table();
    MetaMemberList members(description);
    META_BASE(members, Procedural_LookAt, Animation, 0);
    META_MEMBER(members, Procedural_LookAt, mHostNode, 0);
    META_MEMBER(members, Procedural_LookAt, mTargetAgent, 0);
    META_MEMBER(members, Procedural_LookAt, mTargetNode, 0);
    META_MEMBER(members, Procedural_LookAt, mTargetOffset, 0);
    META_MEMBER(members, Procedural_LookAt, mbUsePrivateNode, 0);
    // The records are installed by address and are static so that they outlive this call.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &LookAtSerialize, nullptr};
    static MetaOperationRecord sGetLength = {eMetaOpGetLength, &GetLength, nullptr};
    static MetaOperationRecord sPreload = {eMetaOpPreloadResources, &Succeed, nullptr};
    static MetaOperationRecord sAddToChore = {eMetaOpAddToChoreInst, &LookAtAddToChoreInst, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sGetLength);
    description.InstallOperation(&sPreload);
    description.InstallOperation(&sAddToChore);
}

META_DEFINE_BUILDER(Procedural_LookAt_Value)
{
    description.mpVTable = MetaObjectFunctions<Procedural_LookAt_Value>::Table();
    MetaMemberList members(description);
    META_BASE(members, Procedural_LookAt_Value, AnimatedValueInterface<Transform>, 0);
    // Nothing is stored for the value: its name is set by SetHostNode and its rotation is
    // computed.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Succeed, nullptr};
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(ProceduralEyes)
{
    description.mpVTable = MetaObjectFunctions<ProceduralEyes>::Table();
    MetaMemberList members(description);
    META_BASE(members, ProceduralEyes, Animation, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Succeed, nullptr};
    static MetaOperationRecord sGetLength = {eMetaOpGetLength, &GetLength, nullptr};
    static MetaOperationRecord sPreload = {eMetaOpPreloadResources, &Succeed, nullptr};
    static MetaOperationRecord sAddToChore = {eMetaOpAddToChoreInst, &EyesAddToChoreInst, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sGetLength);
    description.InstallOperation(&sPreload);
    description.InstallOperation(&sAddToChore);
}

// The ranges have no serialize operation of their own here, so their members need to be listed for
// a stored range to carry its limits and offsets.
META_DEFINE_BUILDER(Procedural_LookAt::Constraint)
{
    using Constraint = Procedural_LookAt::Constraint;
    description.mpVTable = MetaObjectFunctions<Constraint>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Constraint, mMaxLeftRight, 0);
    META_MEMBER(members, Constraint, mMinLeftRight, 0);
    META_MEMBER(members, Constraint, mMaxUp, 0);
    META_MEMBER(members, Constraint, mMinUp, 0);
    META_MEMBER(members, Constraint, mLeftRightFixedOffsset, 0);
    META_MEMBER(members, Constraint, mUpDownFixedOffsset, 0);
}

// Describes the array type, which the constraints key holds as a single property value.
META_DEFINE_CONTAINER(DCArray<Procedural_LookAt::Constraint>);

META_REGISTER_AT_STARTUP(MetaStartupStep(98), Procedural_LookAt);
META_REGISTER_AT_STARTUP(MetaStartupStep(99), Procedural_LookAt::Constraint);
META_REGISTER_AT_STARTUP(MetaStartupStep(100), DCArray<Procedural_LookAt::Constraint>);
META_REGISTER_AT_STARTUP(MetaStartupStep(101), Procedural_LookAt_Value);
META_REGISTER_AT_STARTUP(MetaStartupStep(102), ProceduralEyes);
