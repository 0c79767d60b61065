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
    // The game's time scale (script SetTimeScale). The frame time carries it
    // already; movers and walk animators apply it once more.
    static void SetTimeScale(float timeScale) { sTimeScale = timeScale; }
    static float GetTimeScale() { return sTimeScale; }
    // Set until the engine's first frame with a positive time: a stop-motion
    // scene holds its poses and placements until then.
    static void SetBeforeFirstPositiveFrame(bool before) { sbBeforeFirstPositiveFrame = before; }
    static bool IsBeforeFirstPositiveFrame() { return sbBeforeFirstPositiveFrame; }
    // The scale the movers and walk animators advance by: the frame time, the
    // game's time scale once more and the scene's.
    static float GetScaledFrameTime(float sceneTimeScale) { return sTimeScale * sFrameTime * sceneTimeScale; }

private:
    static inline float sTotalTime = 0.0f;
    static inline float sFrameTime = 0.0f;
    static inline float sAverageFrameTime = 0.0f;
    static inline float sTimeScale = 1.0f;
    static inline bool sbBeforeFirstPositiveFrame = false;
};
