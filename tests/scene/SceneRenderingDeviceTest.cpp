// Scenes drawn on the recording device through the demo's "Text" effect:
// the camera a scene is seen through reaches the vertex constants of its
// objects' draws, and a camera change reaches them on the next frame; the
// scenes without after effects are drawn straight into the back buffer, the
// first one clearing it.
#include "CameraTestSupport.h"
#include "render/RenderDeviceSupport.h"
#include "render/ParameterRecordingEffect.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "render/RenderFullScreen.h"
#include "render/RenderObjectInterface.h"
#include "render/RenderPassTree.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectManager.h"
#include "render/Z4EffectMatricesInterface.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4HlslEffect_D3D.h"
#include "render/Z4RenderInst.h"
#include "render/RenderTargetCache.h"
#include "render/RenderTargetPool.h"
#include "render/SceneRenderState.h"
#include "core/LinearHeap.h"
#include "scene/SceneRendering.h"

#include <algorithm>
#include <cmath>
#include <sstream>

using RenderTest::Only;

namespace {

// One item on list 3 drawing the unit quad with the Text effect, placed by
// the matrices of the camera it is drawn with.
class MatricesObject : public RenderObjectInterface {
public:
    MatricesObject(Agent* agent, Z4EffectBinary* binary) : mpOwner(agent), mpBinary(binary) {}
    Agent* GetAgent() const override { return mpOwner; }
    void PrepareToRender() override {}
    void Render(const RenderRequest& request) override
    {
        // The item, its matrices and its draw call are members rather than locals because the list
        // receives a pointer to the item, which in turn points at the other two. They must stay
        // alive until the frame is drawn, so each call resets them to defaults in place.
        mMatrices = Z4EffectMatricesInterface();
        mMatrices.mpCamera = request.mpCamera;
        mMatrices.GetStateKey();
        mItem = Z4RenderInst();
        mItem.mpObject = this;
        mItem.mpMatrices = &mMatrices;
        // A set mpEffect wins. Otherwise the variant comes from the Text binary, keyed by the
        // item's variance, which is asked for once the object and matrices are in the item.
        mItem.mpEffect = mpEffect != nullptr ? mpEffect : mpBinary->GetEffect(mItem.GetVariance());
        mItem.mpVertexArray = sUnitQuad;
        mFan = Z4DrawCall();
        // Two triangles in a fan cover the quad's four corners. The tests look for this count in
        // the trace as "start=0 count=2", so a change here has to be carried into them.
        mFan.mCount = 2;
        mFan.mPrimitiveType = uint16_t(Gfx::PrimitiveType::TriangleFan);
        mItem.mpDrawCalls = &mFan;
        request.mpLists->AddItem(mList, &mItem);
        ++mRendered;
    }

    int mRendered = 0;
    // List 3 belongs to the main scene pass. The depth pre-pass test moves one object to list 0,
    // the list that pass draws.
    int mList = 3;
    // Drawn with this effect instead of the Text effect when set.
    Z4Effect* mpEffect = nullptr;

private:
    Agent* mpOwner;
    Z4EffectBinary* mpBinary;
    Z4EffectMatricesInterface mMatrices;
    Z4RenderInst mItem;
    Z4DrawCall mFan;
};

class SceneRenderingDeviceTest : public CameraTest::Fixture {
protected:
    void SetUp() override
    {
        CameraTest::Fixture::SetUp();
        // The recording device has to be in place before RenderDevice::Initialize runs further
        // down, and the preferences and file system are set up in between. If a fatal assertion in
        // SetUp fails, the test body is skipped but TearDown still runs.
        mpControl = RenderTest::UseRecordingDevice();
        const bool yes = true;
        const Vector2 size(320.0f, 180.0f);
        // The preferences callback captures nothing, so it reaches this fixture's property set
        // through a static pointer. TearDown nulls the pointer because the set dies with the
        // fixture.
        sPrefs = &mPrefs;
        mPrefs.SetKeyValue<bool>(Symbol("Windowed"), &yes, true);
        mPrefs.SetKeyValue<Vector2>(Symbol("Window Size"), &size, true);
        // The engine settings are global, so they are copied here and restored in TearDown. The
        // tests start from a default engine with just the two callbacks below, one of them giving
        // a constant step of a thirtieth of a second.
        mSavedEngine = RenderEngine::Get();
        RenderEngine::Get() = RenderEngine();
        RenderEngine::Get().mpGetPreferences = [] { return sPrefs; };
        RenderEngine::Get().mpGetFrameTime = [] { return 1.0f / 30.0f; };

        DirectoryWin32::ResetSymbolCache();
        mFileSys = std::make_unique<FileSysBase>();
        mData = std::make_unique<DirectoryWin32>(String(ENGINE_DEMO_PACK "/Effects"), true);
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
        mFileSys->SetCurrentDirectory(mData.get());

        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        ResetSceneRenderingForTests();
        mText = Z4EffectManager::GetEffectBinary(eEffectText, 0);
        ASSERT_NE(mText.Get(), nullptr);
    }
    void TearDown() override
    {
        // Each leaves its scene.
        mObjects.clear();
        // The objects hold plain pointers to this binary, so they are destroyed before the handle
        // is cleared, and the handle is cleared before the device is reset. The base fixture,
        // whose scene the objects were attached to, comes down later still.
        mText.Clear();
        RenderDevice::ResetForTests();
        Gfx::SetDriverOverride(nullptr);
        RenderEngine::Get() = mSavedEngine;
        ResetSceneRenderingForTests();
        SceneFrameParams::Get() = SceneFrameParams();
        CameraTest::Fixture::TearDown();
        mData.reset();
        mFileSys.reset();
        sPrefs = nullptr;
    }

