/*
 * Reports to scripts when a selectable's box begins or stops overlapping a trigger's own.
 * UpdateAll goes over the enabled triggers; each tests its named target, or the other selectables
 * of its scene, and compares the result with mInside, its memory of who was inside last time. A
 * difference changes mInside first and then calls the script. Since scripts may destroy agents and
 * triggers, the walks use copies of the global lists and check membership again before touching an
 * element.
 */
#include "scene/Trigger.h"

#include "core/BoundingBox.h"
#include "meta/MetaDefaults.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Scene.h"
#include "scene/SceneScriptHooks.h"
#include "scene/Selectable.h"

#include <algorithm>

namespace {

const Symbol kEnteredCallbackKey("Trigger Entered Callback");
const Symbol kExitedCallbackKey("Trigger Exited Callback");
const Symbol kTargetNameKey("Trigger Target Name");
const Symbol kEnabledKey("Trigger Enabled");

// Compares addresses without reading through the element, so it may be asked about an object that
// has already been destroyed.
template <class T>
bool IsListed(const LinkedList<T, 0>& list, const T* element)
{
    for (T* at = list.GetHead(); at != nullptr; at = list.GetNext(at)) {
        if (at == element)
            return true;
    }
    return false;
}

// A script call may create or destroy agents and triggers: walks go over a
// copy and skip what has left the list meanwhile.
template <class T>
std::vector<T*> Snapshot(const LinkedList<T, 0>& list)
{
    std::vector<T*> copy;
    for (T* at = list.GetHead(); at != nullptr; at = list.GetNext(at))
        copy.push_back(at);
    return copy;
}

} // namespace

LinkedList<Trigger, 0>& Trigger::GetAll()
{
    // Built on first use, so a trigger constructed during static initialisation already finds the
    // list.
    static LinkedList<Trigger, 0> sList;
    return sList;
}

Trigger::Trigger()
{
    GetAll().Insert(nullptr, this);
}

// Delegates to the default constructor, so the copy joins the global list. It takes the four
// settings but neither the agent nor the record of who is inside.
Trigger::Trigger(const Trigger& other) : Trigger()
{
    mEnteredCallback = other.mEnteredCallback;
    mExitedCallback = other.mExitedCallback;
    mTargetName = other.mTargetName;
    mbEnabled = other.mbEnabled;
}

Trigger::~Trigger()
{
    // The key callbacks refer to this trigger; left in the property set, they would call a
    // destroyed object.
    if (mpAgent) {
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->RemoveAllCallbacksOfOwner(this);
    }
    GetAll().Remove(this);
    mpAgent = nullptr;
}

void Trigger::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    Trigger* module = new Trigger();
    module->SetAgent(agent.Get());
    agent->mpNode->AddObjData(module, Symbol());
}

void Trigger::CreateModuleProps(PropertySet& props)
{
    // The default box is 1 wide, 0.25 high and 1 deep, standing on the agent's origin: x and z run
    // from -0.5 to 0.5, y from 0 to 0.25.
    const Vector3 low(-0.5f, 0.0f, -0.5f);
    const Vector3 high(0.5f, 0.25f, 0.5f);
    const Color color(1.0f, 0.25f, 0.25f, 1.0f);
    const bool no = false;
    const bool yes = true;
    const String empty("");
    props.SetKeyValue<Vector3>(SelectableKeys::kExtentsMin, &low, true);
    props.SetKeyValue<Vector3>(SelectableKeys::kExtentsMax, &high, true);
    props.SetKeyValue<Color>(SelectableKeys::kSelectionColor, &color, true);
    props.SetKeyValue<bool>(SelectableKeys::kGameSelectable, &no, true);
    props.SetKeyValue<String>(kEnteredCallbackKey, &empty, true);
    props.SetKeyValue<String>(kExitedCallbackKey, &empty, true);
    props.SetKeyValue<String>(kTargetNameKey, &empty, true);
    props.SetKeyValue<bool>(kEnabledKey, &yes, true);
}

