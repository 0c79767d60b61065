/*
 * Gives an agent an after-effect module and keeps its switch in step with a property key.
 * AttachToAgent creates the module, Bind registers a callback on the agent's properties, and the
 * agent's node holds the module, where Find looks it up. Living modules are also linked in one
 * global list.
 */
#include "scene/AfterEffect.h"

#include "meta/MetaDefaults.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/ModuleKeyCallback.h"

namespace {

const Symbol kSelectableKey("Selectable");

} // namespace

LinkedList<AfterEffect, 0>& AfterEffect::GetAll()
{
    static LinkedList<AfterEffect, 0> sList;
    return sList;
}

AfterEffect::AfterEffect()
{
    GetAll().Insert(nullptr, this);
}

AfterEffect::~AfterEffect()
{
    // The callbacks point at this module, so they must be removed while mpAgent still leads to the
    // property set.
    if (mpAgent) {
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->RemoveAllCallbacksOfOwner(this);
    }
    GetAll().Remove(this);
    mpAgent = nullptr;
}

void AfterEffect::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    AfterEffect* module = new AfterEffect();
    module->Bind(agent.Get());
    // Stored under the empty Symbol, the same name Find asks for; the two must stay alike.
    agent->mpNode->AddObjData(module, Symbol());
}

void AfterEffect::CreateModuleProps(PropertySet& props)
{
    const bool off = false;
    props.SetKeyValue<bool>(kSelectableKey, &off, true);
}

AfterEffect* AfterEffect::Find(Agent* agent)
{
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<AfterEffect>(Symbol()) : nullptr;
}

void AfterEffect::Bind(Agent* agent)
{
    mpAgent = agent;
    PropertySet* props = agent != nullptr ? agent->mhProps.Get() : nullptr;
    if (props == nullptr)
        return;
    props->AddKeyCallback(kSelectableKey, new ModuleKeyCallback<AfterEffect, bool>(
                                              this, [](AfterEffect& module, const bool& b) { module.SetSelectable(b); }));
    // Registering alone leaves mSelectable at its default, so the callback is run once for the
    // key's present value.
    props->CallKeyCallbacksOfOwner(this, true);
}

META_DEFINE_BUILDER(AfterEffect)
{
    description.mpVTable = MetaObjectFunctions<AfterEffect>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, AfterEffect, mSelectable, 0);
}
