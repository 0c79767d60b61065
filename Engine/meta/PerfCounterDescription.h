// Descriptions of the performance counters, so that a counter's child-call
// map is a reflected container like any other.
#pragma once

#include "core/PerfCounter.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaTypeName.h"

#include <functional>

META_CLASS_NAME(PerfCounter);
META_STRUCT_NAME(PerfCounter::ChildCallInfo);
META_TYPE_NAME(PerfCounter*, "class PerfCounter *");

META_DECLARE_BUILDER(PerfCounter);
META_DECLARE_BUILDER(PerfCounter::ChildCallInfo);
// The map's keys: addresses, with no operations of their own.
META_DECLARE_BUILDER_WITH_FLAGS(PerfCounter*, eMetaFlag_ValueType);
