// Descriptions of the texture resource (extension "d3dtx") and its two member
// records. The texture, its handle, the array of its handles and the
// sampler-state block are registered at start-up.
#pragma once

#include "meta/Flags.h"
#include "meta/MetaDescribe.h"
#include "meta/PointerDescriptions.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/Z4Texture.h"

META_CLASS_NAME(Z4Texture);
META_STRUCT_NAME(ToolProps);
META_CLASS_NAME(Z4SamplerStateBlock);

META_DECLARE_BUILDER(Z4Texture);
META_DECLARE_BUILDER(ToolProps);
META_DECLARE_BUILDER(Z4SamplerStateBlock);
