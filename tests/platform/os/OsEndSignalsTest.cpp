// The end signals are noted, never acted on in the handler; one that was
// ignored when the process started (nohup's hang-up) stays ignored. Each
// case runs in a child process: the handlers stay the process's for good.
#include "platform/os/OsEndSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.mbHangUpIgnored)
                std::signal(SIGHUP, SIG_IGN);
            OS::CatchEndSignals();
            std::raise(SIGHUP);
            std::raise(SIGTERM);
            std::raise(SIGINT);
            // Still running: the first signal, then whether a quit is due, once.
            const int first = OS::EndSignalReceived();
            const bool due = OS::TakeNewEndSignal();
            const bool dueAgain = OS::TakeNewEndSignal();
            _exit(first * 4 + (due ? 2 : 0) + (dueAgain ? 1 : 0));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status) / 4, c.mFirst);
        EXPECT_EQ(WEXITSTATUS(status) % 4, 2) << "one quit due, then none";
    }
}

} // namespace
