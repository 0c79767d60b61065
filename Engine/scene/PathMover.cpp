/*
 * Walks an agent along a path over walk boxes, by acting as an animation whose absoluteNode value
 * carries the agent's placement. SetAgent comes first: it ties the mover to the agent and to the
 * walk animator that supplies the forward animation. PathToPos finds a path, adds the mover to the
 * agent's AnimationManager and starts its controller. Update then measures the walking speed from
 * the forward animation and advances the distance along the path, and UpdateAbsoluteNode turns
 * that distance into a position and a gradually turning rotation. SetPath owns the path, and a
 * null path ends the walk.
 */
#include "scene/PathMover.h"

#include "anim/AnimationValueInterfaceBase.h"
#include "anim/ComputedValueData.h"
#include "anim/MixerBlend.h"
#include "anim/PlaybackController.h"
#include "anim/SingleValue.h"
#include "core/Console.h"
#include "meta/ContainerDescriptions.h"
#include "meta/ValueTypeDescriptions.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/GameClock.h"
#include "scene/Node.h"
#include "scene/PathTo.h"
#include "scene/Scene.h"
#include "scene/WalkAnimator.h"
#include "scene/WalkBoxesDescriptions.h"
#include "scene/WalkPath.h"

#include <algorithm>

namespace {

const Symbol kWalkBoxesKey("Walk Animator - Walk Boxes");
const Symbol kDistanceTraveledKey("Distance Traveled");
const Symbol kAbsoluteNode("absoluteNode");
const Symbol kRelativeNode("relativeNode");
// Without a walk animator's turn damping.
constexpr float kTurnRate = 12.5f;

// An agent that is missing or in no scene runs at normal speed, a factor of 1.
float SceneTimeScale(const Agent* agent)
{
    return agent != nullptr && agent->mpScene != nullptr ? agent->mpScene->mTimeScale : 1.0f;
}

} // namespace

PathMover::PathMover()
{
    // The placement value, owned by the mover's own value list.
    mpAbsoluteNodeValue = new SingleValue<Transform>();
    mpAbsoluteNodeValue->mValue = Transform();
    mpAbsoluteNodeValue->mName = kAbsoluteNode;
    // The top byte of the flags holds the kind; the mask clears it and keeps the lower 24 bits.
    mpAbsoluteNodeValue->mFlags = (mpAbsoluteNodeValue->mFlags & 0x00FFFFFFu) | (uint32_t(eAnimKindMover) << 24);
    mValues.Add(Ptr<AnimationValueInterfaceBase>(mpAbsoluteNodeValue));
}

PathMover::~PathMover()
{
    // The walk animator holds a raw pointer to this mover, so it has to be removed before the
    // mover goes. SetPath comes before the agent is released because it writes the distance walked
    // to the agent's properties.
    if (mpWalkAnimator != nullptr)
        mpWalkAnimator->RemoveForwardListener(this);
    SetPath(nullptr);
    mpForwardController = nullptr;
    mpForwardAnimation = nullptr;
    mpAgent = nullptr;
}

PathMover* PathMover::Of(Agent* agent)
{
    if (agent == nullptr || !agent->mpNode)
        return nullptr;
    return agent->mpNode->GetObjData<PathMover>(Symbol(), true);
}

void PathMover::SetAgent(Ptr<Agent> agent)
{
    if (agent == mpAgent)
        return;
    mpAgent = agent;
    if (agent == nullptr)
        return;
    AnimationManager::Get(*agent);
    // The old animator must forget this mover before the pointer to it is replaced, or it would
    // keep reporting to the mover.
    if (mpWalkAnimator != nullptr)
        mpWalkAnimator->RemoveForwardListener(this);
    mpWalkAnimator = WalkAnimator::Find(agent.Get());
    if (mpWalkAnimator != nullptr) {
        // The animation in use now is taken directly; the listener brings only later changes.
        SetForwardAnimation(Ptr<Animation>(mpWalkAnimator->mpForwardAnimation));
        WalkAnimator::ForwardListener listener;
        listener.mpOwner = this;
        listener.mpChanged = [](void* owner, Ptr<Animation> animation) {
            static_cast<PathMover*>(owner)->SetForwardAnimation(animation);
        };
        // Clears the pointer when the animator goes away, so the destructor and Update do not use
        // it afterwards.
        listener.mpGone = [](void* owner) {
            auto* mover = static_cast<PathMover*>(owner);
            mover->mpWalkAnimator = nullptr;
            mover->SetForwardAnimation(Ptr<Animation>());
        };
        mpWalkAnimator->AddForwardListener(listener);
    }
    mpPathTo = PathTo::Find(agent.Get());
}

