// The culling modes against real scene cameras: the default mode's frustum
// test of a triangle set's sphere (moved to the scaled box's centre off unit
// scale, placed by the set's own transform when it faces the camera) and of
// the object's box; the shadow mode's test from the shadow lights' cameras
// with the sphere doubled, and its per-camera flags; the mode ids.
#include "CameraTestSupport.h"

#include "render/LightInstance.h"
#include "render/RenderObjectInterface.h"
#include "render/Z4EffectShadowsInterface.h"
#include "scene/CullingModes.h"

#include <memory>
#include <vector>

namespace {

class ScaledObject : public RenderObjectInterface {
public:
    void PrepareToRender() override {}
    Vector3 GetRenderAxisScale() override { return mAxis; }
    float GetRenderGlobalScale() override { return mGlobal; }
    const BoundingBox* GetMeshData() override { return mbHasBox ? &mBox : nullptr; }

    Vector3 mAxis{1.0f, 1.0f, 1.0f};
    float mGlobal = 1.0f;
    BoundingBox mBox;
    bool mbHasBox = false;
};

class FakeShadowSource : public ShadowSceneSource {
public:
    void GetShadowLights(Agent&, std::vector<LightInstance*>& lights) override { lights = mLights; }
    void GetShadowTargets(Agent&, LightInstance&, std::vector<Z4Texture*>&) override {}
    float GetShadowValue(RenderCameraInterface&) override { return 1.0f; }
    std::vector<LightInstance*> mLights;
};

class CullingModesTest : public CameraTest::Fixture {
protected:
    void SetUp() override
    {
        CameraTest::Fixture::SetUp();
        mpSavedSource = Z4EffectShadowsInterface::GetSceneSource();
        Z4EffectShadowsInterface::SetSceneSource(&mSource);
        Agent* eye = MakeCameraAgent("eye");
        SetKey(eye, "Clip Plane - Near", 1.0f);
        SetKey(eye, "Clip Plane - Far", 100.0f);
        mpCamera = CameraOf(eye);
    }
    void TearDown() override
    {
        Z4EffectShadowsInterface::SetSceneSource(mpSavedSource);
        CameraTest::Fixture::TearDown();
    }
    // An object whose agent stands at position.
    ScaledObject& Object(const Vector3& position)
    {
        Ptr<Agent> agent = mScene->CreateAgent(String(("thing" + std::to_string(mObjects.size())).c_str()), mPlain, position,
                                               Quaternion(), false);
        mObjects.push_back(std::make_unique<ScaledObject>());
        mObjects.back()->SetAgent(agent.Get());
        return *mObjects.back();
    }
    static D3DMesh::TriangleSet Set(const Vector3& centre, float radius)
    {
        D3DMesh::TriangleSet set;
        set.mBoundingSphere.mCenter = centre;
        set.mBoundingSphere.mRadius = radius;
        set.mBoundingBox = BoundingBox{centre - Vector3(radius, radius, radius), centre + Vector3(radius, radius, radius)};
        return set;
    }

