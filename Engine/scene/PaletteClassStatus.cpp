/*
 * Starts mood idles on agents and cross-fades each one with the idle it replaces. PlayPaletteClass
 * and PlayIdle push a status on the agent's stack, fill it in and call Update, which starts the
 * idle one priority above the status before it. Later updates watch the controller's contribution:
 * at 1 the older status is sent out, at 0 a fading one stops. A status that ends tells its
 * successor through an end callback, which clears the successor's mpPrevious. Finished statuses
 * stay in the shared table until PurgeFinishedStatuses deletes them.
 */
#include "scene/PaletteClassStatus.h"

#include "anim/ActingCommandSequence.h"
#include "anim/ActorAgentMapper.h"
#include "anim/Chore.h"
#include "core/Console.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/Style.h"

#include <cmath>
#include <cstdio>

using Status = ActingPaletteClass::PaletteClassStatus;
using Stack = DCArray<Ptr<Status>>;

namespace {

// The table shared by the functions below, keyed by agent name. It is built on first use, so code
// running during static initialisation can already reach it.
Map<String, Stack>& StatusMap()
{
    static Map<String, Stack> sMap;
    return sMap;
}

// A float preference counts as unset around -1.
bool IsUnset(float value)
{
    return value >= -1.000001f && value <= -0.999999f;
}

// The end callback of a status: calls OnPreviousEnded of the bound status.
class PreviousEnded : public FunctionBase {
public:
    explicit PreviousEnded(Status* bound) : mpBound(bound) {}
    void* GetObject() const override { return mpBound; }
    bool IsEqual(const FunctionBase* other) const override
    {
        // Equal means bound to the same status, which lets RemoveCallbackOf find the stored
        // callback with a temporary made from the same pointer.
        auto* same = dynamic_cast<const PreviousEnded*>(other);
        return same != nullptr && same->mpBound == mpBound;
    }
    void Call(void* argument, MetaClassDescription*) override { mpBound->OnPreviousEnded(static_cast<Status*>(argument)); }

private:
    Status* mpBound;
};

// Removes and deletes the first callback bound to the status and does nothing when there is none.
// It returns right after the delete, because GetNext would read the deleted callback.
void RemoveCallbackOf(LinkedList<FunctionBase, 0>& list, Status* bound)
{
    PreviousEnded like(bound);
    for (FunctionBase* callback = list.GetHead(); callback != nullptr; callback = LinkedList<FunctionBase, 0>::GetNext(callback)) {
        if (callback->IsEqual(&like)) {
            list.Remove(callback);
            delete callback;
            return;
        }
    }
}

// Deletes the status at index of the stack; the rest move down.
void DeleteAt(Stack& stack, int index)
{
    // The pointer is taken before the slot goes, because RemoveElement moves the later statuses
    // into its place. The delete runs the end callbacks, so a newer status that still points here
    // gets its mpPrevious cleared.
    Status* status = stack[index].Get();
    stack.RemoveElement(index);
    delete status;
}

// The index moves on only when nothing was deleted, since a deletion brings the next status to the
// same index. Finished statuses no longer hold their class, so they do not match here and are left
// to the purge.
void DropStatusesOf(ActingPaletteClass* paletteClass)
{
    for (auto& [name, stack] : StatusMap()) {
        for (int i = 0; i < stack.GetSize();) {
            if (stack[i]->mpPaletteClass == paletteClass)
                DeleteAt(stack, i);
            else
                ++i;
        }
    }
}

// Installed before main: destroying a class drops its statuses.
struct Installer {
    Installer()
    {
        ActingPaletteClass::spDropStatuses = &DropStatusesOf;
        ActingCommandSequence::spAgentExists = [](const String& name) {
            return Agent::FindAgent(Symbol(name)) != nullptr;
        };
    }
} sInstaller;

// The one monitor, in the periodic list from the first frame.
PaletteClassMonitor& Monitor()
{
    static PaletteClassMonitor* sMonitor = new PaletteClassMonitor();
    return *sMonitor;
}
// Forces the monitor to be made during static initialisation instead of at the first call of
// Monitor.
const bool sMonitorMade = (Monitor(), true);

// Starts the idle as a looping, fading-in playback and returns its controller. The animation is
// tried first, then the chore. A null result means nothing plays, and TransitionIn then makes the
// status active at once.
Ptr<PlaybackController> PlayIdleOn(const AnimOrChore& idle, int32_t priority, const String& agentName,
                                   const Handle<StyleGuide>& guide, float fadeIn)
{
    Agent* agent = Agent::FindAgent(Symbol(agentName));
    if (Animation* animation = idle.mhAnim.Get()) {
        // An animation needs the agent's AnimationManager, so a missing agent ends the attempt;
        // the chore branch below goes on without one.
        if (agent == nullptr) {
            ConsoleLog(0) << "ActingPaletteClass::PaletteClassStatus::TransitionIn::local::Play"
                          << " Error, unable to find agent: " << agentName << "\n";
            return Ptr<PlaybackController>();
        }
        AnimationManager* manager = AnimationManager::Get(*agent);
        Ptr<PlaybackController> controller(new PlaybackController());
        if (!guide.IsEmpty())
            controller->AddResource(guide.GetHandleObjectInfo());
        controller->SetLength(animation->mLength);
        controller->SetPriority(priority);
        manager->AddAnimation(controller.Get(), animation, -1);
        controller->SetName(Symbol(idle.mhAnim.GetObjectName()));
        controller->Play();
        controller->FadeIn(fadeIn, 0);
        controller->mFlags |= ePlaybackLooping;
        return controller;
    }
    if (Chore* chore = idle.mhChore.Get()) {
        Map<String, String> remap;
        if (agent != nullptr) {
            // The chore's default role, in three spellings, is mapped to this agent, so that a
            // chore written for no particular agent plays on the one given.
            for (const char* role : {"default", "Default", "DEFAULT"})
                remap[String(role)] = agent->GetName();
        }
        Ptr<PlaybackController> controller(new PlaybackController());
        if (!guide.IsEmpty())
            controller->AddResource(guide.GetHandleObjectInfo());
        chore->CreateInstance(priority, &remap, controller.Get(), 0);
        controller->Play();
        controller->FadeIn(fadeIn, 0);
        controller->mFlags |= ePlaybackLooping;
        return controller;
    }
    return Ptr<PlaybackController>();
}

// Ends the current status as an empty class or idle asks.
void TransitionOutCurrent(Status* current)
{
    if (current == nullptr)
        return;
    const float override = ActingKeys::PreferenceFloat("Style Idle Transition Out Time Override", -1.0f);
    if (IsUnset(override)) {
        current->TransitionOut(-1.0f);
    } else {
        ConsoleLog(2) << "    Using the transition OUT override\n";
        current->TransitionOut(override);
    }
}

// Adds a status on top of the agent's stack, making the stack if needed. The caller must still set
// class, group, guide, idle and mode before calling Update, because TransitionIn reads them.
Status* PushStatus(const String& agentName, bool reapply, Status* current)
{
    auto* status = new Status(reapply);
    StatusMap()[agentName].Add(Ptr<Status>(status));
    status->mAgentName = agentName;
    status->mpController = Ptr<PlaybackController>();
    // A finished status is not linked: it has nothing left to fade and the purge will delete it.
    status->mpPrevious = current != nullptr && current->mState != Status::eFinished ? current : nullptr;
    status->mState = Status::eStarting;
    // One above the previous status, so the new idle can fade in over it: -600 is followed by
    // -599, and a third one started during that fade gets -598.
    status->mPriority = status->mpPrevious != nullptr ? status->mpPrevious->mPriority + 1 : Status::kBasePriority;
    return status;
}

const char* StateName(int32_t state)
{
    static const char* const kNames[] = {"?", "starting", "transitioning in", "active", "transitioning out",
                                         "finished"};
    return state >= 1 && state <= 5 ? kNames[state] : kNames[0];
}

} // namespace

