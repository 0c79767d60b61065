// Times a benchmark's subject against its anchor in the same run: each
// iteration runs a batch of the subject and then a batch of the anchor, on
// the same threads, so both meet the same load on the machine. The reported
// time is the subject's (register the benchmark with UseManualTime), and the
// counter is the anchor's time divided by the subject's: above 1 the subject
// is faster; 0.8 means it takes 1.25 times as long.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace benchratio {

using Clock = std::chrono::steady_clock;

// Runs of the subject per batch: enough for a batch of about 20 microseconds,
// so the clock's own cost does not count.
template <class Subject>
int64_t BatchSize(Subject& subject)
{
    int64_t runs = 1;
    for (;;) {
        const Clock::time_point start = Clock::now();
        for (int64_t i = 0; i < runs; ++i)
            subject();
        if (Clock::now() - start >= std::chrono::microseconds(20) || runs >= (int64_t(1) << 20))
            return runs;
        runs *= 2;
    }
}

// subject() and anchor() each do one run's work. Answers the runs per
// iteration, for the caller's items or bytes processed.
template <class Subject, class Anchor>
int64_t Run(benchmark::State& state, const std::string& counter, Subject&& subject, Anchor&& anchor)
{
    const int64_t batch = BatchSize(subject);
    // Warm the anchor as the calibration warmed the subject.
    for (int64_t i = 0; i < batch; ++i)
        anchor();
    double subjectSeconds = 0, anchorSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int64_t i = 0; i < batch; ++i)
            subject();
        const Clock::time_point middle = Clock::now();
        for (int64_t i = 0; i < batch; ++i)
            anchor();
        const Clock::time_point end = Clock::now();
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
