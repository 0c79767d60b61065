#include "render/RenderFullScreen.h"

#include "render/RenderCameraInterface.h"
#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectAEScreenSpaceInterface.h"
#include "render/Z4EffectBinary.h"
#include "render/Z4EffectMatricesInterface.h"
#include "render/Z4RenderInst.h"
#include "render/Z4VertexBuffer.h"

Z4VertexArray* sUnitQuad = nullptr;
Z4VertexArray* sScreenQuad = nullptr;

namespace {

constexpr int32_t kQuadVertices = 4;
constexpr int32_t kPositionSlot = 0;
constexpr int32_t kTexCoordSlot = 1;
// Data classes of the streams.
constexpr int32_t kPositions = 1;
constexpr int32_t kTexCoords = 3;

Z4VertexBuffer* sUnitPositions = nullptr;
Z4VertexBuffer* sUnitTexCoords = nullptr;
Z4VertexBuffer* sScreenPositions = nullptr;
Z4VertexBuffer* sScreenTexCoords = nullptr;

// Texture coordinates of both quads: v runs down the picture.
const float kTexCoordData[kQuadVertices][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};

Z4VertexBuffer* MakeBuffer(Z4VertexBuffer*& buffer, int32_t floats, int32_t type, int32_t slot)
{
    if (buffer == nullptr) {
        buffer = new Z4VertexBuffer();
        buffer->Create(kQuadVertices, floats * int32_t(sizeof(float)), type, 0);
        buffer->SetComponent(slot, 0, uint32_t(floats), Z4VertexComponent::eVTypeFloat);
    }
    return buffer;
}

Z4VertexArray* MakeArray(Z4VertexArray*& array, Z4VertexBuffer* positions, Z4VertexBuffer* texCoords)
{
    if (array == nullptr) {
        array = new Z4VertexArray();
        array->AddVertexBuffer(positions);
        array->AddVertexBuffer(texCoords);
    }
    return array;
}

void WriteVertices(Z4VertexBuffer& buffer, const void* data)
{
    if (!buffer.Lock(false))
        return;
    buffer.SetAll(data);
    buffer.Unlock();
}

// A camera of one projection matrix, seen from the origin: what the quads
// are placed by. It has no agent, so no placement and no 2D-shadow range.
class FixedView final : public RenderCameraInterface {
public:
    explicit FixedView(const Matrix4& projection) : mProjection(projection) { mView.SetIdentity(); }

    const Matrix4& GetViewMatrix() override { return mView; }
    const Matrix4& GetProjectionMatrix() override { return mProjection; }
    void GetFieldOfView(float& horizontal, float& vertical) const override
    {
        horizontal = 0.0f;
        vertical = 0.0f;
    }
    Transform GetRenderWorldTransform() override { return Transform(); }
    void Get2DShadowRange(float& zMin, float& zMax) override
    {
        zMin = 0.0f;
        zMax = 0.0f;
    }

private:
    Matrix4 mView;
    Matrix4 mProjection;
};

// Render-state fields of the immediate draws.
constexpr int32_t kStateDepthTest = 2;
constexpr int32_t kStateDepthWrite = 3;
constexpr int32_t kStateDepthFunction = 4;
constexpr int32_t kStateCullMode = 5;
constexpr int32_t kStateStencil = 19;
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kDepthLessEqual = 4;
constexpr int kAllPasses = -1;

// The immediate draw: the item's interfaces are filled and keyed; the variant
// for the item's variance draws the quad as one fan of two triangles in every
// pass, or only in pass onlyPass. Null when the binary has no such variant.
Z4Effect* DrawImmediate(Z4EffectBinary* binary, Z4RenderInst& item, int blendMode, Z4VertexArray* quad,
                        int onlyPass, bool stencilOff)
{
    if (binary == nullptr || quad == nullptr || !RenderDevice::HasDevice())
        return nullptr;
    Z4Effect* effect = binary->GetEffect(item.GetVariance());
    if (effect == nullptr)
        return nullptr;
    item.mRenderState.SetBlendMode(RenderDevice::BlendMode(blendMode), false);
    item.mRenderState.SetState(kStateCullMode, kCullNone);
    item.mRenderState.SetState(kStateDepthTest, 0);
    item.mRenderState.SetState(kStateDepthWrite, 0);
    item.mRenderState.SetState(kStateDepthFunction, kDepthLessEqual);
    if (stencilOff)
        item.mRenderState.SetState(kStateStencil, 0);
    item.mpVertexArray = quad;
    Z4DrawCall fan;
    fan.mStart = 0;
    fan.mCount = 2;
    fan.mPrimitiveType = uint16_t(Gfx::PrimitiveType::TriangleFan);
    item.mpDrawCalls = &fan;

    const int32_t passes = effect->Begin();
    for (int32_t pass = 0; pass < passes; ++pass) {
        if (onlyPass != kAllPasses && pass != onlyPass)
            continue;
        effect->BeginPass(pass);
        effect->Draw(item);
        Z4EffectParameterInterface::ResetAppliedState(*effect);
    }
    effect->End();
    return effect;
}

} // namespace

