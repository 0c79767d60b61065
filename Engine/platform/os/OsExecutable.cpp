#include "platform/os/OsExecutable.h"

#include <unistd.h>

#include <algorithm>

std::string OS::GetExecutablePath()
{
    // The engine kept the path in a buffer of 1024 bytes; longer paths are
    // read whole here.
    std::string path(1024, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return std::string();
        if (static_cast<size_t>(length) < path.size()) {
            path.resize(static_cast<size_t>(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
