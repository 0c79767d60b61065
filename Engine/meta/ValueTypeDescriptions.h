// Descriptions of the math value types: Vector2, Vector3, Quaternion, Polar,
// Transform, Color, the bounds (BoundingBox, Sphere) and TRange<float>.
// Vector2, Vector3, Quaternion, Color, BoundingBox and TRange<float> are
// fixed-size: a member of theirs is written without a size block, so a
// Vector3 member is its 12 raw bytes; a Sphere member is written in a block.
#pragma once

#include "core/BoundingBox.h"
#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Sphere.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "meta/MetaDescribe.h"
#include "meta/SArrayDescription.h"

META_TYPE_NAME(Vector2, "class Vector2");
META_TYPE_NAME(Vector3, "class Vector3");
META_TYPE_NAME(Quaternion, "class Quaternion");
META_TYPE_NAME(Polar, "class Polar");
META_TYPE_NAME(Transform, "class Transform");
META_TYPE_NAME(Color, "class Color");
META_STRUCT_NAME(BoundingBox);
META_STRUCT_NAME(Sphere);

META_DECLARE_BUILDER_WITH_FLAGS(Vector2, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER(Vector3);
META_DECLARE_BUILDER(Quaternion);
META_DECLARE_BUILDER(Polar);
META_DECLARE_BUILDER(Transform);
META_DECLARE_BUILDER(Color);
META_DECLARE_BUILDER_WITH_FLAGS(BoundingBox, eMetaFlag_NotBlocked);
META_DECLARE_BUILDER(Sphere);
