// The script host's side of the input mapper: the calls of mapped functions
// and handler tables with their event table.
#pragma once

namespace ScriptInput {
// Gives the input mapper its script calls.
void InstallHooks();
// Lets go of every handler table's reference (before the state closes).
void Shutdown();
} // namespace ScriptInput
