#include "platform/os/OsEndSignals.h"

#include "platform/os/OsFormat.h"
#include "platform/os/OsPlayerTexts.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define OS_END_SIGNALS_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OS_END_SIGNALS_LEAK_CHECK 1
#endif
#endif
#ifdef OS_END_SIGNALS_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace OS {

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler only stores, reads the clock, posts the watch's semaphore and
// raises: nothing else is safe to call from it.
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
std::atomic<int64_t> sShutdownBoundNs{int64_t(kShutdownBoundDefaultMs) * 1000000LL};
// A second signal that came in the shutdown before its bound: the watch
// ends the process by it at the bound. At the bound, with none there, the
// watch closes the slot (kOverdue): the shutdown is overdue (its scripts are
// stopped), and a handler that read the clock before the bound but comes to
// the slot only now acts as a signal after it. One word, so that the
// handler's record and the watch's close are one before the other.
constexpr int kOverdue = -1;
std::atomic<int> sSecondSignal{0};
// The shutdown is over: the program exits, unbounded.
std::atomic<bool> sbShutdownOver{false};
std::atomic<void (*)()> spFirstNotedHook{nullptr};
std::atomic<void (*)()> spSecondTimedHook{nullptr};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<void (*)()>::is_always_lock_free);

// Wakes the watch: a signal came, or the shutdown began or ended.
sem_t sWatchWake;
// The process whose watch runs: a child made by fork has none.
std::atomic<pid_t> sWatchProcess{0};

int64_t MonotonicNs()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int64_t FirstSignalNs(uint64_t first)
{
    return int64_t(first >> kSignalBits) * 1000;
}

// When the shutdown's bound is reached (0: neither a shutdown nor a
// signal): counted from the first of the two, so that neither a signal
// that comes late nor a shutdown the main thread never reaches moves it.
int64_t ShutdownDeadline(uint64_t first)
{
    int64_t beginNs = sShutdownNs.load();
    if (first != 0 && (beginNs == 0 || FirstSignalNs(first) < beginNs))
        beginNs = FirstSignalNs(first);
    return beginNs == 0 ? 0 : beginNs + sShutdownBoundNs.load();
}

