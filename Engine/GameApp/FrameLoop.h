// The frame: GameEngine::Loop runs one frame of the engine, RenderFrame draws
// and presents it. The order of the steps is fixed here: each subsystem sees
// the state the steps before it produced in the same frame (input before
// scripts, scripts before dialogs and chores, chores before animation,
// animation before navigation, everything before rendering).
//
// A step observer, when set, hears the name of every step just before the
// step runs (the name of the call the step makes), whether the subsystem
// behind it is present or not.
#pragma once

#include <cstdint>

namespace FrameLoop {

using StepObserver = void (*)(const char* step);
void SetStepObserver(StepObserver observer);

// Until a game window exists a frame counts the window as visible for this
// many frames of an engine cycle, so a headless run ends by itself.
constexpr int32_t kHeadlessFrames = 100;
// Frames of the current engine cycle; start-up sets it back to 0.
void ResetCycleFrames();

// The minimum frame time handed to the frame timer after a presented frame.
constexpr float kMinFrameTimeAfterPresent = 0.02f;

} // namespace FrameLoop

// Draws and presents one frame; true when a frame was presented (or, with a
// lost device, presenting was attempted).
bool RenderFrame();
// The effect manager's per-frame preparation, when there is one.
void PrepareEffectsForFrame();
