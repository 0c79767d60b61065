// Descriptions of rules: the "rules" resource, its rules, their logic groups
// and logic items, and the containers they are stored in.
#pragma once

#include "dialog/Rule.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "meta/PointerDescriptions.h"

META_CLASS_NAME(Rules);
META_CLASS_NAME(Rule);
META_CLASS_NAME(LogicGroup);
META_CLASS_NAME(LogicGroup::LogicItem);

META_DECLARE_BUILDER(Rules);
// 0x800: a script proxy of a rule is released after each push; 0x4 carried.
META_DECLARE_BUILDER_WITH_FLAGS(Rule, 0x804);
META_DECLARE_BUILDER(LogicGroup);
META_DECLARE_BUILDER(LogicGroup::LogicItem);
