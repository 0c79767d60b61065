/*
 * Gathers the shadow lights and shadow maps that affect one agent, hands them to an effect, and
 * works out which part of the screen those shadows can touch. SetShadowLights fills the entry list
 * from the shared scene source; GetStateKey, Apply and GetScreenReach then read that list, so it
 * has to run first for each object. GetScreenReach also needs the box given to SetReceiverBounds.
 * Apply and GetScreenReach must walk lights and maps by the same rules, or the rectangle would
 * describe other maps than the ones bound.
 */
#include "render/Z4EffectShadowsInterface.h"

#include "render/LightInstance.h"
#include "render/RenderCameraInterface.h"
#include "render/RenderDevice.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Shared by all instances and not owned: nothing here deletes it. While it is null, no lights are
// gathered, Apply writes nothing and GetScreenReach gives no bound.
ShadowSceneSource* spSceneSource = nullptr;

// Keeps a stored count within the entry array before it is used as a loop limit; a negative count
// becomes 0.
int32_t EntryCount(int32_t count)
{
    return std::clamp(count, 0, Z4EffectShadowsInterface::kMaxEntries);
}

// Does the same for the maps of one entry, so maps past kMaxMaps are dropped.
int32_t MapCount(int32_t count)
{
    return std::clamp(count, 0, Z4ShadowLightEntry::kMaxMaps);
}

// By the number of enabled maps; 8 has no variant.
constexpr uint32_t kMapCountVariance[8] = {
    0, eVariance1SL, eVariance2SL, eVariance3SL, eVariance4SL, eVariance5SL, eVariance6SL, eVariance7SL,
};

// A transformed point before the division by w. Callers need w itself, to reject points for which
// dividing makes no sense.
struct Homogeneous {
    float x, y, z, w;
};

// A point times a row-vector matrix.
Homogeneous Transformed(const Matrix4& m, const Vector3& p)
{
    // The point's own w is taken as 1, so row 3 is added whole as the translation: with m(3, 0) =
    // 5 and no rotation, x = 2 becomes 7.
    return {p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
            p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
            p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2),
            p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3)};
}

// A clip w at or below this lies at or behind the camera's eye, where a
// projection bounds nothing.
constexpr float kMinClipW = 1e-6f;

// World space to clip space. With row vectors the matrix applied first stands on the left, so view
// comes before projection.
Matrix4 ViewProjectionOf(RenderCameraInterface& camera)
{
    Matrix4 viewProjection;
    camera.GetViewMatrix().Multiply(camera.GetProjectionMatrix(), viewProjection);
    return viewProjection;
}

constexpr float kHuge = std::numeric_limits<float>::max();

// The corners of a box's faces, each in turn around it (a set bit of a
// corner's number picks the box's low x, y or z).
constexpr uint32_t kBoxFaces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};

// a·p + d, on the kept side when not negative.
struct Plane {
    // The normal isn't scaled to unit length, so At gives a scaled distance. Only its sign and the
    // ratio of two values from one plane are meaningful.
    Vector3 a;
    float d;
    float At(const Vector3& p) const { return a.x * p.x + a.y * p.y + a.z * p.z + d; }
};

// What a map sees of the world: its square (clip x and y within w) and
// nothing nearer than its near plane (clip z at least 0); depths past its
// far plane are still shadowed.
struct MapBounds {
    Plane mPlanes[5];
};

// With row vectors, a clip coordinate is the point's dot product with one matrix column, so each
// limit is a sum of columns. The limit x <= w becomes w - x >= 0, column 3 minus column 0. If w is
// constantly 1 and clip x is 0.1 * x, that plane is 1 - 0.1 * x, which keeps x up to 10.
MapBounds MapBoundsOf(const Matrix4& m)
{
    const auto column = [&m](int c, float k) {
        return Plane{Vector3(k * m(0, c), k * m(1, c), k * m(2, c)), k * m(3, c)};
    };
    const auto sum = [](const Plane& p, const Plane& q) { return Plane{p.a + q.a, p.d + q.d}; };
    const Plane w = column(3, 1.0f);
    return MapBounds{{sum(w, column(0, -1.0f)), sum(w, column(0, 1.0f)), sum(w, column(1, -1.0f)),
                      sum(w, column(1, 1.0f)), column(2, 1.0f)}};
}

// A box's face cut by a map's bounds: each cut of a convex polygon adds at
// most one corner, though rounding on a face seen edge-on may add more (the
// polygon is then too many).
struct FacePolygon {
    // Four corners of a box face plus one for each of the five planes.
    static constexpr size_t kMaxCorners = 4 + 5;
    Vector3 mCorners[kMaxCorners];
    size_t mCount = 0;
    bool mbTooMany = false;

