// The demo's own effects (written by fxbmake from demo/effects) on the OpenGL
// back end, headless: loaded through the object cache and the effect
// manager, their shader bytecode translated by the back end, their
// parameters uploaded by kind, and quads drawn into the back buffer, read
// back pixel by pixel. The colour plane ("FX_Color_Q4.z4fxb") fills the left
// half of clip space, once by hand and once as a render item through the
// effect's Draw; "Text_Q4.z4fxb" shows a texture placed by a matrix.
#include "RenderDeviceSupport.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/ObjCacheMgr.h"
#include "platform/gfx/gl/GlDevice.h"
#include "core/LinearHeap.h"
#include "render/Z4EffectManager.h"
#include "render/Z4EffectParameterInterface.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4HlslEffect_D3D.h"
#include "render/Z4RenderInst.h"
#include "render/Z4Texture.h"
#include "render/Z4VertexBuffer.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace RenderTest;

namespace {

// Both sizes divide evenly at the edges the tests look for: half the width is 32, three quarters
// 48 and half the height 16, so no edge cuts through a pixel.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

class Z4EffectOpenGLTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // Chosen before Initialize, so the device that call creates comes from the OpenGL driver.
        Gfx::SetDriverOverride([] { return Gfx::GL::CreateDriver(); });
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
        Z4HlslEffect_D3D::ResetSharedState();
        SetWindowed(kWidth, kHeight);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr)) << "no headless OpenGL device";
        DirectoryWin32::ResetSymbolCache();
        mFileSys = std::make_unique<FileSysBase>();
        // mData keeps ownership. The file system receives the bare pointer three times, as a
        // search directory, as the named game data directory and as the current directory, so
        // effect files are looked up in the demo pack.
        mData = std::make_unique<DirectoryWin32>(String(ENGINE_DEMO_PACK "/Effects"), true);
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
        mFileSys->SetCurrentDirectory(mData.get());
        mCache = std::make_unique<ObjCacheMgr>();
    }
    // The reset calls are explicit because member destructors would run only after
    // DeviceFixture::TearDown. The quad and its declaration are device objects and go first; the
    // effect manager shuts down while the object cache still exists.
    void TearDown() override
    {
        mQuad.reset();
        mQuadDeclaration.reset();
        Z4EffectManager::Shutdown();
        mCache.reset();
        mData.reset();
        mFileSys.reset();
        DeviceFixture::TearDown();
    }

    // Copies the back buffer into a system memory surface that can be locked for reading. If that
    // surface cannot be created the result stays all zero, which matches neither a drawn colour
    // nor the cleared 0xFF000000, so the callers' checks fail too.
    std::vector<uint32_t> ReadBack()
    {
        Gfx::Device* device = RenderDevice::GetDevice();
        Gfx::SurfacePtr memory;
        std::vector<uint32_t> pixels(kWidth * kHeight);
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kWidth, kHeight, Gfx::eFormatA8R8G8B8, Gfx::Pool::SystemMem,
                                                      memory),
                  Gfx::Result::Ok);
        if (memory == nullptr)
            return pixels;
        EXPECT_EQ(device->GetRenderTargetData(device->GetBackBuffer(0), memory), Gfx::Result::Ok);
        Gfx::LockedRect locked;
        EXPECT_EQ(memory->Lock(locked, nullptr, Gfx::eLockReadOnly), Gfx::Result::Ok);
        // Copied row by row, because the pitch of the locked surface may be larger than the 256
        // bytes of a row of 64 pixels.
        for (uint32_t y = 0; y < kHeight; ++y)
            std::memcpy(&pixels[y * kWidth], static_cast<uint8_t*>(locked.mpBits) + y * locked.mPitch, kWidth * 4);
        memory->Unlock();
        return pixels;
    }

    // Every pixel of the left half in colour, the rest as cleared.
    static void ExpectLeftHalf(const std::vector<uint32_t>& pixels, uint32_t colour)
    {
        int inside = 0;
        int outside = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                // The comparison adds 1 to the counter of the pixel's own half when the colour
                // matches and 0 otherwise. Each half holds 64 × 32 / 2 = 1024 pixels, so both
                // counters must reach that number.
                const uint32_t expected = x < kWidth / 2 ? colour : 0xFF000000u;
                (x < kWidth / 2 ? inside : outside) += pixels[y * kWidth + x] == expected;
            }
        }
        EXPECT_EQ(inside, int(kWidth * kHeight / 2)) << "left half in the colour, first pixel 0x" << std::hex
                                                     << pixels[0];
        EXPECT_EQ(outside, int(kWidth * kHeight / 2)) << "right half as cleared";
    }

    // Four vertices drawn as a fan: position (x, y, z), texture (u, v).
    using Quad = float[4][5];
    // Fills mQuad and mQuadDeclaration for BindQuad. The parameter is a reference to an array, so
    // sizeof gives the whole 80 bytes and not the size of a pointer. A fatal failure leaves only
    // this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void MakeQuad(const Quad& quad)
    {
        Gfx::Device* device = RenderDevice::GetDevice();
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), Gfx::eUsageWriteOnly, Gfx::Pool::Managed, mQuad),
                  Gfx::Result::Ok);
        void* data = nullptr;
        ASSERT_EQ(mQuad->Lock(0, 0, &data, 0), Gfx::Result::Ok);
        std::memcpy(data, quad, sizeof(quad));
        mQuad->Unlock();
        // The position takes bytes 0 to 11 and the texture coordinate bytes 12 to 19. The 20 bytes
        // must agree with the stride in BindQuad, and the count of 3 passed below includes the end
        // marker.
        const Gfx::VertexElement elements[] = {
            {0, 0, Gfx::DeclType::Float3, 0, Gfx::DeclUsage::Position, 0},
            {0, 12, Gfx::DeclType::Float2, 0, Gfx::DeclUsage::TexCoord, 0},
            Gfx::kDeclEnd,
        };
        ASSERT_EQ(device->CreateVertexDeclaration(elements, 3, mQuadDeclaration), Gfx::Result::Ok);
    }
    // Needs a successful MakeQuad beforehand, as both members are null until then.
    void BindQuad()
    {
        Gfx::Device* device = RenderDevice::GetDevice();
        device->SetVertexDeclaration(mQuadDeclaration);
        device->SetStreamSource(0, mQuad, 0, sizeof(float) * 5);
    }

    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mData;
    std::unique_ptr<ObjCacheMgr> mCache;
    Gfx::VertexBufferPtr mQuad;
    Gfx::VertexDeclarationPtr mQuadDeclaration;
};

