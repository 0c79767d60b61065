/*
 * Drives an agent's walk animation from measured movement and runs idle, face-idle, eye and
 * talking animations beside it. SetAgent binds setters to the keys of the agent's property set and
 * runs them once, and those setters fill the slots, each a stored resource plus a playback
 * controller. The forward slot is not left to play by itself: each frame Update compares the
 * node's position with the previous one and sets the controller's time and contribution by hand.
 * Other setters hang a look-at node, an eye target agent and a shadow agent on the agent's node.
 * Hidden agents start no idle, face-idle, eye or forward slot; SetAgentHidden runs the setters
 * again once the agent shows.
 */
#include "scene/WalkAnimator.h"

#include "anim/ActingOverridablePropOwner.h"
#include "anim/AnimationValueInterfaceBase.h"
#include "anim/Chore.h"
#include "anim/ComputedValueData.h"
#include "anim/PlaybackController.h"
#include "core/Console.h"
#include "core/Map.h"
#include "core/Set.h"
#include "core/TRange.h"
#include "meta/MetaDefaults.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/AnimationManager.h"
#include "scene/ChoreInst.h"
#include "scene/GameClock.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Skeleton.h"
#include "scene/WalkBoxesDescriptions.h"

#include <cmath>
#include <cstdlib>

namespace {

// The same strings serve CreateModuleProps for the defaults and SetAgent for the bindings, so a
// spelling changed here changes both. The look-at node name and the eye look-at position have no
// binding: they are read when a related setter runs, so changing one of them alone moves nothing.
const char* const kIdleKey = "Walk Animation - Idle";
const char* const kFaceIdleKey = "Walk Animation - Idle Face";
const char* const kForwardKey = "Walk Animation - Forward";
const char* const kEyesKey = "Walk Animation - Eyes";
const char* const kTalkingIdleKey = "Talking Idle";
const char* const kTalkingKey = "Talking";
const char* const kBlendKey = "Walk Animation - Blend Animations";
const char* const kFadeInKey = "Walk Animation - Fade In Time";
const char* const kFadeOutKey = "Walk Animation - Fade Out Time";
const char* const kAnimationSetKey = "Walk Animation - Animation Set";
const char* const kLookAtNameKey = "Look-at Target Node Name";
const char* const kLookAtPositionKey = "Look-at Target Node Position";
const char* const kLookAtOffsetKey = "Look-at Target Node Offset";
const char* const kWalkBoxesKey = "Walk Animator - Walk Boxes";
const char* const kShadowKey = "Shadow Properties";
const char* const kTurnDampenKey = "Turn Dampen";
const char* const kIdleScaleRangeKey = "Idle Scale Range";
const char* const kIdleForceStartKey = "Idle Force Start";
const char* const kEyeLookAtPropsKey = "Eye Look-At Properties";
const char* const kEyeLookAtPositionKey = "Eye Look-At Position";
const char* const kUseMinClampKey = "Use Forward Scale Min Clamp";
const char* const kMinClampKey = "Forward Scale Min Clamp";
const char* const kWalkSpeedScaleKey = "Walk Speed Scale";

const Symbol kRelativeNode("relativeNode");
// Every target but the agent's mover: a walk's root motion does not move
// the agent.
constexpr int32_t kForwardTargets = AnimationManager::eTargetAll & ~AnimationManager::eTargetMover;
// Controller and chore priorities of the slots. Face idle sits one below idle, both lie under the
// forward and eye priorities in the header (-599 and -598), and talking is far above them all.
constexpr int32_t kIdlePriority = -1000;
constexpr int32_t kFaceIdlePriority = -1001;
constexpr int32_t kTalkPriority = 10000;
const char* const kTalkTransitionPreference = "Talking Idle Transition Time";
// Speed in units per second at or below which Update treats the agent as standing, so tiny
// position noise does not start the walk.
constexpr float kStandingSpeed = 0.0001f;

// Runs during static initialization, so the registry knows the attach function without any
// explicit call.
const bool sRegistered = [] {
    AgentModuleRegistry::SetAttachFunction(AgentModuleRegistry::eWalkAnimator, &WalkAnimator::AttachToAgent);
    return true;
}();

// The engine preference, 0.1 s when absent.
float TalkTransitionTime()
{
    return ActingKeys::PreferenceFloat(kTalkTransitionPreference, 0.1f);
}

float Random01()
{
    return float(std::rand()) / 32767.0f;
}

// What a "relativeNode" value moves per second at the controller's time, at
// full contribution: its base translation plus its additive one.
Vector3 SampledTranslation(AnimationValueInterfaceBase& value, const PlaybackController& controller)
{
    ComputedValueData<Transform> mix;
    // The base translation is zeroed first, so a value that writes only an additive part does not
    // add to a leftover base.
    mix.mValue.mTrans = Vector3();
    value.ComputeValue(&mix, controller.mTime, 1.0f);
    // The additive translation is expressed in the frame of the base rotation, so it is turned by
    // that rotation before the two are summed.
    return mix.mValue.mTrans + Quaternion::RotateVector(mix.mAdditiveValue.mTrans, mix.mValue.mRot);
}

// T has to be named at each call: a lambda is not matched to a function pointer during template
// deduction, but converts to one once T is fixed. That conversion also means the setters cannot
// capture anything and get the animator as an argument.
template <class T>
void Bind(PropertySet& props, WalkAnimator* animator, const char* key, void (*setter)(WalkAnimator&, const T&))
{
    BindModuleKey<WalkAnimator, T>(props, animator, key, setter);
}

} // namespace

