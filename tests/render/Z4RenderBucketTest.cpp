// Render buckets on the recording back end: the pass lists, the clears
// (colour and depth, over the rectangle or all of the target), the target
// drawn into (the back buffer of a multisampled device, copied across only
// when resolved), and the device viewport restored around the passes.
#include "RenderDeviceSupport.h"

#include "core/LinearHeap.h"
#include "platform/gfx/recording/RecordingResources.h"
#include "render/RenderItemLists.h"
#include "render/RenderObjectInterface.h"
#include "render/RenderStateBlock.h"
#include "render/RenderTargetPool.h"
#include "render/Z4EffectBinary.h"
#include "render/Z4RenderBucket.h"
#include "render/Z4RenderTarget.h"

#include <string>
#include <vector>

using namespace RenderTest;

namespace {

// Records the device viewport each time one of its items is drawn.
class ViewportProbe : public RenderObjectInterface {
public:
    void PrepareToRender() override {}
    // The viewport is read at the moment of the call, in the middle of a pass, so it is the one
    // the bucket has put in force and not the one before or after Render.
    void NotifyHook(int32_t) override { mSeen.push_back(RenderDevice::GetViewport()); }
    std::vector<RenderViewport> mSeen;
};

std::string SurfaceName(const Gfx::SurfacePtr& surface)
{
    // A dynamic_cast of a null pointer gives null, so a missing surface and one of another type
    // both come out as "null" instead of crashing the comparison.
    auto* recording = dynamic_cast<Gfx::RecordingSurface*>(surface.get());
    return recording != nullptr ? recording->TraceName() : "null";
}

std::string TargetName(Z4RenderTarget* target)
{
    // Level 0 is the surface that drawing and copying name in the trace. The target must already
    // have a device texture.
    return SurfaceName(target->mTexture.GetD3DTexture()->GetSurfaceLevel(0));
}

class Z4RenderBucketTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
        SetWindowed(800, 450);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        // Opaque red appears in the trace as 0xFFFF0000, which sets the device's clear colour
        // apart from the blue that one case gives to its bucket.
        RenderDevice::mClearColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
    }
    void TearDown() override
    {
        // The lists go first because they can hold items allocated in the frame arena, which the
        // next line resets.
        mLists.Clear();
        GetRenderFrameArena().Reset();
        RenderTargetPool::ReleaseAll();
        RenderDevice::mClearColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
        DeviceFixture::TearDown();
    }
    std::vector<std::string> Lines(size_t from, std::initializer_list<const char*> prefixes) const
    {
        // Callers note the trace size before Render and pass it as the start, so calls made while
        // setting up don't count. The start must not be past the end of the trace.
        return Only(std::vector<std::string>(Trace().begin() + std::ptrdiff_t(from), Trace().end()), prefixes);
    }
    std::string BackBufferName() { return SurfaceName(RenderDevice::GetDevice()->GetBackBuffer(0)); }

    RenderItemLists mLists;
};

TEST_F(Z4RenderBucketTest, PassesChainAndAListNeedsAnObjectPass)
{
    // A null target stands for the pool's back buffer target.
    Z4RenderBucket bucket(nullptr, false, nullptr);
    EXPECT_EQ(bucket.GetTarget(), RenderTargetPool::GetBackBufferTarget());
    // With no object pass yet there is nothing for the list to attach to, so AddList is dropped
    // and the quad pass is all that gets counted.
    bucket.AddQuadPass(Handle<Z4EffectBinary>(), 0, 0).AddList(3);
    EXPECT_EQ(bucket.GetObjectPassCount(), 0);
    EXPECT_EQ(bucket.GetQuadPassCount(), 1);

    RenderItemLists other;
    // AddList sets a bit in the most recently added object pass: lists 0 and 3 give 1 + 8 = 0x9,
    // and list 14 on the second pass gives 0x4000.
    bucket.AddObjectPass(mLists).AddList(0).AddList(3);
    bucket.AddObjectPass(other).AddList(14);
    ASSERT_EQ(bucket.GetObjectPassCount(), 2);
    const Z4RenderBucket::ManagerPass* first = bucket.GetObjectPasses();
    EXPECT_EQ(first->mpLists, &mLists);
    EXPECT_EQ(first->mListMask, 0x9u);
    ASSERT_NE(first->mpNext, nullptr);
    EXPECT_EQ(first->mpNext->mpLists, &other);
    EXPECT_EQ(first->mpNext->mListMask, 0x4000u);
    EXPECT_EQ(first->mpNext->mpViewport, nullptr);

    bucket.ClearPasses();
    EXPECT_EQ(bucket.GetObjectPassCount(), 0);
    EXPECT_EQ(bucket.GetQuadPassCount(), 0);
    const size_t mark = Trace().size();
    // A bucket without passes returns false before it touches the device, so not even a clear
    // reaches the trace.
    EXPECT_FALSE(bucket.Render(true)) << "nothing to draw";
    EXPECT_EQ(Trace().size(), mark);
}

