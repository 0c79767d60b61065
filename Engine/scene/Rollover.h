// Rollover: the agent module that makes an agent something the cursor
// reacts to. While a cursor is over the agent it either calls the script's
// roll-on function or takes its look from "Rollover Cursor Props" (Cursor).
// The module's mesh, text and text-colour keys are read by the rollover
// script functions. Main thread only.
#pragma once

#include "core/Ptr.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"

class Agent;

class Rollover {
public:
    Rollover() = default;
    ~Rollover();
    // A copy shares the agent (without its key callback) and takes its own
    // lock on the property set.
    Rollover(const Rollover& other) : mpAgent(other.mpAgent), mhCursorProps(other.mhCursorProps) {}
    Rollover& operator=(const Rollover&) = delete;

    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    static void CreateModuleProps(PropertySet& props);
    static Rollover* Find(Agent* agent);

    void Bind(Agent* agent);
    void SetCursorProps(const Handle<PropertySet>& props) { mhCursorProps = props; }
    const Handle<PropertySet>& GetCursorProps() const { return mhCursorProps; }

    Ptr<Agent> mpAgent;
    HandleLock<PropertySet> mhCursorProps;
};

namespace RolloverKeys {
extern const Symbol kCursorProps;
extern const Symbol kMesh;
extern const Symbol kText;
extern const Symbol kTextColor;
extern const Symbol kTextBackgroundColor;
} // namespace RolloverKeys

META_CLASS_NAME(Rollover);
META_DECLARE_BUILDER(Rollover);
