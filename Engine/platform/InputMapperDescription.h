// Descriptions of the input mapper resource ("imap") and its mappings: the
// mapper serializes its name and its mappings, each mapping its input code,
// event, function name and controller override.
#pragma once

#include "meta/ContainerDescriptions.h"
#include "platform/InputDescriptions.h"
#include "meta/MetaDescribe.h"
#include "platform/InputMapper.h"

META_STRUCT_NAME(InputMapper::EventMapping);

META_DECLARE_BUILDER(InputMapper);
META_DECLARE_BUILDER(InputMapper::EventMapping);
