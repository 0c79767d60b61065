/*
 * Opens, moves, copies, deletes and creates entries below a base folder without following a link
 * on the way down. A Folder holds the base as an open descriptor; NameBelow turns a full path into
 * a name relative to it, and OpenParent walks that name one component at a time to the folder
 * holding the last one. Operations then act on that descriptor and the bare last name, so renaming
 * a parent meanwhile cannot lead them elsewhere. The free functions at the end join these steps,
 * for a Folder already open or for a base path opened for the one call.
 */
#include "platform/os/OsWriteBelow.h"

#include "platform/os/OsDirectory.h"
#include "platform/os/OsFilePrivate.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace OS {

namespace {

// Called between the look at a file and the open or rename that follows, so that a test can change
// what the name stands for in that gap. A whole-file write returns before it.
std::atomic<BelowOpenHook> sBelowOpenHook{nullptr};

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// A link count above 1 means that the file has another name too, and writing here would change it
// there.
bool IsOwnPlainFile(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1;
}

// 0 when the name is missing (exists false) or names a file that may be
// written; else the error.
int CheckBelowEntry(int folder, const std::string& name, bool& exists, struct stat& info)
{
    exists = false;
    // The link itself is looked at, not its target, so a link counts as existing and then fails
    // the plain-file test. When exists stays false, info holds nothing to use.
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    exists = true;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    return IsOwnPlainFile(info) ? 0 : kErrorNotOwnPlainFile;
}

// A folder entered by name without following a link: readable where it
// may be listed (a whole-file write syncs it), else opened only to be passed.
int EnterFolder(int folder, const std::string& name)
{
    int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // O_PATH needs no read permission on the folder. Its descriptor serves as a starting point for
    // the *at calls but cannot be listed.
    if (next < 0 && errno == EACCES)
        next = openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next >= 0)
        return next;
    int error = errno;
    // Opening a link with these flags can fail with the same error as opening a plain file. The
    // second look tells them apart: a link becomes kErrorNotOwnPlainFile, a file keeps ENOTDIR.
    if (error == ELOOP || error == ENOTDIR) {
        struct stat info;
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            error = kErrorNotOwnPlainFile;
    }
    SetLastError(error);
    return -1;
}

