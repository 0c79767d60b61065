// Descriptions of the save-game record (extension "save") and its per-agent
// entry.
#pragma once

#include "GameApp/SaveGame.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "meta/ValueTypeDescriptions.h"

META_STRUCT_NAME(SaveGame::AgentInfo);
META_CLASS_NAME(SaveGame);

META_DECLARE_BUILDER(SaveGame::AgentInfo);
META_DECLARE_BUILDER(SaveGame);
