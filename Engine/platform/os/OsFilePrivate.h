// The file layer's handles as its other files make them; not for callers of
// the layer.
#pragma once

#include <string>

namespace OS {

struct FileHandle;

// Removes the stale temporaries of a folder (a disk path ending with '/'),
// once per folder in a process.
void SweepStaleTemporaries(const std::string& folder);
// A handle that owns the open descriptor.
FileHandle* AdoptOpenFile(int fd);
// A whole-file write: the handle owns both descriptors; CloseFile renames
// temporaryName to finalName inside folderFd, AbandonFile removes it.
// replacesUnwritable: for ReplacesUnwritable.
FileHandle* AdoptReplacingFile(int folderFd, int fd, const std::string& temporaryName, const std::string& finalName,
                               bool replacesUnwritable = false);
// Copies source's bytes and last-write time into destination and closes it
// (thrown away on failure); source stays open.
bool CopyContents(FileHandle* source, FileHandle* destination);

} // namespace OS
