/*
 * Keeps a plain copy of an agent's path settings in step with its property set. An attach function
 * registered at startup makes the object for an agent that takes the module, binds it to the keys
 * and hands it to the node. From then on a key change runs a small setter that writes the matching
 * member, so readers use fields instead of looking up properties.
 */
#include "scene/PathTo.h"

#include "meta/MetaDefaults.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Node.h"

namespace {

const char* const kEnablePathToKey = "Enable Path To (script-enforced)";
const char* const kEnablePathingKey = "Enable Pathing";
const char* const kDistanceTraveledKey = "Distance Traveled";
const char* const kMaxPathLengthKey = "Max Path Length";
const char* const kWalkRadiusKey = "Walk Radius";
const char* const kUseDirectionKey = "Use Direction";

// Exists for its side effect during static initialization; the bool only gives the lambda
// something to initialize.
const bool sRegistered = [] {
    AgentModuleRegistry::SetAttachFunction(AgentModuleRegistry::ePathTo, &PathTo::AttachToAgent);
    return true;
}();

} // namespace

// Copies the settings as they stand. No key callbacks are bound for the copy, so key changes do
// not reach it unless SetAgent is called on it.
PathTo::PathTo(const PathTo& other)
    : mpAgent(other.mpAgent), mEnablePathing(other.mEnablePathing), mDistanceTraveled(other.mDistanceTraveled),
      mMaxPathLength(other.mMaxPathLength), mRadius(other.mRadius), mUseDir(other.mUseDir)
{
}

PathTo::~PathTo()
{
    // The callbacks name this object as their owner and must go before it does, or a later key
    // change would write into a destroyed object.
    if (mpAgent != nullptr)
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->RemoveAllCallbacksOfOwner(this);
    mpAgent = nullptr;
}

void PathTo::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    auto* module = new PathTo();
    // Binding comes before AddObjData, so the members already mirror the keys once Find can return
    // the module.
    module->SetAgent(agent);
    agent->mpNode->AddObjData(module, Symbol());
}

void PathTo::CreateModuleProps(PropertySet& props)
{
    SetModuleKeyDefault(props, kEnablePathToKey, true);
    SetModuleKeyDefault(props, kEnablePathingKey, true);
    SetModuleKeyDefault(props, kDistanceTraveledKey, 0.0f);
    SetModuleKeyDefault(props, kMaxPathLengthKey, 1000.0f);
    SetModuleKeyDefault(props, kWalkRadiusKey, 0.5f);
    SetModuleKeyDefault(props, kUseDirectionKey, Vector3(0.0f, 0.0f, 1.0f));
}

PathTo* PathTo::Find(Agent* agent)
{
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<PathTo>(Symbol()) : nullptr;
}

void PathTo::SetAgent(Ptr<Agent> agent)
{
    mpAgent = agent;
    PropertySet* props = agent != nullptr ? agent->mhProps.Get() : nullptr;
    // Without a property set the agent is still kept, and the members stay as they are.
    if (props == nullptr)
        return;
    BindModuleKey<PathTo, bool>(*props, this, kEnablePathingKey,
                                [](PathTo& p, const bool& v) { p.mEnablePathing = v; });
    BindModuleKey<PathTo, float>(*props, this, kDistanceTraveledKey,
                                 [](PathTo& p, const float& v) { p.mDistanceTraveled = v; });
    BindModuleKey<PathTo, float>(*props, this, kMaxPathLengthKey,
                                 [](PathTo& p, const float& v) { p.mMaxPathLength = v; });
    BindModuleKey<PathTo, float>(*props, this, kWalkRadiusKey, [](PathTo& p, const float& v) { p.mRadius = v; });
    BindModuleKey<PathTo, Vector3>(*props, this, kUseDirectionKey,
                                   [](PathTo& p, const Vector3& v) { p.mUseDir = v; });
    // Binding does not by itself bring over what the keys hold now, so the new callbacks are run
    // once here.
    props->CallKeyCallbacksOfOwner(this, true);
}

META_DEFINE_BUILDER(PathTo)
{
    description.mpVTable = nullptr;
    MetaMemberList members(description);
    META_MEMBER(members, PathTo, mEnablePathing, 0);
    META_MEMBER(members, PathTo, mDistanceTraveled, 0);
    META_MEMBER(members, PathTo, mMaxPathLength, 0);
    META_MEMBER(members, PathTo, mRadius, 0);
    META_MEMBER(members, PathTo, mUseDir, 0);
}
