/*
 * Turns the heights of an agent's foot nodes into footstep sounds. Attaching creates the object,
 * binds setters to the agent's property keys and runs them, which fills the sound list, the limits
 * and one monitor per foot node found. In a frame, Update asks the monitors whether a foot has
 * landed, and PlayStep then takes the next sound in turn. The monitors hold their own copies of
 * the height limits, so a changed limit has to go through the setters.
 */
#include "scene/FootSteps.h"

#include "anim/PlaybackController.h"
#include "meta/ContainerDescriptions.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/ChoreInst.h"
#include "scene/GameClock.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/WalkAnimator.h"
#include "sound/SoundData.h"

namespace {

const char* const kFootNodesKey = "Footsteps - Foot Nodes";
const char* const kSoundFilesKey = "Footsteps - Sound files";
const char* const kVolumeKey = "Footsteps - Volume Adjust";
const char* const kMinHeightKey = "Footsteps - Min Height";
const char* const kMaxHeightKey = "Footsteps - Max Height";
const char* const kUseWalkAnimatorKey = "Footsteps - Use Walk Animator";
const char* const kPreloadKey = "Footsteps - Preload";

// Steps count only while the walk is this far faded in.
constexpr float kMinWalkContribution = 0.9f;

// The flag itself is not read; its initializer puts the attach function in the registry during
// static initialization.
const bool sRegistered = [] {
    AgentModuleRegistry::SetAttachFunction(AgentModuleRegistry::eFootsteps, &FootSteps::AttachToAgent);
    return true;
}();

template <class T>
void Bind(PropertySet& props, FootSteps* steps, const char* key, void (*setter)(FootSteps&, const T&))
{
    BindModuleKey<FootSteps, T>(props, steps, key, setter);
}

} // namespace

FootSteps::~FootSteps()
{
    // The key callbacks are bound to this object, so they go first; a later key change would
    // otherwise call into a deleted object.
    if (mpAgent != nullptr)
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->RemoveAllCallbacksOfOwner(this);
    for (int32_t i = 0; i < mSounds.GetSize(); ++i)
        if (mSounds[i].IsLoaded())
            if (SoundData* sound = mSounds[i].Get())
                sound->Close();
    mMonitors.clear();
}

void FootSteps::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    auto* steps = new FootSteps();
    steps->SetAgent(agent);
    agent->mpNode->AddObjData(steps, Symbol());
}

void FootSteps::CreateModuleProps(PropertySet& props)
{
    SetModuleKeyDefault(props, kFootNodesKey, DCArray<String>());
    SetModuleKeyDefault(props, kSoundFilesKey, DCArray<Handle<SoundData>>());
    SetModuleKeyDefault(props, kVolumeKey, 0.9f);
    // The defaults leave a gap of 0.025 between the two limits, which keeps a foot hovering near
    // one of them from counting as many steps.
    SetModuleKeyDefault(props, kMinHeightKey, 0.05f);
    SetModuleKeyDefault(props, kMaxHeightKey, 0.075f);
    SetModuleKeyDefault(props, kUseWalkAnimatorKey, true);
    SetModuleKeyDefault(props, kPreloadKey, false);
}

FootSteps* FootSteps::Find(Agent* agent)
{
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<FootSteps>(Symbol()) : nullptr;
}

