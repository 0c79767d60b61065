// The shadows group: entries from the scene's shadow lights, the variance of
// the enabled maps, the ids they bind in entry order, the matrices from the
// cameras and the state key.
#include "render/Z4EffectShadowsInterface.h"

#include "ParameterRecordingEffect.h"
#include "render/LightInstance.h"
#include "render/RenderCameraInterface.h"
#include "render/RenderDevice.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4Texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

using RenderTest::ParameterRecordingEffect;
using RenderTest::ReferenceKey;

namespace {

Agent* SomeAgent()
{
    static int sAgent;
    return reinterpret_cast<Agent*>(&sAgent);
}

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
        Matrix4 world;
        world.SetRotationTranslation(placement.mRot, placement.mTrans);
        world.Inverse(mView);
        mProjection.SetPerspectiveFovLH(1.0f, 1.0f, 0.5f, 50.0f);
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

    ShadowLight(TestShadowScene& scene, const std::vector<bool>& cameraVisible, float intensity)
    {
        mLight.mIntensity = intensity;
        mLight.mCameraCount = int32_t(cameraVisible.size());
        std::vector<Z4Texture*>& maps = scene.mMaps[&mLight];
        for (size_t i = 0; i < cameraVisible.size(); ++i) {
            const Transform placement{AxisAngle(Vector3(1, 0.5f, 0), 0.3f * float(i + 1)),
                                      Vector3(float(i), 10.0f, -2.0f)};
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
    bool mbAllMaps;
    uint32_t mExpected;
};

TEST_F(ShadowsInterfaceTest, VarianceCountsTheEnabledMaps)
{
    const bool t = true;
    const bool f = false;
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
    const Bound bound[] = {{&first, 0}, {&first, 1}, {&first, 2}, {&second, 0}, {&second, 2}};
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        const Bound& b = bound[n];
        TestCamera& camera = *b.mpLight->mCameras[size_t(b.mCamera)];
        EXPECT_EQ(effect.mTextures[eParamShadowMap + n], b.mpLight->mMaps[size_t(b.mCamera)].get());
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
            for (int col = 0; col < 4; ++col)
                out[col] = in[0] * viewProjection(0, col) + in[1] * viewProjection(1, col) +
                           in[2] * viewProjection(2, col) + viewProjection(3, col);
        }
        const Matrix4& m = effect.mMatrices[eParamLightDirShadow0Matrix + n];
        const float in[4] = {inView.x, inView.y, inView.z, 1.0f};
        for (int col = 0; col < 4; ++col) {
            const float got = in[0] * m(0, col) + in[1] * m(1, col) + in[2] * m(2, col) + m(3, col);
            EXPECT_NEAR(got, (&expected.x)[col], 1e-3f) << col;
        }

        // The light camera's +z, in the receiver's space.
        const Vector3 direction = receiver.ToLocal(
            receiver.mTrans + Quaternion::RotateVector(Vector3(0, 0, 1), camera.mPlacement.mRot));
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
    h.Pointer(static_cast<RenderCameraInterface*>(&viewer));
    h.Whole(1);
    for (float v : {receiver.mRot.x, receiver.mRot.y, receiver.mRot.z, receiver.mRot.w, receiver.mTrans.x,
                    receiver.mTrans.y, receiver.mTrans.z})
        h.Real(v);
    h.Whole(2);
    h.Pointer(&light.mLight);
    for (int i = 0; i < 8; ++i) {
        // Cameras past the light's own are visible by default.
        h.Whole(i == 1 ? 0 : 1);
        h.Pointer(i < 2 ? light.mMaps[size_t(i)].get() : nullptr);
    }
    EXPECT_EQ(shadows.GetStateKey(), h.Get());
}

} // namespace
