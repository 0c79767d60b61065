// The early start: no file opened after it takes the place of standard
// input, output or error, whichever the program was started without.
#include "platform/os/OsEarlyStart.h"

#include "platform/os/OsSingleInstance.h"
#include "platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What went wrong in the child, as bits of its exit code.
enum Fault {
    eStreamNotNull = 1, // a stream that was closed is not the null device
    eLockIsStream = 2,  // the lock file took the place of a stream
    eLockWritten = 4,   // what went to the streams went into the lock file
};

// Started without the closed streams, the child takes its lock and writes to
// them, as the game does from its first moment.
int StartWithout(const std::vector<int>& closed, const std::string& name, const std::string& lock)
{
    for (int fd : closed)
        close(fd);
    OS::EnterEarlyStart(environ);
    int faults = 0;
    struct stat null;
    if (stat("/dev/null", &null) != 0)
        return 64;
    for (int fd : closed) {
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || info.st_rdev != null.st_rdev)
            faults |= eStreamNotNull;
    }
    OS::AcquireSingleInstanceLock(name.c_str());
    // Only to those it was started without: the test's own output stays clean.
    for (int fd : closed) {
        const ssize_t written = write(fd, "a console line\n", 15);
        (void)written;
    }
    struct stat lockInfo;
    if (stat(lock.c_str(), &lockInfo) != 0)
        return 65;
    if (lockInfo.st_size != 0)
        faults |= eLockWritten;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat info;
        if (fstat(fd, &info) == 0 && info.st_dev == lockInfo.st_dev && info.st_ino == lockInfo.st_ino)
            faults |= eLockIsStream;
    }
    return faults;
}

TEST(OsEarlyStart, AStreamTheProgramWasStartedWithoutIsTheNullDevice)
{
    OsTest::IsolatedHome home;
    home.mEnvironment.Set("XDG_RUNTIME_DIR", home.mScratch.Path("run"));
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
    int number = 0;
    for (const std::vector<int>& closed : cases) {
        std::string label = "started without";
        for (int fd : closed)
            label += " " + std::to_string(fd);
        SCOPED_TRACE(label);
        const std::string name = "early" + std::to_string(++number) + ".bin";
        const std::string lock = home.mScratch.Path("run/" + name + ".lock");
        // In a process of its own: this one keeps its streams.
        EXPECT_EXIT(std::_Exit(StartWithout(closed, name, lock)), ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
