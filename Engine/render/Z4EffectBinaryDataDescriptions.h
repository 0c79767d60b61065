// Descriptions of the compiled effect data and the render-state records it
// stores: the three data layers, the pass and sampler records, the packed
// render-state block, the vertex declaration and the byte buffer. The
// render-state block and the Direct3D 9 data are registered at start-up; the
// rest on first use.
#pragma once

#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "meta/SArrayDescription.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/Z4EffectBinaryData.h"
#include "render/Z4TextureDescriptions.h"

META_CLASS_NAME(BinaryBuffer);
META_STRUCT_NAME(Z4VertexDeclaration);
META_CLASS_NAME(Z4RenderStateBlock);
META_CLASS_NAME(Z4EffectBinaryData);
META_CLASS_NAME(Z4EffectBinaryDataCg);
META_CLASS_NAME(Z4EffectBinaryDataHlsl_D3D);
META_STRUCT_NAME(Z4EffectBinaryDataCg::Pass);
META_STRUCT_NAME(Z4EffectBinaryDataCg::SamplerState);
META_STRUCT_NAME(Z4EffectBinaryDataCg::ParameterLocation);
META_STRUCT_NAME(Z4EffectBinaryDataCg::ConstAssignment);

META_DECLARE_BUILDER(BinaryBuffer);
META_DECLARE_BUILDER(Z4VertexDeclaration);
META_DECLARE_BUILDER(Z4RenderStateBlock);
META_DECLARE_BUILDER(Z4EffectBinaryData);
META_DECLARE_BUILDER(Z4EffectBinaryDataCg);
META_DECLARE_BUILDER(Z4EffectBinaryDataHlsl_D3D);
META_DECLARE_BUILDER(Z4EffectBinaryDataCg::Pass);
META_DECLARE_BUILDER(Z4EffectBinaryDataCg::SamplerState);
META_DECLARE_BUILDER(Z4EffectBinaryDataCg::ParameterLocation);
META_DECLARE_BUILDER(Z4EffectBinaryDataCg::ConstAssignment);