// Sets up a private controller for measuring the animation's forward speed. It is not added to an
// AnimationManager; Update moves its time by hand. A null animation leaves the mover without a
// measurement.
void PathMover::SetForwardAnimation(Ptr<Animation> animation)
{
    if (animation == mpForwardAnimation)
        return;
    if (mpForwardController != nullptr) {
        mpForwardController->Kill();
        mpForwardController = nullptr;
    }
    // The value was looked up in the old animation, so the pointer is dropped before that
    // animation is released.
    mpRelativeNodeValue = nullptr;
    mpForwardAnimation = animation;
    if (animation == nullptr)
        return;
    Ptr<PlaybackController> controller(new PlaybackController());
    const String agentName = mpAgent != nullptr ? mpAgent->mName : String();
    controller->SetName(Symbol(agentName + " - Path mover forward velocity controller"));
    controller->mFlags |= ePlaybackLooping;
    controller->SetLength(animation->mLength);
    controller->Play();
    if (mpAgent != nullptr && mpAgent->mpScene != nullptr)
        controller->SetScene(mpAgent->mpScene);
    mpForwardController = controller;
    // When this is null, Update falls back to a speed of 1.
    mpRelativeNodeValue =
        animation->FindAnimatedValue(kRelativeNode, MetaClassDescriptionStore<Transform>::Get());
}

// The agent's own walk boxes win, but only if the handle gives an object; otherwise those of the
// scene are used. The result is an empty handle when there is no agent or scene.
Handle<WalkBoxes> PathMover::GetWalkBoxes(Agent* agent)
{
    if (agent == nullptr)
        return Handle<WalkBoxes>();
    Handle<WalkBoxes> own;
    if (PropertySet* props = agent->GetProps())
        if (props->GetKeyValue<Handle<WalkBoxes>>(kWalkBoxesKey, &own, true) && own.Get() != nullptr)
            return own;
    Handle<WalkBoxes> scene;
    if (agent->mpScene != nullptr)
        scene = Handle<WalkBoxes>(agent->mpScene->mhWalkBoxes.GetHandleObjectInfo());
    return scene;
}

bool PathMover::IsPathing() const
{
    return mpController != nullptr && (mpController->mFlags & ePlaybackPlaying) != 0;
}

float PathMover::GetDistanceRemaining() const
{
    return mpPath != nullptr ? mpPath->GetLength() - mDistanceAlongPath : 0.0f;
}

// Takes ownership of the path and deletes the one before. A new path starts at distance 0; a null
// path also kills the controller and so ends the walk.
void PathMover::SetPath(WalkPath* path)
{
    if (mpPath != nullptr) {
        // The distance walked adds up over walks, through the module's key.
        if (mpPathTo != nullptr && mDistanceAlongPath > 0.0f && mpAgent != nullptr)
            if (PropertySet* props = mpAgent->GetProps()) {
                // With 12 already traveled and 3 walked on this path, 15 is written. The
                // surrounding check for an old path keeps a second null call from adding the same
                // distance again.
                const float traveled = mpPathTo->mDistanceTraveled + mDistanceAlongPath;
                props->SetKeyValue<float>(kDistanceTraveledKey, &traveled, true);
            }
        delete mpPath;
        mpPath = nullptr;
        if (mpController != nullptr)
            mpController->Stop();
    }
    mpPath = path;
    if (path != nullptr) {
        mDistanceAlongPath = 0.0f;
    } else if (mpController != nullptr) {
        // The local reference keeps the controller alive through Kill, while the mover's own is
        // already cleared, so code reached from Kill no longer finds this walk.
        Ptr<PlaybackController> hold = mpController;
        mpController = nullptr;
        hold->Kill();
    }
}