    void Add(const Vector3& corner)
    {
        if (mCount < kMaxCorners)
            mCorners[mCount++] = corner;
        else
            mbTooMany = true;
    }
};

// The part of a convex polygon on the plane's kept side.
FacePolygon ClippedBy(const FacePolygon& polygon, const Plane& plane)
{
    FacePolygon kept;
    // Every cut builds a new polygon, so the flag must be carried over or an earlier overflow
    // would be forgotten.
    kept.mbTooMany = polygon.mbTooMany;
    for (size_t i = 0; i < polygon.mCount; ++i) {
        const Vector3& a = polygon.mCorners[i];
        // The remainder joins the last corner to the first. An empty polygon never enters the
        // loop, so there is no division by 0.
        const Vector3& b = polygon.mCorners[(i + 1) % polygon.mCount];
        const float fa = plane.At(a);
        const float fb = plane.At(b);
        if (fa >= 0.0f)
            kept.Add(a);
        // The edge crosses the plane, so a corner is added at the crossing. For fa = 3 and fb = -1
        // it lies 3 / 4 of the way from a to b. The signs differ here, so fa - fb can't be 0.
        if ((fa >= 0.0f) != (fb >= 0.0f))
            kept.Add(a + (b - a) * (fa / (fa - fb)));
    }
    return kept;
}

} // namespace

void Z4EffectShadowsInterface::SetSceneSource(ShadowSceneSource* source)
{
    spSceneSource = source;
}

ShadowSceneSource* Z4EffectShadowsInterface::GetSceneSource()
{
    return spSceneSource;
}

// Returns true once the source lists any light, even if every one is then skipped for lack of
// maps. Callers that need entries must look at the count.
bool Z4EffectShadowsInterface::SetShadowLights(Agent* agent, const Transform& xf, RenderCameraInterface* camera,
                                               bool allMaps)
{
    mpCamera = camera;
    mpAgent = agent;
    mObjectTransform = xf;
    // Reset before the early returns, so a failed call leaves no entries of the previous object in
    // use.
    mShadowLightCount = 0;
    if (agent == nullptr || spSceneSource == nullptr)
        return false;
    std::vector<LightInstance*> lights;
    spSceneSource->GetShadowLights(*agent, lights);
    if (lights.empty())
        return false;
    std::vector<Z4Texture*> maps;
    for (LightInstance* light : lights) {
        if (mShadowLightCount >= kMaxEntries)
            break;
        if (light == nullptr)
            continue;
        // The vector is reused for each light, so the previous light's maps must go first.
        maps.clear();
        spSceneSource->GetShadowTargets(*agent, *light, maps);
        if (maps.empty())
            continue;
        Z4ShadowLightEntry& entry = mShadowLights[mShadowLightCount];
        // The slot may still hold data from an earlier object. The count only rises at the end of
        // the loop body, so skipped lights leave no gaps.
        entry = Z4ShadowLightEntry();
        entry.mpLight = light;
        entry.mShadowMapCount = MapCount(int32_t(maps.size()));
        for (int32_t i = 0; i < entry.mShadowMapCount; ++i)
            entry.mpShadowMaps[i] = maps[size_t(i)];
        for (int32_t i = 0; i < Z4ShadowLightEntry::kMaxMaps; ++i)
            entry.mbMapEnabled[i] = allMaps || light->IsLightCameraVisible(uint32_t(i));
        ++mShadowLightCount;
    }
    return true;
}

// Also computes mVariance, which is therefore only current after this call. Lights, maps and the
// camera are folded in by address, not by content.
uint32_t Z4EffectShadowsInterface::GetStateKey()
{
    Z4StateKeyHash hash;
    hash.FoldPointer(mpAgent);
    hash.FoldPointer(mpCamera);
    hash.FoldS32(mShadowLightCount);
    hash.FoldQuaternion(mObjectTransform.mRot);
    hash.FoldVector3(mObjectTransform.mTrans);
    int32_t enabled = 0;
    for (int32_t e = 0; e < EntryCount(mShadowLightCount); ++e) {
        const Z4ShadowLightEntry& entry = mShadowLights[e];
        hash.FoldS32(entry.mShadowMapCount);
        hash.FoldPointer(entry.mpLight);
        for (int32_t i = 0; i < Z4ShadowLightEntry::kMaxMaps; ++i) {
            hash.FoldBool(entry.mbMapEnabled[i]);
            hash.FoldPointer(entry.mpShadowMaps[i]);
        }
        for (int32_t i = 0; i < MapCount(entry.mShadowMapCount); ++i)
            enabled += entry.mbMapEnabled[i] ? 1 : 0;
    }
    mStateKey = hash.Get();

    // Maps are counted across all entries: two lights with 3 and 2 enabled maps select
    // eVariance5SL. A total of 8 or more gives 0, the same as none.
    mVariance = enabled < 8 ? kMapCountVariance[enabled] : 0;
    if (RenderDevice::mFXShadowQuality == 1)
        mVariance |= eVarianceBit13;
    return mStateKey;
}

