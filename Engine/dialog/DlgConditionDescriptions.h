// Descriptions of dialog conditions, condition sets and visibility
// conditions.
#pragma once

#include "dialog/DlgCondition.h"
#include "meta/MetaDescribe.h"

// Gives the dialog condition and visibility types their names in the reflection system and
// declares the builders that describe them. A type added here needs an entry in both groups, the
// names above and the builders below.
META_CLASS_NAME(DlgConditionRule);
META_CLASS_NAME(DlgConditionTime);
META_CLASS_NAME(DlgConditionInput);
META_CLASS_NAME(DlgConditionSet);
META_STRUCT_NAME(DlgDownstreamVisibilityConditions);
META_CLASS_NAME(DlgVisibilityConditions);
META_STRUCT_NAME(DlgVisibilityConditionsOwner);

META_DECLARE_BUILDER(DlgConditionRule);
META_DECLARE_BUILDER(DlgConditionTime);
META_DECLARE_BUILDER(DlgConditionInput);
META_DECLARE_BUILDER(DlgConditionSet);
META_DECLARE_BUILDER(DlgDownstreamVisibilityConditions);
META_DECLARE_BUILDER(DlgVisibilityConditions);
META_DECLARE_BUILDER(DlgVisibilityConditionsOwner);
