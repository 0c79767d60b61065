// The recording device: objects kept in memory (locks, clears, copies and
// read-backs act on real bytes), the checks a real device makes, the loss
// and reset life cycle, and the trace.
#include "platform/gfx/GfxBackends.h"
#include "platform/gfx/recording/RecordingDriver.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using namespace Gfx;

// Fixture that gives each test a new control, driver and device. The control is shared with the
// driver, so a test can change the profile, lose the device or read the trace through mpControl
// while the device is in use. The back buffer is 64x32, which makes (63, 31) its last texel in the
// tests below.
class RecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mpControl = std::make_shared<RecordingControl>();
        mpDriver = std::make_unique<RecordingDriver>(mpControl);
        PresentParams params;
        params.mBackBufferWidth = 64;
        params.mBackBufferHeight = 32;
        params.mBackBufferFormat = eFormatA8R8G8B8;
        params.mbWindowed = true;
        params.mbAutoDepthStencil = true;
        params.mAutoDepthStencilFormat = eFormatD24S8;
        // Kept for the tests that reset the device or create a second one with the same
        // parameters.
        mParams = params;
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use mpDevice
        // without checking it.
        ASSERT_EQ(mpDriver->CreateDevice(0, nullptr, eCreateMixedVertexProcessing, params, mpDevice), Result::Ok);
    }

    // A texel of a surface read back through a memory copy.
    uint32_t Texel(const SurfacePtr& surface, uint32_t x, uint32_t y)
    {
        // The copy takes the size and format of the source, so texel (x, y) lies at the same place
        // in both. Every call copies the whole surface, which is fine for a few probes but slow
        // for a full scan.
        const SurfaceDesc desc = surface->GetDesc();
        SurfacePtr copy;
        // EXPECT rather than ASSERT here and below: the fatal macros return without a value and do
        // not compile in a function that returns one.
        EXPECT_EQ(mpDevice->CreateOffscreenPlainSurface(desc.mWidth, desc.mHeight, desc.mFormat, Pool::SystemMem, copy),
                  Result::Ok);
        EXPECT_EQ(mpDevice->GetRenderTargetData(surface, copy), Result::Ok);
        LockedRect locked;
        EXPECT_EQ(copy->Lock(locked, nullptr, eLockReadOnly), Result::Ok);
        uint32_t texel = 0;
        // Rows are stepped by the pitch the lock returned, not by the width. The x * 4 holds only
        // for formats of four bytes a texel, so the test of the narrower formats reads its bytes
        // itself. With a pitch of 256, texel (63, 31) starts at 31 * 256 + 63 * 4 = 8188.
        std::memcpy(&texel, static_cast<uint8_t*>(locked.mpBits) + size_t(y) * locked.mPitch + x * 4, 4);
        copy->Unlock();
        return texel;
    }

    // Members are destroyed in reverse order: the device goes before the driver, and the driver
    // before the fixture's hold on the control. Keep this order when adding members.
    std::shared_ptr<RecordingControl> mpControl;
    std::unique_ptr<RecordingDriver> mpDriver;
    std::unique_ptr<Device> mpDevice;
    PresentParams mParams;
};

