// Z4EffectLightsInterface: the lights group of a render item. Up to four
// lights are drawn per pixel, each with its own parameters; every other light
// that reaches the object is folded into nine spherical-harmonic
// coefficients. Positions and directions go to the effect in the object's own
// space.
//
// Main thread only; lights and the camera must outlive the draw.
#pragma once

#include "core/Color.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "render/Z4EffectParameterInterface.h"

#include <cstdint>

class RenderCameraInterface;
class LightGroupInstance;
class LightInstance;

class Z4EffectLightsInterface : public Z4EffectParameterInterface {
public:
    static constexpr int32_t kSlotCount = 4;
    static constexpr int32_t kSHCount = 9;

    struct LightSlot {
        LightInstance* mpLight = nullptr;
        float mWeight = 0.0f;
    };

    // The constant of each coefficient (4/17, 12/17 ×3, 60/17 ×2, 5/17,
    // 60/17, 15/17), in coefficient order.
    static const float* GetSHConstants();

    // Fills the whole interface from the object's lighting-group instance.
    void SetLights(RenderCameraInterface* camera, const Transform& xf, LightGroupInstance& instance, bool lightmapped,
                   bool separateIntensity);
    void ClearSH();
    // d: unit direction towards the light (object space); c: its colour;
    // x: its wrap-around.
    void AddSHLight(const Vector3& d, const Color& c, float x);

    uint32_t GetStateKey() override;
    void Apply(Z4Effect& effect, const Z4EffectParameterSet& used,
               const Z4EffectParameterInterface* previous) override;

    Transform mObjectTransform;
    LightSlot mLightSlot[kSlotCount];
    Color mSH[kSHCount];
    RenderCameraInterface* mpCamera = nullptr;
    bool mbLightmapped = false;
    bool mbSeparateIntensity = false;
    bool mbHasSH = false;

private:
    // Whether a light-mapped object takes the light.
    bool Contributes(const LightInstance& light) const;
    // The light's falloff at the bounding sphere (centre c, radius r); v is
    // the light's object-space position relative to c.
    static float Falloff(const LightInstance& light, const Vector3& v, float r);
    void AddPointLightSH(const LightInstance& light, const Vector3& center, float radius, float scale);
};
