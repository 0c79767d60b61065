// The early start: no file opened after it takes the place of standard
// input, output or error, whichever the program was started without: the
// null device does, or where there is none (a minimal container, a chroot)
// a pipe that reads at its end and whose writes never wait or end the
// process.
#include "platform/os/OsEarlyStart.h"

#include "platform/os/OsSingleInstance.h"
#include "platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    eStreamNotInert = 8, // without a null device: not a pipe, or one that waits or ends the process
};

// Started without the closed streams, the child takes its lock and writes to
// them, as the game does from its first moment.
int StartWithout(const std::vector<int>& closed, const std::string& name, const std::string& lock,
                 const char* nullDevice)
{
    // A write into a pipe without a reader would end the child.
    std::signal(SIGPIPE, SIG_DFL);
    for (int fd : closed)
        close(fd);
    OS::EnterEarlyStart(environ, nullDevice);
    int faults = 0;
    struct stat null;
    if (stat("/dev/null", &null) != 0)
        return 64;
    const bool hasNull = std::string(nullDevice) == "/dev/null";
    for (int fd : closed) {
        struct stat info;
        if (fstat(fd, &info) != 0)
            faults |= hasNull ? eStreamNotNull : eStreamNotInert;
        else if (hasNull && (!S_ISCHR(info.st_mode) || info.st_rdev != null.st_rdev))
            faults |= eStreamNotNull;
        else if (!hasNull && !S_ISFIFO(info.st_mode))
            faults |= eStreamNotInert;
    }
    // Without a null device, input is at its end and output goes nowhere,
    // more of it than a pipe holds, at once.
    if (!hasNull) {
        for (int fd : closed) {
            char bytes[4096] = {};
            if (fd == 0 && read(fd, bytes, sizeof(bytes)) != 0)
                faults |= eStreamNotInert;
            for (int i = 0; fd != 0 && i < 64; ++i) {
                if (write(fd, bytes, sizeof(bytes)) < 0 && errno != EAGAIN)
                    faults |= eStreamNotInert;
            }
        }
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

TEST(OsEarlyStart, AStreamTheProgramWasStartedWithoutIsTheNullDeviceOrAPipe)
{
    OsTest::IsolatedHome home;
    home.mEnvironment.Set("XDG_RUNTIME_DIR", home.mScratch.Path("run"));
    // A chroot's "null device" may be a plain file: never a stream.
    home.mScratch.MakeFolder("dev");
    { std::ofstream(home.mScratch.Path("dev/null")) << ""; }
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
    int number = 0;
    for (const std::string& nullDevice :
         {std::string("/dev/null"), home.mScratch.Path("dev/none"), home.mScratch.Path("dev/null")}) {
        for (const std::vector<int>& closed : cases) {
            std::string label = "null device " + nullDevice + ", started without";
            // Not " " + std::to_string(fd): gcc 12 warns wrongly there
            // (-Wrestrict, inside the string's insert).
            for (int fd : closed) {
                label += ' ';
                label += std::to_string(fd);
            }
            SCOPED_TRACE(label);
            const std::string name = "early" + std::to_string(++number) + ".bin";
            const std::string lock = home.mScratch.Path("run/" + name + ".lock");
            // In a process of its own: this one keeps its streams.
            EXPECT_EXIT(std::_Exit(StartWithout(closed, name, lock, nullDevice.c_str())),
                        ::testing::ExitedWithCode(0), "");
        }
    }
    EXPECT_EQ(std::filesystem::file_size(home.mScratch.Path("dev/null")), 0u) << "the plain file was written";
}

} // namespace
