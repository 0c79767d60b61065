// Trigger: the agent module that turns a selectable agent into a region.
// Once per frame every enabled trigger tests its box against the boxes of
// the other selectable agents of its scene (or of one named agent) and calls
// a script function when one enters or leaves it: the names it is given, or
// "<agent>Entered<trigger>" / "<agent>Exited<trigger>". Missing functions
// are skipped silently. Main thread only.
#pragma once

#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"

#include <vector>

class Agent;
class Selectable;

class Trigger : public ListNode<Trigger, 0> {
public:
    Trigger();
    ~Trigger();
    // A copy is a new module with the same settings, bound to no agent and
    // with nobody inside.
    Trigger(const Trigger& other);
    Trigger& operator=(const Trigger&) = delete;

    static LinkedList<Trigger, 0>& GetAll();
    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    static void CreateModuleProps(PropertySet& props);
    static Trigger* Find(Agent* agent);

    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }

    // Once per frame (the frame loop).
    static void UpdateAll();
    // The agent's selectable leaves every other trigger without a call.
    static void RemoveAgent(Agent* agent);
    // A selectable being destroyed leaves every trigger without a call.
    static void ForgetSelectable(Selectable* selectable);
    // Every trigger forgets who is inside (all scenes closing).
    static void ClearAll();

    bool IsInside(const Selectable* selectable) const;

    // ---- Key setters ----
    void SetEnteredCallback(const String& name) { mEnteredCallback = name; }
    void SetExitedCallback(const String& name) { mExitedCallback = name; }
    void SetTargetName(const String& name) { mTargetName = name; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }

    Ptr<Agent> mpAgent;
    std::vector<Selectable*> mInside;
    String mEnteredCallback;
    String mExitedCallback;
    String mTargetName;
    bool mbEnabled = true;

private:
    void Update();
    void TestSelectable(Selectable* own, Selectable* other);
    void CallEnteredExited(Selectable* other, bool entered);
    void Forget(const Selectable* selectable);
};

META_CLASS_NAME(Trigger);
META_DECLARE_BUILDER(Trigger);