    MatricesObject* AddObject(Scene& scene)
    {
        // The name is numbered by the objects made so far, giving "thing0", "thing1" and so on.
        // Objects taken out of a scene stay in mObjects until TearDown, so a number is not used
        // twice within a test.
        Ptr<Agent> agent = scene.CreateAgent(("thing" + std::to_string(mObjects.size())).c_str(), mPlain, Vector3(),
                                             Quaternion(), false);
        // The fixture owns the object and callers get a plain pointer. That pointer survives
        // growth of the vector, because each object has its own allocation and only the owning
        // pointers move.
        mObjects.push_back(std::make_unique<MatricesObject>(agent.Get(), mText.Get()));
        mObjects.back()->mpScene = &scene;
        scene.AddRenderObject(mObjects.back().get());
        return mObjects.back().get();
    }

    // One frame as the render frame draws it; the trace lines it made.
    std::vector<std::string> Frame()
    {
        // The trace keeps growing over the whole test, so the frame's lines are those added after
        // this mark. With 100 lines before and 140 after, the last 40 are returned, as copies that
        // later frames cannot change.
        const size_t mark = Trace().size();
        EXPECT_TRUE(RenderDevice::BeginScene());
        EXPECT_TRUE(RenderScenes());
        RenderDevice::EndScene();
        Scene::AfterRenderAll();
        return std::vector<std::string>(Trace().begin() + ptrdiff_t(mark), Trace().end());
    }

    const std::vector<std::string>& Trace() const { return mpControl->mTrace.Lines(); }

    // The first four vertex registers of the frame's last upload to c0.
    static std::vector<float> Registers0To3(const std::vector<std::string>& lines)
    {
        std::vector<float> values;
        for (const std::string& line : lines) {
            // The prefix contains the start register, so an upload that begins at register 4, for
            // example, does not match even though it goes to vertex constants too.
            const std::string prefix = "SetVertexShaderConstantF 0 [";
            if (line.rfind(prefix, 0) != 0)
                continue;
            // Clearing on each match makes the last upload win over earlier ones in the frame.
            values.clear();
            std::istringstream in(line.substr(prefix.size()));
            float value = 0.0f;
            // Four registers of four floats make 16 values. Reading also ends at the first text
            // that is not a number, so a shorter upload gives fewer values, and a frame with no
            // upload to register 0 gives an empty vector. Both then fail the size check in
            // ExpectNear.
            while (values.size() < 16 && in >> value)
                values.push_back(value);
        }
        return values;
    }

    // World (identity) × view × projection of the camera, row after row.
    static std::vector<float> ExpectedMatrix(Camera* camera)
    {
        // The view matrix stands on the left and the projection is multiplied in from the right.
        // The world matrix is left out because MatricesObject sets nothing but the camera in its
        // matrices.
        Matrix4 product = camera->GetViewMatrix();
        product *= camera->GetProjectionMatrix();
        return std::vector<float>(product.mEntries, product.mEntries + 16);
    }

    static void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected)
    {
        // The size check is fatal to this helper, which keeps the loop from reading past the
        // shorter vector. The tolerance has a fixed and a relative part: an expected value of 20
        // may be off by 0.0001 + 0.0002 = 0.0003.
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-4f + 1e-5f * std::fabs(expected[i])) << "entry " << i;
    }

    std::shared_ptr<Gfx::RecordingControl> mpControl;
    PropertySet mPrefs;
    RenderEngine mSavedEngine;
    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mData;
    Handle<Z4EffectBinary> mText;
    std::vector<std::unique_ptr<MatricesObject>> mObjects;
    static inline PropertySet* sPrefs = nullptr;
};