TEST_F(RecordingDeviceTest, ClearsActOnTheTargetWithinTheViewport)
{
    SurfacePtr back = mpDevice->GetBackBuffer(0);
    ASSERT_EQ(mpDevice->Clear(0, nullptr, eClearTarget | eClearZBuffer | eClearStencil, 0xFF102030, 1.0f, 0),
              Result::Ok);
    EXPECT_EQ(Texel(back, 63, 31), 0xFF102030u);
    // The viewport covers columns 8 to 23 and rows 4 to 11.
    ASSERT_EQ(mpDevice->SetViewport({8, 4, 16, 8, 0.0f, 1.0f}), Result::Ok);
    // The rect reaches outside the viewport: only their overlap changes.
    const Rect rect{0, 0, 10, 6};
    ASSERT_EQ(mpDevice->Clear(1, &rect, eClearTarget, 0x80FFFFFF, 1.0f, 0), Result::Ok);
    // Right and bottom edges are exclusive, so the rect ends at column 9 and row 5 and the overlap
    // is the four texels (8, 4) to (9, 5). The first two probes are its opposite corners; the
    // other three lie just outside its left, right and bottom edges.
    EXPECT_EQ(Texel(back, 8, 4), 0x80FFFFFFu);
    EXPECT_EQ(Texel(back, 9, 5), 0x80FFFFFFu);
    EXPECT_EQ(Texel(back, 7, 4), 0xFF102030u);
    EXPECT_EQ(Texel(back, 10, 5), 0xFF102030u);
    EXPECT_EQ(Texel(back, 8, 6), 0xFF102030u);
    // A viewport outside the target is refused and the old one kept.
    EXPECT_EQ(mpDevice->SetViewport({60, 0, 8, 8, 0.0f, 1.0f}), Result::InvalidCall);
    // The refused viewport would have ended at column 60 + 8 = 68 of a target 64 wide; the left
    // edge of 8 is from the one set before.
    EXPECT_EQ(mpDevice->GetViewport().mX, 8u);
}

TEST_F(RecordingDeviceTest, AClearOfTheWholeTargetReplacesEveryTexelWrittenBefore)
{
    SurfacePtr back = mpDevice->GetBackBuffer(0);
    SurfacePtr depth = mpDevice->GetDepthStencilSurface();
    const uint32_t kWholeFlags = eClearTarget | eClearZBuffer | eClearStencil;
    ASSERT_EQ(mpDevice->Clear(0, nullptr, kWholeFlags, 0xFF102030, 1.0f, 0x11), Result::Ok);
    // Covers columns 4 to 11 and rows 2 to 5, so the probes (4, 2) and (11, 5) further down are
    // its first and last texels.
    const Rect rect{4, 2, 12, 6};
    ASSERT_EQ(mpDevice->Clear(1, &rect, eClearTarget | eClearStencil, 0xFF405060, 1.0f, 0x22), Result::Ok);
    EXPECT_EQ(Texel(back, 4, 2), 0xFF405060u);
    EXPECT_EQ(Texel(back, 63, 31), 0xFF102030u);
    // Two whole clears follow each other with no read between them, each with its own colour,
    // depth and stencil. A value left from the partial clear or from the first of the two would
    // show in the checks.
    ASSERT_EQ(mpDevice->Clear(0, nullptr, kWholeFlags, 0xFF708090, 0.5f, 0x33), Result::Ok);
    ASSERT_EQ(mpDevice->Clear(0, nullptr, kWholeFlags, 0xFFA0B0C0, 0.0f, 0x44), Result::Ok);
    // The first entry spells out std::pair to give the list its element type; the others are plain
    // braces converted to it.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {4u, 2u}, {11u, 5u}, {63u, 31u}})
        EXPECT_EQ(Texel(back, x, y), 0xFFA0B0C0u) << x << "," << y;
    LockedRect locked;
    ASSERT_EQ(depth->Lock(locked, nullptr, eLockReadOnly), Result::Ok);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {4u, 2u}, {63u, 31u}}) {
        uint32_t texel = 0;
        std::memcpy(&texel, static_cast<const uint8_t*>(locked.mpBits) + size_t(y) * locked.mPitch + x * 4, 4);
        // Depth 0.0 leaves the upper 24 bits zero and the stencil 0x44 fills the low byte, so the
        // whole texel is 0x00000044.
        EXPECT_EQ(texel, 0x44u) << x << "," << y;
    }
    depth->Unlock();
}

