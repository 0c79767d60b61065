#include "platform/os/OsEndSignals.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace OS {

namespace {

// The handler only stores: nothing else is safe to call from it.
std::atomic<int> sFirstSignal{0};
std::atomic<bool> sbNewSignal{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void OnEndSignal(int signal)
{
    int none = 0;
    sFirstSignal.compare_exchange_strong(none, signal);
    sbNewSignal.store(true);
}

} // namespace

void CatchEndSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &OnEndSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes go on: a signal must not fail a save.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored by whoever started us stays ignored: "nohup", and
        // a shell's background job for Ctrl+C.
        struct sigaction before;
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

int EndSignalReceived()
{
    return sFirstSignal.load();
}

bool TakeNewEndSignal()
{
    return sbNewSignal.exchange(false);
}

void ForgetEndSignals()
{
    sFirstSignal.store(0);
    sbNewSignal.store(false);
}

} // namespace OS
