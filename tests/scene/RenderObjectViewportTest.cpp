// The viewport render object: the module's defaults, one viewport per agent
// in its scene's list, its rectangle (relative to the render viewport or in
// pixels) and what it collects through the named camera.
#include "CameraTestSupport.h"

#include "scene/RenderObject_Viewport.h"

namespace {

// Checks viewports attached to agents: the scene's list of them, the pixel rectangle worked out
// from their keys, and the camera name they collect through. Tests get a viewport from
// MakeViewport, which leaves the newest agent in mpAgent, and change it by setting keys on that
// agent. The back buffer size and the forced aspect ratio are static in RenderDevice and outlive a
// test, so the tear-down has to put them back.
class RenderObjectViewportTest : public CameraTest::Fixture {
protected:
    void AddModuleSets() override
    {
        mViewportModule = CacheProps(RenderObject_Viewport::kModuleFileName);
        RenderObject_Viewport::CreateModuleProps(*mViewportModule.Get());
    }
    void SetUp() override
    {
        CameraTest::Fixture::SetUp();
        mSavedWidth = RenderDevice::mBackBufferWidth;
        mSavedHeight = RenderDevice::mBackBufferHeight;
    }
    void TearDown() override
    {
        RenderDevice::mBackBufferWidth = mSavedWidth;
        RenderDevice::mBackBufferHeight = mSavedHeight;
        RenderDevice::SetForceAspectRatio(false);
        // Unlike the size, the aspect settings are not saved: they go back to fixed values, off
        // and 16:9.
        RenderDevice::SetForcedAspectRatio(16.0f / 9.0f);
        CameraTest::Fixture::TearDown();
        mViewportModule.Clear();
    }
    RenderObject_Viewport* MakeViewport(const char* name)
    {
        Agent* agent = mScene->CreateAgent(name, mViewportModule, Vector3(), Quaternion(), false).Get();
        mpAgent = agent;
        Ptr<Agent> held(agent);
        RenderObject_Viewport::AttachToAgent(held, mViewportModule);
        return agent->mpNode->GetObjData<RenderObject_Viewport>(Symbol());
    }
    static void Expect(const RenderViewport& rect, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
    {
        EXPECT_EQ(rect.mX, x);
        EXPECT_EQ(rect.mY, y);
        EXPECT_EQ(rect.mWidth, width);
        EXPECT_EQ(rect.mHeight, height);
    }

    Handle<PropertySet> mViewportModule;
    Agent* mpAgent = nullptr;
    uint32_t mSavedWidth = 0;
    uint32_t mSavedHeight = 0;
};

TEST_F(RenderObjectViewportTest, OneViewportPerAgentInItsScenesListWithTheModuleDefaults)
{
    RenderObject_Viewport* viewport = MakeViewport("pip");
    ASSERT_NE(viewport, nullptr);
    Ptr<Agent> held(mpAgent);
    // A second attach to the same agent must add nothing, so the list below still holds one entry.
    RenderObject_Viewport::AttachToAgent(held, mViewportModule);
    EXPECT_EQ(mScene->GetViewports(), std::vector<RenderObject_Viewport*>{viewport});
    EXPECT_STREQ(viewport->mCamera.c_str(), "cam_default");
    EXPECT_TRUE(viewport->mbViewportRelative);
    EXPECT_EQ(viewport->mViewportSize, Vector2(0.2f, 0.2f));

    RenderObject_Viewport* second = MakeViewport("pip2");
    EXPECT_EQ(mScene->GetViewports(), (std::vector<RenderObject_Viewport*>{viewport, second}));
    // mpAgent now names "pip2", so this drops the second viewport from the list; the pointer in
    // second is not used again.
    mpAgent->mpNode->ClearObjData();
    EXPECT_EQ(mScene->GetViewports(), std::vector<RenderObject_Viewport*>{viewport});
}

TEST_F(RenderObjectViewportTest, TheRectangleIsAFractionOfTheRenderViewportOrPixels)
{
    RenderObject_Viewport* viewport = MakeViewport("pip");
    RenderDevice::mBackBufferWidth = 1280;
    RenderDevice::mBackBufferHeight = 720;
    // The default size of 0.2 gives 0.2 * 1280 = 256 and 0.2 * 720 = 144.
    Expect(viewport->GetViewportRect(), 0, 0, 256, 144);

    RenderDevice::mBackBufferWidth = 800;
    RenderDevice::mBackBufferHeight = 600;
    SetKey(mpAgent, "Viewport Origin", Vector2(0.5f, 0.5f));
    SetKey(mpAgent, "Viewport Size", Vector2(0.25f, 0.25f));
    Expect(viewport->GetViewportRect(), 400, 300, 200, 150);
    // Letterboxed to 2:1, the picture is 800 x 400 from row 100.
    RenderDevice::SetForcedAspectRatio(2.0f);
    RenderDevice::SetForceAspectRatio(true);
    // The bars take (600 - 400) / 2 = 100 rows, so y = 100 + 0.5 * 400 = 300 as before, while the
    // height shrinks to 0.25 * 400 = 100.
    Expect(viewport->GetViewportRect(), 400, 300, 200, 100);
    RenderDevice::SetForceAspectRatio(false);

    SetKey(mpAgent, "Viewport Relative", false);
    SetKey(mpAgent, "Viewport Origin", Vector2(10.9f, 20.9f));
    SetKey(mpAgent, "Viewport Size", Vector2(64.5f, 48.5f));
    // Pixel values are cut, not rounded: 10.9 gives 10 and 20.9 gives 20.
    Expect(viewport->GetViewportRect(), 10, 20, 64, 48);
}

TEST_F(RenderObjectViewportTest, OnlyANamedAgentWithACameraIsSeenThrough)
{
    RenderObject_Viewport* viewport = MakeViewport("pip");
    SetKey(mpAgent, "Viewport Camera", String("nobody"));
    viewport->CollectRenderItems(~0u);
    // A camera name that matches no agent yields no items, yet the name stays stored as it was
    // set.
    EXPECT_EQ(viewport->GetRenderItemLists().CountItems(~0u), 0);
    EXPECT_STREQ(viewport->mCamera.c_str(), "nobody");
}

} // namespace
