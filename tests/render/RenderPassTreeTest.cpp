// The pass definitions and the trees built from a frame's requests: which
// producers each request pulls in, the inputs never built, what a missing
// producer leaves, and what the definitions and the frame state look like
// after they are made.
#include "FullScreenEffects.h"
#include "RenderDeviceSupport.h"

#include "core/LinearHeap.h"
#include "render/RenderPassTree.h"
#include "render/RenderTargetCache.h"
#include "render/RenderTargetPool.h"
#include "render/SceneRenderState.h"
#include "render/Z4EffectAEScreenSpaceInterface.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4HlslEffect_D3D.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "id(child,child)" from the root down.
std::string Shape(const RenderPassNode& node)
{
    std::string text = std::to_string(node.mpDefinition->mId);
    if (node.mChildren.empty())
        return text;
    text += "(";
    for (size_t i = 0; i < node.mChildren.size(); ++i) {
        if (i > 0)
            text += ',';
        text += Shape(*node.mChildren[i]);
    }
    return text + ")";
}

std::vector<std::string> MainShapes()
{
    std::vector<std::string> shapes;
    for (int32_t i = 0; i < GetMainPassTreeCount(); ++i)
        shapes.push_back(Shape(*GetMainPassTree(i)));
    return shapes;
}

class RenderPassTreeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CreatePassDefinitions()); }
    void TearDown() override { DestroyPassDefinitions(); }
};

TEST_F(RenderPassTreeTest, DefinitionsAreMadeInTableOrderAndProducersAreFoundByOutput)
{
    EXPECT_EQ(GetPassDefinitionCount(), 29);
    struct Case {
        int32_t mSlot;
        int32_t mProducer; // -1: none
    } const kCases[] = {
        {0, eEffectFX_Simple},        {1, eEffectFX_GaussianBlurX1},  {4, eEffectFX_GaussianBlurX4},
        {8, eEffectFX_2DShadowDiffMask}, {11, eEffectFX_ShadowMap0Blur}, {18, eEffectFX_ShadowMap7Blur},
        // The outline, not its blur, answers slot 20.
        {20, eEffectFX_Outline},      {24, eEffectFX_EdgeDetect},     {25, eEffectFX_EdgeLength},
        {23, -1},                     {30, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mSlot);
        Z4AfterEffect* producer = FindPassDefinitionByOutput(c.mSlot);
        EXPECT_EQ(producer != nullptr ? producer->mId : -1, c.mProducer);
    }
    Z4AfterEffect* antialias = FindPassDefinition(eEffectFX_Antialias);
    ASSERT_NE(antialias, nullptr);
    EXPECT_FALSE(antialias->mbPingPong);
    EXPECT_TRUE(antialias->mbWritesSlot0);
    EXPECT_EQ(antialias->mInputs, (std::vector<int32_t>{0, 25}));
    EXPECT_EQ(antialias->mLookupTechnique, Z4AfterEffect::kNoTechnique);
    Z4AfterEffect* blur = FindPassDefinition(eEffectFX_GaussianBlurX1);
    ASSERT_NE(blur, nullptr);
    EXPECT_TRUE(blur->mbPingPong);
    EXPECT_FALSE(blur->mbWritesSlot0);
    EXPECT_EQ(blur->mInputs, (std::vector<int32_t>{0, Z4AfterEffect::kNoSlot}));
}

TEST_F(RenderPassTreeTest, EachRequestBecomesATreeOfItsProducers)
{
    struct Case {
        int32_t mRequest;
        const char* mShape;
    } const kCases[] = {
        // Blur X1 is a child twice; it is drawn once (its rendered flag).
        {eEffectFX_DepthOfField, "30(33(32),32)"},
        {eEffectFX_Glow, "29(35(34(33(32))))"},
        {eEffectFX_2DShadowFinal, "28(27(34(33(32))))"},
        {eEffectFX_Antialias, "57(59(58))"},
        // Slot 20 is never built: the final outline runs on its own.
        {eEffectFX_FinalOutline, "46"},
        {eEffectFX_Outline, "45"},
        {eEffectFX_DimSelection, "31"},
        {eEffectFX_SortedAlpha, "56"},
        {eEffectFX_Color, "38"},
        {eEffectFX_ShadowMap3Blur, "22"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mRequest);
        ASSERT_TRUE(RequestPass(c.mRequest, false));
        EXPECT_FALSE(IsMainPassQueueEmpty());
        EXPECT_TRUE(BuildPassTrees());
        EXPECT_TRUE(IsMainPassQueueEmpty());
        EXPECT_EQ(MainShapes(), std::vector<std::string>{c.mShape});
        ClearPassTrees();
        EXPECT_EQ(GetMainPassTreeCount(), 0);
    }
}

