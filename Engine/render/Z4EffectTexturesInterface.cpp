// The textures parameter interface: the setters, the texture-coordinate
// transform, the key and the upload.
#include "render/Z4EffectTexturesInterface.h"

#include "render/D3DMesh.h"
#include "render/RenderCameraInterface.h"
#include "render/RenderDevice.h"
#include "render/RenderObjectInterface.h"
#include "render/Z4Effect.h"
#include "render/Z4RenderTarget.h"
#include "render/Z4Texture.h"
#include "scene/ShaderParams.h"

#include <cmath>

namespace {

// A texture object can exist without a device texture behind it, so a null test alone would not be
// enough for the setters that fall back to black.
bool HasDeviceTexture(Z4Texture* texture)
{
    return texture != nullptr && texture->GetD3DTexture() != nullptr;
}

// Points are row vectors, so the translation sits in row 3.
Matrix4 Translation2D(const Vector2& t)
{
    Matrix4 m;
    m.SetIdentity();
    m(3, 0) = t.x;
    m(3, 1) = t.y;
    return m;
}

// Multiplies from left to right; with row vectors the first factor listed is the first to act on a
// point. Multiply is given its own object as the output, so it has to allow that.
Matrix4 Product(std::initializer_list<Matrix4> factors)
{
    Matrix4 result;
    result.SetIdentity();
    for (const Matrix4& factor : factors)
        result.Multiply(factor, result);
    return result;
}

// Keeps w and does no perspective divide; the caller divides when it needs to.
Vector4 TransformRow(const Vector4& p, const Matrix4& m)
{
    return Vector4(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + p.w * m(3, 0),
                   p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + p.w * m(3, 1),
                   p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + p.w * m(3, 2),
                   p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + p.w * m(3, 3));
}

// The toon ramp of a triangle set's shade count (D3DMesh::TriangleSet::
// ToonShades: 0 for seven shades down to 5 for two); 6 is the set's own
// quantization map, null when it has none.
Z4Texture* SelectToonRamp(const ShaderParams& sp, int32_t shades)
{
    if (shades == D3DMesh::TriangleSet::kNumToonShadesUseTexture) {
        Z4Texture* map = sp.GetToonLightQuantizedMap();
        if (map != nullptr) {
            map->mSamplerState.SetState(0, 0);
            map->mSamplerState.SetState(1, 0);
        }
        return map;
    }
    // Shade counts 0 to 5 select ramps 7 down to 2, and any other value falls back to ramp 4.
    const int32_t ramp = shades >= 0 && shades <= 5 ? 7 - shades : 4;
    // A null answer is allowed here, because SetFromShaderParams replaces it with the white
    // texture.
    return Z4EffectTexturesInterface::spGetToonTexture != nullptr ? Z4EffectTexturesInterface::spGetToonTexture(ramp)
                                                                   : nullptr;
}

} // namespace

void Z4EffectTexturesInterface::SetDiffuseMap(Z4Texture* texture)
{
    mpDiffuseMap = HasDeviceTexture(texture) ? texture : RenderDevice::mpBlackTexture;
    mpMovie = nullptr;
}

void Z4EffectTexturesInterface::SetMovie(const Z4MovieTextures* movie)
{
    mpMovie = movie;
    mpDiffuseMap = nullptr;
}

void Z4EffectTexturesInterface::SetLightMap(Z4Texture* texture)
{
    if (HasDeviceTexture(texture)) {
        texture->SetupAlphaHDR();
        mpLightMap = texture;
    } else {
        mpLightMap = RenderDevice::mpBlackTexture;
    }
}

