// Description of a scene's add request, kept by value in an array: its name,
// size and function table only, no members and no operations.
#pragma once

#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "scene/Scene.h"

META_STRUCT_NAME(Scene::AddSceneInfo);

META_DECLARE_BUILDER(Scene::AddSceneInfo);
