// Descriptions of the language resource proxy (its id alone is stored) and of
// a language resource's cached texts, kept by value in a map: its name, size
// and function table only, no members and no operations.
#pragma once

#include "lang/LanguageResourceProxy.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"

META_CLASS_NAME(LanguageResourceProxy);
META_STRUCT_NAME(LanguageResourceProxy::ModRes);

META_DECLARE_BUILDER(LanguageResourceProxy);
META_DECLARE_BUILDER(LanguageResourceProxy::ModRes);
