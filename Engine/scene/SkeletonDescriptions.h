// Descriptions of the skeleton resource ("skl"), its joint entries and their
// constraints, and the skeleton instance with its node data. The skeleton and
// its handle are registered at start-up with the resource types.
#pragma once

#include "meta/ContainerDescriptions.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/PointerDescriptions.h"
#include "meta/SArrayDescription.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Skeleton.h"

META_STRUCT_NAME(BoneContraints);
META_CLASS_NAME(Skeleton);
META_STRUCT_NAME(Skeleton::Entry);
META_CLASS_NAME(SklNodeData);
META_CLASS_NAME(SkeletonInstance);

META_DECLARE_BUILDER(BoneContraints);
META_DECLARE_BUILDER(Skeleton);
META_DECLARE_BUILDER(Skeleton::Entry);
META_DECLARE_BUILDER(SklNodeData);
META_DECLARE_BUILDER(SkeletonInstance);
