#pragma once

#include <cstdint>

// Connects the rules and the dialog graphs to the engine's start-up and
// shutdown, its preferences and its agents.
void InstallDialogHooks();
// Writes the module property files: the agent-module registry's writer with
// the dialog modules' own writers, whose code sits above the scene layer.
// Answers how many files were written.
int32_t CreateAllModuleProperties();
