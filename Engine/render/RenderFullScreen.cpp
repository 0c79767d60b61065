#include "render/RenderFullScreen.h"

#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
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
    return nullptr;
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
