// Helpers of the thread and job tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

// Generous: a loaded two-core machine must never run into it.
constexpr std::chrono::seconds kHangTimeout{120};

// Runs body on a thread of its own and reports whether it returned in time,
// so a wait that never ends fails its test instead of hanging the run. A body
// that hangs is left behind; one that returned is waited for to its end, so
// that what its thread frees on its way out is not freed in a later test.
inline bool FinishesInTime(std::function<void()> body)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread runner([body = std::move(body), done] {
        body();
        done->set_value();
    });
    const bool inTime = finished.wait_for(kHangTimeout) == std::future_status::ready;
    if (inTime)
        runner.join();
    else
        runner.detach();
    return inTime;
}

// Threads of the process now: one folder each under /proc/self/task.
inline int ThreadsOfTheProcess()
{
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

// Waits until the process has no more threads than given: a thread nothing
// waits for (its Thread closed while it ran) is gone, with what it freed on
// its way out, before the next test counts memory. False when it was not in
// time.
inline bool ThreadsEndUntil(int count)
{
    const auto limit = std::chrono::steady_clock::now() + kHangTimeout;
    while (ThreadsOfTheProcess() > count)
        if (std::chrono::steady_clock::now() > limit)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}
