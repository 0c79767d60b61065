// Z4EffectTexturesInterface: the textures of one draw (diffuse, normal,
// specular, reflection, light map, ambient, toon ramp, outline
// discontinuity, subsurface scattering, movie planes, shadow accumulation,
// lookup tables) and the texture-coordinate transform: either a 2D transform
// of the texture and light-map coordinates, or a screen-space projection
// that anchors the texture at a point of an agent on screen.
//
// Cameras, agents and movies live above the renderer: the interface reaches
// them through the renderer's camera view and the small query interfaces
// below, which they implement.
//
// Main thread only.
#pragma once

#include "core/Matrix4.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "render/RenderDevice.h"
#include "render/Z4EffectParameterInterface.h"

#include <cstdint>

class RenderCameraInterface;
class ShaderParams;
class Z4RenderTarget;
class Z4Texture;

// The agent whose point a screen-space projection follows.
class Z4ProjectionAgent {
public:
    // Its global rotation and position, with its node brought up to date.
    virtual Transform GetRenderWorldTransform() = 0;

protected:
    ~Z4ProjectionAgent() = default;
};

// A playing movie's frame as plane textures.
class Z4MovieTextures {
public:
    static constexpr int32_t kPlaneCount = 3;
    // Plane 0 to 2; null when the plane has no texture.
    virtual Z4Texture* GetPlaneTexture(int32_t plane) const = 0;

protected:
    ~Z4MovieTextures() = default;
};

// The 2D transform of texture coordinates (row vectors): scale about a
// pivot, shear about a pivot, rotation about a pivot. The spot-light group
// builds its projector transforms with it too.
Matrix4 Z4TextureTransform2D(Vector2 scale, Vector2 scalePivot, Vector2 shear, Vector2 shearPivot,
                             float rotationDegrees, Vector2 rotationPivot);

class Z4EffectTexturesInterface : public Z4EffectParameterInterface {
public:
    // The device's static toon ramps and Beckmann lookup; tests put their
    // own in. Null answers leave a toon draw the white texture and the
    // lookup unbound.
    static inline Z4Texture* (*spGetToonTexture)(int32_t ramp) = &RenderDevice::GetToonTexture;
    static inline Z4Texture* (*spGetBeckmannLookupTexture)() = &RenderDevice::GetBeckmannLookupTexture;

    Z4EffectTexturesInterface() = default;

    // Null, or a texture without a device texture, binds the static black
    // texture. Drops a movie.
    void SetDiffuseMap(Z4Texture* texture);
    // Drops the diffuse map.
    void SetMovie(const Z4MovieTextures* movie);
    // A texture with a device texture is prepared for light mapping (once
    // per texture); otherwise the static black texture.
    void SetLightMap(Z4Texture* texture);
    void SetTextureTransform(Vector2 offset, Vector2 scale, Vector2 scalePivot, Vector2 shear, Vector2 shearPivot,
                             float rotationDegrees, Vector2 rotationPivot, Vector2 lightmapOffset,
                             Vector2 lightmapScale);
    void SetScreenSpaceProjection(RenderCameraInterface* camera, Z4ProjectionAgent* agent, float aspectRatio,
                                  float uvScaling, const Vector3& point, bool depthScaling);
    // The maps of a mesh triangle set, with the HDR light-map intensity the
    // drawing scene has published. toonShades is the set's shade count
    // (D3DMesh::TriangleSet::ToonShades), read for toon rendering only.
    void SetFromShaderParams(const ShaderParams& sp, int32_t toonShades);

    uint32_t GetStateKey() override;
    void Apply(Z4Effect& effect, const Z4EffectParameterSet& used, const Z4EffectParameterInterface* previous) override;

    Z4Texture* mpDiffuseMap = nullptr;
    Z4Texture* mpNormalMap = nullptr;
    Z4Texture* mpSpecularMap = nullptr;
    Z4Texture* mpReflectionMap = nullptr;
    Z4Texture* mpLightMap = nullptr;
    Z4Texture* mpAmbientMap = nullptr;
    Z4RenderTarget* mpShadowAccumulation = nullptr;  // set by the owner
    Z4Texture* mpCartoonLightingMap = nullptr;
    Z4Texture* mpOutlineDiscontinuityMap = nullptr;
    Z4Texture* mpSubsurfaceScatteringMap = nullptr;
    const Z4MovieTextures* mpMovie = nullptr;
    float mLightMapHDR = 0.0f;
    uint32_t mbScreenSpaceProjection = 0;
    Vector4 mTextureMatrix0{1.0f, 0.0f, 0.0f, 1.0f};  // (m00, m01, m10, m11)
    Vector4 mTextureMatrix1;                          // (tx, ty, 0, 0)
    Vector4 mLightmapMatrix{0.0f, 0.0f, 1.0f, 1.0f};  // (offset u, offset v, scale u, scale v)
    RenderCameraInterface* mpCamera = nullptr;
    Z4ProjectionAgent* mpProjectionAgent = nullptr;
    float mScreenAspectRatio = 0.0f;
    float mScreenSpaceUVScaling = 0.0f;
    bool mbScreenSpaceDepthScaling = false;
    Vector4 mProjectionPoint;  // in the agent's space, w = 1
};
