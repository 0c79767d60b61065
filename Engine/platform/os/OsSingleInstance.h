// One running copy per name: an exclusive lock on a file named after it,
// held until the process ends. The lock goes with the process, so a copy
// that crashed never blocks the next one. The file is kept in the user's
// runtime folder (OsUserFolders.h) and in one more place, the config folder
// or after it the application data folder, so that one of them removed (or
// a name that cannot hold it) still leaves a lock that refuses a second
// copy. The lock writes only a regular file of the user's own under that
// one name: never through a link, never a folder, a device or another name
// of a file.
//
// The lock is a record lock of the open file (fcntl's F_OFD_SETLK) over the
// whole file. A second copy tests it without taking it (F_OFD_GETLK): even
// a brief hold would refuse a third start in that instant, with none
// running. It asks the first to come forward through the same file: it
// appends a byte to it, and the holder, which polls the file's length,
// empties it. Nothing is read from the file, so what is in it can change
// nothing but whether the window is raised.
#pragma once

#include <optional>
#include <string>

namespace OS {

// True when this call took the lock of the name; false when another holder
// (another process, or an earlier call of this one) has it. When no place
// can hold the lock, the answer is true: the check is skipped rather than
// the program refused. Characters other than letters, digits, '.', '-' and
// '_' are replaced in the file name, so a name cannot lead elsewhere. The
// notice, when given, gets one line for the console when the lock is not in
// its usual place (and why) or could be taken nowhere; else it is emptied.
bool AcquireSingleInstanceLock(const char* name, std::string* notice = nullptr);

// Whether this process holds a lock that AcquireSingleInstanceLock took: no
// other copy of it runs.
bool HoldsSingleInstanceLock();

// Asks the holder of the name's lock to come forward; false when the
// request could not be written.
bool RequestSingleInstanceForward(const char* name);

// Whether a request has come to a lock that this process holds since the
// last call; it is taken (the file emptied).
bool TakeSingleInstanceRequest();

// For tests of what another process may do between the lock's steps: while
// set, the hook is called with the lock file's path at each step below
// (every call on a lock goes through its step). Null removes it.
enum class SingleInstanceStep {
    // A lock file that was there has been looked at, and is not opened yet.
    eLookedAtLockFile,
    // A call on the lock of a file opened as the lock's (its take, or a
    // second start's test) has just been made, and nothing after it yet:
    // what it took is held here.
    eLockCalled,
};
using SingleInstanceStepHook = void (*)(SingleInstanceStep step, const char* path);
void SetSingleInstanceStepHook(SingleInstanceStepHook hook);

// For tests of a process with and without the lock, which take none: while
// set, HoldsSingleInstanceLock gives this answer. Empty removes it.
void SetHoldsSingleInstanceLockAnswer(std::optional<bool> answer);

} // namespace OS
