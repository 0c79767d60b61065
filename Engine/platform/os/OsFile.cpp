#include "platform/os/OsFile.h"

#include "platform/os/OsDirectory.h"
#include "platform/os/OsFilePrivate.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace OS {

namespace {

thread_local int tLastError = 0;

std::atomic<uint32_t> sTemporaryCounter{0};

// Splits a disk path into its folder ("" for the working folder) and name.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
    } else {
        folder = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
    }
}

void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The error for an existing path that is not a regular file.
int NotRegularFileError(const struct stat& info)
{
    return S_ISDIR(info.st_mode) ? EISDIR : kErrorNotRegularFile;
}

// Opens a disk path that must be a regular file once open. O_NONBLOCK keeps
// the open of a pipe from waiting for a writer; it is taken off again for
// the regular file. -1 with errno set on failure.
int OpenRegular(const std::string& disk, int flags)
{
    const int fd = open(disk.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat info;
    int error = 0;
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = NotRegularFileError(info);
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The temporary of a whole-file write: ".NAME.PID.N.tmp" (see OpenFile).
// True with the writer's process id for such a name.
bool ParseTemporaryName(const char* name, pid_t& pid)
{
    const std::string text(name);
    const std::string suffix = ".tmp";
    if (text.size() < 1 + suffix.size() || text[0] != '.' ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string stem = text.substr(1, text.size() - 1 - suffix.size());
    const size_t counterDot = stem.rfind('.');
    if (counterDot == std::string::npos || counterDot + 1 == stem.size() ||
        stem.find_first_not_of("0123456789", counterDot + 1) != std::string::npos)
        return false;
    const size_t pidDot = stem.rfind('.', counterDot - 1);
    if (pidDot == std::string::npos || pidDot == 0 || pidDot + 1 == counterDot)
        return false;
    const std::string digits = stem.substr(pidDot + 1, counterDot - pidDot - 1);
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long value = std::stoull(digits);
    if (value == 0 || value > static_cast<unsigned long long>(INT_MAX))
        return false;
    pid = static_cast<pid_t>(value);
    return true;
}

// A process that can no longer close its temporary. A process we may not
// signal still exists; a reused id keeps the file, which is the safe side.
bool IsWriterGone(pid_t pid)
{
    if (pid == getpid())
        return false;
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the temporaries in a folder whose writers are gone: only regular
// files of ours, by the name pattern. Once per folder in a process, so that
// a folder that is written often is listed once.
void RemoveStaleTemporaries(const std::string& folder)
{
    static std::mutex sMutex;
    static std::set<std::string> sSwept;
    std::string key = folder;
    if (key.empty() || key[0] != '/') {
        char buffer[PATH_MAX];
        if (getcwd(buffer, sizeof(buffer)) == nullptr)
            return;
        key = std::string(buffer) + "/" + key;
    }
    std::lock_guard<std::mutex> lock(sMutex);
    if (!sSwept.insert(key).second)
        return;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    const uid_t owner = geteuid();
    while (const dirent* entry = readdir(dir)) {
        pid_t pid = 0;
        if (!ParseTemporaryName(entry->d_name, pid) || !IsWriterGone(pid))
            continue;
        struct stat info;
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == owner)
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

} // namespace

struct FileHandle {
    int mFd = -1;
    // eFileCreateAlways: the content is written to mTemporaryPath and renamed
    // to mFinalPath when the file is closed.
    bool mbReplaceOnClose = false;
    bool mbWriteFailed = false;
    // The file replaced is one the user may not write.
    bool mbReplacesUnwritable = false;
    std::string mFinalPath;
    std::string mTemporaryPath;
    // When set, the two paths are names in this open folder, so the rename
    // lands in the folder that was checked whatever its path leads to later.
    int mFolderFd = -1;
};

std::string ProcessOwnName(const std::string& stem)
{
    return "." + stem + "." + std::to_string(getpid()) + "." + std::to_string(sTemporaryCounter.fetch_add(1)) + ".tmp";
}

bool IsLeftBehind(const std::string& name)
{
    pid_t pid = 0;
    return ParseTemporaryName(name.c_str(), pid) && IsWriterGone(pid);
}

void SweepStaleTemporaries(const std::string& folder)
{
    RemoveStaleTemporaries(folder);
}

FileHandle* AdoptOpenFile(int fd)
{
    FileHandle* file = new FileHandle;
    file->mFd = fd;
    return file;
}

FileHandle* AdoptReplacingFile(int folderFd, int fd, const std::string& temporaryName, const std::string& finalName,
                               bool replacesUnwritable)
{
    FileHandle* file = new FileHandle;
    file->mFd = fd;
    file->mFolderFd = folderFd;
    file->mbReplaceOnClose = true;
    file->mTemporaryPath = temporaryName;
    file->mFinalPath = finalName;
    file->mbReplacesUnwritable = replacesUnwritable;
    return file;
}

int TakeDescriptor(FileHandle* file)
{
    if (file == nullptr)
        return -1;
    if (file->mbReplaceOnClose) {
        AbandonFile(file);
        return -1;
    }
    const int fd = file->mFd;
    delete file;
    return fd;
}

int GetLastError()
{
    return tLastError;
}

void SetLastError(int code)
{
    tLastError = code;
}

std::string GetErrorText(int code)
{
    if (code == kErrorNotRegularFile)
        return "Not a regular file (a pipe, device or socket)";
    if (code == kErrorNotOwnPlainFile)
        return "A link, or not a regular file of this user's own";
    if (code == kErrorAnotherUsersFile)
        return "Another user's file, in a folder others can write";
    if (code == kErrorBadName)
        return "A name with a NUL or control character in it, or one that leaves its folder";
    char buffer[256];
    // The GNU strerror_r answers the text, which need not be in buffer.
    const char* text = strerror_r(code, buffer, sizeof(buffer));
    return text != nullptr ? std::string(text) : std::string();
}

bool IsDeviceError(int code)
{
    switch (code) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EMEDIUMTYPE:
    case EBADF:
    case ESTALE:
        return true;
    default:
        return false;
    }
}

namespace {

PathInfo KindAndOwner(const struct stat& info)
{
    PathInfo found;
    found.mKind = S_ISREG(info.st_mode)   ? PathInfo::eFile
                  : S_ISDIR(info.st_mode) ? PathInfo::eFolder
                                          : PathInfo::eOther;
    found.mOwner = info.st_uid;
    found.mMode = info.st_mode & 07777;
    return found;
}

// 0 when a new file may be renamed over the file at disk, in folder (both
// disk paths), else the error; unwritable tells whether the user may not
// write the file itself.
int RefusesReplacing(const std::string& disk, const std::string& folder, bool& unwritable)
{
    struct stat file;
    struct stat holder;
    if (stat(disk.c_str(), &file) != 0 || stat(folder.empty() ? "." : folder.c_str(), &holder) != 0)
        return errno;
    if (!IsUsersOwn(KindAndOwner(file), KindAndOwner(holder)))
        return kErrorAnotherUsersFile;
    if (::access(disk.c_str(), W_OK) == 0)
        return 0;
    // A read-only disk takes no rename either.
    const int error = errno;
    if (error != EACCES && error != EPERM)
        return error;
    unwritable = true;
    return 0;
}

} // namespace

bool ReplacesUnwritable(const FileHandle* file)
{
    return file != nullptr && file->mbReplacesUnwritable;
}

FileHandle* OpenFile(const char* path, uint32_t access, FileCreation creation, NameMatch match)
{
    std::string disk;
    const bool exists = ResolvePath(path, disk, match);
    if (exists) {
        // Asked before opening: opening a device can act on it.
        struct stat info;
        if (stat(disk.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            SetLastError(NotRegularFileError(info));
            return nullptr;
        }
    } else {
        // Only a name known to be missing is missing: past a folder that
        // could not be read the file may be there in other letter case, and
        // one made now would stand beside it.
        const int error = GetLastError();
        const bool missing = IsNotThereError(error);
        if (creation == eFileOpenExisting || !missing) {
            SetLastError(missing ? ENOENT : error);
            return nullptr;
        }
    }
    const bool write = (access & eFileAccessWrite) != 0;
    const int accessFlags = write ? O_RDWR : O_RDONLY;

    FileHandle* file = new FileHandle;
    if (creation == eFileCreateAlways && write) {
        std::string folder;
        std::string name;
        SplitPath(disk, folder, name);
        // A new file is renamed over the old one: the folder's write right
        // is what it takes (the temporary's open asks for it), and whose the
        // old file is.
        if (exists) {
            const int refused = RefusesReplacing(disk, folder, file->mbReplacesUnwritable);
            if (refused != 0) {
                SetLastError(refused);
                delete file;
                return nullptr;
            }
        }
        RemoveStaleTemporaries(folder);
        // A hidden name in the same folder, so the rename is atomic. The
        // name carries the process id, which tells whether its writer is gone.
        for (int attempt = 0; attempt < 100 && file->mFd < 0; ++attempt) {
            file->mTemporaryPath = folder + ProcessOwnName(name);
            file->mFd = open(file->mTemporaryPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (file->mFd < 0 && errno != EEXIST)
                break;
        }
        if (file->mFd < 0) {
            SetLastError(errno);
            delete file;
            return nullptr;
        }
        if (exists) {
            struct stat info;
            // The new file is the user's own: one they could not write is
            // made writable for them, so that it is replaced so only once.
            if (stat(disk.c_str(), &info) == 0)
                fchmod(file->mFd, (info.st_mode & 07777) | (file->mbReplacesUnwritable ? S_IWUSR : 0));
        }
        file->mbReplaceOnClose = true;
        file->mFinalPath = disk;
        return file;
    }

    int flags = accessFlags;
    if (creation == eFileOpenAlways || creation == eFileCreateAlways)
        flags |= O_CREAT;
    if (creation == eFileCreateAlways)
        flags |= O_TRUNC;
    file->mFd = OpenRegular(disk, flags);
    if (file->mFd < 0) {
        SetLastError(errno);
        delete file;
        return nullptr;
    }
    return file;
}

namespace {
constinit std::atomic<uint64_t> sReadCalls{0};
} // namespace

uint64_t GetReadCallCount()
{
    return sReadCalls.load(std::memory_order_relaxed);
}

int64_t ReadFile(FileHandle* file, void* buffer, int64_t count)
{
    if (file == nullptr || count < 0 || (buffer == nullptr && count > 0)) {
        SetLastError(file == nullptr ? EBADF : EINVAL);
        return -1;
    }
    int64_t done = 0;
    while (done < count) {
        sReadCalls.fetch_add(1, std::memory_order_relaxed);
        const ssize_t got = read(file->mFd, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            SetLastError(errno);
            return done > 0 ? done : -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

int64_t WriteFile(FileHandle* file, const void* buffer, int64_t count)
{
    if (file == nullptr || count < 0 || (buffer == nullptr && count > 0)) {
        SetLastError(file == nullptr ? EBADF : EINVAL);
        if (file != nullptr)
            file->mbWriteFailed = true;
        return -1;
    }
    int64_t done = 0;
    while (done < count) {
        const ssize_t put =
            write(file->mFd, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            SetLastError(errno);
            file->mbWriteFailed = true;
            return done > 0 ? done : -1;
        }
        if (put == 0) {
            SetLastError(ENOSPC);
            file->mbWriteFailed = true;
            break;
        }
        done += put;
    }
    return done;
}

int64_t SeekFile(FileHandle* file, int64_t offset, int origin)
{
    if (file == nullptr) {
        SetLastError(EBADF);
        return -1;
    }
    int whence;
    switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default:
        SetLastError(EINVAL);
        return -1;
    }
    const off_t position = lseek(file->mFd, static_cast<off_t>(offset), whence);
    if (position < 0) {
        SetLastError(errno);
        return -1;
    }
    return position;
}

int64_t GetFileSize(FileHandle* file)
{
    if (file == nullptr) {
        SetLastError(EBADF);
        return -1;
    }
    struct stat info;
    if (fstat(file->mFd, &info) != 0) {
        SetLastError(errno);
        return -1;
    }
    return info.st_size;
}

bool FlushFile(FileHandle* file)
{
    if (file == nullptr) {
        SetLastError(EBADF);
        return false;
    }
    if (fsync(file->mFd) != 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

bool CopyLastWriteTime(FileHandle* from, FileHandle* to)
{
    struct stat info;
    if (from == nullptr || to == nullptr || fstat(from->mFd, &info) != 0) {
        SetLastError(from == nullptr || to == nullptr ? EBADF : errno);
        return false;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    if (futimens(to->mFd, times) != 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

bool CloseFile(FileHandle* file)
{
    if (file == nullptr) {
        SetLastError(EBADF);
        return false;
    }
    bool ok = true;
    int error = 0;
    if (file->mbReplaceOnClose) {
        if (file->mbWriteFailed) {
            ok = false;
            error = tLastError != 0 ? tLastError : EIO;
        } else if (fsync(file->mFd) != 0) {
            ok = false;
            error = errno;
        }
    }
    if (close(file->mFd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (file->mbReplaceOnClose && file->mFolderFd >= 0) {
        const int folder = file->mFolderFd;
        if (ok && renameat(folder, file->mTemporaryPath.c_str(), folder, file->mFinalPath.c_str()) != 0) {
            ok = false;
            error = errno;
        }
        if (ok)
            fsync(folder);
        else
            unlinkat(folder, file->mTemporaryPath.c_str(), 0);
    } else if (file->mbReplaceOnClose) {
        if (ok && rename(file->mTemporaryPath.c_str(), file->mFinalPath.c_str()) != 0) {
            ok = false;
            error = errno;
        }
        if (ok) {
            std::string folder;
            std::string name;
            SplitPath(file->mFinalPath, folder, name);
            SyncFolder(folder);
        } else {
            unlink(file->mTemporaryPath.c_str());
        }
    }
    if (file->mFolderFd >= 0)
        close(file->mFolderFd);
    delete file;
    if (!ok)
        SetLastError(error);
    return ok;
}

void AbandonFile(FileHandle* file)
{
    if (file == nullptr)
        return;
    const int error = tLastError;
    close(file->mFd);
    if (file->mbReplaceOnClose && file->mFolderFd >= 0)
        unlinkat(file->mFolderFd, file->mTemporaryPath.c_str(), 0);
    else if (file->mbReplaceOnClose)
        unlink(file->mTemporaryPath.c_str());
    if (file->mFolderFd >= 0)
        close(file->mFolderFd);
    delete file;
    tLastError = error;
}

bool WriteWholeFile(const char* path, const void* data, int64_t size, NameMatch match)
{
    FileHandle* file = OpenFile(path, eFileAccessRead | eFileAccessWrite, eFileCreateAlways, match);
    if (file == nullptr)
        return false;
    if (size > 0 && WriteFile(file, data, size) != size) {
        AbandonFile(file);
        return false;
    }
    return CloseFile(file);
}

} // namespace OS
