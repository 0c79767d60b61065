// Where the engine's log text leaves the process. The debug output is the
// debugger channel of the platform; here it is standard output. The error
// output is standard error, for leveled messages meant for whoever runs the
// engine from a terminal.
#pragma once

namespace OS {

// A null text writes nothing.
void DebugOutput(const char* text);
void ErrorOutput(const char* text);

// printf-style ("C" locale) into a 1024-byte buffer, then DebugOutput; longer
// output is cut to 1023 characters.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The highest level of log line copied to the standard streams: the whole
// number in ENGINE_CONSOLE_LEVEL, else 1 (ordinary messages and warnings;
// the caches' and loaders' reports are level 2 and above). Read once.
int ConsoleEchoLevel();
// Replaces it for the rest of the process (tests).
void SetConsoleEchoLevel(int level);

} // namespace OS
