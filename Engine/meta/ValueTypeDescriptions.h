// Descriptions of the math value types: Vector2, Vector3, Quaternion, Polar,
// Transform and Color. Vector2, Vector3, Quaternion and Color are fixed-size:
// a member of theirs is written without a size block, so a Vector3 member is
// its 12 raw bytes.
#pragma once

#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "meta/MetaDescribe.h"

META_TYPE_NAME(Vector2, "class Vector2");
META_TYPE_NAME(Vector3, "class Vector3");
META_TYPE_NAME(Quaternion, "class Quaternion");
META_TYPE_NAME(Polar, "class Polar");
META_TYPE_NAME(Transform, "class Transform");
META_TYPE_NAME(Color, "class Color");

META_DECLARE_BUILDER_WITH_FLAGS(Vector2, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER(Vector3);
META_DECLARE_BUILDER(Quaternion);
META_DECLARE_BUILDER(Polar);
META_DECLARE_BUILDER(Transform);
META_DECLARE_BUILDER(Color);
