// Description of Rect: four 32-bit members written without size blocks.
#pragma once

#include "core/Rect.h"
#include "meta/MetaDescribe.h"

META_TYPE_NAME(Rect, "class Rect");
META_DECLARE_BUILDER_WITH_FLAGS(Rect, eMetaFlag_NotBlocked);
