// Writes below a folder that reach nothing outside it: for folders that
// someone else may be able to write (the player's own folders), where a
// planted link would redirect a write to another file.
//
// The path must lie below base (both in the engine's spelling, resolved as
// OsDirectory.h does). Every folder from base down is opened without
// following a link, and the call acts in the folder it opened, whatever its
// path leads to later. The file acted on must be missing or a regular file
// of this user's own with one name: a link, a hard-linked file, another
// user's file or anything else is refused (kErrorNotOwnPlainFile) and left as
// it is. base itself may be reached through links.
#pragma once

#include "platform/os/OsFile.h"

namespace OS {

// As OpenFile; eFileCreateAlways writes whole or not at all, as there.
FileHandle* OpenFileBelow(const char* base, const char* path, uint32_t access, FileCreation creation);
// As MoveFile (refused when the destination exists), both paths below base;
// refused across file systems.
bool MoveFileBelow(const char* base, const char* from, const char* to);
// As DeleteFile.
bool DeleteFileBelow(const char* base, const char* path);

} // namespace OS
