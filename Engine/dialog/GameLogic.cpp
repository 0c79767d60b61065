/*
 * Holds the one handle to the set that game logic runs on; start-up binds it and installs its
 * defaults, and clearing and parent changes act on whatever set is bound at that moment.
 */
#include "dialog/GameLogic.h"

#include "core/Symbol.h"
#include "meta/PropertySet.h"

namespace {

Handle<PropertySet>& Bound()
{
    static Handle<PropertySet> sHandle;
    return sHandle;
}

} // namespace

void GameLogic::InitRuntimeGameLogicProps(PropertySet* preferences)
{
    Bound() = PropertySet::GetOrCreateHandle(String(kRuntimeSetName));
    String name;
    if (preferences != nullptr) {
        const Symbol key(kDefaultSetKey);
        if (!preferences->ExistKey(key, true))
            preferences->SetKeyValue<String>(key, &name, true);
        preferences->GetKeyValue<String>(key, &name, true);
    }
    Handle<PropertySet> defaults;
    if (!name.empty())
        defaults = Handle<PropertySet>(name);
    SetGameLogicProps(defaults);
}

Handle<PropertySet>& GameLogic::GetRuntimeGameLogicProps()
{
    return Bound();
}

void GameLogic::ReleaseRuntimeGameLogicProps()
{
    // Only the binding goes; the set's keys and parents are not cleared here.
    Bound() = Handle<PropertySet>();
}

void GameLogic::ClearRuntimeGameLogicProps()
{
    if (PropertySet* set = Bound().Get()) {
        set->ClearParents();
        set->ClearKeys(true);
    }
}

void GameLogic::SetGameLogicProps(const Handle<PropertySet>& defaults)
{
    PropertySet* set = Bound().Get();
    // A parent already inherited returns before the clear, so values changed during play survive;
    // an empty handle does not return here and leaves the bound set cleared, without a parent.
    if (set != nullptr && !defaults.IsEmpty() && (defaults == Bound() || set->IsMyParent(defaults, true)))
        return;
    ClearRuntimeGameLogicProps();
    if (set != nullptr && defaults.Get() != nullptr)
        set->AddParent(defaults, false);
}

void GameLogic::SetGameLogicSet(const Handle<PropertySet>& set)
{
    Bound() = set;
}
