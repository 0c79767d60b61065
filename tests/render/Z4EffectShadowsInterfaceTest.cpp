// The shadows group: entries from the scene's shadow lights, the variance of
// the enabled maps, the ids they bind in entry order, the matrices from the
// cameras and the state key; where on the screen a receiver can be shadowed,
// and the receivers' draws kept there.
#include "render/Z4EffectShadowsInterface.h"

#include "ParameterRecordingEffect.h"
#include "RenderDeviceSupport.h"
#include "core/LinearHeap.h"
#include "render/LightInstance.h"
#include "render/RenderCameraInterface.h"
#include "render/RenderDevice.h"
#include "render/RenderItemLists.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4Texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using RenderTest::DeviceFixture;
using RenderTest::ParameterRecordingEffect;
using RenderTest::ReferenceKey;

namespace {

// Lights with test cameras and blank textures reach the shadows group through a scene source, a
// static hook that the fixtures set and clear. SetShadowLights collects the entries; what Apply
// writes is then read from a recording effect, GetStateKey is compared with a key folded by hand,
// and GetScreenReach with pixels projected here. The last test puts receivers into the render item
// lists and follows the scissor through the device trace as they are drawn. Lights, cameras and
// maps are passed by pointer, so they must outlive the group that uses them.
Agent* SomeAgent()
{
    static int sAgent;
    // Only the address counts: the test scene does not read the Agent it is given, and the state
    // key folds the pointer. The int is static so that repeated calls give the same address.
    return reinterpret_cast<Agent*>(&sAgent);
}

// A unit quaternion from an angle in radians: the axis times sin(angle / 2), with cos(angle / 2)
// as w. The axis is normalised first, so (1, 0.5, 0) may be passed as it is. A quarter turn about
// x gives about (0.707, 0, 0, 0.707).
Quaternion AxisAngle(Vector3 axis, float angle)
{
    axis.Normalize();
    const float s = std::sin(angle / 2.0f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
}

class TestCamera final : public RenderCameraInterface {
public:
    explicit TestCamera(const Transform& placement, float shadowValue = 1.0f)
        : mPlacement(placement), mShadowValue(shadowValue)
    {
        // The view matrix is computed as the inverse of the camera's placement, so the two cannot
        // disagree.
        Matrix4 world;
        world.SetRotationTranslation(placement.mRot, placement.mTrans);
        world.Inverse(mView);
        mProjection.SetPerspectiveFovLH(1.0f, 1.0f, 0.5f, 50.0f);
    }
    // Orthographic instead, as a directional light's camera.
    TestCamera& Ortho(float width, float height, float nearZ, float farZ)
    {
        mProjection.SetOrthoLH(width, height, nearZ, farZ);
        return *this;
    }
    const Matrix4& GetViewMatrix() override { return mView; }
    const Matrix4& GetProjectionMatrix() override { return mProjection; }
    void GetFieldOfView(float& h, float& v) const override { h = v = 1.0f; }
    Transform GetRenderWorldTransform() override { return mPlacement; }
    void Get2DShadowRange(float& zMin, float& zMax) override { zMin = zMax = 0.0f; }

    Transform mPlacement;
    float mShadowValue;
    Matrix4 mView;
    Matrix4 mProjection;
};

class TestShadowScene : public ShadowSceneSource {
public:
    void GetShadowLights(Agent&, std::vector<LightInstance*>& lights) override { lights = mLights; }
    // Indexing the map adds an empty list for a light it does not know, so such a light simply has
    // no maps.
    void GetShadowTargets(Agent&, LightInstance& light, std::vector<Z4Texture*>& maps) override { maps = mMaps[&light]; }
    float GetShadowValue(RenderCameraInterface& camera) override
    {
        return static_cast<TestCamera&>(camera).mShadowValue;
    }

    std::vector<LightInstance*> mLights;
    std::map<LightInstance*, std::vector<Z4Texture*>> mMaps;
};

// A shadow light with one camera and one map per entry of cameraVisible.
struct ShadowLight {
    LightInstance mLight;
    std::vector<std::unique_ptr<TestCamera>> mCameras;
    std::vector<std::unique_ptr<Z4Texture>> mMaps;

    // Registers the addresses of its light and maps with the scene, so the object must stay where
    // it was built and outlive the scene's use of it.
    ShadowLight(TestShadowScene& scene, const std::vector<bool>& cameraVisible, float intensity)
    {
        mLight.mIntensity = intensity;
        mLight.mCameraCount = int32_t(cameraVisible.size());
        std::vector<Z4Texture*>& maps = scene.mMaps[&mLight];
        for (size_t i = 0; i < cameraVisible.size(); ++i) {
            const Transform placement{AxisAngle(Vector3(1, 0.5f, 0), 0.3f * float(i + 1)),
                                      Vector3(float(i), 10.0f, -2.0f)};
            // Each camera has its own placement and its own shadow value, 0.5, 0.6, 0.7 and so on,
            // so a mixed-up slot shows in the checks.
            mCameras.push_back(std::make_unique<TestCamera>(placement, 0.5f + 0.1f * float(i)));
            mLight.mpCameras[i] = mCameras.back().get();
            mLight.SetLightCameraVisible(uint32_t(i), cameraVisible[i]);
            mMaps.push_back(std::make_unique<Z4Texture>());
            maps.push_back(mMaps.back().get());
        }
        scene.mLights.push_back(&mLight);
    }
};

class ShadowsInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mSavedQuality = RenderDevice::mFXShadowQuality;
        // Quality 1 would add a bit to the variances, so the tests start from 2.
        RenderDevice::mFXShadowQuality = 2;
        Z4EffectShadowsInterface::SetSceneSource(&mScene);
    }
    void TearDown() override
    {
        Z4EffectShadowsInterface::SetSceneSource(nullptr);
        RenderDevice::mFXShadowQuality = mSavedQuality;
    }

