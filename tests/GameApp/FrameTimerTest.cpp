// The frame timer under a stand-in millisecond clock: clamping of long and
// stalled frames, time scale, pause, the 64-frame average, total time and the
// clock's wrap.
#include "GameApp/FrameTimer.h"

#include "platform/os/OsTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Sums of float frame times drift by a few units in the last place.
constexpr float kTolerance = 1e-6f;

// Starts each test at 1000 and moves only when a test or the fake sleeper moves it, so frame times
// are exact. It is unsigned, so adding past the top wraps.
uint32_t sNow = 0;
bool sPaused = false;

uint32_t FakeMilliseconds()
{
    return sNow;
}

bool FakePaused()
{
    return sPaused;
}

class FrameTimerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The clock and the pause flag are globals that outlive a test, so both are put back
        // before each one.
        sNow = 1000;
        sPaused = false;
        mSource.milliseconds = &FakeMilliseconds;
        // The source has to be in place before Start, which takes the clock's reading as the point
        // the first Update measures from.
        OS::SetTimeSource(&mSource);
        mTimer.Start();
    }
    // mSource dies with the fixture, so its address must not stay registered after the test.
    void TearDown() override { OS::SetTimeSource(nullptr); }

    // One frame that took ms milliseconds.
    void Frame(uint32_t ms, float minimumFrameTime = 0.0f)
    {
        // The clock moves first: Update takes the difference from the last measurement, so time
        // added afterwards would belong to the next frame.
        sNow += ms;
        mTimer.Update(minimumFrameTime);
    }

    OS::TimeSource mSource;
    // Built without a sleeper, so WaitOut cannot hold this timer; tests that wait build their own
    // with FakeSleep.
    FrameTimer mTimer{&FakePaused};
};

// One frame's input and the two times it must give, in seconds: mExpectedDt after the stall rule,
// clamp, pause and scale, mExpectedRaw as the clock measured it.
struct FrameCase {
    const char* mName;
    uint32_t mElapsedMs;
    float mTimeScale;
    bool mbPaused;
    float mExpectedDt;
    float mExpectedRaw;
};

// The order of the rules shows in the cases with scale 2: 500 ms is cut to 0.2 s and then doubled
// to 0.4 s, where scaling first would end at 0.2 s. The scaled result may therefore exceed the
// clamp, as 150 ms giving 0.3 s does.
const FrameCase kFrameCases[] = {
    {"ordinary frame", 16, 1.0f, false, 0.016f, 0.016f},
    {"exactly the clamp", 200, 1.0f, false, 0.2f, 0.2f},
    {"long frame clamps", 500, 1.0f, false, 0.2f, 0.5f},
    {"exactly 5 s still clamps", 5000, 1.0f, false, 0.2f, 5.0f},
    {"stall counts as nothing", 6000, 1.0f, false, 0.0f, 6.0f},
    {"scale after clamp", 150, 2.0f, false, 0.3f, 0.15f},
    {"clamp before scaling", 500, 2.0f, false, 0.4f, 0.5f},
    {"scale zero stops time", 100, 0.0f, false, 0.0f, 0.1f},
    {"negative scale is zero", 100, -3.0f, false, 0.0f, 0.1f},
    {"scale above 10 is 10", 100, 25.0f, false, 1.0f, 0.1f},
    {"paused system", 100, 1.0f, true, 0.0f, 0.1f},
    {"no time passed", 0, 1.0f, false, 0.0f, 0.0f},
};

TEST_F(FrameTimerTest, FrameTimeRules)
{
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.mName);
        // A new timer for each case keeps the total equal to this single frame's time and the
        // frame number at 1.
        FrameTimer timer(&FakePaused);
        timer.Start();
        timer.SetTimeScale(c.mTimeScale);
        sPaused = c.mbPaused;
        sNow += c.mElapsedMs;
        timer.Update(0.0f);
        EXPECT_FLOAT_EQ(timer.GetFrameTime(), c.mExpectedDt);
        EXPECT_FLOAT_EQ(timer.GetRawFrameTime(), c.mExpectedRaw);
        EXPECT_FLOAT_EQ(timer.GetTotalTime(), c.mExpectedDt);
        // The flag stays set through stalled, paused, zero-scale and empty frames, and drops with
        // the first frame that has time.
        EXPECT_EQ(timer.IsFirstPositiveFrame(), !(c.mExpectedDt > 0.0f));
        EXPECT_EQ(timer.GetFrameNumber(), 1);
    }
}

