// LightInstance: the light an agent becomes, as the renderer's parameter
// interfaces read it (colour, placement, distances, spot-texture settings and
// the shadow cameras, seen through the renderer's camera view). Only the stored values and their read-outs are here;
// the agent module that mirrors the light keys into them and keeps the cached
// placement current builds on it.
//
// Main thread only.
#pragma once

#include "core/Color.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "meta/Handle.h"

#include <cstdint>

class Agent;
class RenderCameraInterface;
class Z4Texture;

struct LightType {
    enum : int32_t {
        eDirectional = 0,
        ePointLight = 1,
        eLocalAmbientLight = 2,
        eDirectionalCastingShadows = 3,
        ePointCastingShadows = 4,
        eSpotLight = 5,
        eSpotLightMultiply = 6,
        ePointLightNoSpecular = 7,
    };

    int32_t mLightType = ePointLight;
};

class LightInstance {
public:
    static constexpr uint32_t kMaxLightCameras = 8;

    LightInstance() = default;
    explicit LightInstance(Agent* agent) : mpAgent(agent) {}
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;

    Agent* GetAgent() const { return mpAgent; }
    const Transform& GetWorldTransform() const { return mCachedTransform; }
    // (0, 0, 1) turned by the world rotation.
    Vector3 GetDirection() const;
    // Directional lights shine from 1000 units behind themselves; point and
    // local ambient lights from where they are; other kinds from the origin.
    Vector3 GetShadingPosition() const;
    // The colour (linear when the device writes sRGB) times the dimmer and,
    // unless withoutIntensity, the intensity; alpha is the colour correction.
    Color GetShaderColor(bool withoutIntensity) const;

    // Null past the last camera.
    RenderCameraInterface* GetLightCamera(uint32_t index) const { return index < kMaxLightCameras ? mpCameras[index] : nullptr; }
    int32_t GetLightCameraCount() const { return mCameraCount; }
    void SetLightCameraVisible(uint32_t index, bool visible)
    {
        if (index < kMaxLightCameras)
            mCameraVisible[index] = visible;
    }
    bool IsLightCameraVisible(uint32_t index) const { return index < kMaxLightCameras && mCameraVisible[index]; }
    void ResetLightCameraVisibility()
    {
        for (bool& visible : mCameraVisible)
            visible = true;
    }

    Transform mCachedTransform;
    LightType mLightType;
    float mIntensity = 1.0f;
    float mDimmer = 1.0f;
    float mColorCorrection = 0.0f;
    float mSpotInnerRadius = 0.2f;
    float mSpotOuterRadius = 0.9f;
    Handle<Z4Texture> mSpotTexture;
    Vector2 mSpotTextureTranslate;
    Vector2 mSpotTextureScale;
    Vector2 mSpotTextureShear;
    Vector2 mSpotTextureShearOrigin;
    float mSpotTextureRotate = 0.0f;
    Vector2 mSpotTextureRotateOrigin;
    bool mbTurnedOn = true;
    bool mbDynamicOnLightMap = false;
    bool mbKeyLight = false;
    bool mbTransformDirty = true;
    bool mbBumpLight = true;
    Agent* mpAgent = nullptr;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mBumpIntensity = 1.0f;
    float mMaxDistance = 2.0f;
    float mMinDistance = 1.0f;
    float mWrapAround = 0.0f;
    RenderCameraInterface* mpCamera = nullptr;
    RenderCameraInterface* mpCameras[kMaxLightCameras] = {};
    bool mCameraVisible[kMaxLightCameras] = {true, true, true, true, true, true, true, true};
    int32_t mCameraCount = 0;
};
