// Render resources on the OpenGL back end (headless): every kind of pooled
// target is made, and a reset with targets, the back-buffer target, a depth
// buffer, a dynamic vertex buffer and a query about succeeds, as the device
// refuses a reset while any of them is alive.
#include "RenderDeviceSupport.h"

#include "platform/gfx/gl/GlDevice.h"
#include "render/RenderTargetPool.h"
#include "render/Z4RenderTarget.h"
#include "render/Z4VertexBuffer.h"

using namespace RenderTest;

namespace {

class RenderResourcesOpenGLTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Gfx::SetDriverOverride([] { return Gfx::GL::CreateDriver(); });
        Z4SamplerStateBlock::InitLayout();
        SetWindowed(64, 32);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr)) << "no headless OpenGL device";
    }
    void TearDown() override
    {
        RenderTargetPool::ReleaseAll();
        DeviceFixture::TearDown();
    }
};

TEST_F(RenderResourcesOpenGLTest, PooledResourcesAreLetGoForAResetAndMadeAgainAfterIt)
{
    for (int32_t kind = 1; kind <= 6; ++kind) {
        Z4RenderTarget* target = RenderTargetPool::AcquireTarget(32, 16, kind);
        ASSERT_NE(target, nullptr) << "kind " << kind;
        EXPECT_NE(target->mTexture.mpD3DTexture, nullptr);
    }
    ASSERT_NE(RenderTargetPool::GetBackBufferTarget()->mTexture.mpD3DSurface, nullptr);
    ASSERT_NE(RenderTargetPool::AcquireDepthBuffer(32, 16, false), nullptr);
    Z4VertexBuffer dynamic;
    ASSERT_TRUE(dynamic.Create(3, 4, 1, Z4VertexBuffer::kUsageDynamic));
    ASSERT_TRUE(dynamic.Lock(false));
    Z4OcclusionQuery_D3D query;
    query.Begin();
    query.End();

    ASSERT_TRUE(RenderDevice::Initialize(nullptr)); // a reset of the same device
    EXPECT_EQ(Z4RenderTarget::GetList().GetCount(), 0);
    EXPECT_EQ(Z4ZBuffer::GetList().GetCount(), 0);
    EXPECT_FALSE(query.HasDeviceQuery());

    ASSERT_TRUE(dynamic.Lock(false));
    const uint32_t words[3] = {1, 2, 3};
    for (int32_t i = 0; i < 3; ++i)
        dynamic.SetVertex(i, &words[i]);
    EXPECT_TRUE(dynamic.Unlock());
    EXPECT_NE(RenderTargetPool::AcquireTarget(32, 16, 2), nullptr);
    query.Begin();
    EXPECT_TRUE(query.HasDeviceQuery());
}

} // namespace
