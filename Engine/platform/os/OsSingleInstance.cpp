#include "platform/os/OsSingleInstance.h"

#include "platform/os/OsUserFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace OS {

namespace {

std::mutex sHeldLock;
// The lock files this process holds, open for its life.
std::vector<int> sHeldLocks;

// The lock file of the name in the runtime folder; empty without a folder.
std::string LockPath(const char* name)
{
    std::string folder = GetRuntimeFolder();
    if (folder.empty() || name == nullptr)
        return std::string();
    std::string fileName;
    for (const char* p = name; *p != '\0'; ++p) {
        char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == '_';
        fileName += plain ? c : '_';
    }
    // "." and ".." would name folders.
    if (fileName.find_first_not_of('.') == std::string::npos)
        fileName += '_';
    mkdir(folder.c_str(), 0700);
    return folder + "/" + fileName + ".lock";
}

// A file that cannot be emptied only repeats its request.
void EmptyRequests(int fd)
{
    const int result = ftruncate(fd, 0);
    (void)result;
}

} // namespace

bool AcquireSingleInstanceLock(const char* name)
{
    const std::string path = LockPath(name);
    if (path.empty())
        return true;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        return error != EWOULDBLOCK;
    }
    // A request left by a copy that came while none ran is not this run's.
    EmptyRequests(fd);
    // Kept open for the life of the process: closing it would drop the lock.
    std::lock_guard<std::mutex> guard(sHeldLock);
    sHeldLocks.push_back(fd);
    return true;
}

bool RequestSingleInstanceForward(const char* name)
{
    const std::string path = LockPath(name);
    if (path.empty())
        return false;
    // Never through a link, never a file that someone else made, never a
    // read: one byte at the end is the whole request.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    bool written = false;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_size < 4096)
        written = write(fd, "r", 1) == 1;
    close(fd);
    return written;
}

bool TakeSingleInstanceRequest()
{
    std::lock_guard<std::mutex> guard(sHeldLock);
    bool requested = false;
    for (int fd : sHeldLocks) {
        struct stat info;
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            requested = true;
            EmptyRequests(fd);
        }
    }
    return requested;
}

} // namespace OS