LinkedList<WalkAnimator, 0>& WalkAnimator::GetAll()
{
    // A function-local static is built on first use, so the list exists even for an animator
    // created during static initialization.
    static LinkedList<WalkAnimator, 0> sAll;
    return sAll;
}

WalkAnimator::WalkAnimator()
{
    GetAll().Insert(nullptr, this);
}

WalkAnimator::~WalkAnimator()
{
    // Leaves the list first, so UpdateAll no longer reaches an animator that is being taken apart.
    // Passing an empty agent to SetAgent then removes the key callbacks, which would otherwise
    // still point at this object.
    GetAll().Remove(this);
    KillControllers();
    SetAgent(Ptr<Agent>());
    std::vector<ForwardListener> listeners;
    // The listeners are swapped out before they are told, so an owner that answers mpGone with
    // RemoveForwardListener finds an empty list and does not disturb this loop.
    listeners.swap(mForwardChangedCallbacks);
    for (const ForwardListener& listener : listeners)
        if (listener.mpGone != nullptr)
            listener.mpGone(listener.mpOwner);
}

// Kills and releases the five slot controllers but leaves the stored resources. The slot setters
// compare names only while a controller exists, so setting the same animation after this starts it
// again.
void WalkAnimator::KillControllers()
{
    for (Ptr<PlaybackController>* slot :
         {&mpEyeController, &mpIdleController, &mpFaceIdleController, &mpForwardController, &mpTalkController}) {
        if (*slot != nullptr)
            (*slot)->Kill();
        *slot = nullptr;
    }
}

void WalkAnimator::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    auto* animator = new WalkAnimator();
    // The object is stored under the empty name, where Find looks it up. This comes before
    // SetAgent, which runs the key setters at once, so code reached from them can already find the
    // animator.
    agent->mpNode->AddObjData(animator, Symbol());
    animator->SetAgent(agent);
}

// Gives each key its default. A negative "Idle Force Start" means no forced start, and the idle
// scale range of 0.85 to 1.15 lets SetSlot vary the idle speed by 15 percent either way.
void WalkAnimator::CreateModuleProps(PropertySet& props)
{
    const AnimOrChore none;
    SetModuleKeyDefault(props, kIdleKey, none);
    SetModuleKeyDefault(props, kFaceIdleKey, none);
    SetModuleKeyDefault(props, kForwardKey, none);
    SetModuleKeyDefault(props, kEyesKey, none);
    SetModuleKeyDefault(props, kTalkingIdleKey, none);
    SetModuleKeyDefault(props, kTalkingKey, false);
    SetModuleKeyDefault(props, kBlendKey, true);
    SetModuleKeyDefault(props, kFadeInKey, 0.1f);
    SetModuleKeyDefault(props, kFadeOutKey, 0.1f);
    SetModuleKeyDefault(props, kAnimationSetKey, Set<String>());
    SetModuleKeyDefault(props, kLookAtNameKey, String("LookHere"));
    SetModuleKeyDefault(props, kLookAtPositionKey, Vector3(0.0f, 1.5f, 0.0f));
    SetModuleKeyDefault(props, kLookAtOffsetKey, Vector3());
    SetModuleKeyDefault(props, kWalkBoxesKey, Handle<WalkBoxes>());
    SetModuleKeyDefault(props, kShadowKey, Handle<PropertySet>());
    SetModuleKeyDefault(props, kTurnDampenKey, 12.5f);
    SetModuleKeyDefault(props, kIdleScaleRangeKey, TRange<float>{0.85f, 1.15f});
    SetModuleKeyDefault(props, kIdleForceStartKey, -1.0f);
    SetModuleKeyDefault(props, kEyeLookAtPropsKey, Handle<PropertySet>());
    SetModuleKeyDefault(props, kEyeLookAtPositionKey, Vector3(0.0f, 1.5f, 1.5f));
    SetModuleKeyDefault(props, kUseMinClampKey, false);
    SetModuleKeyDefault(props, kMinClampKey, 1.0f);
    SetModuleKeyDefault(props, kWalkSpeedScaleKey, 1.0f);
}

