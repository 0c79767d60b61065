// State keys of dialog nodes and children.
#include "dialog/DlgStatePropKeyOwner.h"

#include "meta/PropertySet.h"

void DlgStatePropKeyOwner::RegisterStateKey(const DlgObjID& owner, int32_t key, const String& name)
{
    // The first registration wins, so instance state already saved under the old Symbol stays
    // reachable.
    if (mStateKeys.find(key) != mStateKeys.end())
        return;
    Symbol symbol = owner.mID;
    symbol.Concat(name.c_str());
    mStateKeys[key] = symbol;
}

Symbol DlgStatePropKeyOwner::GetStateKey(int32_t key) const
{
    auto found = mStateKeys.find(key);
    return found != mStateKeys.end() ? found->second : Symbol();
}

void DlgStatePropKeyOwner::RemoveStateKeys(PropertySet& set) const
{
    // The keys stay registered in the owner; only their values leave the set.
    for (const auto& entry : mStateKeys)
        set.RemoveKey(entry.second);
}
