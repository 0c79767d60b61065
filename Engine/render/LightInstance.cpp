/*
 * Derives what the renderer reads from a light's stored values: whether it contributes, its
 * direction and shading position from the cached world transform, and its scaled colour.
 */
#include "render/LightInstance.h"

#include "render/RenderDevice.h"

LightInstance::~LightInstance() = default;

bool LightInstance::IsContributing() const
{
    if (mColorCorrection > 0.0f)
        return true;
    // Alpha counts too: black with alpha 0.5 is not opaque black, so it still contributes when
    // intensity and dimmer are positive.
    const bool opaqueBlack = mColor.r == 0.0f && mColor.g == 0.0f && mColor.b == 0.0f && mColor.a == 1.0f;
    return mIntensity > 0.0f && mDimmer > 0.0f && !opaqueBlack;
}

Vector3 LightInstance::GetDirection() const
{
    return Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), GetWorldTransform().mRot);
}

Vector3 LightInstance::GetShadingPosition() const
{
    switch (mLightType.mLightType) {
    case LightType::eDirectional:
        return GetWorldTransform().mTrans - GetDirection() * 1000.0f;
    case LightType::ePointLight:
    case LightType::eLocalAmbientLight:
    case LightType::ePointLightNoSpecular:
        return GetWorldTransform().mTrans;
    default:
        return Vector3();
    }
}

Color LightInstance::GetShaderColor(bool withoutIntensity) const
{
    Color c = mColor;
    // Converted before scaling, because the gamma curve is not linear and scaling first would give
    // another colour.
    if (RenderDevice::mbSRGBWrite)
        c.GammaToLinear();
    float scale = mDimmer;
    if (!withoutIntensity)
        scale *= mIntensity;
    return Color(c.r * scale, c.g * scale, c.b * scale, mColorCorrection);
}