WalkAnimator* WalkAnimator::Find(Agent* agent)
{
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<WalkAnimator>(Symbol()) : nullptr;
}

void WalkAnimator::UseCurrentPriorities()
{
    // Bit 0x1 gives face-idle chores priority -1001 instead of -1000; bit 0x2 gives the eye
    // controller sEyePriority instead of -1000. The flags are shared by all animators and read
    // when a slot starts, so slots already running keep what they have.
    sPriorityFlags |= 0x3;
}

void WalkAnimator::UsePrioritiesVer2()
{
    sPriorityFlags |= 0x3;
    // Both move up by 50, from -599 to -549 and from -598 to -548, so eyes stay one above the
    // walk.
    sForwardPriority = -549;
    sEyePriority = -548;
}

void WalkAnimator::SetAgent(Ptr<Agent> agent)
{
    // The old agent's set must drop its callbacks before mpAgent changes; otherwise its keys would
    // keep driving this animator while it serves another agent.
    if (mpAgent != nullptr)
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->RemoveAllCallbacksOfOwner(this);
    mpAgent = agent;
    if (agent == nullptr)
        return;
    PropertySet* props = agent->mhProps.Get();
    if (props != nullptr) {
        Bind<AnimOrChore>(*props, this, kForwardKey, [](WalkAnimator& w, const AnimOrChore& v) {
            w.SetForwardAnimation(v);
        });
        // The scale range and the forced start are bound ahead of the idle key because
        // SetIdleAnimation reads both fields when it starts the slot.
        Bind<TRange<float>>(*props, this, kIdleScaleRangeKey, [](WalkAnimator& w, const TRange<float>& v) {
            w.mIdleScaleMin = v.min;
            w.mIdleScaleMax = v.max;
        });
        Bind<float>(*props, this, kIdleForceStartKey, [](WalkAnimator& w, const float& v) { w.mIdleForceStart = v; });
        Bind<Handle<PropertySet>>(*props, this, kEyeLookAtPropsKey, [](WalkAnimator& w, const Handle<PropertySet>& v) {
            w.SetEyeLookAtProperties(v);
        });
        Bind<Handle<PropertySet>>(*props, this, kShadowKey, [](WalkAnimator& w, const Handle<PropertySet>& v) {
            w.SetShadowProperties(v);
        });
        Bind<Set<String>>(*props, this, kAnimationSetKey, [](WalkAnimator& w, const Set<String>& v) {
            w.SetAnimationSet(v);
        });
        Bind<AnimOrChore>(*props, this, kIdleKey, [](WalkAnimator& w, const AnimOrChore& v) {
            w.SetIdleAnimation(v);
        });
        Bind<AnimOrChore>(*props, this, kFaceIdleKey, [](WalkAnimator& w, const AnimOrChore& v) {
            w.SetFaceIdleAnimation(v);
        });
        Bind<AnimOrChore>(*props, this, kEyesKey, [](WalkAnimator& w, const AnimOrChore& v) {
            w.SetEyeAnimation(v);
        });
        Bind<AnimOrChore>(*props, this, kTalkingIdleKey, [](WalkAnimator& w, const AnimOrChore& v) {
            w.SetTalkingIdle(v);
        });
        Bind<bool>(*props, this, kTalkingKey, [](WalkAnimator& w, const bool& v) { w.SetTalking(v); });
        Bind<bool>(*props, this, kBlendKey, [](WalkAnimator& w, const bool& v) { w.mbBlendAnimations = v; });
        Bind<float>(*props, this, kFadeInKey, [](WalkAnimator& w, const float& v) { w.mFadeInTime = v; });
        Bind<float>(*props, this, kFadeOutKey, [](WalkAnimator& w, const float& v) { w.mFadeOutTime = v; });
        Bind<Handle<WalkBoxes>>(*props, this, kWalkBoxesKey, [](WalkAnimator& w, const Handle<WalkBoxes>& v) {
            w.mhWalkBoxes = v;
        });
        Bind<Vector3>(*props, this, kLookAtPositionKey, [](WalkAnimator& w, const Vector3& v) {
            w.SetLookAtTargetNodePosition(v);
        });
        Bind<float>(*props, this, kTurnDampenKey, [](WalkAnimator& w, const float& v) { w.mTurnDampen = v; });
        Bind<bool>(*props, this, kUseMinClampKey,
                   [](WalkAnimator& w, const bool& v) { w.mbUseForwardScaleMinClamp = v; });
        Bind<float>(*props, this, kMinClampKey, [](WalkAnimator& w, const float& v) { w.mForwardScaleMinClamp = v; });
        Bind<float>(*props, this, kWalkSpeedScaleKey, [](WalkAnimator& w, const float& v) { w.mWalkSpeedScale = v; });
        // Binding is followed by one run of the setters with the current key values, and this is
        // what starts the slots for a newly attached agent.
        props->CallKeyCallbacksOfOwner(this, true);
    }
    if (agent->mpNode) {
        // Seeds the previous position, so the first Update measures from where the agent stands.
        // Without it an agent placed at x = 10 would seem to have walked 10 units in one frame.
        agent->mpNode->UpdateGlobalTransform();
        mPrevPos = agent->mpNode->GetGlobalTransform().mTrans;
        mPrevQuat = agent->mpNode->GetGlobalTransform().mRot;
    }
}

