/*
 * Turns an agent's style properties into playing idles. Key callbacks on the agent's property set
 * lead to the On...Changed methods, which start or fade the base idle and pass the idle text to
 * ProcessIdleVal, where it becomes a direct idle or a palette class of the current guide. Chores
 * enter through AddAnimatedValue and leave through RemovePlaybackController, and each of the two
 * animated keys has one controller slot. The static persistence flag decides whether the idle and
 * guide callbacks last as long as the module or as long as a chore's controller.
 */
#include "scene/Style.h"

#include "anim/ActingOverridablePropOwner.h"
#include "anim/Animation.h"
#include "anim/Chore.h"
#include "core/Console.h"
#include "meta/HandleObjectInfo.h"
#include "meta/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/AnimationManager.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Node.h"
#include "scene/PaletteClassStatus.h"

namespace {

const char* const kIdlesOnKey = "Style Idles On";
const char* const kIdleKey = "Style Idle";
const char* const kGuideKey = "Style Guide";
const char* const kBaseIdleKey = "Style Base Idle";
const char* const kUserIdleKeys[] = {"User Idle 1", "User Idle 2", "User Idle 3", "User Idle 4", "User Idle 5"};
// Far below zero, so that animations of ordinary priority win over the base idle.
constexpr int32_t kBaseIdlePriority = -999;

const bool sRegistered = [] {
    AgentModuleRegistry::SetAttachFunction(AgentModuleRegistry::eStyle, &Style::AttachToAgent);
    return true;
}();

// These free functions give the key callbacks a fixed address: the destructor and
// RemovePlaybackController build an equal callback from the same function to take the stored one
// off.
void IdlesOnChanged(Style& style, const bool& on)
{
    style.OnStyleIdlesOnChanged(on);
}
void IdleChanged(Style& style, const String& value)
{
    style.OnStyleIdleChanged(value);
}
void GuideChanged(Style& style, const String& value)
{
    style.OnStyleGuideChanged(value);
}
void UserIdleChanged(Style& style, const String& value)
{
    style.OnUserIdleChanged(value);
}

using BoolCallback = ModuleKeyCallback<Style, bool>;
using StringCallback = ModuleKeyCallback<Style, String>;

// Without a dialog system hooked in, the id is -1, the same as no running dialog.
int32_t CurrentDialogID()
{
    return Style::spGetCurrentDialogID != nullptr ? Style::spGetCurrentDialogID() : -1;
}

// The base idle's fade: the preference when there is one.
float BaseIdleFadeTime(float fallback)
{
    return ActingKeys::PreferenceFloat("Style Base Idle Transition Time", fallback);
}

// A missing set or key reads as false; ReadString likewise gives an empty string.
bool ReadBool(PropertySet* props, const char* key)
{
    bool value = false;
    if (props != nullptr)
        props->GetKeyValue<bool>(Symbol(key), &value, true);
    return value;
}

String ReadString(PropertySet* props, const char* key)
{
    String value;
    if (props != nullptr)
        props->GetKeyValue<String>(Symbol(key), &value, true);
    return value;
}

} // namespace

void Style::CreateModuleProps(PropertySet& props)
{
    SetModuleKeyDefault(props, kIdlesOnKey, false);
    SetModuleKeyDefault(props, kIdleKey, String());
    SetModuleKeyDefault(props, kGuideKey, String());
    SetModuleKeyDefault(props, kBaseIdleKey, AnimOrChore());
    for (const char* key : kUserIdleKeys)
        SetModuleKeyDefault(props, key, String());
}

void Style::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    PropertySet* props = agent->GetProps();
    if (props == nullptr || agent->mpNode == nullptr)
        return;
    auto* style = new Style();
    // The agent is set before any callback is added, because the handlers reach the properties and
    // the agent's name through it.
    style->mpAgent = agent;
    props->AddKeyCallback(Symbol(kIdlesOnKey), new BoolCallback(style, &IdlesOnChanged));
    // Without persistence, the idle and guide keys are listened to just while a chore animates
    // them; AddAnimatedValue adds those callbacks.
    if (sbPersistentBehavior) {
        props->AddKeyCallback(Symbol(kIdleKey), new StringCallback(style, &IdleChanged));
        props->AddKeyCallback(Symbol(kGuideKey), new StringCallback(style, &GuideChanged));
        for (const char* key : kUserIdleKeys)
            props->AddKeyCallback(Symbol(key), new StringCallback(style, &UserIdleChanged));
    }
    // Stored under the empty symbol, which is also what Find looks up.
    agent->mpNode->AddObjData(style, Symbol());
}

