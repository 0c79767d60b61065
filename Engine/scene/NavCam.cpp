/*
 * Steers an agent's camera by acting as an animation on it: Update computes a goal position,
 * rotation and field of view and stores them in two values that the agent's animation system plays
 * through an internal controller. Property keys select the mode, target and limits. PeriodicCall,
 * run once per camera by UpdateAll, checks that the camera is in use, settles delayed orbit and
 * target settings, and then calls Update. mbMoving carries an unfinished ease into the next frame,
 * and mbResetPending asks for a jump instead.
 */
#include "scene/NavCam.h"

#include "anim/Chore.h"
#include "anim/ComputedValueData.h"
#include "anim/PlaybackController.h"
#include "anim/SingleValue.h"
#include "core/Console.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/AnimationManager.h"
#include "scene/Camera.h"
#include "scene/ChoreInst.h"
#include "scene/GameClock.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Mover.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Skeleton.h"

#include <algorithm>
#include <cmath>

// The record must be a ComputedValueData<float>; time and the passed contribution are ignored. An
// additive value is scaled here, 10 at a contribution of 0.5 giving 5, and reports a contribution
// of 0 so that it does not also take part in the blend.
void NavCam::FieldOfViewValue::ComputeValue(void* record, float, float)
{
    auto& out = *static_cast<ComputedValueData<float>*>(record);
    if ((mFlags & eAnimValueAdditive) == 0) {
        out.mValue = mValue;
        out.mContribution = mContribution;
    } else {
        out.mAdditiveValue = mContribution < 0.99999f ? mValue * mContribution : mValue;
        out.mContribution = 0.0f;
    }
}

namespace {

const char* const kModeKey = "NavCam - Mode";
const char* const kHomeKey = "NavCam - Home Position";
const char* const kTriggerHKey = "NavCam - Trigger Horizontal Percentage";
const char* const kTriggerVKey = "NavCam - Trigger Vertical Percentage";
const char* const kTargetAgentKey = "NavCam - Target Agent";
const char* const kTargetNodeKey = "NavCam - Target Agent Node";
const char* const kTargetOffsetKey = "NavCam - Target Offset";
const char* const kOrbitOffsetKey = "NavCam - Orbit Offset";
const char* const kOrbitMinKey = "NavCam - Orbit Min";
const char* const kOrbitMaxKey = "NavCam - Orbit Max";
const char* const kAnimationKey = "NavCam - Animation";
const char* const kAnimationTimeKey = "NavCam - Animation Time";
const char* const kDampenKey = "NavCam - Dampen";
const char* const kInterestingKey = "NavCam - Interesting Agents";
const char* const kResetOnActivateKey = "NavCam - Reset on Activate";
const char* const kOrbitRelativeKey = "NavCam - Orbit Relative";
const char* const kReferenceAgentKey = "NavCam - Dynamic Conversation Reference Agent";
const char* const kConversationDistanceKey = "NavCam - Dynamic Conversation Distance";
const char* const kAlwaysActiveKey = "NavCam - Always Active";

const Symbol kAbsoluteNode("absoluteNode");
const Symbol kFieldOfView("Field of View");
// Lookup keys into the scene's properties. A different spelling is a different Symbol and would
// not find the stored values.
const Symbol kSceneStartPosition("Scene: Start Position");
const Symbol kSceneStartQuaternion("Scene: Start Quaterion");

constexpr int32_t kControllerPriority = -1000;
// No best sample yet.
constexpr float kNoBest = 10000000.0f;

// The variable exists for its initialiser, which registers the attach function before main runs.
const bool sRegistered = [] {
    AgentModuleRegistry::SetAttachFunction(AgentModuleRegistry::eNavCam, &NavCam::AttachToAgent);
    return true;
}();

// With T named at the call, a lambda without captures converts to the setter pointer; T could not
// be deduced from a lambda.
template <class T>
void Bind(PropertySet& props, NavCam* camera, const char* key, void (*setter)(NavCam&, const T&))
{
    BindModuleKey<NavCam, T>(props, camera, key, setter);
}

Polar Clamped(const Polar& value, const Polar& min, const Polar& max)
{
    // The upper limit is applied last, so it wins if the limits cross. With the default limits a
    // radius of 0 becomes 0.0001, which keeps the orbit off its centre.
    auto clamp = [](float v, float lo, float hi) { return std::min(std::max(v, lo), hi); };
    return Polar(clamp(value.mR, min.mR, max.mR), clamp(value.mTheta, min.mTheta, max.mTheta),
                 clamp(value.mPhi, min.mPhi, max.mPhi));
}

Vector3 OrbitVector(const Polar& orbit)
{
    Vector3 v;
    orbit.GetVector(v);
    return v;
}

// A point one unit along the local z axis. Facing it reproduces the present direction, so it
// serves as the look point when a mode offers none.
Vector3 Ahead(const Transform& t)
{
    return t.mTrans + Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), t.mRot);
}

} // namespace

