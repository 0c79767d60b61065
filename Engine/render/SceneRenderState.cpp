/*
 * Keeps the frame's feature bits in a file-local mask, while the dim amount and depth-of-field
 * values are passed through to RenderDevice and Z4ScreenSpaceFrame, which store them.
 * ClearFrameFeatures therefore resets the mask alone.
 */
#include "render/SceneRenderState.h"

#include "render/RenderDevice.h"
#include "render/Z4EffectAEScreenSpaceInterface.h"

namespace {

uint32_t sFrameFeatures = 0;

} // namespace

void SetFrameFeature(uint32_t bit, bool on)
{
    if (on)
        sFrameFeatures |= bit;
    else
        sFrameFeatures &= ~bit;
}

bool HasFrameFeature(uint32_t bits)
{
    // One common bit is enough: asking for 0x3 is true when only 0x2 is set.
    return (sFrameFeatures & bits) != 0;
}

uint32_t GetFrameFeatures()
{
    return sFrameFeatures;
}

void ClearFrameFeatures()
{
    sFrameFeatures = 0;
}

void SetDimSelectionAmount(float amount)
{
    RenderDevice::mSelectDimAmount = amount;
}

float GetDimSelectionAmount()
{
    return RenderDevice::mSelectDimAmount;
}

// The screen-space effects read them where the frame record keeps them.
void SetDepthOfFieldParams(float farDistance, float nearDistance, float farRamp, float nearRamp)
{
    float* dof = Z4ScreenSpaceFrame::Get().mDepthOfField;
    dof[0] = farDistance;
    dof[1] = nearDistance;
    dof[2] = farRamp;
    dof[3] = nearRamp;
}

const float* GetDepthOfFieldParams()
{
    return Z4ScreenSpaceFrame::Get().mDepthOfField;
}