void FootSteps::SetAgent(Ptr<Agent> agent)
{
    // Done before mpAgent changes, since the former agent's properties can no longer be reached
    // from here afterwards.
    if (mpAgent != nullptr)
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->RemoveAllCallbacksOfOwner(this);
    mpAgent = agent;
    PropertySet* props = agent != nullptr ? agent->mhProps.Get() : nullptr;
    if (props == nullptr)
        return;
    Bind<DCArray<Handle<SoundData>>>(*props, this, kSoundFilesKey,
                                     [](FootSteps& f, const DCArray<Handle<SoundData>>& v) { f.SetSoundFiles(v); });
    Bind<float>(*props, this, kVolumeKey, [](FootSteps& f, const float& v) { f.mVolumeAdjust = v; });
    Bind<float>(*props, this, kMinHeightKey, [](FootSteps& f, const float& v) { f.SetMinHeight(v); });
    Bind<float>(*props, this, kMaxHeightKey, [](FootSteps& f, const float& v) { f.SetMaxHeight(v); });
    // The monitors read the key itself each frame.
    Bind<bool>(*props, this, kUseWalkAnimatorKey, [](FootSteps&, const bool&) {});
    Bind<bool>(*props, this, kPreloadKey, [](FootSteps& f, const bool& v) { f.SetPreload(v); });
    Bind<DCArray<String>>(*props, this, kFootNodesKey, [](FootSteps& f, const DCArray<String>& v) { f.SetFootNodes(v); });
    // Binding is followed by one run of the setters with the present key values. Their order does
    // not matter for the limits: SetFootNodes copies them into new monitors, and the height
    // setters update existing ones.
    props->CallKeyCallbacksOfOwner(this, true);
}

// ---- Keys ----------------------------------------------------------------------

void FootSteps::SetSoundFiles(const DCArray<Handle<SoundData>>& sounds)
{
    mSounds = sounds;
    // Opens the new sounds if preloading is on. The order is rebuilt next because its indices
    // refer to the list just replaced.
    SetPreload(mbPreload);
    RebuildSoundOrder();
}

void FootSteps::SetMinHeight(float height)
{
    mMinHeight = height;
    for (FootStepMonitor& monitor : mMonitors)
        monitor.mMinHeight = height;
}

void FootSteps::SetMaxHeight(float height)
{
    mMaxHeight = height;
    for (FootStepMonitor& monitor : mMonitors)
        monitor.mMaxHeight = height;
}

// Turning preloading off only clears the flag; it closes nothing.
void FootSteps::SetPreload(bool on)
{
    mbPreload = on;
    if (!on)
        return;
    for (int32_t i = 0; i < mSounds.GetSize(); ++i) {
        SoundData* sound = mSounds[i].Get();
        if (sound == nullptr)
            continue;
        sound->Open();
        sound->mFlags = (sound->mFlags & ~uint32_t(SoundData::eFlagForceStream)) | SoundData::eFlagPreferSample;
    }
}

void FootSteps::SetFootNodes(const DCArray<String>& names)
{
    // A name without a node gets no monitor, so monitor indices need not match name indices. A new
    // monitor starts as not down: a foot already below the minimum counts as a step on its first
    // measured frame.
    mMonitors.clear();
    mFootNodeNames = names;
    if (mpAgent == nullptr)
        return;
    for (int32_t i = 0; i < mFootNodeNames.GetSize(); ++i) {
        Node* node = mpAgent->FindNode(Symbol(mFootNodeNames[i]));
        if (node == nullptr)
            continue;
        FootStepMonitor monitor;
        monitor.mpNode = Ptr<Node>(node);
        monitor.mpAgent = mpAgent;
        monitor.mMinHeight = mMinHeight;
        monitor.mMaxHeight = mMaxHeight;
        monitor.mLocalPos = monitor.GetLocalPos();
        mMonitors.push_back(monitor);
    }
}

// Sounds play in list order: three sounds give 0, 1, 2 and then 0 again, as PlayStep calls this on
// reaching the end.
void FootSteps::RebuildSoundOrder()
{
    mSoundOrder.clear();
    for (int32_t i = 0; i < mSounds.GetSize(); ++i)
        mSoundOrder.push_back(i);
    mNextSound = 0;
}

// ---- The frame ---------------------------------------------------------------------

