// A property key bound to a setter of one object (a scene, an agent's
// module). The object owns the callback, so removing its callbacks by owner
// finds it; a key holding a value of another type sets nothing.
#pragma once

#include "core/Callback.h"
#include "core/PoolBlocks.h"
#include "core/Symbol.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"

#include <typeinfo>

template <class Owner, class T>
class ModuleKeyCallback : public FunctionBase, public PoolBlocks<ModuleKeyCallback<Owner, T>> {
public:
    using Setter = void (*)(Owner&, const T&);

    ModuleKeyCallback(Owner* owner, Setter setter) : FunctionBase(eCallByValue), mpOwner(owner), mpSetter(setter) {}

    void* GetObject() const override { return mpOwner; }
    bool IsEqual(const FunctionBase* other) const override
    {
        if (other == nullptr || typeid(*other) != typeid(*this))
            return false;
        auto* same = static_cast<const ModuleKeyCallback*>(other);
        return same->mpOwner == mpOwner && same->mpSetter == mpSetter;
    }
    MetaClassDescription* GetArgMetaClassDescription() const override { return MetaClassDescriptionStore<T>::Get(); }
    void Call(void* argument, MetaClassDescription* type) override
    {
        if (argument != nullptr && (type == nullptr || type == MetaClassDescriptionStore<T>::Get()))
            mpSetter(*mpOwner, *static_cast<const T*>(argument));
    }

private:
    Owner* mpOwner;
    Setter mpSetter;
};

// A module object's setter bound to a key of its agent's set.
template <class Owner, class T>
void BindModuleKey(PropertySet& props, Owner* owner, const char* key, void (*setter)(Owner&, const T&))
{
    props.AddKeyCallback(Symbol(key), new ModuleKeyCallback<Owner, T>(owner, setter));
}

// A key of a module set with its default value.
template <class T>
void SetModuleKeyDefault(PropertySet& props, const char* key, const T& value)
{
    props.SetKeyValue<T>(Symbol(key), &value, true);
}
