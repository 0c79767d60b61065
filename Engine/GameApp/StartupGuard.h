// The start-up guard: the platform setting "initializationInProgress" of the
// section "qlw" reads "true" from the moment start-up reaches the preferences
// until it has finished. It outlives the process, so a start that ended any
// other way (a failed step, a crash) leaves "true" behind and the next start
// creates the preferences afresh.
#pragma once

namespace StartupGuard {

// The previous start did not finish: the setting reads exactly "true".
bool WasInterrupted();
void Begin();
void End();
// At shutdown: writes the end again when the store could not take it (a
// failed rename of its file), so that one failed write does not make the
// next start take this one for a start that did not end.
void EndAgainIfUnwritten();

} // namespace StartupGuard