TEST_F(RecordingDeviceTest, TexelsAreStoredInTheFormatsByteOrder)
{
    // The colour 0xAARRGGBB = 0x80FF4020 written by a clear into targets of
    // each format, read back as bytes.
    struct Case {
        uint32_t mFormat;
        // The first texel of a row in memory order, lowest address first. The length also tells
        // how many bytes are compared.
        std::vector<uint8_t> mBytes;
    };
    // Channels are narrowed by dropping their low bits, and the texel is stored low byte first.
    // For R5G6B5, red 0xFF >> 3 = 31, green 0x40 >> 2 = 16 and blue 0x20 >> 3 = 4 pack to 0xFA04,
    // stored as 04 FA. In A1R5G5B5, alpha 0x80 keeps its top bit as 1. The X8 case expects the
    // alpha byte of the clear colour to be stored too.
    const Case kCases[] = {
        {eFormatA8R8G8B8, {0x20, 0x40, 0xFF, 0x80}}, // blue first
        {eFormatX8R8G8B8, {0x20, 0x40, 0xFF, 0x80}},
        {eFormatA8B8G8R8, {0xFF, 0x40, 0x20, 0x80}}, // red first
        {eFormatR5G6B5, {0x04, 0xFA}},              // 11111 010000 00100
        {eFormatA1R5G5B5, {0x04, 0xFD}},            // 1 11111 01000 00100
        {eFormatA4R4G4B4, {0x42, 0x8F}},            // 1000 1111 0100 0010
        {eFormatA8, {0x80}},
        {eFormatR32F, {0x00, 0x00, 0x80, 0x3F}},    // red 1.0
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(FormatName(c.mFormat));
        // The profile has to list the format as a render target before such a texture is asked
        // for.
        mpControl->mProfile.mRenderTargetFormats.push_back(c.mFormat);
        TexturePtr texture;
        ASSERT_EQ(mpDevice->CreateTexture(4, 4, 1, eUsageRenderTarget, c.mFormat, Pool::Default, texture), Result::Ok);
        ASSERT_EQ(mpDevice->SetRenderTarget(0, texture->GetSurfaceLevel(0)), Result::Ok);
        ASSERT_EQ(mpDevice->Clear(0, nullptr, eClearTarget, 0x80FF4020, 1.0f, 0), Result::Ok);
        SurfacePtr copy;
        ASSERT_EQ(mpDevice->CreateOffscreenPlainSurface(4, 4, c.mFormat, Pool::SystemMem, copy), Result::Ok);
        ASSERT_EQ(mpDevice->GetRenderTargetData(texture->GetSurfaceLevel(0), copy), Result::Ok);
        LockedRect locked;
        ASSERT_EQ(copy->Lock(locked, nullptr, eLockReadOnly), Result::Ok);
        // Looks at the last of the four rows, so a clear or copy that steps rows wrongly is
        // noticed as well.
        const auto* bytes = static_cast<const uint8_t*>(locked.mpBits) + 3 * locked.mPitch;
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.mBytes.size()), c.mBytes);
        copy->Unlock();
    }
}

