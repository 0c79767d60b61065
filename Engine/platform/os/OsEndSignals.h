// The signals that ask the program to end: interrupt (Ctrl+C), terminate (a
// desktop's log-out, kill) and hang-up (the terminal gone). The first is
// caught and only noted, so that the program ends through its own shutdown,
// which writes the preferences and clears the start-up guard; the game's
// message pump and the launcher's event loop read the note, and a script
// busy meanwhile is stopped (see EndSignalPending). A second one that comes
// a moment after the first ends the process at once, as the signal's own
// action would: the shutdown did not come, and whoever sent it wants the
// program gone. Once the shutdown has begun, its scripts run whole, up to
// the shutdown's bound (SetShuttingDown). A program ended by a signal ends,
// after its ordinary exit, by that signal (EndBySignalAtExit). A closed
// output (a pipe whose reader has gone) is no reason to end: writes to it
// fail with EPIPE instead.
#pragma once

#include <string>

namespace OS {

// Catches the signals from now on, but for those ignored when the process
// started (nohup, a shell's background job); called again, it changes
// nothing of that, and takes back a signal someone else took meanwhile.
// Before the window system starts, so that it does not take them for itself.
void CatchEndSignals();

// The exit's last step, registered before any static object is made (the
// early start), so that it runs after every other exit handler: a process
// that an end signal asked to end, its shutdown and exit handlers done and
// its output flushed, ends by that signal with the signal's own action, so
// that its parent sees how it ended (a shell stops its loop on Ctrl+C, a
// service manager sees a stop). A sanitizer's leak check runs before it.
// Called again, it changes nothing.
void EndBySignalAtExit();

// An end asked for otherwise than by a signal, as a hang-up asks it: the
// window system lost its display. Noted as a SIGHUP would be.
void EndAsOnHangUp();

// The first end signal received (0: none); it stays for the process.
int EndSignalReceived();

// True once for the signals that arrived since the last call: the game's
// message pump turns them into one quit message each time.
bool TakeNewEndSignal();

// Whether a signal has arrived that the message pump has not taken yet,
// outside the shutdown: while it has, a running script is asked to stop.
// Safe on any thread.
bool EndSignalPending();

// The shutdown begins (true), or a reset's shutdown is over and the engine
// starts again (false). While it runs, no script is stopped for a signal (the
// shutdown's scripts write what the game keeps) until the shutdown's bound:
// counted from the shutdown's beginning or the first signal, whichever came
// first, whatever began it (a quit of the game's own too). Past it the
// shutdown is overdue (ShutdownOverdue); a second signal that came before it
// ends the process at the bound, one after it at once. A process still there
// kShutdownGraceMs past the bound (the shutdown held in a call that does not
// return: a fifo's open, a pipe's read, a child's wait, a display that does
// not answer) is ended by the bound's own thread, after one line: by the
// first signal, or with status 1 when none came. An end signal that the
// main thread never takes (held before its shutdown) is bounded so too.
// Called again with true, the shutdown keeps the time it began.
void SetShuttingDown(bool shuttingDown);
constexpr int kShutdownGraceMs = 400;

// The shutdown is over and the program exits: the bound holds no more (the
// exit's own steps, a sanitizer's leak check, are not the shutdown's) until
// a shutdown begins again.
void SetShutdownOver();

// Whether the shutdown has run past its bound: its scripts are stopped, so
// that the rest of it writes what the engine keeps and the program ends.
// Safe on any thread.
bool ShutdownOverdue();

// The shutdown's bound ("Shutdown Seconds" of the preferences), and the
// same in seconds as a text, as the game takes it ("5", "0.25").
constexpr int kShutdownBoundDefaultMs = 5000;
void SetShutdownBound(int milliseconds);
int GetShutdownBound();
std::string ShutdownBoundText();

// Ends the process at once, skipping the exit handlers still to run, by the
// first end signal (its output flushed, a sanitizer's leak check made): for
// an exit that cannot run them, the toolkit's own from inside its event loop.
[[noreturn]] void EndNowBySignal();

// Test aid: forgets the signals received and the shutdown.
void ForgetEndSignals();

// Test aid: how long after the first end signal a second one ends the
// process (1000 ms unless set); one sooner is only noted, as a log-out
// sends terminate and hang-up together.
void SetEndSignalMoment(int milliseconds);

// Test aid: called by the handler of the first end signal right after it
// has noted the signal's number (null: none), before anything else: its
// time too is noted by then (one store, so the record is whole). Where a
// second signal taken by another thread meets the first one's record.
void SetFirstEndSignalNotedHook(void (*hook)());

// Test aid: called by the handler of a second end signal in the shutdown
// (null: none) once it has found the clock before the bound, before it notes
// itself for the bound. Where the bound passes between the two.
void SetSecondEndSignalTimedHook(void (*hook)());

} // namespace OS
