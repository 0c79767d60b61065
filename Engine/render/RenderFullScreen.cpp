/*
 * Keeps two four-vertex quads in static buffers and draws them at once through an effect.
 * InitFullScreenQuads has to run before a draw, because DrawImmediate returns null for a missing
 * quad. Textured draws build an orthographic projection and go through DrawTextured, which uses
 * the cached "Text" binary and the unit quad; screen-space draws bring their own effect and use
 * the screen quad under an identity camera. Both paths end in DrawImmediate, which picks the
 * effect variant, sets the render state and runs the passes. The window-style functions stand
 * apart and only call a RenderEngine hook.
 */
#include "render/RenderFullScreen.h"

#include "render/RenderCameraInterface.h"
#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectAEScreenSpaceInterface.h"
#include "render/Z4EffectBinary.h"
#include "render/Z4EffectManager.h"
#include "render/Z4EffectMaterialInterface.h"
#include "render/Z4EffectMatricesInterface.h"
#include "render/Z4EffectTexturesInterface.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4RenderInst.h"
#include "render/Z4TextureDescriptions.h"
#include "render/Z4VertexBuffer.h"

#include <algorithm>

Z4VertexArray* sUnitQuad = nullptr;
Z4VertexArray* sScreenQuad = nullptr;

namespace {

// Both quads list their corners as bottom left, top left, top right, bottom right. The fan relies
// on this order: its triangles are 0-1-2 and 0-2-3. Positions and texture coordinates must keep it
// in step.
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

// Fills the caller's static pointer through the reference, once; a buffer that already exists is
// returned as it is and the other arguments are ignored. The stride follows from the float count:
// 3 floats make 12 bytes for a position, 2 make 8 for a texture coordinate.
Z4VertexBuffer* MakeBuffer(Z4VertexBuffer*& buffer, int32_t floats, int32_t type, int32_t slot)
{
    if (buffer == nullptr) {
        buffer = new Z4VertexBuffer();
        buffer->Create(kQuadVertices, floats * int32_t(sizeof(float)), type, 0);
        buffer->SetComponent(slot, 0, uint32_t(floats), Z4VertexComponent::eVTypeFloat);
    }
    return buffer;
}

// An existing array keeps the buffers it was made with, so replacing a buffer alone would leave
// the array with the old pointer.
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
    // When the lock fails the buffer keeps its earlier contents. SetAll is given no size, so data
    // must hold a full set of kQuadVertices vertices in the buffer's own layout.
    if (!buffer.Lock(false))
        return;
    buffer.SetAll(data);
    buffer.Unlock();
}

// A camera of one projection matrix, seen from the origin: what the quads
// are placed by. It has no agent, so no placement and no 2D-shadow range.
class FixedView final : public RenderCameraInterface {
public:
    // The projection is copied, so the caller's matrix need not outlive the view.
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

// The "Text" binary at the current technique, looked up again after every
// device set-up and technique change only: a game without one (its cursors
// then draw without an effect) is not searched and told so on every draw.
Handle<Z4EffectBinary> sTextBinary;
// -1 means that no lookup has been made, which makes the next GetTextBinary search.
int32_t sTextTechnique = -1;

} // namespace

Z4EffectBinary* GetTextBinary()
{
    const int32_t technique = Z4EffectTypes::GetCurrentTechnique();
    // The technique is remembered even when the search finds nothing, so a null result is cached
    // too and repeated draws do not search again.
    if (technique != sTextTechnique) {
        sTextBinary = Z4EffectManager::GetEffectBinary(eEffectText, 0, technique);
        sTextTechnique = technique;
    }
    return sTextBinary.Get();
}

namespace {

void ForgetTextBinary()
{
    sTextBinary.Clear();
    sTextTechnique = -1;
}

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
    // The variance selects the variant, so the caller must have set the item's interfaces and
    // called their GetStateKey before this point.
    Z4Effect* effect = binary->GetEffect(item.GetVariance());
    if (effect == nullptr)
        return nullptr;
    // These settings replace whatever the item brought along, including states copied from a
    // template. With depth test and depth write off, the quad covers what is already drawn and
    // leaves the depth buffer unchanged.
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
    // The draw call lives on this function's stack, so the item must not be drawn again after the
    // return without a new one. The callers here use local items that they then drop.
    item.mpDrawCalls = &fan;

