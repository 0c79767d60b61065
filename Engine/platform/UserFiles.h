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
// Settle applies it at each start.
//
// Paths are disk paths in the engine's spelling (platform/os/OsDirectory.h).
#pragma once

#include "core/String.h"

#include <functional>
#include <vector>

namespace UserFiles {

// "prefs.prop" and the saves: what the game writes for the player. Hidden
// names (temporaries) and kept copies are not.
bool IsPlayerFile(const String& name);

// Whether the file reads whole with the reader that loads it (the engine's,
// through Platform::EngineHooks::mpReadsWhole), else whether it can be read.
bool ReadsWhole(const String& path);

// How Settle reads and writes the player's files.
struct Access {
    Access();
    // Whether a file reads whole: ReadsWhole.
    std::function<bool(const String& path)> mReadsWhole;
    // Copies a file over another whole or not at all, keeping the source's
    // last-write time as finely as the disk holds it: OS::CopyFile. False
    // with the error in OS::GetLastError.
    std::function<bool(const String& from, const String& to)> mCopy;
};

// The user folder of a start (folders end with a separator), and the
// player's files brought there. The documents folder (empty when none could
// be found or made) is used when it can be written: the player's files the
// game's folder took while it could not be written go back to it (each
// winning copy copied over the documents' one, which is kept aside; only
// once all have arrived are the game folder's copies removed). Else, or when a copy cannot go back, the game's folder is used,
// and each of the documents folder's player files that wins over the game
// folder's copy is copied there. Two copies that hold the same bytes are one
// file, whatever their times: neither is copied over the other nor kept.
// Only regular files are the player's: a folder or pipe under such a name
// is never copied, kept or removed (nor replaced: a copy that must go there
// cannot). Of the copies kept aside of one file in one folder, 3 stay: when
// a copy is kept, it and the 2 newest of the others. Every copy kept aside
// is named in a console line, the copies removed in one line, and the
// folder used in one line when it is not the documents folder.
String Settle(const String& documents, const String& game, const Access& access = Access());

// Once a copy is kept aside as "kept", the oldest of the copies kept before
// of the same file in that folder go, past the few newest (3 stay, "kept"
// among them), while the file in its place ("inPlace") reads whole. The
// removed copies' paths.
std::vector<String> PruneKept(const String& kept, const String& inPlace,
                              const std::function<bool(const String& path)>& readsWhole = ReadsWhole);

// One console line naming the kept copies that were removed (none: no line).
void ReportRemoved(const std::vector<String>& removed);

// Moves the file into the folder (its own when empty) under its name
// followed by "." and the label, or by "-2", "-3" ... after that: the first
// name nothing holds; a copy kept before is never replaced. The kept copy's
// path; empty when the file could not be moved (the error is left for
// OS::GetLastError).
String KeepAside(const String& path, const char* label, const String& folder = String());

} // namespace UserFiles
