// Test support: a named pipe (FIFO) for tests of code that must refuse to
// open one. Opening a pipe to read waits for a writer; should the code under
// test wait, the object opens the pipe for writing after a minute (never
// reached by code that is merely slow on a busy machine), so that the test
// fails instead of hanging, and says whether it had to.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace TestSupport {

class PipeRelease {
public:
    explicit PipeRelease(std::string path) : mPath(std::move(path))
    {
        mbMade = mkfifo(mPath.c_str(), 0600) == 0;
        mThread = std::thread([this] {
            std::unique_lock<std::mutex> lock(mMutex);
            if (mDone.wait_for(lock, std::chrono::seconds(60), [this] { return mbStopping; }))
                return;
            mbHadToRelease = true;
            // Until the blocked reader has taken it, the open finds no reader.
            for (int attempt = 0; attempt < 100; ++attempt) {
                const int fd = open(mPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~PipeRelease()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mbStopping = true;
        }
        mDone.notify_all();
        mThread.join();
    }
    PipeRelease(const PipeRelease&) = delete;
    PipeRelease& operator=(const PipeRelease&) = delete;

    bool IsMade() const { return mbMade; }
    // The code under test waited on the pipe.
    bool HadToRelease() const { return mbHadToRelease.load(); }
    // Still a pipe: nothing was put in its place.
    bool IsStillAPipe() const
    {
        struct stat info;
        return lstat(mPath.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

private:
    std::string mPath;
    bool mbMade = false;
    std::mutex mMutex;
    std::condition_variable mDone;
    bool mbStopping = false;
    std::atomic<bool> mbHadToRelease{false};
    std::thread mThread;
};

} // namespace TestSupport