    FakeShadowSource mSource;
    ShadowSceneSource* mpSavedSource = nullptr;
    Camera* mpCamera = nullptr;
    std::vector<std::unique_ptr<ScaledObject>> mObjects;
};

TEST_F(CullingModesTest, UnitScaleThreshold)
{
    EXPECT_TRUE(IsUnitScale(Vector3(1.0f, 1.0f, 1.00005f)));
    EXPECT_FALSE(IsUnitScale(Vector3(1.0f, 1.0f, 1.001f)));

    // The sphere lies in view, the box behind the camera: only off unit scale
    // does the box's centre count.
    ScaledObject& object = Object(Vector3());
    D3DMesh::TriangleSet set = Set(Vector3(0, 0, 5), 0.5f);
    set.mBoundingBox = BoundingBox{Vector3(-1, -1, -12), Vector3(1, 1, -8)};
    const Z4CullingModeDefault& mode = Z4CullingModeDefault::Get();
    object.mAxis = Vector3(1.0f, 1.0f, 1.00005f);
    EXPECT_TRUE(mode.TestBounds(&object, set, mpCamera));
    object.mAxis = Vector3(1.0f, 1.0f, 1.001f);
    EXPECT_FALSE(mode.TestBounds(&object, set, mpCamera));
    object.mAxis = Vector3(1.0f, 1.0f, 1.0f);
    object.mGlobal = 1.001f;
    EXPECT_FALSE(mode.TestBounds(&object, set, mpCamera)) << "the global scale counts too";
}

TEST_F(CullingModesTest, DefaultModeTestsAgainstTheCamerasFrustum)
{
    const Z4CullingModeDefault& mode = Z4CullingModeDefault::Get();
    const D3DMesh::TriangleSet set = Set(Vector3(), 1.0f);
    ScaledObject& ahead = Object(Vector3(0, 0, 5));
    ScaledObject& behind = Object(Vector3(0, 0, -10));
    EXPECT_TRUE(mode.TestBounds(&ahead, set, mpCamera));
    EXPECT_FALSE(mode.TestBounds(&behind, set, mpCamera));
    EXPECT_TRUE(mode.TestBounds(&behind, set, nullptr)) << "no camera";

    // A camera-facing set is placed by its own transform under the agent.
    D3DMesh::TriangleSet facing = set;
    facing.mbCameraFacing = true;
    facing.mLocalTransform.mTrans = Vector3(0, 0, 15);
    EXPECT_TRUE(mode.TestBounds(&behind, facing, mpCamera));

    // Whole objects by their box.
    ahead.mbHasBox = behind.mbHasBox = true;
    ahead.mBox = behind.mBox = BoundingBox{Vector3(-1, -1, -1), Vector3(1, 1, 1)};
    EXPECT_TRUE(mode.TestObject(&ahead, mpCamera));
    EXPECT_FALSE(mode.TestObject(&behind, mpCamera));
    EXPECT_TRUE(mode.TestObject(&behind, nullptr));

    const Z4CullingModeInterface& none = Z4CullingModeNone::Get();
    EXPECT_TRUE(none.TestBounds(&behind, set, mpCamera));
    EXPECT_TRUE(none.TestObject(&behind, mpCamera));
}

TEST_F(CullingModesTest, ShadowModeAsksTheShadowLightsCameras)
{
    const Z4CullingModeShadows& mode = Z4CullingModeShadows::Get();
    // Centre 1.5 behind the near plane: outside for radius 1, inside once
    // doubled.
    const D3DMesh::TriangleSet set = Set(Vector3(0, 0, -0.5f), 1.0f);
    ScaledObject& object = Object(Vector3());
    object.mbHasBox = true;
    object.mBox = BoundingBox{Vector3(-1, -1, 4), Vector3(1, 1, 6)};
    EXPECT_FALSE(mode.TestBounds(&object, set, mpCamera)) << "no shadow lights";
    EXPECT_FALSE(mode.TestObject(&object, mpCamera));
    EXPECT_FALSE(Z4CullingModeDefault::Get().TestBounds(&object, set, mpCamera));

    Agent* turned = MakeCameraAgent("turned", Vector3(0, 0, -20), Quaternion(0.0f, 1.0f, 0.0f, 0.0f));
    SetKey(turned, "Clip Plane - Near", 1.0f);
    LightInstance light;
    light.mCameraCount = 2;
    light.mpCameras[0] = CameraOf(turned);
    light.mpCameras[1] = mpCamera;
    light.SetLightCameraVisible(0, true);
    light.SetLightCameraVisible(1, false);
    mSource.mLights = {&light};
    EXPECT_TRUE(mode.TestBounds(&object, set, nullptr));
    EXPECT_FALSE(light.IsLightCameraVisible(0)) << "the turned camera looks away";
    EXPECT_TRUE(light.IsLightCameraVisible(1));
    EXPECT_TRUE(mode.TestObject(&object, nullptr));

    // Nothing in front of either camera: false, and both flags cleared.
    ScaledObject& far = Object(Vector3(30, 0, 0));
    EXPECT_FALSE(mode.TestBounds(&far, set, nullptr));
    EXPECT_FALSE(light.IsLightCameraVisible(0));
    EXPECT_FALSE(light.IsLightCameraVisible(1));
    far.mbHasBox = true;
    far.mBox = object.mBox;
    EXPECT_FALSE(mode.TestObject(&far, nullptr));
    mSource.mLights.clear();
}

TEST_F(CullingModesTest, ModesById)
{
    EXPECT_EQ(GetCullingMode(0), &Z4CullingModeDefault::Get());
    EXPECT_EQ(GetCullingMode(1), &Z4CullingModeNone::Get());
    EXPECT_EQ(GetCullingMode(2), &Z4CullingModeShadows::Get());
    EXPECT_EQ(GetCullingMode(3), nullptr);
    EXPECT_EQ(GetCullingMode(-1), nullptr);
}

} // namespace
