// The style module of an agent: while "Style Idles On" is true it keeps the
// agent's base idle playing at the lowest priority, and it turns the value
// of "Style Idle" into a mood of the agent's style guide (optionally with a
// palette group in parentheses) or into a direct idle animation or chore.
// Chores that animate "Style Idle" or "Style Guide" bring the module to life
// and end it again, unless scripts made its behaviour persistent.
#pragma once

#include "anim/AnimOrChore.h"
#include "anim/PlaybackController.h"
#include "anim/StyleGuide.h"
#include "core/Ptr.h"

class Agent;
class AnimationValueInterfaceBase;
class PropertySet;

class Style {
public:
    static constexpr const char* kModuleName = "module_style.prop";

    Style() = default;
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;
    ~Style();

    static void CreateModuleProps(PropertySet& props);
    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    static Style* Find(Agent* agent);

    static void SetIdleUsePersistentBehavior(bool on) { sbPersistentBehavior = on; }
    // On also makes the behaviour persistent.
    static void SetIdleManualControl(bool on);
    // Sets "Style Idles On" in the set's own keys, unless under manual control.
    static void SetStyleIdlesOn(PropertySet* props, bool on);

    bool AddAnimatedValue(const Ptr<PlaybackController>& controller, AnimationValueInterfaceBase* value);
    void RemovePlaybackController(PlaybackController* controller);
    void ProcessIdleVal(const String& value, int reapply);
    void ReapplyStyleIdle();
    void StartBaseIdle();
    void StopBaseIdle();
    void ClearMood();
    String ResolveIdleName(const String& text) const;
    void OnStyleIdlesOnChanged(bool on);
    void OnStyleIdleChanged(const String& value) { ProcessIdleVal(value, 0); }
    void OnStyleGuideChanged(const String& value);
    void OnUserIdleChanged(const String&) { ReapplyStyleIdle(); }
    // Raises the guide's lock count by one.
    static Handle<StyleGuide> GetStyleGuideHandle(const String& name);

    // Set by the classic dialog system: the running dialog's id, -1 for none.
    static inline int32_t (*spGetCurrentDialogID)() = nullptr;

    static inline bool sbPersistentBehavior = false;
    static inline bool sbManualControl = false;

    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpStyleIdleController;
    Ptr<PlaybackController> mpStyleGuideController;
    Ptr<PlaybackController> mpBaseIdleController;
    String mStyleGuideName;

private:
    PropertySet* Props() const;
    String AgentName() const;
};

META_CLASS_NAME(Style);
