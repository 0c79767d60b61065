// The full-screen quads and draws on the recording back end: the quads'
// vertices for the back buffer's size, rewritten in place after a reset and
// gone with the static resources; the projection of a full-screen picture;
// the passes of a screen-space effect; the dim-selection rectangle.
#include "FullScreenEffects.h"
#include "RenderDeviceSupport.h"

#include "render/RenderFullScreen.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4HlslEffect_D3D.h"
#include "render/Z4VertexBuffer.h"

#include <algorithm>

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

TEST_F(RenderFullScreenTest, FullScreenDevicesGiveTheWindowItsFullScreenStyles)
{
    static std::vector<bool> sStyles;
    sStyles.clear();
    RenderEngine::Get().mpSetWindowStyles = [](bool windowed) { sStyles.push_back(windowed); };
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    EXPECT_TRUE(sStyles.empty()) << "windowed devices leave the frame to the window's switch";

    LoadProfile("modes.profile");
    const bool no = false;
    const Vector2 size(1280.0f, 720.0f);
    mPrefs.SetKeyValue<bool>(Symbol("Windowed"), &no, true);
    mPrefs.SetKeyValue<Vector2>(Symbol("Fullscreen Size"), &size, true);
    RenderDevice::ResetForTests();
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    EXPECT_EQ(sStyles, std::vector<bool>{false});

    SetWindowedStyles();
    SetFullScreenStyles();
    EXPECT_EQ(sStyles, (std::vector<bool>{false, true, false}));
}

// ---- Draws -------------------------------------------------------------------

class RenderFullScreenDrawTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
        Z4HlslEffect_D3D::ResetSharedState();
    }
    void TearDown() override
    {
        // The quads let go of their effect handle before the cache goes.
        RenderDevice::Shutdown();
        mpEffects.reset();
        DeviceFixture::TearDown();
    }

    void Start(uint32_t width, uint32_t height)
    {
        SetWindowed(width, height);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        mpEffects = std::make_unique<FullScreenEffects>();
    }

    // The first four vertex registers: sWorldViewProjectionMatrix of the
    // Text effect.
    Matrix4 UploadedMatrix() const
    {
        Matrix4 m;
        std::copy(Z4HlslEffect_D3D::GetVertexShadow(), Z4HlslEffect_D3D::GetVertexShadow() + 16, m.mEntries);
        return m;
    }

    std::unique_ptr<FullScreenEffects> mpEffects;
};

TEST_F(RenderFullScreenDrawTest, AFullScreenPictureKeepsItsShapeOrFlips)
{
    struct Case {
        uint32_t mWidth, mHeight;
        bool mbKeepAspect, mbFlip;
        float mLeft, mRight, mBottom, mTop;
    };
    const Case kCases[] = {
        // 4:3 keeps a 16:9 picture: its left and right eighths are cut.
        {640, 480, true, false, 0.125f, 0.875f, 0.0f, 1.0f},
        {640, 480, false, false, 0.0f, 1.0f, 0.0f, 1.0f},
        {640, 360, true, true, 0.0f, 1.0f, 1.0f, 0.0f},
        // Wider than 16:9: bars at the sides.
        {960, 360, true, false, -0.25f, 1.25f, 0.0f, 1.0f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.mWidth << "x" << c.mHeight << " " << c.mbKeepAspect << c.mbFlip);
        RenderDevice::Shutdown();
        mpEffects.reset();
        Start(c.mWidth, c.mHeight);
        ASSERT_TRUE(RenderDevice::BeginScene());
        const size_t mark = Trace().size();
        ASSERT_TRUE(DrawFullScreenTexture(RenderDevice::mpWhiteTexture, Color(1, 1, 1, 1), c.mbKeepAspect, c.mbFlip));
        RenderDevice::EndScene();
        EXPECT_EQ(Only({Trace().begin() + ptrdiff_t(mark), Trace().end()}, {"DrawPrimitive"}),
                  std::vector<std::string>{"DrawPrimitive TriangleFan start=0 count=2 -> Ok"});

        // The orthographic projection (left, right, bottom, top, near 0, far
        // 1) of the unit quad, which sits at depth 1 with an identity world.
        const Matrix4 m = UploadedMatrix();
        EXPECT_FLOAT_EQ(m.mEntries[0], 2.0f / (c.mRight - c.mLeft));
        EXPECT_FLOAT_EQ(m.mEntries[5], 2.0f / (c.mTop - c.mBottom));
        EXPECT_FLOAT_EQ(m.mEntries[10], 1.0f);
        EXPECT_FLOAT_EQ(m.mEntries[12], -(c.mRight + c.mLeft) / (c.mRight - c.mLeft));
        EXPECT_FLOAT_EQ(m.mEntries[13], -(c.mTop + c.mBottom) / (c.mTop - c.mBottom));
        EXPECT_FLOAT_EQ(m.mEntries[14], 0.0f);
        EXPECT_FLOAT_EQ(m.mEntries[15], 1.0f);
    }
}