Style* Style::Find(Agent* agent)
{
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<Style>(Symbol()) : nullptr;
}

Style::~Style()
{
    // Done first, while mpAgent is still set: ending a controller writes properties and needs the
    // agent's name. The pointers are cleared at the end.
    if (mpStyleIdleController)
        RemovePlaybackController(mpStyleIdleController.Get());
    if (mpStyleGuideController)
        RemovePlaybackController(mpStyleGuideController.Get());
    if (PropertySet* props = Props()) {
        props->RemoveKeyCallback(Symbol(kIdlesOnKey), BoolCallback(this, &IdlesOnChanged));
        if (sbPersistentBehavior) {
            props->RemoveKeyCallback(Symbol(kIdleKey), StringCallback(this, &IdleChanged));
            props->RemoveKeyCallback(Symbol(kGuideKey), StringCallback(this, &GuideChanged));
            for (const char* key : kUserIdleKeys)
                props->RemoveKeyCallback(Symbol(key), StringCallback(this, &UserIdleChanged));
        }
        // Callbacks given before persistence was turned on.
        props->RemoveAllCallbacksOfOwner(this);
    }
    mStyleGuideName = String();
    mpBaseIdleController = nullptr;
    mpStyleIdleController = nullptr;
    mpStyleGuideController = nullptr;
    mpAgent = nullptr;
}

PropertySet* Style::Props() const
{
    return mpAgent ? mpAgent->GetProps() : nullptr;
}

String Style::AgentName() const
{
    return mpAgent ? mpAgent->GetName() : String();
}

void Style::SetIdleManualControl(bool on)
{
    // Turning manual control off leaves persistence on; that has its own setter.
    sbManualControl = on;
    if (on)
        sbPersistentBehavior = true;
}

void Style::SetStyleIdlesOn(PropertySet* props, bool on)
{
    if (sbManualControl || props == nullptr)
        return;
    props->SetKeyValue<bool>(Symbol(kIdlesOnKey), &on, true);
}

// False means the slot for this key is already taken by a controller. A null value, or one with
// another name, is none of the module's business and returns true.
bool Style::AddAnimatedValue(const Ptr<PlaybackController>& controller, AnimationValueInterfaceBase* value)
{
    if (value == nullptr)
        return true;
    PropertySet* props = Props();
    const bool idle = value->mName == Symbol(kIdleKey);
    const bool guide = value->mName == Symbol(kGuideKey);
    if (!idle && !guide)
        return true;
    Ptr<PlaybackController>& slot = idle ? mpStyleIdleController : mpStyleGuideController;
    if (slot) {
        ConsoleLog(2) << "Style::AddAnimatedValue" << " Warning, > 1 chore with style "
                      << (idle ? "idle" : "guide") << " animation attempted to play on agent: " << AgentName() << "\n";
        return false;
    }
    slot = controller;
    const char* key = idle ? kIdleKey : kGuideKey;
    // An existing value, inherited or own, is kept. The empty string just makes sure there is a
    // key to animate.
    if (props != nullptr && !props->ExistKey(Symbol(key), true)) {
        const String empty("");
        props->SetKeyValue<String>(Symbol(key), &empty, true);
    }
    // Switching the idles on comes before the idle callback is added, so this step starts the base
    // idle through the idles-on key and not a mood.
    if (idle)
        SetStyleIdlesOn(props, true);
    if (!sbPersistentBehavior && props != nullptr) {
        if (idle)
            props->AddKeyCallback(Symbol(kIdleKey), new StringCallback(this, &IdleChanged));
        else
            props->AddKeyCallback(Symbol(kGuideKey), new StringCallback(this, &GuideChanged));
    }
    return true;
}