Trigger* Trigger::Find(Agent* agent)
{
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<Trigger>(Symbol()) : nullptr;
}

void Trigger::SetAgent(Agent* agent)
{
    // Set before the early return, so a trigger whose agent has no properties still knows its
    // agent and keeps its default settings.
    mpAgent = agent;
    PropertySet* props = agent != nullptr ? agent->mhProps.Get() : nullptr;
    if (props == nullptr)
        return;
    props->AddKeyCallback(kEnteredCallbackKey, new ModuleKeyCallback<Trigger, String>(
                                                   this, [](Trigger& t, const String& v) { t.SetEnteredCallback(v); }));
    props->AddKeyCallback(kExitedCallbackKey, new ModuleKeyCallback<Trigger, String>(
                                                  this, [](Trigger& t, const String& v) { t.SetExitedCallback(v); }));
    props->AddKeyCallback(kTargetNameKey, new ModuleKeyCallback<Trigger, String>(
                                              this, [](Trigger& t, const String& v) { t.SetTargetName(v); }));
    props->AddKeyCallback(kEnabledKey, new ModuleKeyCallback<Trigger, bool>(
                                           this, [](Trigger& t, const bool& v) { t.SetEnabled(v); }));
    // Runs the callbacks just added once, so that the members take the current property values
    // without waiting for a change.
    props->CallKeyCallbacksOfOwner(this, true);
}

bool Trigger::IsInside(const Selectable* selectable) const
{
    return std::find(mInside.begin(), mInside.end(), selectable) != mInside.end();
}

void Trigger::Forget(const Selectable* selectable)
{
    // A selectable that isn't listed is no error: nothing is erased.
    mInside.erase(std::remove(mInside.begin(), mInside.end(), selectable), mInside.end());
}

void Trigger::UpdateAll()
{
    for (Trigger* trigger : Snapshot(GetAll())) {
        // The list test must come first: a script called by an earlier trigger may have destroyed
        // this one, and then mbEnabled can't be read.
        if (IsListed(GetAll(), trigger) && trigger->mbEnabled)
            trigger->Update();
    }
}

void Trigger::Update()
{
    // Without its selectable the trigger has no box to test with.
    Agent* agent = mpAgent.Get();
    Selectable* own = Selectable::Find(agent);
    if (own == nullptr)
        return;
    Scene* scene = agent->mpScene;
    // With a target name set, that agent alone is tested. If it isn't in the scene or has no
    // selectable, the update ends without falling back to the others.
    if (!mTargetName.empty()) {
        Scene::AgentInfo* entry = scene != nullptr ? scene->GetAgentInfo(Symbol(mTargetName)) : nullptr;
        if (Selectable* target = entry != nullptr ? Selectable::Find(entry->mpAgent.Get()) : nullptr)
            TestSelectable(own, target);
        return;
    }
    for (Selectable* other : Snapshot(Selectable::GetAll())) {
        // Checked by address only: a callback may have ended this trigger.
        if (!IsListed(GetAll(), static_cast<const Trigger*>(this)) || !IsListed(Selectable::GetAll(), own))
            return;
        // The list test again precedes any use of other. The trigger's own selectable is left out,
        // as its box would overlap itself.
        if (other != own && IsListed(Selectable::GetAll(), static_cast<const Selectable*>(other)) &&
            other->GetAgent() != nullptr && other->GetAgent()->mpScene == scene)
            TestSelectable(own, other);
    }
}

