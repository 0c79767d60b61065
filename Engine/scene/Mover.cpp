/*
 * Controllers and their values enter through AddController and AddValue, which sorts the accepted
 * values into two Transform mixers made on demand. An update applies the relative mixer first, as
 * a velocity, and the absolute mixer second, as a placement, so an absolute contribution of 1
 * overrides the step just taken. The end callback put on a controller leads back to
 * OnControllerEnd, which takes it out of the mixers and the set again. The node is read at the
 * start of an update and written at its end.
 */
#include "scene/Mover.h"

#include "anim/AnimationMixer.h"
#include "anim/ComputedValueData.h"
#include "anim/MixerBlend.h"
#include "anim/PlaybackController.h"
#include "core/Callback.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/GameClock.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/WalkAnimator.h"

#include <cfloat>
#include <typeinfo>

namespace {

// Built on the first call, so a mover constructed during static initialisation still finds a live
// list.
LinkedList<Mover, 0>& AllMovers()
{
    static LinkedList<Mover, 0> sMovers;
    return sMovers;
}

const Symbol& AbsoluteNodeName()
{
    static const Symbol sName("absoluteNode");
    return sName;
}

const Symbol& RelativeNodeName()
{
    static const Symbol sName("relativeNode");
    return sName;
}

// The end callback bound to a mover.
class MoverEndCallback : public FunctionBase {
public:
    explicit MoverEndCallback(Mover* mover) : mpMover(mover) {}

    void* GetObject() const override { return mpMover; }
    // Equality goes by type and mover, not by address: OnControllerEnd passes a temporary to match
    // the callback that AddController allocated.
    bool IsEqual(const FunctionBase* other) const override
    {
        return other != nullptr && typeid(*other) == typeid(*this) && other->GetObject() == mpMover;
    }
    void Call(void* argument, MetaClassDescription*) override
    {
        mpMover->OnControllerEnd(static_cast<PlaybackController*>(argument));
    }

private:
    Mover* mpMover;
};

AnimationMixerBase* MakeTransformMixer(const Symbol& name)
{
    MetaCreateAnimMixerInfo request{0, nullptr};
    // The mixer comes back through the request. It stays null when the operation supplies none,
    // and AddValue then drops the value.
    Meta::PerformOperation(nullptr, MetaClassDescriptionStore<Transform>::Get(), nullptr, eMetaOpCreateAnimMixer,
                           &request);
    if (request.mpMixer != nullptr)
        request.mpMixer->mName = name;
    return request.mpMixer;
}

ComputedValueData<Transform> Compute(AnimationMixerBase& mixer)
{
    ComputedValueData<Transform> result;
    // Zeroed beforehand, so a mixer that writes no translation yields no movement.
    result.mValue.mTrans = Vector3();
    mixer.ComputeValue(&result, 0.0f, 1.0f);
    return result;
}

} // namespace

Mover::Mover()
{
    AllMovers().Insert(nullptr, this);
}

Mover::~Mover()
{
    // Must come before the deletes: OnControllerEnd still reaches into both mixers, and the
    // controllers would otherwise keep callbacks holding this pointer.
    RemoveAllControllers();
    delete mpAbsoluteMixer;
    delete mpRelativeMixer;
    AllMovers().Remove(this);
}

Mover* Mover::Of(Agent& agent)
{
    if (agent.mpNode == nullptr)
        return nullptr;
    Mover* mover = agent.mpNode->GetObjData<Mover>(Symbol(), true);
    if (mover != nullptr)
        mover->SetAgent(&agent);
    return mover;
}

void Mover::SetAgent(Agent* agent)
{
    // Binding the same agent again leaves the flags as they are, so the camera and walker tests
    // run only when the agent changes.
    if (mpAgent.Get() == agent)
        return;
    mpAgent = agent;
    Node* node = agent != nullptr ? agent->mpNode.Get() : nullptr;
    if (node != nullptr && node->GetObjData<Camera>(Symbol()) != nullptr)
        mFlags |= eCameraAgent;
    else
        mFlags &= ~uint32_t(eCameraAgent);
    // Never cleared: an agent bound as a walker stays one.
    const WalkAnimator* walker = agent != nullptr ? WalkAnimator::Find(agent) : nullptr;
    if (walker != nullptr && walker->mpForwardAnimation != nullptr)
        mFlags |= eWalkingAgent;
}

void Mover::SetEnabled(bool enabled)
{
    if (enabled)
        mFlags &= ~uint32_t(eDisabled);
    else
        mFlags |= eDisabled;
}

void Mover::AddController(PlaybackController* controller)
{
    // The set is what keeps the callback single: a controller that brings several values is
    // registered at its first one.
    if (controller == nullptr || mControllers.count(Ptr<PlaybackController>(controller)) != 0)
        return;
    controller->AddEndCallback(new MoverEndCallback(this));
    mControllers.insert(Ptr<PlaybackController>(controller));
}