    TestShadowScene mScene;
    int32_t mSavedQuality = 0;
};

struct VarianceCase {
    const char* mName;
    std::vector<std::vector<bool>> mLights; // per light, per camera: visible
    // Also enables the maps of cameras that are not visible.
    bool mbAllMaps;
    uint32_t mExpected;
};

TEST_F(ShadowsInterfaceTest, VarianceCountsTheEnabledMaps)
{
    const bool t = true;
    const bool f = false;
    // The expected variant follows the sum of enabled maps over the lights: {t, f, t} and {t, t}
    // give 2 + 2 = 4, or 5 with all maps on. Sums of 0 and 8 give no bit at all.
    const VarianceCase cases[] = {
        {"one map", {{t}}, false, eVariance1SL},
        {"three and two maps", {{t, t, t}, {t, t}}, false, eVariance5SL},
        {"an invisible camera is not counted", {{t, f, t}, {t, t}}, false, eVariance4SL},
        {"all maps counts it", {{t, f, t}, {t, t}}, true, eVariance5SL},
        {"seven maps", {{t, t, t, t}, {t, t, t}}, false, eVariance7SL},
        {"eight maps have no variant", {{t, t, t, t}, {t, t, t, t}}, false, 0},
        {"none visible", {{f, f}}, false, 0},
    };
    for (const VarianceCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // The lights of the previous case are gone by now, so their pointers leave the scene
        // before new ones go in.
        mScene = TestShadowScene();
        std::vector<std::unique_ptr<ShadowLight>> lights;
        for (const std::vector<bool>& visible : c.mLights)
            lights.push_back(std::make_unique<ShadowLight>(mScene, visible, 1.0f));
        Z4EffectShadowsInterface shadows;
        ASSERT_TRUE(shadows.SetShadowLights(SomeAgent(), Transform(), nullptr, c.mbAllMaps));
        EXPECT_EQ(shadows.mShadowLightCount, int32_t(c.mLights.size()));
        shadows.GetStateKey();
        EXPECT_EQ(shadows.mVariance, c.mExpected);
    }
    // Shadow quality 1 adds bit 13.
    RenderDevice::mFXShadowQuality = 1;
    // No lights are set on this group, so the quality bit stands alone. TearDown puts the saved
    // quality back.
    Z4EffectShadowsInterface shadows;
    shadows.GetStateKey();
    EXPECT_EQ(shadows.mVariance, uint32_t(eVarianceBit13));
}