// Starts a walk and returns its controller, or null when there is no agent, node, walk box set or
// path, or when pathing is disabled. A walk in progress is ended even if the new one fails.
Ptr<PlaybackController> PathMover::PathToPos(const Vector3& destination)
{
    const bool wasWalking = mpPath != nullptr;
    // The old walk has to end here: with an old path still set, SetPath(path) below would stop the
    // controller just made for the new one.
    SetPath(nullptr);
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !agent->mpNode)
        return Ptr<PlaybackController>();
    Handle<WalkBoxes> boxes = GetWalkBoxes(agent);
    WalkBoxes* walkBoxes = boxes.Get();
    if (walkBoxes == nullptr)
        return Ptr<PlaybackController>();

    if (mpPathTo != nullptr) {
        mMaxDistanceToTravel = mpPathTo->mMaxPathLength;
        if (!mpPathTo->mEnablePathing)
            return Ptr<PlaybackController>();
    }
    auto* path = new WalkPath();
    path->mhWalkBoxes = boxes;
    agent->mpNode->UpdateGlobalTransform();
    const Vector3 start = agent->mpNode->GetGlobalTransform().mTrans;
    // A path of zero length is refused like a missing one. The mover has not taken the path yet,
    // so it is deleted here.
    if (!walkBoxes->FindPath(start, destination, 0.0f, *path, true) || !(path->GetLength() > 0.0f)) {
        ConsoleLog(2) << "PathMover::PathToPos" << "Failed to find path...\n";
        delete path;
        return Ptr<PlaybackController>();
    }

    Ptr<PlaybackController> controller(new PlaybackController());
    mpController = controller;
    controller->SetName(Symbol(agent->mName + " - Path mover controller"));
    if (agent->mpScene != nullptr)
        controller->SetScene(agent->mpScene);
    controller->mFlags |= ePlaybackDrift;
    controller->SetPriority(WalkAnimator::sForwardPriority);
    if (AnimationManager* manager = AnimationManager::Get(*agent))
        manager->AddAnimation(controller.Get(), this, AnimationManager::eTargetAll);

    SetPath(path);
    // Fills in the placement before Play, so the value does not start with the one left from an
    // earlier walk.
    UpdateAbsoluteNode();
    // The controller's time does not drive the position, the distance does. Looping keeps it
    // running until Update reaches the end of the path and kills it.
    controller->SetLength(1.0f);
    controller->mFlags |= ePlaybackLooping;
    controller->Play();
    // A walk that replaces another one advances right away instead of waiting for the next Update.
    if (wasWalking)
        Update();
    return controller;
}

// Evaluates one transform value through its controller and blends it over base; an inactive
// controller leaves base as it is.
Transform PathMover::SampleTransformValue(AnimationValueInterfaceBase& value, const PlaybackController& controller,
                                          const Transform& base)
{
    if (!controller.IsActive())
        return base;
    const float contribution = controller.mActiveContribution;
    ComputedValueData<Transform> mix;
    mix.mValue.mTrans = Vector3();
    value.ComputeValue(&mix, controller.mEffectiveTime, contribution);
    Transform out;
    // Moves from base toward the sampled value by both weights multiplied: from 0 to 2 with
    // weights 0.5 and 1 gives 1.
    out.mTrans = base.mTrans + (mix.mValue.mTrans - base.mTrans) * (contribution * mix.mTransContribution);
    base.mRot.Slerp(mix.mValue.mRot, contribution * mix.mRotContribution, out.mRot);
    // The additive offset is turned by the blended rotation, so it must be applied before the
    // additive rotation changes that rotation on the next line.
    out.mTrans = out.mTrans + Quaternion::RotateVector(mix.mAdditiveValue.mTrans, out.mRot);
    out.mRot = MixerBlend::Multiply(out.mRot, mix.mAdditiveValue.mRot);
    return out;
}

void PathMover::Update()
{
    const float dt = GameClock::GetFrameTime() * SceneTimeScale(mpAgent.Get());
    if (mpPath == nullptr)
        return;
    // The end is tested before the step, so the placement reached by the last step remains until
    // the following Update ends the walk.
    if (mpPath->GetLength() <= mDistanceAlongPath || mMaxDistanceToTravel <= mDistanceAlongPath) {
        SetPath(nullptr);
        return;
    }
    if (mpRelativeNodeValue != nullptr && mpForwardController != nullptr) {
        // Nothing else advances this controller, so the scaled frame time is added here.
        mpForwardController->SetTime(mpForwardController->mEffectiveTime + dt);
        // The walk animator's controller may be faded out or stopped: the
        // measurement takes the animation at full strength.
        if (mpWalkAnimator != nullptr)
            mpWalkAnimator->HoldForwardController(true);
        const Transform sampled = SampleTransformValue(*mpRelativeNodeValue, *mpForwardController, Transform());
        if (mpWalkAnimator != nullptr)
            mpWalkAnimator->HoldForwardController(false);
        // The z of the sampled relativeNode translation serves as the forward speed, scaled by the
        // time scale of the walk's controller.
        mSpeed = mpController->GetEffectiveTimeScale() * sampled.mTrans.z;
    } else {
        mSpeed = 1.0f;
    }
    // A frame of 0.02 s at speed 1.5 and scale 2 adds 0.06. The clamp then keeps a backward speed
    // from going below the start and a long frame from passing the travel limit.
    mDistanceAlongPath += dt * mSpeed * mScale;
    mDistanceAlongPath = std::max(std::min(mDistanceAlongPath, mMaxDistanceToTravel), 0.0f);
    UpdateAbsoluteNode();
}

