/*
 * Reads typed values from the engine preferences by key and writes the property file of the
 * dialog-choice module. The getters go through one template that finds the preferences in the
 * object cache anew on each call, so no pointer to them is held between reads. The file writer is
 * independent of the getters: it fills a temporary property set and hands it to the property file
 * writer.
 */
#include "dialog/classic/DialogSettings.h"

#include "core/String.h"
#include "core/Symbol.h"
#include "filesys/FileSysBase.h"
#include "lang/PropertyFileWriter.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "render/Font.h"

// These strings are the lookup keys themselves. A changed spelling no longer matches the stored
// value, and the getters then return the fallback without any message.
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
    // The fallback itself is returned here rather than value, so the result does not depend on
    // what a failed lookup leaves in value.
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

bool CreateDialogChoiceModuleProps()
{
    FileSysBase* fileSys = FileSysBase::Get();
    if (fileSys == nullptr)
        return false;
    const String name("module_dialog_choice.prop");
    PropertySet set;
    // Named only: the parents need not load while the file is written.
    set.mParentList.push_back(Handle<PropertySet>(String("module_selectable.prop")));
    set.mParentList.push_back(Handle<PropertySet>(String("module_text.prop")));
    const bool selectable = true;
    const Handle<Font> font(String("Comic Sans MS_12.font"));
    const String text("Dialog Choice");
    set.SetKeyValue<bool>(Symbol("Game Selectable"), &selectable, true);
    set.SetKeyValue<Handle<Font>>(Symbol("Text Font"), &font, true);
    set.SetKeyValue<String>(Symbol("Text String"), &text, true);
    // No separator is added before "Properties", so the directory path must already end in one.
    return WritePropertySetFile(
        name, fileSys->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory) + "Properties\\Modules\\" + name, set);
}
