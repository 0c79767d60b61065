// Descriptions of the mesh render object's per-agent records that arrays
// hold: the light-group instance and the triangle-set instance have no
// members, only their size and their creation, copy and destruction, so
// that arrays of them can grow, copy and store themselves (a count, then
// nothing per element). The arrays DCArray<LightGroupInstance> and
// DCArray<RenderObject_Mesh::TriangleSetInstance> are described here too.
#pragma once

#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "render/LightGroup.h"
#include "scene/RenderObject_Mesh.h"

META_CLASS_NAME(LightGroupInstance);
META_STRUCT_NAME(RenderObject_Mesh::TriangleSetInstance);
META_DECLARE_BUILDER(LightGroupInstance);
META_DECLARE_BUILDER(RenderObject_Mesh::TriangleSetInstance);
