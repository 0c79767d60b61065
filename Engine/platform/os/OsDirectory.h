// Folders and paths on disk.
//
// The engine spells disk paths as the platform its data was made for does:
// '\\' between components ('/' is accepted too), letters in any case. This
// layer maps them onto the POSIX file system:
// - separators become '/'; runs of separators count as one;
// - a path that starts with a separator is absolute ("\\home\\x" is
//   "/home/x"); a drive prefix "X:" is dropped, so "C:\\Games\\Data\\" is
//   "/Games/Data/" and "C:Data" is the relative "Data";
// - every component is looked for in its folder's listing (kept between
//   calls, see OsDirectory.cpp); where the listing lacks it as spelled, it
//   is looked at as spelled (which needs only the right to pass the folders
//   on the way, not to list them), so a name made where changes go
//   unreported (a FUSE or network folder) is found. A name there as spelled
//   is taken as spelled; else the listing's entries of that name in other
//   ASCII case stand for it, the first in byte order winning; a listing
//   that cannot be read leaves a name missing as spelled unknown;
// - a path holding a control character is refused (kErrorBadName);
// - entries whose names start with '.' are hidden.
// Failures leave their error code for OS::GetLastError (OsFile.h).
//
// A look answers one of three things (Look): the path is there, it is not
// (ENOENT, ENOTDIR), or the look failed otherwise (a read fault, a listing
// that cannot be read where a name had to be found in other letter case) and
// whether it is there is unknown. Nothing is made, replaced or removed on
// an unknown.
#pragma once

#include <cstdint>
#include <string>

