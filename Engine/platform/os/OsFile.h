// Disk files as the engine's file objects need them: open, read, write, seek,
// size, flush, close, and whole-file writes that replace a file at once.
//
// Paths are disk paths in the engine's spelling, resolved as OsDirectory.h
// says: '\\' or '/' separators, any case.
//
// Failures answer null, false or -1 and leave the error code for
// GetLastError, the way the engine's file code expects of its platform.
#pragma once

#include "platform/os/OsDirectory.h"

#include <cstdint>
#include <string>

namespace OS {

struct FileHandle;

enum FileAccess : uint32_t {
    eFileAccessRead = 1,
    eFileAccessWrite = 2,
};

enum FileCreation {
    // The file must exist.
    eFileOpenExisting,
    // A new, empty file replaces whatever was there. Written whole or not at
    // all: the bytes go to a hidden temporary in the same folder, which takes
    // the file's place when CloseFile succeeds; a failed write (or a file
    // never closed) leaves the old file as it was.
    eFileCreateAlways,
    // Opens the file, making an empty one when it is missing.
    eFileOpenAlways,
};

// The name keeps the spelling of an existing file that differs only by case;
// a new file is created with the spelling given. Only regular files are
// files: a pipe, device or socket is refused (kErrorNotRegularFile) without
// waiting on it. Null on failure (a missing folder, a missing file for
// eFileOpenExisting, a file that is not writable for a write access, a
// folder, not a regular file, another user's file in a folder others may
// write: kErrorAnotherUsersFile). A path whose resolution fails otherwise than
// on a missing name (a folder on the way that cannot be read) is not known
// to be missing: it is opened by no creation, with the resolution's error.
//
// An eFileCreateAlways write replaces a file the user may not write, as the
// rename of a new file over it does, where the file is the user's to
// replace (IsUsersOwn, OsDirectory.h); ReplacesUnwritable then says so
// until the file is closed.
//
// The first eFileCreateAlways write into a folder in a process removes the
// temporaries that earlier whole-file writes there left behind when their
// process ended before closing them (killed, crashed).
// A name that is not there as spelled is never opened or made with
// NameMatch::eExactName, whatever entries of other letter case there are.
FileHandle* OpenFile(const char* path, uint32_t access, FileCreation creation,
                     NameMatch match = NameMatch::eAnyCase);

bool ReplacesUnwritable(const FileHandle* file);

// Bytes transferred, or -1 on failure; a short count means the end of the
// file (read) or a full disk (write). A failed write makes an
// eFileCreateAlways file fail at CloseFile rather than replace the old one.
int64_t ReadFile(FileHandle* file, void* buffer, int64_t count);
// The read system calls ReadFile has made so far, in all threads.
uint64_t GetReadCallCount();
int64_t WriteFile(FileHandle* file, const void* buffer, int64_t count);

// Origins: 0 begin, 1 current, 2 end. The new position, or -1 (the position
// is then unchanged).
int64_t SeekFile(FileHandle* file, int64_t offset, int origin);
int64_t GetFileSize(FileHandle* file);
bool FlushFile(FileHandle* file);

// Gives one open file the last-write time of another; false when either
// cannot be reached.
bool CopyLastWriteTime(FileHandle* from, FileHandle* to);

// Closes the file and frees the handle (null is refused with false). For an
// eFileCreateAlways file the content is flushed to the disk and put in place
// of the named file; false when that fails, and the named file is unchanged.
bool CloseFile(FileHandle* file);

// Closes the file and frees the handle; an eFileCreateAlways file is thrown
// away and the named file stays as it was. Null is ignored.
void AbandonFile(FileHandle* file);

// The descriptor of a file opened otherwise than eFileCreateAlways, taken out
// of the handle, which is freed (for a toolkit that writes by descriptor);
// -1 (the handle closed) for a whole-file write.
int TakeDescriptor(FileHandle* file);

// A hidden name of this process's own, another at each call:
// ".<stem>.<pid>.<n>.tmp". Such a name whose process is gone names a file
// left behind (IsLeftBehind), which the first whole-file write into its
// folder in a later process removes.
std::string ProcessOwnName(const std::string& stem);
bool IsLeftBehind(const std::string& name);

// Writes a complete file (created or replaced) whole or not at all.
bool WriteWholeFile(const char* path, const void* data, int64_t size, NameMatch match = NameMatch::eAnyCase);

// Our own error code, outside errno's range: the path is not a regular file.
constexpr int kErrorNotRegularFile = 0x10000;
// Refused by the writes below a folder (OsWriteBelow.h): a link, or a file
// that is not a regular file of this user's own with one name.
constexpr int kErrorNotOwnPlainFile = 0x10001;
// Refused by a write over a file: another user's, in a folder that others
// may write as well (a shared game folder).
constexpr int kErrorAnotherUsersFile = 0x10002;
// A name the disk would read otherwise than it was checked (a NUL, a control
// character) or one that leaves its folder ("." or ".."): OsWriteBelow.h.
constexpr int kErrorBadName = 0x10003;

// The error code of the calling thread's last failed call of this layer
// (an errno value or kErrorNotRegularFile; 0 when none failed yet).
int GetLastError();
void SetLastError(int code);
// The system's text for the code.
std::string GetErrorText(int code);
// Errors of the device or medium rather than of the request (read faults,
// missing or changed media, stale handles): those worth repeating on
// removable media.
bool IsDeviceError(int code);

} // namespace OS