    const int32_t passes = effect->Begin();
    for (int32_t pass = 0; pass < passes; ++pass) {
        // Skipped passes are neither begun nor drawn. An onlyPass beyond the last pass draws
        // nothing, yet the variant is still returned: with 2 passes, onlyPass 3 skips both.
        if (onlyPass != kAllPasses && pass != onlyPass)
            continue;
        effect->BeginPass(pass);
        effect->Draw(item);
        Z4EffectParameterInterface::ResetAppliedState(*effect);
    }
    effect->End();
    return effect;
}

// sUnitQuad placed by world (position, size) under an orthographic camera,
// showing the texture tinted with colour through the "Text" effect.
bool DrawTextured(Z4Texture* texture, const Matrix4& projection, const Vector3& position, const Vector3& size,
                  const Color& colour, int blendMode)
{
    Z4EffectBinary* binary = GetTextBinary();
    if (binary == nullptr)
        return false;
    // The view, the interfaces and the item are locals linked by plain pointers, which is enough
    // because DrawImmediate finishes drawing before they go out of scope.
    FixedView view(projection);
    Z4EffectTexturesInterface textures;
    textures.SetDiffuseMap(texture);
    textures.GetStateKey();
    Z4EffectMatricesInterface matrices;
    matrices.mpCamera = &view;
    // The unit quad runs from 0 to 1, so size becomes its extent and position its bottom-left
    // corner. Its vertices have z = 1, so with no rotation the depth is position.z + size.z.
    matrices.SetWorldTransform(position, Quaternion(), size);
    matrices.GetStateKey();
    Z4EffectMaterialInterface material;
    material.mDiffuseColor = colour;
    material.GetStateKey();
    Z4RenderInst item;
    item.mpTextures = &textures;
    item.mpMatrices = &matrices;
    item.mpMaterial = &material;
    return DrawImmediate(binary, item, blendMode, sUnitQuad, kAllPasses, false) != nullptr;
}

} // namespace

void InitFullScreenQuads()
{
    MakeBuffer(sUnitPositions, 3, kPositions, kPositionSlot);
    MakeBuffer(sUnitTexCoords, 2, kTexCoords, kTexCoordSlot);
    MakeBuffer(sScreenPositions, 3, kPositions, kPositionSlot);
    MakeBuffer(sScreenTexCoords, 2, kTexCoords, kTexCoordSlot);
    // The arrays come after the buffers because they take the buffer pointers made above.
    MakeArray(sUnitQuad, sUnitPositions, sUnitTexCoords);
    MakeArray(sScreenQuad, sScreenPositions, sScreenTexCoords);

    const float unit[kQuadVertices][3] = {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}};
    uint32_t width = 0;
    uint32_t height = 0;
    // After a reset the objects already exist, but the screen positions depend on the back-buffer
    // size and have to be written again.
    RenderDevice::GetBackBufferSize(width, height);
    // A back buffer without pixels has no half pixel to shift by.
    const float dx = width > 0 ? 1.0f / float(width) : 0.0f;
    // Clip space is 2 units across, so half a pixel is 1 / size: a 1280 x 720 back buffer gives dx
    // = 0.00078 and dy = 0.00139, and the left edge moves to about -1.00078.
    const float dy = height > 0 ? 1.0f / float(height) : 0.0f;
    const float screen[kQuadVertices][3] = {
        {-1.0f - dx, -1.0f + dy, 0.5f},
        {-1.0f - dx, 1.0f + dy, 0.5f},
        {1.0f - dx, 1.0f + dy, 0.5f},
        {1.0f - dx, -1.0f + dy, 0.5f},
    };
    // Drops the cached binary so that the first text or picture draw after a device set-up looks
    // it up afresh.
    ForgetTextBinary();
    WriteVertices(*sUnitPositions, unit);
    WriteVertices(*sUnitTexCoords, kTexCoordData);
    WriteVertices(*sScreenPositions, screen);
    WriteVertices(*sScreenTexCoords, kTexCoordData);
}

