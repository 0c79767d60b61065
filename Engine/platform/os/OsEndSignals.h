// The signals that ask the program to end: interrupt (Ctrl+C), terminate (a
// desktop's log-out, kill) and hang-up (the terminal gone). They are caught
// and only noted, so that the program ends through its own shutdown, which
// writes the preferences and clears the start-up guard; the game's message
// pump and the launcher's event loop read the note.
#pragma once

namespace OS {

// Catches the signals from now on, but for those ignored when the process
// started (nohup, a shell's background job); called again, it changes
// nothing of that, and takes back a signal someone else took meanwhile.
// Before the window system starts, so that it does not take them for itself.
void CatchEndSignals();

// The first end signal received (0: none); it stays for the process.
int EndSignalReceived();

// True once for the signals that arrived since the last call: the game's
// message pump turns them into one quit message each time.
bool TakeNewEndSignal();

// Test aid: forgets the signals received.
void ForgetEndSignals();

} // namespace OS