// ---- Statuses ----------------------------------------------------------------

Status::~PaletteClassStatus()
{
    // The callbacks run first so that a successor drops its pointer to this status while it still
    // exists. Finish then takes this status out of its own predecessor's list, and the callbacks
    // left over are freed.
    RunEndCallbacks();
    Finish();
    while (FunctionBase* callback = mEndCallbacks.GetHead()) {
        mEndCallbacks.Remove(callback);
        delete callback;
    }
}

// The next callback is read before the call, because OnPreviousEnded removes and deletes the
// callback that is running.
void Status::RunEndCallbacks()
{
    for (FunctionBase* callback = mEndCallbacks.GetHead(); callback != nullptr;) {
        FunctionBase* next = LinkedList<FunctionBase, 0>::GetNext(callback);
        callback->Call(this, nullptr);
        callback = next;
    }
}

void Status::RemoveOnPreviousEnded(PaletteClassStatus* previous)
{
    RemoveCallbackOf(previous->mEndCallbacks, this);
}

ActingPaletteGroup* Status::GetGroup() const
{
    return mpPaletteClass != nullptr ? mpPaletteClass->FindPaletteGroup(mPaletteGroupID) : nullptr;
}

// The checks run in state order, so one call can start a status and also complete it if the
// contribution is already full. The comparisons allow 0.000001 for rounding. A status without a
// controller passes both fade checks untouched.
void Status::Update()
{
    if (mState == eStarting)
        TransitionIn();
    if (mState == eTransitioningIn && mpController.Get() != nullptr &&
        std::fabs(mpController->mContribution - 1.0f) <= 0.000001f)
        CompleteTransitionIn();
    if (mState == eTransitioningOut && mpController.Get() != nullptr &&
        std::fabs(mpController->mContribution) <= 0.000001f)
        Stop();
}

