// The render-target cache on the recording device: slot sizes from the back
// buffer, lazy targets from the pool, ping-pongs, input redirection, what
// each release gives back; and the static resources over a reset.
#include "RenderDeviceSupport.h"

#include "core/GlobalHeap.h"
#include "render/RenderTargetCache.h"
#include "render/RenderTargetPool.h"
#include "render/Z4RenderTarget.h"
#include "render/Z4Texture.h"
#include "render/Z4VertexBuffer.h"

#include <cstring>

using namespace RenderTest;

namespace {

// Drives the shared render-target cache on a device that records its calls, starting from an 800 x
// 450 back buffer. A test asks slots for targets, runs ping-pongs or releases, and then looks at
// the slot entries, at the in-use marks of the pooled targets and at the number of create calls in
// the trace. Taking the trace length beforehand limits the count to what follows. Targets are made
// only when a slot is first asked for one, so the order of requests, releases and resets decides
// whether a create call is expected.
class RenderTargetCacheTest : public DeviceFixture {
protected:
    // The window size has to be set before Initialize, because the slots are sized from the back
    // buffer that it makes.
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Z4SamplerStateBlock::InitLayout();
        SetWindowed(800, 450);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    }
    // The two hooks are static and would outlast the test, so they are cleared before the device
    // goes down.
    void TearDown() override
    {
        RenderTargetCache::spSceneShadowTargets = nullptr;
        RenderTargetCache::spOutlineMode = nullptr;
        DeviceFixture::TearDown();
    }

    static RenderTargetCache& Cache() { return RenderTargetCache::Get(); }

    // Copies the trace from index from to its end and counts the lines that Only keeps for the
    // prefix. The index must not lie past the end of the trace; the callers pass an earlier size.
    size_t CountLines(size_t from, const char* prefix) const
    {
        return Only(std::vector<std::string>(Trace().begin() + std::ptrdiff_t(from), Trace().end()), {prefix}).size();
    }
};

TEST_F(RenderTargetCacheTest, SlotSizesFollowTheBackBuffer)
{
    struct Case {
        uint32_t width, height;
        uint32_t shadow[4];
    } const cases[] = {
        {800, 450, {256, 128, 64, 32}},
        {1024, 768, {256, 128, 64, 32}},
        {1280, 720, {512, 256, 128, 64}},
        {512, 384, {128, 64, 32, 16}},
        {1028, 10, {512, 256, 128, 64}},
        {10, 516, {256, 128, 64, 32}},
    };
    // The rows fit a quarter of the longer side, rounded up to a power of two for slot 1 and
    // halved for each slot after it: 1280 / 4 = 320 gives 512, 256, 128, 64. At 1028 the quarter
    // is 257, just over 256, so the size jumps to 512. The height counts too: 516 / 4 = 129 gives
    // 256.
    for (const Case& c : cases) {
        for (int32_t id = 1; id <= 4; ++id) {
            uint32_t w = 0, h = 0;
            int32_t kind = 0;
            RenderTargetCache::GetSlotLayout(id, c.width, c.height, w, h, kind);
            EXPECT_EQ(w, c.shadow[id - 1]) << c.width << "x" << c.height << " slot " << id;
            EXPECT_EQ(h, w);
            EXPECT_EQ(kind, 1);
        }
    }
    const struct {
        int32_t id;
        uint32_t width, height;
        int32_t kind;
    } slots[] = {{0, 800, 450, 1},   {5, 800, 450, 1},   {11, 1024, 1024, 2}, {18, 1024, 1024, 2}, {20, 800, 450, 1},
                 {23, 800, 450, 5},  {26, 800, 450, 4},  {27, 800, 450, 4},   {28, 800, 450, 6},   {29, 800, 450, 6}};
    // Compares the entries that start-up filled in with the pure calculation for the same back
    // buffer, so the two cannot drift apart.
    for (const auto& s : slots) {
        const RenderTargetCache::Entry& entry = Cache().GetEntry(s.id);
        EXPECT_EQ(entry.mId, s.id);
        EXPECT_EQ(entry.mWidth, s.width) << "slot " << s.id;
        EXPECT_EQ(entry.mHeight, s.height) << "slot " << s.id;
        uint32_t w = 0, h = 0;
        int32_t kind = 0;
        RenderTargetCache::GetSlotLayout(s.id, 800, 450, w, h, kind);
        EXPECT_EQ(kind, s.kind) << "slot " << s.id;
    }
}