Matrix4 Z4TextureTransform2D(Vector2 scale, Vector2 scalePivot, Vector2 shear, Vector2 shearPivot,
                             float rotationDegrees, Vector2 rotationPivot)
{
    Matrix4 s;
    s.SetScale(scale.x, scale.y, 1.0f);
    Matrix4 k;
    k.SetIdentity();
    // Shear about its pivot: u gains (v - shearPivot.y) * shear.x and v gains (u - shearPivot.x) *
    // shear.y. With shear.x = 0.5 and shearPivot.y = 0.5, a point at v = 1 moves by 0.25 in u and
    // one at v = 0.5 stays. Row 3 already holds the pivot terms, so the product below needs no
    // translations around k.
    k(0, 1) = shear.y;
    k(1, 0) = shear.x;
    k(3, 0) = -shearPivot.y * shear.x;
    k(3, 1) = -shearPivot.x * shear.y;
    // Degrees to radians, then halved, since a quaternion holds the sine and cosine of half the
    // angle: 90 degrees gives about (0, 0, 0.707, 0.707).
    const float half = rotationDegrees * 0.017453292f / 2.0f;
    Quaternion q(0.0f, 0.0f, std::sin(half), std::cos(half));
    q.Normalize();
    Matrix4 r;
    r.SetRotation(q);
    // The order matters: scale, then shear, then rotation. Scale and rotation are each wrapped in
    // a move of their pivot to the origin and back, which keeps the pivot fixed under that step.
    return Product({Translation2D(scalePivot * -1.0f), s, Translation2D(scalePivot), k,
                    Translation2D(rotationPivot * -1.0f), r, Translation2D(rotationPivot)});
}

void Z4EffectTexturesInterface::SetTextureTransform(Vector2 offset, Vector2 scale, Vector2 scalePivot, Vector2 shear,
                                                    Vector2 shearPivot, float rotationDegrees, Vector2 rotationPivot,
                                                    Vector2 lightmapOffset, Vector2 lightmapScale)
{
    const Matrix4 m = Z4TextureTransform2D(scale, scalePivot, shear, shearPivot, rotationDegrees, rotationPivot);
    mTextureMatrix0 = Vector4(m(0, 0), m(0, 1), m(1, 0), m(1, 1));
    // The offset is added to the finished matrix, so it is neither scaled nor rotated.
    mTextureMatrix1 = Vector4(m(3, 0) + offset.x, m(3, 1) + offset.y, 0.0f, 0.0f);
    mLightmapMatrix = Vector4(lightmapOffset.x, lightmapOffset.y, lightmapScale.x, lightmapScale.y);
    // The two coordinate modes exclude each other and the last setter called wins. The camera and
    // agent pointers stay set, but neither the key nor Apply reads them in this mode.
    mbScreenSpaceProjection = 0;
}

void Z4EffectTexturesInterface::SetScreenSpaceProjection(RenderCameraInterface* camera, Z4ProjectionAgent* agent,
                                                         float aspectRatio, float uvScaling, const Vector3& point,
                                                         bool depthScaling)
{
    mpCamera = camera;
    mpProjectionAgent = agent;
    mScreenAspectRatio = aspectRatio;
    mScreenSpaceUVScaling = uvScaling;
    mProjectionPoint = Vector4(point, 1.0f);
    mbScreenSpaceDepthScaling = depthScaling;
    mbScreenSpaceProjection = 1;
}

// Leaves the diffuse map, light map and coordinate transform alone; they have their own setters.
// The HDR intensity is copied now, so a value the scene publishes later is not seen until the next
// call.
void Z4EffectTexturesInterface::SetFromShaderParams(const ShaderParams& sp, int32_t toonShades)
{
    const SceneFrameParams& scene = SceneFrameParams::Get();
    mLightMapHDR = scene.mbHDRLightmapsEnabled ? scene.mHDRLightmapsIntensity : 0.0f;

    Z4Texture* bump = sp.GetBumpMap();
    // The normal map is reached through the bump texture. Both a missing bump map and a bump map
    // without a normal map end in the black texture.
    Z4Texture* normal = bump != nullptr ? bump->GetBumpMap() : nullptr;
    mpNormalMap = normal != nullptr ? normal : RenderDevice::mpBlackTexture;
    // Stored as it comes, null included, like the ambient and outline maps; the normal, reflection
    // and scattering maps get a static texture instead of null.
    mpSpecularMap = sp.GetSpecularColorMap();
    // Without toon rendering the ramp keeps its earlier value, and that value still goes into the
    // key.
    if (sp.IsToonRendering()) {
        Z4Texture* ramp = SelectToonRamp(sp, toonShades);
        mpCartoonLightingMap = ramp != nullptr ? ramp : RenderDevice::mpWhiteTexture;
    }
    mpAmbientMap = sp.GetAmbientMap();
    Z4Texture* env = sp.GetEnvMap();
    mpReflectionMap = env != nullptr ? env : RenderDevice::mpBlackTexture;
    mpOutlineDiscontinuityMap = sp.GetOutlineDiscontinuityMap();
    Z4Texture* scattering = sp.GetSubsurfaceScatteringMap();
    mpSubsurfaceScatteringMap = scattering != nullptr ? scattering : RenderDevice::mpWhiteTexture;
}