void InitFullScreenQuads()
{
    MakeBuffer(sUnitPositions, 3, kPositions, kPositionSlot);
    MakeBuffer(sUnitTexCoords, 2, kTexCoords, kTexCoordSlot);
    MakeBuffer(sScreenPositions, 3, kPositions, kPositionSlot);
    MakeBuffer(sScreenTexCoords, 2, kTexCoords, kTexCoordSlot);
    MakeArray(sUnitQuad, sUnitPositions, sUnitTexCoords);
    MakeArray(sScreenQuad, sScreenPositions, sScreenTexCoords);

    const float unit[kQuadVertices][3] = {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}};
    uint32_t width = 0;
    uint32_t height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    // A back buffer without pixels has no half pixel to shift by.
    const float dx = width > 0 ? 1.0f / float(width) : 0.0f;
    const float dy = height > 0 ? 1.0f / float(height) : 0.0f;
    const float screen[kQuadVertices][3] = {
        {-1.0f - dx, -1.0f + dy, 0.5f},
        {-1.0f - dx, 1.0f + dy, 0.5f},
        {1.0f - dx, 1.0f + dy, 0.5f},
        {1.0f - dx, -1.0f + dy, 0.5f},
    };
    WriteVertices(*sUnitPositions, unit);
    WriteVertices(*sUnitTexCoords, kTexCoordData);
    WriteVertices(*sScreenPositions, screen);
    WriteVertices(*sScreenTexCoords, kTexCoordData);
}

void ReleaseFullScreenQuads()
{
    delete sUnitQuad;
    sUnitQuad = nullptr;
    delete sScreenQuad;
    sScreenQuad = nullptr;
    for (Z4VertexBuffer** buffer : {&sUnitPositions, &sUnitTexCoords, &sScreenPositions, &sScreenTexCoords}) {
        delete *buffer;
        *buffer = nullptr;
    }
}

Z4VertexBuffer* GetScreenQuadPositions()
{
    return sScreenPositions;
}

bool DrawTexturedQuad(Z4Texture* texture, Vector2 screenSize, Vector3 position, Vector3 size, const Color& colour,
                      int blendMode)
{
    return false;
}

bool DrawFullScreenTexture(Z4Texture* texture, const Color& colour, bool keepAspect, bool flipVertical)
{
    return false;
}

Z4Effect* DrawScreenSpaceEffect(Handle<Z4EffectBinary> effect, int pass, const Z4RenderInst* itemTemplate)
{
    Z4RenderInst item = itemTemplate != nullptr ? *itemTemplate : Z4RenderInst();
    Z4EffectAEScreenSpaceInterface screenSpace;
    screenSpace.SetFromRenderSettings();
    screenSpace.GetStateKey();
    Matrix4 identity;
    identity.SetIdentity();
    FixedView view(identity);
    Z4EffectMatricesInterface matrices;
    matrices.mpCamera = &view;
    matrices.GetStateKey();
    item.mpScreenSpace = &screenSpace;
    item.mpMatrices = &matrices;
    return DrawImmediate(effect.Get(), item, RenderDevice::kBlendNormal, sScreenQuad, pass, true);
}

void DrawDimSelection(int x, int y, int width, int height) {}

void SetWindowedStyles()
{
    if (RenderEngine::Get().mpSetWindowStyles != nullptr)
        RenderEngine::Get().mpSetWindowStyles(true);
}

void SetFullScreenStyles()
{
    if (RenderEngine::Get().mpSetWindowStyles != nullptr)
        RenderEngine::Get().mpSetWindowStyles(false);
}