TEST_F(RecordingDeviceTest, DepthAndStencilClearsPackTheirBits)
{
    SurfacePtr depth = mpDevice->GetDepthStencilSurface();
    ASSERT_EQ(mpDevice->Clear(0, nullptr, eClearZBuffer | eClearStencil, 0, 1.0f, 0x5A), Result::Ok);
    // Only the depth flag is given, so the stencil argument 0 must be ignored and the 0x5A from
    // the clear before must stay.
    ASSERT_EQ(mpDevice->Clear(0, nullptr, eClearZBuffer, 0, 0.5f, 0), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(depth->Lock(locked, nullptr, eLockReadOnly), Result::Ok);
    // 0.5 * 16777215 is 8388607.5, truncated to 0x7FFFFF, so the expected texel is 0x7FFFFF5A.
    uint32_t texel = 0;
    std::memcpy(&texel, locked.mpBits, 4);
    depth->Unlock();
    // 24 bits of depth (0.5 of 0xFFFFFF, truncated) above the kept stencil.
    EXPECT_EQ(texel, (uint32_t(0.5f * 16777215.0f) << 8) | 0x5A);
    // Without a depth surface there is nothing to clear.
    mpDevice->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(mpDevice->Clear(0, nullptr, eClearZBuffer, 0, 1.0f, 0), Result::InvalidCall);
}

TEST_F(RecordingDeviceTest, StretchRectCopiesAndScalesByNearestTexel)
{
    SurfacePtr back = mpDevice->GetBackBuffer(0);
    mpDevice->Clear(0, nullptr, eClearTarget, 0xFF0000FF, 1.0f, 0);
    // Turns columns 0 to 31 red and leaves columns 32 to 63 blue; the probes below tell by colour
    // which half a texel came from.
    const Rect left{0, 0, 32, 32};
    mpDevice->Clear(1, &left, eClearTarget, 0xFFFF0000, 1.0f, 0);
    SurfacePtr target;
    // Going from 64x32 to 4x2, each target texel stands for a 16x16 block. Target columns 0 and 1
    // fall in the red half, 2 and 3 in the blue half.
    ASSERT_EQ(mpDevice->CreateRenderTarget(4, 2, eFormatX8R8G8B8, 0, 0, false, target), Result::Ok);
    ASSERT_EQ(mpDevice->StretchRect(back, nullptr, target, nullptr, eFilterLinear), Result::Ok);
    EXPECT_EQ(Texel(target, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Texel(target, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(Texel(target, 2, 0), 0xFF0000FFu);
    EXPECT_EQ(Texel(target, 3, 1), 0xFF0000FFu);
    // The top-left part only.
    const Rect part{30, 0, 34, 2};
    // The part is 4x2 like the target, so nothing is scaled. It straddles the colour border:
    // target column 1 comes from source column 31 (red) and column 2 from column 32 (blue).
    ASSERT_EQ(mpDevice->StretchRect(back, &part, target, nullptr, eFilterNone), Result::Ok);
    EXPECT_EQ(Texel(target, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(Texel(target, 2, 0), 0xFF0000FFu);
    // Outside the source, into a surface that is no target, onto itself.
    const Rect outside{60, 0, 70, 2};
    EXPECT_EQ(mpDevice->StretchRect(back, &outside, target, nullptr, eFilterNone), Result::InvalidCall);
    SurfacePtr plain;
    ASSERT_EQ(mpDevice->CreateOffscreenPlainSurface(4, 2, eFormatX8R8G8B8, Pool::SystemMem, plain), Result::Ok);
    EXPECT_EQ(mpDevice->StretchRect(back, nullptr, plain, nullptr, eFilterNone), Result::InvalidCall);
    EXPECT_EQ(mpDevice->StretchRect(target, nullptr, target, nullptr, eFilterNone), Result::InvalidCall);
}

TEST_F(RecordingDeviceTest, LocksFollowTheRulesOfARealDevice)
{
    TexturePtr texture;
    // A level count of 0 asks for the full chain: 8, 4, 2 and 1 texels wide, which makes four
    // levels with level 3 the last.
    ASSERT_EQ(mpDevice->CreateTexture(8, 8, 0, eUsageNone, eFormatDXT1, Pool::Managed, texture), Result::Ok);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    SurfaceDesc desc;
    ASSERT_EQ(texture->GetLevelDesc(3, desc), Result::Ok);
    EXPECT_EQ(desc.mWidth, 1u);
    LockedRect locked;
    ASSERT_EQ(texture->LockLevel(0, locked, nullptr, eLockNone), Result::Ok);
    EXPECT_EQ(locked.mPitch, 16); // two 4x4 blocks of 8 bytes a row
    // The refused second lock must leave the first in force, since the unlock after it has to
    // succeed exactly once.
    EXPECT_EQ(texture->LockLevel(0, locked, nullptr, eLockNone), Result::InvalidCall) << "locked twice";
    EXPECT_EQ(texture->UnlockLevel(0), Result::Ok);
    EXPECT_EQ(texture->UnlockLevel(0), Result::InvalidCall) << "not locked";
    // DXT1 is stored in 4x4 blocks, and a left edge at 2 cuts through one.
    const Rect unaligned{2, 0, 6, 4};
    EXPECT_EQ(texture->LockLevel(0, locked, &unaligned, eLockNone), Result::InvalidCall);
    EXPECT_EQ(texture->LockLevel(9, locked, nullptr, eLockNone), Result::InvalidCall);

    SurfacePtr multisampled;
    mpControl->mProfile.mRenderTargetFormats.push_back(eFormatA8R8G8B8);
    // Four samples a pixel; such a surface refuses even a read-only lock.
    ASSERT_EQ(mpDevice->CreateRenderTarget(16, 16, eFormatA8R8G8B8, 4, 0, false, multisampled), Result::Ok);
    EXPECT_EQ(multisampled->Lock(locked, nullptr, eLockReadOnly), Result::InvalidCall);

    VertexBufferPtr buffer;
    ASSERT_EQ(mpDevice->CreateVertexBuffer(64, eUsageNone, Pool::Managed, buffer), Result::Ok);
    void* data = nullptr;
    // 60 + 8 = 68 bytes, beyond the 64 of the buffer.
    EXPECT_EQ(buffer->Lock(60, 8, &data, eLockNone), Result::InvalidCall) << "past the end";
    // A size of 0 locks from the offset to the end, here 64 - 16 = 48 bytes, which is just what
    // the memset fills.
    ASSERT_EQ(buffer->Lock(16, 0, &data, eLockNone), Result::Ok);
    std::memset(data, 0xAB, 48);
    EXPECT_EQ(buffer->Unlock(), Result::Ok);
    // Dynamic buffers cannot be managed.
    EXPECT_EQ(mpDevice->CreateVertexBuffer(64, eUsageDynamic, Pool::Managed, buffer), Result::InvalidCall);
}

TEST_F(RecordingDeviceTest, ShadersAreCheckedAgainstTheCapabilities)
{
    struct Case {
        std::vector<uint32_t> mTokens;
        bool mbPixel;
        Result mResult;
    };
    const uint32_t kEnd = 0x0000FFFF;
    // The upper half of the first token tells the kind, 0xFFFE for vertex and 0xFFFF for pixel
    // shaders; the lower half holds the major and minor version, so 0xFFFF0104 is pixel shader
    // 1.4. The last two cases lack the end token: one stops right after the version, the other has
    // only zeros behind it.
    const Case kCases[] = {
        {{0xFFFE0300, kEnd}, false, Result::Ok},           // vs_3_0
        {{0xFFFF0200, kEnd}, true, Result::Ok},            // ps_2_0
        {{0xFFFF0104, kEnd}, true, Result::Ok},            // ps_1_4
        {{0xFFFF0105, kEnd}, true, Result::InvalidCall},   // no ps_1_5
        {{0xFFFE0400, kEnd}, false, Result::InvalidCall},  // no shader model 4
        {{0xFFFF0200, kEnd}, false, Result::InvalidCall},  // a pixel shader as a vertex shader
        {{0xFFFE0300}, false, Result::InvalidCall},        // no end token
        {{0xFFFE0300, 0, 0}, false, Result::InvalidCall},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.mTokens[0]);
        Result result;
        if (c.mbPixel) {
            PixelShaderPtr shader;
            // The size is a count of tokens, not of bytes.
            result = mpDevice->CreatePixelShader(c.mTokens.data(), c.mTokens.size(), shader);
            // The pointer starts out null in each round, so this checks that a shader is handed
            // out exactly when the call succeeds.
            EXPECT_EQ(shader != nullptr, result == Result::Ok);
        } else {
            VertexShaderPtr shader;
            result = mpDevice->CreateVertexShader(c.mTokens.data(), c.mTokens.size(), shader);
            EXPECT_EQ(shader != nullptr, result == Result::Ok);
        }
        EXPECT_EQ(result, c.mResult);
    }
    // A device with pixel shaders 2.0 takes no 3.0 ones.
    mpControl->mProfile.mCaps.mPixelShaderVersion = ShaderVersion(2, 0);
    std::unique_ptr<Device> weak;
    PresentParams params = mParams;
    ASSERT_EQ(mpDriver->CreateDevice(0, nullptr, 0, params, weak), Result::Ok);
    const uint32_t ps30[] = {0xFFFF0300, kEnd};
    PixelShaderPtr shader;
    EXPECT_EQ(weak->CreatePixelShader(ps30, 2, shader), Result::InvalidCall);
}

TEST_F(RecordingDeviceTest, LossNeedsTheTestAndAResetWithDefaultObjectsReleased)
{
    // One object from each side of the reset rule: a render target lives in the default pool and
    // blocks a reset, while the managed texture must come through it.
    SurfacePtr target;
    ASSERT_EQ(mpDevice->CreateRenderTarget(8, 8, eFormatA8R8G8B8, 0, 0, false, target), Result::Ok);
    TexturePtr managed;
    ASSERT_EQ(mpDevice->CreateTexture(8, 8, 1, eUsageNone, eFormatA8R8G8B8, Pool::Managed, managed), Result::Ok);

    // The 2 is the number of TestCooperativeLevel calls that still answer DeviceLost; the third
    // answers DeviceNotReset. The failed Present and Reset in between do not use up any of them.
    mpControl->LoseDevice(2);
    EXPECT_EQ(mpDevice->Present(), Result::DeviceLost);
    EXPECT_EQ(mpDevice->TestCooperativeLevel(), Result::DeviceLost);
    EXPECT_EQ(mpDevice->Reset(mParams), Result::DeviceLost) << "not resettable yet";
    EXPECT_EQ(mpDevice->TestCooperativeLevel(), Result::DeviceLost);
    EXPECT_EQ(mpDevice->TestCooperativeLevel(), Result::DeviceNotReset);
    // Being ready for a reset does not bring presenting back; only a successful Reset does.
    EXPECT_EQ(mpDevice->Present(), Result::DeviceLost);

    // A default-pool object alive, or the old back buffer held, refuses it.
    EXPECT_EQ(mpDevice->Reset(mParams), Result::InvalidCall);
    target.reset();
    // With the target gone, the held back buffer is now the one thing that can refuse the reset,
    // so the two causes are tested apart.
    SurfacePtr back = mpDevice->GetBackBuffer(0);
    EXPECT_EQ(mpDevice->Reset(mParams), Result::InvalidCall);
    back.reset();
    // Managed objects survive.
    EXPECT_EQ(mpDevice->Reset(mParams), Result::Ok);
    EXPECT_EQ(mpDevice->TestCooperativeLevel(), Result::Ok);
    EXPECT_EQ(mpDevice->Present(), Result::Ok);
    LockedRect locked;
    EXPECT_EQ(managed->LockLevel(0, locked, nullptr, eLockNone), Result::Ok);
    managed->UnlockLevel(0);
    // A reset brings the default states and a new back buffer as target 0.
    EXPECT_EQ(mpDevice->GetRenderTarget(0), mpDevice->GetBackBuffer(0));
    // Culling of counter-clockwise faces is the Direct3D 9 default for this state.
    EXPECT_EQ(mpDevice->GetRenderState(RenderState::CullMode), uint32_t(eCullCCW));
}

TEST_F(RecordingDeviceTest, DrawsNeedASceneADeclarationAndAStream)
{
    // The draws add one requirement at a time: this one has no scene, the next has a scene and
    // declaration but no stream, and the third has all three.
    EXPECT_EQ(mpDevice->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), Result::InvalidCall);
    mpDevice->BeginScene();
    const VertexElement elements[] = {{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0}, kDeclEnd};
    VertexDeclarationPtr declaration;
    ASSERT_EQ(mpDevice->CreateVertexDeclaration(elements, 2, declaration), Result::Ok);
    // The end marker counts in the 2 passed at creation but is not kept among the elements.
    EXPECT_EQ(declaration->GetElements().size(), 1u);
    mpDevice->SetVertexDeclaration(declaration);
    EXPECT_EQ(mpDevice->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), Result::InvalidCall);
    VertexBufferPtr buffer;
    // Room for one triangle: 3 vertices of 12 bytes, the size of a Float3 position and the stride
    // set below.
    ASSERT_EQ(mpDevice->CreateVertexBuffer(36, eUsageWriteOnly, Pool::Managed, buffer), Result::Ok);
    mpDevice->SetStreamSource(0, buffer, 0, 12);
    EXPECT_EQ(mpDevice->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), Result::Ok);
    // The scene, declaration and stream are still set, so the missing index buffer is what refuses
    // this draw.
    EXPECT_EQ(mpDevice->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 3, 0, 1), Result::InvalidCall);
    // The last two lines belong to the last two draws, so no other device call may come between
    // those draws and these checks. A refused call is traced too, with its reason after the
    // result.
    const auto& lines = mpControl->mTrace.Lines();
    EXPECT_EQ(lines[lines.size() - 2], "DrawPrimitive TriangleList start=0 count=1 -> Ok");
    EXPECT_EQ(lines.back(),
              "DrawIndexedPrimitive TriangleList base=0 min=0 vertices=3 start=0 count=1 -> InvalidCall no index buffer");
}

TEST_F(RecordingDeviceTest, FormatChecksAndModesComeFromTheProfile)
{
    std::string error;
    // Parsing works on the profile already in use, and the two modes listed replace those it had.
    // The multisample entry 4:3 means 4 samples with 3 quality levels.
    ASSERT_TRUE(mpControl->mProfile.Parse("modes = 640x480 800x600\nsrgb read formats = DXT1\n"
                                          "multisample = 4:3\n",
                                          error));
    EXPECT_EQ(mpDriver->GetAdapterModeCount(0, eFormatX8R8G8B8), 2u);
    EXPECT_EQ(mpDriver->GetAdapterModeCount(0, eFormatR5G6B5), 0u);
    DisplayMode mode;
    ASSERT_EQ(mpDriver->EnumAdapterModes(0, eFormatX8R8G8B8, 1, mode), Result::Ok);
    EXPECT_EQ(mode.mWidth, 800u);
    // Mode indices start at 0, so 2 is one past the last of the two.
    EXPECT_EQ(mpDriver->EnumAdapterModes(0, eFormatX8R8G8B8, 2, mode), Result::InvalidCall);
    EXPECT_EQ(mpDriver->CheckDeviceFormat(0, eFormatX8R8G8B8, eUsageQuerySRGBRead, ResourceKind::Texture, eFormatDXT1),
              Result::Ok);
    EXPECT_EQ(mpDriver->CheckDeviceFormat(0, eFormatX8R8G8B8, eUsageQuerySRGBRead, ResourceKind::Texture, eFormatDXT5),
              Result::NotAvailable);
    // Starts at a value neither check expects, to prove that the call writes it. A refused sample
    // count must also overwrite it, with 0.
    uint32_t levels = 99;
    EXPECT_EQ(mpDriver->CheckDeviceMultiSampleType(0, eFormatA8R8G8B8, true, 4, &levels), Result::Ok);
    EXPECT_EQ(levels, 3u);
    EXPECT_EQ(mpDriver->CheckDeviceMultiSampleType(0, eFormatA8R8G8B8, true, 2, &levels), Result::NotAvailable);
    EXPECT_EQ(levels, 0u);
}

TEST(RecordingDriverTest, TheTraceFileIsWrittenWhenTheDriverGoes)
{
    TestSupport::ScratchFolder scratch;
    const std::string profile = scratch.Path("card.profile");
    // The unnamed stream is destroyed at the end of the statement, so the profile is flushed and
    // closed before Create reads it.
    std::ofstream(profile) << "pixel shader = 2.0\n";
    const std::string tracePath = scratch.Path("device.trace");
    {
        // The inner scope destroys the driver before the file is read, because the ReleaseDriver
        // line comes from that destruction.
        std::unique_ptr<Driver> driver = RecordingDriver::Create(profile, tracePath);
        ASSERT_NE(driver, nullptr);
        Caps caps;
        ASSERT_EQ(driver->GetDeviceCaps(0, caps), Result::Ok);
        EXPECT_EQ(caps.mPixelShaderVersion, ShaderVersion(2, 0));
    }
    std::ifstream file(tracePath);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "CreateDriver recording\nGetDeviceCaps 0 -> Ok\nReleaseDriver\n");

    // Opening the stream again truncates the file, leaving this line as the whole profile. A
    // version that is not accepted makes Create return null instead of falling back to defaults.
    std::ofstream(profile) << "pixel shader = 9\n";
    EXPECT_EQ(RecordingDriver::Create(profile, tracePath), nullptr);
}