Vector3 FootSteps::FootStepMonitor::GetLocalPos() const
{
    if (mpNode == nullptr || mpAgent == nullptr)
        return Vector3();
    // Brought up to date first so that the height belongs to the present pose. Taking off the
    // agent's position and then its rotation makes the height independent of the ground level: an
    // upright agent at 2.0 with a foot at 2.06 yields a y of 0.06.
    mpNode->UpdateGlobalTransform();
    const Vector3 foot = mpNode->GetGlobalTransform().mTrans;
    const Transform placed = mpAgent->GetWorldTransform();
    return Quaternion::RotateVector(foot - placed.mTrans, placed.mRot.Conjugate());
}

bool FootSteps::FootStepMonitor::Update()
{
    Agent* owner = mpNode != nullptr ? mpNode->GetAgent() : nullptr;
    const float scale = owner != nullptr && owner->mpScene != nullptr ? owner->mpScene->mTimeScale : 1.0f;
    // With time standing still the monitor leaves its state untouched, so a pause neither makes
    // nor swallows a step.
    if (GameClock::GetFrameTime() * scale < 0.000001f)
        return false;
    bool useWalkAnimator = true;
    if (mpAgent != nullptr)
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->GetKeyValue<bool>(Symbol(kUseWalkAnimatorKey), &useWalkAnimator, true);
    if (useWalkAnimator)
        if (WalkAnimator* animator = WalkAnimator::Find(owner)) {
            // A missing forward controller counts as no walk at all. The return below comes before
            // the measurement, so mbDown keeps its value from the last measured frame.
            PlaybackController* forward = animator->mpForwardController.Get();
            const float c = forward != nullptr ? forward->mEffectiveContribution : 0.0f;
            if (c < kMinWalkContribution)
                return false;
        }
    const Vector3 local = GetLocalPos();
    // Both tests in turn: with the minimum set above the maximum, a foot that
    // rises above the maximum is at once down again.
    bool step = false;
    // With limits 0.05 and 0.075, a raised foot going through 0.04, 0.06, 0.08, 0.06, 0.04 steps
    // at the first value and at the last; 0.06 lies between the limits and changes nothing either
    // way.
    if (mbDown && local.y > mMaxHeight)
        mbDown = false;
    if (!mbDown && local.y < mMinHeight) {
        mbDown = true;
        step = true;
    }
    mLocalPos = local;
    return step;
}

void FootSteps::Update()
{
    bool step = false;
    // The monitor's Update stands left of the || so that it runs even after another foot has
    // stepped. Two feet landing in one frame give one sound.
    for (FootStepMonitor& monitor : mMonitors)
        step = monitor.Update() || step;
    if (step)
        PlayStep();
}

void FootSteps::PlayStep()
{
    if (mSoundOrder.empty())
        return;
    // With preloading off, the sounds are opened at the time of the step. SetPreload also sets the
    // flag, so it is put back afterwards.
    if (!mbPreload) {
        SetPreload(true);
        mbPreload = false;
    }
    // Sounds that cannot be had are skipped; every entry is tried once.
    SoundData* sound = nullptr;
    Handle<SoundData> chosen;
    for (size_t tries = 0; sound == nullptr && tries <= mSoundOrder.size(); ++tries) {
        if (mNextSound >= int32_t(mSoundOrder.size()))
            RebuildSoundOrder();
        chosen = mSounds[mSoundOrder[size_t(mNextSound)]];
        ++mNextSound;
        sound = chosen.Get();
    }
    // spAddSound is a function pointer that may be unset; the step is then silent, though
    // mNextSound has already moved on.
    if (sound == nullptr || ChoreAgentInst::spAddSound == nullptr)
        return;
    // Not kept: the controller ends when the sound has played.
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(sound->GetLength());
    controller->SetName(Symbol(chosen.GetObjectName()));
    controller->mFlags |= ePlaybackRealTime;
    controller->SetContribution(mVolumeAdjust);
    if (mpAgent != nullptr && mpAgent->mpScene != nullptr)
        controller->SetScene(mpAgent->mpScene);
    ChoreAgentInst::spAddSound(chosen, controller.Get(), nullptr, nullptr);
    controller->Play();
}
