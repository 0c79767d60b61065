// Descriptions of the input records: the queued raw event with its filter
// array of mappers, and the platform mapper's code pairs.
#pragma once

#include "meta/ContainerDescriptions.h"
#include "meta/DArrayDescription.h"
#include "meta/MetaDescribe.h"
#include "meta/PointerDescriptions.h"
#include "platform/InputMapper.h"
#include "platform/PlatformInputMapper.h"

META_CLASS_NAME(InputMapper);
META_STRUCT_NAME(InputMapper::RawEvent);
META_STRUCT_NAME(PlatformInputMapper::EventMapping);

META_DECLARE_BUILDER(InputMapper::RawEvent);
META_DECLARE_BUILDER(PlatformInputMapper::EventMapping);