TEST_F(ShadowsInterfaceTest, NoShadowLightsOrNoMapsGiveNoEntries)
{
    Z4EffectShadowsInterface shadows;
    EXPECT_FALSE(shadows.SetShadowLights(SomeAgent(), Transform(), nullptr, true));
    EXPECT_FALSE(shadows.SetShadowLights(nullptr, Transform(), nullptr, true));
    // A light without maps takes no entry.
    LightInstance bare;
    mScene.mLights.push_back(&bare);
    ShadowLight mapped(mScene, {true}, 1.0f);
    EXPECT_TRUE(shadows.SetShadowLights(SomeAgent(), Transform(), nullptr, true));
    EXPECT_EQ(shadows.mShadowLightCount, 1);
    // The mapped light comes second in the scene yet gets entry 0: the skipped one leaves no gap.
    EXPECT_EQ(shadows.mShadowLights[0].mpLight, &mapped.mLight);
    // A null agent applies nothing.
    shadows.mpAgent = nullptr;
    ParameterRecordingEffect effect;
    shadows.Apply(effect, effect.mUsedParameters, nullptr);
    EXPECT_TRUE(effect.mOrder.empty());
}

TEST_F(ShadowsInterfaceTest, ApplyBindsEnabledMapsInEntryOrder)
{
    ShadowLight first(mScene, {true, true, true}, 2.0f);
    ShadowLight second(mScene, {true, false, true}, 0.5f);
    const Transform receiver{AxisAngle(Vector3(0, 1, 0), 0.6f), Vector3(1, 2, 3)};
    TestCamera viewer(Transform{AxisAngle(Vector3(0, 0, 1), 0.2f), Vector3(0, 1, -5)});
    Z4EffectShadowsInterface shadows;
    ASSERT_TRUE(shadows.SetShadowLights(SomeAgent(), receiver, &viewer, false));

    ParameterRecordingEffect effect;
    shadows.Apply(effect, effect.mUsedParameters, nullptr);

    struct Bound {
        ShadowLight* mpLight;
        int mCamera;
    };
    // The five visible cameras fill slots 0 to 4 without gaps: the second light's hidden camera 1
    // is passed over, so its camera 2 gets slot 4.
    const Bound bound[] = {{&first, 0}, {&first, 1}, {&first, 2}, {&second, 0}, {&second, 2}};
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        const Bound& b = bound[n];
        TestCamera& camera = *b.mpLight->mCameras[size_t(b.mCamera)];
        EXPECT_EQ(effect.mTextures[eParamShadowMap + n], b.mpLight->mMaps[size_t(b.mCamera)].get());
        // For slot 4 this is 0.5 * (0.5 + 0.2) = 0.35.
        EXPECT_FLOAT_EQ(effect.mFloats[eParamLightDirShadow0Intensity + n],
                        b.mpLight->mLight.mIntensity * camera.mShadowValue);
        EXPECT_EQ(effect.mMatrices[eParamLightDirShadow0ViewMatrix + n].mEntries[1], camera.mView.mEntries[1]);

        // A point seen by the viewer ends in the map's clip space as the
        // light camera sees its world position.
        const Vector3 world(0.5f, 1.5f, 4.0f);
        const Vector3 inView = viewer.mPlacement.ToLocal(world);
        Vector4 expected;
        {
            Matrix4 viewProjection;
            camera.mView.Multiply(camera.mProjection, viewProjection);
            const float in[4] = {world.x, world.y, world.z, 1.0f};
            float* out = &expected.x;
            // Points are row vectors: entry (row, col) is weighted by component row, and row 3,
            // the translation, is added whole because w is 1.
            for (int col = 0; col < 4; ++col)
                out[col] = in[0] * viewProjection(0, col) + in[1] * viewProjection(1, col) +
                           in[2] * viewProjection(2, col) + viewProjection(3, col);
        }
        // Goes from the viewer's space straight to the light's clip space, which takes undoing the
        // viewer's view and then applying the light's view and projection. The comparison is made
        // before any division by w.
        const Matrix4& m = effect.mMatrices[eParamLightDirShadow0Matrix + n];
        const float in[4] = {inView.x, inView.y, inView.z, 1.0f};
        for (int col = 0; col < 4; ++col) {
            const float got = in[0] * m(0, col) + in[1] * m(1, col) + in[2] * m(2, col) + m(3, col);
            EXPECT_NEAR(got, (&expected.x)[col], 1e-3f) << col;
        }

        // The light camera's +z, in the receiver's space.
        const Vector3 direction = receiver.ToLocal(
            receiver.mTrans + Quaternion::RotateVector(Vector3(0, 0, 1), camera.mPlacement.mRot));
        // ToLocal transforms points, so the direction was added to the receiver's position first;
        // the position cancels and only the rotation is left.
        const Vector4& d = effect.mVectors[eParamLightDirShadow0Direction + n];
        EXPECT_NEAR(d.x, direction.x, 1e-5f);
        EXPECT_NEAR(d.y, direction.y, 1e-5f);
        EXPECT_NEAR(d.z, direction.z, 1e-5f);
        EXPECT_EQ(d.w, 1.0f);
    }
    for (int32_t id : {eParamShadowMap5, eParamLightDirShadow5Intensity, eParamLightDirShadow5Matrix})
        EXPECT_FALSE(effect.Wrote(id)) << id;
}