// Undoes AddAnimatedValue for a controller. The two slots are tested separately, not as either-or,
// since one chore can animate both keys and then fills both with the same controller.
void Style::RemovePlaybackController(PlaybackController* controller)
{
    if (controller == nullptr)
        return;
    PropertySet* props = Props();
    const String empty("");
    if (controller == mpStyleIdleController.Get()) {
        // Taken off before the key is emptied below, so that the emptying doesn't come back as a
        // new idle value.
        if (!sbPersistentBehavior && props != nullptr)
            props->RemoveKeyCallback(Symbol(kIdleKey), StringCallback(this, &IdleChanged));
        ActingPaletteClass::PaletteClassStatus* status = nullptr;
        if (ActingPaletteClass::GetCurrentStatus(AgentName(), status) && status != nullptr) {
            // A mood started inside a classic dialog is that dialog's.
            if (status->mOwnerKey == -1) {
                // Writing false runs the idles-on callback, which fades out the base idle. With
                // persistence on, that callback clears the mood too, so ClearMood is called here
                // just for the other case.
                SetStyleIdlesOn(props, false);
                if (!sbPersistentBehavior) {
                    if (props != nullptr)
                        props->SetKeyValue<String>(Symbol(kIdleKey), &empty, true);
                    ClearMood();
                }
            }
        } else {
            SetStyleIdlesOn(props, false);
            if (!sbPersistentBehavior && props != nullptr)
                props->SetKeyValue<String>(Symbol(kIdleKey), &empty, true);
        }
        mpStyleIdleController = nullptr;
    }
    if (controller == mpStyleGuideController.Get()) {
        if (!sbPersistentBehavior && props != nullptr) {
            props->RemoveKeyCallback(Symbol(kGuideKey), StringCallback(this, &GuideChanged));
            props->SetKeyValue<String>(Symbol(kGuideKey), &empty, true);
        }
        mpStyleGuideController = nullptr;
    }
}

// The mood follows this switch under persistence alone; the base idle follows it in both modes.
void Style::OnStyleIdlesOnChanged(bool on)
{
    if (on) {
        if (sbPersistentBehavior)
            ReapplyStyleIdle();
        StartBaseIdle();
    } else {
        if (sbPersistentBehavior)
            ClearMood();
        StopBaseIdle();
    }
}

void Style::OnStyleGuideChanged(const String& value)
{
    // An animated key can report the same value again and again; without this test each report
    // would restart the mood under persistence.
    if (value == mStyleGuideName)
        return;
    mStyleGuideName = value;
    if (sbPersistentBehavior)
        ReapplyStyleIdle();
}

void Style::ReapplyStyleIdle()
{
    if (!mpAgent)
        return;
    // The 1 asks for the idle to be applied again although its text hasn't changed; a change of
    // the key itself passes 0.
    ProcessIdleVal(ReadString(Props(), kIdleKey), 1);
}

// If the text is the name of a string property, that property's value is used, else the text
// itself. So "User Idle 1" gives whatever that key holds. The result isn't looked up a second
// time.
String Style::ResolveIdleName(const String& text) const
{
    String value;
    PropertySet* props = Props();
    if (props != nullptr && props->GetKeyValue<String>(Symbol(text), &value, true))
        return value;
    return text;
}

// The caller must lower the lock count again when done, as ProcessIdleVal does at its end.
Handle<StyleGuide> Style::GetStyleGuideHandle(const String& name)
{
    Handle<StyleGuide> guide(name);
    if (HandleObjectInfo* record = guide.GetHandleObjectInfo())
        record->ModifyLockCount(1);
    return guide;
}