LinkedList<NavCam, 0>& NavCam::GetAll()
{
    static LinkedList<NavCam, 0> sAll;
    return sAll;
}

NavCam::NavCam()
{
    mMode.mVal = EnumMode::eLookAt;
    mpAbsoluteNodeValue = new SingleValue<Transform>();
    mpAbsoluteNodeValue->mValue = Transform();
    mpAbsoluteNodeValue->mName = kAbsoluteNode;
    // The top byte of the flags holds the kind of value; the mask keeps the other 24 bits.
    mpAbsoluteNodeValue->mFlags = (mpAbsoluteNodeValue->mFlags & 0x00FFFFFFu) | (uint32_t(eAnimKindMover) << 24);
    // The list's Ptr holds the value, while the member is a shortcut for writing it each frame.
    mValues.Add(Ptr<AnimationValueInterfaceBase>(mpAbsoluteNodeValue));
    mpFieldOfViewValue = new FieldOfViewValue();
    mpFieldOfViewValue->mName = kFieldOfView;
    mpFieldOfViewValue->mValue = 0.0f;
    // At a contribution of 0 the field of view has no say until SetAnimation finds a track for it.
    mpFieldOfViewValue->mContribution = 0.0f;
    mpFieldOfViewValue->mFlags |= eAnimValueAgentProperty;
    mValues.Add(Ptr<AnimationValueInterfaceBase>(mpFieldOfViewValue));
    GetAll().Insert(nullptr, this);
}

NavCam::~NavCam()
{
    mpTarget = nullptr;
    // The animation goes first, since a chore part was created with the agent and controller that
    // SetAgent then lets go.
    SetAnimation(AnimOrChore());
    SetAgent(Ptr<Agent>());
    GetAll().Remove(this);
}

void NavCam::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    // The mover is what turns the "absoluteNode" value into a node placement, so it is made before
    // the camera starts to supply one.
    Mover::Of(*agent);
    AnimationManager::Get(*agent);
    auto* camera = new NavCam();
    agent->mpNode->AddObjData(camera, Symbol());
    camera->SetAgent(agent);
}

void NavCam::CreateModuleProps(PropertySet& props)
{
    EnumMode lookAt;
    lookAt.mVal = EnumMode::eLookAt;
    SetModuleKeyDefault(props, kModeKey, lookAt);
    SetModuleKeyDefault(props, kHomeKey, Vector3());
    SetModuleKeyDefault(props, kTriggerHKey, 0.4f);
    SetModuleKeyDefault(props, kTriggerVKey, 0.4f);
    SetModuleKeyDefault(props, kTargetAgentKey, String());
    SetModuleKeyDefault(props, kTargetNodeKey, String("LookHere"));
    SetModuleKeyDefault(props, kTargetOffsetKey, Vector3(0.0f, 0.0f, 1.0f) * 0.5f);
    SetModuleKeyDefault(props, kOrbitOffsetKey, Polar(1.0f, 0.0f, 0.0f));
    // The default angle limits are so wide that in practice only the radius is bounded until a
    // scene narrows them.
    SetModuleKeyDefault(props, kOrbitMinKey, Polar(0.0001f, -99999.0f, -99999.0f));
    SetModuleKeyDefault(props, kOrbitMaxKey, Polar(9999.0f, 99999.0f, 99999.0f));
    SetModuleKeyDefault(props, kAnimationKey, AnimOrChore());
    SetModuleKeyDefault(props, kAnimationTimeKey, 0.0f);
    SetModuleKeyDefault(props, kDampenKey, 5.0f);
    SetModuleKeyDefault(props, kInterestingKey, DCArray<String>());
    SetModuleKeyDefault(props, kResetOnActivateKey, true);
    SetModuleKeyDefault(props, kOrbitRelativeKey, false);
    SetModuleKeyDefault(props, kReferenceAgentKey, String("cam_nav"));
    SetModuleKeyDefault(props, kConversationDistanceKey, 2.0f);
    SetModuleKeyDefault(props, kAlwaysActiveKey, false);
}

