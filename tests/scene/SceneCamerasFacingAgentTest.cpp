// The scene's query of the cameras facing an agent, with real cameras of the
// scene: the agent's mesh object gives the bounds, a camera in front of the
// agent that sees them is listed, one behind it or looking away is not, the
// list is nearest first with entries already in it sorted in, and an agent
// without a mesh object lists nothing.
#include "CameraTestSupport.h"

#include <memory>
#include <vector>

namespace {

struct MeshObject : RenderObjectInterface {
    MeshObject(Agent* agent, bool loads) : mpAgent(agent), mbLoads(loads) {}
    Agent* GetAgent() const override { return mpAgent; }
    int32_t GetRenderLayer() const override { return 0; }
    void PrepareToRender() override {}
    void Render(const RenderRequest&) override {}
    bool GetMeshBoundingBox(BoundingBox& box) override
    {
        box.mMin = Vector3(-0.5f, -0.5f, -0.5f);
        box.mMax = Vector3(0.5f, 0.5f, 0.5f);
        return mbLoads;
    }

    Agent* mpAgent;
    bool mbLoads;
};

// A half turn about y: looks along -z.
const Quaternion kTurned(0.0f, 1.0f, 0.0f, 0.0f);

class SceneCamerasFacingAgentTest : public CameraTest::Fixture {
protected:
    void TearDown() override
    {
        for (auto& object : mObjects)
            mScene->RemoveRenderObject(object.get());
        mObjects.clear();
        CameraTest::Fixture::TearDown();
    }
    Agent* MakeTarget(const char* name, bool withMesh, bool meshLoads = true)
    {
        Ptr<Agent> agent = mScene->CreateAgent(name, mPlain, Vector3(), Quaternion(), false);
        if (withMesh) {
            mObjects.push_back(std::make_unique<MeshObject>(agent.Get(), meshLoads));
            mScene->AddRenderObject(mObjects.back().get());
        }
        return agent.Get();
    }
    std::vector<std::unique_ptr<MeshObject>> mObjects;
};

TEST_F(SceneCamerasFacingAgentTest, CamerasInFrontThatSeeTheMeshAreListedNearestFirst)
{
    Agent* target = MakeTarget("Target", true);
    // The agent looks along +z: cameras on +z looking back at it face it.
    Camera* far = MakeCamera("Far", Vector3(0.0f, 0.0f, 12.0f), kTurned);
    Camera* near = MakeCamera("Near", Vector3(0.0f, 0.0f, 5.0f), kTurned);
    MakeCamera("Behind", Vector3(0.0f, 0.0f, -5.0f), Quaternion());
    MakeCamera("Away", Vector3(0.0f, 0.0f, 5.0f), Quaternion());
    // Facing the same way as Near, but the mesh is far outside its view.
    MakeCamera("Aside", Vector3(60.0f, 0.0f, 5.0f), kTurned);

    std::vector<Camera*> cameras;
    mScene->GetCamerasFacingAgent(target, cameras);
    EXPECT_EQ(cameras, (std::vector<Camera*>{near, far}));

    // Entries already there stay and are sorted in with the new ones.
    Camera* middle = MakeCamera("Middle", Vector3(0.0f, 0.0f, -8.0f), Quaternion());
    cameras = {middle};
    mScene->GetCamerasFacingAgent(target, cameras);
    EXPECT_EQ(cameras, (std::vector<Camera*>{near, middle, far}));
}

TEST_F(SceneCamerasFacingAgentTest, AnAgentWithoutAMeshListsNoCamera)
{
    MakeCamera("Near", Vector3(0.0f, 0.0f, 5.0f), kTurned);
    for (Agent* target : {MakeTarget("NoMesh", false), MakeTarget("Unloadable", true, false)}) {
        std::vector<Camera*> cameras;
        mScene->GetCamerasFacingAgent(target, cameras);
        EXPECT_TRUE(cameras.empty()) << target->mName.c_str();
    }
    std::vector<Camera*> cameras;
    mScene->GetCamerasFacingAgent(nullptr, cameras);
    EXPECT_TRUE(cameras.empty());
}

} // namespace
