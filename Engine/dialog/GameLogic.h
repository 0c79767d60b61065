// The runtime game-logic set: one property set, "runtime_game_logic.prop",
// holding the values the game logic changes while the game runs. It inherits
// its defaults from one parent, the default game-logic set that the engine
// preferences name under "Default Game Logic Properties". Rules read and
// write their keys here. A script can rebind the handle to an agent's set.
//
// Main thread only.
#pragma once

#include "meta/Handle.h"

class PropertySet;

namespace GameLogic {

inline constexpr const char* kRuntimeSetName = "runtime_game_logic.prop";
inline constexpr const char* kDefaultSetKey = "Default Game Logic Properties";

// Engine start-up: binds the handle to "runtime_game_logic.prop" (created
// empty when it cannot be loaded), then makes the preferences' default set
// its only parent; the preference key is added empty when it is missing.
void InitRuntimeGameLogicProps(PropertySet* preferences);
Handle<PropertySet>& GetRuntimeGameLogicProps();
void ReleaseRuntimeGameLogicProps();
// Drops every parent, key and key callback of the bound set.
void ClearRuntimeGameLogicProps();
// Makes defaults the only parent, after clearing the bound set; nothing when
// defaults is the bound set or already in its parent hierarchy.
void SetGameLogicProps(const Handle<PropertySet>& defaults);
// Binds the handle to another set (an agent's).
void SetGameLogicSet(const Handle<PropertySet>& set);

} // namespace GameLogic
