// The material and shading values a drawable thing gives the renderer's
// effects. The base answers every query with a neutral default; a mesh
// triangle set, a mesh render object or a light-group binding overrides what
// it really has. The order of the virtual operations is fixed: derived
// classes override them slot by slot.
#pragma once

#include "core/Color.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"

// Declared only, because the class just passes pointers to them; an override that looks inside
// needs the full type.
struct Matrix4;
class Z4Texture;

class ShaderParams {
public:
    ShaderParams() = default;
    ShaderParams(const ShaderParams&) = default;
    ShaderParams& operator=(const ShaderParams&) = default;
    virtual ~ShaderParams() = default;

    // The queries are const, and an override must repeat that; without it the function would hide
    // this one, and a call through a ShaderParams pointer would still return the base default.
    virtual float GetBumpHeight() const { return 0.0f; }
    // Null stands for no texture in this and the other map queries, so a caller has to check
    // before use.
    virtual Z4Texture* GetBumpMap() const { return nullptr; }
    virtual Z4Texture* GetLightMap() const { return nullptr; }
    virtual Z4Texture* GetOutlineDiscontinuityMap() const { return nullptr; }
    virtual float GetEccentricity() const { return 0.0f; }
    // Black with full alpha: added to a colour, it changes none of the three colour channels.
    virtual Color GetSpecularColor() const { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
    virtual Color GetAmbientColor() const { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
    virtual bool IsSelfIlluminated() const { return false; }
    // Asks the light map query, so overriding that one is enough.
    virtual bool HasLightMap() const { return GetLightMap() != nullptr; }
    virtual bool IsRenderObjectParams() const { return false; }
    virtual int GetAlphaMode() const { return 0; }
    virtual Z4Texture* GetEnvMap() const { return nullptr; }
    virtual Z4Texture* GetSpecularColorMap() const { return nullptr; }
    virtual Z4Texture* GetAmbientMap() const { return nullptr; }
    virtual Z4Texture* GetDiffuseMap() const { return nullptr; }
    virtual float GetReflectivity() const { return 0.0f; }
    // A scale of one in each component leaves a multiplied colour as it is.
    virtual Vector3 GetColorScale() const { return Vector3(1.0f, 1.0f, 1.0f); }
    virtual Vector3 GetDefaultVector() const { return Vector3(); }
    virtual Color GetDefaultColor() const { return Color(1.0f, 1.0f, 1.0f, 1.0f); }
    // Returned by pointer, so an override must point at a matrix that outlives the call; null here
    // means none is supplied.
    virtual const Matrix4* GetProjectionMatrix() const { return nullptr; }
    virtual const Matrix4* GetViewMatrix() const { return nullptr; }
    virtual const Matrix4* GetWorldMatrix() const { return nullptr; }
    virtual bool UsesToonSphericalNormals() const { return false; }
    // Returned by value, so an override may build the name during the call.
    virtual String GetToonSphericalNormalBoneName() const { return String(); }
    virtual Vector3 GetToonSphericalNormalCenter() const { return Vector3(); }
    virtual Vector3 GetBoundingSphereCenter() const { return Vector3(); }
    virtual float GetBoundingSphereRadius() const { return 0.0f; }
    virtual const Symbol& GetLightingGroup() const
    {
        // The result is a reference, so it needs an object that lives on after the return; the
        // static is built at the first call and shared by later ones. An override must likewise
        // return a stored symbol, not a temporary.
        static const Symbol sNone;
        return sNone;
    }
    virtual float GetReceiveShadowIntensity() const { return 1.0f; }
    // The one yes/no query whose default is true: a class that overrides nothing receives shadows,
    // at the intensity of 1 given above.
    virtual bool GetReceiveShadows() const { return true; }
    virtual Z4Texture* GetToonLightQuantizedMap() const { return nullptr; }
    virtual Color GetToonOutlineColor() const { return Color(1.0f, 1.0f, 1.0f, 1.0f); }
    virtual Color GetToonMaterialColor() const { return Color(1.0f, 1.0f, 1.0f, 1.0f); }
    virtual float GetToonOutlineHalfSize() const { return 1.0f; }
    virtual Vector2 GetToonOffset() const { return Vector2(); }
    virtual float GetToonMaxZConstOutlineSize() const { return 0.0f; }
    virtual float GetToonMinZConstOutlineSize() const { return 0.0f; }
    virtual bool IsToonRendering() const { return false; }
    virtual float GetSubsurfaceScatteringRadius() const { return 0.0f; }
    virtual Z4Texture* GetSubsurfaceScatteringMap() const { return nullptr; }
    virtual bool NeedSWSkinning() const { return false; }
    virtual bool NeedComputeOutline() const { return false; }
    virtual bool NeedRenderOutline() const { return false; }
    virtual float GetGlowIntensity() const { return 0.0f; }
    virtual bool IsBumpAsNormalMap() const { return false; }
    virtual float GetSpecularOnAlpha() const { return 0.0f; }
};