namespace OS {

enum class Look : uint8_t { eThere, eNotThere, eUnknown };

// The errors of a look that found that the path is not there: ENOENT, ENOTDIR.
bool IsNotThereError(int code);

// How the last component of a path is matched. eAnyCase: as spelled, else in
// other letter case (see above). eExactName: only as spelled, for a name a
// listing or a look gave: a removal, move or write then acts on that entry
// and never on another of the same letters in other case. The folders on the
// way are found as eAnyCase either way.
enum class NameMatch : uint8_t { eAnyCase, eExactName };

// True for a path that names the same place whatever the working folder is:
// it starts with a separator or with a drive prefix followed by one.
bool IsFullyQualifiedPath(const char* path);

// The disk path of an engine path: each existing component is replaced by its
// spelling on disk; components from the first missing one on are kept as
// given. A trailing separator is kept. True when the whole path exists; else
// the error is ENOENT, or that of a folder on the way whose entries could not
// be read (then whether the path exists is unknown).
bool ResolvePath(const char* path, std::string& diskPath, NameMatch match = NameMatch::eAnyCase);

// The working folder in the engine's spelling, ending with '\\'.
std::string GetWorkingDirectory();
bool SetWorkingDirectory(const char* path);

// False when the path is not there or the look failed: the three-valued
// looks below tell the two apart.
bool PathExists(const char* path);
bool IsFolder(const char* path);
Look LookForPath(const char* path, NameMatch match = NameMatch::eAnyCase);
// eThere for a folder (through links); eNotThere when the path is missing or
// is something else.
Look LookForFolder(const char* path);
// A regular file (through links): the only kind OpenFile opens.
bool IsRegularFile(const char* path);

// A listing of the entries of one folder that match a mask, in byte order of
// their names, without "." and "..". The pattern is the folder followed by
// the mask ("\\data\\*.prop"); a pattern without a separator lists the
// working folder. Masks compare without case: '*' any run, '?' any one
// character, and a mask ending in ".*" also matches names without a dot
// ("*.*" matches everything). A symbolic link to a folder is listed as a
// hidden folder, so that walks over sub-folders do not follow links, which
// can make cycles.
struct FindData {
    std::string mName;
    bool mbFolder = false;
    bool mbHidden = false;
};
struct FindHandle;

// Null when the folder cannot be read or nothing matches (the error ENOENT);
// else the first entry is in out. A listing cut short by a failed read of the
// folder is null with that read's error, never a shorter listing. A mask
// without wildcards is a look for that name: its entries in any letter case,
// or, when the folder's listing cannot be read, the name as spelled alone
// where it is there.
FindHandle* FindFirst(const char* pattern, FindData& out);
// False at the end of the listing.
bool FindNext(FindHandle* find, FindData& out);
// Null is ignored.
void FindClose(FindHandle* find);

bool MatchFileMask(const char* name, const char* mask);

// True when the folder was made or is there already; none is made where the
// look at the path failed.
bool CreateFolder(const char* path, NameMatch match = NameMatch::eAnyCase);
bool DeleteFile(const char* path, NameMatch match = NameMatch::eAnyCase);
// Removes the folder with everything in it. Links inside are removed, not
// followed.
bool DeleteTree(const char* path);
// Replaces an existing destination whole or not at all; the copy keeps the
// source's last-write time. The match applies to both names.
bool CopyFile(const char* from, const char* to, NameMatch match = NameMatch::eAnyCase);
// Renames or moves a file; refused when the destination is there or the look
// at it failed. The match applies to both names.
bool MoveFile(const char* from, const char* to, NameMatch match = NameMatch::eAnyCase);

// Times as 100-nanosecond intervals since 1601-01-01 UTC, the form the
// engine stores. The creation time is the birth time where the file system
// records one, else the last-write time.
bool GetFileTimes(const char* path, uint64_t& lastWriteTime, uint64_t& creationTime);

// What one look at a path finds, through links.
struct PathInfo {
    enum Kind : uint8_t { eMissing, eFile, eFolder, eOther };
    Kind mKind = eMissing;
    // The file or folder itself, whichever path reaches it: two paths with
    // the same device and inode name one thing.
    uint64_t mDevice = 0;
    uint64_t mInode = 0;
    uint64_t mSize = 0;
    // As GetFileTimes.
    uint64_t mLastWriteTime = 0;
    // Its owner's user id and its permission bits (07777).
    uint32_t mOwner = 0;
    uint32_t mMode = 0;
};
// eThere with what is there; eNotThere (mKind eMissing); eUnknown when the
// look fails (the error in GetLastError).
Look LookAtPath(const char* path, PathInfo& info, NameMatch match = NameMatch::eAnyCase);

// Whose a file is. The running user's own file is theirs; so is every file
// of a folder of theirs that no one else may write (a file a run as root left
// in the player's own folder): theirs to use and to replace. Any other file
// (another user's in a folder that more than one user can write, as a shared
// game folder of mode 0777 or 1777) is not: it is never moved, removed,
// written over or used as theirs. folder is the look at the file's folder.
bool IsUsersOwn(const PathInfo& file, const PathInfo& folder);
// For tests run by one user of what the engine does with another user's
// files: while set (not -1), the rule above takes this id for the running
// user's.
void SetRunningUserForTests(int64_t user);

enum FileAccessBits : uint32_t {
    eAccessWritable = 1,
    eAccessReadable = 2,
};
// 0 when the path does not exist or the look failed.
uint32_t GetFileAccess(const char* path);
// The bits (0 unless eThere); eUnknown when the path or its permissions
// could not be looked at (an error other than a refusal or a read-only disk).
Look LookForFileAccess(const char* path, uint32_t& bits);
// For tests of what the engine does with a folder it cannot write, in a
// process that permissions do not hold back (one run as root): while set,
// GetFileAccess answers not writable for each path (as found on disk) the
// hook refuses. Null removes it.
using WriteRefuseHook = bool (*)(const char* diskPath);
void SetWriteRefuseHook(WriteRefuseHook hook);
// Writable adds the owner's write permission, not writable removes every
// write permission. Readable adds the owner's read permission; read
// permission is never taken away, as a file of the engine's data cannot be
// made unreadable on the platform it was made for.
bool SetFileAccess(const char* path, uint32_t bits);

} // namespace OS
