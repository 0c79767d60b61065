// The end signals are noted, never acted on in the handler; one that was
// ignored when the process started (nohup's hang-up) stays ignored; a second
// one a moment after the first ends the process as the signal's own action
// would, but while the shutdown runs only at its bound (at once when the
// bound passes as it is noted); a shutdown past its bound is overdue; a
// second one taken by another thread while the first is being noted finds
// it whole; a process an end signal ended ends by it after its exit; a
// closed output fails the write instead of ending the process. Each case
// runs in a child process: the handlers stay the process's for good. The
// child starts from the signal state of a plain start, whatever the state of
// the run (nohup, a blocked or ignored signal).
#include "platform/os/OsEndSignals.h"
#include "platform/os/OsPlayerTexts.h"
#include "support/ScopedSignals.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the body in a child with a plain signal state; its wait status.
template <typename Body>
int InChild(Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        // The child leaves by _exit: the state is never given back.
        const TestSupport::ScopedSignals plain({SIGINT, SIGTERM, SIGHUP, SIGPIPE}, SIG_DFL, false);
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
// Once the shutdown has begun (it may have begun before any signal: the game
// was quitting), a second signal ends the process only past the shutdown's
// bound: its scripts write what the game keeps, and only a shutdown stuck
// that long ends (one that comes sooner ends it at the bound, below).
TEST(OsEndSignals, ASecondSignalAMomentAfterTheFirstEndsTheProcessAtOnce)
{
    enum Shutdown { eNone, eAfterFirst, eBeforeFirst };
    const struct {
        const char* mName;
        int mFirst, mSecond;
        int mMomentMs;
        int mWaitMs;
        Shutdown mShutdown;
        int mShutdownBoundMs;
        int mEndedBy; // 0: still running
    } cases[] = {
        {"terminate twice", SIGTERM, SIGTERM, 0, 0, eNone, 1 << 30, SIGTERM},
        {"interrupt, then terminate", SIGINT, SIGTERM, 0, 0, eNone, 1 << 30, SIGTERM},
        {"hang-up, then interrupt", SIGHUP, SIGINT, 0, 0, eNone, 1 << 30, SIGINT},
        {"interrupt twice within the moment", SIGINT, SIGINT, 1 << 30, 0, eNone, 0, 0},
        {"terminate and hang-up together", SIGTERM, SIGHUP, 1 << 30, 0, eNone, 0, 0},
        // The moment as the game has it: a second past the first signal.
        {"interrupt twice, a second apart", SIGINT, SIGINT, -1, 1100, eNone, 1 << 30, SIGINT},
        // Ctrl+C twice, a second apart, while the shutdown's save is written.
        {"interrupt twice, a second apart, in the shutdown", SIGINT, SIGINT, -1, 1100, eAfterFirst, 1 << 30, 0},
        {"terminate, then hang-up past the moment, in the shutdown", SIGTERM, SIGHUP, 0, 0, eAfterFirst, 1 << 30,
         0},
        {"both signals in a shutdown that was quitting", SIGTERM, SIGHUP, 0, 0, eBeforeFirst, 1 << 30, 0},
        {"terminate twice, the shutdown stuck", SIGTERM, SIGTERM, 0, 0, eAfterFirst, 0, SIGTERM},
        {"both signals in a stuck shutdown that was quitting", SIGINT, SIGHUP, 0, 0, eBeforeFirst, 0, SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        const int status = InChild([&c] {
            if (c.mMomentMs >= 0)
                OS::SetEndSignalMoment(c.mMomentMs);
            OS::SetShutdownBound(c.mShutdownBoundMs);
            OS::CatchEndSignals();
            if (c.mShutdown == eBeforeFirst)
                OS::SetShuttingDown(true);
            std::raise(c.mFirst);
            if (OS::EndSignalReceived() != c.mFirst)
                return 1;
            if (c.mShutdown == eAfterFirst)
                OS::SetShuttingDown(true);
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

// A script stops while a signal waits for the message pump, but not the
// shutdown's: a second signal while it runs leaves it running; a reset's
// shutdown over, the engine's next run is stopped again by one not taken.
TEST(OsEndSignals, NoSignalStopsTheShutdownsScripts)
{
    const int status = InChild([] {
        OS::SetEndSignalMoment(1 << 30);
        OS::CatchEndSignals();
        std::raise(SIGTERM);
        int failed = OS::EndSignalPending() ? 0 : 1;
        OS::TakeNewEndSignal();
        OS::SetShuttingDown(true);
        std::raise(SIGHUP);
        failed |= OS::EndSignalPending() ? 2 : 0;
        OS::SetShuttingDown(false);
        failed |= OS::EndSignalPending() ? 0 : 4;
        return failed;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "a signal not taken did not stop scripts";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "a second signal stops the shutdown's scripts";
    EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "after a reset's shutdown, a signal not taken does not stop scripts";
}

// Waits up to a minute (however busy the machine) for what is due.
template <typename Due>
bool WaitFor(Due due)
{
    for (int i = 0; i < 6000 && !due(); ++i) {
        struct timespec wait = {0, 10000000L};
        nanosleep(&wait, nullptr);
    }
    return due();
}

// The shutdown's bound, counted from its beginning, whatever began it (a
// signal, or a quit of the game's own): past it the shutdown is overdue (its
// scripts stop), and a second signal that came before it is not lost but
// ends the process at the bound, by that signal. A reset's shutdown over (a
// quit of the game's own), nothing is overdue.
TEST(OsEndSignals, TheShutdownHasABoundOfItsOwn)
{
    const struct {
        const char* mName;
        bool mbFirst;
        bool mbSecond;
        int mEndedBy; // 0: not ended, overdue
    } cases[] = {
        {"one signal: overdue at the bound", true, false, 0},
        {"no signal (a quit of the game's own): overdue at the bound", false, false, 0},
        {"a second signal before the bound ends the process at it", true, true, SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const int status = InChild([&c, &ends] {
            close(ends[0]);
            OS::SetEndSignalMoment(0);
            OS::SetShutdownBound(1 << 30);
            OS::CatchEndSignals();
            OS::SetShuttingDown(true);
            if (c.mbFirst)
                std::raise(SIGTERM);
            if (c.mbSecond)
                std::raise(SIGHUP);
            // Still running within the bound, and not overdue.
            const char within = OS::ShutdownOverdue() ? 'o' : 'r';
            if (write(ends[1], &within, 1) != 1)
                return 1;
            OS::SetShutdownBound(100);
            // A second signal ends the process at the bound, its scripts
            // never stopped first.
            if (c.mbSecond)
                return WaitFor([] { return OS::ShutdownOverdue(); }) ? 4 : 5;
            if (!WaitFor([] { return OS::ShutdownOverdue(); }))
                return 2;
            // A reset follows a quit of the game's own only: after a signal
            // the program ends.
            if (c.mbFirst)
                return 0;
            OS::SetShuttingDown(false);
            return OS::ShutdownOverdue() ? 3 : 0;
        });
        close(ends[1]);
        char within = 0;
        EXPECT_EQ(read(ends[0], &within, 1), 1);
        close(ends[0]);
        EXPECT_EQ(within, 'r') << "ended or overdue before the bound";
        if (c.mEndedBy == 0) {
            ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 2   ? "never overdue"
                                                  : WEXITSTATUS(status) == 3 ? "still overdue after the reset"
                                                                             : "");
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << (WEXITSTATUS(status) == 4 ? "overdue before the second signal ended it"
                                                                          : "the second signal was lost")
                                             << ": exit code " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), c.mEndedBy);
        }
    }
}

// The bound passes while a second signal's handler is between its look at
// the clock (before the bound) and its note: the watch, done with the bound,
// finds no second signal, and the handler finds the bound passed; the
// second signal is not lost but ends the process at once, by that signal.
void TheBoundPassesNow()
{
    OS::SetShutdownBound(0);
    WaitFor([] { return OS::ShutdownOverdue(); });
}

TEST(OsEndSignals, ASecondSignalNotedAsTheBoundPassesEndsTheProcess)
{
    const int status = InChild([] {
        OS::SetEndSignalMoment(0);
        OS::SetShutdownBound(1 << 30);
        OS::CatchEndSignals();
        OS::SetShuttingDown(true);
        std::raise(SIGTERM);
        OS::SetSecondEndSignalTimedHook(&TheBoundPassesNow);
        std::raise(SIGHUP);
        OS::SetSecondEndSignalTimedHook(nullptr);
        return OS::ShutdownOverdue() ? 3 : 2;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << (WEXITSTATUS(status) == 3 ? "the second signal was lost"
                                                                  : "the bound never passed")
                                     << ": exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

// What holds the main thread, for good: a call that never returns.
enum Hold { eFifoOpen, ePipeRead, eChildWait };

void HoldFor(Hold hold, const std::string& fifo)
{
    if (hold == eFifoOpen) {
        // No writer ever comes.
        open(fifo.c_str(), O_RDONLY);
    } else if (hold == ePipeRead) {
        int ends[2];
        char byte;
        if (pipe(ends) == 0)
            while (read(ends[0], &byte, 1) != 0) {
            }
    } else {
        const pid_t child = fork();
        if (child == 0) {
            // Gone with the process that waits for it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;)
                pause();
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
}

// A shutdown held in a call that does not return, where no stop of a script
// reaches (a fifo's open, a pipe's read, a child's wait): the bound's own
// thread ends the process a grace after the bound, with one line: by the
// one signal that came, or with status 1 when none did (a quit of the
// game's own). A signal that the main thread never takes (held before its
// shutdown: a display that does not answer) is bounded so too. Once the
// shutdown is over, the exit is not the shutdown's: no bound ends it.
TEST(OsEndSignals, TheBoundEndsTheProcessWhereverTheShutdownIsHeld)
{
    TestSupport::ScratchFolder scratch("end_held");
    const std::string fifo = scratch.Path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* mName;
        Hold mHold;
        int mSignal;
        bool mbShutdown;
        bool mbOver;
        int mEndedBy; // -1: exit status 1; 0: not ended by the bound
    } cases[] = {
        {"a fifo's open, one TERM", eFifoOpen, SIGTERM, true, false, SIGTERM},
        {"a pipe's read, one TERM", ePipeRead, SIGTERM, true, false, SIGTERM},
        {"a child's wait, one INT", eChildWait, SIGINT, true, false, SIGINT},
        {"a fifo's open, no signal", eFifoOpen, 0, true, false, -1},
        {"a child's wait, no signal", eChildWait, 0, true, false, -1},
        {"a pipe's read before the shutdown, one HUP", ePipeRead, SIGHUP, false, false, SIGHUP},
        {"the shutdown over, one TERM", ePipeRead, SIGTERM, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        int said[2];
        ASSERT_EQ(pipe(said), 0);
        const pid_t child = fork();
        if (child == 0) {
            const TestSupport::ScopedSignals plain({SIGINT, SIGTERM, SIGHUP, SIGPIPE}, SIG_DFL, false);
            OS::ForgetEndSignals();
            close(said[0]);
            dup2(said[1], STDOUT_FILENO);
            OS::SetEndSignalMoment(1 << 30);
            OS::SetShutdownBound(100);
            OS::CatchEndSignals();
            if (c.mbShutdown)
                OS::SetShuttingDown(true);
            if (c.mSignal != 0)
                std::raise(c.mSignal);
            if (c.mbOver) {
                OS::SetShutdownOver();
                // Well past the bound and its grace.
                struct timespec wait = {2, 0};
                while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
                }
                _exit(0);
            }
            HoldFor(c.mHold, fifo);
            _exit(2);
        }
        close(said[1]);
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 6000 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++i)
            usleep(10000);
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        std::string line;
        char buffer[256];
        for (ssize_t n; (n = read(said[0], buffer, sizeof(buffer))) > 0;)
            line.append(buffer, size_t(n));
        close(said[0]);
        ASSERT_NE(ended, 0) << "still held a minute later";
        if (c.mEndedBy == 0) {
            ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(line, "");
            continue;
        }
        if (c.mEndedBy < 0) {
            ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_EQ(WEXITSTATUS(status), 1);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), c.mEndedBy);
        }
        EXPECT_EQ(line, OS::GetPlayerText(OS::ePlayerTextShutdownHeld, "0.1") + "\n");
    }
}

// The bound as the game says it: whole seconds plainly, parts of one without
// trailing zeros.
TEST(OsEndSignals, TheBoundIsSaidAsTaken)
{
    const struct {
        int mMs;
        const char* mText;
    } cases[] = {{5000, "5"}, {0, "0"}, {1, "0.001"}, {250, "0.25"}, {3600000, "3600"}, {1500, "1.5"}};
    for (const auto& c : cases) {
        OS::SetShutdownBound(c.mMs);
        EXPECT_EQ(OS::ShutdownBoundText(), c.mText) << c.mMs;
    }
    OS::SetShutdownBound(OS::kShutdownBoundDefaultMs);
}

// The exit path: a process that an end signal asked to end runs its
// ordinary exit (the exit handlers, the output flushed) and then ends by
// that signal, with its own action, so that a shell or a service manager
// sees how it ended; without a signal the exit's status stays.
int sExitPipe = -1;

void SayAtExit()
{
    const ssize_t written = write(sExitPipe, "handler,", 8);
    (void)written;
}

TEST(OsEndSignals, AProcessAnEndSignalEndedEndsByItAfterItsExit)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, 0}) {
        SCOPED_TRACE(signal);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const int status = InChild([signal, &ends] {
            close(ends[0]);
            sExitPipe = ends[1];
            OS::SetEndSignalMoment(1 << 30);
            OS::EndBySignalAtExit();
            OS::CatchEndSignals();
            // Registered later, run sooner: the exit's own handlers.
            std::atexit(&SayAtExit);
            FILE* buffered = fdopen(dup(ends[1]), "w");
            if (buffered == nullptr)
                return 1;
            std::fputs("flushed", buffered);
            if (signal != 0)
                std::raise(signal);
            std::exit(7);
            return 0;
        });
        close(ends[1]);
        std::string said;
        char buffer[64];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof(buffer))) > 0;)
            said.append(buffer, size_t(n));
        close(ends[0]);
        EXPECT_EQ(said, "handler,flushed");
        if (signal == 0) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 7);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), signal);
        }
    }
}

