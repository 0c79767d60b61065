#pragma once

// Connects the rules and the dialog graphs to the engine's start-up and
// shutdown, its preferences and its agents.
void InstallDialogHooks();
