// Render targets by kind, depth buffers and occlusion queries on the
// recording device, and the target pool's reuse over frames and a reset.
#include "RenderDeviceSupport.h"

#include "render/RenderTargetPool.h"
#include "render/Z4RenderTarget.h"

using namespace RenderTest;

namespace {

// Every test starts with an initialized 800 x 450 recording device and a frame counter it
// controls. The tests check two things: the state of the target and depth-buffer lists, and the
// text lines the device adds to its trace for each call.
class Z4RenderTargetTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Z4SamplerStateBlock::InitLayout();
        // The size is set before Initialize so that the back buffer comes out as 800 x 450. The
        // Reset line of the query test and the back-buffer target test both expect these numbers.
        SetWindowed(800, 450);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        // The lambda captures nothing and reads the static sFrame at each call, so a test moves
        // time on by assigning sFrame. Presenting does not change it.
        RenderEngine::Get().mpGetFrameNumber = [] { return sFrame; };
        sFrame = 7;
    }
    void TearDown() override
    {
        // Targets and depth buffers sit in lists shared by the whole process. The tests compare
        // absolute counts such as 0 and 7, so anything left in a list here would upset the next
        // test.
        RenderTargetPool::ReleaseAll();
        DeviceFixture::TearDown();
    }

    // Gives the trace lines from index from onwards that begin with one of the prefixes, in trace
    // order. Callers take Trace().size() as their mark before the calls they examine, which leaves
    // out the device's own setup. The mark must not lie beyond the end of the trace.
    std::vector<std::string> Lines(size_t from, std::initializer_list<const char*> prefixes) const
    {
        return Only(std::vector<std::string>(Trace().begin() + std::ptrdiff_t(from), Trace().end()), prefixes);
    }

    // Static so that the captureless frame hook can reach it. It therefore keeps its value between
    // tests, and SetUp puts it back to 7.
    static inline int32_t sFrame = 0;
};

TEST_F(Z4RenderTargetTest, EachKindMakesItsFormatAndSamplerState)
{
    // The memory follows from 16 x 8 = 128 texels: 4 bytes each give 512, 8 bytes give 1024 and 2
    // bytes give 256. Kinds 1 and 7 share a format and differ only in sampler field 4; kinds 3 and
    // 4 likewise differ only in field 3.
    struct Case {
        int32_t kind;
        const char* format;
        int32_t memory; // of a 16 x 8 target
        uint32_t field3;
        uint32_t field4;
    } const cases[] = {
        {1, "A8R8G8B8", 512, 0, 1}, {2, "R32F", 512, 1, 0},      {3, "A16B16G16R16F", 1024, 1, 0},
        {4, "A16B16G16R16F", 1024, 0, 0}, {5, "R16F", 256, 0, 0}, {6, "A16B16G16R16F", 1024, 0, 0},
        {7, "A8R8G8B8", 512, 0, 0},
    };
    for (const Case& c : cases) {
        const size_t mark = Trace().size();
        // Not deleted in the loop: the target is held by the class's list, which DestroyAll
        // empties after the count has been checked.
        auto* target = new Z4RenderTarget();
        ASSERT_TRUE(target->Create(16, 8, c.kind)) << c.kind;
        EXPECT_EQ(target->mKind, c.kind);
        EXPECT_EQ(target->mTexture.GetMemorySize(), c.memory) << c.kind;
        EXPECT_EQ(target->mTexture.mWidth, 16u);
        EXPECT_EQ(target->mTexture.mType, Z4Texture::kTypeRenderTarget);
        const Z4SamplerStateBlock& sampler = target->mTexture.mSamplerState;
        EXPECT_EQ(sampler.GetState(0), 0u) << c.kind;
        EXPECT_EQ(sampler.GetState(1), 0u) << c.kind;
        EXPECT_EQ(sampler.GetState(3), c.field3) << c.kind;
        EXPECT_EQ(sampler.GetState(4), c.field4) << c.kind;
        const auto lines = Lines(mark, {"CreateTexture"});
        ASSERT_EQ(lines.size(), 1u);
        // rfind with position 0 matches only at the start of the line, so this is a prefix test.
        // Whatever the device writes after the result, such as an object number, is ignored.
        EXPECT_EQ(lines[0].rfind(std::string("CreateTexture 16x8 levels=1 usage=0x1 ") + c.format + " default -> Ok", 0),
                  0u)
            << lines[0];
    }
    // One for each case, which also shows that initializing the device put no target of its own in
    // the list.
    EXPECT_EQ(Z4RenderTarget::GetList().GetCount(), 7);
    Z4RenderTarget::DestroyAll();
    EXPECT_EQ(Z4RenderTarget::GetList().GetCount(), 0);
    EXPECT_EQ(Z4RenderTarget::GetList().GetTail(), nullptr);
    Z4RenderTarget::DestroyAll(); // empty: nothing to do
}