TEST_F(ShadowsInterfaceTest, StateKeyFoldsAgentCameraCountTransformThenEntries)
{
    ShadowLight light(mScene, {true, false}, 1.0f);
    TestCamera viewer{Transform()};
    const Transform receiver{Quaternion(0, 0, 0.6f, 0.8f), Vector3(1, -1, 0.5f)};
    Z4EffectShadowsInterface shadows;
    ASSERT_TRUE(shadows.SetShadowLights(SomeAgent(), receiver, &viewer, false));

    ReferenceKey h;
    h.Pointer(SomeAgent());
    // Cast to the interface so that the address folded is that of the base part, the same one the
    // group was given.
    h.Pointer(static_cast<RenderCameraInterface*>(&viewer));
    h.Whole(1);
    for (float v : {receiver.mRot.x, receiver.mRot.y, receiver.mRot.z, receiver.mRot.w, receiver.mTrans.x,
                    receiver.mTrans.y, receiver.mTrans.z})
        h.Real(v);
    h.Whole(2);
    h.Pointer(&light.mLight);
    // Eight slots are folded however many the light uses: here camera 1 gives 0 for hidden, and
    // slots 2 to 7 give 1 and a null map.
    for (int i = 0; i < 8; ++i) {
        // Cameras past the light's own are visible by default.
        h.Whole(i == 1 ? 0 : 1);
        h.Pointer(i < 2 ? light.mMaps[size_t(i)].get() : nullptr);
    }
    EXPECT_EQ(shadows.GetStateKey(), h.Get());
}

// The yard of the reach tests: a light looking straight down from y = 10
// whose map covers x and z in [-1, 1] down to y = 5 (its far plane, above
// the ground at y = 0), and a viewer at (0, 8, -12) looking at the origin,
// on a 1280 x 720 viewport.
struct ReachYard {
    static constexpr float kPi = 3.14159265f;

