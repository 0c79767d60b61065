// One running copy per name: an exclusive lock on a file in the user's
// runtime folder (OsUserFolders.h), held until the process ends. The lock
// goes with the process, so a copy that crashed never blocks the next one.
//
// A second copy asks the first to come forward through the same file: it
// appends a byte to it, and the holder, which polls the file's length,
// empties it. Nothing is read from the file, so what is in it can change
// nothing but whether the window is raised; only a regular file of the
// user's own, not a link, is written.
#pragma once

namespace OS {

// True when this call took the lock of the name; false when another holder
// (another process, or an earlier call of this one) has it. When the lock
// file cannot be made at all, the answer is true: the check is skipped
// rather than the program refused. Characters other than letters, digits,
// '.', '-' and '_' are replaced in the file name, so a name cannot lead
// elsewhere.
bool AcquireSingleInstanceLock(const char* name);

// Asks the holder of the name's lock to come forward; false when the
// request could not be written.
bool RequestSingleInstanceForward(const char* name);

// Whether a request has come to a lock that this process holds since the
// last call; it is taken (the file emptied).
bool TakeSingleInstanceRequest();

} // namespace OS
