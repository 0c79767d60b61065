// What a scene contributes to a frame: its render objects in layer order,
// hidden agents' objects skipped, preparation once (at once when
// preloadable, with its console line), the frame values taken from the
// scene or from the camera whose effect is on, the camera's matrices, and
// the item lists filled, sorted once and emptied after the frame.
#include "CameraTestSupport.h"
#include "core/LinearHeap.h"
#include "render/Z4RenderInst.h"

#include <cstring>
#include <functional>

namespace {

// Follows a frame through a scene using fake render objects, which record each request and put one
// item on every list named by the pass flags. The scene picks the objects to draw, passes on the
// camera and flags, sorts the lists and publishes the frame values, and the tests read the results
// back from the objects, the lists and the shared SceneFrameParams. Items come from the frame
// arena, and the frame values are shared by all scenes, so the fixture resets both after each
// test. AfterRenderAll ends a frame and empties the lists.
struct FakeObject : RenderObjectInterface {
    FakeObject(Agent* agent, int32_t layer) : mpAgent(agent), mLayer(layer) {}
    Agent* GetAgent() const override { return mpAgent; }
    int32_t GetRenderLayer() const override { return mLayer; }
    void PrepareToRender() override { ++mPrepared; }
    void Render(const RenderRequest& request) override
    {
        // Recorded before the callback runs, so the request is kept even when the callback changes
        // the scene's objects.
        mRequests.push_back(request);
        if (mOnRender)
            mOnRender();
        // One item on every list the pass flags name.
        for (int list = 0; list < RenderItemLists::kListCount; ++list) {
            // Bit n of the flags stands for list n: 0x9 is binary 1001 and fills lists 0 and 3,
            // 0x4 fills list 2.
            if (((request.mPassFlags >> list) & 1u) == 0)
                continue;
            // The arena owns the item, so nothing here frees it; it lasts until the arena is
            // reset.
            Z4RenderInst* item = GetRenderFrameArena().New<Z4RenderInst>();
            // SortedOwners casts this back to a FakeObject, so it may only be used on lists filled
            // by these objects.
            item->mpObject = this;
            request.mpLists->AddItem(list, item);
        }
    }

    Agent* mpAgent;
    int32_t mLayer;
    int mPrepared = 0;
    std::vector<RenderRequest> mRequests;
    std::function<void()> mOnRender;
};

// The owners of a sorted list's items, in drawing order.
std::vector<FakeObject*> SortedOwners(const RenderItemLists& lists, int list)
{
    std::vector<FakeObject*> owners;
    Z4RenderInst* const* sorted = lists.GetSorted(list);
    // The sorted array carries no count; its end is marked by the address of the lists' own
    // terminator item. A list that was not sorted is null and gives an empty result.
    for (int i = 0; sorted != nullptr && sorted[i] != &lists.GetTerminator(); ++i)
        owners.push_back(static_cast<FakeObject*>(sorted[i]->mpObject));
    return owners;
}

class SceneRenderTest : public CameraTest::Fixture {
protected:
    void TearDown() override
    {
        // The scene keeps plain pointers, so each object leaves the scene before mObjects destroys
        // it, and both happen while the scene still exists.
        for (auto& object : mObjects)
            mScene->RemoveRenderObject(object.get());
        mObjects.clear();
        SceneFrameParams::Get() = SceneFrameParams();
        CameraTest::Fixture::TearDown();
        // Comes last, after the scene's teardown, since the scene's lists may still point to items
        // in the arena.
        GetRenderFrameArena().Reset();
    }
    FakeObject* Add(Agent* agent, int32_t layer)
    {
        mObjects.push_back(std::make_unique<FakeObject>(agent, layer));
        mScene->AddRenderObject(mObjects.back().get());
        return mObjects.back().get();
    }
    std::vector<FakeObject*> Order() const
    {
        std::vector<FakeObject*> out;
        const LinkedList<RenderObjectInterface, 0>& list = mScene->GetRenderObjects();
        for (RenderObjectInterface* o = list.GetHead(); o != nullptr; o = list.GetNext(o))
            out.push_back(static_cast<FakeObject*>(o));
        return out;
    }