uint32_t Z4EffectTexturesInterface::GetStateKey()
{
    Z4StateKeyHash h;
    h.FoldPointer(mpDiffuseMap);
    h.FoldPointer(mpNormalMap);
    h.FoldPointer(mpSpecularMap);
    h.FoldPointer(mpReflectionMap);
    h.FoldPointer(mpLightMap);
    h.FoldPointer(mpAmbientMap);
    h.FoldPointer(mpShadowAccumulation);
    h.FoldPointer(mpMovie);
    h.FoldU32(mbScreenSpaceProjection);
    h.FoldPointer(mpCartoonLightingMap);
    h.FoldPointer(mpOutlineDiscontinuityMap);
    h.FoldReal(mLightMapHDR);
    h.FoldPointer(mpSubsurfaceScatteringMap);
    // The mode flag is already in the hash; only the fields of the active mode follow, so
    // leftovers of the other mode cannot make equal draws look different.
    if (mbScreenSpaceProjection != 0) {
        h.FoldPointer(mpCamera);
        h.FoldPointer(mpProjectionAgent);
        h.FoldReal(mScreenAspectRatio);
        h.FoldReal(mScreenSpaceUVScaling);
        h.FoldBool(mbScreenSpaceDepthScaling);
        h.FoldVector4(mProjectionPoint);
    } else {
        h.FoldVector4(mTextureMatrix0);
        h.FoldVector4(mTextureMatrix1);
        h.FoldVector4(mLightmapMatrix);
    }
    mStateKey = h.Get();
    mVariance = 0;
    return mStateKey;
}

