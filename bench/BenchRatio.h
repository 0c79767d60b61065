// Times a benchmark's subject against its anchor in the same run: each
// iteration runs a batch of the subject and then a batch of the anchor, on
// the same threads, so both meet the same load on the machine. The reported
// time is the subject's (register the benchmark with UseManualTime), and the
// counter is the anchor's time divided by the subject's: above 1 the subject
// is faster; 0.8 means it takes 1.25 times as long.
//
// Run<CpuClock> times both by the processor time of the calling thread:
// on a shared machine a pinned core still runs other processes, and the wall
// clock counts their turns as the subject's or the anchor's, whichever they
// fall in. For subjects whose work runs on the calling thread alone.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace benchratio {

using Clock = std::chrono::steady_clock;

// The processor time of the calling thread, as a clock.
struct CpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<CpuClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept
    {
        timespec at{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
        return time_point(duration(rep(at.tv_sec) * 1000000000 + at.tv_nsec));
    }
};

// Runs of the subject per batch: enough for a batch of about 20 microseconds,
// so the clock's own cost does not count.
template <class TimeClock = Clock, class Subject>
int64_t BatchSize(Subject& subject)
{
    int64_t runs = 1;
    for (;;) {
        const typename TimeClock::time_point start = TimeClock::now();
        for (int64_t i = 0; i < runs; ++i)
            subject();
        if (TimeClock::now() - start >= std::chrono::microseconds(20) || runs >= (int64_t(1) << 20))
            return runs;
        runs *= 2;
    }
}

// subject() and anchor() each do one run's work. Answers the runs per
// iteration, for the caller's items or bytes processed.
template <class TimeClock = Clock, class Subject, class Anchor>
int64_t Run(benchmark::State& state, const std::string& counter, Subject&& subject, Anchor&& anchor)
{
    const int64_t batch = BatchSize<TimeClock>(subject);
    // Warm the anchor as the calibration warmed the subject.
    for (int64_t i = 0; i < batch; ++i)
        anchor();
    double subjectSeconds = 0, anchorSeconds = 0;
    for (auto _ : state) {
        const typename TimeClock::time_point start = TimeClock::now();
        for (int64_t i = 0; i < batch; ++i)
            subject();
        const typename TimeClock::time_point middle = TimeClock::now();
        for (int64_t i = 0; i < batch; ++i)
            anchor();
        const typename TimeClock::time_point end = TimeClock::now();
        const double subjectPart = std::chrono::duration<double>(middle - start).count();
        subjectSeconds += subjectPart;
        anchorSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(subjectPart);
    }
    if (subjectSeconds > 0)
        state.counters[counter] = benchmark::Counter(anchorSeconds / subjectSeconds, benchmark::Counter::kAvgThreads);
    return batch;
}

} // namespace benchratio
