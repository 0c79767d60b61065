#include "GameApp/FrameTimer.h"

#include "GameApp/GameEngine.h"
#include "platform/Platform.h"
#include "platform/os/OsThread.h"
#include "platform/os/OsTime.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsPlatformPaused()
{
    Platform* platform = Platform::Get();
    return platform != nullptr && platform->IsSystemPaused();
}

} // namespace

FrameTimer& FrameTimer::Get()
{
    static FrameTimer sTimer(&IsPlatformPaused, &OS::SleepMs);
    return sTimer;
}

void FrameTimer::Start()
{
    mReferenceTime = OS::GetMilliseconds();
}

void FrameTimer::Update(float minimumFrameTime)
{
    (void)minimumFrameTime;
    // Unsigned, so that a counter running for years wraps instead of
    // overflowing.
    mFrameNumber = static_cast<int32_t>(static_cast<uint32_t>(mFrameNumber) + 1u);

    // The unsigned difference stays right across the clock's wrap.
    // The next measurement starts from this same reading: a second reading
    // would drop the milliseconds that pass between the two, which for
    // frames shorter than a millisecond is all of their time.
    const uint32_t now = OS::GetMilliseconds();
    const float elapsed = static_cast<float>(static_cast<double>(now - mReferenceTime) / 1000.0);
    mReferenceTime = now;

    mRawFrameTime = elapsed;
    float dt = elapsed;
    if (dt > kStallTime)
        dt = 0.0f;
    else if (dt > kMaxFrameTime)
        dt = kMaxFrameTime;
    dt *= mTimeScale;
    if (mpPausedQuery != nullptr && mpPausedQuery())
        dt = 0.0f;
    mFrameTime = dt;

    if (dt > 0.0f) {
        if (mbResetAverage) {
            for (float& entry : mRing)
                entry = 0.0f;
            mbResetAverage = false;
        } else {
            mRing[static_cast<uint32_t>(mFrameNumber) % kAverageFrames] = dt;
            float sum = 0.0f;
            int count = 0;
            for (float entry : mRing) {
                if (entry > 0.0f) {
                    sum += entry;
                    ++count;
                }
            }
            mAverageFrameTime = count > 0 ? sum / static_cast<float>(count) : 0.0f;
        }
        mTotalTime += dt;
        mbFirstPositiveFrame = false;
    }
}

void FrameTimer::WaitOut(float seconds)
{
    if (mpSleeper == nullptr || !(seconds > 0.0f))
        return;
    // The clock counts whole milliseconds.
    const uint32_t wanted = std::max<uint32_t>(1u, static_cast<uint32_t>(std::lround(static_cast<double>(seconds) * 1000.0)));
    uint32_t slept = 0;
    while (slept < wanted) {
        const uint32_t elapsed = OS::GetMilliseconds() - mReferenceTime;
        if (elapsed >= wanted)
            return;
        const uint32_t missing = std::min(wanted - elapsed, wanted - slept);
        mpSleeper(missing);
        slept += missing;
    }
}

void FrameTimer::WaitForTick()
{
    if (mpSleeper != nullptr && OS::GetMilliseconds() == mReferenceTime)
        mpSleeper(1);
}

void FrameTimer::SetTimeScale(float scale)
{
    // Written so that a NaN fails the first test.
    if (!(scale >= 0.0f))
        scale = 0.0f;
    else if (scale > kMaxTimeScale)
        scale = kMaxTimeScale;
    mTimeScale = scale;
    mbResetAverage = true;
}

void GameEngine::StartFrameTimer()
{
    FrameTimer::Get().Start();
}

void GameEngine::UpdateFrameTimer(float minimumFrameTime)
{
    FrameTimer::Get().Update(minimumFrameTime);
}