TEST_F(Z4RenderTargetTest, AcquireAndReleaseAreOneShotAndStampTheFrame)
{
    auto* target = new Z4RenderTarget();
    // A target that was never acquired has nothing to give back, so Release reports false.
    EXPECT_FALSE(target->Release());
    EXPECT_TRUE(target->Acquire());
    EXPECT_EQ(target->mLastUseFrame, 7);
    sFrame = 8;
    // The frame is now 8, but a refused Acquire must leave the stamp of the successful one, 7, as
    // it was.
    EXPECT_FALSE(target->Acquire());
    EXPECT_EQ(target->mLastUseFrame, 7);
    EXPECT_TRUE(target->Release());
    auto* depth = new Z4ZBuffer();
    EXPECT_TRUE(depth->Acquire());
    EXPECT_FALSE(depth->Acquire());
    EXPECT_EQ(depth->mLastUseFrame, 8);
}

TEST_F(Z4RenderTargetTest, DepthBuffersTakeTheBackBuffersMultisamplingWhenAsked)
{
    const size_t mark = Trace().size();
    auto* plain = new Z4ZBuffer();
    ASSERT_TRUE(plain->Create(64, 32, false));
    auto* multi = new Z4ZBuffer();
    ASSERT_TRUE(multi->Create(64, 32, true));
    const Gfx::PresentParams& params = RenderDevice::GetDevice()->GetPresentParams();
    const auto lines = Lines(mark, {"CreateDepthStencilSurface"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("CreateDepthStencilSurface 64x32 D24S8 multisample=0/0 discard=0 -> Ok", 0), 0u)
        << lines[0];
    // The expected text is built from the device's own present parameters, so the test holds for
    // whatever multisampling the back buffer has. The closing space keeps a quality of 1 from
    // matching 10.
    const std::string expected = "multisample=" + std::to_string(params.mMultiSampleType) + "/" +
                                 std::to_string(params.mMultiSampleQuality) + " ";
    EXPECT_NE(lines[1].find(expected), std::string::npos) << lines[1];
    // Depth buffers add nothing to the resource memory total, even after a successful Create.
    EXPECT_EQ(multi->GetMemorySize(), 0);
}

TEST_F(Z4RenderTargetTest, AnOcclusionQueryIsMadeAtItsFirstBeginAndAgainAfterAReset)
{
    Z4OcclusionQuery_D3D query;
    // Without a device query there is nothing to wait for: IsDone answers true so that a polling
    // caller moves on, and GetResult gives the kNoResult marker instead of a pixel count.
    EXPECT_EQ(query.GetResult(), Z4OcclusionQuery_D3D::kNoResult);
    EXPECT_TRUE(query.IsDone());
    query.End(); // nothing to end
    const size_t mark = Trace().size();
    query.Begin();
    query.End();
    EXPECT_TRUE(query.IsDone());
    EXPECT_EQ(query.GetResult(), 0u);
    RenderDevice::Present();

    mpControl->LoseDevice(1);
    for (int frame = 0; frame < 3; ++frame)
        RenderDevice::Present();
    // The Presents above must have carried the device through its loss and reset. This is an
    // assertion because nothing below means anything on a lost device.
    ASSERT_FALSE(RenderDevice::IsDeviceLost());
    EXPECT_FALSE(query.HasDeviceQuery());
    query.Begin();
    EXPECT_TRUE(query.HasDeviceQuery());
    // IsDone asks without flushing, GetResult with; the reset finds no
    // query alive. Device objects #3 to #6 are the full-screen quads'
    // buffers.
    const std::vector<std::string> expected = {
        "CreateQuery 9 -> Ok #15",
        "IssueQuery #15 begin",
        "IssueQuery #15 end",
        "GetQueryData #15 -> Ok",
        "GetQueryData #15 flush -> Ok",
        "Reset 800x450 A8R8G8B8 count=1 multisample=0/0 windowed=1 depth=D24S8 flags=0x2 interval=immediate -> Ok "
        "(back buffer #16, depth #17)",
        "CreateQuery 9 -> Ok #25", // after the static textures made again
        "IssueQuery #25 begin",
    };
    // Object numbers follow the order of creation: the query is #15, the reset makes #16 and #17,
    // and seven more numbers pass before the new query gets #25. Changing what the device setup
    // creates shifts them all.
    EXPECT_EQ(Lines(mark, {"CreateQuery", "IssueQuery", "GetQueryData", "Reset"}), expected);
}

// ---- The pool --------------------------------------------------------------------------

using RenderTargetPoolTest = Z4RenderTargetTest;

TEST_F(RenderTargetPoolTest, TwoFramesOfTheSameTargetsCreateThemOnceAndAResetMakesThemAgain)
{
    const size_t mark = Trace().size();
    std::vector<Z4RenderTarget*> first;
    for (int frame = 0; frame < 2; ++frame) {
        // Both targets are held at the same time, so the second request cannot be met with the
        // first target although size and kind are equal.
        Z4RenderTarget* a = RenderTargetPool::AcquireTarget(512, 512, 2);
        Z4RenderTarget* b = RenderTargetPool::AcquireTarget(512, 512, 2);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b);
        if (frame == 0)
            first = {a, b};
        else
            EXPECT_EQ((std::vector<Z4RenderTarget*>{a, b}), first); // the older first
        EXPECT_TRUE(RenderTargetPool::ReleaseTarget(a));
        EXPECT_TRUE(RenderTargetPool::ReleaseTarget(b));
        // The target is already free, so a second release is refused.
        EXPECT_FALSE(RenderTargetPool::ReleaseTarget(b));
        RenderDevice::Present();
    }
    // Four requests over two frames, but only two textures made: the second frame lives entirely
    // on released targets.
    EXPECT_EQ(Lines(mark, {"CreateTexture 512x512"}).size(), 2u);

    // A reset destroys them (the reset finds no target alive); the next
    // frame makes them again.
    const size_t resetMark = Trace().size();
    mpControl->LoseDevice(1);
    for (int frame = 0; frame < 3; ++frame)
        RenderDevice::Present();
    ASSERT_FALSE(RenderDevice::IsDeviceLost());
    EXPECT_EQ(Z4RenderTarget::GetList().GetCount(), 0);
    ASSERT_NE(RenderTargetPool::AcquireTarget(512, 512, 2), nullptr);
    ASSERT_NE(RenderTargetPool::AcquireTarget(512, 512, 2), nullptr);
    // The static textures made with the reset are not the pool's.
    const auto lines = Lines(resetMark, {"Reset", "CreateTexture 512x512"});
    // One Reset and the two targets made after it. The lines keep the trace order, so the Reset
    // comes first.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].find("alive"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("CreateTexture 512x512 levels=1 usage=0x1 R32F default", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("CreateTexture 512x512 levels=1 usage=0x1 R32F default", 0), 0u) << lines[2];
}