NavCam* NavCam::Find(Agent* agent)
{
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<NavCam>(Symbol()) : nullptr;
}

void NavCam::SetAgent(Ptr<Agent> agent)
{
    // The new agent's limits have not arrived yet, so an orbit offset waits for them again.
    mOrbitFlags = 0;
    if (mpController != nullptr) {
        mpController->Kill();
        mpController = nullptr;
    }
    if (mpAgent != nullptr)
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->RemoveAllCallbacksOfOwner(this);
    mpAgent = agent;
    if (agent == nullptr)
        return;
    Node* node = agent->mpNode.Get();
    mpCamera = node != nullptr ? node->GetObjData<Camera>(Symbol()) : nullptr;

    mpController = Ptr<PlaybackController>(new PlaybackController());
    mpController->SetName(Symbol(agent->mName + " - Internal NavCam controller"));
    mpController->SetPriority(kControllerPriority);
    // One second, looped, is enough for values that do not depend on time. SetAnimation replaces
    // the length when a real animation is set.
    mpController->SetLength(1.0f);
    mpController->mFlags |= ePlaybackLooping;
    // Stays stopped until Update plays it, so binding alone does not move the agent.
    mpController->Stop();

    if (node != nullptr) {
        node->UpdateGlobalTransform();
        // Starts from the node's present place, so playing before the first computed goal does not
        // throw the camera to the origin.
        mpAbsoluteNodeValue->mValue = node->GetGlobalTransform();
    }
    if (mpAnimFieldOfView != nullptr && mpCamera != nullptr)
        mpFieldOfViewValue->mValue = mpCamera->GetHFOV();

    if (PropertySet* props = agent->mhProps.Get()) {
        Bind<EnumMode>(*props, this, kModeKey, [](NavCam& c, const EnumMode& v) { c.SetMode(v); });
        Bind<Vector3>(*props, this, kHomeKey, [](NavCam& c, const Vector3& v) { c.SetHomePos(v); });
        Bind<float>(*props, this, kTriggerHKey, [](NavCam& c, const float& v) { c.SetHorizontalTriggerPercentage(v); });
        Bind<float>(*props, this, kTriggerVKey, [](NavCam& c, const float& v) { c.SetVerticalTriggerPercentage(v); });
        Bind<String>(*props, this, kTargetAgentKey, [](NavCam& c, const String& v) { c.SetTargetAgentName(v); });
        Bind<String>(*props, this, kTargetNodeKey, [](NavCam& c, const String& v) { c.SetTargetNodeName(v); });
        Bind<Vector3>(*props, this, kTargetOffsetKey, [](NavCam& c, const Vector3& v) { c.SetTargetOffset(v); });
        Bind<AnimOrChore>(*props, this, kAnimationKey, [](NavCam& c, const AnimOrChore& v) { c.SetAnimation(v); });
        Bind<float>(*props, this, kAnimationTimeKey, [](NavCam& c, const float& v) { c.SetAnimationTime(v); });
        Bind<float>(*props, this, kDampenKey, [](NavCam& c, const float& v) { c.mDampenValue = v; });
        Bind<DCArray<String>>(*props, this, kInterestingKey,
                              [](NavCam& c, const DCArray<String>& v) { c.mInterestingAgents = v; });
        Bind<bool>(*props, this, kResetOnActivateKey, [](NavCam& c, const bool& v) { c.SetResetOnActivate(v); });
        Bind<bool>(*props, this, kOrbitRelativeKey, [](NavCam& c, const bool& v) { c.SetOrbitRelative(v); });
        Bind<String>(*props, this, kReferenceAgentKey,
                     [](NavCam& c, const String& v) { c.mDynamicConversationReferenceAgent = v; });
        Bind<float>(*props, this, kConversationDistanceKey,
                    [](NavCam& c, const float& v) { c.SetDynamicConversationDistance(v); });
        Bind<bool>(*props, this, kAlwaysActiveKey, [](NavCam& c, const bool& v) { c.SetAlwaysActive(v); });
        Bind<Polar>(*props, this, kOrbitOffsetKey, [](NavCam& c, const Polar& v) { c.SetOrbitOffset(v); });
        Bind<Polar>(*props, this, kOrbitMinKey, [](NavCam& c, const Polar& v) { c.SetOrbitMin(v); });
        Bind<Polar>(*props, this, kOrbitMaxKey, [](NavCam& c, const Polar& v) { c.SetOrbitMax(v); });
        // Delivers the stored values at once. The controller must exist by now, because
        // SetAnimation and SetAnimationTime pass values to it.
        props->CallKeyCallbacksOfOwner(this, true);
    }

    // The camera hands itself over as the animation, so what Update writes later is what the
    // controller plays.
    if (AnimationManager* manager = AnimationManager::Get(*agent))
        manager->AddAnimation(mpController.Get(), this, AnimationManager::eTargetAll);
}

