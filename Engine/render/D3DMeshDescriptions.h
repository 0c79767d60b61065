// Descriptions of the mesh resource ("d3dmesh") and the value types nested in
// it. The mesh and its handle are registered at start-up with the resource
// types.
#pragma once

#include "meta/ContainerDescriptions.h"
#include "meta/DArrayDescription.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/SArrayDescription.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/D3DMesh.h"
#include "render/Z4TextureDescriptions.h"

META_CLASS_NAME(D3DMesh);
META_STRUCT_NAME(BlendMode);
META_CLASS_NAME(D3DMesh::TriangleSet);
META_STRUCT_NAME(D3DMesh::Texture);
META_STRUCT_NAME(D3DMesh::BoneEntry);
META_STRUCT_NAME(D3DMesh::PaletteEntry);
META_STRUCT_NAME(D3DMesh::SkinningEntry);
META_STRUCT_NAME(D3DMesh::VertexAnimation);
META_STRUCT_NAME(D3DMesh::AnimatedVertexEntry);
META_STRUCT_NAME(D3DMesh::AnimatedVertexSubGroupEntry);
META_STRUCT_NAME(D3DMesh::AnimatedVertexGroupEntry);

META_DECLARE_BUILDER(D3DMesh);
META_DECLARE_BUILDER(BlendMode);
META_DECLARE_BUILDER(D3DMesh::TriangleSet);
META_DECLARE_BUILDER(D3DMesh::Texture);
META_DECLARE_BUILDER(D3DMesh::BoneEntry);
META_DECLARE_BUILDER(D3DMesh::PaletteEntry);
META_DECLARE_BUILDER(D3DMesh::SkinningEntry);
META_DECLARE_BUILDER(D3DMesh::VertexAnimation);
META_DECLARE_BUILDER(D3DMesh::AnimatedVertexEntry);
META_DECLARE_BUILDER(D3DMesh::AnimatedVertexSubGroupEntry);
META_DECLARE_BUILDER(D3DMesh::AnimatedVertexGroupEntry);
