// The full-screen quads on the recording back end: their vertices for the
// back buffer's size, rewritten in place after a reset, gone with the static
// resources.
#include "RenderDeviceSupport.h"

#include "render/RenderFullScreen.h"
#include "render/Z4VertexBuffer.h"

#include <vector>

using namespace RenderTest;

namespace {

class RenderFullScreenTest : public DeviceFixture {
protected:
    // The screen quad's four positions, read back from its buffer.
    std::vector<Vector3> ScreenPositions()
    {
        std::vector<Vector3> positions;
        Z4VertexBuffer* buffer = GetScreenQuadPositions();
        if (buffer == nullptr || !buffer->Lock(true))
            return positions;
        const auto* floats = static_cast<const float*>(buffer->GetLockedData());
        for (int i = 0; i < 4; ++i)
            positions.emplace_back(floats[i * 3], floats[i * 3 + 1], floats[i * 3 + 2]);
        buffer->Unlock();
        return positions;
    }
};

TEST_F(RenderFullScreenTest, TheScreenQuadIsShiftedHalfAPixelLeftAndUp)
{
    SetWindowed(1280, 720);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    ASSERT_NE(sScreenQuad, nullptr);
    ASSERT_NE(sUnitQuad, nullptr);

    // One pixel is 2 / W of clip space: half a pixel is 1 / W.
    const double w = 1280.0;
    const double h = 720.0;
    const std::vector<Vector3> positions = ScreenPositions();
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_NEAR(positions[0].x, -1.00078125, 1e-7);
    EXPECT_NEAR(positions[0].y, -0.99861111, 1e-7);
    EXPECT_EQ(positions[0].z, 0.5f);
    const double expected[4][2] = {{-1 - 1 / w, -1 + 1 / h}, {-1 - 1 / w, 1 + 1 / h}, {1 - 1 / w, 1 + 1 / h},
                                   {1 - 1 / w, -1 + 1 / h}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(positions[i].x, expected[i][0], 1e-7);
        EXPECT_NEAR(positions[i].y, expected[i][1], 1e-7);
        EXPECT_EQ(positions[i].z, 0.5f);
    }
}

TEST_F(RenderFullScreenTest, AResetRewritesTheSameBuffersForTheNewSize)
{
    SetWindowed(1280, 720);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    Z4VertexArray* unit = sUnitQuad;
    Z4VertexArray* screen = sScreenQuad;
    Z4VertexBuffer* positions = GetScreenQuadPositions();

    SetWindowed(800, 400);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    EXPECT_EQ(sUnitQuad, unit);
    EXPECT_EQ(sScreenQuad, screen);
    EXPECT_EQ(GetScreenQuadPositions(), positions);
    const std::vector<Vector3> moved = ScreenPositions();
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_FLOAT_EQ(moved[2].x, 1.0f - 1.0f / 800.0f);
    EXPECT_FLOAT_EQ(moved[2].y, 1.0f + 1.0f / 400.0f);

    RenderDevice::Shutdown();
    EXPECT_EQ(sUnitQuad, nullptr);
    EXPECT_EQ(sScreenQuad, nullptr);
    EXPECT_EQ(GetScreenQuadPositions(), nullptr);
}

} // namespace