void Status::CompleteTransitionIn()
{
    // If the previous status has no controller or is already fading out, this call stops it at
    // once, and its end callback clears mpPrevious before the call returns.
    if (mpPrevious != nullptr)
        mpPrevious->TransitionOut(kPreviousFadeOut);
    mState = eActive;
}

// Works out the fade time, hooks onto the previous status, starts the idle and updates the agent's
// properties. It acts only in eStarting, so a repeated call cannot start a second controller.
void Status::TransitionIn()
{
    if (mState != eStarting)
        return;
    float t = -1.0f;
    // The override applies only when nothing is being replaced; a change from one mood to another
    // uses the time computed from both groups.
    if (mpPrevious == nullptr)
        t = ActingKeys::PreferenceFloat("Style Idle Transition In Time Override", -1.0f);
    if (IsUnset(t))
        t = ActingPaletteClass::GetTransitionTime(mpPrevious != nullptr ? mpPrevious->GetGroup() : nullptr, GetGroup());
    else
        ConsoleLog(2) << "Using the transition in override\n";
    if (mpPaletteClass != nullptr && mpPaletteClass->mInstantChange)
        t = 0.0f;
    if (mpPrevious != nullptr) {
        // Any earlier callback for this status is taken out first, so the previous status holds at
        // most one and RemoveCallbackOf can stop at its first match.
        RemoveOnPreviousEnded(mpPrevious);
        mpPrevious->mEndCallbacks.Insert(nullptr, new PreviousEnded(this));
    }
    ActingPaletteGroup* group = GetGroup();
    // Keeps the fade time above zero: an instant change asks for 0 and gets 0.00001.
    t = std::max(t, kMinTransition);
    AnimOrChore idle = mIdle;
    // The status's own idle wins; a palette class status leaves it empty and so plays the idle of
    // its group.
    if (idle.GetName().empty() && group != nullptr)
        idle = group->mIdle;
    mpController = PlayIdleOn(idle, mPriority, mAgentName, mhStyleGuide, t);
    if (mpController.Get() != nullptr)
        mState = eTransitioningIn;
    if (Agent* agent = Agent::FindAgent(Symbol(mAgentName))) {
        if (PropertySet* props = agent->GetProps()) {
            // Without a group the talking idle is overwritten with an empty one, so that of the
            // last mood does not linger. The mumble animation below is replaced only by a valid
            // one and otherwise keeps its old value.
            AnimOrChore talking = group != nullptr ? group->mTalkingIdle : AnimOrChore();
            props->SetKeyValue<AnimOrChore>(Symbol("Talking Idle"), &talking, true);
            if (group != nullptr && group->mMumbleMouth.IsValid())
                props->SetKeyValue<AnimOrChore>(Symbol("Mumble Mouth Animation"), &group->mMumbleMouth, true);
        }
    }
    PlaybackController* previousController = mpPrevious != nullptr ? mpPrevious->mpController.Get() : nullptr;
    // Starts the new idle at the same fraction as the old one: 3 s into a 12 s idle gives 0.25.
    // The length check avoids a division by zero.
    if (mpController.Get() != nullptr && previousController != nullptr && previousController->mLength > 0.0f)
        mpController->SetTimePercent(previousController->mTime / previousController->mLength);
    // With nothing to play there is no contribution for Update to wait for, so the previous status
    // is sent out now and this one counts as active.
    if (mpController.Get() == nullptr) {
        if (mpPrevious != nullptr)
            mpPrevious->TransitionOut(kPreviousFadeOut);
        mState = eActive;
    }
}

