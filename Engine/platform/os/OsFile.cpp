#include "platform/os/OsFile.h"

#include "platform/os/OsDirectory.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

} // namespace

struct FileHandle {
    int mFd = -1;
    // eFileCreateAlways: the content is written to mTemporaryPath and renamed
    // to mFinalPath when the file is closed.
    bool mbReplaceOnClose = false;
    bool mbWriteFailed = false;
    std::string mFinalPath;
    std::string mTemporaryPath;
};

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

FileHandle* OpenFile(const char* path, uint32_t access, FileCreation creation)
{
    std::string disk;
    const bool exists = ResolvePath(path, disk);
    if (exists) {
        struct stat info;
        if (stat(disk.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            SetLastError(EISDIR);
            return nullptr;
        }
    } else if (creation == eFileOpenExisting) {
        SetLastError(ENOENT);
        return nullptr;
    }
    const bool write = (access & eFileAccessWrite) != 0;
    const int accessFlags = write ? O_RDWR : O_RDONLY;

    FileHandle* file = new FileHandle;
    if (creation == eFileCreateAlways && write) {
        if (exists && ::access(disk.c_str(), W_OK) != 0) {
            SetLastError(errno);
            delete file;
            return nullptr;
        }
        std::string folder;
        std::string name;
        SplitPath(disk, folder, name);
        // A hidden name in the same folder, so the rename is atomic.
        for (int attempt = 0; attempt < 100 && file->mFd < 0; ++attempt) {
            file->mTemporaryPath = folder + "." + name + "." + std::to_string(getpid()) + "." +
                                   std::to_string(sTemporaryCounter.fetch_add(1)) + ".tmp";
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
            if (stat(disk.c_str(), &info) == 0)
                fchmod(file->mFd, info.st_mode & 07777);
        }
        file->mbReplaceOnClose = true;
        file->mFinalPath = disk;
        return file;
    }

    int flags = accessFlags | O_CLOEXEC;
    if (creation == eFileOpenAlways || creation == eFileCreateAlways)
        flags |= O_CREAT;
    if (creation == eFileCreateAlways)
        flags |= O_TRUNC;
    file->mFd = open(disk.c_str(), flags, 0666);
    if (file->mFd < 0) {
        SetLastError(errno);
        delete file;
        return nullptr;
    }
    return file;
}

int64_t ReadFile(FileHandle* file, void* buffer, int64_t count)
{
    if (file == nullptr || count < 0 || (buffer == nullptr && count > 0)) {
        SetLastError(file == nullptr ? EBADF : EINVAL);
        return -1;
    }
    int64_t done = 0;
    while (done < count) {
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
    if (file->mbReplaceOnClose) {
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
    if (file->mbReplaceOnClose)
        unlink(file->mTemporaryPath.c_str());
    delete file;
    tLastError = error;
}

bool WriteWholeFile(const char* path, const void* data, int64_t size)
{
    FileHandle* file = OpenFile(path, eFileAccessRead | eFileAccessWrite, eFileCreateAlways);
    if (file == nullptr)
        return false;
    if (size > 0 && WriteFile(file, data, size) != size) {
        AbandonFile(file);
        return false;
    }
    return CloseFile(file);
}

} // namespace OS