TEST_F(RenderTargetCacheTest, TargetsComeFromThePoolWhenFirstAskedFor)
{
    const size_t mark = Trace().size();
    // Ids outside the slots give null and must not reach the pool.
    EXPECT_EQ(Cache().GetTarget(30), nullptr);
    EXPECT_EQ(Cache().GetTarget(-1), nullptr);
    EXPECT_EQ(CountLines(mark, "CreateTexture"), 0u);

    Z4RenderTarget* square = Cache().GetTarget(12);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->mTexture.mWidth, 1024u);
    EXPECT_EQ(square->mKind, 2);
    EXPECT_EQ(Cache().GetTarget(12), square);
    // The second request returned the target the slot already held, so two calls made one texture.
    EXPECT_EQ(CountLines(mark, "CreateTexture"), 1u);

    // Slot 20 tries twice the back buffer's size with an outline mode of 0
    // or 1 on pixel shaders 3, else the back buffer's size.
    RenderDevice::mPixelShaderLevel = 3;
    RenderTargetCache::spOutlineMode = [] { return 1; };
    Z4RenderTarget* outline = Cache().GetTarget(20);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->mTexture.mWidth, 1600u);
    EXPECT_EQ(outline->mTexture.mHeight, 900u);
    // A slot keeps the target it holds, so without this release the next request would return the
    // 1600 x 900 one whatever the new mode says.
    Cache().ReleaseAllTargets();
    RenderTargetCache::spOutlineMode = [] { return 2; };
    ASSERT_NE(Cache().GetTarget(20), nullptr);
    EXPECT_EQ(Cache().GetTarget(20)->mTexture.mWidth, 800u);

    // Texel sizes: 1/width and 1/height; square slots 1/width for both.
    Cache().SetTexelSize(20);
    EXPECT_FLOAT_EQ(Cache().GetTexelSize().x, 1.0f / 800.0f);
    EXPECT_FLOAT_EQ(Cache().GetTexelSize().y, 1.0f / 450.0f);
    // The release above also emptied slot 12, and a slot without a target leaves the texel size
    // alone, so it is asked for again first.
    ASSERT_NE(Cache().GetTarget(12), nullptr);
    Cache().SetTexelSize(12);
    EXPECT_FLOAT_EQ(Cache().GetTexelSize().y, 1.0f / 1024.0f);
    Cache().SetTexelSize(13); // no target: nothing changes
    EXPECT_FLOAT_EQ(Cache().GetTexelSize().y, 1.0f / 1024.0f);
}

