// What the renderer reads of a camera through its camera view: the agent's
// world placement and the 2D-shadow depth range of the agent's scene, as the
// effect matrices take them.
#include "CameraTestSupport.h"

#include "render/Z4EffectMatricesInterface.h"

namespace {

class CameraRenderViewTest : public CameraTest::Fixture {};

TEST_F(CameraRenderViewTest, TheRendererSeesTheAgentsPlacementAndItsScenes2DShadowRange)
{
    const Quaternion turn(0.0f, 0.6f, 0.0f, 0.8f);
    Camera* camera = MakeCamera("view", Vector3(1, 2, 3), turn);
    ASSERT_NE(camera, nullptr);
    mScene->m2DShadowZMin = -1.5f;
    mScene->m2DShadowZMax = 12.0f;

    RenderCameraInterface& view = *camera;
    const Transform placement = view.GetRenderWorldTransform();
    EXPECT_EQ(placement.mTrans, Vector3(1, 2, 3));
    EXPECT_NEAR(placement.mRot.y, turn.y, 1e-6);
    EXPECT_NEAR(placement.mRot.w, turn.w, 1e-6);
    EXPECT_EQ(&view.GetViewMatrix(), &camera->GetViewMatrix());

    Z4EffectMatricesInterface matrices;
    matrices.SetObjectTransform(Transform(), camera, Vector3(1, 1, 1), 1.0f, Vector3(), false, 0);
    EXPECT_EQ(matrices.m2DShadowNear, -1.5f);
    EXPECT_EQ(matrices.m2DShadowFar, 12.0f);

    // A fixed-matrix camera has no agent and so no scene.
    Matrix4 ortho;
    ortho.SetOrthoOffCenter(0, 1, 1, 0, 0, 1);
    RenderCameraInterface* fixed = Camera::GetCameraForMatrix(ortho);
    float zMin = 7.0f;
    float zMax = 7.0f;
    fixed->Get2DShadowRange(zMin, zMax);
    EXPECT_EQ(zMin, 0.0f);
    EXPECT_EQ(zMax, 0.0f);
    EXPECT_EQ(fixed->GetRenderWorldTransform().mTrans, Vector3());
}

} // namespace
