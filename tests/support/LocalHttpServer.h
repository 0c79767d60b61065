// Test support: a local HTTP server for one test suite, a Python script run
// as a child process. The script binds 127.0.0.1 and prints one line of
// numbers (its ports and whatever else it reports); it ends when its standard
// input closes, and Stop also terminates it.
#pragma once

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

class LocalHttpServer {
public:
    // Runs "python3 script"; true once the first line of numbers was read.
    bool Start(const std::string& script)
    {
        int toServer[2];
        int fromServer[2];
        if (pipe(toServer) != 0)
            return false;
        if (pipe(fromServer) != 0) {
            close(toServer[0]);
            close(toServer[1]);
            return false;
        }
        mPid = fork();
        if (mPid == 0) {
            dup2(toServer[0], 0);
            dup2(fromServer[1], 1);
            close(toServer[1]);
            close(fromServer[0]);
            execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toServer[0]);
        close(fromServer[1]);
        mStdin = toServer[1];
        if (mPid < 0) {
            close(fromServer[0]);
            Stop();
            return false;
        }
        FILE* out = fdopen(fromServer[0], "r");
        if (out == nullptr) {
            close(fromServer[0]);
            return false;
        }
        char line[256] = {};
        const bool read = fgets(line, sizeof(line), out) != nullptr;
        fclose(out);
        std::istringstream numbers(line);
        for (int value; numbers >> value;)
            mNumbers.push_back(value);
        return read && !mNumbers.empty();
    }

    void Stop()
    {
        if (mStdin >= 0)
            close(mStdin);
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
        mStdin = -1;
        mPid = 0;
        mNumbers.clear();
    }

    // The i-th number of the server's first line; 0 when it printed fewer.
    int Number(size_t i) const { return i < mNumbers.size() ? mNumbers[i] : 0; }

private:
    pid_t mPid = 0;
    int mStdin = -1;
    std::vector<int> mNumbers;
};

} // namespace TestSupport
