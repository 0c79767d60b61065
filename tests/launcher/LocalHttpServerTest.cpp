// The local test server (support/LocalHttpServer.h) that the fetching tests
// share ends when the test closes its standard input, whatever signal state
// the run started with: with the end signals ignored and blocked here (nohup,
// a shell's background job, a service manager) the server has them at their
// default and none blocked, and a second server started meanwhile does not
// hold the first one's input open.
#include "support/LocalHttpServer.h"
#include "support/ScopedSignals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

// A signal set of /proc/<pid>/status ("SigIgn", "SigBlk"); all ones when
// it cannot be read.
uint64_t ServerSignalSet(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return ~uint64_t(0);
}

uint64_t SignalBit(int signal)
{
    return uint64_t(1) << (signal - 1);
}

TEST(LocalHttpServer, EndsWhenItsInputClosesWhateverTheRunsSignals)
{
    // The servers are reaped by the test, not by the system.
    const TestSupport::ScopedSignals reaped({SIGCHLD}, SIG_DFL, false);
    const TestSupport::ScopedSignals run({SIGINT, SIGTERM, SIGHUP}, SIG_IGN, true);
    TestSupport::LocalHttpServer first;
    TestSupport::LocalHttpServer second;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    const uint64_t ends = SignalBit(SIGINT) | SignalBit(SIGTERM) | SignalBit(SIGHUP);
    for (const pid_t pid : {first.Pid(), second.Pid()}) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(ServerSignalSet(pid, "SigIgn") & ends, 0u) << "an end signal ignored";
        EXPECT_EQ(ServerSignalSet(pid, "SigBlk"), 0u) << "signals blocked";
    }
    EXPECT_TRUE(first.Stop()) << "killed: the first server did not end when its input closed";
    EXPECT_TRUE(second.Stop()) << "killed: the second server did not end when its input closed";
}

} // namespace
