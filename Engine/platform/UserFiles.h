// The player's own files in a user folder, the saves (".save") and the
// preferences ("prefs.prop"), and the one rule for two copies of such a file
// (one in the documents folder, one in the game's folder that stood in for
// it while the documents folder could not be written):
// - the newest copy that reads whole wins; a copy that does not read whole
//   never wins over one that does (when neither does, the newer wins);
// - a copy is replaced only once it is kept aside under a name of its own
//   ("A.save.replaced", "prefs.prop.damaged-2"), never over a copy kept
//   before;
// - a copy is removed only while a copy that reads whole is in place.
//
// Paths are disk paths in the engine's spelling (platform/os/OsDirectory.h).
#pragma once

#include "core/String.h"

#include <cstdint>

namespace UserFiles {

// "prefs.prop" and the saves: what the game writes for the player. Hidden
// names (temporaries) and kept copies are not.
bool IsPlayerFile(const String& name);

// Whether the file reads whole with the reader that loads it (the engine's,
// through Platform::EngineHooks::mpReadsWhole), else whether it can be read.
bool ReadsWhole(const String& path);

// One copy of a player's file, as found.
struct Copy {
    String mPath;
    // A file holds the name.
    bool mbFile = false;
    // Something else (a folder) holds the name: nothing goes there.
    bool mbBlocked = false;
    bool mbWhole = false;
    uint64_t mTime = 0;
};
Copy Look(const String& path);

// Whether the challenger wins over the copy that holds the place: it is
// there, and it reads whole where the holder does not, or reads as well and
// is newer. Ties go to the holder, so that nothing moves for an equal copy.
bool Wins(const Copy& challenger, const Copy& holder);

// Moves the file into the folder (its own when empty) under its name
// followed by "." and the label, or by "-2", "-3" ... after that: the first
// name nothing holds; a copy kept before is never replaced. The kept copy's
// path; empty when the file could not be moved (the error is left for
// OS::GetLastError).
String KeepAside(const String& path, const char* label, const String& folder = String());

} // namespace UserFiles
