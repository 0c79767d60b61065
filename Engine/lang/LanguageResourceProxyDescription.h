// Description of a language resource's cached texts, kept by value in a map:
// its name, size and function table only, no members and no operations.
#pragma once

#include "lang/LanguageResourceProxy.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"

META_STRUCT_NAME(LanguageResourceProxy::ModRes);

META_DECLARE_BUILDER(LanguageResourceProxy::ModRes);
