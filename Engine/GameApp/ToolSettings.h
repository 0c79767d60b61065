// The tool settings file "tool_sql.prop" in the tool directory's
// "Preferences" folder: one key, "SQL Use Only Local Database" (bool), that
// the language and classic-dialog resources read from the preferences.
#pragma once

class ToolSettings {
public:
    // Writes a fresh file holding the key set to true. Nothing in the engine
    // calls it; a missing key reads as false.
    static void WriteDefaults();
};
