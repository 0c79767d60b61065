#include "platform/os/OsWriteBelow.h"

#include "platform/os/OsDirectory.h"
#include "platform/os/OsFilePrivate.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace OS {

namespace {

bool IsOwnPlainFile(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1;
}

// 0 when the name is missing (exists false) or names a file that may be
// written; else the error.
int CheckBelowEntry(int folder, const std::string& name, bool& exists)
{
    exists = false;
    struct stat info;
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    exists = true;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    return IsOwnPlainFile(info) ? 0 : kErrorNotOwnPlainFile;
}

// The folder that holds path, opened from base one folder at a time without
// following a link; name is the file's name in it and folderPath the
// folder's disk path (ending with '/'). -1 with the error set on failure.
int OpenFolderBelow(const char* base, const char* path, std::string& name, std::string& folderPath)
{
    std::string baseDisk;
    if (!ResolvePath(base, baseDisk))
        return -1;
    while (baseDisk.size() > 1 && baseDisk.back() == '/')
        baseDisk.pop_back();
    std::string disk;
    if (!ResolvePath(path, disk) && GetLastError() != ENOENT)
        return -1;
    if (disk.size() <= baseDisk.size() + 1 || disk.compare(0, baseDisk.size(), baseDisk) != 0 ||
        disk[baseDisk.size()] != '/' || disk.back() == '/') {
        SetLastError(EINVAL);
        return -1;
    }
    int folder = open(baseDisk.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        SetLastError(errno);
        return -1;
    }
    folderPath = baseDisk + "/";
    size_t start = baseDisk.size() + 1;
    for (;;) {
        const size_t slash = disk.find('/', start);
        if (slash == std::string::npos)
            break;
        const std::string component = disk.substr(start, slash - start);
        start = slash + 1;
        if (component.empty() || component == ".")
            continue;
        // Out of the folder just entered.
        if (component == "..") {
            close(folder);
            SetLastError(EINVAL);
            return -1;
        }
        const int next = openat(folder, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        if (next < 0 && (error == ELOOP || error == ENOTDIR)) {
            struct stat info;
            if (fstatat(folder, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                error = kErrorNotOwnPlainFile;
        }
        close(folder);
        if (next < 0) {
            SetLastError(error);
            return -1;
        }
        folder = next;
        folderPath += component + "/";
    }
    name = disk.substr(start);
    if (name == "." || name == "..") {
        close(folder);
        SetLastError(EINVAL);
        return -1;
    }
    return folder;
}

} // namespace

FileHandle* OpenFileBelow(const char* base, const char* path, uint32_t access, FileCreation creation)
{
    std::string name;
    std::string folderPath;
    const int folder = OpenFolderBelow(base, path, name, folderPath);
    if (folder < 0)
        return nullptr;
    // Asked before opening, as OpenFile does: opening a device can act on it.
    bool exists = false;
    int error = CheckBelowEntry(folder, name, exists);
    if (error == 0 && !exists && creation == eFileOpenExisting)
        error = ENOENT;
    const bool write = (access & eFileAccessWrite) != 0;
    if (error == 0 && creation == eFileCreateAlways && write) {
        SweepStaleTemporaries(folderPath);
        int fd = -1;
        std::string temporary;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temporary = TemporaryNameFor(name);
            fd = openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd >= 0) {
            struct stat info;
            if (exists && fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                fchmod(fd, info.st_mode & 07777);
            return AdoptReplacingFile(folder, fd, temporary, name);
        }
        error = errno;
    }
    int fd = -1;
    if (error == 0) {
        int flags = (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        if (creation != eFileOpenExisting)
            flags |= O_CREAT;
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
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return AdoptOpenFile(fd);
}

bool MoveFileBelow(const char* base, const char* from, const char* to)
{
    std::string fromName, toName, fromPath, toPath;
    const int fromFolder = OpenFolderBelow(base, from, fromName, fromPath);
    if (fromFolder < 0)
        return false;
    const int toFolder = OpenFolderBelow(base, to, toName, toPath);
    if (toFolder < 0) {
        const int error = GetLastError();
        close(fromFolder);
        SetLastError(error);
        return false;
    }
    bool exists = false;
    int error = CheckBelowEntry(fromFolder, fromName, exists);
    if (error == 0 && !exists)
        error = ENOENT;
    if (error == 0) {
        struct stat info;
        if (fstatat(toFolder, toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            error = EEXIST;
        else if (errno != ENOENT)
            error = errno;
    }
    if (error == 0 && renameat2(fromFolder, fromName.c_str(), toFolder, toName.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        // File systems without the no-replace rename; the look above stands in.
        if (error == EINVAL || error == ENOSYS)
            error = renameat(fromFolder, fromName.c_str(), toFolder, toName.c_str()) == 0 ? 0 : errno;
    }
    close(fromFolder);
    close(toFolder);
    if (error != 0)
        SetLastError(error);
    return error == 0;
}

bool DeleteFileBelow(const char* base, const char* path)
{
    std::string name;
    std::string folderPath;
    const int folder = OpenFolderBelow(base, path, name, folderPath);
    if (folder < 0)
        return false;
    bool exists = false;
    int error = CheckBelowEntry(folder, name, exists);
    if (error == 0 && !exists)
        error = ENOENT;
    if (error == 0 && unlinkat(folder, name.c_str(), 0) != 0)
        error = errno;
    close(folder);
    if (error != 0)
        SetLastError(error);
    return error == 0;
}

} // namespace OS