void PathMover::UpdateAbsoluteNode()
{
    Agent* agent = mpAgent.Get();
    if (mpPath == nullptr || agent == nullptr || !agent->mpNode)
        return;
    const Vector3 pos = mpPath->GetPosAtDistance(mDistanceAlongPath);
    // A second point 0.01 further on gives the direction of the path. Height is removed from it,
    // so a slope does not tilt the agent.
    const Vector3 ahead = mpPath->GetPosAtDistance(mDistanceAlongPath + 0.01f);
    Vector3 dir = ahead - pos;
    dir.y = 0.0f;
    if (dir.Length() >= kMathZeroLength)
        dir.Normalize();
    // Where the two points coincide there is no direction, and mFacing keeps its last value.
    if (dir.Length() > 0.01f)
        mFacing.SetDirection(dir);
    const float rate = mpWalkAnimator != nullptr ? mpWalkAnimator->mTurnDampen : kTurnRate;
    // The share of the remaining turn made in this frame: 0.02 s at 12.5 gives 0.25. The cap at 1
    // keeps a long frame from turning past the target.
    const float t = std::min(GameClock::GetFrameTime() * rate, 1.0f);
    agent->mpNode->UpdateGlobalTransform();
    Quaternion rotation;
    agent->mpNode->GetGlobalTransform().mRot.Slerp(mFacing, t, rotation);
    // The node is not moved here; only the value played by the walk's controller changes.
    mpAbsoluteNodeValue->mValue = Transform{rotation, pos};
}

// Turns the agent about its own up axis toward target.
void FaceAgentFlat(Agent* agent, const Vector3& target)
{
    if (agent == nullptr || !agent->mpNode)
        return;
    Node* node = agent->mpNode.Get();
    node->UpdateGlobalTransform();
    const Transform& global = node->GetGlobalTransform();
    // The offset is brought into the agent's own axes, so clearing y removes the part along its
    // own up axis rather than the world's: a local (1, 2, 3) becomes (1, 0, 3) before it is turned
    // back.
    Vector3 d = Quaternion::RotateVector(target - global.mTrans, global.mRot.Conjugate());
    d.y = 0.0f;
    node->FacePosition(global.mTrans + Quaternion::RotateVector(d, global.mRot));
}

// ---- Description ------------------------------------------------------------

namespace {

// A copy is a new idle mover: a walk, its controllers and its placement
// value belong to one mover only.
void NewMoverInPlace(void* storage, const void*)
{
    ::new (storage) PathMover();
}

} // namespace

void PathMover::BuildMetaClassDescription(MetaClassDescription& description)
{
    // The copy entry builds a fresh mover, because a copied mpPath would be deleted by both
    // movers. The table is static since the description keeps only a pointer to it.
    static MetaClassDescription::FunctionTable sTable = {
        &MetaObjectFunctions<PathMover>::New,     &MetaObjectFunctions<PathMover>::Delete,
        &MetaObjectFunctions<PathMover>::Construct, &NewMoverInPlace,
        &MetaObjectFunctions<PathMover>::Destroy, nullptr};
    description.mpVTable = &sTable;
    MetaMemberList members(description);
    META_BASE(members, PathMover, Animation, 0);
    META_MEMBER(members, PathMover, mpAgent, 0);
    // The path is the mover's own; it is described as a pointer that is not
    // stored.
    static MetaMemberDescription sPath;
    members.Add(sPath, "mpPath", MetaMemberOffset<PathMover, WalkPath*>(&PathMover::mpPath), 0,
                &MetaClassDescriptionStore<Ptr<PtrBase>>::Get);
    META_MEMBER(members, PathMover, mpController, 0);
    META_MEMBER(members, PathMover, mbRun, 0);
    META_MEMBER(members, PathMover, mScale, 0);
    META_MEMBER(members, PathMover, mSpeed, 0);
    META_MEMBER(members, PathMover, mDistanceAlongPath, 0);
    META_MEMBER(members, PathMover, mMaxDistanceToTravel, 0);
}

MetaClassDescription* PathMover::GetMetaClassDescription()
{
    return MetaClassDescriptionStore<PathMover>::Get();
}

META_DEFINE_BUILDER(PathMover)
{
    PathMover::BuildMetaClassDescription(description);
}
