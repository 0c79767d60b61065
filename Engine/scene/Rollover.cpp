/*
 * Puts a Rollover module on an agent's node and keeps the module's cursor property set in step
 * with the agent's properties. AttachToAgent makes the module, Bind subscribes it to the cursor
 * key, and Find reads it back from the node. The destructor ends the subscription.
 */
#include "scene/Rollover.h"

#include "core/Color.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/D3DMeshDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/ModuleKeyCallback.h"

namespace RolloverKeys {
const Symbol kCursorProps("Rollover Cursor Props");
const Symbol kMesh("Rollover Mesh");
const Symbol kText("Rollover Text");
const Symbol kTextColor("Rollover Text Color");
const Symbol kTextBackgroundColor("Rollover Text Background Color");
} // namespace RolloverKeys

using namespace RolloverKeys;

Rollover::~Rollover()
{
    // The callback made in Bind holds a raw pointer to this module and must go first. Removal is
    // by owner, so destroying a copy leaves the original's callback in place.
    if (mpAgent) {
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->RemoveAllCallbacksOfOwner(this);
    }
    mpAgent = nullptr;
}

void Rollover::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    Rollover* module = new Rollover();
    module->Bind(agent.Get());
    // Stored under the empty symbol, which is the key Find asks for.
    agent->mpNode->AddObjData(module, Symbol());
}

void Rollover::CreateModuleProps(PropertySet& props)
{
    const Handle<PropertySet> noProps;
    const Handle<D3DMesh> noMesh;
    const String noText("");
    const Color black(0.0f, 0.0f, 0.0f, 1.0f);
    props.SetKeyValue<Handle<PropertySet>>(kCursorProps, &noProps, true);
    props.SetKeyValue<Handle<D3DMesh>>(kMesh, &noMesh, true);
    props.SetKeyValue<String>(kText, &noText, true);
    props.SetKeyValue<Color>(kTextColor, &black, true);
    props.SetKeyValue<Color>(kTextBackgroundColor, &black, true);
}

Rollover* Rollover::Find(Agent* agent)
{
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<Rollover>(Symbol()) : nullptr;
}

void Rollover::Bind(Agent* agent)
{
    mpAgent = agent;
    PropertySet* props = agent != nullptr ? agent->mhProps.Get() : nullptr;
    if (props == nullptr)
        return;
    props->AddKeyCallback(kCursorProps,
                          new ModuleKeyCallback<Rollover, Handle<PropertySet>>(
                              this, [](Rollover& r, const Handle<PropertySet>& h) { r.SetCursorProps(h); }));
    // Runs the new callback once, so mhCursorProps already holds the agent's current value when
    // the load check below looks at it.
    props->CallKeyCallbacksOfOwner(this, true);
    // Loaded now, so the set is ready when a cursor rolls on.
    if (HandleObjectInfo* record = mhCursorProps.GetHandleObjectInfo(); record != nullptr && !mhCursorProps.IsLoaded())
        record->Load();
}

META_DEFINE_BUILDER(Rollover)
{
    description.mpVTable = MetaObjectFunctions<Rollover>::Table();
}
