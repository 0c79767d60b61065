// FrameTimer: the frame clock. Once per frame it measures the time since the
// last measurement on the system's millisecond clock and turns it into the
// frame time every subsystem advances by: a stall over 5 s counts as no time,
// anything over 0.2 s as 0.2 s, then the game's time scale applies and a
// paused system stops time. It keeps the average of the last 64 positive
// frames and the total game time.
//
// The engine's timer is one process-wide instance (Get): nothing resets it,
// so frame numbers and totals continue across engine restarts. Main thread
// only.
#pragma once

#include <cstdint>

class FrameTimer {
public:
    static constexpr int kAverageFrames = 64;
    // Single-precision values, as the frame time itself is a float.
    static constexpr float kMaxFrameTime = 0.2f;
    static constexpr float kStallTime = 5.0f;
    static constexpr float kMaxTimeScale = 10.0f;

    // Whether the system is paused now; the engine's timer asks the platform.
    using PausedQuery = bool (*)();
    // Sleeps the calling thread; the engine's timer sleeps for real.
    using Sleeper = void (*)(uint32_t milliseconds);

    explicit FrameTimer(PausedQuery pausedQuery = nullptr, Sleeper sleeper = nullptr)
        : mpPausedQuery(pausedQuery), mpOwnSleeper(sleeper), mpSleeper(sleeper)
    {
    }

    static FrameTimer& Get();

    // Takes the reference time (start-up).
    void Start();
    // One measurement. The frame loop's minimum frame time is taken but not
    // applied: a frame is held to a minimum only through WaitOut.
    void Update(float minimumFrameTime);
    // Sleeps until seconds have passed since the last measurement, so that
    // the next one measures at least that much. It sleeps no more than
    // seconds in all, so a clock that stands still cannot hold it forever.
    void WaitOut(float seconds);
    // Sleeps one millisecond when the clock has not ticked since the last
    // measurement: a frame that follows a short presented frame then
    // measures a positive time instead of none, without the pacing wait.
    void WaitForTick();
    // Tests stand in for sleeping; null restores the sleeper the timer was
    // made with (without one, WaitOut returns at once).
    void SetSleeper(Sleeper sleeper) { mpSleeper = sleeper != nullptr ? sleeper : mpOwnSleeper; }

    int32_t GetFrameNumber() const { return mFrameNumber; }
    float GetFrameTime() const { return mFrameTime; }
    float GetRawFrameTime() const { return mRawFrameTime; }
    float GetAverageFrameTime() const { return mAverageFrameTime; }
    float GetTotalTime() const { return mTotalTime; }
    // Set until the first frame whose time is positive.
    bool IsFirstPositiveFrame() const { return mbFirstPositiveFrame; }

    // Clamped to 0..10 (a NaN counts as 0); averaging starts again.
    void SetTimeScale(float scale);
    float GetTimeScale() const { return mTimeScale; }

    // Start-up switches the timer to the millisecond clock; this port has no
    // other clock, so the switch only records the request.
    void SetMillisecondClock(bool on) { mbMillisecondClock = on; }
    bool IsMillisecondClock() const { return mbMillisecondClock; }

private:
    PausedQuery mpPausedQuery;
    Sleeper mpOwnSleeper;
    Sleeper mpSleeper;
    int32_t mFrameNumber = 0;
    float mFrameTime = 0.0f;
    float mRawFrameTime = 0.0f;
    float mTimeScale = 1.0f;
    float mAverageFrameTime = 0.0f;
    float mRing[kAverageFrames] = {};
    bool mbResetAverage = true;
    float mTotalTime = 0.0f;
    bool mbFirstPositiveFrame = true;
    uint32_t mReferenceTime = 0;
    bool mbMillisecondClock = true;
};
