// Descriptions of the vertex and index buffers as mesh files store them: the
// members before each buffer's data.
#pragma once

#include "meta/MetaDescribe.h"
#include "meta/SArrayDescription.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/Z4IndexBuffer.h"
#include "render/Z4VertexBuffer.h"

META_STRUCT_NAME(Z4VertexComponent);
META_CLASS_NAME(Z4VertexBuffer);
META_CLASS_NAME(Z4IndexBuffer);

META_DECLARE_BUILDER(Z4VertexComponent);
META_DECLARE_BUILDER(Z4VertexBuffer);
META_DECLARE_BUILDER(Z4IndexBuffer);