    std::vector<std::unique_ptr<FakeObject>> mObjects;
};

TEST_F(SceneRenderTest, ObjectsAreKeptInLayerOrderAndHiddenOnesAreSkipped)
{
    Ptr<Agent> shown = mScene->CreateAgent("shown", mPlain, Vector3(), Quaternion(), false);
    Ptr<Agent> hidden = mScene->CreateAgent("hidden", mPlain, Vector3(), Quaternion(), false);
    FakeObject* two = Add(shown.Get(), 2);
    FakeObject* zero = Add(shown.Get(), 0);
    FakeObject* firstOne = Add(hidden.Get(), 1);
    FakeObject* secondOne = Add(nullptr, 1);
    // Added with layers 2, 0, 1 and 1: the list is ordered by layer, and the two objects in layer
    // 1 keep the order in which they were added.
    EXPECT_EQ(Order(), (std::vector<FakeObject*>{zero, firstOne, secondOne, two}));

    hidden->SetHidden(true);
    // Clears the mark so that the first call prepares the objects; the second finds the mark set
    // and does nothing, which leaves each count at 1.
    mScene->mbPreparedToRender = false;
    mScene->PrepareToRender();
    mScene->PrepareToRender();
    EXPECT_EQ(zero->mPrepared, 1);
    EXPECT_EQ(secondOne->mPrepared, 1);
    EXPECT_EQ(firstOne->mPrepared, 0);

    Camera* camera = MakeCamera("cam");
    mScene->Render(camera, nullptr, 0x9);
    EXPECT_EQ(firstOne->mRequests.size(), 0u);
    ASSERT_EQ(zero->mRequests.size(), 1u);
    EXPECT_EQ(zero->mRequests[0].mpCamera, camera);
    EXPECT_EQ(zero->mRequests[0].mPassFlags, 0x9u);
    EXPECT_FALSE(zero->mRequests[0].mbViewport);
    RenderItemLists& lists = mScene->GetRenderItemLists();
    // Three objects are drawn, the hidden agent's being left out, and each puts an item on two
    // lists: 3 * 2 = 6.
    EXPECT_EQ(lists.CountItems(0x9), 6);
    // List 3 is sorted by the objects' layers.
    EXPECT_EQ(SortedOwners(lists, 3), (std::vector<FakeObject*>{zero, secondOne, two}));
    EXPECT_EQ(SortedOwners(lists, 0).size(), 3u);
    EXPECT_EQ(lists.GetSorted(1), nullptr) << "lists outside the flags are not sorted";

    // Without a camera nothing is drawn; a hidden scene publishes nothing.
    mScene->Render(nullptr, nullptr, 0x9);
    EXPECT_EQ(zero->mRequests.size(), 1u);
    // Ends the frame: the six items and the sorted arrays are gone before the hidden scene is
    // tried.
    Scene::AfterRenderAll();
    EXPECT_EQ(lists.CountItems(0x9), 0);
    EXPECT_EQ(lists.GetSorted(3), nullptr);
    mScene->SetHidden(true);
    // A value the frame parameters don't have yet, so it would show at once if the hidden scene
    // published its settings.
    mScene->m2DShadowBIntensity = 0.25f;
    mScene->Render(camera, nullptr, 0x9);
    EXPECT_EQ(SceneFrameParams::Get().m2DShadowBackgroundIntensity, 0.0f);
    EXPECT_EQ(zero->mRequests.size(), 1u);
}

// An object's drawing that removes a later object and adds one goes on
// along the changed list: the removed one is not drawn (it is gone), the
// added one is, and the next frame draws the list as it now stands.
TEST_F(SceneRenderTest, ADrawingThatChangesTheObjectsGoesOnAlongTheChangedList)
{
    Camera* camera = MakeCamera("cam");
    FakeObject* first = Add(nullptr, 0);
    FakeObject* second = Add(nullptr, 0);
    FakeObject* removed = Add(nullptr, 0);
    FakeObject* last = Add(nullptr, 2);
    FakeObject* added = nullptr;
    second->mOnRender = [&] {
        // The callback runs again in the second frame, where the removed object no longer exists,
        // so it acts only once.
        if (added != nullptr)
            return;
        // Removed from the scene before it is destroyed. Index 2 below is the third object added,
        // which is the same one.
        mScene->RemoveRenderObject(removed);
        mObjects.erase(mObjects.begin() + 2);
        // Layer 1 puts the new object after second and before last, so the walk going on in this
        // frame still comes to it.
        added = Add(nullptr, 1);
    };
    mScene->Render(camera, nullptr, 0x8);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Order(), (std::vector<FakeObject*>{first, second, added, last}));
    for (FakeObject* object : {first, second, added, last})
        EXPECT_EQ(object->mRequests.size(), 1u);
    Scene::AfterRenderAll();

