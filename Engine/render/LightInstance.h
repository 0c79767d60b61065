// LightInstance: the light an agent becomes, as the renderer reads it
// (colour, placement, distances, spot-texture settings and the shadow
// cameras, seen through the renderer's camera view). The stored values and
// their read-outs are here; the agent module (scene/LightModule.h) mirrors the
// light keys into them, keeps the cached placement current through the
// agent's node and makes the shadow cameras. The attach and module-file
// functions are defined with the module.
//
// Main thread only.
#pragma once

#include "core/Color.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "meta/Handle.h"

#include <cstdint>

class Agent;
class Camera;
class PropertySet;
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

class LightInstance : public ListNode<LightInstance, 0> {
public:
    static constexpr uint32_t kMaxLightCameras = 8;
    static const char* const kModuleFileName; // "module_light.prop"

    LightInstance() = default;
    explicit LightInstance(Agent* agent) : mpAgent(agent) {}
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;
    virtual ~LightInstance();

    // The agent module (scene/LightModule.cpp): attaches a light to an agent
    // whose set derives from the module's; writes the module's keys.
    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    static void CreateModuleProps(PropertySet& props);

    Agent* GetAgent() const { return mpAgent; }
    // The cached world transform, refreshed first when the node moved.
    const Transform& GetWorldTransform() const
    {
        if (mbTransformDirty)
            RefreshTransform();
        return mCachedTransform;
    }
    // Light contributes: colour correction, or intensity, dimmer and a
    // colour other than opaque black. Whether it is on is asked apart.
    bool IsContributing() const;
    // (0, 0, 1) turned by the world rotation.
    Vector3 GetDirection() const;
    // Directional lights shine from 1000 units behind themselves; point and
    // local ambient lights from where they are; other kinds from the origin.
    Vector3 GetShadingPosition() const;
    // The colour (linear when the device writes sRGB) times the dimmer and,
    // unless withoutIntensity, the intensity; alpha is the colour correction.
    Color GetShaderColor(bool withoutIntensity) const;

    // Shadow cameras (scene/LightModule.cpp): the agent named after the
    // light's agent, "LIGHT_CAM_" and the suffix, made in the light's scene
    // when missing; null when it has no camera.
    Camera* GetOrCreateLightCamera(const String& suffix);
    // count >= 1: cameras 0 to count - 1 (true even when one is missing);
    // else the single camera (whether there is one).
    bool EnsureLightCameras(int32_t count);
    // At most eight cameras, each placed where the light is; false at the
    // first missing one.
    bool UpdateLightCameras(int32_t count);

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

    // Fed by the module: the node's world transform into the cache. A light
    // without a node keeps what its cache holds.
    virtual void RefreshTransform() const {}

    mutable Transform mCachedTransform;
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
    mutable bool mbTransformDirty = true;
    bool mbBumpLight = true;
    Agent* mpAgent = nullptr;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mBumpIntensity = 1.0f;
    float mMaxDistance = 2.0f;
    float mMinDistance = 1.0f;
    float mWrapAround = 0.0f;
    // "Light Groups": the names of the groups the light is in.
    Set<String> mGroups;
    RenderCameraInterface* mpCamera = nullptr;
    RenderCameraInterface* mpCameras[kMaxLightCameras] = {};
    bool mCameraVisible[kMaxLightCameras] = {true, true, true, true, true, true, true, true};
    int32_t mCameraCount = 0;
};