    LightInstance mLight;
    // A quarter turn about x carries +z to -y, which is straight down.
    TestCamera mLightCamera{Transform{AxisAngle(Vector3(1, 0, 0), kPi / 2.0f), Vector3(0, 10, 0)}};
    // The pitch atan2(8, 12) turns +z towards (0, -8, 12), the way from (0, 8, -12) to the origin.
    TestCamera mViewer{Transform{AxisAngle(Vector3(1, 0, 0), std::atan2(8.0f, 12.0f)), Vector3(0, 8, -12)}};
    Z4Texture mMap;
    Gfx::Viewport mViewport{0, 0, 1280, 720, 0.0f, 1.0f};

    explicit ReachYard(TestShadowScene& scene)
    {
        // A width and height of 2 give the [-1, 1] extent; near 1 and far 5, measured down from y
        // = 10, are the planes y = 9 and y = 5.
        mLightCamera.Ortho(2.0f, 2.0f, 1.0f, 5.0f);
        mLight.mCameraCount = 1;
        mLight.mpCameras[0] = &mLightCamera;
        mLight.SetLightCameraVisible(0, true);
        scene.mLights.push_back(&mLight);
        scene.mMaps[&mLight] = {&mMap};
    }

    // The pixel the viewer sees a world point at.
    void PixelOf(const Vector3& p, float& x, float& y)
    {
        Matrix4 viewProjection;
        mViewer.mView.Multiply(mViewer.mProjection, viewProjection);
        float clip[4];
        for (int col = 0; col < 4; ++col)
            clip[col] = p.x * viewProjection(0, col) + p.y * viewProjection(1, col) + p.z * viewProjection(2, col) +
                        viewProjection(3, col);
        // Clip x from -1 to 1 becomes 0 to the width, and y is flipped because rows count
        // downwards. The origin, which the viewer looks at, lands on (640, 360). The viewport's
        // own offset is not added, as it is 0 here.
        x = (clip[0] / clip[3] + 1.0f) * 0.5f * float(mViewport.mWidth);
        y = (1.0f - clip[1] / clip[3]) * 0.5f * float(mViewport.mHeight);
    }
    bool Covers(const Gfx::Rect& rect, const Vector3& p)
    {
        float x = 0.0f, y = 0.0f;
        PixelOf(p, x, y);
        return x >= float(rect.mLeft) && x < float(rect.mRight) && y >= float(rect.mTop) && y < float(rect.mBottom);
    }
};

BoundingBox Box(Vector3 min, Vector3 max)
{
    BoundingBox box;
    box.mMin = min;
    box.mMax = max;
    return box;
}

Matrix4 Placed(const Vector3& position)
{
    Matrix4 world;
    world.SetRotationTranslation(Quaternion(), position);
    return world;
}

