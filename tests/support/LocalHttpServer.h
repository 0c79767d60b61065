// Test support: the local HTTP server (http_test_server.py beside this file,
// its paths listed there) for one test suite, run as a child process. It
// binds 127.0.0.1 and prints one line of numbers, its ports, and the path of
// the certificate its https port shows, once it serves; it ends when its
// standard input closes, which Stop does. The child starts
// with every signal at its default and none blocked, whatever the run's
// state (nohup, a background job), and holds no other descriptor of ours: a
// second server does not keep the first one's input open.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

class LocalHttpServer {
public:
    LocalHttpServer() = default;
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;
    ~LocalHttpServer() { Stop(); }

    // Runs the server (ENGINE_HTTP_TEST_SERVER, its path, set by the build
    // for the executables that use it); true once its line of numbers was
    // read.
    bool Start()
    {
        int toServer[2];
        int fromServer[2];
        if (pipe2(toServer, O_CLOEXEC) != 0)
            return false;
        if (pipe2(fromServer, O_CLOEXEC) != 0) {
            close(toServer[0]);
            close(toServer[1]);
            return false;
        }
        mPid = fork();
        if (mPid == 0) {
            // Only calls safe after a fork until the exec. A caught signal
            // goes back to its default at the exec by itself; an ignored one
            // would stay ignored.
            for (int number = 1; number < NSIG; ++number)
                signal(number, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            // dup2 leaves the copies open across the exec; everything else
            // of ours closes.
            dup2(toServer[0], 0);
            dup2(fromServer[1], 1);
            execlp("python3", "python3", ENGINE_HTTP_TEST_SERVER, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toServer[0]);
        close(fromServer[1]);
        mStdin = toServer[1];
        if (mPid < 0) {
            mPid = 0;
            close(fromServer[0]);
            Stop();
            return false;
        }
        FILE* out = fdopen(fromServer[0], "r");
        if (out == nullptr) {
            close(fromServer[0]);
            Stop();
            return false;
        }
        char line[256] = {};
        char certificate[4096] = {};
        const bool read = fgets(line, sizeof(line), out) != nullptr && fgets(certificate, sizeof(certificate), out) != nullptr;
        fclose(out);
        std::istringstream numbers(line);
        for (int value; numbers >> value;)
            mNumbers.push_back(value);
        mCertificate = certificate;
        while (!mCertificate.empty() && (mCertificate.back() == '\n' || mCertificate.back() == '\r'))
            mCertificate.pop_back();
        if (!read || mNumbers.size() < 3 || mCertificate.empty()) {
            Stop();
            return false;
        }
        return true;
    }

    // Closes the server's input and waits for it to end; one that has not
    // ended ten seconds later is killed. True when it ended by itself.
    bool Stop()
    {
        if (mStdin >= 0)
            close(mStdin);
        mStdin = -1;
        mNumbers.clear();
        mCertificate.clear();
        if (mPid <= 0)
            return false;
        const pid_t pid = mPid;
        mPid = 0;
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pid_t ended = 0;
        while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (ended == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        return ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The i-th number of the server's first line; 0 when it printed fewer.
    int Number(size_t i) const { return i < mNumbers.size() ? mNumbers[i] : 0; }
    int Port() const { return Number(0); }
    int SilentPort() const { return Number(1); }
    int TlsPort() const { return Number(2); }
    // "https://127.0.0.1:<tls port>" and "http://127.0.0.1:<port>", each
    // followed by the path.
    std::string Https(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(TlsPort()) + path; }
    std::string Http(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port()) + path; }
    // The PEM file of the https port's certificate, which is its own
    // authority: the tests trust it alone.
    const std::string& CertificateFile() const { return mCertificate; }
    // The server's process; 0 when none runs.
    pid_t Pid() const { return mPid; }

private:
    pid_t mPid = 0;
    int mStdin = -1;
    std::vector<int> mNumbers;
    std::string mCertificate;
};

} // namespace TestSupport