// ---- Slots -------------------------------------------------------------------

Ptr<PlaybackController> WalkAnimator::StartSlot(AnimOrChore& stored, const AnimOrChore& value, int32_t priority,
                                                int32_t chorePriority, int32_t targets, float timeScale,
                                                float start, float contribution, bool play)
{
    // Keeps a locked copy of the resource in the slot, then builds a looping controller and
    // attaches the animation or chore to it. mpAgent must be set, as it is dereferenced below; the
    // callers check this first.
    stored = value;
    stored.Lock();
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetPriority(priority);
    controller->mFlags |= ePlaybackLooping;
    controller->SetLength(value.GetLength());
    controller->mTimeScale = timeScale;
    controller->SetTime(start);
    controller->SetContribution(contribution);
    Agent* agent = mpAgent.Get();
    if (Animation* animation = value.mhAnim.Get()) {
        if (AnimationManager* manager = AnimationManager::Get(*agent))
            manager->AddAnimation(controller.Get(), animation, targets);
    } else if (Chore* chore = value.mhChore.Get()) {
        // A chore names its actor "default"; the map puts this agent in that role. The targets
        // mask is not applied on this path, it reaches plain animations only.
        Map<String, String> map;
        map[String("default")] = agent->mName;
        chore->CreateInstance(chorePriority, &map, controller.Get());
    }
    // The forward slot passes false here: Update moves its time by hand, and SetForwardAnimation
    // gives it its name.
    if (play) {
        controller->SetName(Symbol(value.GetName()));
        controller->Play();
    }
    return controller;
}

void WalkAnimator::SetSlot(Ptr<PlaybackController>& controller, AnimOrChore& stored, const AnimOrChore& value,
                           const char* prefix, int32_t priority, int32_t chorePriority, bool idle)
{
    // A running slot given the same name is left alone, so running all key callbacks again does
    // not restart animations. With no controller the name is not compared and the slot starts.
    if (controller != nullptr) {
        if (value.GetName() == stored.GetName())
            return;
        controller->Kill();
        controller = nullptr;
    }
    stored.Clear();
    // For a hidden agent the slot stays empty; SetAgentHidden(false) runs the setters again and
    // fills it.
    if (mpAgent == nullptr || mpAgent->mbHidden)
        return;
    if (!value.IsValid()) {
        // An empty name is the key's default and means no animation, so only a name that could not
        // be resolved is logged.
        if (!value.GetName().empty())
            ConsoleLog(0) << prefix << value.GetName() << " for agent " << mpAgent->mName << "'\n";
        return;
    }
    // A random speed and starting point keep agents that share an animation out of step. A random
    // value of 0.5 gives a speed of about 1.0 and a start halfway through.
    float timeScale = 0.85f + 0.29999995f * Random01();
    float start = Random01() * value.GetLength();
    if (idle) {
        // With a range of 0.85 to 1.15 and a random value of 0.25, the idle plays at 0.925. A
        // forced start of 2 plays at exactly 1.0 from 2 seconds, and a range whose ends are equal
        // plays at 1.0 from the beginning.
        if (mIdleForceStart < 0.0f && mIdleScaleMin != mIdleScaleMax) {
            timeScale = mIdleScaleMin + (mIdleScaleMax - mIdleScaleMin) * Random01();
            start = Random01() * value.GetLength();
        } else {
            timeScale = 1.0f;
            start = mIdleForceStart < 0.0f ? 0.0f : mIdleForceStart;
        }
    }
    controller = StartSlot(stored, value, priority, chorePriority, AnimationManager::eTargetAll, timeScale, start,
                           1.0f, true);
}

