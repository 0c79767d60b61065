#include "GameApp/FrameTimer.h"

#include "GameApp/GameEngine.h"
#include "platform/Platform.h"
#include "platform/os/OsTime.h"

namespace {

bool IsPlatformPaused()
{
    Platform* platform = Platform::Get();
    return platform != nullptr && platform->IsSystemPaused();
}

} // namespace

FrameTimer& FrameTimer::Get()
{
    static FrameTimer sTimer(&IsPlatformPaused);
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
    const uint32_t now = OS::GetMilliseconds();
    const float elapsed = static_cast<float>(static_cast<double>(now - mReferenceTime) / 1000.0);
    mReferenceTime = OS::GetMilliseconds();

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