// ---- Key setters ------------------------------------------------------------

void NavCam::SetOrbitOffset(const Polar& offset)
{
    // The offset and its limits may arrive in any order. Until both limits are known the offset is
    // parked, and PeriodicCall clamps it later; after that, a radius of 8 with limits 1 and 5
    // becomes 5 at once.
    if ((mOrbitFlags & (eOrbitMinSet | eOrbitMaxSet)) == (eOrbitMinSet | eOrbitMaxSet)) {
        mOrbitPos = Clamped(offset, mOrbitMin, mOrbitMax);
        // Tells PeriodicCall not to overwrite this offset with an older parked one.
        mOrbitFlags |= eOrbitPendingApplied;
    } else {
        mPendingOrbitPos = offset;
    }
}

void NavCam::SetOrbitMin(const Polar& limit)
{
    // A changed limit does not move the current orbit; it counts from the next time an offset is
    // clamped.
    mOrbitMin = limit;
    mOrbitFlags |= eOrbitMinSet;
}

void NavCam::SetOrbitMax(const Polar& limit)
{
    mOrbitMax = limit;
    mOrbitFlags |= eOrbitMaxSet;
}

void NavCam::SetAnimationTime(float time)
{
    // Kept for the fixed-time mode, which clamps it to the animation's length. The two modes that
    // search the track overwrite it.
    mAnimationTime = time;
    if (mpController != nullptr)
        mpController->SetTime(time);
}

void NavCam::SetResetOnActivate(bool flag)
{
    mbResetOnActivate = flag;
    // Switching the option on asks for a jump right away, and switching it off withdraws one still
    // waiting.
    mbResetPending = flag;
}

void NavCam::SetTargetAgentName(const String& name)
{
    mTargetAgentName = name;
    // The lookup is left to PeriodicCall, so changing agent and node name together costs one
    // search.
    mbTargetResolved = false;
}

void NavCam::SetTargetNodeName(const String& name)
{
    mTargetNodeName = name;
    mbTargetResolved = false;
}

// ---- The camera animation ------------------------------------------------------

float NavCam::GetFieldOfView() const
{
    // The live camera has precedence; the stored value stands in when the agent has no camera.
    return mpCamera != nullptr ? mpCamera->GetHFOV() : mpFieldOfViewValue->mValue;
}

void NavCam::SetFieldOfView(float degrees, float contribution)
{
    mpFieldOfViewValue->mValue = degrees;
    mpFieldOfViewValue->mContribution = contribution;
}

void NavCam::SetAnimation(const AnimOrChore& animation)
{
    // By value: the key's own value may change under the callback.
    const AnimOrChore value = animation;
    // All links to the previous animation are cleared before the new one is examined, so the early
    // return below leaves none behind.
    mpAnimation = nullptr;
    mpAnimAbsoluteNode = nullptr;
    mpAnimFieldOfView = nullptr;
    mpChorePart.reset();
    mpFieldOfViewValue->mContribution = 0.0f;
    mhNavCamAnim = value;
    if (!mhNavCamAnim.IsValid())
        return;
    // Held loaded until the next animation replaces it.
    mhNavCamAnim.Lock();
    if (Animation* played = mhNavCamAnim.mhAnim.Get()) {
        mpAnimation = played;
    } else if (Chore* chore = mhNavCamAnim.mhChore.Get(); chore != nullptr && mpAgent != nullptr) {
        const int32_t index = chore->FindAgent(mpAgent->mName);
        if (index != -1) {
            // A chore animates many agents, so an instance of just this agent's part is made.
            // mpChorePart owns it and mpAnimation only points to it.
            mpChorePart.reset(chore->CreateAgentInstance(chore->GetAgent(index), mpAgent.Get(), mpController.Get()));
            mpAnimation = mpChorePart.get();
        }
    }
    if (mpAnimation != nullptr) {
        // Lets the controller's time cover the whole track, which the search for the best time
        // relies on.
        if (mpController != nullptr)
            mpController->SetLength(mpAnimation->mLength);
        mpAnimAbsoluteNode = mpAnimation->FindAnimatedValue(kAbsoluteNode, MetaClassDescriptionStore<Transform>::Get());
        mpAnimFieldOfView = mpAnimation->FindAnimatedValue(kFieldOfView, MetaClassDescriptionStore<float>::Get());
        if (mpAnimAbsoluteNode == nullptr)
            ConsoleLog(0) << "NavCam::SetAnimation" << ":\"" << value.GetName()
                          << "\" does not have absoulte position and rotations data!\n";
        // Starts from the present field of view at full contribution, so switching the track on
        // causes no jump.
        if (mpAnimFieldOfView != nullptr)
            SetFieldOfView(GetFieldOfView(), 1.0f);
    }
    // Lets the next Update pass the trigger test even when the target is well within the box.
    mbMoving = true;
}