// The signal's own action, from the handler or the watch.
void EndBy(int signal)
{
    struct sigaction byDefault;
    std::memset(&byDefault, 0, sizeof(byDefault));
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

void OnEndSignal(int signal)
{
    const int64_t now = MonotonicNs();
    const uint64_t record = (uint64_t(now / 1000) << kSignalBits) | uint64_t(signal);
    uint64_t first = 0;
    if (sFirstSignal.compare_exchange_strong(first, record)) {
        if (void (*hook)() = spFirstNotedHook.load())
            hook();
    } else if (now - FirstSignalNs(first) >= sMomentNs.load()) {
        // Past the moment: outside the shutdown, or once it has run to its
        // bound, the end comes now; within the bound, at the bound.
        if (sShutdownNs.load() == 0 || now >= ShutdownDeadline(first)) {
            EndBy(signal);
            return;
        }
        if (void (*hook)() = spSecondTimedHook.load())
            hook();
        int none = 0;
        if (!sSecondSignal.compare_exchange_strong(none, signal) && none == kOverdue) {
            EndBy(signal);
            return;
        }
    }
    sbNewSignal.store(true);
    if (sWatchProcess.load() == getpid())
        sem_post(&sWatchWake);
}

// The line on a held shutdown: written past the console's lock when that
// is held (the main thread may be stuck in a write of its own).
void SayShutdownHeld()
{
    const std::string line = GetPlayerText(ePlayerTextShutdownHeld, ShutdownBoundText().c_str()) + "\n";
    if (ftrylockfile(stdout) == 0) {
        fflush_unlocked(stdout);
        funlockfile(stdout);
    }
    const ssize_t written = write(STDOUT_FILENO, line.data(), line.size());
    (void)written;
}

// The shutdown's bound, kept by a thread of its own: the main thread may be
// in the stuck script, or held in a call that does not return. Past the
// bound a second signal that came meanwhile ends the process at once;
// without one the shutdown's scripts stop (the rest of the shutdown writes
// what the engine keeps), and a grace later the process ends whatever holds
// it.
void* WatchShutdown(void*)
{
    for (;;) {
        const uint64_t first = sFirstSignal.load();
        const int64_t deadline = ShutdownDeadline(first);
        if (deadline == 0 || sbShutdownOver.load()) {
            while (sem_wait(&sWatchWake) != 0) {
            }
            continue;
        }
        const bool overdue = sSecondSignal.load() == kOverdue;
        const int64_t until = overdue ? deadline + int64_t(kShutdownGraceMs) * 1000000LL : deadline;
        if (MonotonicNs() < until) {
            struct timespec at = {time_t(until / 1000000000LL), long(until % 1000000000LL)};
            sem_clockwait(&sWatchWake, CLOCK_MONOTONIC, &at);
            continue;
        }
        if (!overdue) {
            int second = 0;
            if (!sSecondSignal.compare_exchange_strong(second, kOverdue)) {
                EndBy(second);
                // Not ended by it (it cannot be): overdue all the same.
                sSecondSignal.store(kOverdue);
            }
            continue;
        }
        SayShutdownHeld();
        const int signal = int(first & ((1u << kSignalBits) - 1));
        if (signal != 0)
            EndBy(signal);
        _exit(signal != 0 ? 128 + signal : 1);
    }
    return nullptr;
}

void StartWatch()
{
    const pid_t self = getpid();
    if (sWatchProcess.load() == self)
        return;
    if (sem_init(&sWatchWake, 0, 0) != 0)
        return;
    // The watch takes no signal: they go to the threads that act on them.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &WatchShutdown, nullptr) == 0)
        sWatchProcess.store(self);
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void WakeWatch()
{
    if (sWatchProcess.load() == getpid())
        sem_post(&sWatchWake);
}

// Not ignored: an ignored signal would stay ignored in the programs the game
// starts, and some of them end on it.
void OnClosedOutput(int) {}

// Ends the process by the first end signal, if one came, its output
// flushed; returns when none came. The exit's last step too: the exit
// handlers registered after it have run.
void EndByTheFirstSignal()
{
    const int signal = EndSignalReceived();
    if (signal == 0)
        return;
    // What the C library would still flush after the exit handlers.
    std::fflush(nullptr);
#ifdef OS_END_SIGNALS_LEAK_CHECK
    // The sanitizer's own check comes after this step, which never returns.
    __lsan_do_leak_check();
#endif
    EndBy(signal);
    // Not ended by it (it cannot be): as a shell tells it.
    _exit(128 + signal);
}

} // namespace

void CatchEndSignals()
{
    // Before any signal can come: the bound counts from the first one too.
    StartWatch();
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

void EndAsOnHangUp()
{
    OnEndSignal(SIGHUP);
}

void EndBySignalAtExit()
{
    static std::atomic<bool> sbRegistered{false};
    if (!sbRegistered.exchange(true))
        std::atexit(&EndByTheFirstSignal);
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

bool ShutdownOverdue()
{
    return sSecondSignal.load(std::memory_order_relaxed) == kOverdue;
}

void SetShuttingDown(bool shuttingDown)
{
    if (!shuttingDown) {
        sShutdownNs.store(0);
        sSecondSignal.store(0);
        WakeWatch();
        return;
    }
    StartWatch();
    // A shutdown after one that was over (an engine started again in the
    // same process) is a new one.
    if (sbShutdownOver.exchange(false)) {
        sShutdownNs.store(0);
        sSecondSignal.store(0);
    }
    int64_t none = 0;
    // Never 0, which means no shutdown.
    sShutdownNs.compare_exchange_strong(none, std::max<int64_t>(MonotonicNs(), 1));
    WakeWatch();
}

void SetShutdownOver()
{
    sbShutdownOver.store(true);
    WakeWatch();
}

void EndNowBySignal()
{
    EndByTheFirstSignal();
    std::fflush(nullptr);
    _exit(1);
}

std::string ShutdownBoundText()
{
    const int milliseconds = GetShutdownBound();
    char text[32];
    if (milliseconds % 1000 == 0)
        FormatC(text, sizeof(text), "%d", milliseconds / 1000);
    else {
        FormatC(text, sizeof(text), "%d.%03d", milliseconds / 1000, milliseconds % 1000);
        // "0.250" reads "0.25".
        for (char* end = text + std::strlen(text) - 1; *end == '0'; --end)
            *end = '\0';
    }
    return text;
}

void SetShutdownBound(int milliseconds)
{
    sShutdownBoundNs.store(int64_t(std::max(milliseconds, 0)) * 1000000LL);
    WakeWatch();
}

int GetShutdownBound()
{
    return int(sShutdownBoundNs.load() / 1000000LL);
}

void ForgetEndSignals()
{
    sFirstSignal.store(0);
    sbNewSignal.store(false);
    sShutdownNs.store(0);
    sSecondSignal.store(0);
    sbShutdownOver.store(false);
    WakeWatch();
}

void SetEndSignalMoment(int milliseconds)
{
    sMomentNs.store(int64_t(milliseconds) * 1000000LL);
}

void SetFirstEndSignalNotedHook(void (*hook)())
{
    spFirstNotedHook.store(hook);
}

void SetSecondEndSignalTimedHook(void (*hook)())
{
    spSecondTimedHook.store(hook);
}

} // namespace OS
