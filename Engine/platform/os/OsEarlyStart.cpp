#include "platform/os/OsEarlyStart.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void OS::EnterEarlyStart(char** environment)
{
    if (environ == nullptr)
        environ = environment;
    // A file opened with one of them closed would become it: the console
    // written into it, or its bytes read as input. Each open takes the lowest
    // free number, so the null device lands where the closed one was.
    for (int stream = 0; stream <= 2; ++stream) {
        if (fcntl(stream, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR | O_NOCTTY) < 0)
            return;
    }
}
