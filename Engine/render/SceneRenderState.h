// The frame-wide state of scene rendering that render-side code reads: the
// full-screen features the frame uses, the selection dim amount and the
// depth-of-field values handed to the screen-space effects.
//
// Main thread only.
#pragma once

#include <cstdint>

// Feature bits of a frame.
enum FrameFeature : uint32_t {
    eFrameFeatureDepthOfField = 0x1,
    eFrameFeatureGlow = 0x2,
    eFrameFeatureDimSelection = 0x4,
    eFrameFeature2DShadow = 0x8,
    eFrameFeatureColorTint = 0x10,
    eFrameFeatureLevels = 0x20,
    eFrameFeatureSortedAlpha = 0x40,
    eFrameFeatureFXAntialias = 0x80,
    eFrameFeatureRadialBlur = 0x100,
    eFrameFeatureMotionBlur = 0x200,
};

// One bit on or off.
void SetFrameFeature(uint32_t bit, bool on);
// Any of the bits set.
bool HasFrameFeature(uint32_t bits);
uint32_t GetFrameFeatures();
void ClearFrameFeatures();

void SetDimSelectionAmount(float amount);
float GetDimSelectionAmount();

// Far, near, fall-off far, fall-off near.
void SetDepthOfFieldParams(float farDistance, float nearDistance, float farRamp, float nearRamp);
const float* GetDepthOfFieldParams();