// Does nothing while the idles are off or no guide name has been set, and this holds for direct
// idles too. A name ending in chore or anm is played directly; other names are looked up as a
// palette class in the guide.
void Style::ProcessIdleVal(const String& value, int reapply)
{
    if (!ReadBool(Props(), kIdlesOnKey) || mStyleGuideName.empty())
        return;
    String name = ResolveIdleName(value);
    const String extension = name.GetExtension();
    if (extension.EqualsNoCase(String("chore")) || extension.EqualsNoCase(String("anm"))) {
        AnimOrChore idle;
        // The extension was compared without regard to case; here it is written in lower case, so
        // "wave.ANM" becomes "wave.anm" before the handle is made from it.
        String exact = name;
        exact.SetExtension(extension.EqualsNoCase(String("chore")) ? String("chore") : String("anm"));
        idle.SetFromString(exact);
        ActingPaletteClass::PlayIdle(AgentName(), idle, reapply != 0, CurrentDialogID());
        return;
    }
    const String guideName = mStyleGuideName + String(".style");
    Handle<StyleGuide> guide = GetStyleGuideHandle(guideName);
    StyleGuide* loaded = guide.Get();
    if (loaded == nullptr) {
        ConsoleLog(0) << "Style::ProcessIdleVal" << " Error, unable to open style guide: " << guideName << "\n";
    } else {
        String group;
        // Splits off the palette group. For "happy (strong)", open is 6 and close is 13, so the
        // group is the 6 characters from 7, "strong"; the rest, "happy ", is trimmed to "happy".
        // Without both brackets the name stays whole and the group empty.
        const size_t open = name.find('(');
        const size_t close = name.find(')');
        if (open != String::npos && close != String::npos) {
            if (close > open)
                group = name.substr(open + 1, close - open - 1);
            String cleaned;
            for (char c : group) {
                if (c != '(' && c != ')')
                    cleaned += c;
            }
            group = cleaned;
            String stripped;
            bool inside = false;
            for (char c : name) {
                if (!inside && c == '(')
                    inside = true;
                else if (inside && c == ')')
                    inside = false;
                else if (!inside)
                    stripped += c;
            }
            name = stripped;
            name.Trim();
        }
        ActingPaletteClass* paletteClass = loaded->FindPaletteClass(name);
        // -1 stands for no particular group. A group that isn't found is logged and the class is
        // still played, with -1.
        int32_t groupID = -1;
        if (paletteClass != nullptr && !group.empty()) {
            if (ActingPaletteGroup* found = paletteClass->FindPaletteGroupByName(group))
                groupID = found->miUniqueID;
            else
                ConsoleLog(0) << "Warning, unable to find group: " << group << " during mood transition\n";
        }
        ActingPaletteClass::PlayPaletteClass(AgentName(), guide, paletteClass, reapply != 0, groupID, CurrentDialogID());
    }
    // Balances the lock taken by GetStyleGuideHandle. It is reached after a failed load as well,
    // while the direct-idle return above comes before the lock is taken.
    if (HandleObjectInfo* record = guide.GetHandleObjectInfo())
        record->ModifyLockCount(-1);
}

void Style::StartBaseIdle()
{
    // One base idle at a time: a second start leaves the running one alone.
    if (mpBaseIdleController || !mpAgent)
        return;
    PropertySet* props = Props();
    AnimOrChore base;
    if (props == nullptr || !props->GetKeyValue<AnimOrChore>(Symbol(kBaseIdleKey), &base, true))
        return;
    const float fade = BaseIdleFadeTime(0.5f);
    // The animation is preferred; the chore is tried when the animation handle is empty or gives
    // no object. With neither, no controller is made.
    if (Animation* animation = base.mhAnim.IsEmpty() ? nullptr : base.mhAnim.Get()) {
        AnimationManager* manager = AnimationManager::Get(*mpAgent);
        if (manager == nullptr)
            return;
        mpBaseIdleController = new PlaybackController();
        mpBaseIdleController->SetLength(animation->mLength);
        mpBaseIdleController->SetPriority(kBaseIdlePriority);
        manager->AddAnimation(mpBaseIdleController.Get(), animation, -1);
        mpBaseIdleController->SetName(Symbol(base.mhAnim.GetObjectName()));
    } else if (Chore* chore = base.mhChore.IsEmpty() ? nullptr : base.mhChore.Get()) {
        // The chore's placeholder role is replaced by this agent, in three spellings because map
        // keys are matched by case.
        Map<String, String> remap;
        for (const char* role : {"default", "Default", "DEFAULT"})
            remap[String(role)] = mpAgent->GetName();
        mpBaseIdleController = new PlaybackController();
        chore->CreateInstance(kBaseIdlePriority, &remap, mpBaseIdleController.Get(), 0, false);
    } else {
        return;
    }
    mpBaseIdleController->Play();
    mpBaseIdleController->FadeIn(fade, 0);
    // Looping keeps the base idle going past its length until StopBaseIdle fades it.
    mpBaseIdleController->mFlags |= ePlaybackLooping;
}

void Style::StopBaseIdle()
{
    if (!mpBaseIdleController)
        return;
    mpBaseIdleController->FadeOut(BaseIdleFadeTime(1.5f), 0);
    // The pointer is dropped as soon as the fade starts, so StartBaseIdle can begin a fresh
    // controller while the old one is still fading.
    mpBaseIdleController = nullptr;
}

// A null class with an empty guide asks for no mood. The dialog id is -1 here, whatever dialog is
// running.
void Style::ClearMood()
{
    ActingPaletteClass::PlayPaletteClass(AgentName(), Handle<StyleGuide>(), nullptr, true, -1, -1);
}