TEST_F(ShadowsInterfaceTest, ScreenReachIsWhereTheMapsSeeTheReceiver)
{
    ReachYard yard(mScene);
    const BoundingBox ground = Box(Vector3(-10, 0, -10), Vector3(10, 0, 10));
    // Ground points under the map (the map sees them past its far plane,
    // where a shadow still falls) and ground points beside it.
    // (Under the slanting light the map's square reaches 1.41 along z.)
    const Vector3 under[] = {{0, 0, 0}, {-0.95f, 0, -0.95f}, {0.95f, 0, -0.95f}, {-0.95f, 0, 0.95f}, {0.95f, 0, 0.95f}};
    const Vector3 beside[] = {{-6, 0, 0}, {6, 0, 0}, {0, 0, -6}, {0, 0, 4}};

    struct Case {
        const char* mWhat;
        std::function<void(Z4EffectShadowsInterface&)> mSetUp;
        // False is the answer when no rectangle can be given; the rectangle is then not looked at.
        bool mbBounded;
        bool mbEmpty;
        // Nothing of it stands in front of the ground beside the map.
        bool mbFlat = true;
    };
    const Case kCases[] = {
        {"the ground, placed", [&](auto& s) { s.SetReceiverBounds(ground, Placed(Vector3())); }, true, false},
        {"the ground's box in its own space, moved into place",
         [&](auto& s) { s.SetReceiverBounds(Box(Vector3(-10, -2, -10), Vector3(10, -2, 10)), Placed(Vector3(0, 2, 0))); },
         true, false},
        {"a box beside the map",
         [&](auto& s) { s.SetReceiverBounds(Box(Vector3(5, 0, -1), Vector3(8, 1, 1)), Placed(Vector3())); }, true, true},
        {"a box in view, nearer the light than its near plane",
         [&](auto& s) {
             // Depth runs down from y = 10, so near 5 is the plane y = 5, and the box from 5.5 to
             // 6 lies at depths 4 to 4.5, before it.
             yard.mLightCamera.Ortho(2.0f, 2.0f, 5.0f, 8.0f);
             s.SetReceiverBounds(Box(Vector3(-1, 5.5f, -1), Vector3(1, 6, 1)), Placed(Vector3()));
         },
         true, true},
        {"the ground, its map not drawn for it",
         [&](auto& s) {
             // With its only map switched off the group still gives an answer, an empty one,
             // unlike the cases without usable bounds.
             s.SetReceiverBounds(ground, Placed(Vector3()));
             s.mShadowLights[0].mbMapEnabled[0] = false;
         },
         true, true},
        {"no bounds", [&](auto&) {}, false, false},
        {"a box placed by a matrix that is no number",
         [&](auto& s) {
             Matrix4 broken = Placed(Vector3());
             // Row 3 holds the translation, so the box ends up with no x position that compares
             // with anything.
             broken(3, 0) = std::nanf("");
             s.SetReceiverBounds(ground, broken);
         },
         false, false},
        {"a box turned inside out", [&](auto& s) { s.SetReceiverBounds(Box(Vector3(1, 0, 1), Vector3(-1, 0, -1)), Placed(Vector3())); },
         false, false},
        {"a receiver reaching behind the viewer",
         [&](auto& s) {
             // The map is widened to 30 either way so that it sees the receiver down to z = -20,
             // behind the viewer at z = -12, where a point has no pixel.
             yard.mLightCamera.Ortho(60.0f, 60.0f, 1.0f, 5.0f);
             s.SetReceiverBounds(Box(Vector3(-10, 0, -20), Vector3(10, 0, 10)), Placed(Vector3()));
         },
         false, false},
        {"a post through a perspective light: the part below it",
         [&](auto& s) {
             // The light stands at y = 10 inside the post, which reaches 11, so part of the
             // receiver is behind the light and only the rest can be projected into its map.
             yard.mLightCamera.mProjection.SetPerspectiveFovLH(1.0f, 1.0f, 0.5f, 50.0f);
             s.SetReceiverBounds(Box(Vector3(-1, 0, -1), Vector3(1, 11, 1)), Placed(Vector3()));
         },
         true, false, false},
        {"the ground under a slanting light: where the map meets it, not the light's way down to it",
         [&](auto& s) {
             // This placement points along (0, -0.707, -0.707) from (0, 10, 10) and meets the
             // ground at the origin. The assignment also brings back the perspective projection,
             // hence the Ortho call that follows.
             yard.mLightCamera = TestCamera(Transform{AxisAngle(Vector3(1, 0, 0), 0.75f * ReachYard::kPi), Vector3(0, 10, 10)});
             yard.mLightCamera.Ortho(2.0f, 2.0f, 1.0f, 5.0f);
             s.SetReceiverBounds(ground, Placed(Vector3()));
         },
         true, false},
    };
    // The cases alter the yard's light camera in place, so a copy is kept and put back before each
    // one. The light's camera pointer stays valid, since only the object's contents change.
    const TestCamera overhead = yard.mLightCamera;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        yard.mLightCamera = overhead;
        Z4EffectShadowsInterface shadows;
        ASSERT_TRUE(shadows.SetShadowLights(SomeAgent(), Transform(), &yard.mViewer, false));
        c.mSetUp(shadows);
        // Starts without area, so a case that expects a real rectangle fails if none is written.
        Gfx::Rect rect{-1, -1, -1, -1};
        ASSERT_EQ(shadows.GetScreenReach(yard.mViewport, rect), c.mbBounded);
        if (!c.mbBounded)
            continue;
        EXPECT_EQ(rect.mLeft >= rect.mRight || rect.mTop >= rect.mBottom, c.mbEmpty)
            << rect.mLeft << "," << rect.mTop << " " << rect.mRight << "," << rect.mBottom;
        if (c.mbEmpty)
            continue;
        EXPECT_GE(rect.mLeft, 0);
        EXPECT_GE(rect.mTop, 0);
        EXPECT_LE(rect.mRight, 1280);
        EXPECT_LE(rect.mBottom, 720);
        // The reach may be larger than the shadow but must not cut into it; the points beside the
        // map keep it from simply being the whole screen.
        for (const Vector3& p : under)
            EXPECT_TRUE(yard.Covers(rect, p)) << p.x << " " << p.z;
        for (const Vector3& p : beside)
            EXPECT_TRUE(!c.mbFlat || !yard.Covers(rect, p)) << p.x << " " << p.z;
    }
}

