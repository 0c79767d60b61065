#include "render/LightInstance.h"

#include "render/RenderDevice.h"

Vector3 LightInstance::GetDirection() const
{
    return Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), mCachedTransform.mRot);
}

Vector3 LightInstance::GetShadingPosition() const
{
    switch (mLightType.mLightType) {
    case LightType::eDirectional:
        return mCachedTransform.mTrans - GetDirection() * 1000.0f;
    case LightType::ePointLight:
    case LightType::eLocalAmbientLight:
    case LightType::ePointLightNoSpecular:
        return mCachedTransform.mTrans;
    default:
        return Vector3();
    }
}

Color LightInstance::GetShaderColor(bool withoutIntensity) const
{
    Color c = mColor;
    if (RenderDevice::mbSRGBWrite)
        c.GammaToLinear();
    float scale = mDimmer;
    if (!withoutIntensity)
        scale *= mIntensity;
    return Color(c.r * scale, c.g * scale, c.b * scale, mColorCorrection);
}