// Writes its values whatever set or previous interface is passed; both arguments are ignored.
void Z4EffectShadowsInterface::Apply(Z4Effect& effect, const Z4EffectParameterSet&, const Z4EffectParameterInterface*)
{
    if (mpAgent == nullptr || spSceneSource == nullptr)
        return;
    Matrix4 cameraWorld;
    if (mpCamera != nullptr)
        mpCamera->GetViewMatrix().Inverse(cameraWorld);
    else
        cameraWorld.SetIdentity();
    // For a unit quaternion the conjugate is the inverse, so this turns world directions into the
    // object's space.
    const Quaternion toObject = mObjectTransform.mRot.Conjugate();
    // Numbers the shader slots across all lights, without gaps. If one light has maps 0 and 2
    // enabled and the next has map 0, they take slots 0, 1 and 2, so their matrices go to ids 48,
    // 49 and 50.
    int32_t n = 0;
    for (int32_t e = 0; e < EntryCount(mShadowLightCount); ++e) {
        const Z4ShadowLightEntry& entry = mShadowLights[e];
        const LightInstance* light = entry.mpLight;
        if (light == nullptr)
            continue;
        const int32_t cameras = std::min(light->GetLightCameraCount(), Z4ShadowLightEntry::kMaxMaps);
        for (int32_t i = 0; i < cameras && n < kMaxEntries; ++i) {
            RenderCameraInterface* lightCamera = light->GetLightCamera(uint32_t(i));
            if (!entry.mbMapEnabled[i] || lightCamera == nullptr)
                continue;
            const Matrix4& view = lightCamera->GetViewMatrix();
            Matrix4 toMap;
            // Goes from the viewer's view space to the world and on to the light's view; the
            // projection follows. Without a camera the first step is the identity, so the input is
            // then world space.
            cameraWorld.Multiply(view, toMap);
            toMap *= lightCamera->GetProjectionMatrix();
            effect.SetMatrix(eParamLightDirShadow0Matrix + n, toMap);
            effect.SetMatrix(eParamLightDirShadow0ViewMatrix + n, view);
            effect.SetFloat(eParamLightDirShadow0Intensity + n,
                            light->mIntensity * spSceneSource->GetShadowValue(*lightCamera));
            // The texture is picked by the light's own map index i but bound by the slot n.
            effect.BindTexture(eParamShadowMap + n, entry.mpShadowMaps[i]);
            const Vector3 world =
                Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), lightCamera->GetRenderWorldTransform().mRot);
            effect.SetVector(eParamLightDirShadow0Direction + n,
                             Vector4(Quaternion::RotateVector(world, toObject), 1.0f));
            ++n;
        }
    }
}

void Z4EffectShadowsInterface::SetReceiverBounds(const BoundingBox& box, const Matrix4& world)
{
    // A flat box counts as valid. A box inverted on one axis, or with a NaN, fails the comparisons
    // and switches the bounds off.
    mbHasReceiverBounds = box.mMin.x <= box.mMax.x && box.mMin.y <= box.mMax.y && box.mMin.z <= box.mMax.z;
    mReceiverBox = box;
    mReceiverWorld = world;
}

