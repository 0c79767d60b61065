#include "core/CycleTimer.h"

#include "platform/os/OsTime.h"

uint64_t CycleTimer::sFrequency = 0;
double CycleTimer::sFrequencyReciprocal = 0.0;
uint32_t CycleTimer::sSecondsPerCycleCalls = 0;

namespace {

CycleTimer MakeStartedTimer() {
    CycleTimer timer;
    timer.Start();
    return timer;
}

void QueryFrequency() {
    CycleTimer::sFrequency = OS::GetTickFrequency();
    CycleTimer::sFrequencyReciprocal = 1.0 / static_cast<double>(CycleTimer::sFrequency);
}

} // namespace

CycleTimer CycleTimer::sGlobal = MakeStartedTimer();

void CycleTimer::Start() {
    if (sFrequency == 0)
        QueryFrequency();
    // One reading serves as both the cycle count and the performance count:
    // here they are the same clock.
    mStartTicks = OS::GetTicks();
    mStartSeconds = static_cast<double>(mStartTicks) * sFrequencyReciprocal;
}

uint64_t CycleTimer::Calibrate() {
    QueryFrequency();
    const uint64_t ticks = OS::GetTicks();
    const uint64_t elapsed = ticks - mStartTicks;
    const double seconds = static_cast<double>(ticks) * sFrequencyReciprocal - mStartSeconds;
    // No tick since Start would divide by zero; the clock's own rate is then
    // the best factor there is.
    mSecondsPerCycle = elapsed != 0 ? seconds / static_cast<double>(elapsed) : sFrequencyReciprocal;
    return elapsed;
}

void CycleTimer::Initialize() {
    sGlobal.Start();
    sGlobal.Calibrate();
}

double CycleTimer::GetSecondsPerCycle() {
    if (sSecondsPerCycleCalls % 64 == 0)
        sGlobal.Calibrate();
    ++sSecondsPerCycleCalls;
    return sGlobal.mSecondsPerCycle;
}