TEST_F(RenderTargetCacheTest, APingPongEndsOnTheSlotsOwnTarget)
{
    // Both parities matter, as the starting target depends on them. Two passes write second, own;
    // three write own, second, own; four write second, own, second, own.
    for (int32_t passes : {2, 3, 4}) {
        SCOPED_TRACE(passes);
        Z4RenderTarget* own = Cache().GetTarget(5);
        ASSERT_NE(own, nullptr);
        Cache().BeginPingPong(5, passes);
        // A reference, so the checks below see the entry change as the ping-pong swaps and ends.
        const RenderTargetCache::Entry& entry = Cache().GetEntry(5);
        ASSERT_NE(entry.mpSecondTarget, nullptr);
        EXPECT_NE(entry.mpSecondTarget, own);
        std::vector<Z4RenderTarget*> written;
        std::vector<Z4RenderTarget*> read;
        for (int32_t pass = 0; pass < passes; ++pass) {
            // The first pass uses what BeginPingPong set up, so n passes take n - 1 swaps.
            if (pass > 0) {
                ASSERT_TRUE(Cache().SwapPingPong(5));
            }
            written.push_back(Cache().GetTarget(5));
            read.push_back(Cache().GetInputTarget(5));
        }
        EXPECT_EQ(written.back(), own);
        EXPECT_EQ(written.front(), passes % 2 != 0 ? own : entry.mpSecondTarget);
        // Even: the first pass reads the own target while writing the other.
        if (passes % 2 == 0) {
            EXPECT_EQ(read.front(), own);
        }
        // From the second pass on, the input is what the pass before wrote, so no pass reads the
        // target it is writing.
        for (int32_t pass = 1; pass < passes; ++pass)
            EXPECT_EQ(read[pass], written[pass - 1]);
        // Remembered here because EndPingPong clears the entry's pointer, while the target itself
        // stays with the pool and can still be asked whether it is in use.
        Z4RenderTarget* second = entry.mpSecondTarget;
        Cache().EndPingPong(5);
        EXPECT_EQ(entry.mpSecondTarget, nullptr);
        EXPECT_FALSE(second->mbInUse);
        EXPECT_EQ(Cache().GetTarget(5), own);
        Cache().ReleaseAllTargets();
    }

    // Without a second target a swap changes nothing.
    Cache().GetTarget(6);
    // A copy, unlike the reference above, so that the state before the refused swap is kept for
    // comparison.
    const RenderTargetCache::Entry before = Cache().GetEntry(6);
    EXPECT_FALSE(Cache().SwapPingPong(6));
    EXPECT_EQ(Cache().GetEntry(6).mpCurrentTarget, before.mpCurrentTarget);
    EXPECT_EQ(Cache().GetEntry(6).mpPreviousTarget, before.mpPreviousTarget);
    EXPECT_EQ(Cache().GetEntry(6).mpTarget, before.mpTarget);

    // Square slots ping-pong on a 1024 x 1024 target of kind 3.
    Cache().BeginPingPong(14, 2);
    EXPECT_EQ(Cache().GetEntry(14).mpSecondTarget->mKind, 3);
    EXPECT_EQ(Cache().GetEntry(14).mpSecondTarget->mTexture.mWidth, 1024u);
}

TEST_F(RenderTargetCacheTest, SlotZeroReadsFromWhereThePassTreeRedirectsIt)
{
    // Two visible scenes: the first with two shadow targets, the second
    // with four.
    static std::vector<Z4RenderTarget*> sTargets;
    // Static so that the hook, a lambda without captures, can reach it; cleared because it would
    // keep its entries if the test ran again in the same process.
    sTargets.clear();
    for (int i = 0; i < 6; ++i)
        sTargets.push_back(RenderTargetPool::AcquireTarget(64, 64, 3));
    // Fills the list for one scene and returns false from index 2 on, which says that there are no
    // more scenes.
    RenderTargetCache::spSceneShadowTargets = [](int32_t index, std::vector<Z4RenderTarget*>& out) {
        if (index == 0)
            out.assign(sTargets.begin(), sTargets.begin() + 2);
        else if (index == 1)
            out.assign(sTargets.begin() + 2, sTargets.end());
        return index < 2;
    };
    Cache().mbInputFromShadowMap[2] = true;
    // The index is not counted across scenes. The first scene has only entries 0 and 1, so index 2
    // falls to the second scene, whose list starts at sTargets[2], and gives sTargets[4]. Index 1
    // is still found in the first scene, and index 4 is past the end of both lists.
    EXPECT_EQ(Cache().GetInputTarget(0), sTargets[4]);
    EXPECT_EQ(Cache().GetSceneShadowTarget(1), sTargets[1]);
    EXPECT_EQ(Cache().GetSceneShadowTarget(4), nullptr);
    Cache().mbInputFromShadowMap[2] = false;

    // Acquired before the flag is set, since the redirection hands out only a target that the slot
    // already holds; slot 7 below has none and gives null.
    Z4RenderTarget* six = Cache().GetTarget(6);
    Cache().mbInputFromSlot6 = true;
    EXPECT_EQ(Cache().GetInputTarget(0), six);
    EXPECT_EQ(Cache().GetInputTarget(6), six); // other slots read themselves
    Cache().mbInputFromSlot6 = false;
    Cache().mbInputFromSlot7 = true;
    EXPECT_EQ(Cache().GetInputTarget(0), nullptr); // acquires nothing
    Cache().mbInputFromSlot7 = false;
    // The test took these from the pool itself, outside any slot, so it has to give them back
    // itself.
    for (Z4RenderTarget* target : sTargets)
        RenderTargetPool::ReleaseTarget(target);
}

