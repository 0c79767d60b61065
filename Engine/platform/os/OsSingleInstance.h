// One running copy per name: an exclusive lock on a file in the user's
// runtime folder (OsUserFolders.h), held until the process ends. The lock
// goes with the process, so a copy that crashed never blocks the next one.
#pragma once

namespace OS {

// True when this call took the lock of the name; false when another holder
// (another process, or an earlier call of this one) has it. When the lock
// file cannot be made at all, the answer is true: the check is skipped
// rather than the program refused. Characters other than letters, digits,
// '.', '-' and '_' are replaced in the file name, so a name cannot lead
// elsewhere.
bool AcquireSingleInstanceLock(const char* name);

} // namespace OS