TEST(RecordingDriverTest, WithoutATraceFileNothingIsKept)
{
    std::unique_ptr<Driver> driver = RecordingDriver::Create("", "");
    ASSERT_NE(driver, nullptr);
    // The cast is valid because Create builds a RecordingDriver. The trace belongs to the control,
    // which the driver keeps alive, so the reference must not be used after the driver is gone.
    const RecordingTrace& trace = static_cast<RecordingDriver&>(*driver).GetControl()->mTrace;
    PresentParams params;
    params.mBackBufferWidth = 64;
    params.mBackBufferHeight = 64;
    params.mBackBufferFormat = eFormatA8R8G8B8;
    params.mbWindowed = true;
    std::unique_ptr<Device> device;
    ASSERT_EQ(driver->CreateDevice(0, nullptr, 0, params, device), Result::Ok);
    // Two hundred calls in all; a trace that kept even one line of them would fail the check
    // below.
    for (int frame = 0; frame < 100; ++frame) {
        device->Clear(0, nullptr, eClearTarget, 0xFF000000u, 1.0f, 0);
        device->Present();
    }
    EXPECT_TRUE(trace.Lines().empty()) << "the memory of a long run without a trace file does not grow per call";
}

TEST(GfxBackendsTest, TheSettingNamesTheBackEnd)
{
    // The first string picks the back end. Both "none" and a name nobody knows give a null driver,
    // so callers have to check the result.
    EXPECT_NE(CreateDriver({"recording", "", ""}), nullptr);
    EXPECT_EQ(CreateDriver({"none", "", ""}), nullptr);
    EXPECT_EQ(CreateDriver({"punchcards", "", ""}), nullptr);
    EXPECT_TRUE(IsRenderingAvailable());
}

