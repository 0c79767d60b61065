#include "platform/os/OsEndSignals.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace OS {

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler only stores, reads the clock and raises: nothing else is
// safe to call from it.
std::atomic<int> sFirstSignal{0};
std::atomic<int64_t> sFirstSignalNs{0};
std::atomic<bool> sbNewSignal{false};
std::atomic<int64_t> sMomentNs{1000 * 1000000LL};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free);

int64_t MonotonicNs()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void OnEndSignal(int signal)
{
    const int64_t now = MonotonicNs();
    int none = 0;
    if (sFirstSignal.compare_exchange_strong(none, signal)) {
        sFirstSignalNs.store(now);
    } else if (now - sFirstSignalNs.load() >= sMomentNs.load()) {
        // The signal's own action, once this handler returns.
        struct sigaction byDefault;
        std::memset(&byDefault, 0, sizeof(byDefault));
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        sigaction(signal, &byDefault, nullptr);
        raise(signal);
        return;
    }
    sbNewSignal.store(true);
}

// Not ignored: an ignored signal would stay ignored in the programs the game
// starts, and some of them end on it.
void OnClosedOutput(int) {}

} // namespace

void CatchEndSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &OnEndSignal;
    // One handler at a time: the first signal's time is stored before a
    // second one reads it.
    sigemptyset(&action.sa_mask);
    for (int signal : kEndSignals)
        sigaddset(&action.sa_mask, signal);
    // Interrupted reads and writes go on: a signal must not fail a save.
    action.sa_flags = SA_RESTART;
    for (int signal : kEndSignals) {
        // A signal ignored by whoever started us stays ignored: "nohup", and
        // a shell's background job for Ctrl+C.
        struct sigaction before;
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }

    struct sigaction closedOutput;
    std::memset(&closedOutput, 0, sizeof(closedOutput));
    closedOutput.sa_handler = &OnClosedOutput;
    sigemptyset(&closedOutput.sa_mask);
    closedOutput.sa_flags = SA_RESTART;
    struct sigaction before;
    if (sigaction(SIGPIPE, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
        sigaction(SIGPIPE, &closedOutput, nullptr);
}

int EndSignalReceived()
{
    return sFirstSignal.load();
}

bool TakeNewEndSignal()
{
    return sbNewSignal.exchange(false);
}

bool EndSignalPending()
{
    return sbNewSignal.load(std::memory_order_relaxed);
}

void ForgetEndSignals()
{
    sFirstSignal.store(0);
    sFirstSignalNs.store(0);
    sbNewSignal.store(false);
}

void SetEndSignalMoment(int milliseconds)
{
    sMomentNs.store(int64_t(milliseconds) * 1000000LL);
}

} // namespace OS
