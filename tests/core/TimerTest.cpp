/*
 * Drives CycleTimer from a tick counter and a frequency that the tests set by hand, so the
 * conversions have exact expected values. The fixture installs that clock through
 * OS::SetTimeSource and clears the timer's static frequency state; a test then moves gTicks or
 * gFrequency between calls and checks what Start, Calibrate or GetSecondsPerCycle made of it. The
 * last test uses no fixture and reads the system clock, so it depends on TearDown having put the
 * statics back.
 */
#include "core/CycleTimer.h"

#include "platform/os/OsTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

uint64_t gTicks = 0;
uint64_t gFrequency = 1000;
uint64_t FakeTicks() { return gTicks; }
uint64_t FakeFrequency() { return gFrequency; }

// Puts a hand-driven clock under the timers and gives the shared state back
// afterwards, so the engine's global timer is left as it was found.
class CycleTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mSavedGlobal = CycleTimer::sGlobal;
        mSavedFrequency = CycleTimer::sFrequency;
        mSavedReciprocal = CycleTimer::sFrequencyReciprocal;
        mSavedCalls = CycleTimer::sSecondsPerCycleCalls;
        gTicks = 0;
        gFrequency = 1000;
        mSource.ticks = &FakeTicks;
        mSource.tickFrequency = &FakeFrequency;
        OS::SetTimeSource(&mSource);
        // Zero marks the frequency as unknown. Without this the next Start would keep the rate
        // already read from the system clock and ignore the 1000 of FakeFrequency.
        CycleTimer::sFrequency = 0;
        CycleTimer::sFrequencyReciprocal = 0.0;
        CycleTimer::sSecondsPerCycleCalls = 0;
    }
    void TearDown() override
    {
        // mSource is a member of the fixture, so OS must let go of its address before the fixture
        // is destroyed.
        OS::SetTimeSource(nullptr);
        CycleTimer::sGlobal = mSavedGlobal;
        CycleTimer::sFrequency = mSavedFrequency;
        CycleTimer::sFrequencyReciprocal = mSavedReciprocal;
        CycleTimer::sSecondsPerCycleCalls = mSavedCalls;
    }

    OS::TimeSource mSource;
    CycleTimer mSavedGlobal;
    uint64_t mSavedFrequency = 0;
    double mSavedReciprocal = 0.0;
    uint32_t mSavedCalls = 0;
};

} // namespace

TEST_F(CycleTimerTest, StartQueriesTheFrequencyOnlyWhileItIsUnknown)
{
    gTicks = 5000;
    CycleTimer timer;
    timer.Start();
    EXPECT_EQ(CycleTimer::sFrequency, 1000u);
    EXPECT_EQ(CycleTimer::sFrequencyReciprocal, 1.0 / 1000.0);
    EXPECT_EQ(timer.mStartTicks, 5000u);
    EXPECT_EQ(timer.mStartSeconds, 5.0);

    // A second Start keeps the known 1000 although the clock now reports 2000; Calibrate is the
    // call that reads the frequency afresh.
    gFrequency = 2000;
    timer.Start();
    EXPECT_EQ(CycleTimer::sFrequency, 1000u);
    timer.Calibrate();
    EXPECT_EQ(CycleTimer::sFrequency, 2000u);
}

TEST_F(CycleTimerTest, CalibrateReturnsElapsedTicksAndTheClockRate)
{
    gTicks = 1000;
    CycleTimer timer;
    timer.Start();
    gTicks = 3500;
    EXPECT_EQ(timer.Calibrate(), 2500u);
    EXPECT_DOUBLE_EQ(timer.mSecondsPerCycle, 1.0 / 1000.0);
}

TEST_F(CycleTimerTest, CalibrateWithoutATickSinceStartKeepsAFiniteFactor)
{
    // With no tick between Start and Calibrate, seconds over ticks would be 0 / 0, so the factor
    // has to come from the reciprocal of the frequency.
    gTicks = 42;
    CycleTimer timer;
    timer.Start();
    EXPECT_EQ(timer.Calibrate(), 0u);
    EXPECT_TRUE(std::isfinite(timer.mSecondsPerCycle));
    EXPECT_EQ(timer.mSecondsPerCycle, 1.0 / 1000.0);
}

TEST_F(CycleTimerTest, SecondsPerCycleRecalibratesEvery64Calls)
{
    // Starting at tick 0 makes each calibration give exactly the reciprocal
    // of the frequency it read, so the rate shows when it recalibrated.
    CycleTimer::Initialize();
    EXPECT_EQ(CycleTimer::sGlobal.mSecondsPerCycle, 1.0 / 1000.0);

    gTicks = 100;
    gFrequency = 2000;
    const double first = CycleTimer::GetSecondsPerCycle(); // the first call calibrates
    EXPECT_DOUBLE_EQ(first, 1.0 / 2000.0);
    gFrequency = 4000;
    // The clock already reports 4000 here, and ticks keep moving, so an unchanged result shows
    // that the call count decides when to calibrate.
    for (int call = 2; call <= 64; ++call) {
        gTicks += 10;
        ASSERT_EQ(CycleTimer::GetSecondsPerCycle(), first) << "call " << call;
    }
    gTicks += 10;
    EXPECT_DOUBLE_EQ(CycleTimer::GetSecondsPerCycle(), 1.0 / 4000.0); // the 65th
}

TEST_F(CycleTimerTest, TickDifferencesTimesTheFactorAreSeconds)
{
    CycleTimer::Initialize();
    uint64_t before = OS::GetTicks();
    // 2500 ticks at 1000 ticks per second are 2.5 seconds.
    gTicks += 2500;
    uint64_t after = OS::GetTicks();
    EXPECT_DOUBLE_EQ(static_cast<double>(after - before) * CycleTimer::GetSecondsPerCycle(), 2.5);
}

TEST(CycleTimer, GlobalTimerRunsOnTheSystemClock)
{
    // Started before main; its factor is the system clock's own rate.
    EXPECT_NE(CycleTimer::sFrequency, 0u);
    double factor = CycleTimer::GetSecondsPerCycle();
    EXPECT_GT(factor, 0.0);
    EXPECT_NEAR(factor, 1.0 / static_cast<double>(OS::GetTickFrequency()), 1e-12);
}
