// Which of the two dialog systems a game uses (the classic one, version 1,
// or the graph dialog system, version 2), read once per engine start from
// "dialog_system_info.prop"; the blocking default of new Script nodes; and
// the node-kind keywords scripts name node kinds by.
//
// Main thread only.
#pragma once

#include "core/String.h"

#include <cstdint>

namespace DlgSystem {

inline constexpr const char* kInfoFileName = "dialog_system_info.prop";
inline constexpr const char* kVersionKey = "Dialog System Version";
// What DlgNodeTypeFromName answers for a text that names no node kind.
inline constexpr int32_t kNoNodeType = 19;

// Engine start-up: the version counts as not read yet.
void ResetVersion();
// Reads the version on the first call after a reset; then the kept value.
bool IsDlg20SystemEnabled();
// Version 2 once enabled stays until the next reset; disabling it is
// refused with a message.
void EnableDlg20System(bool enable);

// The preference "Dialog Debugging Mode": kept, read by nothing else.
void SetDebuggingMode(bool on);
bool IsDebuggingMode();

void SetScriptNodeBlockingDefault(bool blocking);
bool GetScriptNodeBlockingDefault();

// The node kind id of a keyword (any letter case), kNoNodeType for others.
int32_t DlgNodeTypeFromName(const String& name);

// What the switch asks of the engine, filled in at start-up.
struct Services {
    // GameEngine::ApplySystemLanguage, run again when version 2 is enabled.
    void (*mpApplySystemLanguage)() = nullptr;

    static Services& Get();
};

} // namespace DlgSystem
