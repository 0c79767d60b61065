// The scene's camera layers: pushing and popping on the base layer through
// "Camera Push" and directly, layers above it, the camera-change callbacks
// with their order and counts, destroyed cameras dropped lazily and never
// chosen, and "Active Camera".
#include "CameraTestSupport.h"
#include "meta/ObjCacheMgr.h"

namespace {

using SceneTest::sCalls;

class SceneCameraLayersTest : public CameraTest::Fixture {
protected:
    void SetUp() override
    {
        CameraTest::Fixture::SetUp();
        mScene->mCameraChangeCallbacks.Add(String("OnCamera"));
        mScene->mCameraChangeCallbacks.Add(String());
        mScene->mCameraChangeCallbacks.Add(String("AlsoOnCamera"));
        sCalls.clear();
        ObjCacheMgr::SetRenderSkipFrames(0);
    }
    void TearDown() override
    {
        ObjCacheMgr::SetRenderSkipFrames(0);
        CameraTest::Fixture::TearDown();
    }
    // The callback calls since the last look, each "<function> <agent>".
    static std::vector<std::string> Changes()
    {
        std::vector<std::string> out;
        for (const std::string& call : sCalls)
            if (call.rfind("call ", 0) == 0)
                out.push_back(call.substr(5));
        sCalls.clear();
        return out;
    }
    static std::vector<std::string> For(const char* agent)
    {
        return {std::string("OnCamera ") + agent, std::string("AlsoOnCamera ") + agent};
    }
    const char* Current() const
    {
        Camera* camera = mScene->GetCamera();
        return camera != nullptr ? camera->GetAgent()->mName.c_str() : "none";
    }
};

TEST_F(SceneCameraLayersTest, PushAndPopOnTheBaseLayer)
{
    Agent* a = MakeCameraAgent("A");
    Agent* b = MakeCameraAgent("B");
    ASSERT_EQ(mScene->GetCameraLayers().GetCount(), 1);
    EXPECT_EQ(mScene->GetBaseCameraLayer()->mName, String("set.scene"));
    EXPECT_STREQ(Current(), "none");

    SetKey(a, "Camera Push", true);
    EXPECT_EQ(Changes(), For("A"));
    SetKey(a, "Camera Push", true);
    mScene->PushCamera(CameraOf(a));
    EXPECT_TRUE(Changes().empty()) << "already on top";

    mScene->PushCamera(CameraOf(b));
    EXPECT_EQ(Changes(), For("B"));
    mScene->PushCamera(CameraOf(a));
    EXPECT_EQ(Changes(), For("A"));
    // A, B, A from the top: the first A goes, B shows.
    mScene->PopCamera(CameraOf(a));
    EXPECT_EQ(Changes(), For("B"));
    EXPECT_STREQ(Current(), "B");
    mScene->PopCamera(CameraOf(a));
    EXPECT_TRUE(Changes().empty()) << "A was not the current camera";
    EXPECT_STREQ(Current(), "B");
    EXPECT_EQ(mScene->GetBaseCameraLayer()->mCameras.size(), 1u);

    // "Camera Push" false pops the camera it pushed.
    mScene->PushCamera(CameraOf(a));
    Changes();
    SetKey(a, "Camera Push", false);
    EXPECT_EQ(Changes(), For("B"));

    // Activating leaves the layer with that camera alone.
    mScene->PushCamera(CameraOf(a));
    Changes();
    mScene->ActivateCamera(CameraOf(b));
    EXPECT_EQ(Changes(), For("B"));
    EXPECT_EQ(mScene->GetBaseCameraLayer()->mCameras.size(), 1u);
    mScene->ActivateCamera(CameraOf(b));
    EXPECT_TRUE(Changes().empty());
    mScene->PopCameraAll(CameraOf(b));
    EXPECT_TRUE(Changes().empty()) << "no camera left to name";
    EXPECT_STREQ(Current(), "none");
}

TEST_F(SceneCameraLayersTest, ALayerAboveTheBaseDecidesWhileItHasACamera)
{
    Agent* a = MakeCameraAgent("A");
    Agent* b = MakeCameraAgent("B");
    mScene->PushCamera(CameraOf(a));
    Changes();

    Scene::CameraLayer* chore = mScene->AddCameraLayer(String("chore"), 7);
    EXPECT_STREQ(Current(), "A");
    EXPECT_TRUE(Changes().empty());
    chore->PushCamera(CameraOf(b));
    EXPECT_EQ(Changes(), For("B"));

    mScene->RemoveCameraLayer(String("chore"), 8);
    EXPECT_STREQ(Current(), "B") << "the value must match too";
    EXPECT_EQ(ObjCacheMgr::GetRenderSkipFrames(), 0);
    mScene->RemoveCameraLayer(String("chore"), 7);
    EXPECT_EQ(Changes(), For("A"));
    EXPECT_GE(ObjCacheMgr::GetRenderSkipFrames(), 1);
    EXPECT_EQ(mScene->GetCameraLayers().GetCount(), 1);
}

TEST_F(SceneCameraLayersTest, DestroyedCamerasAreDroppedLazilyAndNeverChosen)
{
    Agent* a = MakeCameraAgent("A");
    Ptr<Agent> b(MakeCameraAgent("B"));
    Ptr<Agent> c(MakeCameraAgent("C"));
    mScene->PushCamera(CameraOf(a));
    Scene::CameraLayer* chore = mScene->AddCameraLayer(String("chore"), 0);
    chore->PushCamera(CameraOf(b.Get()));
    Changes();

    // B leaves without being popped: its entry stays until asked for.
    mScene->DeleteAgent(b.Get());
    mScene->ProcessPendingDeletes();
    EXPECT_TRUE(Changes().empty());
    EXPECT_EQ(chore->mCameras.size(), 1u);
    EXPECT_STREQ(Current(), "A");
    EXPECT_TRUE(chore->mCameras.empty());

    // C pushed on the base layer and on top of the chore layer: while it is
    // destroyed it pops itself, and the scene turns to A, never back to C.
    SetKey(c.Get(), "Camera Push", true);
    chore->PushCamera(CameraOf(c.Get()));
    Changes();
    mScene->DeleteAgent(c.Get());
    mScene->ProcessPendingDeletes();
    EXPECT_EQ(Changes(), For("A"));
    EXPECT_STREQ(Current(), "A");
    EXPECT_EQ(mScene->GetBaseCameraLayer()->mCameras.size(), 1u);
}

TEST_F(SceneCameraLayersTest, ActiveCameraNamesALayerAndAnAgent)
{
    Agent* a = MakeCameraAgent("A");
    Agent* b = MakeCameraAgent("B");
    Scene::CameraLayer* chore = mScene->AddCameraLayer(String("B"), 0);
    mScene->PushCamera(CameraOf(a));
    Changes();

    struct Case {
        const char* mpValue;
        size_t mBase, mChore;
        const char* mpCurrent;
    };
    // In order.
    const Case kCases[] = {
        {"", 1, 0, "A"},
        {"set.scene:", 1, 0, "A"},            // the base layer needs an agent
        {"set.scene:B", 1, 0, "B"},           // B alone on the base layer
        {"B", 1, 1, "B"},                     // layer B gets agent B
        {"B:nobody", 1, 0, "B"},              // no such agent: the layer empties
        {"set.scene:A", 1, 0, "A"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mpValue);
        mScene->SetActiveCamera(String(c.mpValue));
        EXPECT_EQ(mScene->GetBaseCameraLayer()->mCameras.size(), c.mBase);
        EXPECT_EQ(chore->mCameras.size(), c.mChore);
        EXPECT_STREQ(Current(), c.mpCurrent);
    }
    EXPECT_EQ(CameraOf(b)->GetAgent(), b);

    // Through the scene agent's key.
    Scene* yard = MakeScene("yard.scene");
    yard->AddAgent("yard.scene", mSceneModule);
    yard->Initialize();
    Ptr<Agent> yardAgent(yard->GetSceneAgent());
    Ptr<Agent> post = yard->CreateAgent("post", mModule, Vector3(), Quaternion(), false);
    SetKey(yardAgent.Get(), "Active Camera", String("yard.scene:post"));
    ASSERT_NE(yard->GetCamera(), nullptr);
    EXPECT_EQ(yard->GetCamera()->GetAgent(), post.Get());
}

TEST_F(SceneCameraLayersTest, ClosingTheSceneEndsItsLayersQuietly)
{
    Agent* a = MakeCameraAgent("A");
    SetKey(a, "Camera Push", true);
    Changes();
    mScene->Close();
    EXPECT_TRUE(Changes().empty());
    EXPECT_TRUE(mScene->GetCameraLayers().IsEmpty());
    EXPECT_EQ(mScene->GetCamera(), nullptr);
    mScene->Initialize();
    EXPECT_EQ(mScene->GetCameraLayers().GetCount(), 1);
}

// The scene's camera agents: created agents that carry a camera, and
// entries without an agent whose scene properties derive from the camera
// module's set (directly or through a parent); every agent sees its scene's
// current camera.
TEST_F(SceneCameraLayersTest, CameraAgentsAreTheCreatedCamerasAndTheEntriesOfTheCameraModule)
{
    Agent* a = MakeCameraAgent("A");
    mScene->CreateAgent("plain", mPlain, Vector3(), Quaternion(), false);
    mScene->AddAgent("waiting", mModule);
    Handle<PropertySet> derived = CacheProps("derived_camera.prop");
    derived->AddParent(mModule, false);
    mScene->AddAgent("derived", derived);
    mScene->AddAgent("bare", mPlain);

    Set<String> names;
    mScene->GetCameraAgentNames(names);
    std::vector<std::string> found;
    for (const String& name : names)
        found.push_back(name.c_str());
    EXPECT_EQ(found, (std::vector<std::string>{"A", "derived", "waiting"}));

    Agent* plain = Agent::FindAgent(Symbol("plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetCamera(), nullptr);
    SetKey(a, "Camera Push", true);
    EXPECT_EQ(plain->GetCamera(), CameraOf(a));
}

} // namespace