void ReleaseFullScreenQuads()
{
    ForgetTextBinary();
    // The arrays go before the buffers they refer to. Clearing every pointer lets
    // InitFullScreenQuads build all of them again and makes draws in between return without
    // drawing.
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
    Matrix4 projection;
    // One unit is one pixel with y upwards: position (100, 50) and size (200, 80) cover x from 100
    // to 300 and y from 50 to 130 above the bottom edge.
    projection.SetOrthoOffCenter(0.0f, screenSize.x, 0.0f, screenSize.y, 0.0f, 1.0f);
    return DrawTextured(texture, projection, position, size, colour, blendMode);
}

bool DrawFullScreenTexture(Z4Texture* texture, const Color& colour, bool keepAspect, bool flipVertical)
{
    float c = 1.0f;
    if (keepAspect) {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        RenderDevice::GetViewportRect(left, top, right, bottom);
        // An empty rectangle has no shape to keep.
        if (right > left && bottom > top)
            c = (float(right - left) / float(bottom - top)) / 1.7777778f;
    }
    // c is the visible width in picture widths, centred by d. At 2560 x 1080 c is 1.333 and d is
    // -0.167, so the picture fills the middle 1920 pixels; at 1440 x 1080 c is 0.75 and d is
    // 0.125, which cuts an eighth off each side.
    const float d = (1.0f - c) / 2.0f;
    Matrix4 projection;
    // Swapping the bottom and top bounds flips the picture without touching the shared quad's
    // vertices.
    projection.SetOrthoOffCenter(d, c + d, flipVertical ? 1.0f : 0.0f, flipVertical ? 0.0f : 1.0f, 0.0f, 1.0f);
    return DrawTextured(texture, projection, Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 1.0f, 1.0f), colour,
                        RenderDevice::kBlendNormal);
}

Z4Effect* DrawScreenSpaceEffect(Handle<Z4EffectBinary> effect, int pass, const Z4RenderInst* itemTemplate)
{
    // Working on a copy leaves the template unchanged. Its screen-space and matrix interfaces are
    // replaced below in any case; the others stay and take part in choosing the variant.
    Z4RenderInst item = itemTemplate != nullptr ? *itemTemplate : Z4RenderInst();
    Z4EffectAEScreenSpaceInterface screenSpace;
    screenSpace.SetFromRenderSettings();
    screenSpace.GetStateKey();
    Matrix4 identity;
    identity.SetIdentity();
    // The quad's positions are already in clip space, so view and projection are both identity.
    FixedView view(identity);
    Z4EffectMatricesInterface matrices;
    matrices.mpCamera = &view;
    matrices.GetStateKey();
    item.mpScreenSpace = &screenSpace;
    item.mpMatrices = &matrices;
    return DrawImmediate(effect.Get(), item, RenderDevice::kBlendNormal, sScreenQuad, pass, true);
}

void DrawDimSelection(int x, int y, int width, int height)
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    RenderDevice::GetViewportRect(left, top, right, bottom);
    // std::clamp needs an upper bound no lower than the lower one, so a negative extent is raised
    // to 0 first.
    const int32_t w = std::max(right - left, 0);
    const int32_t h = std::max(bottom - top, 0);
    x = std::clamp(x, 0, w);
    y = std::clamp(y, 0, h);
    Handle<Z4Texture> texture;
    texture.SetObjectByName(String("DimSelection.d3dtx"), MetaClassDescriptionStore<Z4Texture>::Get());
    // Turns the top-left origin into the bottom-left one that DrawTexturedQuad expects: with h =
    // 720, y = 100 and height = 50 the lower edge lies at 570.
    DrawTexturedQuad(texture.Get(), Vector2(float(w), float(h)), Vector3(float(x), float(h - y - height), 0.0f),
                     Vector3(float(width), float(height), 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f),
                     RenderDevice::kBlendAlpha);
}

void SetWindowedStyles()
{
    // The hook may be unset, for example before the shell has filled the table; the call then does
    // nothing.
    if (RenderEngine::Get().mpSetWindowStyles != nullptr)
        RenderEngine::Get().mpSetWindowStyles(true);
}

void SetFullScreenStyles()
{
    if (RenderEngine::Get().mpSetWindowStyles != nullptr)
        RenderEngine::Get().mpSetWindowStyles(false);
}