TEST_F(RenderFullScreenDrawTest, AScreenSpaceEffectDrawsOnePassOrAll)
{
    Start(320, 180);
    Handle<Z4EffectBinary> binary = Z4EffectManager::GetEffectBinary(eEffectFX_Color, 0);
    ASSERT_NE(binary.Get(), nullptr);
    Z4Effect* effect = binary->GetEffect(0);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->GetPassCount(), 2);

    // The pixel shaders bound and the draws made by one call.
    auto draw = [&](int pass, std::vector<std::string>& shaders) {
        const size_t mark = Trace().size();
        EXPECT_EQ(DrawScreenSpaceEffect(binary, pass, nullptr), effect);
        const std::vector<std::string> lines(Trace().begin() + ptrdiff_t(mark), Trace().end());
        shaders = Only(lines, {"SetPixelShader #"});
        return Only(lines, {"DrawPrimitive TriangleFan start=0 count=2 -> Ok"}).size();
    };
    ASSERT_TRUE(RenderDevice::BeginScene());
    std::vector<std::string> all;
    EXPECT_EQ(draw(-1, all), 2u);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0], all[1]);
    std::vector<std::string> shaders;
    EXPECT_EQ(draw(1, shaders), 1u);
    EXPECT_EQ(shaders, std::vector<std::string>{all[1]}) << "only the second pass";
    EXPECT_EQ(draw(0, shaders), 1u);
    EXPECT_EQ(shaders, std::vector<std::string>{all[0]});
    EXPECT_EQ(draw(2, shaders), 0u) << "no such pass";
    RenderDevice::EndScene();
    EXPECT_EQ(DrawScreenSpaceEffect(Handle<Z4EffectBinary>(), -1, nullptr), nullptr) << "no binary, no draw";
}

TEST_F(RenderFullScreenDrawTest, TheDimSelectionRectangleIsClampedIntoTheScreenFromItsTopLeft)
{
    Start(320, 180);
    ASSERT_TRUE(RenderDevice::BeginScene());
    // x below 0 and y beyond the bottom: the rectangle starts at (0, 180)
    // from the top left, so its lower left lies 20 pixels below the screen.
    DrawDimSelection(-10, 500, 40, 20);
    RenderDevice::EndScene();
    const Matrix4 m = UploadedMatrix();
    EXPECT_FLOAT_EQ(m.mEntries[0], 40.0f * 2.0f / 320.0f);
    EXPECT_FLOAT_EQ(m.mEntries[5], 20.0f * 2.0f / 180.0f);
    EXPECT_FLOAT_EQ(m.mEntries[12], -1.0f);
    EXPECT_FLOAT_EQ(m.mEntries[13], -20.0f * 2.0f / 180.0f - 1.0f);
}

TEST_F(RenderFullScreenDrawTest, WithoutATextEffectNothingIsDrawnAndTheSearchIsNotRepeated)
{
    SetWindowed(320, 180);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    TestSupport::ScratchFolder empty{"no_effects"};
    mpEffects = std::make_unique<FullScreenEffects>(empty.Path());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(DrawTexturedQuad(RenderDevice::mpWhiteTexture, Vector2(320, 180), Vector3(0, 0, 0),
                                      Vector3(8, 8, 1), Color(1, 1, 1, 1), RenderDevice::kBlendAlpha));
    EXPECT_EQ(mConsole.Count("Failed to load effect Text_Q4.z4fxb"), 1);
}

} // namespace
