// The user's folders, after the XDG base-directory rules. Paths are POSIX
// paths ('/' separators) without a trailing separator; a variable that is set
// but not an absolute path counts as unset, as the rules ask.
#pragma once

#include "platform/os/OsDirectory.h"

#include <string>

namespace OS {

// $HOME, else the account's home folder; empty when neither is known.
std::string GetHomeFolder();
// $XDG_CONFIG_HOME, else ~/.config.
std::string GetConfigFolder();
// Application data: $XDG_DATA_HOME, else ~/.local/share.
std::string GetApplicationDataFolder();
// $XDG_RUNTIME_DIR, else the config folder.
std::string GetRuntimeFolder();

// $XDG_DOCUMENTS_DIR, else the DOCUMENTS entry of the config folder's
// "user-dirs.dirs" (read only as a regular file of at most 64 KiB: a pipe,
// a device or a longer file there is passed over), else ~/Documents. Empty
// when the folder is not there, unless create is set and the folder could be
// made.
std::string GetDocumentsFolder(bool create);
// GetDocumentsFolder in three answers: eThere with the folder in path;
// eNotThere when it is not there (with create: and could not be made);
// eUnknown when a look failed (the error in GetLastError): at the folder, or
// at "user-dirs.dirs", which may name another; path is then what could not
// be looked at. Nothing is made on an unknown.
Look LookForDocumentsFolder(bool create, std::string& path);

// Makes the folder and the parents it lacks (each only for the user); true
// when it is a folder afterwards.
bool MakeFolders(const std::string& path);

} // namespace OS