// Turns the overlap of this moment into events: a visitor staying inside or staying outside causes
// no call.
void Trigger::TestSelectable(Selectable* own, Selectable* other)
{
    const bool wasInside = IsInside(other);
    Agent* otherAgent = other->GetAgent();
    // A hidden agent counts as outside. If it was inside, it gets one exit call, and when shown
    // again within the box it enters anew.
    if (otherAgent->mbHidden) {
        if (wasInside) {
            Forget(other);
            CallEnteredExited(other, false);
        }
        return;
    }
    Agent* agent = mpAgent.Get();
    // If either node is missing there is no overlap, so a visitor that was inside is reported as
    // leaving.
    const bool overlap = agent->mpNode && otherAgent->mpNode &&
                         BoundingBox::IntersectsTransformed(own->mBoundingBox, agent->mpNode->GetGlobalTransform(),
                                                            other->mBoundingBox,
                                                            otherAgent->mpNode->GetGlobalTransform());
    if (overlap && !wasInside) {
        // Recorded before the call: the script may destroy this trigger, so no member is touched
        // after it, and a nested update already sees the new state.
        mInside.push_back(other);
        CallEnteredExited(other, true);
    } else if (!overlap && wasInside) {
        // The same order as for entering: first the record, then the script.
        Forget(other);
        CallEnteredExited(other, false);
    }
}

void Trigger::CallEnteredExited(Selectable* other, bool entered)
{
    SceneScriptHooks& hooks = SceneScriptHooks::Get();
    // Without a script hook the event is dropped, though mInside has already been updated by then.
    if (hooks.mpCallWithAgents == nullptr)
        return;
    Agent* self = mpAgent.Get();
    Agent* visitor = other->GetAgent();
    // A copy: the call may change the key.
    const String name = entered ? mEnteredCallback : mExitedCallback;
    if (!name.empty()) {
        const String& function = name;
        // A trigger with a named target passes itself alone, as the visitor is known from the
        // name. Otherwise the script gets the visitor first and the trigger's agent second.
        if (!mTargetName.empty()) {
            Agent* const agents[] = {self};
            hooks.mpCallWithAgents(function.c_str(), agents, 1, false);
        } else {
            Agent* const agents[] = {visitor, self};
            hooks.mpCallWithAgents(function.c_str(), agents, 2, false);
        }
        return;
    }
    // With no callback named, the function name is built from the agents: a visitor "Hero" and a
    // trigger agent "Door" give "HeroEnteredDoor" or "HeroExitedDoor". It is called without
    // arguments.
    const String function = visitor->mName + (entered ? "Entered" : "Exited") + self->mName;
    hooks.mpCallWithAgents(function.c_str(), nullptr, 0, false);
}

// Takes a leaving agent out of the other triggers' records without an exit call. The agent's own
// trigger is skipped.
void Trigger::RemoveAgent(Agent* agent)
{
    Selectable* selectable = Selectable::Find(agent);
    if (selectable == nullptr)
        return;
    for (Trigger* trigger = GetAll().GetHead(); trigger != nullptr; trigger = GetAll().GetNext(trigger)) {
        if (trigger->mpAgent.Get() != agent)
            trigger->Forget(selectable);
    }
}

// mInside holds plain pointers, so a selectable must be forgotten here before its address becomes
// invalid or is used again.
void Trigger::ForgetSelectable(Selectable* selectable)
{
    for (Trigger* trigger = GetAll().GetHead(); trigger != nullptr; trigger = GetAll().GetNext(trigger))
        trigger->Forget(selectable);
}

void Trigger::ClearAll()
{
    // Empties the records silently. Whoever still overlaps at the next update is reported as
    // entering again.
    for (Trigger* trigger = GetAll().GetHead(); trigger != nullptr; trigger = GetAll().GetNext(trigger))
        trigger->mInside.clear();
}

// Describes the four settings that the copy constructor also takes. The agent and mInside are left
// out, being state of the running scene.
META_DEFINE_BUILDER(Trigger)
{
    description.mpVTable = MetaObjectFunctions<Trigger>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Trigger, mEnteredCallback, 0);
    META_MEMBER(members, Trigger, mExitedCallback, 0);
    META_MEMBER(members, Trigger, mTargetName, 0);
    META_MEMBER(members, Trigger, mbEnabled, 0);
}
