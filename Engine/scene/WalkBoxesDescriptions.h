// Descriptions of the walk-box resource ("wbox") and its records. The walk
// boxes and their handle are registered at start-up with the resource types.
#pragma once

#include "meta/ContainerDescriptions.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/SArrayDescription.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/WalkBoxes.h"

META_CLASS_NAME(WalkBoxes);
META_STRUCT_NAME(WalkBoxes::Vert);
META_STRUCT_NAME(WalkBoxes::Edge);
META_STRUCT_NAME(WalkBoxes::Tri);
META_STRUCT_NAME(WalkBoxes::Quad);

META_DECLARE_BUILDER(WalkBoxes);
META_DECLARE_BUILDER(WalkBoxes::Vert);
META_DECLARE_BUILDER(WalkBoxes::Edge);
META_DECLARE_BUILDER(WalkBoxes::Tri);
META_DECLARE_BUILDER(WalkBoxes::Quad);