TEST_F(ShadowsInterfaceTest, ScreenReachIsInTheViewportsPixels)
{
    ReachYard yard(mScene);
    Z4EffectShadowsInterface shadows;
    ASSERT_TRUE(shadows.SetShadowLights(SomeAgent(), Transform(), &yard.mViewer, false));
    shadows.SetReceiverBounds(Box(Vector3(-10, 0, -10), Vector3(10, 0, 10)), Placed(Vector3()));
    Gfx::Rect whole, right;
    ASSERT_TRUE(shadows.GetScreenReach(yard.mViewport, whole));
    // The same view in the right half of a wider target.
    ASSERT_TRUE(shadows.GetScreenReach(Gfx::Viewport{1280, 0, 1280, 720, 0.0f, 1.0f}, right));
    EXPECT_EQ(right.mLeft, whole.mLeft + 1280);
    EXPECT_EQ(right.mRight, whole.mRight + 1280);
    EXPECT_EQ(right.mTop, whole.mTop);
    EXPECT_EQ(right.mBottom, whole.mBottom);
    // Half as tall: the rows halve.
    Gfx::Rect half;
    ASSERT_TRUE(shadows.GetScreenReach(Gfx::Viewport{0, 0, 1280, 360, 0.0f, 1.0f}, half));
    // Rounding to whole pixels can differ at the new height, hence the slack of 2.
    EXPECT_NEAR(half.mTop, whole.mTop / 2, 2);
    EXPECT_NEAR(half.mBottom, whole.mBottom / 2, 2);
}

// A one-pass effect that marks each item it draws, by name.
class MarkingEffect final : public ParameterRecordingEffect {
public:
    explicit MarkingEffect(std::function<void(const std::string&)> mark) : mMark(std::move(mark)) {}
    // Reports the item and sends nothing to the device itself, so a mark reads the state in force
    // for that draw. An item without a name would report an empty one.
    void Draw(const Z4RenderInst& item) override { mMark(mNames[&item]); }

    std::map<const Z4RenderInst*, std::string> mNames;

private:
    std::function<void(const std::string&)> mMark;
};

class ShadowReceiverDrawTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Z4RenderStateBlock::InitLayout();
        Z4EffectShadowsInterface::SetSceneSource(&mScene);
    }
    void TearDown() override
    {
        // The lists point at items in the frame arena, so they are emptied before the arena is
        // reset.
        mLists.Clear();
        GetRenderFrameArena().Reset();
        Z4EffectShadowsInterface::SetSceneSource(nullptr);
        DeviceFixture::TearDown();
    }

    TestShadowScene mScene;
    RenderItemLists mLists;
    // How far the trace has been read, the last scissor rect set, and the
    // scissor in force.
    size_t mSeen = 0;
    std::string mRect;
    std::string mScissor = "off";
};

