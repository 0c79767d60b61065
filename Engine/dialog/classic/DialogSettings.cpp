#include "dialog/classic/DialogSettings.h"

#include "core/String.h"
#include "core/Symbol.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

const char* const DialogSettings::kItemPlaybackMode = "Default Item Playback Mode";
const char* const DialogSettings::kBranchPersistBGChore = "Default Branch Background Chore Persist Across Jumps";
const char* const DialogSettings::kPostfixSoloItems = "Dialog - Postfix Solo Items";
const char* const DialogSettings::kPostfixTextItems = "Dialog - Postfix Text Items";
const char* const DialogSettings::kCutPasteWarning = "Cut/Paste Between Editors Warning On";
const char* const DialogSettings::kSuppressPostLocWarning = "Suppress post-localization edit warning";
const char* const DialogSettings::kSQLUseOnlyLocalDatabase = "SQL Use Only Local Database";

namespace {

// The engine preferences when they are loaded.
PropertySet* Preferences()
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    HandleObjectInfo* info = cache ? cache->FindCachedObject(String("prefs.prop")) : nullptr;
    return info ? static_cast<PropertySet*>(info->GetObject()) : nullptr;
}

template <class T>
T Read(const char* key, T fallback)
{
    PropertySet* prefs = Preferences();
    T value = fallback;
    if (prefs == nullptr || !prefs->GetKeyValue<T>(Symbol(key), &value, true))
        return fallback;
    return value;
}

} // namespace

bool DialogSettings::GetBool(const char* key, bool fallback)
{
    return Read<bool>(key, fallback);
}

int32_t DialogSettings::GetInt(const char* key, int32_t fallback)
{
    return Read<int32_t>(key, fallback);
}

bool DialogSettings::SQLUseOnlyLocalDatabase()
{
    return GetBool(kSQLUseOnlyLocalDatabase, false);
}