TEST_F(SceneRenderingDeviceTest, TheCamerasViewAndProjectionReachTheDrawAndFollowACameraChange)
{
    for (bool afterEffects : {false, true}) {
        SCOPED_TRACE(afterEffects ? "after effects" : "direct");
        mScene->mbAfterEffectEnabled = afterEffects;
        MatricesObject* object = AddObject(*mScene);
        // The camera names differ between the two rounds because both rounds run in the same
        // scene. The far camera differs from this one in position and also in heading, by one
        // radian.
        Camera* near = MakeCamera(afterEffects ? "nearAE" : "near", Vector3(0.0f, 1.0f, -5.0f));
        Quaternion turned;
        turned.SetEuler(0.0f, 1.0f, 0.0f);
        Camera* far = MakeCamera(afterEffects ? "farAE" : "far", Vector3(3.0f, 2.0f, -20.0f), turned);
        mScene->PushCamera(near);

        std::vector<std::string> lines = Frame();
        EXPECT_EQ(Only(lines, {"DrawPrimitive TriangleFan start=0 count=2"}).size(), 1u);
        ExpectNear(Registers0To3(lines), ExpectedMatrix(near));

        mScene->PushCamera(far);
        lines = Frame();
        ExpectNear(Registers0To3(lines), ExpectedMatrix(far));
        // Without this check the comparison above could pass on stale constants, if both cameras
        // happened to give the same matrix.
        EXPECT_NE(ExpectedMatrix(far), ExpectedMatrix(near));
        EXPECT_EQ(object->mRendered, 2);
        // The next round must begin without this round's cameras and object, or its frame would
        // draw two fans instead of one. The object itself lives on in mObjects, so its scene
        // pointer is cleared by hand, just as AddObject set it by hand.
        mScene->PopCameraAll(far);
        mScene->PopCameraAll(near);
        mScene->RemoveRenderObject(object);
        object->mpScene = nullptr;
    }
}

TEST_F(SceneRenderingDeviceTest, ScenesWithoutAfterEffectsDrawStraightAndOnlyTheFirstClears)
{
    Scene* second = MakeScene("second.scene");
    second->AddAgent("second.scene", mPlain);
    second->Initialize();
    AddObject(*mScene);
    AddObject(*second);
    mScene->PushCamera(MakeCamera("one"));
    second->PushCamera(MakeCamera("two"));

    const std::vector<std::string> lines = Frame();
    EXPECT_EQ(Only(lines, {"DrawPrimitive TriangleFan start=0 count=2"}).size(), 2u);
    // The first scene clears colour and depth; the second draws over it.
    size_t colourClears = 0;
    // Clears of depth alone also pass the filter, so the lines are narrowed to those starting with
    // "Clear target". Calling rfind with position 0 is a starts-with test.
    for (const std::string& line : Only(lines, {"Clear"}))
        colourClears += line.rfind("Clear target", 0) == 0 ? 1 : 0;
    EXPECT_EQ(colourClears, 1u);
}

TEST_F(SceneRenderingDeviceTest, NoVisibleSceneDrawsNothing)
{
    AddObject(*mScene);
    mScene->PushCamera(MakeCamera("cam"));
    // The object and camera are set up as for a visible scene, so hiding is the one reason for the
    // empty frame. Frame still expects RenderScenes to return true, and the motion-blur hold goes
    // to its full ten frames.
    mScene->SetHidden(true);
    const std::vector<std::string> lines = Frame();
    EXPECT_TRUE(Only(lines, {"DrawPrimitive", "DrawIndexedPrimitive"}).empty());
    EXPECT_EQ(GetMotionBlurHoldCounter(), 10);
}

