// A set of text filters, registered at start-up so that stored values of it
// are found by their type's name.
#pragma once

#include "core/Set.h"
#include "core/String.h"
#include "meta/MetaDescribe.h"

struct StringFilter {
    Set<String> mFilterStrings;
};

META_STRUCT_NAME(StringFilter);
META_DECLARE_BUILDER(StringFilter);