// The checked components of a name below a folder; false (kErrorBadName)
// on a fault.
bool SplitBelow(std::string_view below, std::vector<std::string>& parts)
{
    parts.clear();
    if (CheckBelowName(below) != NameFault::eNone) {
        SetLastError(kErrorBadName);
        return false;
    }
    size_t start = 0;
    // For "save/a.dat" the first round takes "save" and moves start to 5, the second takes "a.dat"
    // and moves it to 11, past the size of 10, which ends the loop.
    while (start <= below.size()) {
        size_t end = start;
        while (end < below.size() && !IsSeparator(below[end]))
            ++end;
        parts.emplace_back(below.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// The folder that holds the last component of below, entered from base one
// folder at a time; name is that component. -1 with the error set.
int OpenParent(int base, std::string_view below, std::string& name, std::string* diskPath = nullptr,
               const std::string& baseDisk = std::string())
{
    std::vector<std::string> parts;
    if (!SplitBelow(below, parts))
        return -1;
    // A duplicate, since the walk closes each folder it leaves and must not close the base's own
    // descriptor. The caller closes the one returned.
    int folder = fcntl(base, F_DUPFD_CLOEXEC, 0);
    if (folder < 0) {
        SetLastError(errno);
        return -1;
    }
    if (diskPath != nullptr)
        *diskPath = baseDisk + "/";
    // Stops before the last component, which may be a file or not exist yet; judging it is left to
    // the caller. With a base of "/data" and "a/b/c.txt", diskPath ends as "/data/a/b/".
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = EnterFolder(folder, parts[i]);
        close(folder);
        if (next < 0)
            return -1;
        folder = next;
        if (diskPath != nullptr)
            *diskPath += parts[i] + "/";
    }
    name = parts.back();
    return folder;
}

// Removes everything inside an open folder; 0 or the first error.
int EmptyOpenFolder(int folder)
{
    // closedir closes the descriptor given to fdopendir, so the listing gets one of its own and
    // folder stays open for the removals.
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return errno;
    DIR* dir = fdopendir(listed);
    if (dir == nullptr) {
        const int error = errno;
        // A failed fdopendir has not taken the descriptor over, so it is closed here.
        close(listed);
        return error;
    }
    // Names are gathered before anything is removed, because removing entries during a listing can
    // change what readdir still returns.
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells which.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr)
            break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    int error = errno;
    closedir(dir);
    // A listing cut short removes nothing: what is left is unknown.
    if (error != 0)
        return error;
    for (const std::string& name : names) {
        struct stat info;
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry gone since the listing is what was wanted, so it is no error.
            if (errno != ENOENT && error == 0)
                error = errno;
            continue;
        }
        // Another user's entry is kept and reported, while the loop goes on with the rest.
        if (info.st_uid != geteuid()) {
            if (error == 0)
                error = kErrorNotOwnPlainFile;
            continue;
        }
        int failed = 0;
        // A link is not a folder in this look, so it is unlinked below and its target left alone.
        // If a link takes a folder's place after the look, O_NOFOLLOW makes the open fail.
        if (S_ISDIR(info.st_mode)) {
            const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            failed = inner < 0 ? errno : EmptyOpenFolder(inner);
            if (inner >= 0)
                close(inner);
            // A folder can be removed only when empty, so this waits for the inner call to have
            // cleared it.
            if (failed == 0 && unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
                failed = errno;
        } else if (unlinkat(folder, name.c_str(), 0) != 0) {
            failed = errno;
        }
        // Only the first error is kept; later entries are still tried.
        if (failed != 0 && failed != ENOENT && error == 0)
            error = failed;
    }
    return error;
}

} // namespace

NameFault CheckPathText(std::string_view path)
{
    for (const char c : path) {
        if (c == '\0')
            return NameFault::eNul;
        // The cast matters for UTF-8: byte 0xC3 is 195 unsigned, but -61 where char is signed,
        // which would pass for a control character.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return NameFault::eControl;
    }
    return NameFault::eNone;
}

NameFault CheckComponentName(std::string_view name)
{
    if (name.empty())
        return NameFault::eEmpty;
    if (name == "." || name == "..")
        return NameFault::eDotName;
    for (const char c : name)
        if (IsSeparator(c))
            return NameFault::eSeparator;
    return CheckPathText(name);
}

NameFault CheckBelowName(std::string_view below)
{
    if (below.empty())
        return NameFault::eEmpty;
    size_t start = 0;
    while (start <= below.size()) {
        size_t end = start;
        while (end < below.size() && !IsSeparator(below[end]))
            ++end;
        // A doubled, leading or trailing separator yields an empty component and so a fault:
        // "a//b", "/a" and "a/" are refused.
        const NameFault fault = CheckComponentName(below.substr(start, end - start));
        if (fault != NameFault::eNone)
            return fault;
        start = end + 1;
    }
    return NameFault::eNone;
}

