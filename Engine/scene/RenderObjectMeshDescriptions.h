// Descriptions of the mesh render object and of the per-agent records that
// its arrays hold. The object is described but never made or copied through
// its description: its module code makes it. The texture, vertex-animation,
// light-group and triangle-set instances have no members, only their size
// and their creation, copy and destruction, so that arrays of them grow, copy
// and store themselves (a count, then nothing per element); the arrays are
// described as DCArray<T> over the object's vectors.
#pragma once

#include "meta/MetaDescribe.h"
#include "meta/VectorContainerDescriptions.h"
#include "render/LightGroup.h"
#include "scene/RenderObject_Mesh.h"

META_CLASS_NAME(RenderObject_Mesh);
META_CLASS_NAME(LightGroupInstance);
META_CLASS_NAME(RenderObject_Mesh::TextureInstance);
META_STRUCT_NAME(RenderObject_Mesh::VertexAnimationInstance);
META_STRUCT_NAME(RenderObject_Mesh::TriangleSetInstance);
META_DECLARE_BUILDER(RenderObject_Mesh);
META_DECLARE_BUILDER(LightGroupInstance);
META_DECLARE_BUILDER(RenderObject_Mesh::TextureInstance);
META_DECLARE_BUILDER(RenderObject_Mesh::VertexAnimationInstance);
META_DECLARE_BUILDER(RenderObject_Mesh::TriangleSetInstance);