TEST_F(RenderPassTreeTest, RequestsKeepTheirOrderAndNothingRequestedBuildsNothing)
{
    EXPECT_TRUE(BuildPassTrees());
    EXPECT_EQ(GetMainPassTreeCount(), 0);

    EXPECT_FALSE(RequestPass(eEffectSimple, false)) << "no definition of that id";
    ASSERT_TRUE(RequestPass(eEffectFX_Glow, false));
    ASSERT_TRUE(RequestPass(eEffectFX_Color, false));
    ASSERT_TRUE(RequestPass(eEffectFX_Levels, true)); // the second queue
    EXPECT_TRUE(FindPassDefinition(eEffectFX_Glow)->mbRequested);
    EXPECT_TRUE(BuildPassTrees());
    EXPECT_EQ(MainShapes(), (std::vector<std::string>{"29(35(34(33(32))))", "38"}));
    ClearPassTrees();
    EXPECT_FALSE(FindPassDefinition(eEffectFX_Glow)->mbRequested);

    // Two after-effect scenes can ask for more than ten: the rest is dropped.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(RequestPass(eEffectFX_Color, false));
    EXPECT_TRUE(BuildPassTrees());
    EXPECT_EQ(GetMainPassTreeCount(), kMaxPassTrees);
    EXPECT_TRUE(IsMainPassQueueEmpty());
}

TEST_F(RenderPassTreeTest, AMissingProducerStopsTheBuildAndKeepsTheTreesBuiltBefore)
{
    // Blur X4 replaced by a definition that writes nothing: glow has no
    // producer for slot 4.
    Z4AfterEffect* replaced = CreatePassDefinition(eEffectFX_GaussianBlurX4);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(GetPassDefinitionCount(), 29) << "replaced, not added";
    EXPECT_EQ(FindPassDefinitionByOutput(4), nullptr);

    ASSERT_TRUE(RequestPass(eEffectFX_Color, false));
    ASSERT_TRUE(RequestPass(eEffectFX_Glow, false));
    ASSERT_TRUE(RequestPass(eEffectFX_Levels, false));
    EXPECT_FALSE(BuildPassTrees());
    EXPECT_EQ(MainShapes(), std::vector<std::string>{"38"});
    EXPECT_FALSE(IsMainPassQueueEmpty()) << "the later request waits for the frame's end";
    bool writesSlot0 = true;
    EXPECT_FALSE(ExecuteMainPassTree(1, true, writesSlot0));
    EXPECT_FALSE(writesSlot0);
    ClearPassTrees();
    EXPECT_TRUE(IsMainPassQueueEmpty());
    EXPECT_EQ(GetMainPassTreeCount(), 0);
}

TEST_F(RenderPassTreeTest, MakingTheDefinitionsAgainEmptiesTheFrame)
{
    SetFrameFeature(eFrameFeatureGlow, true);
    SetFrameFeature(eFrameFeatureColorTint, true);
    ASSERT_TRUE(RequestPass(eEffectFX_Glow, false));
    ASSERT_TRUE(BuildPassTrees());
    ASSERT_TRUE(RequestPass(eEffectFX_Color, false));

    ASSERT_TRUE(CreatePassDefinitions());
    EXPECT_EQ(GetFrameFeatures(), 0u);
    EXPECT_EQ(GetMainPassTreeCount(), 0);
    EXPECT_TRUE(IsMainPassQueueEmpty());
    EXPECT_EQ(GetPassDefinitionCount(), 29);

    DestroyPassDefinitions();
    EXPECT_EQ(GetPassDefinitionCount(), 0);
    EXPECT_FALSE(RequestPass(eEffectFX_Color, false));
}

TEST(SceneRenderStateTest, FeatureBitsAndFrameValues)
{
    ClearFrameFeatures();
    SetFrameFeature(eFrameFeatureGlow, true);
    SetFrameFeature(eFrameFeatureMotionBlur, true);
    SetFrameFeature(eFrameFeatureLevels, false); // not set: unchanged
    EXPECT_EQ(GetFrameFeatures(), uint32_t(eFrameFeatureGlow | eFrameFeatureMotionBlur));
    EXPECT_TRUE(HasFrameFeature(eFrameFeatureLevels | eFrameFeatureGlow));
    EXPECT_FALSE(HasFrameFeature(eFrameFeatureLevels | eFrameFeatureDimSelection));
    SetFrameFeature(eFrameFeatureMotionBlur, false);
    EXPECT_EQ(GetFrameFeatures(), uint32_t(eFrameFeatureGlow));
    ClearFrameFeatures();

    // The screen-space effects read the values where they are stored.
    SetDepthOfFieldParams(40.0f, 2.0f, 5.0f, 1.5f);
    const float* dof = GetDepthOfFieldParams();
    EXPECT_EQ(dof, Z4ScreenSpaceFrame::Get().mDepthOfField);
    EXPECT_EQ(std::vector<float>(dof, dof + 4), (std::vector<float>{40.0f, 2.0f, 5.0f, 1.5f}));
    Z4ScreenSpaceFrame::Get() = Z4ScreenSpaceFrame();
    SetDimSelectionAmount(0.25f);
    EXPECT_EQ(GetDimSelectionAmount(), 0.25f);
    SetDimSelectionAmount(0.0f);
}

// ---- Execution on the recording device ---------------------------------------