// Another thread takes a second signal while the first one's handler is
// between noting it and returning: the first one's record is whole (signal
// and time), so the second is only noted. The first one's handler sends the
// second to the other thread and waits until that one's handler has run.
pthread_t sOtherThread;

void SecondSignalOnTheOtherThread()
{
    pthread_kill(sOtherThread, SIGHUP);
    struct timespec start {}, now {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
        if (OS::EndSignalPending())
            return;
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while (now.tv_sec - start.tv_sec < 60);
}

TEST(OsEndSignals, ASecondSignalOnAnotherThreadFindsTheFirstNotedWhole)
{
    const int status = InChild([] {
        // Past the moment from the clock's zero, well within it from now: a
        // first signal noted without its time would make the second end
        // the process.
        struct timespec uptime {};
        clock_gettime(CLOCK_MONOTONIC, &uptime);
        OS::SetEndSignalMoment(int(std::min<int64_t>(int64_t(uptime.tv_sec) * 500, INT_MAX)));
        OS::CatchEndSignals();
        std::atomic<bool> done{false};
        std::thread other([&done] {
            while (!done.load()) {
                struct timespec wait = {0, 1000000L};
                nanosleep(&wait, nullptr);
            }
        });
        sOtherThread = other.native_handle();
        OS::SetFirstEndSignalNotedHook(&SecondSignalOnTheOtherThread);
        std::raise(SIGTERM);
        OS::SetFirstEndSignalNotedHook(nullptr);
        done.store(true);
        other.join();
        return OS::EndSignalReceived() == SIGTERM && OS::TakeNewEndSignal() ? 0 : 2;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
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