// False means no bound could be found, and rect is left unwritten. True with an empty rect means
// the shadows reach no pixel of the viewport.
bool Z4EffectShadowsInterface::GetScreenReach(const Gfx::Viewport& viewport, Gfx::Rect& rect)
{
    if (!mbHasReceiverBounds || mpCamera == nullptr || spSceneSource == nullptr)
        return false;
    Vector3 corners[8];
    Vector3 low(kHuge, kHuge, kHuge);
    Vector3 high(-kHuge, -kHuge, -kHuge);
    for (uint32_t i = 0; i < 8; ++i) {
        Vector3 local;
        mReceiverBox.GetCorner(i, local);
        const Homogeneous world = Transformed(mReceiverWorld, local);
        if (!std::isfinite(world.x) || !std::isfinite(world.y) || !std::isfinite(world.z))
            return false;
        corners[i] = Vector3(world.x, world.y, world.z);
        low = Vector3(std::min(low.x, world.x), std::min(low.y, world.y), std::min(low.z, world.z));
        high = Vector3(std::max(high.x, world.x), std::max(high.y, world.y), std::max(high.z, world.z));
    }
    // The screen bounds of the part of the box each map sees: the corners of
    // its faces cut by the map's bounds, and those of the map's near corners
    // inside it. False once a point lies at or behind the viewer's eye.
    const Matrix4 viewProjection = ViewProjectionOf(*mpCamera);
    float screenLow[2] = {kHuge, kHuge};
    float screenHigh[2] = {-kHuge, -kHuge};
    const auto reach = [&](const Vector3& point) {
        const Homogeneous screen = Transformed(viewProjection, point);
        // Written as a negated comparison so that a NaN is rejected too.
        if (!(screen.w > kMinClipW))
            return false;
        const float x = screen.x / screen.w;
        const float y = screen.y / screen.w;
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        screenLow[0] = std::min(screenLow[0], x);
        screenHigh[0] = std::max(screenHigh[0], x);
        screenLow[1] = std::min(screenLow[1], y);
        screenHigh[1] = std::max(screenHigh[1], y);
        return true;
    };
    // The maps Apply binds, in its order.
    int32_t n = 0;
    for (int32_t e = 0; e < EntryCount(mShadowLightCount); ++e) {
        const Z4ShadowLightEntry& entry = mShadowLights[e];
        if (entry.mpLight == nullptr)
            continue;
        const int32_t cameras = std::min(entry.mpLight->GetLightCameraCount(), Z4ShadowLightEntry::kMaxMaps);
        for (int32_t i = 0; i < cameras && n < kMaxEntries; ++i) {
            RenderCameraInterface* lightCamera = entry.mpLight->GetLightCamera(uint32_t(i));
            if (!entry.mbMapEnabled[i] || lightCamera == nullptr)
                continue;
            // Counted in step with Apply, so both stop at the same map.
            ++n;
            const Matrix4 light = ViewProjectionOf(*lightCamera);
            const MapBounds bounds = MapBoundsOf(light);
            for (const uint32_t (&face)[4] : kBoxFaces) {
                FacePolygon polygon;
                for (uint32_t corner : face)
                    polygon.Add(corners[corner]);
                for (const Plane& plane : bounds.mPlanes)
                    polygon = ClippedBy(polygon, plane);
                if (polygon.mbTooMany)
                    return false;
                for (size_t c = 0; c < polygon.mCount; ++c)
                    if (!reach(polygon.mCorners[c]))
                        return false;
            }
            // A map's near corners can lie inside the box and touch none of its faces, so the face
            // cuts would miss them. They are found by taking clip corners at z = 0 back to the
            // world.
            Matrix4 back;
            light.Inverse(back);
            for (const float x : {-1.0f, 1.0f}) {
                for (const float y : {-1.0f, 1.0f}) {
                    const Homogeneous world = Transformed(back, Vector3(x, y, 0.0f));
                    if (!(world.w > 0.0f))
                        return false;
                    const Vector3 p(world.x / world.w, world.y / world.w, world.z / world.w);
                    // Tests the world-aligned bounds, which can be larger than a rotated box. An
                    // extra point only widens the result.
                    const bool inside = p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y &&
                                        p.z >= low.z && p.z <= high.z;
                    if (inside && !reach(p))
                        return false;
                }
            }
        }
    }
    rect = Gfx::Rect{int32_t(viewport.mX), int32_t(viewport.mY), int32_t(viewport.mX), int32_t(viewport.mY)};
    // Still at the starting values, so no map sees any of the box.
    if (screenLow[0] > screenHigh[0])
        return true;
    // Clip space to the viewport's pixels (rows down from the top), a pixel
    // wider each way for the rounding of either.
    const float x0 = float(viewport.mX);
    const float y0 = float(viewport.mY);
    const float x1 = x0 + float(viewport.mWidth);
    const float y1 = y0 + float(viewport.mHeight);
    // Clip -1 to 1 maps to the viewport's width. For x = 0 and width 1280, a low of -0.5 gives 320
    // - 1 = 319. Rows run downwards, so top comes from the highest clip y.
    const float left = std::clamp(x0 + (screenLow[0] + 1.0f) * 0.5f * float(viewport.mWidth) - 1.0f, x0, x1);
    const float right = std::clamp(x0 + (screenHigh[0] + 1.0f) * 0.5f * float(viewport.mWidth) + 1.0f, x0, x1);
    const float top = std::clamp(y0 + (1.0f - screenHigh[1]) * 0.5f * float(viewport.mHeight) - 1.0f, y0, y1);
    const float bottom = std::clamp(y0 + (1.0f - screenLow[1]) * 0.5f * float(viewport.mHeight) + 1.0f, y0, y1);
    // An area wholly off screen is clamped to a single edge, which leaves no width or height.
    if (!(left < right && top < bottom))
        return true;
    // Rounds outwards, so partly covered pixels are included.
    rect = Gfx::Rect{int32_t(std::floor(left)), int32_t(std::floor(top)), int32_t(std::ceil(right)),
                     int32_t(std::ceil(bottom))};
    return true;
}
