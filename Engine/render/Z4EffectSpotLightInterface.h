// Z4EffectSpotLightInterface: the spot-light group of a render item, up to
// four projected spot lights of the object's light group, each with its
// projection, intensity, projected texture and the 2D transform of that
// texture.
//
// Main thread only; textures must outlive the draw.
#pragma once

#include "core/Matrix4.h"
#include "core/Vector.h"
#include "render/Z4EffectParameterInterface.h"

#include <cstdint>

class LightGroup;
class Z4Texture;

class Z4EffectSpotLightInterface : public Z4EffectParameterInterface {
public:
    static constexpr int32_t kMaxSpots = 4;

    Z4EffectSpotLightInterface();

    // False for a null group or one without spot lights.
    bool SetFromLightGroup(LightGroup* group);
    void SetSpotTextureTransform(Vector2 translate, Vector2 scale, Vector2 shear, Vector2 shearOrigin,
                                 float rotateDegrees, Vector2 rotateOrigin, int32_t slot);

    uint32_t GetStateKey() override;
    void Apply(Z4Effect& effect, const Z4EffectParameterSet& used,
               const Z4EffectParameterInterface* previous) override;

    Matrix4 mSpotMatrix[kMaxSpots];
    Matrix4 mSpotViewMatrix[kMaxSpots];
    float mSpotIntensity[kMaxSpots] = {};
    Z4Texture* mpSpotTexture[kMaxSpots] = {};
    Vector4 mSpotTextureMatrix0[kMaxSpots];
    Vector4 mSpotTextureMatrix1[kMaxSpots];
    int32_t mSpotCount = 0;
    bool mbMultiply = false;

private:
    void Reset();
};