void Z4EffectTexturesInterface::Apply(Z4Effect& effect, const Z4EffectParameterSet& used,
                                      const Z4EffectParameterInterface* /*previous*/)
{
    if (mbScreenSpaceProjection != 0) {
        Matrix4 world, view, projection;
        world.SetIdentity();
        view.SetIdentity();
        projection.SetIdentity();
        // Without an agent the identity stays, so the point is taken as a world position; without
        // a camera, view and projection stay identity as well.
        if (mpProjectionAgent != nullptr) {
            const Transform placement = mpProjectionAgent->GetRenderWorldTransform();
            world.SetRotationTranslation(placement.mRot, placement.mTrans);
        }
        if (mpCamera != nullptr) {
            view = mpCamera->GetViewMatrix();
            projection = mpCamera->GetProjectionMatrix();
        }
        // Agent space to world to view. The view-space result is kept because its z is the depth
        // used below, while the clip position gives the place on screen.
        const Vector4 inView = TransformRow(TransformRow(mProjectionPoint, world), view);
        const Vector4 clip = TransformRow(inView, projection);
        const float depth = mbScreenSpaceDepthScaling ? inView.z : 1.0f;
        // Divides by clip.w and by the aspect ratio, so neither may be zero; mScreenAspectRatio
        // starts at 0 and needs a real value from SetScreenSpaceProjection.
        const float nx = clip.x / clip.w;
        const float ny = clip.y / clip.w / mScreenAspectRatio;
        // The shift that anchors the texture at the point shrinks as the UV scaling nears 1, where
        // it vanishes. With scaling 0.25, depth 1, clip x = 2, y = 1, w = 4 and aspect 2, nx is
        // 0.5, ny is 0.125 and g is 0.75, giving a translation of (0.375, 0.09375).
        const float g = (1.0f - mScreenSpaceUVScaling) * depth;
        effect.SetFloat(eParamScreenSpaceUVDepthScaling, depth);
        effect.SetFloat(eParamScreenSpaceUVScaling, mScreenSpaceUVScaling);
        effect.SetVector(eParamScreenSpaceUVTranslation, Vector4(g * nx, g * ny, 0.0f, 0.0f));
        effect.SetFloat(eParamScreenAspectRatio, mScreenAspectRatio);
        // These are plain ones, not an identity transform, and the stored texture matrices are not
        // sent in this mode.
        effect.SetVector(eParamTextureMatrix0, Vector4(1.0f, 1.0f, 1.0f, 1.0f));
        effect.SetVector(eParamTextureMatrix1, Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    } else {
        effect.SetVector(eParamTextureMatrix0, mTextureMatrix0);
        effect.SetVector(eParamTextureMatrix1, mTextureMatrix1);
        effect.SetVector(eParamLightmapMatrix, mLightmapMatrix);
    }

    // The planes are bound without asking the used set, unlike the maps below, and their parameter
    // ids must be consecutive.
    if (mpMovie != nullptr)
        for (int32_t plane = 0; plane < Z4MovieTextures::kPlaneCount; ++plane)
            effect.BindTexture(eParamMovieTex0 + plane, mpMovie->GetPlaneTexture(plane));

    // The size is sent together with the texture so that the two match. With no target set, all
    // three parameters are left as they were.
    if (used.Contains(eParamShadowAccumulationBuffer) && mpShadowAccumulation != nullptr) {
        Z4Texture& target = mpShadowAccumulation->mTexture;
        effect.BindTexture(eParamShadowAccumulationBuffer, &target);
        effect.SetFloat(eParamShadowAccTexWidth, float(target.mWidth));
        effect.SetFloat(eParamShadowAccTexHeight, float(target.mHeight));
    }

    if (used.Contains(eParamDiffuseMap))
        effect.BindTexture(eParamDiffuseMap, mpDiffuseMap);
    if (used.Contains(eParamCartoonLightingMap))
        effect.BindTexture(eParamCartoonLightingMap, mpCartoonLightingMap);
    if (used.Contains(eParamSpecularMap))
        effect.BindTexture(eParamSpecularMap, mpSpecularMap);
    if (used.Contains(eParamReflectionMap))
        effect.BindTexture(eParamReflectionMap, mpReflectionMap);
    if (used.Contains(eParamLightMap))
        effect.BindTexture(eParamLightMap, mpLightMap);
    // This lookup comes from the device rather than from a field here, so it is not part of the
    // key.
    if (used.Contains(eParamBumpLightmapLookup))
        effect.BindTexture(eParamBumpLightmapLookup, RenderDevice::mpBumpLookupTexture);
    if (used.Contains(eParamAmbientTexTexture))
        effect.BindTexture(eParamAmbientTexTexture, mpAmbientMap);
    if (used.Contains(eParamNormalMap))
        effect.BindTexture(eParamNormalMap, mpNormalMap);
    // The fallback to the diffuse map is chosen here rather than in SetFromShaderParams, so it
    // does not matter whether SetDiffuseMap runs before or after that call.
    if (used.Contains(eParamOutlineDiscontinuityMap))
        effect.BindTexture(eParamOutlineDiscontinuityMap,
                           mpOutlineDiscontinuityMap != nullptr ? mpOutlineDiscontinuityMap : mpDiffuseMap);
    if (used.Contains(eParamLightMapHDR))
        effect.SetFloat(eParamLightMapHDR, mLightMapHDR);
    // The used set is tested first, so the getter is called only for an effect that reads the
    // lookup.
    if (used.Contains(eParamBeckmannLookup) && spGetBeckmannLookupTexture != nullptr)
        effect.BindTexture(eParamBeckmannLookup, spGetBeckmannLookupTexture());
    if (used.Contains(eParamSubsurfaceScatteringMap))
        effect.BindTexture(eParamSubsurfaceScatteringMap, mpSubsurfaceScatteringMap);
}