Transform NavCam::GetTrackTransform()
{
    // Samples at the controller's current time, so callers set that first. Without a track the
    // result is a default Transform.
    if (mpAnimAbsoluteNode == nullptr || mpController == nullptr)
        return Transform();
    ComputedValueData<Transform> computed;
    mpAnimAbsoluteNode->ComputeValue(&computed, mpController->mTime, 1.0f);
    Transform track;
    // The additive translation is taken in the frame of the base rotation, and the additive
    // rotation follows it.
    track.mTrans = computed.mValue.mTrans + Quaternion::RotateVector(computed.mAdditiveValue.mTrans,
                                                                     computed.mValue.mRot);
    track.mRot = QuaternionMultiply(computed.mValue.mRot, computed.mAdditiveValue.mRot);
    return track;
}

float NavCam::FindBestAnimationTime(const Vector3& point)
{
    // Searches the track for the time at which the camera would point most directly at the given
    // point. The first pass samples every 0.1, and later passes sample around the best visible
    // time in steps a tenth as large. The controller is left at the last sample, so the caller
    // must set the time it wants.
    Agent* target = mpTarget.Get();
    // Without a track to sample there is no better time than the start.
    if (target == nullptr || mpAnimation == nullptr || mpAnimAbsoluteNode == nullptr || mpController == nullptr)
        return 0.0f;
    Camera* camera = target->GetCamera();
    const float length = mpAnimation->mLength;
    float start = 0.0f, end = length, step = 0.1f;
    float bestVisibleDistance = kNoBest, bestVisibleTime = kNoBest;
    float bestDistance = kNoBest, bestTime = kNoBest;
    for (;;) {
        for (float t = start; t < end; t += step) {
            mpController->SetTime(t);
            ComputedValueData<Transform> computed;
            mpAnimAbsoluteNode->ComputeValue(&computed, mpController->mTime, mpController->mEffectiveContribution);
            // Brings the point into the space of the sampled camera, where z runs along the view
            // direction.
            const Vector3 v =
                Quaternion::RotateVector(point - computed.mValue.mTrans, computed.mValue.mRot.Conjugate());
            // The distance is measured from the view axis: (3, 4, 10) gives 5. A point behind,
            // such as (3, 4, -10), gives about 1000000, so it loses to points ahead yet stays
            // below kNoBest and can still be chosen if nothing better exists.
            const float z = v.z > 0.0f ? 0.0f : -1000000.0f;
            const float distance = std::sqrt(v.x * v.x + v.y * v.y + z * z);
            if (distance < bestDistance) {
                bestDistance = distance;
                bestTime = t;
            }
            if (camera != nullptr && camera->IsPointInFrustum(v) && distance < bestVisibleDistance) {
                bestVisibleDistance = distance;
                bestVisibleTime = t;
            }
        }
        // No sample was visible, which includes a target without a camera; the coarse result is
        // then returned without refinement.
        if (!(bestVisibleTime < kNoBest))
            return bestTime;
        // A best time of 3.2 at step 0.1 is refined from 3.1 to 3.3 at step 0.01. The best
        // distance is kept, so a finer pass can only improve on it.
        start = std::min(length, bestVisibleTime - step);
        end = std::max(0.0f, bestVisibleTime + step);
        step = step * 0.1f;
        if (!(step > 0.0001f))
            return bestVisibleTime;
    }
}

// ---- The frame ---------------------------------------------------------------------

void NavCam::UpdateAll()
{
    LinkedList<NavCam, 0>& all = GetAll();
    for (NavCam* camera = all.GetHead(); camera != nullptr; camera = LinkedList<NavCam, 0>::GetNext(camera))
        camera->PeriodicCall();
}