// Fades the status out, or stops it at once when there is nothing to fade. A second call during a
// fade also lands in Stop and cuts the fade short.
void Status::TransitionOut(float seconds)
{
    if (mpController.Get() == nullptr || (mState != eTransitioningIn && mState != eActive)) {
        Stop();
        return;
    }
    if (seconds == -1.0f)
        seconds = ActingPaletteClass::GetTransitionTime(GetGroup(), nullptr);
    if (seconds > 0.0f) {
        mpController->FadeOut(seconds, 0);
        mState = eTransitioningOut;
        return;
    }
    // Finish only drops the reference to the controller, so for a time of 0 the playback is ended
    // here first.
    mpController->Stop();
    mpController->EndPlayback();
    Stop();
}

// Ends the status now and also sends out the one it was replacing, so an older idle does not stay
// behind. The end callbacks run before Finish, while the class and controller are still set.
void Status::Stop()
{
    if (mpPrevious != nullptr)
        mpPrevious->TransitionOut(kPreviousFadeOut);
    mState = eActive;
    RunEndCallbacks();
    Finish();
}

// Unhooks from the previous status before forgetting it; otherwise that status would later call
// back into this one after it was deleted.
void Status::Finish()
{
    if (mpPrevious != nullptr) {
        RemoveOnPreviousEnded(mpPrevious);
        mpPrevious = nullptr;
    }
    mState = eFinished;
    mpController = Ptr<PlaybackController>();
    mpPaletteClass = nullptr;
}

// The successor becomes the bottom of the chain and returns to -600, so priorities do not climb
// with each change of mood.
void Status::OnPreviousEnded(PaletteClassStatus* ended)
{
    mPriority = kBasePriority;
    if (mpController.Get() != nullptr)
        mpController->SetPriority(kBasePriority);
    // Removing deletes the callback running now: nothing of it is used after.
    if (ended != nullptr)
        RemoveCallbackOf(ended->mEndCallbacks, this);
    mpPrevious = nullptr;
}

// ---- The global table --------------------------------------------------------

bool ActingPaletteClass::GetCurrentStatus(const String& agentName, PaletteClassStatus*& status)
{
    // The last status may already be finished if the purge has not run yet. An emptied stack stays
    // in the table, hence the size check.
    status = nullptr;
    Stack* stack = PaletteClassRuntime::FindStack(agentName);
    if (stack == nullptr || stack->GetSize() == 0)
        return false;
    status = (*stack)[stack->GetSize() - 1].Get();
    return true;
}

// Returns false when nothing was changed because the request was refused. A group id of -1 selects
// the class's default group, and a null class fades out the current status.
bool ActingPaletteClass::PlayPaletteClass(const String& agentName, const Handle<StyleGuide>& guide,
                                          ActingPaletteClass* paletteClass, bool reapply, int32_t groupID,
                                          int32_t ownerKey)
{
    // A class read without groups has no default group to play: refused.
    if (paletteClass != nullptr && groupID == -1) {
        const ActingPaletteGroup* group = paletteClass->GetDefaultPaletteGroup();
        if (group == nullptr)
            return false;
        groupID = group->miUniqueID;
    }
    Status* current = nullptr;
    GetCurrentStatus(agentName, current);
    if (current != nullptr && current->mMode == Status::ePaletteClassMode && current->mpPaletteClass == paletteClass &&
        paletteClass != nullptr && current->mPaletteGroupID == groupID) {
        // The same class and group is already starting or playing, so it is left running rather
        // than restarted.
        if (current->mState != Status::eTransitioningOut && current->mState != Status::eFinished)
            return false;
        current->mState = Status::eStarting;
        current->TransitionIn();
    }
    if (paletteClass == nullptr) {
        TransitionOutCurrent(current);
        return true;
    }
    // An id of another class's group is refused.
    if (paletteClass->FindPaletteGroup(groupID) == nullptr)
        return false;
    Status* status = PushStatus(agentName, reapply, current);
    status->mpPaletteClass = paletteClass;
    status->mPaletteGroupID = groupID;
    status->mOwnerKey = ownerKey;
    status->mhStyleGuide = guide;
    // Left empty on purpose for TransitionIn, which then takes the idle of the group.
    status->mIdle = AnimOrChore();
    status->mMode = Status::ePaletteClassMode;
    status->Update();
    return true;
}