TEST_F(Z4RenderBucketTest, ClearsTheColourAndDepthOfTheRectangleOrTheWholeTarget)
{
    // Width and height come before the position. The clear rectangle is written as edges, so 100
    // by 50 at (10, 20) becomes [10,20,110,70].
    const RenderViewport rect{100, 50, 10, 20, 0.0f, 1.0f};
    struct Case {
        const char* mWhat;
        const RenderViewport* mpRect;
        bool mOwnColour, mClearColour, mClearDepth;
        std::vector<std::string> mClears;
    };
    const Case kCases[] = {
        {"the device's colour", nullptr, false, true, false, {"Clear target color=0xFFFF0000 z=1 stencil=0 -> Ok"}},
        {"the bucket's colour", nullptr, true, true, false, {"Clear target color=0xFF0000FF z=1 stencil=0 -> Ok"}},
        {"in the rectangle", &rect, false, true, true,
         {"Clear [10,20,110,70] target color=0xFFFF0000 z=1 stencil=0 -> Ok",
          "Clear [10,20,110,70] z|stencil color=0x00000000 z=1 stencil=0 -> Ok"}},
        {"depth everywhere", nullptr, false, false, true, {"Clear z|stencil color=0x00000000 z=1 stencil=0 -> Ok"}},
        {"no clears", &rect, false, false, false, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        Z4RenderBucket bucket(nullptr, false, c.mpRect);
        if (c.mOwnColour)
            bucket.SetClearColour(Color(0.0f, 0.0f, 1.0f, 1.0f));
        bucket.SetClearColourFlag(c.mClearColour);
        bucket.SetClearDepthFlag(c.mClearDepth);
        // A pass with no lists draws nothing but still counts as a pass, which is enough for
        // Render to do its clears and return true.
        bucket.AddObjectPass(mLists);
        const size_t mark = Trace().size();
        EXPECT_TRUE(bucket.Render(true));
        EXPECT_EQ(Lines(mark, {"Clear"}), c.mClears);
    }

    // A direct bucket leaves depth alone unless it has its own depth buffer.
    Z4RenderBucket direct(nullptr, true, nullptr);
    // The colour flag is left alone here and the colour is cleared all the same, so that clear is
    // on by default.
    direct.SetClearDepthFlag(true);
    direct.AddObjectPass(mLists);
    const size_t mark = Trace().size();
    EXPECT_TRUE(direct.Render(true));
    EXPECT_EQ(Lines(mark, {"Clear"}), (std::vector<std::string>{"Clear target color=0xFFFF0000 z=1 stencil=0 -> Ok"}));
}

TEST_F(Z4RenderBucketTest, AnOwnDepthBufferIsClearedWholeEvenWithARectangle)
{
    Z4RenderTarget* target = RenderTargetPool::AcquireTarget(256, 256, 1);
    Z4ZBuffer* depth = RenderTargetPool::AcquireDepthBuffer(256, 256, false);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(depth, nullptr);
    const RenderViewport rect{64, 32, 8, 8, 0.0f, 1.0f};
    // Neither clear flag is set, and both clears are expected. The rectangle, 64 by 32 at (8, 8),
    // limits the colour clear to [8,8,72,40].
    Z4RenderBucket bucket(target, depth, &rect);
    bucket.AddObjectPass(mLists);
    const size_t mark = Trace().size();
    EXPECT_TRUE(bucket.Render(true));
    // The order counts: the colour is cleared before the bucket's depth surface is bound, and the
    // depth clear follows without a rectangle. StretchRect is among the prefixes so that an
    // unexpected copy would show up.
    EXPECT_EQ(Lines(mark, {"SetRenderTarget", "SetDepthStencilSurface", "Clear", "StretchRect"}),
              (std::vector<std::string>{"SetRenderTarget 0 " + TargetName(target) + " -> Ok",
                                        "Clear [8,8,72,40] target color=0xFFFF0000 z=1 stencil=0 -> Ok",
                                        "SetDepthStencilSurface " + SurfaceName(depth->mpSurface),
                                        "Clear z|stencil color=0x00000000 z=1 stencil=0 -> Ok"}));
}

TEST_F(Z4RenderBucketTest, AMultisampledDeviceDrawsIntoTheBackBufferAndCopiesOnlyWhenResolved)
{
    // This is device-wide state, so it is put back to 0 at the end of the test.
    RenderDevice::mMultisampleQuality = 2;
    Z4RenderTarget* target = RenderTargetPool::AcquireTarget(800, 450, 1);
    ASSERT_NE(target, nullptr);
    const std::string copy = "StretchRect " + BackBufferName();

    for (bool resolve : {false, true}) {
        SCOPED_TRACE(resolve ? "resolved" : "not resolved");
        Z4RenderBucket bucket(target, false, nullptr);
        bucket.AddObjectPass(mLists);
        const size_t mark = Trace().size();
        EXPECT_TRUE(bucket.Render(resolve));
        // The flag is true after both renders, so it says that the bucket draws through the back
        // buffer, not whether the copy has been made.
        EXPECT_TRUE(bucket.IsResolvePending());
        const std::vector<std::string> lines = Lines(mark, {"SetRenderTarget", "StretchRect"});
        // Stops the test here if nothing was recorded, because the next line reads the first
        // entry.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "SetRenderTarget 0 " + BackBufferName() + " -> Ok");
        ASSERT_EQ(lines.size(), resolve ? 2u : 1u);
        if (resolve) {
            // Searching at position 0 alone makes this a test for how the line starts. A target
            // the size of the back buffer is copied whole on both sides.
            EXPECT_EQ(lines[1].rfind(copy + " [all] -> " + TargetName(target) + " [all] filter=0", 0), 0u) << lines[1];
        }
    }

    // A target of another size takes the back buffer's top-left part.
    Z4RenderTarget* small = RenderTargetPool::AcquireTarget(256, 256, 1);
    ASSERT_NE(small, nullptr);
    // Here the source is cut to [0,0,256,256] while the destination is still the whole texture, so
    // the copy is one to one with no scaling.
    Z4RenderBucket smaller(small, false, nullptr);
    smaller.AddObjectPass(mLists);
    size_t mark = Trace().size();
    EXPECT_TRUE(smaller.Render(true));
    EXPECT_EQ(Lines(mark, {"StretchRect"}),
              (std::vector<std::string>{copy + " [0,0,256,256] -> " + TargetName(small) + " [all] filter=0 -> Ok"}));

    // A direct bucket draws into the texture itself.
    Z4RenderBucket direct(target, true, nullptr);
    direct.AddObjectPass(mLists);
    mark = Trace().size();
    // Even with resolving requested there is no copy, since the drawing already went to the
    // target's own texture.
    EXPECT_TRUE(direct.Render(true));
    EXPECT_FALSE(direct.IsResolvePending());
    EXPECT_EQ(Lines(mark, {"SetRenderTarget", "StretchRect"}),
              (std::vector<std::string>{"SetRenderTarget 0 " + TargetName(target) + " -> Ok"}));
    RenderDevice::mMultisampleQuality = 0;
}

TEST_F(Z4RenderBucketTest, PassesDrawInTheirViewportAndTheDeviceViewportComesBack)
{
    ViewportProbe probe;
    // The item lives in the frame arena, so it isn't deleted here; TearDown empties the list
    // before resetting the arena.
    Z4RenderInst* item = GetRenderFrameArena().New<Z4RenderInst>();
    item->mpObject = &probe;
    mLists.AddItem(3, item);
    mLists.SortList(3);
    // This viewport matches neither the bucket's rectangle nor the full back buffer, so the final
    // checks can only pass if it was really put back.
    const RenderViewport before{400, 200, 5, 6, 0.0f, 1.0f};
    RenderDevice::SetViewport(before);

    const RenderViewport rect{64, 32, 8, 8, 0.0f, 1.0f};
    Z4RenderBucket inRect(nullptr, false, &rect);
    inRect.AddObjectPass(mLists).AddList(3);
    EXPECT_TRUE(inRect.Render(true));
    Z4RenderBucket whole(nullptr, false, nullptr);
    whole.AddObjectPass(mLists).AddList(3);
    EXPECT_TRUE(whole.Render(true));

    // One item drawn by two renders gives two entries; the count has to be right before they are
    // indexed.
    ASSERT_EQ(probe.mSeen.size(), 2u);
    EXPECT_EQ(probe.mSeen[0].mX, 8u);
    EXPECT_EQ(probe.mSeen[0].mWidth, 64u);
    EXPECT_EQ(probe.mSeen[0].mHeight, 32u);
    // A bucket without a rectangle doesn't inherit the 400 by 200 viewport set on the device; it
    // takes the full 800 by 450.
    EXPECT_EQ(probe.mSeen[1].mX, 0u) << "the frame viewport of the back buffer";
    EXPECT_EQ(probe.mSeen[1].mWidth, 800u);
    EXPECT_EQ(probe.mSeen[1].mHeight, 450u);
    const RenderViewport after = RenderDevice::GetViewport();
    EXPECT_EQ(after.mX, before.mX);
    EXPECT_EQ(after.mY, before.mY);
    EXPECT_EQ(after.mWidth, before.mWidth);
    EXPECT_EQ(after.mHeight, before.mHeight);
}

} // namespace
