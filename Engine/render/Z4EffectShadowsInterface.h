// Z4EffectShadowsInterface: the shadows group of a render item, up to eight
// directional shadow maps that reach the receiving object, with the matrices
// that take a camera-view-space point into each map.
//
// The scene's shadow data lives above the renderer; the scene layer hands the
// interface a ShadowSceneSource at start-up. Cameras are read through the
// renderer's camera view.
//
// Main thread only; lights, cameras and maps must outlive the draw.
#pragma once

#include "core/BoundingBox.h"
#include "core/Matrix4.h"
#include "core/Transform.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Z4EffectParameterInterface.h"

#include <cstdint>
#include <vector>

class Agent;
class RenderCameraInterface;
class LightInstance;
class Z4Texture;

// What the shadows group reads of the scene's shadow data.
class ShadowSceneSource {
public:
    virtual ~ShadowSceneSource() = default;
    // The shadow lights of the agent's scene, in order.
    virtual void GetShadowLights(Agent& agent, std::vector<LightInstance*>& lights) = 0;
    // The textures of the light's shadow-map targets, in order.
    virtual void GetShadowTargets(Agent& agent, LightInstance& light, std::vector<Z4Texture*>& maps) = 0;
    // The shadow value of a light's shadow camera.
    virtual float GetShadowValue(RenderCameraInterface& camera) = 0;
};

struct Z4ShadowLightEntry {
    static constexpr int32_t kMaxMaps = 8;

    LightInstance* mpLight = nullptr;
    Z4Texture* mpShadowMaps[kMaxMaps] = {};
    int32_t mShadowMapCount = 0;
    bool mbMapEnabled[kMaxMaps] = {};
};

class Z4EffectShadowsInterface : public Z4EffectParameterInterface {
public:
    static constexpr int32_t kMaxEntries = 8;

    static void SetSceneSource(ShadowSceneSource* source);
    static ShadowSceneSource* GetSceneSource();

    // False when the agent's scene has no shadow lights (the caller then
    // drops the interface).
    bool SetShadowLights(Agent* agent, const Transform& xf, RenderCameraInterface* camera, bool allMaps);

    uint32_t GetStateKey() override;
    void Apply(Z4Effect& effect, const Z4EffectParameterSet& used,
               const Z4EffectParameterInterface* previous) override;

    // The receiver's box in its own space and the matrix that places it, for
    // a receiver drawn as placed (not skinned, turned or bent).
    void SetReceiverBounds(const BoundingBox& box, const Matrix4& world);
    // Where on the viewport the receiver can lie in the view of a map it is
    // drawn with: a map shadows nothing it does not see, and the receiving
    // pass leaves every other pixel as it was. False when that cannot be
    // told (no bounds, or a corner behind a camera); true with an empty
    // rect when no pixel can be shadowed.
    bool GetScreenReach(const Gfx::Viewport& viewport, Gfx::Rect& rect);

    Agent* mpAgent = nullptr;
    RenderCameraInterface* mpCamera = nullptr;
    Transform mObjectTransform;
    Z4ShadowLightEntry mShadowLights[kMaxEntries];
    int32_t mShadowLightCount = 0;
    bool mbHasReceiverBounds = false;
    BoundingBox mReceiverBox;
    Matrix4 mReceiverWorld;
};