void WalkAnimator::SetIdleAnimation(const AnimOrChore& value)
{
    SetSlot(mpIdleController, mIdleAnim, value, "WalkAnimation - Can't find idle animation '", kIdlePriority,
            kIdlePriority, true);
}

void WalkAnimator::SetFaceIdleAnimation(const AnimOrChore& value)
{
    // The controller has -1001 in both cases; the flag affects only the priority handed to a
    // chore.
    SetSlot(mpFaceIdleController, mFaceIdleAnim, value, "WalkAnimation - Can't find face idle animation '",
            kFaceIdlePriority, (sPriorityFlags & 0x1) != 0 ? kFaceIdlePriority : kIdlePriority, false);
}

void WalkAnimator::SetEyeAnimation(const AnimOrChore& value)
{
    // Here it is the other way round from the face idle: the flag selects the controller's
    // priority, while a chore gets sEyePriority in both cases.
    SetSlot(mpEyeController, mEyeAnim, value, "WalkAnimation - Can't find eye animation '",
            (sPriorityFlags & 0x2) != 0 ? sEyePriority : kIdlePriority, sEyePriority, false);
}

void WalkAnimator::TellForwardChanged()
{
    // Works on a copy, so a listener may add or remove entries during its call without breaking
    // the loop. Listeners get a null animation when the slot is empty.
    const std::vector<ForwardListener> listeners = mForwardChangedCallbacks;
    for (const ForwardListener& listener : listeners)
        if (listener.mpChanged != nullptr)
            listener.mpChanged(listener.mpOwner, Ptr<Animation>(mpForwardAnimation));
}

void WalkAnimator::SetForwardAnimation(const AnimOrChore& value)
{
    // The same name on a live slot returns without telling the listeners, since nothing changed
    // for them. Every other path through this method tells them once.
    if (mpForwardController != nullptr) {
        if (value.GetName() == mForwardAnim.GetName())
            return;
        mpForwardController->Kill();
        mpForwardController = nullptr;
    }
    mForwardAnim.Clear();
    // Both plain pointers belong to the old animation, so they are cleared before any listener is
    // called or any early return is taken.
    mpForwardAnimation = nullptr;
    mpRelativeNodeValue = nullptr;
    if (mpAgent == nullptr || mpAgent->mbHidden) {
        TellForwardChanged();
        return;
    }
    if (!value.IsValid()) {
        TellForwardChanged();
        if (!value.GetName().empty())
            ConsoleLog(0) << "WalkAnimation - Can't find forward animation '" << value.GetName() << " for agent "
                          << mpAgent->mName << "'\n";
        return;
    }
    mpForwardController =
        StartSlot(mForwardAnim, value, sForwardPriority, sForwardPriority, kForwardTargets, 1.0f, 0.0f, 1.0f, false);
    // A chore has no single animation of its own, so the one that its instance plays for this
    // agent, looked up by the agent's name, stands in for it.
    if (Animation* animation = value.mhAnim.Get()) {
        mpForwardAnimation = animation;
    } else if (ChoreInst* inst = ChoreInst::Of(mpForwardController.Get())) {
        mpForwardAnimation = inst->FindAgentInstByName(mpAgent->mName);
    }
    if (mpForwardAnimation != nullptr) {
        // This value carries the walk's own root speed, which Update needs to match steps to
        // ground. It stays null when the animation has none, and Update then advances the time at
        // normal speed.
        mpRelativeNodeValue =
            mpForwardAnimation->FindAnimatedValue(kRelativeNode, MetaClassDescriptionStore<Transform>::Get());
        // Starts invisible: Update raises the contribution once the agent moves. When no animation
        // was found for the agent, the contribution stays at the 1.0 given to StartSlot.
        mpForwardController->SetContribution(0.0f);
        mpForwardController->SetName(Symbol(value.GetName()));
    }
    TellForwardChanged();
}

void WalkAnimator::StartTalkingIdle(const AnimOrChore& value)
{
    mTalkingIdleAnim.Clear();
    if (!value.IsValid() || mpAgent == nullptr) {
        // The previous controller is released here, not killed, so a caller that wants to fade it
        // out must hold its own reference, as SetTalkingIdle does.
        mpTalkController = nullptr;
        return;
    }
    const float timeScale = 0.85f + 0.29999995f * Random01();
    const float start = Random01() * value.GetLength();
    // Begins at contribution 0 while already playing; SetTalkingIdle brings it in with a
    // cross-fade and SetTalking with a fade-in.
    mpTalkController = StartSlot(mTalkingIdleAnim, value, kTalkPriority, kTalkPriority, AnimationManager::eTargetAll,
                                 timeScale, start, 0.0f, true);
}