TEST_F(RenderTargetPoolTest, OnlyAFreeEntryOfTheSameSizeAndKindIsReused)
{
    Z4RenderTarget* shadow = RenderTargetPool::AcquireTarget(512, 512, 2);
    RenderTargetPool::ReleaseTarget(shadow);
    // Each request differs from the free shadow target in one respect only, here the kind and
    // below the width, so each part of the match is tested by itself.
    Z4RenderTarget* colour = RenderTargetPool::AcquireTarget(512, 512, 1);
    EXPECT_NE(colour, shadow);
    EXPECT_NE(RenderTargetPool::AcquireTarget(256, 512, 2), shadow);
    // Kind 0 is never taken from the pool.
    Z4RenderTarget* zero = RenderTargetPool::AcquireTarget(64, 64, 0);
    RenderTargetPool::ReleaseTarget(zero);
    EXPECT_NE(RenderTargetPool::AcquireTarget(64, 64, 0), zero);

    Z4ZBuffer* plain = RenderTargetPool::AcquireDepthBuffer(128, 128, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(RenderTargetPool::ReleaseDepthBuffer(plain));
    EXPECT_FALSE(RenderTargetPool::ReleaseDepthBuffer(plain));
    // The plain buffer is free at this point, as the next line shows by getting it back, so only
    // the multisampling flag can have kept it from being handed out.
    EXPECT_NE(RenderTargetPool::AcquireDepthBuffer(128, 128, true), plain);
    EXPECT_EQ(RenderTargetPool::AcquireDepthBuffer(128, 128, false), plain);
}

TEST_F(RenderTargetPoolTest, AFailedCreationLeavesThePoolAsItWas)
{
    RenderTargetPool::AcquireTarget(32, 32, 1);
    const int32_t targets = Z4RenderTarget::GetList().GetCount();
    Z4RenderTarget* const tail = Z4RenderTarget::GetList().GetTail();
    // A width of 1 << 20 is 1048576 texels, which the device refuses. The tail is compared as well
    // as the count, so a failed entry can neither stay in the list nor displace the last good one.
    EXPECT_EQ(RenderTargetPool::AcquireTarget(1 << 20, 32, 1), nullptr);
    EXPECT_EQ(Z4RenderTarget::GetList().GetCount(), targets);
    EXPECT_EQ(Z4RenderTarget::GetList().GetTail(), tail);
    EXPECT_EQ(RenderTargetPool::AcquireDepthBuffer(0, 32, false), nullptr);
    // This test made no other depth buffer, so the refused one must have left the list empty.
    EXPECT_EQ(Z4ZBuffer::GetList().GetCount(), 0);
}

TEST_F(RenderTargetPoolTest, TheBackBufferTargetWrapsRenderTargetZeroUntilReleaseAll)
{
    Z4RenderTarget* back = RenderTargetPool::GetBackBufferTarget();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(RenderTargetPool::GetBackBufferTarget(), back);
    // Kind 0 also keeps this wrapper from being handed out by AcquireTarget, which never reuses
    // that kind.
    EXPECT_EQ(back->mKind, 0);
    EXPECT_EQ(back->mTexture.mWidth, 800u);
    EXPECT_EQ(back->mTexture.mHeight, 450u);
    EXPECT_EQ(back->mTexture.mSamplerState.GetState(4), 1u);
    EXPECT_FALSE(back->mTexture.mbHasTextureData);
    RenderTargetPool::ReleaseAll();
    EXPECT_EQ(Z4RenderTarget::GetList().GetCount(), 0);
    // Only non-null is checked, not that the pointer differs from back: a new wrapper may land at
    // the address of the old one.
    EXPECT_NE(RenderTargetPool::GetBackBufferTarget(), nullptr);
}

} // namespace
