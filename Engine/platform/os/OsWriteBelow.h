// The folder handle: every write, copy, move, removal, folder creation and
// emptying below a folder that someone else may be able to write (the
// player's own folders, the synchronised and download folders), where a
// planted link would redirect a write to another file.
//
// A Folder is opened once from its base path (links on the way to the base
// itself are followed then, never again): whatever that path leads to later,
// every call acts in the folder opened. Names below it are checked names
// (CheckBelowName) and are acted on exactly as spelled: "A.save" and
// "a.save" are two files. Every folder from the base down is entered without
// following a link. The file acted on must be missing or a regular file of
// this user's own with one name: a link, a hard-linked file, another user's
// file or anything else is refused (kErrorNotOwnPlainFile) and left as it is.
// A look that fails is unknown: nothing is made, replaced or removed on it.
//
// The path forms (OpenFileBelow ...) take engine paths below base, resolve
// them as OsDirectory.h does (the last component as the match says) and act
// through a Folder of base.
#pragma once

#include "platform/os/OsFile.h"

#include <memory>
#include <string>
#include <string_view>

namespace OS {

// Why a name is not one the disk reads as it is checked. A name below a
// folder is components separated by '\\' or '/'; each component must be
// non-empty, not "." or "..", and hold no NUL or control character (below
// 0x20, 0x7f): the bytes checked are the bytes the disk is given.
enum class NameFault : uint8_t { eNone, eEmpty, eNul, eControl, eDotName, eSeparator };
NameFault CheckBelowName(std::string_view below);
// One component: as above, and no separator in it (eSeparator).
NameFault CheckComponentName(std::string_view name);
// A path of the engine's (any separators, a drive, ".." where a working
// folder allows): only NUL and control characters are faults.
NameFault CheckPathText(std::string_view path);
// "holds a NUL" ...; empty for eNone.
const char* NameFaultText(NameFault fault);

class Folder {
public:
    // Null with the error set when base is not a folder that can be opened.
    static std::shared_ptr<Folder> Open(const char* base);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The base's disk path when it was opened, without a trailing '/'.
    const std::string& GetDiskPath() const { return mDiskPath; }
    // The name below this folder of an engine path inside it, resolved as
    // OsDirectory.h does (the match applies to the last component); false
    // (EINVAL) when the path is not below it.
    bool NameBelow(const char* path, std::string& below, NameMatch match = NameMatch::eAnyCase) const;

    // As OS::OpenFile; eFileCreateAlways writes whole or not at all.
    FileHandle* OpenFile(std::string_view below, uint32_t access, FileCreation creation) const;
    // eThere with what was found (not through a link: a link is eOther),
    // eNotThere, or eUnknown with the error set.
    Look LookAt(std::string_view below, PathInfo& info) const;
    // Refused when the destination is there or the look at it failed, and
    // across file systems. What was checked is what moves: a source swapped
    // in between is moved back and the move refused.
    bool MoveFile(std::string_view from, const Folder& into, std::string_view to) const;
    // Replaces the destination whole or not at all, keeping the source's
    // last-write time. The source may be any regular file (read only).
    bool CopyFile(std::string_view from, std::string_view to) const;
    bool CopyFileFrom(FileHandle* source, std::string_view to) const;
    bool DeleteFile(std::string_view below) const;
    // True when made or there already as a folder; a link is refused.
    bool CreateFolder(std::string_view below) const;
    // Removes everything in the folder ("" for this one), links removed and
    // never followed; another user's files are left (false,
    // kErrorNotOwnPlainFile).
    bool EmptyFolder(std::string_view below) const;

private:
    Folder(int fd, std::string diskPath) : mFd(fd), mDiskPath(std::move(diskPath)) {}
    int mFd;
    std::string mDiskPath;
};

// As OpenFile; eFileCreateAlways writes whole or not at all, as there.
FileHandle* OpenFileBelow(const char* base, const char* path, uint32_t access, FileCreation creation);
FileHandle* OpenFileBelow(const Folder& base, const char* path, uint32_t access, FileCreation creation);
// As MoveFile (refused when the destination exists), both paths below base;
// refused across file systems.
bool MoveFileBelow(const char* base, const char* from, const char* to, NameMatch match = NameMatch::eAnyCase);
bool MoveFileBelow(const Folder& base, const char* from, const char* to, NameMatch match = NameMatch::eAnyCase);
// As MoveFileBelow, from below one folder to below another.
bool MoveFileBetween(const char* fromBase, const char* from, const char* toBase, const char* to,
                     NameMatch match = NameMatch::eAnyCase);
// As DeleteFile.
bool DeleteFileBelow(const char* base, const char* path, NameMatch match = NameMatch::eAnyCase);
bool DeleteFileBelow(const Folder& base, const char* path, NameMatch match = NameMatch::eAnyCase);
// As CopyFile; the source may lie anywhere.
bool CopyFileBelow(const char* base, const char* from, const char* to, NameMatch match = NameMatch::eAnyCase);
bool CopyFileBelow(const Folder& base, const char* from, const char* to, NameMatch match = NameMatch::eAnyCase);
// As CreateFolder.
bool CreateFolderBelow(const char* base, const char* path);
bool CreateFolderBelow(const Folder& base, const char* path);
// Empties the folder at path (base itself allowed) as Folder::EmptyFolder.
bool EmptyFolderBelow(const char* base, const char* path);
bool EmptyFolderBelow(const Folder& base, const char* path);

// For tests: called between the look at a file to be opened or moved below a
// folder and the open or the rename, with the file's disk path, so that a
// test can swap it.
using BelowOpenHook = void (*)(const char* diskPath);
void SetBelowOpenHook(BelowOpenHook hook);

} // namespace OS