const char* NameFaultText(NameFault fault)
{
    switch (fault) {
    case NameFault::eNone:
        return "";
    case NameFault::eEmpty:
        return "has an empty component";
    case NameFault::eNul:
        return "holds a NUL";
    case NameFault::eControl:
        return "holds a control character";
    case NameFault::eDotName:
        return "leaves its folder";
    case NameFault::eSeparator:
        return "holds a separator";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

void SetBelowOpenHook(BelowOpenHook hook)
{
    sBelowOpenHook.store(hook);
}

std::shared_ptr<Folder> Folder::Open(const char* base)
{
    std::string disk;
    if (base == nullptr || CheckPathText(base) != NameFault::eNone) {
        SetLastError(kErrorBadName);
        return nullptr;
    }
    if (!ResolvePath(base, disk))
        return nullptr;
    // NameBelow compares paths as text against this one, so trailing separators have to go; a lone
    // "/" stays.
    while (disk.size() > 1 && disk.back() == '/')
        disk.pop_back();
    // Links in the base path itself are followed: the ban on links begins below the base.
    int fd = open(disk.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = open(disk.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errno);
        return nullptr;
    }
    return std::shared_ptr<Folder>(new Folder(fd, disk));
}

Folder::~Folder()
{
    close(mFd);
}

bool Folder::NameBelow(const char* path, std::string& below, NameMatch match) const
{
    below.clear();
    if (path == nullptr || CheckPathText(path) != NameFault::eNone) {
        SetLastError(kErrorBadName);
        return false;
    }
    std::string disk;
    // A path that is not there passes, as it may name a file about to be made; other failures end
    // the call.
    if (!ResolvePath(path, disk, match) && !IsNotThereError(GetLastError()))
        return false;
    while (disk.size() > 1 && disk.back() == '/')
        disk.pop_back();
    // The base itself gives an empty name and true. EmptyFolder accepts that name; the calls that
    // go through OpenParent refuse it.
    if (disk == mDiskPath)
        return true;
    // The separator test keeps neighbours out: with a base of "/data/save", "/data/save2/x" starts
    // with the same text but has '2' at index 10, while "/data/save/x" gives "x".
    if (disk.size() <= mDiskPath.size() + 1 || disk.compare(0, mDiskPath.size(), mDiskPath) != 0 ||
        disk[mDiskPath.size()] != '/') {
        SetLastError(EINVAL);
        return false;
    }
    below = disk.substr(mDiskPath.size() + 1);
    return true;
}

// Takes one of two ways after the look: a whole-file write gets a new temporary file in the same
// folder that is to replace the old one, and other opens work on the named file itself. Null with
// the error set on failure.
FileHandle* Folder::OpenFile(std::string_view below, uint32_t access, FileCreation creation) const
{
    std::string name;
    std::string folderPath;
    const int folder = OpenParent(mFd, below, name, &folderPath, mDiskPath);
    if (folder < 0)
        return nullptr;
    // Asked before opening, as OpenFile does: opening a device can act on it.
    bool exists = false;
    struct stat looked;
    int error = CheckBelowEntry(folder, name, exists, looked);
    // A missing file is an error only when the caller asked for an existing one.
    if (error == 0 && !exists && creation == eFileOpenExisting)
        error = ENOENT;
    const bool write = (access & eFileAccessWrite) != 0;
    const bool replacing = creation == eFileCreateAlways && write;
    // A whole-file write renames over the file and never writes through it:
    // one of another owner that the player may replace (IsUsersOwn) is
    // replaced as a rename would, and said by ReplacesUnwritable.
    bool unwritable = false;
    // Only a regular file with a single name gets this second hearing; links, devices and files
    // with several names keep the error.
    if (error == kErrorNotOwnPlainFile && replacing && S_ISREG(looked.st_mode) && looked.st_nlink == 1) {
        struct stat holder;
        PathInfo file;
        PathInfo parent;
        file.mOwner = looked.st_uid;
        if (fstat(folder, &holder) == 0) {
            parent.mKind = PathInfo::eFolder;
            parent.mOwner = holder.st_uid;
            parent.mMode = holder.st_mode & 07777;
        }
        if (IsUsersOwn(file, parent)) {
            error = 0;
            unwritable = faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0;
        }
    }
    if (error == 0 && replacing) {
        SweepStaleTemporaries(folderPath);
        int fd = -1;
        std::string temporary;
        // O_EXCL refuses a name that exists, so a taken one leads to another try, up to 100. Any
        // other error would not change with a new name and ends the loop.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temporary = ProcessOwnName(name);
            fd = openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd >= 0) {
            // The new file takes the old one's place, so it takes its permissions too. For an
            // unwritable file the owner's write bit is added: 0444 becomes 0644.
            if (exists)
                fchmod(fd, (looked.st_mode & 07777) | (unwritable ? S_IWUSR : 0));
            // folder and fd go on to AdoptReplacingFile and are not closed here, unlike on the
            // paths below.
            return AdoptReplacingFile(folder, fd, temporary, name, unwritable);
        }
        // With the error set, the hook and the open below are skipped and the shared clean-up
        // closes folder.
        error = errno;
    }
    if (const BelowOpenHook hook = sBelowOpenHook.load(); hook != nullptr && error == 0)
        hook((folderPath + name).c_str());
    int fd = -1;
    if (error == 0) {
        // The look above may be stale by now: the open itself follows no
        // link, and what it opened is checked again.
        int flags = (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        if (creation != eFileOpenExisting)
            flags |= O_CREAT;
        // O_NONBLOCK keeps the open from waiting on a pipe that has taken the name since the look,
        // and O_NOCTTY keeps a terminal from becoming the process's controlling one. The checks
        // after it refuse both.
        fd = openat(folder, name.c_str(), flags, 0666);
        struct stat info;
        if (fd < 0)
            error = errno == ELOOP ? kErrorNotOwnPlainFile : errno;
        else if (fstat(fd, &info) != 0)
            error = errno;
        else if (!IsOwnPlainFile(info))
            error = S_ISDIR(info.st_mode) ? EISDIR : kErrorNotOwnPlainFile;
        // Cut only once the file is known to be ours.
        else if (creation == eFileCreateAlways && ftruncate(fd, 0) != 0)
            error = errno;
    }
    close(folder);
    if (error != 0) {
        if (fd >= 0)
            close(fd);
        SetLastError(error);
        return nullptr;
    }
    // The flag was wanted for the open alone; the handle gets a descriptor in the usual blocking
    // mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return AdoptOpenFile(fd);
}

Look Folder::LookAt(std::string_view below, PathInfo& info) const
{
    info = PathInfo();
    std::string name;
    const int folder = OpenParent(mFd, below, name);
    if (folder < 0) {
        const int error = GetLastError();
        return IsNotThereError(error) ? Look::eNotThere : Look::eUnknown;
    }
    struct stat found;
    const int result = fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW);
    // Kept before close, which may change errno.
    const int error = errno;
    close(folder);
    if (result != 0) {
        SetLastError(error);
        return IsNotThereError(error) ? Look::eNotThere : Look::eUnknown;
    }
    // A link is reported as eOther, since the look does not follow it.
    info.mKind = S_ISREG(found.st_mode) ? PathInfo::eFile : S_ISDIR(found.st_mode) ? PathInfo::eFolder : PathInfo::eOther;
    info.mDevice = found.st_dev;
    info.mInode = found.st_ino;
    info.mSize = static_cast<uint64_t>(found.st_size);
    constexpr uint64_t kEpochDifference = 11644473600ull;
    // Counts 100 ns units from 1601, with the constant as the seconds from there to 1970. One
    // second and 500 ns after 1970 gives 116444736010000005.
    info.mLastWriteTime = (static_cast<uint64_t>(found.st_mtim.tv_sec) + kEpochDifference) * 10000000ull +
                          static_cast<uint64_t>(found.st_mtim.tv_nsec) / 100;
    return Look::eThere;
}

// Renames without copying: the source must be a plain file of the user's own and the target name
// free. A move between file systems therefore fails.
bool Folder::MoveFile(std::string_view from, const Folder& into, std::string_view to) const
{
    std::string fromName, toName, fromPath;
    const int fromFolder = OpenParent(mFd, from, fromName, &fromPath, mDiskPath);
    if (fromFolder < 0)
        return false;
    const int toFolder = OpenParent(into.mFd, to, toName);
    if (toFolder < 0) {
        const int error = GetLastError();
        close(fromFolder);
        SetLastError(error);
        return false;
    }
    bool exists = false;
    struct stat checked;
    int error = CheckBelowEntry(fromFolder, fromName, exists, checked);
    if (error == 0 && !exists)
        error = ENOENT;
    if (error == 0) {
        struct stat info;
        // Anything under the target name counts, even a link that leads nowhere.
        if (fstatat(toFolder, toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            error = EEXIST;
        else if (errno != ENOENT)
            error = errno;
    }
    if (const BelowOpenHook hook = sBelowOpenHook.load(); hook != nullptr && error == 0)
        hook((fromPath + fromName).c_str());
    // The flag has the kernel refuse a target that appeared after the look, in one step with the
    // rename.
    if (error == 0 && renameat2(fromFolder, fromName.c_str(), toFolder, toName.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        // File systems without the no-replace rename; the look above stands in.
        if (error == EINVAL || error == ENOSYS)
            error = renameat(fromFolder, fromName.c_str(), toFolder, toName.c_str()) == 0 ? 0 : errno;
    }
    if (error == 0) {
        // The name may have been given to another file between the look and
        // the rename: what arrived must be what was checked.
        struct stat moved;
        if (fstatat(toFolder, toName.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0)
            error = errno;
        else if (moved.st_dev != checked.st_dev || moved.st_ino != checked.st_ino || !IsOwnPlainFile(moved)) {
            // Puts the wrong file back under its old name unless that has been taken meanwhile.
            // The move is reported as failed either way.
            renameat2(toFolder, toName.c_str(), fromFolder, fromName.c_str(), RENAME_NOREPLACE);
            error = kErrorNotOwnPlainFile;
        }
    }
    close(fromFolder);
    close(toFolder);
    if (error != 0)
        SetLastError(error);
    return error == 0;
}

// The source stays the caller's to close. The destination is opened as a whole-file write, so an
// existing file is replaced rather than written through.
bool Folder::CopyFileFrom(FileHandle* source, std::string_view to) const
{
    FileHandle* destination = OpenFile(to, eFileAccessRead | eFileAccessWrite, eFileCreateAlways);
    if (destination == nullptr)
        return false;
    return CopyContents(source, destination);
}

bool Folder::CopyFile(std::string_view from, std::string_view to) const
{
    FileHandle* source = OpenFile(from, eFileAccessRead, eFileOpenExisting);
    if (source == nullptr)
        return false;
    const bool ok = CopyFileFrom(source, to);
    // Saved so that closing the source cannot hide why the copy failed.
    const int error = GetLastError();
    CloseFile(source);
    SetLastError(error);
    return ok;
}

bool Folder::DeleteFile(std::string_view below) const
{
    std::string name;
    const int folder = OpenParent(mFd, below, name);
    if (folder < 0)
        return false;
    bool exists = false;
    struct stat info;
    // The same test as for writing: a folder, a link or a file with a second name is refused, not
    // unlinked.
    int error = CheckBelowEntry(folder, name, exists, info);
    if (error == 0 && !exists)
        error = ENOENT;
    if (error == 0 && unlinkat(folder, name.c_str(), 0) != 0)
        error = errno;
    close(folder);
    if (error != 0)
        SetLastError(error);
    return error == 0;
}

bool Folder::CreateFolder(std::string_view below) const
{
    std::string name;
    const int folder = OpenParent(mFd, below, name);
    if (folder < 0)
        return false;
    int error = mkdirat(folder, name.c_str(), 0777) == 0 ? 0 : errno;
    // A folder already there counts as success. A link is refused even when it leads to a folder,
    // and another kind of file keeps EEXIST.
    if (error == EEXIST) {
        struct stat info;
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            error = errno;
        else if (S_ISDIR(info.st_mode))
            error = 0;
        else if (S_ISLNK(info.st_mode))
            error = kErrorNotOwnPlainFile;
    }
    close(folder);
    if (error != 0)
        SetLastError(error);
    return error == 0;
}

bool Folder::EmptyFolder(std::string_view below) const
{
    int folder = -1;
    // The empty name stands for the base itself: its contents go, but the folder stays, as a named
    // folder does too.
    if (below.empty()) {
        folder = openat(mFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            SetLastError(errno);
    } else {
        std::string name;
        const int parent = OpenParent(mFd, below, name);
        if (parent < 0)
            return false;
        // EnterFolder refuses a link in the last component as well, so what a link points to is
        // not emptied.
        folder = EnterFolder(parent, name);
        close(parent);
    }
    if (folder < 0)
        return false;
    const int error = EmptyOpenFolder(folder);
    close(folder);
    if (error != 0)
        SetLastError(error);
    return error == 0;
}

FileHandle* OpenFileBelow(const Folder& base, const char* path, uint32_t access, FileCreation creation)
{
    std::string below;
    return base.NameBelow(path, below) ? base.OpenFile(below, access, creation) : nullptr;
}

bool MoveFileBelow(const Folder& base, const char* from, const char* to, NameMatch match)
{
    std::string fromBelow, toBelow;
    // Both names are settled before anything is moved, so a target outside the base leaves the
    // source untouched.
    return base.NameBelow(from, fromBelow, match) && base.NameBelow(to, toBelow, match) &&
           base.MoveFile(fromBelow, base, toBelow);
}

bool DeleteFileBelow(const Folder& base, const char* path, NameMatch match)
{
    std::string below;
    return base.NameBelow(path, below, match) && base.DeleteFile(below);
}

bool CopyFileBelow(const Folder& base, const char* from, const char* to, NameMatch match)
{
    std::string below;
    // Only the target has to lie below the base. It is checked before the source, which may be
    // anywhere, is opened.
    if (!base.NameBelow(to, below, match))
        return false;
    FileHandle* source = OS::OpenFile(from, eFileAccessRead, eFileOpenExisting, match);
    if (source == nullptr)
        return false;
    const bool ok = base.CopyFileFrom(source, below);
    const int error = GetLastError();
    CloseFile(source);
    SetLastError(error);
    return ok;
}

bool CreateFolderBelow(const Folder& base, const char* path)
{
    std::string below;
    return base.NameBelow(path, below) && base.CreateFolder(below);
}

bool EmptyFolderBelow(const Folder& base, const char* path)
{
    std::string below;
    return base.NameBelow(path, below) && base.EmptyFolder(below);
}

FileHandle* OpenFileBelow(const char* base, const char* path, uint32_t access, FileCreation creation)
{
    // The base is closed on return. The opened file does not depend on it, because OpenParent
    // worked on a duplicate descriptor.
    const std::shared_ptr<Folder> folder = Folder::Open(base);
    return folder != nullptr ? OpenFileBelow(*folder, path, access, creation) : nullptr;
}

bool MoveFileBelow(const char* base, const char* from, const char* to, NameMatch match)
{
    const std::shared_ptr<Folder> folder = Folder::Open(base);
    return folder != nullptr && MoveFileBelow(*folder, from, to, match);
}

bool MoveFileBetween(const char* fromBase, const char* from, const char* toBase, const char* to, NameMatch match)
{
    std::string fromBelow, toBelow;
    const std::shared_ptr<Folder> source = Folder::Open(fromBase);
    // Each name is checked against its own base, so a source path below toBase alone is refused.
    if (source == nullptr || !source->NameBelow(from, fromBelow, match))
        return false;
    const std::shared_ptr<Folder> destination = Folder::Open(toBase);
    return destination != nullptr && destination->NameBelow(to, toBelow, match) &&
           source->MoveFile(fromBelow, *destination, toBelow);
}

bool DeleteFileBelow(const char* base, const char* path, NameMatch match)
{
    const std::shared_ptr<Folder> folder = Folder::Open(base);
    return folder != nullptr && DeleteFileBelow(*folder, path, match);
}

bool CopyFileBelow(const char* base, const char* from, const char* to, NameMatch match)
{
    const std::shared_ptr<Folder> folder = Folder::Open(base);
    return folder != nullptr && CopyFileBelow(*folder, from, to, match);
}

bool CreateFolderBelow(const char* base, const char* path)
{
    const std::shared_ptr<Folder> folder = Folder::Open(base);
    return folder != nullptr && CreateFolderBelow(*folder, path);
}

bool EmptyFolderBelow(const char* base, const char* path)
{
    const std::shared_ptr<Folder> folder = Folder::Open(base);
    return folder != nullptr && EmptyFolderBelow(*folder, path);
}

} // namespace OS
