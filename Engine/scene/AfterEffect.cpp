#include "scene/AfterEffect.h"

#include "meta/MetaDefaults.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"

#include <typeinfo>

namespace {

const Symbol kSelectableKey("Selectable");

class SelectableKeyCallback : public FunctionBase {
public:
    explicit SelectableKeyCallback(AfterEffect* module) : FunctionBase(eCallByValue), mpModule(module) {}

    void* GetObject() const override { return mpModule; }
    bool IsEqual(const FunctionBase* other) const override
    {
        return other != nullptr && typeid(*other) == typeid(*this) &&
               static_cast<const SelectableKeyCallback*>(other)->mpModule == mpModule;
    }
    MetaClassDescription* GetArgMetaClassDescription() const override
    {
        return MetaClassDescriptionStore<bool>::Get();
    }
    void Call(void* argument, MetaClassDescription* type) override
    {
        if (argument != nullptr && (type == nullptr || type == MetaClassDescriptionStore<bool>::Get()))
            mpModule->SetSelectable(*static_cast<const bool*>(argument));
    }

private:
    AfterEffect* mpModule;
};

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
    if (mpAgent) {
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->RemoveAllCallbacksOfOwner(this);
    }
    GetAll().Remove(this);
    mpAgent = nullptr;
}

void AfterEffect::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!agent || agent->mpNode == nullptr)
        return;
    PropertySet* props = agent->mhProps.Get();
    if (props == nullptr || !AgentModuleRegistry::DerivesFromModule(*props, moduleProps))
        return;
    AfterEffect* module = new AfterEffect();
    module->Bind(agent.Get());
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
    props->AddKeyCallback(kSelectableKey, new SelectableKeyCallback(this));
    props->CallKeyCallbacksOfOwner(this, true);
}

META_DEFINE_BUILDER(AfterEffect)
{
    description.mpVTable = MetaObjectFunctions<AfterEffect>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, AfterEffect, mSelectable, 0);
}