TEST_F(Z4EffectOpenGLTest, TheDemosColourPlaneEffectDrawsAQuadInItsParameterColour)
{
    Handle<Z4EffectBinary> handle = Z4EffectManager::GetEffectBinary(eEffectFX_Color, 0);
    ASSERT_NE(handle.Get(), nullptr) << "the demo's FX_Color_Q4.z4fxb";
    Z4Effect* effect = handle->GetEffect(0);
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->IsValid()) << "the back end takes both shaders";
    // The cast is unchecked: it relies on the binary having produced a Z4HlslEffect_D3D.
    const auto* pass = static_cast<Z4HlslEffect_D3D*>(effect)->GetPass(0);
    ASSERT_NE(pass, nullptr);
    // Bits 0 and 1 are set, one for each of the two elements that MakeQuad declares. An effect
    // wanting another stream could not be fed by this quad.
    ASSERT_EQ(pass->mVertexStreamFlags, 0x3u) << "position and texture coordinate";

    Gfx::Device* device = RenderDevice::GetDevice();
    // The clear colour is the one ExpectLeftHalf looks for in the right half, and the depth of 1
    // lies behind the quad's 0.5.
    ASSERT_EQ(device->Clear(0, nullptr, Gfx::eClearTarget | Gfx::eClearZBuffer, 0xFF000000, 1.0f, 0), Gfx::Result::Ok);
    ASSERT_TRUE(RenderDevice::BeginScene());

    // The left half of clip space, as a fan: position (x, y, z), texture (u, v).
    const float quad[4][5] = {
        {-1.0f, -1.0f, 0.5f, 0.0f, 1.0f},
        {-1.0f, 1.0f, 0.5f, 0.0f, 0.0f},
        {0.0f, 1.0f, 0.5f, 1.0f, 0.0f},
        {0.0f, -1.0f, 0.5f, 1.0f, 1.0f},
    };
    ASSERT_NO_FATAL_FAILURE(MakeQuad(quad));

    ASSERT_EQ(effect->Begin(), 1);
    effect->BeginPass(0);
    // The colour is set first, then the constant block of its kind is selected and committed, all
    // before the draw call, so that the draw sees the new value.
    EXPECT_TRUE(effect->SetVector(eParamFXColorPlaneColor, Vector4(1.0f, 0.2f, 0.6f, 1.0f)));
    effect->SelectConstantBlock(eKindScreenSpace);
    effect->CommitChanges(eKindScreenSpace);
    BindQuad();
    // A fan of two triangles uses all four vertices, the first one being shared.
    EXPECT_EQ(device->DrawPrimitive(Gfx::PrimitiveType::TriangleFan, 0, 2), Gfx::Result::Ok);
    effect->EndPass();
    effect->End();
    RenderDevice::EndScene();

    // The colour in bytes: 1.0 gives 0xFF, 0.2 × 255 = 51 gives 0x33 and 0.6 × 255 = 153 gives
    // 0x99, with full alpha in front.
    ExpectLeftHalf(ReadBack(), 0xFFFF3399u);
}