void WalkAnimator::SetTalkingIdle(const AnimOrChore& value)
{
    // Keeps the current controller alive after StartTalkingIdle replaces the slot, so that there
    // is something to fade from.
    Ptr<PlaybackController> old = mpTalkController;
    bool talking = false;
    PropertySet* props = mpAgent != nullptr ? mpAgent->mhProps.Get() : nullptr;
    // While the agent is not talking the new value is ignored; SetTalking reads the key itself
    // when talking begins.
    if (props == nullptr || !props->GetKeyValue<bool>(Symbol(kTalkingKey), &talking, true) || !talking)
        return;
    if (mpTalkController != nullptr && value.GetName() == mTalkingIdleAnim.GetName())
        return;
    StartTalkingIdle(value);
    PlaybackController::CrossFade(old, mpTalkController, TalkTransitionTime(), 1.0f, 0);
}

void WalkAnimator::SetTalking(bool on)
{
    if (on) {
        if (mpTalkController == nullptr) {
            AnimOrChore value;
            if (PropertySet* props = mpAgent != nullptr ? mpAgent->mhProps.Get() : nullptr)
                props->GetKeyValue<AnimOrChore>(Symbol(kTalkingIdleKey), &value, true);
            StartTalkingIdle(value);
        }
        if (mpTalkController != nullptr) {
            mpTalkController->SetContribution(1.0f);
            mpTalkController->FadeIn(TalkTransitionTime(), 0);
        }
    } else if (mpTalkController != nullptr) {
        // The slot lets go as the fade begins, so talking again during the fade starts a new
        // controller instead of reusing the one going out.
        mpTalkController->FadeOut(TalkTransitionTime(), 0);
        mpTalkController = nullptr;
    }
}

void WalkAnimator::AddForwardListener(const ForwardListener& listener)
{
    mForwardChangedCallbacks.push_back(listener);
}

void WalkAnimator::RemoveForwardListener(void* owner)
{
    // Removes the first entry of that owner and stops, since erase invalidates the iterator. An
    // owner added twice must be removed twice.
    for (auto it = mForwardChangedCallbacks.begin(); it != mForwardChangedCallbacks.end(); ++it)
        if (it->mpOwner == owner) {
            mForwardChangedCallbacks.erase(it);
            return;
        }
}

// ---- Attached objects and visibility -------------------------------------------

void WalkAnimator::SetLookAtTargetNodePosition(const Vector3& position)
{
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !agent->mpNode)
        return;
    auto* skeleton = agent->mpNode->GetObjData<SkeletonInstance>(Symbol());
    if (skeleton == nullptr)
        return;
    // The name used when the agent has no property set or the key is not found.
    String name("LookHere");
    if (PropertySet* props = agent->mhProps.Get())
        props->GetKeyValue<String>(Symbol(kLookAtNameKey), &name, true);
    SklExtraNodeData* extra = skeleton->GetExtraNode(Symbol(name), true);
    if (extra == nullptr || !extra->mNode)
        return;
    Node& node = *extra->mNode;
    node.mLocalPos = position;
    // The local position is written directly, so the node has to be told that its cached global
    // transform is out of date.
    node.Invalidate();
    node.AttachTo(agent->mpNode.Get(), false);
}

namespace {

// An agent of the agent's scene made from props at an offset in the
// agent's frame, riding on the agent's node.
Agent* MakeRider(Agent& agent, const String& name, const Handle<PropertySet>& props, const Vector3& offset)
{
    if (agent.mpScene == nullptr || !agent.mpNode)
        return nullptr;
    Ptr<Agent> rider = agent.mpScene->CreateAgent(name, props, offset, Quaternion(), false);
    if (rider == nullptr || !rider->mpNode)
        return nullptr;
    rider->mpNode->AttachTo(agent.mpNode.Get(), false);
    return rider.Get();
}

} // namespace

void WalkAnimator::SetEyeLookAtProperties(const Handle<PropertySet>& props)
{
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || props.Get() == nullptr)
        return;
    const String name = String("obj_lookAt") + agent->mName;
    // The setters run again whenever the agent is shown, so an existing agent of this name means
    // the work is done. For an agent "A" the name is "obj_lookAtA". New properties therefore do
    // not replace a target that already exists.
    if (Agent::FindAgent(Symbol(name)) != nullptr)
        return;
    Vector3 position;
    if (PropertySet* own = agent->mhProps.Get())
        own->GetKeyValue<Vector3>(Symbol(kEyeLookAtPositionKey), &position, true);
    MakeRider(*agent, name, props, position);
}

