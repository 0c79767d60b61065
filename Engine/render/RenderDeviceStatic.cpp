// The render device's static resources: default textures that effects and
// render objects use in place of missing ones, and the buffer of ones bound
// as a default per-vertex stream.
#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/RenderFullScreen.h"
#include "render/Z4Texture.h"
#include "render/Z4VertexBuffer.h"

namespace {

constexpr int32_t kOnesVertexCount = 65535;
constexpr int32_t kOnesSlot = 5;
// The data class of a stream of single values.
constexpr int32_t kSingleValues = 6;
constexpr uint32_t kBumpLookupSize = 256;

// Address U and V border, border colour transparent black, no filtering.
Z4SamplerStateBlock SpotLightSamplerState()
{
    Z4SamplerStateBlock block(Z4SamplerStateBlock::sDefaultData);
    block.SetState(0, 2);
    block.SetState(1, 2);
    block.SetState(3, 0);
    block.SetState(2, 0);
    return block;
}

Z4Texture* MakeSolidColor(Z4Texture*& texture, const Color& color, const char* name)
{
    delete texture;
    texture = new Z4Texture();
    texture->CreateSolidColor(color);
    texture->mName = String(name);
    return texture;
}

} // namespace

void RenderDevice::InitStaticResources()
{
    InitFullScreenQuads();
    MakeSolidColor(mpWhiteTexture, Color(1.0f, 1.0f, 1.0f, 1.0f), "Static White Texture");
    MakeSolidColor(mpBlackTexture, Color(0.0f, 0.0f, 0.0f, 0.0f), "Static Black Texture");
    MakeSolidColor(mpSpotLightWhiteTexture, Color(1.0f, 1.0f, 1.0f, 1.0f), "Static Spot Light White Texture")
        ->mSamplerState = SpotLightSamplerState();

    delete mpBumpLookupTexture;
    mpBumpLookupTexture = new Z4Texture();
    mpBumpLookupTexture->SetupBumpLookup(kBumpLookupSize, kBumpLookupSize);

    // Managed: it survives resets as it is.
    if (mpOnesVertexBuffer == nullptr) {
        mpOnesVertexBuffer = new Z4VertexBuffer();
        mpOnesVertexBuffer->Create(kOnesVertexCount, int32_t(sizeof(float)), kSingleValues, 0);
        if (mpOnesVertexBuffer->Lock(false)) {
            const float one = 1.0f;
            for (int32_t i = 0; i < kOnesVertexCount; ++i)
                mpOnesVertexBuffer->SetVertex(i, &one);
            mpOnesVertexBuffer->Unlock();
        }
        mpOnesVertexBuffer->SetComponent(kOnesSlot, 0, 1, Z4VertexComponent::eVTypeFloat);
    }
    CreateToonTextures();
}

void RenderDevice::ReleaseStaticResources()
{
    if (RenderEngine::Get().mpReleaseCursorHandles != nullptr)
        RenderEngine::Get().mpReleaseCursorHandles();
    ReleaseFullScreenQuads();
    for (Z4Texture** texture : {&mpWhiteTexture, &mpBlackTexture, &mpSpotLightWhiteTexture, &mpBumpLookupTexture}) {
        delete *texture;
        *texture = nullptr;
    }
    delete mpOnesVertexBuffer;
    mpOnesVertexBuffer = nullptr;
    for (Z4Texture*& texture : mpToonTextures) {
        delete texture;
        texture = nullptr;
    }
    ReleaseLookupTextures();
}
