// Test support: signals' actions and the calling thread's mask of them, set
// for a scope and given back at its end. A case that raises or waits for a
// signal sets what it needs rather than take the run's: nohup ignores the
// hang-up, a shell's background job the interrupt, and whoever starts the
// tests may ignore or block any of them.
#pragma once

#include <csignal>
#include <initializer_list>
#include <utility>
#include <vector>

#include <pthread.h>
#include <signal.h>

namespace TestSupport {

class ScopedSignals {
public:
    // The signals get the handler (SIG_DFL, SIG_IGN or a function) and are
    // blocked or unblocked.
    ScopedSignals(std::initializer_list<int> signals, void (*handler)(int), bool blocked)
    {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigset_t set;
        sigemptyset(&set);
        for (int signal : signals) {
            struct sigaction before = {};
            sigaction(signal, &action, &before);
            mSaved.emplace_back(signal, before);
            sigaddset(&set, signal);
        }
        pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, &mMask);
    }
    // The actions first: a signal left pending meets its old action once
    // the old mask lets it through.
    ~ScopedSignals()
    {
        for (const auto& [signal, action] : mSaved)
            sigaction(signal, &action, nullptr);
        pthread_sigmask(SIG_SETMASK, &mMask, nullptr);
    }
    ScopedSignals(const ScopedSignals&) = delete;
    ScopedSignals& operator=(const ScopedSignals&) = delete;

private:
    std::vector<std::pair<int, struct sigaction>> mSaved;
    sigset_t mMask;
};

} // namespace TestSupport
