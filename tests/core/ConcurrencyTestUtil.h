// Helpers of the thread and job tests.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

// Generous: a loaded two-core machine must never run into it.
constexpr std::chrono::seconds kHangTimeout{120};

// Runs body on a thread of its own and reports whether it returned in time,
// so a wait that never ends fails its test instead of hanging the run. A body
// that hangs is left behind.
inline bool FinishesInTime(std::function<void()> body)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([body = std::move(body), done] {
        body();
        done->set_value();
    }).detach();
    return finished.wait_for(kHangTimeout) == std::future_status::ready;
}
