#include "platform/os/OsEarlyStart.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where there is no null device (a minimal container, a chroot): a pipe,
// which can never be one of the game's files. Input reads its end at once
// (the writing end closed). Output goes into a pipe that nothing reads and
// whose reading end stays open, kept out of the programs the game starts:
// a write never ends the process (no SIGPIPE) and, the pipe full, fails
// rather than waits.
bool FillWithPipe(int stream)
{
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    // Above the streams first: the pipe's ends take the lowest free
    // numbers, which may be this stream's or another closed one's.
    const int reading = fcntl(ends[0], F_DUPFD_CLOEXEC, 3);
    const int writing = fcntl(ends[1], F_DUPFD_CLOEXEC, 3);
    close(ends[0]);
    close(ends[1]);
    if (reading < 0 || writing < 0) {
        close(reading);
        close(writing);
        return false;
    }
    const bool input = stream == 0;
    if (!input)
        fcntl(writing, F_SETFL, fcntl(writing, F_GETFL) | O_NONBLOCK);
    // dup2's copy is inherited, as a standard stream is.
    const bool filled = dup2(input ? reading : writing, stream) == stream;
    close(writing);
    if (input || !filled)
        close(reading);
    return filled;
}

} // namespace

void OS::EnterEarlyStart(char** environment, const char* nullDevice)
{
    if (environ == nullptr)
        environ = environment;
    // A file opened with one of them closed would become it: the console
    // written into it, or its bytes read as input. Each open takes the lowest
    // free number, so the null device lands where the closed one was.
    for (int stream = 0; stream <= 2; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        // A null device that is a file (a chroot's copy) would be written.
        const int null = open(nullDevice, O_RDWR | O_NOCTTY);
        struct stat info;
        if (null == stream && fstat(null, &info) == 0 && S_ISCHR(info.st_mode))
            continue;
        if (null >= 0)
            close(null);
        if (!FillWithPipe(stream))
            return;
    }
}
