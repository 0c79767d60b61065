// Descriptions of the project language databases: the localization tag and
// registry, lines with their variants, line references, the database
// ("landb"), the language register ("lanreg"), and the records of the game
// language database ("langres") and the database itself ("langdb"), and the
// lookup map of lines to dialog graphs ("llm"). The resource types a line names are described by name and
// extension only.
#pragma once

#include "lang/DialogInstanceID.h"
#include "lang/LanguageDB.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageLookupMap.h"
#include "lang/LanguageRegister.h"
#include "lang/LanguageResource.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "meta/SArrayDescription.h"
#include "meta/UIDDescriptions.h"

META_CLASS_NAME(LocalizeInfo);
META_CLASS_NAME(LocalizationRegistry);
META_CLASS_NAME(LanguageResLocal);
META_CLASS_NAME(LanguageRes);
META_CLASS_NAME(LanguageResProxy);
META_CLASS_NAME(ProjectDatabaseIDPair);
META_CLASS_NAME(LanguageDB);
META_CLASS_NAME(LanguageRegister);
META_CLASS_NAME(LanguageResource);
META_CLASS_NAME(LanguageDatabase);
META_CLASS_NAME(LanguageLookupMap);
META_TYPE_NAME(LanguageLookupMap::DlgIDSet, "class LanguageLookupMap::DlgIDSet");
META_TYPE_NAME(DialogInstanceID, "struct DialogInstance::InstanceID");

META_DECLARE_BUILDER(LocalizeInfo);
META_DECLARE_BUILDER(LocalizationRegistry);
META_DECLARE_BUILDER(LanguageResLocal);
META_DECLARE_BUILDER(LanguageRes);
META_DECLARE_BUILDER(LanguageResProxy);
META_DECLARE_BUILDER(ProjectDatabaseIDPair);
META_DECLARE_BUILDER(DialogInstanceID);
META_DECLARE_BUILDER(LanguageDB);
META_DECLARE_BUILDER(LanguageRegister);
META_DECLARE_BUILDER(LanguageResource);
META_DECLARE_BUILDER(LanguageDatabase);
META_DECLARE_BUILDER(LanguageLookupMap);
META_DECLARE_BUILDER(LanguageLookupMap::DlgIDSet);