// The depth pre-pass writes its colour, the linear depth, only in a frame in
// which something can read it: an after effect, or an item whose effect
// takes the linear depth map. Otherwise its draws go with colour writes off
// and it neither clears the slot's colour nor marks the slot drawn; the
// depth the main pass tests against is cleared and drawn either way.
TEST_F(SceneRenderingDeviceTest, TheDepthPrePassWritesColourOnlyInAFrameThatReadsIt)
{
    mScene->mbAfterEffectEnabled = true;
    mScene->PushCamera(MakeCamera("cam"));
    MatricesObject* depth = AddObject(*mScene);
    // This is the one item on list 0, so the pre-pass makes a single draw. The checks below depend
    // on that when they take the second draw of the frame as the start of the main pass.
    depth->mList = 0;
    AddObject(*mScene);
    MatricesObject* reading = AddObject(*mScene);
    // An effect that reads the linear depth map and no other parameter.
    RenderTest::ParameterRecordingEffect reader;
    reader.mUsedParameters = Z4EffectParameterSet();
    reader.mUsedParameters.Set(eParamLinearDepthMap);
    Z4EffectTypes::SetTechniqueProbe([](int32_t) { return true; });
    Z4EffectTypes::SetQualityLevel(9);
    struct Case {
        const char* mName;
        bool mbReaderItem;
        bool mbAfterEffects; // glow runs at the full level
        bool mbColour;
    } const kCases[] = {
        {"nothing reads it", false, false, false},
        {"an item reads it", true, false, true},
        {"the after effects run", false, true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        reading->mpEffect = c.mbReaderItem ? &reader : nullptr;
        RenderDevice::mbAfterEffectsEnabled = c.mbAfterEffects;
        // Slot 23 is the pre-pass's target. Its flag is cleared before each frame so that a true
        // value left by the preceding case cannot be mistaken for this one's result.
        RenderTargetCache::Get().GetEntry(23).mbRendered = false;
        // The filtered lines keep their trace order, so a position relative to the first two draws
        // tells which pass a state change or clear belongs to.
        const std::vector<std::string> states =
            Only(Frame(), {"SetRenderState ColorWriteEnable", "Clear target", "Draw"});
        // The pre-pass draws first, the main pass second.
        const auto isDraw = [](const std::string& line) { return line.rfind("Draw", 0) == 0; };
        const auto first = std::find_if(states.begin(), states.end(), isDraw);
        ASSERT_NE(first, states.end());
        const auto second = std::find_if(first + 1, states.end(), isDraw);
        ASSERT_NE(second, states.end());
        // The search stops at the first draw and returns that position when nothing matches, so a
        // result other than first means that a colour clear came before the pre-pass drew.
        const bool colourCleared = std::find_if(states.begin(), first, [](const std::string& line) {
                                       return line.rfind("Clear target", 0) == 0;
                                   }) != first;
        EXPECT_EQ(colourCleared, c.mbColour);
        const bool off = std::find(states.begin(), first, "SetRenderState ColorWriteEnable 0") != first;
        EXPECT_EQ(off, !c.mbColour);
        EXPECT_EQ(RenderTargetCache::Get().GetEntry(23).mbRendered, c.mbColour);
        // Colour writes are back for the main pass.
        if (off) {
            EXPECT_NE(std::find_if(first, second,
                                   [](const std::string& line) {
                                       return line.rfind("SetRenderState ColorWriteEnable", 0) == 0 &&
                                              line != "SetRenderState ColorWriteEnable 0";
                                   }),
                      second);
        }
    }
    // The reader effect is local to this test while the object lives until TearDown, so the
    // pointer must be dropped here. The switches below are shared by the whole process and are put
    // back for the tests that follow.
    reading->mpEffect = nullptr;
    RenderDevice::mbAfterEffectsEnabled = true;
    Z4EffectTypes::SetQualityLevel(9);
    Z4EffectTypes::SetTechniqueProbe(nullptr);
    ClearFrameFeatures();
}

// One item without effect on every list; drawing one calls back with the
// list's index.
class ListRecorder : public RenderObjectInterface {
public:
    void PrepareToRender() override {}
    // The calls arrive in drawing order, so comparing mDrawn with an expected vector checks the
    // order of the lists as well as which ones were drawn.
    void NotifyHook(int32_t list) override { mDrawn.push_back(list); }
    void Fill(RenderItemLists& lists)
    {
        for (int32_t list = 0; list < RenderItemLists::kListCount; ++list) {
            // Each list gets an item of its own because the lists keep pointers into this array.
            // The recorder must therefore outlive their contents.
            mItems[list] = Z4RenderInst();
            mItems[list].mpObject = this;
            lists.AddItem(list, &mItems[list]);
        }
        lists.SortLists(0x7FFFFFF);
    }

    std::vector<int32_t> mDrawn;

private:
    Z4RenderInst mItems[RenderItemLists::kListCount];
};

TEST_F(SceneRenderingDeviceTest, EachPassKindDrawsItsListsIntoItsSlot)
{
    struct Case {
        const char* mName;
        int32_t mKind;
        int32_t mQualityLevel; // 9: full, outline mode 0; 4: outline mode 2
        // The velocity rows show that this camera setting opens the pass, not the frame feature:
        // with the feature on and the setting off nothing is drawn, while the reverse draws lists
        // 4 and 5.
        bool mbCartoon, mbMotionBlurCamera, mbSortedAlpha;
        uint32_t mFeatures;
        std::vector<int32_t> mLists;
        int32_t mSlot; // rendered flag set; -1 none
    } const kCases[] = {
        {"toon off", 0, 9, false, false, false, 0, {}, -1},
        {"toon", 0, 9, true, false, false, 0, {23}, 19},
        {"toon, outline mode 2", 0, 4, true, false, false, 0, {25, 26}, 19},
        {"depth", 1, 9, false, false, false, 0, {0}, 23},
        {"depth below full level: the back buffer", 1, 4, false, false, false, 0, {0}, -1},
        {"velocity without the camera's motion blur", 2, 9, false, false, false, eFrameFeatureMotionBlur, {}, -1},
        {"velocity, even while the feature is held off", 2, 9, false, true, false, 0, {4, 5}, 28},
        {"dynamic light map", 3, 9, false, false, false, 0, {1}, 26},
        {"scene", 4, 9, false, false, false, 0, {3, 9, 14}, 0},
        {"scene with the cartoon flag", 4, 9, true, false, false, 0, {3, 9, 14, 24}, 0},
        {"sorted alpha off", 5, 9, false, false, false, 0, {}, -1},
        {"sorted alpha", 5, 9, false, false, true, 0, {6, 7}, 22},
        {"2D shadow", 6, 9, false, false, false, eFrameFeature2DShadow, {19}, 7},
        {"glow", 7, 9, false, false, false, eFrameFeatureGlow, {8, 16, 17}, 6},
        // Dim selection and glow exclude each other.
        {"dim selection", 7, 9, false, false, false, eFrameFeatureDimSelection | eFrameFeatureGlow, {18}, 6},
        {"neither", 7, 9, false, false, false, 0, {}, -1},
        {"outline depth", 8, 9, true, false, false, 0, {22}, -1},
        {"outline depth in mode 2", 8, 4, true, false, false, 0, {}, -1},
        {"outline", 9, 9, true, false, false, 0, {21}, 21},
    };
    Agent* agent = MakeCameraAgent("cam");
    mScene->PushCamera(CameraOf(agent));
    mScene->mbAfterEffectEnabled = true;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        Z4EffectTypes::SetTechniqueProbe([](int32_t) { return true; });
        Z4EffectTypes::SetQualityLevel(c.mQualityLevel);
        SceneFrameParams::Get().mbFXCartoonEnabled = c.mbCartoon;
        SetKey(agent, "FX Motion Blur Enabled", c.mbMotionBlurCamera);
        mScene->mbSortedAlphaEnabled = c.mbSortedAlpha;
        ClearFrameFeatures();
        // Each set bit is switched on by itself: for a value of 5 the loop visits 1, 2 and 4 and
        // sets 1 and 4. A value of 0 never enters the loop. The test for a zero bit ends the loop
        // if the top bit is set, since shifting past it gives 0, which would compare as in range
        // forever.
        for (uint32_t bit = 1; bit != 0 && bit <= c.mFeatures; bit <<= 1)
            if ((c.mFeatures & bit) != 0)
                SetFrameFeature(bit, true);

        ListRecorder recorder;
        RenderItemLists& lists = mScene->GetRenderItemLists();
        recorder.Fill(lists);
        RenderTargetCache& cache = RenderTargetCache::Get();
        cache.BeginSlot0Chain();
        ASSERT_TRUE(RenderDevice::BeginScene());
        RenderScenePass(c.mKind, *mScene, nullptr, true, false, true);
        RenderDevice::EndScene();
        EXPECT_EQ(recorder.mDrawn, c.mLists);
        // Every slot is checked, so a pass that marks an extra target fails too. With an expected
        // slot of -1 no index matches, and all flags must be false.
        for (int32_t slot = 0; slot < RenderTargetCache::kSlotCount; ++slot)
            EXPECT_EQ(cache.GetEntry(slot).mbRendered, slot == c.mSlot) << "slot " << slot;
        cache.EndSlot0Chain();
        // The lists still point at the recorder's items, and the recorder dies at the end of this
        // iteration, so they are emptied first. The frame arena is reset after that, as each case
        // stands for a frame of its own.
        lists.Clear();
        GetRenderFrameArena().Reset();
    }
    Z4EffectTypes::SetQualityLevel(9);
    Z4EffectTypes::SetTechniqueProbe(nullptr);
    ClearFrameFeatures();
}

} // namespace