TEST(GfxFormatTest, SizesOfFormatsAndPrimitives)
{
    EXPECT_EQ(FormatPitch(eFormatA8R8G8B8, 10), 40u);
    EXPECT_EQ(FormatPitch(eFormatDXT5, 10), 48u); // three blocks of 16 bytes
    // Block formats count rows of blocks, rounded up: 10 texel rows need 3 rows of 4.
    EXPECT_EQ(FormatRows(eFormatDXT1, 10), 3u);
    EXPECT_EQ(FormatBytes(eFormatA16B16G16R16F), 8u);
    // An unknown format has size 0, so a caller must not divide by the result unchecked.
    EXPECT_EQ(FormatBytes(12345), 0u);
    // The first letter is in the lowest byte: 0x44 'D', 0x58 'X', 0x54 'T', 0x31 '1'.
    EXPECT_EQ(eFormatDXT1, 0x31545844u); // the FourCC as stored
    EXPECT_EQ(PrimitiveVertexCount(PrimitiveType::TriangleList, 2), 6u);
    EXPECT_EQ(PrimitiveVertexCount(PrimitiveType::TriangleStrip, 2), 4u);
    // A line strip needs one vertex more than it has lines, but zero lines must give 0 and not 1.
    EXPECT_EQ(PrimitiveVertexCount(PrimitiveType::LineStrip, 0), 0u);
}

} // namespace
