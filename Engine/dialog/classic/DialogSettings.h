// Preference keys of the classic dialog system, read from the engine
// preferences ("prefs.prop" in the object cache) with their parent sets.
#pragma once

#include <cstdint>

namespace DialogSettings {

extern const char* const kItemPlaybackMode;     // "Default Item Playback Mode"
extern const char* const kBranchPersistBGChore; // "Default Branch Background Chore Persist Across Jumps"
extern const char* const kPostfixSoloItems;     // "Dialog - Postfix Solo Items"
extern const char* const kPostfixTextItems;     // "Dialog - Postfix Text Items"
extern const char* const kCutPasteWarning;      // "Cut/Paste Between Editors Warning On"
extern const char* const kSuppressPostLocWarning; // "Suppress post-localization edit warning"
extern const char* const kSQLUseOnlyLocalDatabase; // "SQL Use Only Local Database"

// The key's value, or the fallback when the preferences are not loaded or
// lack the key.
bool GetBool(const char* key, bool fallback);
int32_t GetInt(const char* key, int32_t fallback);

bool SQLUseOnlyLocalDatabase();

} // namespace DialogSettings

// Writes "module_dialog_choice.prop", the dialog-choice agent module's
// defaults, into the game-data directory's module folder: a selectable
// text agent showing "Dialog Choice". False when it was not written.
bool CreateDialogChoiceModuleProps();