// The colour-plane colour as the screen-space group of a render item.
class ColourPlane : public Z4EffectParameterInterface {
public:
    explicit ColourPlane(const Vector4& colour) : mColour(colour) {}
    // Folds the colour into a hash and stores it in mStateKey as well as returning it, so a
    // changed colour needs another call before the stored key follows.
    uint32_t GetStateKey() override
    {
        Z4StateKeyHash hash;
        hash.FoldVector4(mColour);
        return mStateKey = hash.Get();
    }
    // Sends the colour unconditionally; neither the used set nor the other parameter object is
    // consulted.
    void Apply(Z4Effect& effect, const Z4EffectParameterSet&, const Z4EffectParameterInterface*) override
    {
        effect.SetVector(eParamFXColorPlaneColor, mColour);
    }
    Vector4 mColour;
};

TEST_F(Z4EffectOpenGLTest, TheColourPlaneEffectDrawsARenderItemThroughItsDraw)
{
    Handle<Z4EffectBinary> handle = Z4EffectManager::GetEffectBinary(eEffectFX_Color, 0);
    ASSERT_NE(handle.Get(), nullptr) << "the demo's FX_Color_Q4.z4fxb";
    Z4Effect* effect = handle->GetEffect(0);
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->IsValid());

    // The left half of clip space as a fan: position (x, y, z), texture (u, v).
    const float quad[4][5] = {
        {-1.0f, -1.0f, 0.5f, 0.0f, 1.0f},
        {-1.0f, 1.0f, 0.5f, 0.0f, 0.0f},
        {0.0f, 1.0f, 0.5f, 1.0f, 0.0f},
        {0.0f, -1.0f, 0.5f, 1.0f, 1.0f},
    };
    Z4VertexBuffer vertices;
    // The same layout as MakeQuad's, described by component: three floats at offset 0 and two
    // floats at offset 12, which makes the 20 bytes of sizeof(quad[0]).
    vertices.SetComponent(0, 0, 3, Z4VertexComponent::eVTypeFloat);
    vertices.SetComponent(1, 12, 2, Z4VertexComponent::eVTypeFloat);
    ASSERT_TRUE(vertices.Create(4, sizeof(quad[0]), 1, 0));
    ASSERT_TRUE(vertices.Lock(false));
    vertices.SetAll(quad);
    ASSERT_TRUE(vertices.Unlock());
    Z4VertexArray array;
    array.AddVertexBuffer(&vertices);

    ColourPlane colour(Vector4(0.2f, 0.6f, 1.0f, 1.0f));
    // The result is dropped; the call is made to fill in mStateKey before the item is drawn.
    colour.GetStateKey();
    // Declared before the item, so it is destroyed after it. The item is also given the addresses
    // of the colour and the vertex array, which must stay alive until the draw is done.
    LinearHeap arena;
    Z4RenderInst item;
    item.mpScreenSpace = &colour;
    item.mpVertexArray = &array;
    // The default block culls clockwise faces; this fan is one.
    constexpr int32_t kCullField = 5;
    item.mRenderState.SetState(kCullField, Gfx::eCullNone);
    ASSERT_TRUE(item.AddDrawCall(arena, uint16_t(Gfx::PrimitiveType::TriangleFan), 0, 2));

    Gfx::Device* device = RenderDevice::GetDevice();
    ASSERT_EQ(device->Clear(0, nullptr, Gfx::eClearTarget | Gfx::eClearZBuffer, 0xFF000000, 1.0f, 0), Gfx::Result::Ok);
    ASSERT_TRUE(RenderDevice::BeginScene());
    ASSERT_EQ(effect->Begin(), 1);
    effect->BeginPass(0);
    // Unlike the previous test, no parameter is set or committed here and no quad is bound: the
    // colour, the vertex array, the cull state and the draw call all come from the item.
    effect->Draw(item);
    Z4EffectParameterInterface::ResetAppliedState(*effect);
    effect->End();
    RenderDevice::EndScene();

    // 0.2, 0.6 and 1.0 become 0x33, 0x99 and 0xFF, a different colour from the hand-made draw.
    ExpectLeftHalf(ReadBack(), 0xFF3399FFu);
}

