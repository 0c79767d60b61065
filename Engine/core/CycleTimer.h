// Converts readings of the high-resolution tick count (OS::GetTicks) into
// seconds. The factor is recalibrated against the same clock's frequency, so
// it converges to the clock's true rate since start-up.
#pragma once

#include <cstdint>

class CycleTimer {
public:
    uint64_t mStartTicks = 0;
    double mStartSeconds = 0.0;
    double mSecondsPerCycle = 0.0;

    // Shared by all timers; filled on first use and by every calibration.
    static uint64_t sFrequency;
    static double sFrequencyReciprocal;

    // The engine's timer, started by a static initialiser before main.
    static CycleTimer sGlobal;
    // Calls of GetSecondsPerCycle; every 64th (the first included) calibrates.
    static uint32_t sSecondsPerCycleCalls;

    void Start();
    // Returns the ticks elapsed since Start.
    uint64_t Calibrate();

    // Start and calibrate the global timer; once during start-up.
    static void Initialize();
    static double GetSecondsPerCycle();
};