TEST_F(RenderTargetCacheTest, ReleasesGiveBackWhatTheyName)
{
    // The pointers are kept because a release empties the slot entries, while the pool keeps the
    // targets alive and only marks them as free.
    std::vector<Z4RenderTarget*> targets(RenderTargetCache::kSlotCount);
    for (int32_t id = 0; id < RenderTargetCache::kSlotCount; ++id) {
        targets[id] = Cache().GetTarget(id);
        ASSERT_NE(targets[id], nullptr) << id;
        // Set by hand, as nothing is drawn here, so that the release can be seen to clear the flag
        // for the slots it names and leave it for the others.
        Cache().GetEntry(id).mbRendered = true;
    }
    // A ping-pong left running on an intermediate slot gives back both.
    Cache().BeginPingPong(9, 2);
    Z4RenderTarget* second = Cache().GetEntry(9).mpSecondTarget;

    Cache().ReleaseIntermediateTargets();
    const std::vector<int32_t> intermediate = {1, 2, 3, 4, 5, 8, 9, 10, 24, 25};
    for (int32_t id = 0; id < RenderTargetCache::kSlotCount; ++id) {
        const bool released = std::find(intermediate.begin(), intermediate.end(), id) != intermediate.end();
        const RenderTargetCache::Entry& entry = Cache().GetEntry(id);
        EXPECT_EQ(entry.mpTarget == nullptr, released) << id;
        EXPECT_EQ(entry.mbRendered, !released) << id;
        EXPECT_EQ(targets[id]->mbInUse, !released) << id;
    }
    EXPECT_FALSE(second->mbInUse);

    // The slot-0 chain: flags cleared, all targets back at its end.
    Cache().BeginSlot0Chain();
    EXPECT_FALSE(Cache().GetEntry(6).mbRendered);
    EXPECT_NE(Cache().GetEntry(0).mpSecondTarget, nullptr);
    // One swap moves slot 0 from the second target to its own, like the last step of a two-pass
    // ping-pong.
    Cache().SwapSlot0AndReleaseIntermediates(true);
    EXPECT_EQ(Cache().GetTarget(0), targets[0]);
    Cache().EndSlot0Chain();
    for (Z4RenderTarget* target : targets)
        EXPECT_FALSE(target->mbInUse);

    // The next frame takes the same targets again: nothing new is made.
    const size_t mark = Trace().size();
    for (int32_t id = 0; id < RenderTargetCache::kSlotCount; ++id)
        EXPECT_NE(Cache().GetTarget(id), nullptr);
    EXPECT_EQ(CountLines(mark, "CreateTexture"), 0u);
}

// An engine restart keeps the device and sets the slots up again: the
// targets of the cycle before are handed out again, none is made anew.
TEST_F(RenderTargetCacheTest, AnEngineRestartGivesTheTargetsBackToThePool)
{
    std::vector<Z4RenderTarget*> targets;
    for (int32_t id : {0, 6, 12}) {
        targets.push_back(Cache().GetTarget(id));
        ASSERT_NE(targets.back(), nullptr);
    }
    // Frees the targets without destroying them, which is why the saved pointers can still be read
    // below.
    RenderDevice::ReleaseResourcesForReset();
    for (Z4RenderTarget* target : targets)
        EXPECT_FALSE(target->mbInUse);
    // Has to come before the slots are used again, as it sets up their entries anew.
    Cache().Setup();
    const size_t mark = Trace().size();
    for (int32_t id : {0, 6, 12})
        EXPECT_NE(Cache().GetTarget(id), nullptr);
    EXPECT_EQ(CountLines(mark, "CreateTexture"), 0u);
}