TEST_F(Z4EffectOpenGLTest, TheDemosTextEffectShowsItsTextureTintedWhereItsMatrixPlacesIt)
{
    Handle<Z4EffectBinary> handle = Z4EffectManager::GetEffectBinary(eEffectText, 0);
    ASSERT_NE(handle.Get(), nullptr) << "the demo's Text_Q4.z4fxb";
    Z4Effect* effect = handle->GetEffect(0);
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->IsValid()) << "the back end takes both shaders";

    // Four texels, rows top first: red, green / blue, white (0xAARRGGBB).
    const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    Z4Texture texture;
    ASSERT_TRUE(texture.CreateFromPixels(2, 2, texels));
    texture.mSamplerState.SetState(2, 0); // unfiltered: each texel a solid quarter

    Gfx::Device* device = RenderDevice::GetDevice();
    ASSERT_EQ(device->Clear(0, nullptr, Gfx::eClearTarget | Gfx::eClearZBuffer, 0xFF000000, 1.0f, 0), Gfx::Result::Ok);
    ASSERT_TRUE(RenderDevice::BeginScene());

    // The unit square at depth 1 with the texture's top row at y = 1, as
    // the screen draws give it: position (x, y, z), texture (u, v).
    const float quad[4][5] = {
        {0.0f, 0.0f, 1.0f, 0.0f, 1.0f},
        {0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
        {1.0f, 1.0f, 1.0f, 1.0f, 0.0f},
        {1.0f, 0.0f, 1.0f, 1.0f, 1.0f},
    };
    ASSERT_NO_FATAL_FAILURE(MakeQuad(quad));

    // Row vectors times the matrix: x stays (the right half of clip space),
    // y from 0..1 to -1..1, depth 1 to 0.5.
    Matrix4 placement;
    placement.SetIdentity();
    // The corner (1, 1, 1) goes to y = 2 - 1 = 1 and z = 0.5, the corner (0, 0, 1) to y = -1. The
    // square therefore fills pixel columns 32 to 63 over the full height.
    placement(1, 1) = 2.0f;
    placement(3, 1) = -1.0f;
    placement(2, 2) = 0.5f;
    ASSERT_EQ(effect->Begin(), 1);
    effect->BeginPass(0);
    EXPECT_TRUE(effect->SetMatrix(eParamWorldViewProjectionMatrix, placement));
    EXPECT_TRUE(effect->SetVector(eParamMaterialDiffuseColor, Vector4(0.6f, 1.0f, 1.0f, 1.0f)));
    EXPECT_TRUE(effect->BindTexture(eParamDiffuseMap, &texture));
    // Two kinds of parameters are in play here, so both blocks are selected and committed; the
    // colour plane needed only its screen-space block.
    for (int32_t kind : {int32_t(eKindMatrices), int32_t(eKindMaterial)}) {
        effect->SelectConstantBlock(kind);
        effect->CommitChanges(kind);
    }
    BindQuad();
    EXPECT_EQ(device->DrawPrimitive(Gfx::PrimitiveType::TriangleFan, 0, 2), Gfx::Result::Ok);
    effect->EndPass();
    effect->End();
    RenderDevice::EndScene();

    // Red scaled by 0.6: 255 x 0.6 = 153 (0x99).
    const std::vector<uint32_t> pixels = ReadBack();
    // The colour a pixel should have, with y counted from the top. Pixel (40, 5) lies in the red
    // texel and gives 0xFF990000; pixel (50, 20) lies in the white one and gives 0xFF99FFFF.
    auto expected = [](uint32_t x, uint32_t y) -> uint32_t {
        if (x < kWidth / 2)
            return 0xFF000000u;
        const bool right = x >= kWidth * 3 / 4;
        const bool bottom = y >= kHeight / 2;
        const uint32_t texel = bottom ? (right ? 0xFFFFFFFFu : 0xFF0000FFu) : (right ? 0xFF00FF00u : 0xFFFF0000u);
        // Clears the red byte, scales it by 153/255 and puts it back; alpha, green and blue pass
        // through, as their tint is 1.
        return texel == 0xFF000000u ? texel : (texel & 0xFF00FFFFu) | (((texel >> 16 & 0xFF) * 153 / 255) << 16);
    };
    int same = 0;
    // The starting values lie just outside the image and mean that no difference has been found
    // yet. The scan runs row by row from the top, so the first mismatch is the topmost one.
    uint32_t firstX = kWidth;
    uint32_t firstY = kHeight;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            if (pixels[y * kWidth + x] == expected(x, y))
                ++same;
            else if (firstX == kWidth) {
                firstX = x;
                firstY = y;
            }
        }
    }
    // The modulo keeps the lookups within the image even for the starting values, which wrap round
    // to pixel (0, 0).
    EXPECT_EQ(same, int(kWidth * kHeight)) << "first different pixel (" << firstX << ", " << firstY << "): 0x"
                                           << std::hex << pixels[firstY % kHeight * kWidth + firstX % kWidth]
                                           << " for 0x" << expected(firstX % kWidth, firstY % kHeight);
}

} // namespace
