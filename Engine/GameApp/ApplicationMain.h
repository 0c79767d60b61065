// The application main: the restart loop around the engine. Each cycle brings
// the engine up, names the boot script, runs the engine routine and shuts the
// engine down; a reset requested during the cycle starts the next one in the
// same process.
#pragma once

// The boot script every cycle names.
inline constexpr const char* kBootScriptName = "_boot.lua";

// The process's exit code: the result of the last cycle's engine routine.
// The entry's other arguments of the original system are not used here.
int ApplicationMain(const char* commandLine);