TEST_F(ShadowReceiverDrawTest, AReceiverIsDrawnOnlyWhereItsMapsReach)
{
    SetWindowed(1280, 720);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    ReachYard yard(mScene);
    std::vector<std::string> marks;
    // The trace's scissor state, as the marks read it.
    auto follow = [&] {
        // Continues where the last call stopped, so each trace line counts once and the state
        // carries over between marks. A rectangle takes effect here when the scissor test is
        // switched on after it.
        for (; mSeen < Trace().size(); ++mSeen) {
            const std::string& line = Trace()[mSeen];
            if (line.rfind("SetScissorRect ", 0) == 0)
                mRect = line.substr(15, line.find(' ', 15) - 15);
            else if (line == "SetRenderState ScissorTestEnable 1")
                mScissor = mRect;
            else if (line == "SetRenderState ScissorTestEnable 0")
                mScissor = "off";
        }
    };
    MarkingEffect following([&](const std::string& name) {
        // Catches up with the trace first, so the mark has the scissor as set for this very item.
        follow();
        marks.push_back(name + " scissor " + mScissor);
    });

    // Items and groups come from the frame arena and live until TearDown resets it. A null box
    // leaves the group without receiver bounds.
    auto receiver = [&](const std::string& name, const BoundingBox* box) {
        auto* shadows = GetRenderFrameArena().New<Z4EffectShadowsInterface>();
        EXPECT_TRUE(shadows->SetShadowLights(SomeAgent(), Transform(), &yard.mViewer, false));
        if (box != nullptr)
            shadows->SetReceiverBounds(*box, Placed(Vector3()));
        auto* item = GetRenderFrameArena().New<Z4RenderInst>();
        item->mpEffect = &following;
        item->mpShadows = shadows;
        following.mNames[item] = name;
        return item;
    };
    const BoundingBox ground = Box(Vector3(-10, 0, -10), Vector3(10, 0, 10));
    const BoundingBox aside = Box(Vector3(5, 0, -1), Vector3(8, 1, 1));
    Z4RenderInst* shadowed = receiver("ground", &ground);
    // The same set's item in the opaque list: a copy with the same groups.
    auto* opaque = GetRenderFrameArena().New<Z4RenderInst>(*shadowed);
    following.mNames[opaque] = "ground";
    mLists.AddItem(11, receiver("unbounded", nullptr));
    mLists.AddItem(11, receiver("aside", &aside));
    mLists.AddItem(11, shadowed);
    mLists.AddItem(3, opaque);
    // Lists are chosen by bit, one per list number, and list 3 is drawn before list 11.
    mLists.SortLists((1u << 3) | (1u << 11));
    mLists.DrawLists((1u << 3) | (1u << 11));
    // Reads what was recorded after the last mark, such as the scissor being switched off.
    follow();

    Gfx::Rect reach;
    ASSERT_TRUE(static_cast<Z4EffectShadowsInterface*>(shadowed->mpShadows)->GetScreenReach(yard.mViewport, reach));
    const std::string rect = std::to_string(reach.mLeft) + "," + std::to_string(reach.mTop) + "," +
                             std::to_string(reach.mRight) + "," + std::to_string(reach.mBottom);
    ASSERT_EQ(marks.size(), 3u);
    // The opaque list draws it whole; the receivers' list keeps it to its
    // reach, leaves out the one its maps do not reach, and draws one it
    // cannot bound whole.
    EXPECT_EQ(marks[0], "ground scissor off");
    // Counted and not indexed, so the order within the receivers' list does not matter.
    EXPECT_EQ(std::count(marks.begin(), marks.end(), "ground scissor " + rect), 1) << rect;
    EXPECT_EQ(std::count(marks.begin(), marks.end(), "unbounded scissor off"), 1);
    EXPECT_EQ(std::count_if(marks.begin(), marks.end(), [](const std::string& m) { return m.rfind("aside", 0) == 0; }), 0);
    EXPECT_EQ(mScissor, "off") << "the scissor is off after the receiver";
}

} // namespace