void WalkAnimator::SetShadowProperties(const Handle<PropertySet>& props)
{
    Agent* agent = mpAgent.Get();
    PropertySet* shadowProps = props.Get();
    if (agent == nullptr || shadowProps == nullptr)
        return;
    const String name = agent->mName + "_shadow";
    if (Agent::FindAgent(Symbol(name)) != nullptr)
        return;
    // Lifts the shadow slightly above the agent's origin unless the shadow's own properties give
    // an offset.
    Vector3 offset(0.0f, 0.001f, 0.0f);
    const Symbol offsetKey("Shadow Offset");
    if (shadowProps->ExistKey(offsetKey, true))
        shadowProps->GetKeyValue<Vector3>(offsetKey, &offset, true);
    Agent* shadow = MakeRider(*agent, name, props, offset);
    if (shadow == nullptr || agent->mpScene == nullptr)
        return;
    Handle<PropertySet> shadowScene = agent->mpScene->GetAgentSceneProps(name);
    Handle<PropertySet> ownScene = agent->mpScene->GetAgentSceneProps(agent->mName);
    if (shadowScene.Get() == nullptr || ownScene.Get() == nullptr)
        return;
    // The shadow starts with the visibility of its agent. If the agent's scene properties lack the
    // key, the false set here is what the shadow gets.
    bool visible = false;
    ownScene->GetKeyValue<bool>(AgentKeys::kRuntimeVisible, &visible, true);
    shadowScene->SetKeyValue<bool>(AgentKeys::kRuntimeVisible, &visible, true);
}

void WalkAnimator::SetAnimationSet(const Set<String>& names)
{
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !agent->mpNode)
        return;
    AnimationManager* manager = AnimationManager::Get(*agent);
    if (manager == nullptr)
        return;
    std::set<String> copy(names.begin(), names.end());
    // Replaces the whole prefix set rather than adding to it, so an empty set of names clears it.
    manager->mAnimationPrefixes.swap(copy);
}

Ptr<Agent> WalkAnimator::GetShadowAgent() const
{
    if (mpAgent == nullptr)
        return Ptr<Agent>();
    // Looked up by name on each call instead of being held, so the result is null when no such
    // agent exists.
    return Ptr<Agent>(Agent::FindAgent(Symbol(mpAgent->mName + "_shadow")));
}

void WalkAnimator::SetAgentHidden(bool hidden)
{
    if (Ptr<Agent> shadow = GetShadowAgent())
        shadow->SetHidden(hidden);
    if (hidden) {
        // The controllers are stopped but kept, so their slots survive hiding. The forward and
        // talking slots are not touched here.
        for (Ptr<PlaybackController>* slot : {&mpEyeController, &mpIdleController, &mpFaceIdleController})
            if (*slot != nullptr)
                (*slot)->Stop();
        return;
    }
    // Fills the slots whose setters were refused while the agent was hidden. The agent's mbHidden
    // must already be false, or the setters refuse again. Slots that kept their controllers pass
    // the name check unchanged and are resumed by the loop below.
    if (mpAgent != nullptr)
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->CallKeyCallbacksOfOwner(this, true);
    for (Ptr<PlaybackController>* slot : {&mpEyeController, &mpIdleController, &mpFaceIdleController})
        if (*slot != nullptr)
            (*slot)->Play();
}

// ---- The frame -----------------------------------------------------------------

void WalkAnimator::UpdateAll()
{
    LinkedList<WalkAnimator, 0>& all = GetAll();
    // The next animator is read after Update returns, so an animator must still be in the list at
    // that point.
    for (WalkAnimator* animator = all.GetHead(); animator != nullptr;
         animator = LinkedList<WalkAnimator, 0>::GetNext(animator))
        animator->Update();
}

