// Description of a save game's per-agent record. The save-game record itself
// (extension "save") is described by the application shell.
#pragma once

#include "GameApp/SaveGame.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "meta/ValueTypeDescriptions.h"

META_STRUCT_NAME(SaveGame::AgentInfo);

META_DECLARE_BUILDER(SaveGame::AgentInfo);
