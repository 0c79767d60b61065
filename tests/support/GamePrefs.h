// Test support: the game's preferences and the actor map they name, for tests
// of what reads them. Preferences are a cached "prefs.prop" answered through
// the preferences hook; the fixture clears the hook in its tear-down.
#pragma once

#include "anim/ActorAgentMapper.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

#include <initializer_list>
#include <utility>

namespace GamePrefs {

// A new empty set, cached as "prefs.prop" and made the game's preferences.
inline PropertySet* Install(ObjCacheMgr& cache)
{
    static HandleObjectInfo* sRecord = nullptr;
    auto* prefs = new PropertySet();
    sRecord = cache.AddCachedObject<PropertySet>("prefs.prop", prefs);
    ObjCacheMgr::GetHooks().mpGetPreferencesRecord = [] { return sRecord; };
    return prefs;
}

// Names "_actors.aam" in the preferences and caches that map, each actor
// mapped to its agent.
inline ActorAgentMapper* AddActorMap(ObjCacheMgr& cache, PropertySet& prefs,
                                     std::initializer_list<std::pair<const char*, const char*>> actorsToAgents)
{
    const String mapName("_actors.aam");
    prefs.SetKeyValue<String>(Symbol(ActorAgentMapper::kPreferenceKey), &mapName, true);
    auto* mapper = new ActorAgentMapper();
    for (const auto& [actor, agent] : actorsToAgents) {
        const String value(agent);
        mapper->mActorAgentMap.SetKeyValue<String>(Symbol(actor), &value, true);
    }
    cache.AddCachedObject<ActorAgentMapper>("_actors.aam", mapper);
    return mapper;
}

} // namespace GamePrefs