void Mover::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value)
{
    if (controller == nullptr || value == nullptr)
        return;
    const bool absolute = value->mName == AbsoluteNodeName();
    if (!absolute && value->mName != RelativeNodeName())
        return;
    // The name alone is not enough, because the mixers hold Transform values.
    if (value->GetValueMetaClassDescription() != MetaClassDescriptionStore<Transform>::Get())
        return;
    // A reference to the member, so that the mixer made below is stored for later values of the
    // same kind.
    AnimationMixerBase*& mixer = absolute ? mpAbsoluteMixer : mpRelativeMixer;
    if (mixer == nullptr) {
        mixer = MakeTransformMixer(value->mName);
        if (mixer == nullptr)
            return;
        if (!absolute)
            mixer->mFlags |= eAnimValueMixerIgnorePaused;
    }
    mixer->AddValue(controller, value, 1.0f);
}

void Mover::OnControllerEnd(PlaybackController* controller)
{
    // Holds the controller until the end of the function, since dropping the callbacks and the set
    // entry may release other references to it.
    Ptr<PlaybackController> keep(controller);
    if (mpAbsoluteMixer != nullptr)
        mpAbsoluteMixer->RemovePlaybackController(controller);
    if (mpRelativeMixer != nullptr)
        mpRelativeMixer->RemovePlaybackController(controller);
    while (PlaybackController::RemoveCallback(controller->mEndCallbacks, MoverEndCallback(this))) {
    }
    mControllers.erase(keep);
}

void Mover::RemoveAllControllers()
{
    // The first entry is fetched anew in each pass because OnControllerEnd erases it; an iterator
    // kept across the call would be invalid.
    while (!mControllers.empty())
        OnControllerEnd(mControllers.begin()->Get());
}

void Mover::Update()
{
    // The scene's scale applies in Update(frameTime).
    Update(GameClock::GetScaledFrameTime(1.0f));
}

void Mover::Update(float frameTime)
{
    if ((mFlags & eDisabled) != 0 || mpAgent == nullptr || mpAgent->mpNode == nullptr)
        return;
    Node& node = *mpAgent->mpNode;
    Scene* scene = mpAgent->mpScene;
    const float sceneScale = scene != nullptr ? scene->mTimeScale : 1.0f;
    // A stopped scene skips the absolute placement as well, unlike a frame time of 0, which skips
    // only the velocity.
    if (sceneScale == 0.0f)
        return;
    // With a frame time of 0.04 and a scene scale of 0.5, dt is 0.02, so a velocity of 2 moves the
    // agent 0.04.
    const float dt = frameTime * sceneScale;
    Quaternion rotation = node.mLocalQuat;
    Vector3 position = node.mLocalPos;

    if (dt > 0.0f && mpRelativeMixer != nullptr) {
        const ComputedValueData<Transform> r = Compute(*mpRelativeMixer);
        Quaternion q;
        // The rotation is weighted by turning from the default quaternion towards the mixed one;
        // it serves only to orient the additive velocity.
        Quaternion().Slerp(r.mValue.mRot, r.mRotContribution, q);
        const Vector3 velocity =
            r.mValue.mTrans * r.mTransContribution + Quaternion::RotateVector(r.mAdditiveValue.mTrans, q);
        position = position + Quaternion::RotateVector(velocity, rotation) * dt;
    }
    // A stop-motion scene holds its agents where they stand until the first
    // frame with time, cameras and walkers excepted.
    const bool held = (mFlags & (eCameraAgent | eWalkingAgent)) == 0 && GameClock::IsBeforeFirstPositiveFrame() &&
                      scene != nullptr && (scene->mSceneFlags & Scene::eEnableStopMotion) != 0;
    if (mpAbsoluteMixer != nullptr && !held) {
        const ComputedValueData<Transform> a = Compute(*mpAbsoluteMixer);
        // Blends from the position reached so far: from 2 towards 10 at a contribution of 0.25
        // gives 4.
        position = position + (a.mValue.mTrans - position) * a.mTransContribution;
        Quaternion turned;
        rotation.Slerp(a.mValue.mRot, a.mRotContribution, turned);
        rotation = turned;
        // The additive part comes after the blend, and its translation is taken in the turned
        // frame, so the rotation must be final up to here.
        position = position + Quaternion::RotateVector(a.mAdditiveValue.mTrans, rotation);
        rotation = MixerBlend::Multiply(rotation, a.mAdditiveValue.mRot);
    }
    // Only a change is written: an unchanged node keeps its cached world
    // transform and its listeners hear nothing.
    if (!(position == node.mLocalPos))
        node.SetLocalPosition(position);
    if (!(rotation == node.mLocalQuat))
        node.SetLocalRotation(rotation);
}

void Mover::UpdateAll()
{
    LinkedList<Mover, 0>& all = AllMovers();
    for (Mover* mover = all.GetHead(); mover != nullptr; mover = LinkedList<Mover, 0>::GetNext(mover))
        mover->Update();
}
