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

// The minimum frame time handed to the frame timer after a presented frame.
constexpr float kMinFrameTimeAfterPresent = 0.02f;

// Holds a frame to its minimum time when the frame before it presented
// nothing: presenting paces the frames of a shown window, nothing else paces a
// run without one. Without it such a run spins a core, and frames shorter
// than the clock's millisecond would see no time pass. After a presented
// frame it waits only for the clock's next millisecond, so a frame shorter
// than that still gets time and draws, and is never held to the minimum. A
// frame that skipped its drawing on request while a device presents counts as
// presented here: the presents around it pace the run.
void PaceFrame(bool previousFramePresented);

} // namespace FrameLoop

// Draws and presents one frame; true when a frame was presented (or, with a
// lost device, presenting was attempted).
bool RenderFrame();
// The effect manager's per-frame preparation, when there is one.
void PrepareEffectsForFrame();
