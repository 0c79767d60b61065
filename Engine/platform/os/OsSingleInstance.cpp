#include "platform/os/OsSingleInstance.h"

#include "platform/os/OsUserFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OS {

bool AcquireSingleInstanceLock(const char* name)
{
    std::string folder = GetRuntimeFolder();
    if (folder.empty() || name == nullptr)
        return true;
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
    std::string path = folder + "/" + fileName + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        return error != EWOULDBLOCK;
    }
    // Kept open for the life of the process: closing it would drop the lock.
    return true;
}

} // namespace OS
