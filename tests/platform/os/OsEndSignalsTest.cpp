// The end signals are noted, never acted on in the handler; one that was
// ignored when the process started (nohup's hang-up) stays ignored; a second
// one a moment after the first ends the process as the signal's own action
// would; a closed output fails the write instead of ending the process. Each
// case runs in a child process: the handlers stay the process's for good.
// The child starts from the signal state of a plain start, whatever the
// state of the run (nohup, a blocked or ignored signal).
#include "platform/os/OsEndSignals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// In the child: the signals at their default, none blocked.
void PlainSignalState()
{
    sigset_t quit;
    sigemptyset(&quit);
    for (int signal : kQuitSignals) {
        std::signal(signal, SIG_DFL);
        sigaddset(&quit, signal);
    }
    sigprocmask(SIG_UNBLOCK, &quit, nullptr);
}

// Runs the body in a child with a plain signal state; its wait status.
template <typename Body>
int InChild(Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        PlainSignalState();
        OS::ForgetEndSignals();
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

TEST(OsEndSignals, TheFirstSignalIsNotedAndOneIgnoredAtTheStartStaysIgnored)
{
    const struct {
        const char* mName;
        bool mbHangUpIgnored;
        int mFirst;
    } cases[] = {
        {"all caught", false, SIGHUP},
        {"hang-up ignored (nohup)", true, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        const int status = InChild([&c] {
            if (c.mbHangUpIgnored)
                std::signal(SIGHUP, SIG_IGN);
            // However slowly the three come, none is a second one.
            OS::SetEndSignalMoment(1 << 30);
            OS::CatchEndSignals();
            std::raise(SIGHUP);
            std::raise(SIGTERM);
            std::raise(SIGINT);
            // Still running: the first signal, then whether a quit is due, once.
            const int first = OS::EndSignalReceived();
            const bool pending = OS::EndSignalPending();
            const bool due = OS::TakeNewEndSignal();
            const bool dueAgain = OS::TakeNewEndSignal();
            const bool pendingAfter = OS::EndSignalPending();
            return first * 8 + (due ? 4 : 0) + (dueAgain ? 2 : 0) + (pending && !pendingAfter ? 1 : 0);
        });
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status) / 8, c.mFirst);
        EXPECT_EQ(WEXITSTATUS(status) % 8, 5) << "one quit due, then none; pending until taken";
    }
}

// A game that did not end on the first signal (busy, or stuck in its
// shutdown) ends on a second one a moment later, by that signal; one that
// comes within the moment (a log-out's terminate and hang-up) is only noted.
TEST(OsEndSignals, ASecondSignalAMomentAfterTheFirstEndsTheProcessAtOnce)
{
    const struct {
        const char* mName;
        int mFirst, mSecond;
        int mMomentMs;
        int mWaitMs;
        int mEndedBy; // 0: still running
    } cases[] = {
        {"terminate twice", SIGTERM, SIGTERM, 0, 0, SIGTERM},
        {"interrupt, then terminate", SIGINT, SIGTERM, 0, 0, SIGTERM},
        {"hang-up, then interrupt", SIGHUP, SIGINT, 0, 0, SIGINT},
        {"interrupt twice within the moment", SIGINT, SIGINT, 1 << 30, 0, 0},
        {"terminate and hang-up together", SIGTERM, SIGHUP, 1 << 30, 0, 0},
        // The moment as the game has it: a second past the first signal.
        {"interrupt twice, a second apart", SIGINT, SIGINT, -1, 1100, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        const int status = InChild([&c] {
            if (c.mMomentMs >= 0)
                OS::SetEndSignalMoment(c.mMomentMs);
            OS::CatchEndSignals();
            std::raise(c.mFirst);
            if (OS::EndSignalReceived() != c.mFirst)
                return 1;
            // Sleeps at least that long, however busy the machine.
            struct timespec wait = {c.mWaitMs / 1000, (c.mWaitMs % 1000) * 1000000L};
            while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
            }
            std::raise(c.mSecond);
            return OS::EndSignalReceived() == c.mFirst && OS::TakeNewEndSignal() ? 0 : 2;
        });
        if (c.mEndedBy == 0) {
            ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << "still running, exit code " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), c.mEndedBy);
        }
    }
}

// Ctrl+C on "game | tee log" ends the reader first: the game's writes to
// the pipe fail, and it goes on to end through its shutdown.
TEST(OsEndSignals, AClosedOutputFailsTheWriteInsteadOfEndingTheProcess)
{
    const int status = InChild([] {
        OS::CatchEndSignals();
        int ends[2];
        if (pipe(ends) != 0)
            return 1;
        close(ends[0]);
        const ssize_t written = write(ends[1], "x", 1);
        const int error = errno;
        close(ends[1]);
        return written == -1 && error == EPIPE ? 0 : 2;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
