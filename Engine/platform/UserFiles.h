// The player's own files in a user folder, the saves (".save") and the
// preferences ("prefs.prop"), and the rule for two copies of such a file:
// docs/user-files.md says it; Settle applies it at each start.
//
// Paths are disk paths in the engine's spelling (platform/os/OsDirectory.h).
#pragma once

#include "core/String.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"

#include <functional>
#include <vector>

namespace UserFiles {

// "prefs.prop" and the saves: what the game writes for the player. Hidden
// names (temporaries) and kept copies are not.
bool IsPlayerFile(const String& name);

// What the reader that loads a player's file makes of it. Unknown: the file
// could not be opened or read, so nothing can be said of its bytes.
enum class Reading : int { eWhole, eNotWhole, eUnknown };

// The reader that loads the file (the engine's, through
// Platform::EngineHooks::mpReadsWhole), else whether it can be opened.
Reading ReadsWhole(const String& path);

// Why a copy is kept aside: the label its name carries, "<name>.<label>".
// eInterrupted stays last (each label has its text in UserFiles.cpp).
enum class KeptLabel { eReplaced, eDamaged, eInterrupted };
const char* LabelText(KeptLabel label);

// How Settle and PruneKept look at, read and write the player's files. Each
// look that fails leaves what it looked at unknown.
struct Access {
    Access();
    // One look at a path: OS::LookAtPath, false for its eUnknown.
    std::function<bool(const String& path, OS::PathInfo& info)> mLook;
    // The names of a folder's entries other than folders: false when the
    // folder could not be listed (the error in OS::GetLastError); a folder
    // that is not there has none.
    std::function<bool(const String& folder, std::vector<String>& names)> mList;
    // OS::OpenFile for reading an existing file, OS::ReadFile.
    std::function<OS::FileHandle*(const String& path)> mOpen;
    std::function<int64_t(OS::FileHandle* file, void* buffer, int64_t count)> mRead;
    // ReadsWhole.
    std::function<Reading(const String& path)> mReadsWhole;
    // What a path allows (OS::FileAccessBits): OS::LookForFileAccess, false
    // when that could not be looked at.
    std::function<bool(const String& path, uint32_t& bits)> mPermits;
    // Copies a file over another whole or not at all, keeping the source's
    // last-write time as finely as the disk holds it: OS::CopyFile. False
    // with the error in OS::GetLastError.
    std::function<bool(const String& from, const String& to)> mCopy;
    // Whether a copy kept after a start that did not end holds the player's
    // own file rather than the fresh one such a start makes (the loader of
    // that file knows): false when that could not be read. By default every
    // copy is the player's.
    std::function<bool(const String& path, bool& players)> mIsPlayers;
};

// The user folder of a start (folders end with a separator), and the player's
// files brought there. The documents folder is empty when none could be found
// or made. Each copy kept aside, the copies removed, a look that failed and
// the folder used when it is not the documents folder are said in console
// lines.
String Settle(const String& documents, const String& game, const Access& access = Access());

// Whether the last Settle left the copies of that player's file unknown (a
// look at one of them failed): the copy in the folder in use may not be the
// newest, so this run must not write it over.
bool IsUnsettled(const String& name);

// Whether the file at the path is another user's, in a folder others can
// write (OS::IsUsersOwn): then it is no file of the player's, to be left
// where it is and neither played nor written over. Said once in a run (with
// those Settle met).
bool IsAnotherUsersFile(const String& path, const Access& access = Access());

// A look that failed: at what, and why (an errno value).
struct FailedLook {
    String mPath;
    int mError = 0;
    bool IsSet() const { return !mPath.empty(); }
};

// The copies kept aside of the file in place that the bound removes, once a
// copy ("kept") was kept. The newest copy kept after a start that did not end
// that holds the player's file (Access::mIsPlayers) is never removed. A
// failed look at the folder's listing, the copy just kept or the file in
// place removes none; a copy that could not be looked at is left where it
// is, and the bound holds for the others.
struct Pruned {
    std::vector<String> mRemoved;
    FailedLook mUnknown;
    std::vector<FailedLook> mLeft;
};
Pruned PruneKept(const String& kept, const String& inPlace, const Access& access = Access());

// The console lines of what pruning did: the copies removed, failed looks.
void ReportPruned(const Pruned& pruned);

// Moves the file into the folder (its own when empty) under its name
// followed by "." and the label, or by "-2", "-3" ... after that: the first
// name nothing holds; a copy kept before is never replaced. The kept copy's
// path; empty when the file could not be moved (the error is left for
// OS::GetLastError).
String KeepAside(const String& path, KeptLabel label, const String& folder = String());

} // namespace UserFiles