void NavCam::ResetAll()
{
    LinkedList<NavCam, 0>& all = GetAll();
    // The flag is only armed here; the camera's next PeriodicCall that reaches Update uses it and
    // clears it.
    for (NavCam* camera = all.GetHead(); camera != nullptr; camera = LinkedList<NavCam, 0>::GetNext(camera))
        camera->mbResetPending = true;
    ObjCacheMgr::RaiseRenderSkipFrames(1);
}

void NavCam::Settle(bool settle)
{
    mbResetPending = settle;
    // Updates at once instead of waiting for PeriodicCall. The flag stays set until that call
    // clears it.
    if (settle)
        Update();
}

void NavCam::PeriodicCall()
{
    Agent* agent = mpAgent.Get();
    // An unbound camera has nothing to place.
    if (agent == nullptr || !agent->mpNode || agent->mpScene == nullptr)
        return;
    Camera* current = agent->mpScene->GetCamera();
    if (current == nullptr)
        return;
    // While another camera is the scene's current one, this one stops and arms its reset, so it
    // jumps to its place when it comes back instead of gliding from where it was left.
    if (!mbAlwaysActive && current->GetAgent() != agent) {
        if (mpController != nullptr)
            mpController->Stop();
        if (mbResetOnActivate)
            mbResetPending = true;
        return;
    }
    // True when both limits have arrived but no offset has been clamped yet, which makes this a
    // single catch-up step.
    if ((mOrbitFlags & (eOrbitMinSet | eOrbitMaxSet | eOrbitPendingApplied)) == (eOrbitMinSet | eOrbitMaxSet)) {
        mOrbitPos = Clamped(mPendingOrbitPos, mOrbitMin, mOrbitMax);
        mOrbitFlags |= eOrbitPendingApplied;
    }
    if (!mbTargetResolved) {
        mpTarget = nullptr;
        if (!mTargetAgentName.empty()) {
            mpTarget = Agent::FindAgent(Symbol(mTargetAgentName));
            if (mpTarget.Get() == nullptr)
                ConsoleLog(0) << "NavCam::PeriodicCall" << ": Unable to find \"" << mTargetAgentName << "\"\n";
        }
        // Set even when the agent was not found, so the search and its message are not repeated
        // each frame. A new name starts them again.
        mbTargetResolved = true;
        if (mbResetOnActivate)
            mbResetPending = true;
    }
    Update();
    // A reset is good for a single Update; easing resumes in the next frame.
    mbResetPending = false;
}

