// Z4EffectMaterialInterface: the surface values of one draw (alpha, specular
// colour and exponent with its fitted low-power form, diffuse, ambient and
// shadow colours, reflectivity, bump depth, glow, toon outline, fog,
// subsurface scattering, the toon spherical-normal pivot and the colour-plane
// tint). Its fog and colour-plane switches choose effect variants.
//
// The values come from the object's shader parameters, the render object,
// its scene and the scene's camera. Those live above the renderer, so the
// object gathers what is read of them into a Z4MaterialSource and hands its
// light group and camera in through the small query interfaces below.
//
// Main thread only.
#pragma once

#include "core/Color.h"
#include "core/Matrix4.h"
#include "core/Vector.h"
#include "render/Z4EffectParameterInterface.h"

#include <cstdint>

class ShaderParams;

// What the material reads of the render object, its scene and the scene's
// current camera, with the defaults of those properties.
struct Z4MaterialSource {
    // The render object.
    float mSpecularFresnel = 0.0f;         // "Render Specular Fresnel"
    float mReceiveShadowIntensity = 1.0f;  // "Receive Shadow Intensity"
    bool mbFogOverride = false;            // "Fog Override settings"
    bool mbFogMeshEnabled = false;         // "Fog Mesh Enabled"
    Color mFogMeshColor{0.0f, 0.0f, 0.0f, 1.0f};  // "Fog Mesh Color"
    float mFogMeshNear = 0.0f;             // "Fog Mesh Near Plane"
    float mFogMeshFar = 0.0f;              // "Fog Mesh Far Plane"
    bool mbRenderFXColorEnabled = false;   // "Render FX Color Enabled"
    // Object space to world: where the bounding-sphere centre is looked up
    // in the light group.
    Matrix4 mObjectToWorld = Identity();

    // The object's scene.
    bool mbSpecularMultiplierEnabled = false;  // "Specular Multiplier Enabled"
    float mSpecularExponentMultiplier = 1.0f;  // "Specular Exponent Multiplier"
    float mSpecularIntensityMultiplier = 1.0f; // "Specular Intensity Multiplier"
    float mSpecularColorMultiplier = 1.0f;     // "Specular Color Multiplier"
    bool mbFogEnabled = false;                 // "Fog Enabled"
    Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};   // "Fog Color"
    float mFogNear = 0.0f;                     // "Fog Near Plane"
    float mFogFar = 0.0f;                      // "Fog Far Plane"
    bool mbFXColorEnabled = false;             // "FX Color Enabled"
    Color mFXColorTint{0.0f, 0.0f, 0.0f, 1.0f};  // "FX Color Tint"
    float mFXColorOpacity = 0.0f;              // "FX Color Opacity"
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};  // "Shadow Color"
    Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f}; // "Ambient Color"

    // The scene's current camera, when it has one.
    bool mbHasCamera = false;
    bool mbCameraFXColorActive = false;
    Color mCameraFXColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mCameraFXColorOpacity = 0.0f;

    static Matrix4 Identity()
    {
        Matrix4 m;
        m.SetIdentity();
        return m;
    }
};

// The object's light group as the material asks it.
class Z4LocalAmbientLookup {
public:
    // The shader colour (with intensity) of the local ambient light nearest
    // to a world point, and whether that light is dynamic on light maps;
    // false when there is none.
    virtual bool FindNearestLocalAmbient(const Vector3& world, Color& color, bool& dynamicOnLightMap) const = 0;

protected:
    ~Z4LocalAmbientLookup() = default;
};

// The camera's pixel scale at a world point, as the toon outline needs it.
class Z4PixelScaleSource {
public:
    // With non-zero depths the point's depth is first held within them.
    virtual float GetPixelScaleClamped(const Vector3& world, float maxDepth, float minDepth) const = 0;

protected:
    ~Z4PixelScaleSource() = default;
};

class Z4EffectMaterialInterface : public Z4EffectParameterInterface {
public:
    // The line c·x + d whose square (clamped at 0) stands in for x^n.
    struct SpecularFit {
        float mScale = 1.0f;   // c
        float mOffset = 0.0f;  // d
    };

    Z4EffectMaterialInterface() = default;

    // Every field but the diffuse colour and the silhouette size (the owner
    // sets those, and may override the glow afterwards). group may be null.
    void SetFromRenderObject(const ShaderParams& sp, const Z4LocalAmbientLookup* group, float alpha,
                             const Z4MaterialSource& object);
    // The values that depend on sp alone: specular colour and fit,
    // reflectivity, silhouette colour, bump depth, glow, spherical normals
    // and their pivot, specular on alpha.
    void SetFromShaderParams(const ShaderParams& sp);
    // position is in world space; a null camera counts as pixel scale 0.
    void SetSilhouetteSize(const ShaderParams& sp, const Vector3& position, const Z4PixelScaleSource* camera);

    // The fit of x^n by max(0, c·x + d)^m on [0, 1] with equal largest
    // errors on both sides; (1, 0) when m > n.
    static SpecularFit FitSpecularPower(float n, float m);

    uint32_t GetStateKey() override;
    void Apply(Z4Effect& effect, const Z4EffectParameterSet& used, const Z4EffectParameterInterface* previous) override;

    float mAlpha = 0.0f;
    float mEccentricity = 0.0f;
    float mSpecularFresnel = 0.0f;
    Color mSpecularColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mDiffuseColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mReflectivity = 0.0f;
    float mBumpDepth = 0.0f;
    float mShadowIntensity = 0.0f;
    float mGlowIntensity = 0.0f;
    Color mSilhouetteColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mSilhouetteSize = 0.0f;
    bool mbFog = false;
    Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mFogNear = 0.0f;
    float mFogFar = 0.0f;
    float mSpecularOnAlpha = 0.0f;
    float mEnvLightUseSphericalNormals = 0.0f;
    Vector3 mEnvLightPivot;
    float mSubsurfaceScattering = 0.0f;
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    Color mColorPlaneColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool mbColorPlane = false;
    float mSpecularPower = 0.0f;
    float mSpecularFitScale = 0.0f;
    float mSpecularFitOffset = 0.0f;

private:
    // The fit is recomputed only when the eccentricity changes.
    void SetSpecular(float eccentricity, const Color& specularColor);
    // The values of sp, with the scene's specular multipliers (1 when off).
    void SetShaderValues(const ShaderParams& sp, float exponentMultiplier, float intensityMultiplier,
                         float colorMultiplier);
};
