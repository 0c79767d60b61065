// The game's clock as the frame measured it, for the movers that advance in
// the frame's Periodic update: the total game time and this frame's time.
// The frame sets it before anything else runs in it.
#pragma once

class GameClock {
public:
    static void Set(float totalTime, float frameTime)
    {
        sTotalTime = totalTime;
        sFrameTime = frameTime;
    }
    static float GetTotalTime() { return sTotalTime; }
    static float GetFrameTime() { return sFrameTime; }
    // The frame time averaged over the last frames: what eases cameras.
    static void SetAverageFrameTime(float averageFrameTime) { sAverageFrameTime = averageFrameTime; }
    static float GetAverageFrameTime() { return sAverageFrameTime; }

private:
    static inline float sTotalTime = 0.0f;
    static inline float sFrameTime = 0.0f;
    static inline float sAverageFrameTime = 0.0f;
};
