// The demo's own colour-plane effect ("FX_Color_Q4.z4fxb", written by
// fxbmake from demo/effects) on the OpenGL back end, headless: loaded through
// the object cache and the effect manager, its shader bytecode translated by
// the back end, its colour parameter uploaded by kind, and a quad drawn over
// the left half of the back buffer, read back pixel by pixel: once by hand
// and once as a render item through the effect's Draw.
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
#include "render/Z4VertexBuffer.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace RenderTest;

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

class Z4EffectOpenGLTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Gfx::SetDriverOverride([] { return Gfx::GL::CreateDriver(); });
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
        Z4HlslEffect_D3D::ResetSharedState();
        SetWindowed(kWidth, kHeight);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr)) << "no headless OpenGL device";
        DirectoryWin32::ResetSymbolCache();
        mFileSys = std::make_unique<FileSysBase>();
        mData = std::make_unique<DirectoryWin32>(String(ENGINE_DEMO_PACK "/Effects"), true);
        mFileSys->AddDirectory(mData.get(), true);
        mFileSys->SetNamedDirectory(FileSysBase::eGameDataDirectory, mData.get());
        mFileSys->SetCurrentDirectory(mData.get());
        mCache = std::make_unique<ObjCacheMgr>();
    }
    void TearDown() override
    {
        Z4EffectManager::Shutdown();
        mCache.reset();
        mData.reset();
        mFileSys.reset();
        DeviceFixture::TearDown();
    }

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
                const uint32_t expected = x < kWidth / 2 ? colour : 0xFF000000u;
                (x < kWidth / 2 ? inside : outside) += pixels[y * kWidth + x] == expected;
            }
        }
        EXPECT_EQ(inside, int(kWidth * kHeight / 2)) << "left half in the colour, first pixel 0x" << std::hex
                                                     << pixels[0];
        EXPECT_EQ(outside, int(kWidth * kHeight / 2)) << "right half as cleared";
    }

    std::unique_ptr<FileSysBase> mFileSys;
    std::unique_ptr<DirectoryWin32> mData;
    std::unique_ptr<ObjCacheMgr> mCache;
};

TEST_F(Z4EffectOpenGLTest, TheDemosColourPlaneEffectDrawsAQuadInItsParameterColour)
{
    Handle<Z4EffectBinary> handle = Z4EffectManager::GetEffectBinary(eEffectFX_Color, 0);
    ASSERT_NE(handle.Get(), nullptr) << "the demo's FX_Color_Q4.z4fxb";
    Z4Effect* effect = handle->GetEffect(0);
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->IsValid()) << "the back end takes both shaders";
    const auto* pass = static_cast<Z4HlslEffect_D3D*>(effect)->GetPass(0);
    ASSERT_NE(pass, nullptr);
    ASSERT_EQ(pass->mVertexStreamFlags, 0x3u) << "position and texture coordinate";

    Gfx::Device* device = RenderDevice::GetDevice();
    ASSERT_EQ(device->Clear(0, nullptr, Gfx::eClearTarget | Gfx::eClearZBuffer, 0xFF000000, 1.0f, 0), Gfx::Result::Ok);
    ASSERT_TRUE(RenderDevice::BeginScene());

    // The left half of clip space, as a fan: position (x, y, z), texture (u, v).
    const float quad[4][5] = {
        {-1.0f, -1.0f, 0.5f, 0.0f, 1.0f},
        {-1.0f, 1.0f, 0.5f, 0.0f, 0.0f},
        {0.0f, 1.0f, 0.5f, 1.0f, 0.0f},
        {0.0f, -1.0f, 0.5f, 1.0f, 1.0f},
    };
    Gfx::VertexBufferPtr buffer;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), Gfx::eUsageWriteOnly, Gfx::Pool::Managed, buffer),
              Gfx::Result::Ok);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), Gfx::Result::Ok);
    std::memcpy(data, quad, sizeof(quad));
    buffer->Unlock();
    const Gfx::VertexElement elements[] = {
        {0, 0, Gfx::DeclType::Float3, 0, Gfx::DeclUsage::Position, 0},
        {0, 12, Gfx::DeclType::Float2, 0, Gfx::DeclUsage::TexCoord, 0},
        Gfx::kDeclEnd,
    };
    Gfx::VertexDeclarationPtr declaration;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, 3, declaration), Gfx::Result::Ok);

    ASSERT_EQ(effect->Begin(), 1);
    effect->BeginPass(0);
    EXPECT_TRUE(effect->SetVector(eParamFXColorPlaneColor, Vector4(1.0f, 0.2f, 0.6f, 1.0f)));
    effect->SelectConstantBlock(eKindScreenSpace);
    effect->CommitChanges(eKindScreenSpace);
    device->SetVertexDeclaration(declaration);
    device->SetStreamSource(0, buffer, 0, sizeof(quad[0]));
    EXPECT_EQ(device->DrawPrimitive(Gfx::PrimitiveType::TriangleFan, 0, 2), Gfx::Result::Ok);
    effect->EndPass();
    effect->End();
    RenderDevice::EndScene();

    ExpectLeftHalf(ReadBack(), 0xFFFF3399u);
}

// The colour-plane colour as the screen-space group of a render item.
class ColourPlane : public Z4EffectParameterInterface {
public:
    explicit ColourPlane(const Vector4& colour) : mColour(colour) {}
    uint32_t GetStateKey() override
    {
        Z4StateKeyHash hash;
        hash.FoldVector4(mColour);
        return mStateKey = hash.Get();
    }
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
    vertices.SetComponent(0, 0, 3, Z4VertexComponent::eVTypeFloat);
    vertices.SetComponent(1, 12, 2, Z4VertexComponent::eVTypeFloat);
    ASSERT_TRUE(vertices.Create(4, sizeof(quad[0]), 1, 0));
    ASSERT_TRUE(vertices.Lock(false));
    vertices.SetAll(quad);
    ASSERT_TRUE(vertices.Unlock());
    Z4VertexArray array;
    array.AddVertexBuffer(&vertices);

    ColourPlane colour(Vector4(0.2f, 0.6f, 1.0f, 1.0f));
    colour.GetStateKey();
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
    effect->Draw(item);
    Z4EffectParameterInterface::ResetAppliedState(*effect);
    effect->End();
    RenderDevice::EndScene();

    ExpectLeftHalf(ReadBack(), 0xFF3399FFu);
}

} // namespace
