// AfterEffect: the agent module that gives an agent its after-effect switch,
// "mSelectable", which the agent's mesh reads when it draws the agent. The
// key "Selectable" of "module_after_effect.prop" sets it; the script
// function that sets it directly leaves the key alone, so a later change of
// the key wins again. Main thread only.
#pragma once

#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"

class Agent;

class AfterEffect : public ListNode<AfterEffect, 0> {
public:
    AfterEffect();
    ~AfterEffect();
    // A copy is a new module with the same switch, bound to no agent.
    AfterEffect(const AfterEffect& other) : AfterEffect() { mSelectable = other.mSelectable; }
    AfterEffect& operator=(const AfterEffect&) = delete;

    static LinkedList<AfterEffect, 0>& GetAll();
    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    static void CreateModuleProps(PropertySet& props);
    // The module of an agent, or null.
    static AfterEffect* Find(Agent* agent);

    void Bind(Agent* agent);
    void SetSelectable(bool selectable) { mSelectable = selectable; }
    Agent* GetAgent() const { return mpAgent.Get(); }

    Ptr<Agent> mpAgent;
    bool mSelectable = false;
};

META_CLASS_NAME(AfterEffect);
META_DECLARE_BUILDER(AfterEffect);