TEST_F(RenderTargetCacheTest, AResetRemakesTheTargetsAndTheTexturesButKeepsTheOnesBuffer)
{
    RenderDevice::InitStaticResources();
    ASSERT_NE(RenderDevice::mpWhiteTexture, nullptr);
    for (Z4Texture* texture : {RenderDevice::mpWhiteTexture, RenderDevice::mpBlackTexture,
                               RenderDevice::mpSpotLightWhiteTexture}) {
        EXPECT_EQ(texture->GetImage().mWidth, 4u);
        EXPECT_EQ(texture->GetImage().mHeight, 4u);
    }
    // 254 per channel: solid white as the lookups expect it.
    EXPECT_EQ(RenderDevice::mpWhiteTexture->GetImage().mLevels[0][0], 254);
    EXPECT_EQ(RenderDevice::mpBlackTexture->GetImage().mLevels[0][0], 0);
    EXPECT_EQ(RenderDevice::mpBumpLookupTexture->GetImage().mWidth, 256u);
    EXPECT_STREQ(RenderDevice::mpWhiteTexture->mName.c_str(), "Static White Texture");
    EXPECT_STREQ(RenderDevice::mpBlackTexture->mName.c_str(), "Static Black Texture");
    EXPECT_STREQ(RenderDevice::mpSpotLightWhiteTexture->mName.c_str(), "Static Spot Light White Texture");
    EXPECT_EQ(RenderDevice::mpBumpLookupTexture->mWidth, 256u);
    // Fields 0 and 1 are 2 and the rest 0, which packs to 0x22, where the plain white texture
    // keeps the default 0x111.
    const Z4SamplerStateBlock& spot = RenderDevice::mpSpotLightWhiteTexture->mSamplerState;
    EXPECT_EQ(spot.GetState(0), 2u);
    EXPECT_EQ(spot.GetState(1), 2u);
    EXPECT_EQ(spot.GetState(2), 0u);
    EXPECT_EQ(spot.GetState(3), 0u);
    EXPECT_EQ(RenderDevice::mpWhiteTexture->mSamplerState, Z4SamplerStateBlock(Z4SamplerStateBlock::sDefaultData));

    Z4VertexBuffer* ones = RenderDevice::mpOnesVertexBuffer;
    ASSERT_NE(ones, nullptr);
    EXPECT_EQ(ones->mNumVerts, 65535);
    // One float of 4 bytes for each vertex, 262140 bytes in all, with component 5 as its only
    // checked content.
    EXPECT_EQ(ones->GetMemorySize(), 65535 * 4);
    EXPECT_EQ(ones->mComponents[5].mType, Z4VertexComponent::eVTypeFloat);
    EXPECT_EQ(ones->mComponents[5].mCount, 1u);
    std::vector<float> values(65535);
    ASSERT_TRUE(ones->GetComponentValues(values.data(), 4, 65535, 5));
    EXPECT_EQ(std::count(values.begin(), values.end(), 1.0f), 65535);

    // A reset to a larger back buffer: the cache's targets are destroyed and
    // its slots sized anew; the textures are made again, the buffer kept.
    Z4RenderTarget* before = Cache().GetTarget(0);
    ASSERT_NE(before, nullptr);
    // Read while slot 0 still holds its target, so that losing it shows as a smaller total after
    // the reset.
    const int64_t total = Z4RenderResource::GetTotalMemory();
    // Changed before the device is lost, so that the reset made during recovery picks up the new
    // size.
    SetWindowed(1280, 720);
    const size_t mark = Trace().size();
    // Recovery happens inside Present, so a few frames are run and the device must be back by the
    // end of them.
    mpControl->LoseDevice(1);
    for (int frame = 0; frame < 3; ++frame)
        RenderDevice::Present();
    ASSERT_FALSE(RenderDevice::IsDeviceLost());
    // Three solid colours, the bump lookup and six toon ramps made again.
    EXPECT_EQ(CountLines(mark, "CreateTexture"), 10u);
    // The same pointer and no create call together show that the buffer was kept, not replaced;
    // its values are read again below to show that they survived.
    EXPECT_EQ(RenderDevice::mpOnesVertexBuffer, ones);
    EXPECT_EQ(CountLines(mark, "CreateVertexBuffer"), 0u);
    EXPECT_EQ(Cache().GetEntry(0).mpTarget, nullptr);
    // The longer side is now 1280, so slot 1 grows from 256 to 512.
    EXPECT_EQ(Cache().GetEntry(1).mWidth, 512u);
    EXPECT_LT(Z4RenderResource::GetTotalMemory(), total); // the slot-0 target is gone
    ASSERT_TRUE(ones->GetComponentValues(values.data(), 4, 65535, 5));
    EXPECT_EQ(std::count(values.begin(), values.end(), 1.0f), 65535);

    // Shutdown must also clear the static pointers, so that nothing later takes a released
    // resource for a live one.
    RenderDevice::Shutdown();
    EXPECT_EQ(RenderDevice::mpWhiteTexture, nullptr);
    EXPECT_EQ(RenderDevice::mpOnesVertexBuffer, nullptr);
}

} // namespace
