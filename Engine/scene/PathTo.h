// PathTo: the path-to agent module, the agent's path-following settings.
// The keys live in the agent's property set; the object mirrors them into
// its members through key callbacks and sits in the agent node's object
// data under the empty name, where the path mover and the use-position
// query find it. Main thread only.
#pragma once

#include "core/Ptr.h"
#include "core/Vector.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"

class Agent;
class PropertySet;

class PathTo {
public:
    PathTo() = default;
    PathTo(const PathTo& other);
    PathTo& operator=(const PathTo&) = delete;
    ~PathTo();

    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    // The keys of "module_path_to.prop" with their defaults, in file order.
    static void CreateModuleProps(PropertySet& props);
    // The agent's module; null when it has none.
    static PathTo* Find(Agent* agent);

    void SetAgent(Ptr<Agent> agent);

    Ptr<Agent> mpAgent;
    bool mEnablePathing = true;
    float mDistanceTraveled = 0.0f;
    float mMaxPathLength = 1000.0f;
    float mRadius = 0.0f;
    Vector3 mUseDir;
};

META_CLASS_NAME(PathTo);
META_DECLARE_BUILDER(PathTo);