// Works out the goal for this frame and leaves it in the two animation values; the lasting
// placement of the node is the mover's work. The order matters: the look target feeds the trigger
// test and the track search, that search sets the time at which the track is sampled, and the
// eased position is where the goal rotation is measured from.
void NavCam::Update()
{
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !agent->mpNode || mpController == nullptr)
        return;
    Scene* scene = agent->mpScene;
    const float timeScale = scene != nullptr ? scene->mTimeScale : 1.0f;
    if (!(timeScale > 0.0f))
        return;
    Node& node = *agent->mpNode;
    PlaybackController& controller = *mpController;
    const int32_t mode = mMode.mVal;

    // The target node and the look target.
    Agent* target = mpTarget.Get();
    // A target without a node counts as no target, which spares the later branches a second test.
    if (target != nullptr && !target->mpNode)
        target = nullptr;
    Vector3 lookTarget;
    if (target != nullptr) {
        Node* targetNode = mTargetNodeName.empty() ? nullptr : target->FindNode(Symbol(mTargetNodeName));
        if (targetNode == nullptr)
            targetNode = target->mpNode.Get();
        // The target's pose of this frame, before its mover ran.
        if (auto* skeleton = target->mpNode->GetObjData<SkeletonInstance>(Symbol()))
            skeleton->Update();
        // A step of 0 applies the target's absolute placement but no velocity, so its regular
        // update does not count the same movement twice.
        if (Mover* mover = target->mpNode->GetObjData<Mover>(Symbol()))
            mover->Update(0.0f);
        const Transform& placed = targetNode->GetGlobalTransform();
        lookTarget = placed.mTrans + Quaternion::RotateVector(mTargetOffset, placed.mRot);
    }

    // The trigger box.
    Camera* sceneCamera = scene != nullptr ? scene->GetCamera() : nullptr;
    // A pending reset counts as being outside the box, so the camera is placed wherever the target
    // appears.
    bool outside = mbResetPending;
    if (sceneCamera != nullptr) {
        const Vector3 screen = sceneCamera->WorldToScreenPos(lookTarget);
        // The percentages are margins from each edge: at 0.4 the target may roam between 0.4 and
        // 0.6 of the screen before the camera reacts.
        const float h = mHorizontalTriggerPercentage, v = mVerticalTriggerPercentage;
        outside = outside || screen.x < h || screen.x > 1.0f - h || screen.y < v || screen.y > 1.0f - v;
    }

    // The controller by mode.
    switch (mode) {
    case EnumMode::eNone:
        controller.Stop();
        break;
    case EnumMode::eLookAt:
    case EnumMode::eOrbit:
    case EnumMode::eScenePosition:
    case EnumMode::eDynamicConversationCamera:
        controller.Play();
        break;
    case EnumMode::eAnimation_Track:
    case EnumMode::eAnimation_Pos_ProceduralLookAt: {
        controller.Play();
        // Searched anew each frame, so the camera slides along its track as the target moves.
        const float best = FindBestAnimationTime(lookTarget);
        mAnimationTime = best;
        controller.SetTime(best);
        break;
    }
    case EnumMode::eAnimation_Time:
        // Leaves both values untouched: without an animation there is no length to clamp the time
        // to.
        if (mpAnimation == nullptr)
            return;
        mAnimationTime = std::min(std::max(mAnimationTime, 0.0f), mpAnimation->mLength);
        controller.Play();
        controller.SetTime(mAnimationTime);
        break;
    default:
        break;
    }
    // At rest with the target inside the box, the last written values keep holding the camera. A
    // started move runs until it settles, even if the target re-enters the box, and the fixed-time
    // mode is recomputed each time.
    if (mode != EnumMode::eAnimation_Time && !outside && !mbMoving)
        return;

    // The field-of-view goal.
    float fov = GetFieldOfView();
    if (mpAnimFieldOfView != nullptr && controller.IsActive()) {
        ComputedValueData<float> computed;
        computed.mValue = 0.0f;
        computed.mAdditiveValue = 0.0f;
        computed.mContribution = 0.0f;
        const float c = controller.mEffectiveContribution;
        mpAnimFieldOfView->ComputeValue(&computed, controller.mTime, c);
        // At 60 degrees, a track value of 40 with a contribution of 1 and a controller
        // contribution of 0.5 gives 50, before the additive part.
        fov = fov + (computed.mValue - fov) * computed.mContribution * c + computed.mAdditiveValue;
    }

    // The goal position.
    node.UpdateGlobalTransform();
    const Transform before = node.GetGlobalTransform();
    // A home position within 0.01 of the origin counts as not set, and the camera then stays where
    // it is by default.
    const bool hasHome = mHomePos.LengthSquared() > 0.0001f;
    Vector3 goal = hasHome ? mHomePos : before.mTrans;
    Transform track;
    const bool hasTrack = mpAnimation != nullptr && mpAnimAbsoluteNode != nullptr;
    Vector3 orbitGoal;
    switch (mode) {
    case EnumMode::eOrbit:
        if (target != nullptr) {
            const Transform& targetPlace = target->mpNode->GetGlobalTransform();
            // A relative orbit turns with the target and includes the target offset. The other
            // form keeps world axes and leaves that offset out.
            if (mbOrbitRelative)
                orbitGoal = Quaternion::RotateVector(OrbitVector(mOrbitPos) + mTargetOffset, targetPlace.mRot) +
                            targetPlace.mTrans;
            else
                orbitGoal = OrbitVector(mOrbitPos) + targetPlace.mTrans;
            goal = orbitGoal;
        }
        break;
    case EnumMode::eAnimation_Track:
    case EnumMode::eAnimation_Pos_ProceduralLookAt:
        // Without a target the track search had nothing to aim at, so the default goal stands.
        if (hasTrack && target != nullptr) {
            track = GetTrackTransform();
            goal = track.mTrans;
        }
        break;
    case EnumMode::eAnimation_Time:
        if (hasTrack) {
            track = GetTrackTransform();
            goal = track.mTrans;
        }
        break;
    case EnumMode::eScenePosition: {
        Handle<PropertySet> sceneProps = agent->GetSceneProps();
        if (PropertySet* props = sceneProps.Get())
            props->GetKeyValue<Vector3>(kSceneStartPosition, &goal, true);
        break;
    }
    case EnumMode::eDynamicConversationCamera:
        if (Agent* reference = Agent::FindAgent(Symbol(mDynamicConversationReferenceAgent))) {
            Vector3 d = reference->GetWorldPos() - lookTarget;
            const float length = d.Length();
            if (length >= 1e-20f)
                d = d * (mDynamicConversationDistance / length);
            goal = lookTarget + d;
        }
        break;
    default:
        break;
    }

    // Easing.
    float k = mDampenValue * timeScale * GameClock::GetAverageFrameTime();
    bool easing = !(mbResetOnActivate && mbResetPending);
    // A dampening of 0 therefore means a jump to the goal, not a standstill.
    if (k <= 0.0f)
        easing = false;
    // Capped so that a long frame lands on the goal instead of overshooting it.
    if (k > 1.0f)
        k = 1.0f;
    bool positionSettled = true;
    if (easing) {
        const Vector3 current = node.mLocalPos;
        const Vector3 eased = current + (goal - current) * k;
        // Tests what is left after this step: from 10 away at a k of 0.1, 9 remain. Without easing
        // the position counts as settled.
        positionSettled = (goal - eased).Length() < mMinMoveAmount;
        goal = eased;
    }

    // The look point.
    Vector3 look = Ahead(before);
    Quaternion rotation;
    switch (mode) {
    case EnumMode::eLookAt:
        controller.Play();
        look = lookTarget;
        break;
    case EnumMode::eOrbit:
        if (target != nullptr) {
            // An orbiting camera takes its position straight from the orbit and drops the eased
            // one, so easing applies to its rotation and field of view.
            goal = orbitGoal;
            look = lookTarget;
        }
        break;
    case EnumMode::eAnimation_Track:
        // This mode takes the rotation from the animation and does not face a look point.
        if (mpAnimation != nullptr)
            rotation = track.mRot;
        break;
    case EnumMode::eAnimation_Time:
        if (hasTrack)
            look = goal + Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), track.mRot);
        break;
    case EnumMode::eAnimation_Pos_ProceduralLookAt:
    case EnumMode::eDynamicConversationCamera:
        look = lookTarget;
        break;
    case EnumMode::eScenePosition: {
        Quaternion start;
        Handle<PropertySet> sceneProps = agent->GetSceneProps();
        if (PropertySet* props = sceneProps.Get())
            props->GetKeyValue<Quaternion>(kSceneStartQuaternion, &start, true);
        // Turns the stored rotation into a look point, so this mode can share the facing step
        // below.
        look = goal + Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), start);
        break;
    }
    default:
        break;
    }

    // The goal rotation: the node faces the look point from the goal for a
    // moment, then is put back.
    if (mode != EnumMode::eAnimation_Track) {
        node.SetWorldPosition(goal);
        node.FacePosition(look);
        rotation = node.GetGlobalTransform().mRot;
        node.SetWorldRotation(before.mRot);
        node.SetWorldPosition(before.mTrans);
    }

    bool rotationSettled = true;
    if (easing) {
        Quaternion eased;
        Slerp(before.mRot, rotation, k, eased);
        // Rounding can push the product of two unit rotations past 1.
        const float dot = std::min(1.0f, std::max(-1.0f, Quaternion::Dot(eased, rotation)));
        // Twice the arc cosine is the angle between the rotations. Opposite quaternions mean the
        // same rotation but give a dot of -1 and thus about 360 degrees, so angles near 360 count
        // as settled too.
        const float degrees = 2.0f * std::acos(dot) * 57.2958f;
        rotationSettled = degrees < mMinRotateAmount || degrees > 360.0f - mMinRotateAmount;
        rotation = eased;
    }

    Camera* viewCamera = agent->GetCamera();
    // Eases from what the camera shows now, not from the last value written, which other
    // animations may have altered.
    const float viewFov = viewCamera != nullptr ? viewCamera->GetHFOV() : fov;
    if (easing)
        fov = viewFov + (fov - viewFov) * k;
    mpAbsoluteNodeValue->mValue = Transform{rotation, goal};
    bool fovSettled = true;
    if (mpAnimFieldOfView != nullptr && easing) {
        // Takes nine tenths of the eased step: from 60 towards 50 at a k of 0.1 the first step
        // gives 59, and this gives 59.1. That change of 0.9 is above 0.6, so the zoom is not
        // settled yet.
        fov = viewFov + (fov - viewFov) * 0.9f;
        fovSettled = std::fabs(viewFov - fov) < 0.6f;
    }
    mpFieldOfViewValue->mValue = fov;
    // Position, rotation and field of view must all have settled before the trigger box may hold
    // the camera still again.
    mbMoving = !(positionSettled && rotationSettled && fovSettled);
}