    mScene->Render(camera, nullptr, 0x8);
    // Two requests in two frames, for the added object as well: it was drawn in the frame that
    // added it.
    for (FakeObject* object : {first, second, added, last})
        EXPECT_EQ(object->mRequests.size(), 2u);
}

TEST_F(SceneRenderTest, PreloadingPreparesAtOnceWithItsLine)
{
    Ptr<Agent> agent = mScene->CreateAgent("thing", mPlain, Vector3(), Quaternion(), false);
    FakeObject* object = Add(agent.Get(), 0);
    MetaTest::ConsoleCapture capture;
    mScene->mbPreloadable = false;
    // With the scene not preloadable, this must neither prepare the object nor print its line.
    mScene->Preload();
    EXPECT_EQ(object->mPrepared, 0);
    EXPECT_TRUE(capture.Texts().empty());
    mScene->mbPreloadable = true;
    mScene->Preload();
    EXPECT_EQ(object->mPrepared, 1);
    ASSERT_EQ(capture.Captured().size(), 1u);
    EXPECT_EQ(capture.Captured()[0].mText,
              "Preloading Scene 'set.scene' on frame " + std::to_string(ObjCacheMgr::GetUpdateFrame()) + "...");
    EXPECT_EQ(capture.Captured()[0].mLevel, 2);
    // Preload has already marked the scene as prepared, so the usual preparation has nothing left
    // to do.
    mScene->PrepareToRender();
    EXPECT_EQ(object->mPrepared, 1) << "already prepared";
}