// The pass-tree effects of fixtures/effects/passes.txt, one pass each but
// two for FX_Antialias, drawn on a 320 x 180 recording device.
class RenderPassTreeDrawTest : public RenderTest::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
        Z4HlslEffect_D3D::ResetSharedState();
        SetWindowed(320, 180);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        mpEffects = std::make_unique<RenderTest::FullScreenEffects>(std::string(), "passes.txt");
        ASSERT_EQ(GetPassDefinitionCount(), 29) << "made with the device";
    }
    void TearDown() override
    {
        ClearPassTrees();
        GetRenderFrameArena().Reset();
        RenderTargetPool::ReleaseAll();
        RenderDevice::Shutdown();
        mpEffects.reset();
        DeviceFixture::TearDown();
    }

    // Runs the requests as the frame does: one tree after the other, the
    // last into the back buffer, the intermediate slots let go after each.
    std::vector<std::string> Run(std::initializer_list<int32_t> requests)
    {
        for (int32_t id : requests)
            EXPECT_TRUE(RequestPass(id, false));
        RenderTargetCache& cache = RenderTargetCache::Get();
        cache.BeginSlot0Chain();
        EXPECT_TRUE(BuildPassTrees());
        const size_t mark = Trace().size();
        EXPECT_TRUE(RenderDevice::BeginScene());
        const int32_t count = GetMainPassTreeCount();
        for (int32_t i = 0; i < count; ++i) {
            bool writesSlot0 = false;
            EXPECT_TRUE(ExecuteMainPassTree(i, i == count - 1, writesSlot0));
            cache.SwapSlot0AndReleaseIntermediates(writesSlot0);
        }
        RenderDevice::EndScene();
        cache.EndSlot0Chain();
        ClearPassTrees();
        return std::vector<std::string>(Trace().begin() + ptrdiff_t(mark), Trace().end());
    }

    static size_t Draws(const std::vector<std::string>& lines)
    {
        return RenderTest::Only(lines, {"DrawPrimitive TriangleFan start=0 count=2 -> Ok"}).size();
    }

    std::unique_ptr<RenderTest::FullScreenEffects> mpEffects;
};

TEST_F(RenderPassTreeDrawTest, EachPassIsDrawnOncePerTreeAndTheSharedBlursAgainForTheNext)
{
    struct Case {
        const char* mName;
        std::initializer_list<int32_t> mRequests;
        size_t mDraws;
    } const kCases[] = {
        // Blur X1 is a child of 30 and of 33: drawn once.
        {"depth of field", {eEffectFX_DepthOfField}, 3},
        {"glow", {eEffectFX_Glow}, 5},
        // The glow's blurs are let go after it: depth of field draws its own.
        {"glow, then depth of field", {eEffectFX_Glow, eEffectFX_DepthOfField}, 8},
        // Slot 20 is not built: the final outline runs alone.
        {"final outline without outline", {eEffectFX_FinalOutline}, 1},
        // No binary at this technique: nothing drawn, nothing stopped.
        {"colour tint without its effect", {eEffectFX_Color, eEffectFX_FinalOutline}, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(Draws(Run(c.mRequests)), c.mDraws);
    }
}

TEST_F(RenderPassTreeDrawTest, AnEffectWithoutPingPongDrawsItsPassesOverTheFirstIntoTheBackBuffer)
{
    const std::vector<std::string> lines = Run({eEffectFX_Antialias});
    // Edge detect, edge length, then both anti-aliasing passes.
    EXPECT_EQ(Draws(lines), 4u);
    std::vector<std::string> targets;
    size_t colourClearsAfterTheEdges = 0;
    size_t draws = 0;
    for (const std::string& line : lines) {
        if (line.rfind("SetRenderTarget 0 ", 0) == 0)
            targets.push_back(line);
        if (line.rfind("DrawPrimitive", 0) == 0)
            ++draws;
        if (draws >= 2 && line.rfind("Clear target", 0) == 0)
            ++colourClearsAfterTheEdges;
    }
    ASSERT_GE(targets.size(), 2u);
    EXPECT_EQ(targets[targets.size() - 1], targets[targets.size() - 2]) << "both passes into one target";
    EXPECT_EQ(colourClearsAfterTheEdges, 1u) << "only the first anti-aliasing pass clears";
    // The back buffer, even though the edge passes' slot was bound when it
    // was first asked for.
    EXPECT_EQ(targets.back(), "SetRenderTarget 0 #1 -> Ok");
}

TEST_F(RenderPassTreeDrawTest, NothingIsLeftRedirectedOrPublishedAfterTheChain)
{
    // Blur X1 of the glow and of the 2D shadow reads its source slot for its
    // own pass only.
    Run({eEffectFX_Glow, eEffectFX_2DShadowFinal});
    const RenderTargetCache& cache = RenderTargetCache::Get();
    EXPECT_FALSE(cache.mbInputFromSlot6);
    EXPECT_FALSE(cache.mbInputFromSlot7);
    EXPECT_EQ(Z4ScreenSpaceFrame::Get().mCurrentPassId, -1);
    EXPECT_EQ(Z4ScreenSpaceFrame::Get().mCurrentOutputSlot, -1);
}

} // namespace