TEST_F(FrameTimerTest, TimeScaleIsClamped)
{
    // NaN needs its own case because every ordered comparison with it is false, so a plain pair of
    // limit checks could let it through.
    const struct {
        float mIn;
        float mOut;
    } cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.5f}, {10.0f, 10.0f}, {10.5f, 10.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {std::numeric_limits<float>::infinity(), 10.0f}};
    for (const auto& c : cases) {
        mTimer.SetTimeScale(c.mIn);
        EXPECT_FLOAT_EQ(mTimer.GetTimeScale(), c.mOut) << c.mIn;
    }
}

TEST_F(FrameTimerTest, MinimumFrameTimeIsNotApplied)
{
    // Update takes the minimum but does not stretch the 5 ms frame to 20 ms; holding a frame back
    // is left to WaitOut.
    Frame(5, 0.02f);
    EXPECT_FLOAT_EQ(mTimer.GetFrameTime(), 0.005f);
}

std::vector<uint32_t> sSleeps;
// When false, FakeSleep records the request but leaves sNow alone, like a clock that has stopped.
bool sClockRunsWhileAsleep = true;

void FakeSleep(uint32_t ms)
{
    sSleeps.push_back(ms);
    if (sClockRunsWhileAsleep)
        sNow += ms;
}

// The sleep is the minimum less what has already passed: 20 - 7 = 13 ms. With the clock standing
// at 5 ms, the first sleep of 15 changes nothing, and a second of 5 brings the time slept to 20
// ms, where the wait gives up instead of looping forever.
TEST_F(FrameTimerTest, WaitOutSleepsUntilTheMinimumHasPassed)
{
    const struct {
        const char* mName;
        uint32_t mElapsedMs;
        float mMinimum;
        bool mbClockRuns;
        std::vector<uint32_t> mSleeps;
    } cases[] = {
        {"sub-millisecond frame", 0, 0.02f, true, {20}},
        {"part of the time passed", 7, 0.02f, true, {13}},
        {"minimum already passed", 20, 0.02f, true, {}},
        {"longer frame", 45, 0.02f, true, {}},
        {"no minimum", 0, 0.0f, true, {}},
        {"NaN minimum", 0, std::numeric_limits<float>::quiet_NaN(), true, {}},
        {"a standing clock holds it no longer than the minimum", 5, 0.02f, false, {15, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        sSleeps.clear();
        sClockRunsWhileAsleep = c.mbClockRuns;
        FrameTimer timer(&FakePaused, &FakeSleep);
        timer.Start();
        sNow += c.mElapsedMs;
        timer.WaitOut(c.mMinimum);
        EXPECT_EQ(sSleeps, c.mSleeps);
        // The time slept belongs to the frame: 7 ms passed plus 13 ms asleep are measured as 0.02
        // s.
        timer.Update(0.0f);
        // Under a standing clock Update sees only the 5 ms from before the wait, so the minimum
        // cannot be expected there. The comparison also leaves out the zero and NaN minimums.
        if (c.mbClockRuns && c.mMinimum > 0.0f) {
            EXPECT_GE(timer.GetFrameTime(), c.mMinimum);
        }
    }
    // Later tests share this global and expect sleeping to move the clock.
    sClockRunsWhileAsleep = true;
}

// A presented frame shorter than a millisecond: the next frame waits for the
// clock's tick only, then measures time (a zero frame time would skip the
// frame's steps and its drawing, and the frame after it would be held to the
// 20 ms minimum).
TEST_F(FrameTimerTest, AShortPresentedFrameWaitsOnlyForTheNextTick)
{
    sSleeps.clear();
    sClockRunsWhileAsleep = true;
    FrameTimer timer(&FakePaused, &FakeSleep);
    timer.Start();
    // Nothing in the loop moves the clock but the sleeper: each pass finds no time since the last
    // Update, sleeps 1 ms and measures 0.001 s.
    for (int frame = 0; frame < 10; ++frame) {
        timer.WaitForTick();
        timer.Update(0.0f);
        EXPECT_FLOAT_EQ(timer.GetFrameTime(), 0.001f);
    }
    EXPECT_EQ(sSleeps, std::vector<uint32_t>(10, 1u));

    sSleeps.clear();
    sNow += 3;
    timer.WaitForTick();
    EXPECT_TRUE(sSleeps.empty()) << "a frame that already measured time does not wait";
}

TEST_F(FrameTimerTest, WaitOutWithoutASleeperReturnsAtOnce)
{
    // One millisecond is far below the 20 ms minimum, so a wait would show up as a longer frame.
    sNow += 1;
    mTimer.WaitOut(0.02f);
    mTimer.Update(0.0f);
    EXPECT_FLOAT_EQ(mTimer.GetFrameTime(), 0.001f);
}

// A clock that ticks between any two readings: every millisecond it counts
// belongs to some frame, none falls between two measurements.
TEST_F(FrameTimerTest, NoTimeIsLostBetweenMeasurements)
{
    // Every reading is one higher than the last, so a second reading used as the next starting
    // point would lose a millisecond per frame.
    mSource.milliseconds = [] { return ++sNow; };
    const uint32_t start = sNow;
    mTimer.Start();
    for (int i = 0; i < 100; ++i)
        mTimer.Update(0.0f);
    // Start reads start + 1, hence the minus 1. With one reading per Update the clock goes from
    // 1001 to 1101, and the total is 0.1 s.
    EXPECT_NEAR(mTimer.GetTotalTime(), static_cast<float>(sNow - start - 1) / 1000.0f, kTolerance);
}

TEST_F(FrameTimerTest, ClockWrapGivesTheTrueDifference)
{
    // The unsigned difference 0x10 - 0xFFFFFFF0 is 0x20, or 32 ms; a signed or wider subtraction
    // could turn the wrap into a huge or negative time.
    sNow = 0xFFFFFFF0u;
    mTimer.Start();
    Frame(0x20); // wraps to 0x10
    EXPECT_FLOAT_EQ(mTimer.GetRawFrameTime(), 0.032f);
    EXPECT_FLOAT_EQ(mTimer.GetFrameTime(), 0.032f);
}

TEST_F(FrameTimerTest, FramesCountFromOneAndTotalSumsPositiveFrames)
{
    EXPECT_EQ(mTimer.GetFrameNumber(), 0);
    EXPECT_TRUE(mTimer.IsFirstPositiveFrame());
    Frame(6000); // stalled: counted, no time
    EXPECT_EQ(mTimer.GetFrameNumber(), 1);
    EXPECT_TRUE(mTimer.IsFirstPositiveFrame());
    Frame(100);
    // Adds the clamped 0.2 s, not 0.3 s: with the 0.1 s before it, the total is 0.3 s, and the
    // stalled and paused frames add nothing.
    Frame(300);
    sPaused = true;
    Frame(100);
    sPaused = false;
    EXPECT_EQ(mTimer.GetFrameNumber(), 4);
    EXPECT_FALSE(mTimer.IsFirstPositiveFrame());
    EXPECT_FLOAT_EQ(mTimer.GetTotalTime(), 0.3f);
}

TEST_F(FrameTimerTest, FirstPositiveFrameClearsTheRingWithoutAveraging)
{
    Frame(50);
    EXPECT_FLOAT_EQ(mTimer.GetAverageFrameTime(), 0.0f);
    Frame(10);
    Frame(20);
    Frame(30);
    // (10 + 20 + 30) / 3 = 20 ms. Had the opening 50 ms frame been entered, the average would be
    // 27.5 ms.
    EXPECT_FLOAT_EQ(mTimer.GetAverageFrameTime(), 0.02f);
    // Frames of no time leave the average alone.
    Frame(6000);
    EXPECT_FLOAT_EQ(mTimer.GetAverageFrameTime(), 0.02f);
}

TEST_F(FrameTimerTest, AverageCoversTheLast64Frames)
{
    // This first positive frame only clears the ring, so the 64 frames after it are the ones that
    // fill it.
    Frame(10);
    for (int i = 0; i < FrameTimer::kAverageFrames; ++i)
        Frame(10);
    EXPECT_NEAR(mTimer.GetAverageFrameTime(), 0.01f, kTolerance);
    for (int i = 0; i < FrameTimer::kAverageFrames - 1; ++i)
        Frame(30);
    // One 10 ms entry is left among 63 of 30 ms.
    EXPECT_NEAR(mTimer.GetAverageFrameTime(), (0.01f + 63 * 0.03f) / 64, kTolerance);
    // The 64th frame of 30 ms pushes out the last 10 ms entry.
    Frame(30);
    EXPECT_NEAR(mTimer.GetAverageFrameTime(), 0.03f, kTolerance);
}

TEST_F(FrameTimerTest, SetTimeScaleRestartsTheAverage)
{
    Frame(10);
    for (int i = 0; i < 10; ++i)
        Frame(10);
    ASSERT_FLOAT_EQ(mTimer.GetAverageFrameTime(), 0.01f);
    mTimer.SetTimeScale(3.0f);
    Frame(10); // clears the ring, average unchanged
    EXPECT_FLOAT_EQ(mTimer.GetAverageFrameTime(), 0.01f);
    Frame(20);
    // The ring holds scaled times: 20 ms at scale 3 is 0.06 s, and it stands alone because the
    // entries from before the change are gone.
    EXPECT_FLOAT_EQ(mTimer.GetAverageFrameTime(), 0.06f);
    // Restarting the average leaves the total alone: eleven frames of 0.01 s at the old scale,
    // then 0.03 s and 0.06 s at the new one.
    EXPECT_FLOAT_EQ(mTimer.GetTotalTime(), 0.11f + 0.03f + 0.06f);
}

} // namespace
