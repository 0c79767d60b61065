#include "platform/os/OsEndSignals.h"

#include <algorithm>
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
//
// The first signal and its time are one word, so that a second signal taken
// by another thread meanwhile finds both or neither: the time in
// microseconds above, the signal's number in the low byte.
constexpr int kSignalBits = 8;
std::atomic<uint64_t> sFirstSignal{0};
std::atomic<bool> sbNewSignal{false};
std::atomic<int64_t> sMomentNs{1000 * 1000000LL};
// When the shutdown began (0: not shutting down).
std::atomic<int64_t> sShutdownNs{0};
std::atomic<int64_t> sShutdownMomentNs{10000 * 1000000LL};
std::atomic<void (*)()> spFirstNotedHook{nullptr};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free && std::atomic<void (*)()>::is_always_lock_free);

int64_t MonotonicNs()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A second signal at now, the first one's record being first: whether the
// program is past waiting for its shutdown.
bool EndsTheProcess(uint64_t first, int64_t now)
{
    const int64_t firstNs = int64_t(first >> kSignalBits) * 1000;
    if (now - firstNs < sMomentNs.load())
        return false;
    const int64_t shutdownNs = sShutdownNs.load();
    return shutdownNs == 0 || now - shutdownNs >= sShutdownMomentNs.load();
}

void OnEndSignal(int signal)
{
    const int64_t now = MonotonicNs();
    const uint64_t record = (uint64_t(now / 1000) << kSignalBits) | uint64_t(signal);
    uint64_t first = 0;
    if (sFirstSignal.compare_exchange_strong(first, record)) {
        if (void (*hook)() = spFirstNotedHook.load())
            hook();
    } else if (EndsTheProcess(first, now)) {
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
    // One handler at a time on this thread; another thread may take one
    // meanwhile, which the first signal's record allows for.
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
    return int(sFirstSignal.load() & ((1u << kSignalBits) - 1));
}

bool TakeNewEndSignal()
{
    return sbNewSignal.exchange(false);
}

bool EndSignalPending()
{
    return sbNewSignal.load(std::memory_order_relaxed) && sShutdownNs.load(std::memory_order_relaxed) == 0;
}

void SetShuttingDown(bool shuttingDown)
{
    if (!shuttingDown) {
        sShutdownNs.store(0);
        return;
    }
    int64_t none = 0;
    // Never 0, which means no shutdown.
    sShutdownNs.compare_exchange_strong(none, std::max<int64_t>(MonotonicNs(), 1));
}

void ForgetEndSignals()
{
    sFirstSignal.store(0);
    sbNewSignal.store(false);
    sShutdownNs.store(0);
}

void SetEndSignalMoment(int milliseconds)
{
    sMomentNs.store(int64_t(milliseconds) * 1000000LL);
}

void SetShutdownMoment(int milliseconds)
{
    sShutdownMomentNs.store(int64_t(milliseconds) * 1000000LL);
}

void SetFirstEndSignalNotedHook(void (*hook)())
{
    spFirstNotedHook.store(hook);
}

} // namespace OS