void WalkAnimator::Update()
{
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !agent->mpNode)
        return;
    const float sceneScale = agent->mpScene != nullptr ? agent->mpScene->mTimeScale : 1.0f;
    // A stopped scene leaves before the previous position and the suppress flag are touched, so
    // both wait for the first frame in which time runs again.
    if (sceneScale == 0.0f)
        return;
    const float dt = GameClock::GetScaledFrameTime(sceneScale);
    Node& node = *agent->mpNode;
    node.UpdateGlobalTransform();
    const Transform& global = node.GetGlobalTransform();
    // The inverse rotation turns the world displacement into the agent's frame, so walking ahead
    // shows up as positive z whichever way the agent faces.
    const Vector3 moved = Quaternion::RotateVector(global.mTrans - mPrevPos, global.mRot.Conjugate());
    const Vector3 velocity = dt > 0.0f ? moved * (1.0f / dt) : Vector3();
    // Suppressing makes the speed zero, which sends a placed agent to the standing branch below
    // however far it jumped.
    const float speed = mbSuppressWalk ? 0.0f : velocity.Length();

    PlaybackController* forward = mpForwardController.Get();
    if (forward != nullptr && speed > kStandingSpeed) {
        // Paused because the time is set by hand below; the controller's own clock would otherwise
        // advance it as well.
        forward->Pause();
        float c = forward->mEffectiveContribution;
        // With a frame of 0.02 s and a fade-in of 0.1 s, the contribution rises by 0.2 per frame
        // and reaches 1 after five. Without blending it is 1 at once.
        if (c < 1.0f)
            c = mbBlendAnimations ? std::min(1.0f, c + dt / mFadeInTime) : 1.0f;
        float time = forward->mTime + dt;
        if (mpRelativeNodeValue != nullptr) {
            // The root motion is sampled at full contribution, so a half-faded walk does not look
            // slower than it is. The real contribution c is put back after the time is set.
            forward->SetContribution(1.0f);
            const float a = SampledTranslation(*mpRelativeNodeValue, *forward).z;
            // Ratio of real to animated speed: an agent moving at 1.5 with a walk made for 1.2
            // gives 1.25, so a 0.02 s frame advances the animation by 0.025 s. Moving backward
            // gives a negative ratio and plays the steps in reverse.
            float scale = velocity.z / a;
            // With the clamp on, a ratio of 0.5 becomes the default 1.0, and so does a negative
            // one, so the walk does not run backward while the minimum is positive.
            if (mbUseForwardScaleMinClamp && scale < mForwardScaleMinClamp)
                scale = mForwardScaleMinClamp;
            const float magnitude = std::fabs(scale);
            // Rejects the infinity or NaN of a walk without forward motion, and ratios near zero
            // such as a pure sidestep. The time then advances by the plain frame time set above.
            if (std::isfinite(scale) && magnitude < 1e30f && magnitude > 0.001f)
                time = forward->mTime + scale * dt;
        }
        forward->SetTime(time);
        forward->SetContribution(c);
    } else if (forward != nullptr) {
        const float c = forward->mEffectiveContribution;
        // Once faded out, or at once when suppressed, the walk is rewound so that the next one
        // begins at its start.
        if (c <= 0.0f || mbSuppressWalk) {
            forward->SetTime(0.0f);
            forward->Stop();
        } else {
            // Fades by the frame's share of the fade-out time: 0.02 s of 0.1 s takes off 0.2. The
            // time is not moved here, so the pose holds while it fades.
            forward->SetContribution(mbBlendAnimations ? std::max(0.0f, c - std::min(1.0f, dt / mFadeOutTime))
                                                       : 0.0f);
        }
    }
    // The flag covers one measured frame. The position is stored even then, so the suppressed jump
    // does not show up as movement in the next frame.
    mbSuppressWalk = false;
    mPrevPos = global.mTrans;
}

Vector3 WalkAnimator::GetForwardAnimVelocity()
{
    PlaybackController* forward = mpForwardController.Get();
    if (mpRelativeNodeValue == nullptr || forward == nullptr)
        return Vector3();
    // Sampling needs an active controller at full contribution, so both states are saved, forced
    // for the measurement and put back before returning. The sample is taken at the controller's
    // current time.
    const float contribution = forward->mEffectiveContribution;
    const bool wasActive = forward->IsActive();
    forward->SetContribution(1.0f);
    if (!wasActive)
        forward->SetActive(true, false);
    const Vector3 velocity = SampledTranslation(*mpRelativeNodeValue, *forward) * mWalkSpeedScale;
    if (!wasActive)
        forward->SetActive(false, false);
    forward->SetContribution(contribution);
    return velocity;
}

void WalkAnimator::ForceForwardAnimActive(bool on)
{
    PlaybackController* forward = mpForwardController.Get();
    if (forward == nullptr)
        return;
    const bool suppress = mbSuppressWalk;
    if (on) {
        // There is room for one saved state, so calls must come in pairs, on then off, without
        // nesting: a second "on" would save the forced state as the original. The forward slot
        // must also stay the same in between, because "off" writes the saved state to whichever
        // controller is there.
        mbSavedForwardActive = forward->IsActive();
        mSavedForwardContribution = forward->mEffectiveContribution;
        forward->SetActive(true, false);
        forward->SetContribution(1.0f);
    } else {
        forward->SetActive(mbSavedForwardActive, false);
        forward->SetContribution(mSavedForwardContribution);
    }
    mbSuppressWalk = suppress;
}