bool ActingPaletteClass::PlayIdle(const String& agentName, AnimOrChore idle, bool reapply, int32_t ownerKey)
{
    Status* current = nullptr;
    GetCurrentStatus(agentName, current);
    auto valid = [](const AnimOrChore& value) { return value.IsValid(); };
    if (current != nullptr && current->mMode == Status::eIdleMode && !current->mIdle.GetName().empty() &&
        valid(current->mIdle) != valid(idle))
        return false;
    // An idle without a name is a request to end the current status; nothing is pushed.
    if (idle.GetName().empty()) {
        TransitionOutCurrent(current);
        return true;
    }
    Status* status = PushStatus(agentName, reapply, current);
    // No class and no group id, so GetGroup returns null and TransitionIn plays mIdle.
    status->mpPaletteClass = nullptr;
    status->mPaletteGroupID = -1;
    status->mOwnerKey = ownerKey;
    status->mhStyleGuide = Handle<StyleGuide>();
    status->mIdle.mhAnim = idle.mhAnim;
    status->mIdle.mhChore = idle.mhChore;
    status->mMode = Status::eIdleMode;
    status->Update();
    return true;
}

void ActingPaletteClass::PurgeFinishedStatuses()
{
    for (auto& [name, stack] : StatusMap()) {
        for (int i = 0; i < stack.GetSize();) {
            if (stack[i]->mState == Status::eFinished)
                DeleteAt(stack, i);
            else
                ++i;
        }
    }
}

// Deletes from the newest down, because the destructor of a status reaches into the callback list
// of its predecessor, which lies lower in the stack and still exists.
void ActingPaletteClass::ClearAllStatuses()
{
    for (auto& [name, stack] : StatusMap()) {
        while (stack.GetSize() > 0)
            DeleteAt(stack, stack.GetSize() - 1);
    }
}

// Ends the statuses started under this key, then clears the style properties of the agents
// concerned. Names are gathered first, so whatever a property write sets off runs outside the walk
// over the table.
void ActingPaletteClass::StopStatusesWithKey(int32_t ownerKey)
{
    std::vector<String> matched;
    for (auto& [name, stack] : StatusMap()) {
        bool any = false;
        for (int i = 0; i < stack.GetSize(); ++i) {
            if (stack[i]->mOwnerKey == ownerKey) {
                // TransitionOut starts the fade on the controller, and Stop then finishes the
                // status in the same call, so the purge at the end can delete it.
                stack[i]->TransitionOut(-1.0f);
                stack[i]->Stop();
                any = true;
            }
        }
        if (any)
            matched.push_back(name);
    }
    for (const String& name : matched) {
        Agent* agent = Agent::FindAgent(Symbol(ActorAgentMapper::ActorToAgent(name)));
        PropertySet* props = agent != nullptr ? agent->GetProps() : nullptr;
        if (props == nullptr)
            continue;
        const String empty("");
        Style::SetStyleIdlesOn(props, false);
        props->SetKeyValue<String>(Symbol("Style Idle"), &empty, true);
        props->SetKeyValue<String>(Symbol("Style Guide"), &empty, true);
    }
    PurgeFinishedStatuses();
}

Stack* PaletteClassRuntime::FindStack(const String& agentName)
{
    // Uses find rather than the index operator, so that asking about an agent does not add an
    // empty stack for it.
    auto it = StatusMap().find(agentName);
    return it != StatusMap().end() ? &it->second : nullptr;
}

String PaletteClassRuntime::DescribeStack(const String& agentName)
{
    String out;
    Stack* stack = FindStack(agentName);
    if (stack == nullptr)
        return out;
    for (int i = 0; i < stack->GetSize(); ++i) {
        const Status& status = *(*stack)[i];
        String what = status.mMode == Status::eIdleMode ? status.mIdle.GetName() : String();
        if (status.mMode == Status::ePaletteClassMode) {
            const ActingPaletteGroup* group = status.GetGroup();
            // Finish clears the class, so a finished class status prints as "-"; a playing one
            // reads like "Mood/Happy active -600".
            what = status.mpPaletteClass != nullptr ? status.mpPaletteClass->mName : String("-");
            if (group != nullptr)
                what = what + String("/") + group->mName;
        }
        char priority[16];
        std::snprintf(priority, sizeof(priority), "%d", static_cast<int>(status.mPriority));
        out = out + what + String(" ") + String(StateName(status.mState)) + String(" ") + String(priority) +
              String("\n");
    }
    return out;
}
