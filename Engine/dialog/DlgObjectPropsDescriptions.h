// Descriptions of dialog object properties, their group definitions and the
// dialog system settings resource ("dss").
#pragma once

#include "dialog/DlgObjectProps.h"
#include "meta/MetaDescribe.h"

META_CLASS_NAME(DlgObjectProps);
META_CLASS_NAME(DlgObjectPropsOwner);
META_CLASS_NAME(DlgObjectPropsMap);
META_CLASS_NAME(DlgObjectPropsMap::GroupDefinition);
META_CLASS_NAME(DlgSystemSettings);

META_DECLARE_BUILDER(DlgObjectProps);
META_DECLARE_BUILDER(DlgObjectPropsOwner);
META_DECLARE_BUILDER(DlgObjectPropsMap);
META_DECLARE_BUILDER(DlgObjectPropsMap::GroupDefinition);
META_DECLARE_BUILDER(DlgSystemSettings);
