/*
 * Pins the random generator to exact sequences and checks that its two sets of entry points
 * advance one state. Each test seeds that state before drawing, so none depends on what ran
 * earlier. The last test draws from several threads and compares the result with a single-threaded
 * run from the same seed.
 */
#include "core/CRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

struct SeedCase {
    unsigned seed;
    int first[5];
};

// Reference values of the platform C runtime's rand() after srand(seed).
const SeedCase kSeeds[] = {
    {1, {41, 18467, 6334, 26500, 19169}},
    {0, {38, 7719, 21238, 2437, 8855}},
    {12345, {7584, 19164, 25795, 22125, 5828}},
    {0xFFFFFFFFu, {35, 29739, 3374, 11141, 31308}},
};

TEST(CRandom, SequencesMatchTheCRuntime)
{
    for (const auto& c : kSeeds) {
        CRandom::Srand(c.seed);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(CRandom::Rand(), c.first[i]) << "seed " << c.seed << " value " << i;
    }
    // Reseeding restarts the sequence.
    CRandom::Srand(1);
    EXPECT_EQ(CRandom::Rand(), 41);
    CRandom::Srand(1);
    EXPECT_EQ(CRandom::Rand(), 41);
}

TEST(CRandom, CEntryPointsShareTheState)
{
    // Seeding through one interface and drawing alternately from both must walk a single sequence:
    // 41, then 18467 for seed 1.
    engine_crt_srand(1);
    EXPECT_EQ(CRandom::Rand(), 41);
    EXPECT_EQ(engine_crt_rand(), 18467);
    CRandom::Srand(0);
    EXPECT_EQ(engine_crt_rand(), 38);
}

TEST(CRandom, ValuesCoverTheFifteenBitRange)
{
    EXPECT_EQ(CRandom::kRandMax, 32767);
    CRandom::Srand(7);
    int low = CRandom::kRandMax, high = 0;
    // About six draws for each of the 32768 possible values; the fixed seed makes reaching both
    // ends repeatable.
    for (int i = 0; i < 200000; ++i) {
        int v = CRandom::Rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, CRandom::kRandMax);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, CRandom::kRandMax);
}

// Concurrent callers must each take a distinct step: together they draw exactly
// the values one caller would have drawn.
TEST(CRandom, ConcurrentCallsLoseNoStep)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 20000;
    CRandom::Srand(99);
    std::vector<int> expected(kThreads * kPerThread);
    for (int& v : expected)
        v = CRandom::Rand();
    // The value after 80000 draws. Meeting it again after the threads finish shows the state
    // advanced by exactly that many steps.
    const int next = CRandom::Rand();

    CRandom::Srand(99);
    // Sized before any thread starts, so each thread fills its own vector and the outer one never
    // reallocates.
    std::vector<std::vector<int>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            drawn[t].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i)
                drawn[t].push_back(CRandom::Rand());
        });
    for (auto& thread : threads)
        thread.join();
    std::vector<int> all;
    for (const auto& d : drawn)
        all.insert(all.end(), d.begin(), d.end());
    // Which thread gets which value varies between runs, so only the sorted values, duplicates
    // included, can be compared.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
    EXPECT_EQ(CRandom::Rand(), next);
}

} // namespace