TEST_F(SceneRenderTest, FrameValuesComeFromTheSceneOrFromTheCamerasEffects)
{
    Agent* agent = MakeCameraAgent("cam");
    Camera* camera = CameraOf(agent);
    // These differ from what the camera supplies later, for example green against red and 0.3
    // against 0.5, so each check tells which of the two was used.
    mScene->mFXColor = Color(0, 1, 0, 1);
    mScene->mFXColorOpacity = 0.3f;
    mScene->mFXLevelsWhite = 0.8f;
    mScene->m2DShadowCIntensity = 0.6f;
    mScene->mbHDRLightmapsEnabled = true;
    // A reference to the shared values, so each Render below is seen through it without fetching
    // them again.
    const SceneFrameParams& params = SceneFrameParams::Get();

    // After effects off: only the shadow and light-map values.
    mScene->Render(camera, nullptr, 1);
    EXPECT_EQ(params.m2DShadowContourIntensity, 0.6f);
    EXPECT_TRUE(params.mbHDRLightmapsEnabled);
    // The scene's 0.3 is held back while its after effects are off.
    EXPECT_EQ(params.mFXColorOpacity, 0.0f);

    mScene->mbAfterEffectEnabled = true;
    mScene->mbFXCartoonEnabled = true;
    mScene->Render(camera, nullptr, 1);
    EXPECT_EQ(params.mFXColor, Color(0, 1, 0, 1));
    EXPECT_EQ(params.mFXColorOpacity, 0.3f);
    EXPECT_EQ(params.mFXLevelsWhite, 0.8f);
    EXPECT_EQ(params.mFXRadialBlurScale, 0.5f) << "the neutral radial blur";
    EXPECT_EQ(params.mFXMotionBlurAmount, 0.0f);
    EXPECT_TRUE(params.mbFXCartoonEnabled);

    // Each effect has its own switch on the camera; once on, the camera's values take the place of
    // the scene's. The levels white, for one, goes from 0.8 to 1.0.
    SetKey(agent, "FX Color Enabled", true);
    SetKey(agent, "FX Levels Enabled", true);
    SetKey(agent, "FX Radial Blur Enabled", true);
    SetKey(agent, "FX Motion Blur Enabled", true);
    SetKey(agent, "FX Motion Blur Intensity", 0.7f);
    mScene->Render(camera, nullptr, 1);
    EXPECT_EQ(params.mFXColor, Color(1, 0, 0, 1));
    EXPECT_EQ(params.mFXColorOpacity, 0.5f);
    EXPECT_EQ(params.mFXLevelsWhite, 1.0f);
    EXPECT_EQ(params.mFXRadialBlurScale, 1.0f);
    EXPECT_EQ(params.mFXRadialBlurTint, Color(1, 0, 0, 1));
    EXPECT_EQ(params.mFXMotionBlurAmount, 0.7f);

    // The camera's matrices go with the frame.
    EXPECT_TRUE(params.mbHasCamera);
    EXPECT_EQ(std::memcmp(params.mView.mEntries, camera->GetViewMatrix().mEntries, sizeof(Matrix4)), 0);
    EXPECT_EQ(std::memcmp(params.mProjection.mEntries, camera->GetProjectionMatrix().mEntries, sizeof(Matrix4)), 0);
    // Frame values are published even with no camera. Those the camera had supplied must not
    // linger from the frame before, so the colour goes back to green.
    mScene->Render(nullptr, nullptr, 1);
    EXPECT_FALSE(params.mbHasCamera);
    EXPECT_EQ(params.mFXColor, Color(0, 1, 0, 1)) << "the scene's own without a camera";
}

TEST_F(SceneRenderTest, ShadowObjectsDrawIntoTheScenesListsOnce)
{
    Ptr<Agent> shown = mScene->CreateAgent("shown", mPlain, Vector3(), Quaternion(), false);
    Ptr<Agent> hidden = mScene->CreateAgent("hidden", mPlain, Vector3(), Quaternion(), false);
    hidden->SetHidden(true);
    // These are never added to the scene; the shadow pass is handed its objects by the caller and
    // doesn't take them from the scene's list.
    FakeObject a(shown.Get(), 0), b(hidden.Get(), 0), c(shown.Get(), 0);
    Camera* light = MakeCamera("light");
    mScene->RenderObjectsForShadow({&a, &b, &c}, light, nullptr, 0x4);
    // The hidden agent's object is skipped here too, which leaves one request each for a and c.
    EXPECT_EQ(a.mRequests.size() + b.mRequests.size() + c.mRequests.size(), 2u);
    // List 2 is already sorted when the call returns, with no Render of the scene in between.
    EXPECT_EQ(SortedOwners(mScene->GetRenderItemLists(), 2), (std::vector<FakeObject*>{&a, &c}));
    // With no camera given the call draws nothing, so a stays at the one request from before.
    mScene->RenderObjectForShadow(&a, nullptr, nullptr, 0x4);
    EXPECT_EQ(a.mRequests.size(), 1u) << "no target, no drawing";
    mScene->RenderObjectForShadow(&a, light, nullptr, 0x4);
    EXPECT_EQ(a.mRequests.size(), 2u);
    EXPECT_EQ(a.mRequests[1].mpCamera, light);
}

} // namespace
