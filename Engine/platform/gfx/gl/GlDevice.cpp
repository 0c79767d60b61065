/*
 * Carries out the layer's Device interface on an OpenGL context. Setters record the caller's
 * states and bindings; many pass them to the GL at once, and PrepareDraw brings over the targets,
 * shaders and vertex streams before a draw. Frames go into a back buffer texture, which Present
 * copies to the window and, on request, to an image file. Clears wait in a list until their
 * surface is used, so code that touches a surface must run them first. Reset rebuilds the back
 * buffer and the default states.
 */
#include "platform/gfx/gl/GlDevice.h"

#include "platform/gfx/gl/GlContext.h"
#include "platform/gfx/gl/GlFormats.h"
#include "platform/gfx/gl/GlHeaders.h"
#include "platform/gfx/gl/GlResources.h"
#include "platform/gfx/gl/GlShaders.h"

#include "core/Console.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Gfx::GL {

namespace {

// States are stored as 32-bit words, and some of them carry the bits of a float. Copying the bytes
// keeps the bits as they are: 0x3F800000 becomes 1.0, where a conversion would give 1065353216.0.
float BitsFloat(uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The states a new or reset device starts with.
uint32_t DefaultRenderState(RenderState state, bool depthBuffer)
{
    // A state not named here starts at 0, which leaves blending, alpha test, stencil and scissor
    // test off and both depth biases at 0.0. The depth test starts on when there is a depth buffer
    // to test against.
    switch (state) {
    case RenderState::ZEnable: return depthBuffer ? 1 : 0;
    case RenderState::ZWriteEnable: return 1;
    case RenderState::ZFunc: return eCmpLessEqual;
    case RenderState::FillMode: return eFillSolid;
    case RenderState::AlphaFunc: return eCmpAlways;
    case RenderState::SrcBlend: return eBlendOne;
    case RenderState::DestBlend: return eBlendZero;
    case RenderState::BlendOp: return eBlendOpAdd;
    case RenderState::SrcBlendAlpha: return eBlendOne;
    case RenderState::DestBlendAlpha: return eBlendZero;
    case RenderState::BlendOpAlpha: return eBlendOpAdd;
    case RenderState::BlendFactor: return 0xFFFFFFFF;
    case RenderState::CullMode: return eCullCCW;
    case RenderState::ColorWriteEnable: return 0xF;
    case RenderState::StencilFail:
    case RenderState::StencilZFail:
    case RenderState::StencilPass: return eStencilKeep;
    case RenderState::StencilFunc: return eCmpAlways;
    case RenderState::StencilMask:
    case RenderState::StencilWriteMask: return 0xFFFFFFFF;
    case RenderState::Lighting: return 1;
    default: return 0;
    }
}

// What is not named starts at 0: no bias of the level of detail, the largest mip level allowed,
// and no sRGB decoding.
uint32_t DefaultSamplerState(SamplerState state)
{
    switch (state) {
    case SamplerState::AddressU:
    case SamplerState::AddressV:
    case SamplerState::AddressW: return eAddressWrap;
    case SamplerState::MagFilter:
    case SamplerState::MinFilter: return eFilterPoint;
    case SamplerState::MaxAnisotropy: return 1;
    default: return 0;
    }
}

// How the GL reads one vertex element. mSize is a count of components, or GL_BGRA, which the GL
// takes in place of a count for four bytes in that order. Normalized integers are scaled: an
// unsigned byte of 255 reaches the shader as 1.0, and as 255.0 otherwise.
struct AttributeForm {
    uint32_t mSize;
    AttributeType mType;
    bool mbNormalized;
};

// False for a type the GL cannot read as it is stored.
bool FormOf(DeclType type, AttributeForm& form)
{
    // CreateVertexDeclaration refuses a declaration with a type that fails here, which is why
    // PrepareDraw can use the form without looking at the result.
    switch (type) {
    case DeclType::Float1: form = {1, AttributeType::Float, false}; return true;
    case DeclType::Float2: form = {2, AttributeType::Float, false}; return true;
    case DeclType::Float3: form = {3, AttributeType::Float, false}; return true;
    case DeclType::Float4: form = {4, AttributeType::Float, false}; return true;
    // Packed colours are the bytes B, G, R, A.
    case DeclType::Color: form = {GL_BGRA, AttributeType::UByte, true}; return true;
    case DeclType::UByte4: form = {4, AttributeType::UByte, false}; return true;
    case DeclType::UByte4N: form = {4, AttributeType::UByte, true}; return true;
    case DeclType::Short2: form = {2, AttributeType::Short, false}; return true;
    case DeclType::Short4: form = {4, AttributeType::Short, false}; return true;
    case DeclType::Short2N: form = {2, AttributeType::Short, true}; return true;
    case DeclType::Short4N: form = {4, AttributeType::Short, true}; return true;
    case DeclType::UShort2N: form = {2, AttributeType::UShort, true}; return true;
    case DeclType::UShort4N: form = {4, AttributeType::UShort, true}; return true;
    case DeclType::Float16_2: form = {2, AttributeType::Half, false}; return true;
    case DeclType::Float16_4: form = {4, AttributeType::Half, false}; return true;
    default: return false;
    }
}

// The cast is not checked, so a surface handed to the device must be one of this back end's. A
// null pointer stays null.
GlSurface* AsGl(const SurfacePtr& surface) { return static_cast<GlSurface*>(surface.get()); }

// The context must be current on the calling thread. Apart from the destructor and
// GetAdapterDescription, the methods call the GL without making it current themselves.
class GlDevice final : public Device {
public:
    GlDevice(std::unique_ptr<Context> context, std::unique_ptr<ShaderTranslator> translator)
        : mpContext(std::move(context)), mpTranslator(std::move(translator))
    {
        const char* save = std::getenv("ENGINE_GFX_SAVE_FRAME");
        // A first present of 0 stands for "no request". An unset or empty variable leads to that
        // quietly; text that could not be read is reported.
        mSaveFrame = ParseSaveFrameRequest(save);
        if (save != nullptr && *save != '\0' && mSaveFrame.mFirst == 0)
            ConsoleLog(1) << "ENGINE_GFX_SAVE_FRAME: \"" << save
                          << "\" is not <present>:<file> or <first>-<last>[/<step>]:<file with %u>\n";
        // A measurement of drawing (the benchmarks) draws headless frames
        // that nobody sees.
        const char* draw = std::getenv("ENGINE_GFX_DRAW_UNSEEN");
        mbDrawUnseen = draw != nullptr && std::string(draw) == "1";
    }

    ~GlDevice() override
    {
        // The deletes below act on whatever context is current, so this one is made current before
        // anything is let go.
        mpContext->MakeCurrent();
        // The clears are dropped, not run, as nothing will use their surfaces through this device.
        // It also takes back the callbacks that hold this device's address: a texture kept by a
        // caller can outlive the device and must not call into it.
        DropHeldClears();
        Unbind();
        mpAutoDepth.reset();
        mpBackBuffer.reset();
        if (mDrawFramebuffer != 0)
            glDeleteFramebuffers(1, &mDrawFramebuffer);
        if (mReadFramebuffer != 0)
            glDeleteFramebuffers(1, &mReadFramebuffer);
        if (mClearFramebuffer != 0)
            glDeleteFramebuffers(1, &mClearFramebuffer);
        // Open makes the names of the samplers in one call, so the first tells whether there are
        // any to delete.
        if (mSamplers[0] != 0)
            glDeleteSamplers(GLsizei(kMaxSamplers), mSamplers.data());
        for (GLsync fence : mFences) {
            if (fence != nullptr)
                glDeleteSync(fence);
        }
        // The translator goes while its context still exists. The life token handed to the
        // resources is given up last.
        mpTranslator.reset();
        mpLife.reset();
    }

    // The framebuffers and samplers are made before Reset, because the states it applies are
    // written into those samplers. If Reset fails, the caller drops the device and the destructor
    // frees what was made here.
    Result Open(const PresentParams& params)
    {
        glGenFramebuffers(1, &mDrawFramebuffer);
        glGenFramebuffers(1, &mReadFramebuffer);
        glGenSamplers(GLsizei(kMaxSamplers), mSamplers.data());
        // The layer's conventions, for every target: rows top first, depth 0..1.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        return Reset(params);
    }

    // ---- Presenting and loss --------------------------------------------------

    std::string GetAdapterDescription() const override
    {
        mpContext->MakeCurrent();
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        return renderer != nullptr ? renderer : "";
    }

    Result Present() override
    {
        // Counted before anything else, so the first present is number 1, as in a save request,
        // where 0 means none.
        ++mPresentCount;
        // A clear of the back buffer with no draw after it is still waiting at this point, and
        // without this the picture would lack it. Clears held for other surfaces go on waiting.
        RunHeldClearsOf([this](const HeldClear& held) { return held.mpSurface == mpBackBuffer; });
        GlSurface* back = AsGl(mpBackBuffer);
        // The picture is read from the back buffer's texture, not from the window, so saving works
        // in a headless run as well.
        if (mSaveFrame.Covers(mPresentCount))
            SaveBackBuffer(mSaveFrame.PathOf(mPresentCount));
        if (!mpContext->IsHeadless()) {
            int width = 0;
            int height = 0;
            mpContext->GetDrawableSize(width, height);
            AttachRead(back);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // A blit is cut by the scissor box and converted by the sRGB setting. Both are turned
            // off for the copy and put back from the stored states once the picture is swapped.
            glDisable(GL_SCISSOR_TEST);
            glDisable(GL_FRAMEBUFFER_SRGB);
            // The destination runs from height down to 0. With 480 rows on both sides, row 0 of
            // the back buffer lands in row 479 of the window, which is its topmost. Equal sizes
            // are copied pixel for pixel; others are filtered.
            const GLint w = GLint(back->GetDesc().mWidth);
            const GLint h = GLint(back->GetDesc().mHeight);
            // The window's rows run bottom up: the one flip.
            glBlitFramebuffer(0, 0, w, h, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                              (w == width && h == height) ? GL_NEAREST : GL_LINEAR);
            mpContext->Swap();
            mbTargetsDirty = true;
            ApplyScissorAndSRGB();
        } else {
            // Nothing swaps: the frame's commands go to the driver now.
            glFlush();
        }
        // The bound comes before the headless swap, so the time spent waiting for the driver
        // counts as part of the frame and the pace sleeps just for what is left.
        BoundFramesInFlight();
        if (mpContext->IsHeadless())
            mpContext->Swap();
        return Result::Ok;
    }

    uint64_t GetLastPresentShowTime() const override { return mpContext->GetLastShowTime(); }

    // The next present has the number mPresentCount + 1, so a request is still open while its last
    // number is above the count. With 10-20, the answer is yes after 19 presents and no after 20.
    // It is also yes for the presents before the tenth.
    bool IsNextPresentSeen() const override
    {
        return mbDrawUnseen || !mpContext->IsHeadless() ||
               (mSaveFrame.mFirst != 0 && mSaveFrame.mLast > mPresentCount);
    }

    // A fence per present; the driver may queue at most kFramesInFlight
    // frames, as a real device's queue is bounded. Without the bound a
    // software rasterizer builds up minutes of queued drawing.
    void BoundFramesInFlight()
    {
        // The fence is passed once the driver has finished the commands given so far, this frame's
        // among them.
        mFences.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
        // With two frames allowed, the third present puts a third fence in the queue and waits for
        // the first, so drawing runs at most two frames behind the caller.
        while (mFences.size() > kFramesInFlight) {
            GLsync oldest = mFences.front();
            mFences.pop_front();
            // A fence that could not be made is null. It has nothing to wait for, and is taken out
            // of the queue like the others.
            if (oldest == nullptr)
                continue;
            // The wait runs in rounds of one second until the fence is passed or the wait fails.
            // The first round also flushes, since a fence still sitting in the client's queue
            // would not be reached; later rounds need no second flush.
            GLenum status = GL_TIMEOUT_EXPIRED;
            GLbitfield flags = GL_SYNC_FLUSH_COMMANDS_BIT;
            while (status == GL_TIMEOUT_EXPIRED) {
                status = glClientWaitSync(oldest, flags, 1000000000ull);
                flags = 0;
            }
            glDeleteSync(oldest);
        }
    }

    // A GL context is never lost: there is nothing to wait for.
    Result TestCooperativeLevel() override { return Result::Ok; }

    Result Reset(const PresentParams& params) override
    {
        // The device lets go of what it has bound, as a reset does; what
        // callers still hold of the Default pool or the back buffer stops it.
        RunHeldClears();
        // The device's own bindings are references too. They must be gone before the counts below,
        // or a reset would be refused because of the device itself.
        Unbind();
        // The list holds weak pointers, so an entry that has not expired is a resource of the
        // Default pool that somebody still keeps.
        const bool live = std::any_of(mDefaultResources.begin(), mDefaultResources.end(),
                                      [](const std::weak_ptr<void>& w) { return !w.expired(); });
        // With the bindings and the held clears gone, the device has one reference to each of
        // these surfaces. A higher count means that a caller has kept one.
        const bool held = (mpBackBuffer != nullptr && mpBackBuffer.use_count() > 1) ||
                          (mpAutoDepth != nullptr && mpAutoDepth.use_count() > 1);
        if (live || held) {
            // A refused reset keeps the old back buffer and parameters, but the states and
            // bindings are back at their defaults.
            ResetStates();
            return Result::InvalidCall;
        }
        PresentParams adjusted = params;
        // One zero is enough to replace both sizes. A window gives its drawable size; headless,
        // that is 0 x 0 and the back buffer becomes 640 x 480.
        if (adjusted.mBackBufferWidth == 0 || adjusted.mBackBufferHeight == 0) {
            int width = 0;
            int height = 0;
            mpContext->GetDrawableSize(width, height);
            adjusted.mBackBufferWidth = width > 0 ? uint32_t(width) : 640;
            adjusted.mBackBufferHeight = height > 0 ? uint32_t(height) : 480;
        }
        if (adjusted.mBackBufferFormat == eFormatUnknown)
            adjusted.mBackBufferFormat = eFormatX8R8G8B8;
        if (adjusted.mBackBufferCount == 0)
            adjusted.mBackBufferCount = 1;
        // The new textures are made before the old ones are let go. A failure then leaves the
        // device with the back buffer it had, at the price of having both in memory for a moment.
        auto backTexture = GlTexture::Create(adjusted.mBackBufferWidth, adjusted.mBackBufferHeight, 1,
                                             eUsageRenderTarget, adjusted.mBackBufferFormat, Pool::Default, mpLife);
        std::shared_ptr<GlTexture> depthTexture;
        if (backTexture != nullptr && adjusted.mbAutoDepthStencil)
            depthTexture = GlTexture::Create(adjusted.mBackBufferWidth, adjusted.mBackBufferHeight, 1,
                                             eUsageDepthStencil, adjusted.mAutoDepthStencilFormat, Pool::Default, mpLife);
        if (backTexture == nullptr || (adjusted.mbAutoDepthStencil && depthTexture == nullptr)) {
            ResetStates();
            return Result::NotAvailable;
        }
        // Past the test above, the entries have all expired, so nothing that is still in use is
        // forgotten.
        mDefaultResources.clear();
        mParams = adjusted;
        mpBackBuffer = std::make_shared<GlSurface>(backTexture, 0, eUsageRenderTarget);
        mpAutoDepth = depthTexture != nullptr ? std::make_shared<GlSurface>(depthTexture, 0, eUsageDepthStencil)
                                              : nullptr;
        // Immediate turns the wait for the refresh off. The other intervals all become one refresh
        // per swap.
        mpContext->SetSwapInterval(adjusted.mInterval == PresentInterval::Immediate ? 0 : 1);
        ResetStates();
        return Result::Ok;
    }

    void SetSoftwareVertexProcessing(bool) override {}
    void EvictManagedResources() override {}
    const PresentParams& GetPresentParams() const override { return mParams; }
    // The GL has no bracket around the draws of a frame, so both calls succeed in whatever order
    // they come.
    Result BeginScene() override { return Result::Ok; }
    Result EndScene() override { return Result::Ok; }

    // ---- States ---------------------------------------------------------------

    void SetRenderState(RenderState state, uint32_t value) override
    {
        // A state outside the table is ignored. The value is stored even where the GL has no
        // counterpart, so that GetRenderState gives back what was set.
        const auto index = size_t(state);
        if (index >= mRenderStates.size())
            return;
        mRenderStates[index] = value;
        ApplyRenderState(state);
    }

    uint32_t GetRenderState(RenderState state) const override
    {
        const auto index = size_t(state);
        return index < mRenderStates.size() ? mRenderStates[index] : 0;
    }

    void SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) override
    {
        if (sampler >= kMaxSamplers || size_t(state) >= size_t(SamplerState::Count))
            return;
        mSamplerStates[sampler][size_t(state)] = value;
        // The whole sampler is applied again, because one GL setting can be made of two states, as
        // the minifying filter is.
        ApplySampler(sampler);
    }

    uint32_t GetSamplerState(uint32_t sampler, SamplerState state) const override
    {
        if (sampler >= kMaxSamplers || size_t(state) >= size_t(SamplerState::Count))
            return 0;
        return mSamplerStates[sampler][size_t(state)];
    }

    void SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override
    {
        if (stage < kMaxTextureStages && size_t(state) < size_t(TextureStageState::Count))
            mStageStates[stage][size_t(state)] = value;
    }

    void SetTexture(uint32_t sampler, const TexturePtr& texture) override
    {
        if (sampler >= kMaxSamplers)
            return;
        // The reference keeps the texture alive while it is bound. The table is also what a draw
        // searches to find held clears of textures it samples; binding alone does not run them.
        mTextures[sampler] = texture;
        glActiveTexture(GL_TEXTURE0 + sampler);
        glBindTexture(GL_TEXTURE_2D, texture != nullptr ? static_cast<GlTexture*>(texture.get())->GetName() : 0);
        glActiveTexture(GL_TEXTURE0);
    }

    // ---- Resources --------------------------------------------------------------

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                         Pool pool, TexturePtr& out) override
    {
        if (pool == Pool::SystemMem)
            return Result::InvalidCall;
        auto texture = GlTexture::Create(width, height, levels, usage, format, pool, mpLife);
        // A null texture has two readings: the format is unknown to the GL tables and cannot be
        // had at all, or the format is fine and the other arguments were not.
        if (texture == nullptr)
            return FindGlFormat(format) == nullptr ? Result::NotAvailable : Result::InvalidCall;
        Track(pool, texture);
        out = texture;
        return Result::Ok;
    }

    Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSampleType, uint32_t,
                              bool, SurfacePtr& out) override
    {
        // Sample types 0 and 1 both pass and give a plain surface, since the textures made here
        // have one sample per pixel. The unnamed arguments have no effect.
        if (multiSampleType > 1 || IsDepthFormat(format) || IsCompressedFormat(format))
            return Result::NotAvailable;
        return CreateTargetSurface(width, height, format, eUsageRenderTarget, out);
    }

    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSampleType,
                                     uint32_t, bool, SurfacePtr& out) override
    {
        if (multiSampleType > 1 || !IsDepthFormat(format))
            return Result::NotAvailable;
        return CreateTargetSurface(width, height, format, eUsageDepthStencil, out);
    }

    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, Pool pool,
                                      SurfacePtr& out) override
    {
        // Such a surface is memory without a GL texture, so any size would otherwise be tried. A
        // side is limited to 16384, and formats for which FormatBytes gives 0 are refused.
        if (width == 0 || height == 0 || FormatBytes(format) == 0 || width > 16384 || height > 16384)
            return Result::InvalidCall;
        auto surface = std::make_shared<GlSurface>(width, height, format, pool);
        Track(pool, surface);
        out = surface;
        return Result::Ok;
    }

    Result CreateVertexBuffer(uint32_t size, uint32_t usage, Pool pool, VertexBufferPtr& out) override
    {
        if (size == 0)
            return Result::InvalidCall;
        auto buffer = std::make_shared<GlVertexBuffer>(GL_ARRAY_BUFFER, BufferDesc{size, usage, pool, 0}, mpLife);
        Track(pool, buffer);
        out = buffer;
        return Result::Ok;
    }

    Result CreateIndexBuffer(uint32_t size, uint32_t usage, uint32_t format, Pool pool,
                             IndexBufferPtr& out) override
    {
        if (size == 0 || (format != eFormatIndex16 && format != eFormatIndex32))
            return Result::InvalidCall;
        // The index format is kept in the description. DrawIndexedPrimitive reads from it whether
        // an index takes two bytes or four.
        auto buffer = std::make_shared<GlIndexBuffer>(GL_ELEMENT_ARRAY_BUFFER, BufferDesc{size, usage, pool, format}, mpLife);
        Track(pool, buffer);
        out = buffer;
        return Result::Ok;
    }

    Result CreateVertexDeclaration(const VertexElement* elements, size_t count, VertexDeclarationPtr& out) override
    {
        if (elements == nullptr)
            return Result::InvalidCall;
        std::vector<VertexElement> list;
        // The list ends at count or at an element with stream 0xFF, whichever comes first; the end
        // mark itself is not kept. The stream check made here is what lets PrepareDraw index
        // mStreams without a test of its own.
        for (size_t i = 0; i < count && elements[i].mStream != 0xFF; ++i) {
            AttributeForm form{};
            if (elements[i].mStream >= kMaxStreams || !FormOf(elements[i].mType, form))
                return Result::InvalidCall;
            list.push_back(elements[i]);
        }
        out = std::make_shared<GlVertexDeclaration>(std::move(list));
        return Result::Ok;
    }

    Result CreateVertexShader(const uint32_t* tokens, size_t tokenCount, VertexShaderPtr& out) override
    {
        std::shared_ptr<TranslatedShader> translated;
        const Result result = Translate(tokens, tokenCount, 0xFFFE, translated);
        // The tokens are copied into the shader, so the caller's array can go after the call.
        // Translate has refused a null pointer by then, and the arithmetic on tokens is valid.
        if (result == Result::Ok)
            out = std::make_shared<GlVertexShader>(std::vector<uint32_t>(tokens, tokens + tokenCount), translated);
        return result;
    }

    Result CreatePixelShader(const uint32_t* tokens, size_t tokenCount, PixelShaderPtr& out) override
    {
        std::shared_ptr<TranslatedShader> translated;
        const Result result = Translate(tokens, tokenCount, 0xFFFF, translated);
        if (result == Result::Ok)
            out = std::make_shared<GlPixelShader>(std::vector<uint32_t>(tokens, tokens + tokenCount), translated);
        return result;
    }

    Result CreateQuery(QueryType type, QueryPtr& out) override
    {
        // Occlusion is the one kind of query offered. Asking for another leaves out as it was.
        if (type != QueryType::Occlusion)
            return Result::NotAvailable;
        out = std::make_shared<GlQuery>(mpLife);
        return Result::Ok;
    }

    // ---- Shaders and constants ------------------------------------------------------

    void SetVertexShader(const VertexShaderPtr& shader) override { mpVertexShader = shader; }
    // Setting a shader is just a note. The pair meets in PrepareDraw, since the GL links both
    // stages into one program, and a caller may change one after the other without a link in
    // between.
    void SetPixelShader(const PixelShaderPtr& shader) override { mpPixelShader = shader; }
    using Stage = ShaderTranslator::Stage;
    using Kind = ShaderTranslator::Kind;
    // The device keeps no copy of the constants. This and the five setters below hand them
    // straight to the translator, with the stage and the kind saying where they belong.
    void SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override
    {
        mpTranslator->SetConstants(Stage::Vertex, Kind::Float, start, data, count);
    }
    void SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override
    {
        mpTranslator->SetConstants(Stage::Vertex, Kind::Int, start, data, count);
    }
    void SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override
    {
        mpTranslator->SetConstants(Stage::Vertex, Kind::Bool, start, data, count);
    }
    void SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override
    {
        mpTranslator->SetConstants(Stage::Pixel, Kind::Float, start, data, count);
    }
    void SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override
    {
        mpTranslator->SetConstants(Stage::Pixel, Kind::Int, start, data, count);
    }
    void SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override
    {
        mpTranslator->SetConstants(Stage::Pixel, Kind::Bool, start, data, count);
    }

    // ---- Vertex input and draws -------------------------------------------------------

    void SetVertexDeclaration(const VertexDeclarationPtr& declaration) override { mpDeclaration = declaration; }

    void SetStreamSource(uint32_t stream, const VertexBufferPtr& buffer, uint32_t offset, uint32_t stride) override
    {
        if (stream >= kMaxStreams)
            return;
        // The entry holds a reference, so a bound buffer outlives its release by the caller.
        // Offset and stride are used when PrepareDraw sets up the attributes, not here.
        mStreams[stream] = {buffer, offset, stride};
    }

    void SetIndices(const IndexBufferPtr& buffer) override { mpIndices = buffer; }

    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override
    {
        const uint32_t mode = GlPrimitive(type);
        const uint32_t count = PrimitiveVertexCount(type, primitiveCount);
        if (mode == 0 || count == 0)
            return Result::InvalidCall;
        // The arguments are checked first and the state is brought over after that, so a call
        // refused for its arguments leaves the GL untouched.
        const Result ready = PrepareDraw();
        if (ready != Result::Ok)
            return ready;
        glDrawArrays(mode, GLint(startVertex), GLsizei(count));
        return Result::Ok;
    }

    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t, uint32_t, uint32_t startIndex,
                                uint32_t primitiveCount) override
    {
        const uint32_t mode = GlPrimitive(type);
        const uint32_t count = PrimitiveVertexCount(type, primitiveCount);
        if (mode == 0 || count == 0 || mpIndices == nullptr)
            return Result::InvalidCall;
        auto* indices = static_cast<GlIndexBuffer*>(mpIndices.get());
        const bool wide = indices->GetDesc().mFormat == eFormatIndex32;
        // The sum is made in 64 bits, because a large start could wrap in 32. Two listed triangles
        // from index 6 end at index 12, which is byte 24 with 16-bit indices; a smaller buffer is
        // refused, so the GL does not read past its end.
        const uint64_t end = (uint64_t(startIndex) + count) * (wide ? 4 : 2);
        if (end > indices->GetDesc().mSize)
            return Result::InvalidCall;
        const Result ready = PrepareDraw();
        if (ready != Result::Ok)
            return ready;
        // With an index buffer bound, the GL takes the pointer argument as a distance in bytes
        // from its start: index 6 of 16 bits is given as 12. baseVertex is added to each index
        // after it is read.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->GetName());
        glDrawElementsBaseVertex(mode, GLsizei(count), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t(startIndex) * (wide ? 4 : 2)), baseVertex);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        return Result::Ok;
    }

    // ---- Targets ------------------------------------------------------------------

    Result SetRenderTarget(uint32_t index, const SurfacePtr& surface) override
    {
        // The first target cannot be taken away. The viewport and scissor checks read its size
        // without a null test, so mTargets[0] has to be set whenever a caller can reach them.
        if (index >= kMaxRenderTargets || (index == 0 && surface == nullptr))
            return Result::InvalidCall;
        if (surface != nullptr) {
            GlSurface* gl = AsGl(surface);
            // A surface without a texture is plain memory, which the GL cannot attach to a
            // framebuffer.
            if (gl->GetTexture() == nullptr || (surface->GetDesc().mUsage & eUsageRenderTarget) == 0)
                return Result::InvalidCall;
        }
        mTargets[index] = surface;
        // The attachments are changed by the next BindTargets. Several targets set in a row then
        // cost one update.
        mbTargetsDirty = true;
        // A new first target sets the viewport and the scissor rectangle to
        // the whole of it.
        if (index == 0) {
            Viewport full;
            full.mWidth = surface->GetDesc().mWidth;
            full.mHeight = surface->GetDesc().mHeight;
            mViewport = full;
            ApplyViewport();
            mScissor = Rect{0, 0, int32_t(full.mWidth), int32_t(full.mHeight)};
            ApplyScissorAndSRGB();
        }
        return Result::Ok;
    }

    SurfacePtr GetRenderTarget(uint32_t index) override
    {
        return index < kMaxRenderTargets ? mTargets[index] : nullptr;
    }

    void SetDepthStencilSurface(const SurfacePtr& surface) override
    {
        // An unfit surface is ignored and the depth buffer set before stays. Null is accepted and
        // means drawing without one.
        if (surface != nullptr && (AsGl(surface)->GetTexture() == nullptr || !IsDepthFormat(surface->GetDesc().mFormat)))
            return;
        mpDepth = surface;
        mbTargetsDirty = true;
    }

    SurfacePtr GetDepthStencilSurface() override { return mpDepth; }
    // There is one back buffer whatever count was asked for, so other indices give null.
    SurfacePtr GetBackBuffer(uint32_t index) override { return index == 0 ? mpBackBuffer : nullptr; }

    // ---- Viewport, clears, copies -----------------------------------------------------

    Result SetViewport(const Viewport& viewport) override
    {
        const SurfaceDesc target = mTargets[0]->GetDesc();
        // The position is checked first and the size is compared with what is left, as x plus
        // width could wrap in 32 bits. On a target 640 wide, a viewport at 600 with a width of 100
        // is refused, because 100 is more than the remaining 40.
        if (viewport.mWidth == 0 || viewport.mHeight == 0 || viewport.mX > target.mWidth ||
            viewport.mY > target.mHeight || viewport.mWidth > target.mWidth - viewport.mX ||
            viewport.mHeight > target.mHeight - viewport.mY)
            return Result::InvalidCall;
        mViewport = viewport;
        ApplyViewport();
        return Result::Ok;
    }

    Viewport GetViewport() const override { return mViewport; }

    Result SetScissorRect(const Rect& rect) override
    {
        const SurfaceDesc target = mTargets[0]->GetDesc();
        if (!RectWithin(rect, target.mWidth, target.mHeight))
            return Result::InvalidCall;
        mScissor = rect;
        ApplyScissorAndSRGB();
        return Result::Ok;
    }

    // A clear of the whole area (no rectangles, or one) is held back until
    // what it clears is next used, and a later clear that covers it replaces
    // it: the frame's clears of a surface that is cleared again before use
    // (the whole-window clears of the frame's start and end) then cost
    // nothing, and the others run just before the first draw on the
    // surface, which a software rasterizer takes as the cheap clear at the
    // start of its pass.
    Result Clear(uint32_t rectCount, const Rect* rects, uint32_t clearFlags, uint32_t color, float z,
                 uint32_t stencil) override
    {
        if ((clearFlags & (eClearZBuffer | eClearStencil)) != 0 && mpDepth == nullptr)
            return Result::InvalidCall;
        // Only a depth format with stencil bits has a stencil to clear.
        if ((clearFlags & eClearStencil) != 0 && mpDepth->GetDesc().mFormat != eFormatD24S8)
            return Result::InvalidCall;
        // Without an array the count means nothing, and the clear takes the whole area.
        if (rects == nullptr)
            rectCount = 0;
        HeldClear held;
        UnpackColor(color, held.mColour.data());
        // The values are brought into the range the buffers can hold: depth into 0..1, the stencil
        // to its low 8 bits, so 0x1FF clears to 0xFF.
        held.mZ = std::clamp(z, 0.0f, 1.0f);
        held.mStencil = GLint(stencil & 0xFF);
        const Rect area = ClearArea();
        if (rectCount > 1) {
            // Several rectangles clear at once, as made.
            RunHeldClears();
            for (uint32_t i = 0; i < rectCount; ++i) {
                held.mRect = Clipped(area, rects[i]);
                // These go straight into the list, without Hold and its callback, because the next
                // statement runs them.
                ForEachCleared(held, clearFlags, [this](const HeldClear& one) { mHeldClears.push_back(one); });
                RunHeldClears();
            }
            return Result::Ok;
        }
        held.mRect = rectCount == 0 ? area : Clipped(area, rects[0]);
        // Nothing reaches the GL here unless an earlier clear of the same surface would partly
        // survive; Hold decides that.
        ForEachCleared(held, clearFlags, [this](const HeldClear& one) { Hold(one); });
        return Result::Ok;
    }

    Result StretchRect(const SurfacePtr& source, const Rect* sourceRect, const SurfacePtr& dest,
                       const Rect* destRect, TextureFilter filter) override
    {
        if (source == nullptr || dest == nullptr)
            return Result::InvalidCall;
        // The source must show its clear before it is copied, and a clear waiting for the
        // destination would otherwise run later and wipe out the copy.
        RunHeldClears();
        GlSurface* from = AsGl(source);
        GlSurface* to = AsGl(dest);
        // The GL copies depth between equal formats only, so a depth source needs a destination of
        // its own format.
        if (from->GetTexture() == nullptr || to->GetTexture() == nullptr ||
            (IsDepthFormat(source->GetDesc().mFormat) && source->GetDesc().mFormat != dest->GetDesc().mFormat))
            return Result::InvalidCall;
        const Rect whole{0, 0, int32_t(source->GetDesc().mWidth), int32_t(source->GetDesc().mHeight)};
        const Rect wholeDest{0, 0, int32_t(dest->GetDesc().mWidth), int32_t(dest->GetDesc().mHeight)};
        const Rect s = sourceRect != nullptr ? *sourceRect : whole;
        const Rect d = destRect != nullptr ? *destRect : wholeDest;
        // Both rectangles must lie inside their surfaces and hold at least one pixel. A mirrored
        // one, with left beyond right, is refused as well.
        if (!Inside(s, whole) || !Inside(d, wholeDest))
            return Result::InvalidCall;
        const bool depth = IsDepthFormat(source->GetDesc().mFormat);
        AttachRead(from);
        // The draws' own framebuffer is borrowed for the destination, which upsets the attachments
        // it had.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mDrawFramebuffer);
        Attach(GL_DRAW_FRAMEBUFFER, depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0, to);
        if (!depth) {
            // A blit writes to all the draw buffers and is cut to the area the attachments share,
            // so targets left over from the last draw are taken off.
            for (uint32_t i = 1; i < kMaxRenderTargets; ++i)
                Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, nullptr);
            Attach(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
            glDrawBuffer(GL_COLOR_ATTACHMENT0);
        } else {
            for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
                Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, nullptr);
        }
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Copying 256 x 256 to 128 x 128 is scaled and may be filtered. Equal sizes are copied
        // exactly, and depth is never filtered, since the GL refuses a linear blit of it.
        const bool scaled = (s.mRight - s.mLeft) != (d.mRight - d.mLeft) || (s.mBottom - s.mTop) != (d.mBottom - d.mTop);
        glBlitFramebuffer(s.mLeft, s.mTop, s.mRight, s.mBottom, d.mLeft, d.mTop, d.mRight, d.mBottom,
                          depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                          (scaled && !depth && filter >= eFilterLinear) ? GL_LINEAR : GL_NEAREST);
        // The next BindTargets puts the caller's targets back on the framebuffer. The mask, the
        // scissor and the sRGB setting are restored from the stored states right here.
        mbTargetsDirty = true;
        ApplyRenderState(RenderState::ColorWriteEnable);
        ApplyScissorAndSRGB();
        return Result::Ok;
    }

    Result GetRenderTargetData(const SurfacePtr& renderTarget, const SurfacePtr& dest) override
    {
        if (renderTarget == nullptr || dest == nullptr)
            return Result::InvalidCall;
        GlSurface* from = AsGl(renderTarget);
        GlSurface* to = AsGl(dest);
        const SurfaceDesc a = renderTarget->GetDesc();
        const SurfaceDesc b = dest->GetDesc();
        // The destination must be plain memory, as made by CreateOffscreenPlainSurface, with the
        // same size and format: the level is read into it as it is, with no scaling or conversion
        // asked for.
        if (from->GetTexture() == nullptr || to->GetTexture() != nullptr || a.mWidth != b.mWidth ||
            a.mHeight != b.mHeight || a.mFormat != b.mFormat)
            return Result::InvalidCall;
        from->GetTexture()->ReadLevel(from->GetLevel(), to->GetMemory());
        return Result::Ok;
    }

private:
    struct Stream {
        VertexBufferPtr mpBuffer;
        uint32_t mOffset = 0;
        uint32_t mStride = 0;
    };

    static bool Inside(const Rect& r, const Rect& bounds)
    {
        // Besides the bounds this asks for a left below the right and a top below the bottom, so
        // empty and mirrored rectangles fail too.
        return r.mLeft >= bounds.mLeft && r.mTop >= bounds.mTop && r.mRight <= bounds.mRight &&
               r.mBottom <= bounds.mBottom && r.mLeft < r.mRight && r.mTop < r.mBottom;
    }

    // Remembers a Default pool resource for Reset through a weak pointer, so being on the list
    // keeps nothing alive. The list is swept when it reaches a length of 128, 192 and so on, which
    // spreads the cost of the search over many creations.
    template <class T>
    void Track(Pool pool, const std::shared_ptr<T>& resource)
    {
        if (pool == Pool::Default)
            mDefaultResources.push_back(resource);
        // Forget released ones now and then, so the list stays short.
        if (mDefaultResources.size() > 64 && mDefaultResources.size() % 64 == 0)
            std::erase_if(mDefaultResources, [](const std::weak_ptr<void>& w) { return w.expired(); });
    }

    Result CreateTargetSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t usage, SurfacePtr& out)
    {
        // The surface owns the new texture and is what gets tracked: once the caller lets go of
        // the surface, it no longer stands in the way of a reset.
        auto texture = GlTexture::Create(width, height, 1, usage, format, Pool::Default, mpLife);
        if (texture == nullptr)
            return FindGlFormat(format) == nullptr ? Result::NotAvailable : Result::InvalidCall;
        auto surface = std::make_shared<GlSurface>(texture, 0, usage);
        Track(Pool::Default, surface);
        out = surface;
        return Result::Ok;
    }

    Result Translate(const uint32_t* tokens, size_t count, uint32_t kind, std::shared_ptr<TranslatedShader>& out)
    {
        // The upper half of the first token tells the two kinds of shader apart: 0xFFFE0300
        // shifted by 16 gives 0xFFFE, which is what CreateVertexShader asks for. Null is tested
        // first, as the token is read here.
        if (tokens == nullptr || count == 0 || (tokens[0] >> 16) != kind)
            return Result::InvalidCall;
        std::string error;
        out = mpTranslator->Compile(tokens, count, error);
        if (out == nullptr) {
            // The caller gets just a result code, so the translator's reason goes to the console.
            ConsoleLog(1) << "OpenGL: shader not translated: " << error << "\n";
            return Result::InvalidCall;
        }
        return Result::Ok;
    }

    // Lets go of the caller's objects, but not of the back buffer and its depth buffer. The first
    // target is null afterwards, which the other methods do not expect, so ResetStates or a
    // teardown has to follow.
    void Unbind()
    {
        mpTranslator->Bind(nullptr, nullptr, mError);
        for (auto& target : mTargets)
            target.reset();
        // Going through SetTexture frees the GL's texture units along with the table; clearing the
        // table alone would leave the old names bound.
        for (uint32_t i = 0; i < kMaxSamplers; ++i)
            SetTexture(i, nullptr);
        for (auto& stream : mStreams)
            stream = Stream{};
        mpIndices.reset();
        mpDepth.reset();
        mpVertexShader.reset();
        mpPixelShader.reset();
        mpDeclaration.reset();
        mbTargetsDirty = true;
    }

    // The states, bindings and viewport of a new device.
    void ResetStates()
    {
        Unbind();
        mTargets[0] = mpBackBuffer;
        // The rectangle is set before the loop below, because applying the scissor state there
        // already sends it to the GL.
        mScissor = Rect{0, 0, int32_t(mParams.mBackBufferWidth), int32_t(mParams.mBackBufferHeight)};
        // The depth buffer must be in place before the states: the default of the depth test
        // depends on it, and so does the scale of the depth bias.
        mpDepth = mpAutoDepth;
        for (size_t i = 0; i < mRenderStates.size(); ++i) {
            // A grouped state such as blending is applied while some of its members are not set
            // yet. That does no lasting harm: the group is applied again at each member, the last
            // time with all of them at their defaults.
            mRenderStates[i] = DefaultRenderState(RenderState(i), mpDepth != nullptr);
            ApplyRenderState(RenderState(i));
        }
        for (uint32_t s = 0; s < kMaxSamplers; ++s) {
            for (size_t i = 0; i < size_t(SamplerState::Count); ++i)
                mSamplerStates[s][i] = DefaultSamplerState(SamplerState(i));
            ApplySampler(s);
            // A sampler object bound to a unit takes the place of the settings stored in the
            // texture there. That way the states follow the sampler's number and not the texture.
            glBindSampler(s, mSamplers[s]);
        }
        Viewport full;
        full.mWidth = mParams.mBackBufferWidth;
        full.mHeight = mParams.mBackBufferHeight;
        mViewport = full;
        ApplyViewport();
        ApplyScissorAndSRGB();
    }

    void ApplyViewport()
    {
        const GlViewport gl = ToGlViewport(mViewport);
        glViewportIndexedf(0, gl.mX, gl.mY, gl.mWidth, gl.mHeight);
        // The depth range goes over as it is, since clip control has already set the GL's clip
        // depth to 0..1.
        glDepthRangeIndexed(0, mViewport.mMinZ, mViewport.mMaxZ);
    }

    // The index is not checked, unlike in GetRenderState, so it is meant for the named states.
    uint32_t State(RenderState state) const { return mRenderStates[size_t(state)]; }

    // The GL takes the factors for colour and alpha in one call, so a change of any one of them
    // sends them all. Without separate alpha blending the alpha channel follows the colour factors
    // and operation, whatever is stored for it.
    void ApplyBlend()
    {
        const bool separate = State(RenderState::SeparateAlphaBlendEnable) != 0;
        const uint32_t src = GlBlendFactor(State(RenderState::SrcBlend));
        const uint32_t dst = GlBlendFactor(State(RenderState::DestBlend));
        const uint32_t op = GlBlendOp(State(RenderState::BlendOp));
        glBlendFuncSeparate(src, dst, separate ? GlBlendFactor(State(RenderState::SrcBlendAlpha)) : src,
                            separate ? GlBlendFactor(State(RenderState::DestBlendAlpha)) : dst);
        glBlendEquationSeparate(op, separate ? GlBlendOp(State(RenderState::BlendOpAlpha)) : op);
    }

    void ApplyStencil()
    {
        // The GL takes the comparison, the reference and the mask together. The reference is cut
        // to its low 8 bits, as the value in a clear is.
        glStencilFunc(GlCompare(State(RenderState::StencilFunc)), GLint(State(RenderState::StencilRef) & 0xFF),
                      State(RenderState::StencilMask));
        glStencilOp(GlStencilOp(State(RenderState::StencilFail)), GlStencilOp(State(RenderState::StencilZFail)),
                    GlStencilOp(State(RenderState::StencilPass)));
    }

    void ApplyDepthBias()
    {
        // Both values arrive as float bits. Two zeros turn the offset off altogether.
        const float bias = BitsFloat(State(RenderState::DepthBias));
        const float slope = BitsFloat(State(RenderState::SlopeScaleDepthBias));
        if (bias == 0.0f && slope == 0.0f) {
            glDisable(GL_POLYGON_OFFSET_FILL);
            return;
        }
        // The bias is in depth units (0..1); the GL counts steps of the
        // depth buffer's resolution.
        const bool d16 = mpDepth != nullptr && mpDepth->GetDesc().mFormat == eFormatD16;
        glEnable(GL_POLYGON_OFFSET_FILL);
        // A bias of 0.001 is about 65.5 steps of a 16-bit depth buffer and about 16777 steps of a
        // 24-bit one. The slope factor has no unit of depth and is passed on as it is. Without a
        // depth buffer the 24-bit scale is used.
        glPolygonOffset(slope, bias * float(d16 ? (1u << 16) : (1u << 24)));
    }

    // The two settings are kept together because presents, copies and clears change both, and one
    // call here puts them back.
    void ApplyScissorAndSRGB()
    {
        Enable(GL_SCISSOR_TEST, State(RenderState::ScissorTestEnable) != 0);
        Enable(GL_FRAMEBUFFER_SRGB, State(RenderState::SRGBWriteEnable) != 0);
        // Scissor boxes count rows from the first: the top one here.
        glScissor(mScissor.mLeft, mScissor.mTop, mScissor.mRight - mScissor.mLeft, mScissor.mBottom - mScissor.mTop);
    }

    static void Enable(uint32_t what, bool on)
    {
        if (on)
            glEnable(what);
        else
            glDisable(what);
    }

    void ApplyRenderState(RenderState state)
    {
        // The value is read from the table and not passed in, so it has to be stored first. In
        // return a caller such as EndClears can restore a state by its name alone.
        const uint32_t value = State(state);
        switch (state) {
        case RenderState::ZEnable: Enable(GL_DEPTH_TEST, value != 0); break;
        case RenderState::ZWriteEnable: glDepthMask(value != 0 ? GL_TRUE : GL_FALSE); break;
        case RenderState::ZFunc: glDepthFunc(GlCompare(value)); break;
        case RenderState::FillMode: glPolygonMode(GL_FRONT_AND_BACK, GlPolygonMode(value)); break;
        case RenderState::AlphaTestEnable: Enable(GL_ALPHA_TEST, value != 0); break;
        case RenderState::AlphaRef:
        case RenderState::AlphaFunc:
            // The reference counts in 256 steps and the GL wants a fraction: 128 becomes 128 /
            // 255, about 0.502. Function and reference go over together, so either state leads
            // here.
            glAlphaFunc(GlCompare(State(RenderState::AlphaFunc)),
                        float(State(RenderState::AlphaRef) & 0xFF) / 255.0f);
            break;
        case RenderState::AlphaBlendEnable: Enable(GL_BLEND, value != 0); break;
        case RenderState::SrcBlend:
        case RenderState::DestBlend:
        case RenderState::BlendOp:
        case RenderState::SeparateAlphaBlendEnable:
        case RenderState::SrcBlendAlpha:
        case RenderState::DestBlendAlpha:
        case RenderState::BlendOpAlpha: ApplyBlend(); break;
        case RenderState::BlendFactor: {
            float rgba[4];
            UnpackColor(value, rgba);
            glBlendColor(rgba[0], rgba[1], rgba[2], rgba[3]);
            break;
        }
        case RenderState::CullMode:
            // With the upper-left origin the GL's winding is the one seen on
            // screen; the mode names the winding that is dropped.
            if (value == eCullCW || value == eCullCCW) {
                // For eCullCCW the clockwise side is named the front, so the counter-clockwise
                // triangles are the back faces that drop out; eCullCW is the reverse. Other values
                // draw both sides.
                glEnable(GL_CULL_FACE);
                glFrontFace(value == eCullCCW ? GL_CW : GL_CCW);
                glCullFace(GL_BACK);
            } else {
                glDisable(GL_CULL_FACE);
            }
            break;
        case RenderState::ColorWriteEnable:
            glColorMask((value & eWriteRed) != 0, (value & eWriteGreen) != 0, (value & eWriteBlue) != 0,
                        (value & eWriteAlpha) != 0);
            // Draws that write no colour bind no colour buffer.
            if ((value != 0) != mbColourBound)
                mbTargetsDirty = true;
            break;
        case RenderState::StencilEnable: Enable(GL_STENCIL_TEST, value != 0); break;
        case RenderState::StencilFail:
        case RenderState::StencilZFail:
        case RenderState::StencilPass:
        case RenderState::StencilFunc:
        case RenderState::StencilRef:
        case RenderState::StencilMask: ApplyStencil(); break;
        case RenderState::StencilWriteMask: glStencilMask(value); break;
        case RenderState::SRGBWriteEnable:
        case RenderState::ScissorTestEnable: ApplyScissorAndSRGB(); break;
        case RenderState::DepthBias:
        case RenderState::SlopeScaleDepthBias: ApplyDepthBias(); break;
        // Fixed-function lighting and fog: shaders do both.
        default: break;
        }
    }

    void ApplySampler(uint32_t sampler)
    {
        // Everything is written into the sampler object of this number. It need not be bound for
        // that, so no texture unit is touched.
        const auto& s = mSamplerStates[sampler];
        const GLuint name = mSamplers[sampler];
        glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GLint(GlAddress(s[size_t(SamplerState::AddressU)])));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GLint(GlAddress(s[size_t(SamplerState::AddressV)])));
        glSamplerParameteri(name, GL_TEXTURE_WRAP_R, GLint(GlAddress(s[size_t(SamplerState::AddressW)])));
        float border[4];
        UnpackColor(s[size_t(SamplerState::BorderColor)], border);
        glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, border);
        glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, GLint(GlMagFilter(s[size_t(SamplerState::MagFilter)])));
        // The GL has a single setting for the filter within a level and the one between levels, so
        // it is made from two states.
        glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER,
                            GLint(GlMinFilter(s[size_t(SamplerState::MinFilter)], s[size_t(SamplerState::MipFilter)])));
        glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, BitsFloat(s[size_t(SamplerState::MipMapLodBias)]));
        // The state names the most detailed level that may be used, which is a lower limit of the
        // level of detail: with 2, levels 0 and 1 are not sampled.
        glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, float(s[size_t(SamplerState::MaxMipLevel)]));
        // The anisotropic filter is taken as linear, between levels too, and
        // the GL's own anisotropy stays off: it moves the level of detail to
        // the footprint's smaller scale and, on the software rasterizer,
        // bends even a magnified texture's bilinear ramp.
        glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
        // Decoding is a matter of the sampler here, so one texture can be read as sRGB by one
        // sampler and as stored by another.
        glSamplerParameteri(name, GL_TEXTURE_SRGB_DECODE_EXT,
                            s[size_t(SamplerState::SRGBTexture)] != 0 ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT);
    }

    static void Attach(uint32_t framebuffer, uint32_t attachment, GlSurface* surface)
    {
        // No surface, or one that is plain memory, empties the attachment point.
        if (surface == nullptr || surface->GetTexture() == nullptr)
            glFramebufferTexture2D(framebuffer, attachment, GL_TEXTURE_2D, 0, 0);
        else
            glFramebufferTexture2D(framebuffer, attachment, GL_TEXTURE_2D, surface->GetTexture()->GetName(),
                                   GLint(surface->GetLevel()));
    }

    void AttachRead(GlSurface* surface)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, mReadFramebuffer);
        // Both attachment points are set on every call, one of them to nothing, so that no surface
        // of the last copy stays behind. With a depth surface there is no colour to read, and the
        // read buffer is set to none.
        const bool depth = IsDepthFormat(surface->GetDesc().mFormat);
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, depth ? nullptr : surface);
        Attach(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, depth ? surface : nullptr);
        glReadBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
    }

    void BindTargets()
    {
        // The binding is renewed even when the targets are unchanged, since Present leaves the
        // window's framebuffer bound. The costlier attachments are redone just when something
        // marked them as changed.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mDrawFramebuffer);
        if (!mbTargetsDirty)
            return;
        // Without colour writes the rasterizer then runs no colour stage (a
        // depth-only pass costs it a fraction of one with a colour target).
        mbColourBound = State(RenderState::ColorWriteEnable) != 0;
        GLenum buffers[kMaxRenderTargets];
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
            const bool bound = mbColourBound && mTargets[i] != nullptr;
            Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, bound ? AsGl(mTargets[i]) : nullptr);
            // Output i of the pixel shader goes to attachment i, and GL_NONE drops an output that
            // has no target. ClearHeld relies on the same numbering.
            buffers[i] = bound ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        }
        glDrawBuffers(GLsizei(kMaxRenderTargets), buffers);
        GlSurface* depth = AsGl(mpDepth);
        const bool stencil = depth != nullptr && depth->GetTexture()->GetGlFormat().mExternal == GL_DEPTH_STENCIL;
        // Both depth and stencil are emptied first. Otherwise, going from a format with stencil to
        // one with depth alone would leave the old stencil attached.
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        if (depth != nullptr)
            Attach(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depth);
        mbTargetsDirty = false;
    }

    // ---- Held clears ----------------------------------------------------------

    struct HeldClear {
        // A counted reference: a surface released by its caller stays valid until its clear has
        // run or been dropped.
        SurfacePtr mpSurface;
        GLbitfield mMask = 0; // colour, or depth and stencil bits
        // Already cut to the viewport of the moment the clear was asked for, so a later viewport
        // does not change it.
        Rect mRect{};
        std::array<float, 4> mColour{};
        float mZ = 1.0f;
        GLint mStencil = 0;
    };

    static Rect Clipped(const Rect& area, const Rect& rect)
    {
        // Without an overlap the result is turned inside out: an area of 0..100 and a rectangle of
        // 150..200 give left 150 and right 100. ForEachCleared takes that as nothing to clear.
        return Rect{std::max(area.mLeft, rect.mLeft), std::max(area.mTop, rect.mTop),
                    std::min(area.mRight, rect.mRight), std::min(area.mBottom, rect.mBottom)};
    }

    static bool Covers(const Rect& outer, const Rect& inner)
    {
        return outer.mLeft <= inner.mLeft && outer.mTop <= inner.mTop && outer.mRight >= inner.mRight &&
               outer.mBottom >= inner.mBottom;
    }

    // The clears one call makes of the bound surfaces: one per colour target,
    // one for the depth buffer.
    template <class Each>
    void ForEachCleared(HeldClear held, uint32_t clearFlags, Each&& each) const
    {
        if (held.mRect.mLeft >= held.mRect.mRight || held.mRect.mTop >= held.mRect.mBottom)
            return;
        if ((clearFlags & eClearTarget) != 0) {
            held.mMask = GL_COLOR_BUFFER_BIT;
            for (const SurfacePtr& target : mTargets) {
                if (target == nullptr)
                    continue;
                held.mpSurface = target;
                each(held);
            }
        }
        // Depth and stencil share one entry, so that ClearHeld can clear both in one call. Clear
        // has made sure that there is a depth buffer when either flag is set.
        held.mMask = ((clearFlags & eClearZBuffer) != 0 ? GL_DEPTH_BUFFER_BIT : 0u) |
                     ((clearFlags & eClearStencil) != 0 ? GL_STENCIL_BUFFER_BIT : 0u);
        if (held.mMask != 0) {
            held.mpSurface = mpDepth;
            each(held);
        }
    }

    // Puts a clear on the list so that a surface has at most one waiting there. An earlier one is
    // either replaced, or run at once when the new one does not undo all of it.
    void Hold(const HeldClear& held)
    {
        for (size_t i = 0; i < mHeldClears.size(); ++i) {
            HeldClear& earlier = mHeldClears[i];
            if (earlier.mpSurface != held.mpSurface)
                continue;
            // The new clear must reach over the old rectangle and touch at least the same buffers.
            // Depth with stencil replaces an earlier depth clear; depth alone after depth with
            // stencil does not, because the stencil part would be lost.
            if (Covers(held.mRect, earlier.mRect) && (held.mMask & earlier.mMask) == earlier.mMask) {
                earlier = held;
                return;
            }
            // Part of the earlier clear would survive: it runs first.
            const Surface* surface = held.mpSurface.get();
            RunHeldClearsOf([surface](const HeldClear& other) { return other.mpSurface.get() == surface; });
            // Running the clears took entries out of the list, so the index and the reference into
            // it no longer hold, and the loop has to end.
            break;
        }
        mHeldClears.push_back(held);
        // The texture gets a way to ask for its clear when it is used outside a draw. The callback
        // runs the whole list and holds this device's address, so it must be taken back before the
        // device goes.
        AsGl(held.mpSurface)->GetTexture()->HoldClear([this] { RunHeldClears(); });
    }

    // Runs the held clears the test picks, on a framebuffer of their own.
    template <class Pick>
    void RunHeldClearsOf(Pick&& pick)
    {
        // The clears leave the list, and their callbacks the textures, before any GL work starts.
        // Nothing done below can then ask for the same clears again.
        const std::vector<HeldClear> run = TakeHeldClears(pick);
        if (run.empty())
            return;
        // Made when first needed. With a framebuffer of its own, a clear leaves the attachments
        // set up for the draws as they are.
        if (mClearFramebuffer == 0)
            glGenFramebuffers(1, &mClearFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mClearFramebuffer);
        BeginClears();
        for (const HeldClear& held : run) {
            GlSurface* surface = AsGl(held.mpSurface);
            const bool colour = held.mMask == GL_COLOR_BUFFER_BIT;
            const GLenum depthAttachment = StencilOf(surface) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            // Attached for this one clear and taken off after it, so the next entry can have
            // another size or kind without clashing with what is left.
            Attach(GL_DRAW_FRAMEBUFFER, colour ? GL_COLOR_ATTACHMENT0 : depthAttachment, surface);
            glDrawBuffer(colour ? GL_COLOR_ATTACHMENT0 : GL_NONE);
            ClearHeld(held, 0);
            Attach(GL_DRAW_FRAMEBUFFER, colour ? GL_COLOR_ATTACHMENT0 : depthAttachment, nullptr);
        }
        // A draw may be in preparation, with its framebuffer already bound by BindTargets. It has
        // to be the bound one again before the draw goes out.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mDrawFramebuffer);
        EndClears();
    }

    void RunHeldClears()
    {
        RunHeldClearsOf([](const HeldClear&) { return true; });
    }

    // Before a draw: the held clears of its targets run on the draw's own
    // framebuffer when every attachment has their size (the rasterizer's
    // cheap clear), on one of their own otherwise; those of the textures it
    // samples run too.
    void RunHeldClearsForDraw()
    {
        // The size of the first target is what the others are measured by. One target or depth
        // buffer of another size sends the bound clears down the second path.
        const uint64_t size = mTargets[0] != nullptr ? SizeOf(mTargets[0]) : 0;
        bool sameSize = mTargets[0] != nullptr;
        for (const SurfacePtr& target : mTargets)
            sameSize = sameSize && (target == nullptr || SizeOf(target) == size);
        sameSize = sameSize && (mpDepth == nullptr || SizeOf(mpDepth) == size);
        std::vector<HeldClear> here;
        // This relies on BindTargets having just run: the clears go to the attachments it made,
        // and IsBound asks whether it attached the colour targets.
        if (sameSize)
            here = TakeHeldClears([this](const HeldClear& held) { return IsBound(held.mpSurface); });
        if (!here.empty()) {
            BeginClears();
            for (const HeldClear& held : here) {
                // BindTargets gives target i the draw buffer i, so the place in the table is the
                // index to clear. Depth and stencil clears take no index and get 0.
                const auto index = std::find(mTargets.begin(), mTargets.end(), held.mpSurface) - mTargets.begin();
                ClearHeld(held, GLint(held.mMask == GL_COLOR_BUFFER_BIT ? index : 0));
            }
            EndClears();
        }
        // What was cleared above has left the list and does not run twice. This picks up bound
        // surfaces when the sizes differ, and surfaces of sampled textures.
        RunHeldClearsOf([this](const HeldClear& held) {
            const GlTexture* texture = AsGl(held.mpSurface)->GetTexture();
            if (IsBound(held.mpSurface))
                return true;
            // Textures are compared, not surfaces: a waiting clear of one level counts as soon as
            // its texture is bound to any sampler, whichever level the draw will read.
            return std::any_of(mTextures.begin(), mTextures.end(), [&](const TexturePtr& bound) {
                return bound.get() == static_cast<const Texture*>(texture);
            });
        });
    }

    // Takes the held clears the test picks out of the list, in the order
    // made; their textures stop asking for them unless others are held.
    template <class Pick>
    std::vector<HeldClear> TakeHeldClears(Pick&& pick)
    {
        // The partition is stable, so the clears that are taken and those that stay both keep the
        // order they were made in. The iterator marks the first one taken.
        const auto kept = std::stable_partition(mHeldClears.begin(), mHeldClears.end(),
                                                [&](const HeldClear& held) { return !pick(held); });
        std::vector<HeldClear> taken(std::make_move_iterator(kept), std::make_move_iterator(mHeldClears.end()));
        mHeldClears.erase(kept, mHeldClears.end());
        // This comes after the entries are erased, as it searches the list for other clears of the
        // same textures.
        ReleaseHolds(taken);
        return taken;
    }

    // Attached to the draw framebuffer: a colour target only while colour
    // is written (its held clear waits otherwise).
    bool IsBound(const SurfacePtr& surface) const
    {
        return surface == mpDepth ||
               (mbColourBound && std::find(mTargets.begin(), mTargets.end(), surface) != mTargets.end());
    }

    // The textures of clears no longer held stop asking for them.
    void ReleaseHolds(const std::vector<HeldClear>& released)
    {
        for (const HeldClear& held : released) {
            GlTexture* texture = AsGl(held.mpSurface)->GetTexture();
            // Two surfaces can be levels of one texture, which has a single callback for both. It
            // is taken back once the last of their clears is gone.
            const bool still = std::any_of(mHeldClears.begin(), mHeldClears.end(), [&](const HeldClear& other) {
                return AsGl(other.mpSurface)->GetTexture() == texture;
            });
            if (!still)
                texture->DropHeldClear();
        }
    }

    // Forgets the clears without running them, for the end of the device.
    void DropHeldClears()
    {
        for (const HeldClear& held : mHeldClears)
            AsGl(held.mpSurface)->GetTexture()->DropHeldClear();
        mHeldClears.clear();
    }

    static bool StencilOf(GlSurface* depth)
    {
        return depth != nullptr && depth->GetTexture()->GetGlFormat().mExternal == GL_DEPTH_STENCIL;
    }

    static uint64_t SizeOf(const SurfacePtr& surface)
    {
        const SurfaceDesc desc = surface->GetDesc();
        // Width in the upper half and height in the lower make one number, so that equal sizes
        // compare in one step and 640 x 480 differs from 480 x 640.
        return uint64_t(desc.mWidth) << 32 | desc.mHeight;
    }

    // A clear writes every channel and bit, the colour as given.
    static void BeginClears()
    {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glDisable(GL_FRAMEBUFFER_SRGB);
        // A clear's rectangle is given as the scissor box, so the test must be on whatever the
        // caller has set.
        glEnable(GL_SCISSOR_TEST);
    }

    void EndClears()
    {
        // The caller's masks come back from the state table, which the clears did not touch,
        // followed by the scissor box and the sRGB setting.
        for (RenderState state : {RenderState::ColorWriteEnable, RenderState::ZWriteEnable,
                                  RenderState::StencilWriteMask})
            ApplyRenderState(state);
        ApplyScissorAndSRGB();
    }

    // One held clear on the bound framebuffer, its colour into draw buffer
    // index.
    static void ClearHeld(const HeldClear& held, GLint index)
    {
        const Rect& rect = held.mRect;
        // Scissor boxes count rows from the first: the top one here.
        glScissor(rect.mLeft, rect.mTop, rect.mRight - rect.mLeft, rect.mBottom - rect.mTop);
        // The values go along with the call, so the GL's own clear values play no part. Depth and
        // stencil together take one call for both; what remains after the first three cases is a
        // stencil clear alone.
        if (held.mMask == GL_COLOR_BUFFER_BIT)
            glClearBufferfv(GL_COLOR, index, held.mColour.data());
        else if (held.mMask == (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT))
            glClearBufferfi(GL_DEPTH_STENCIL, 0, held.mZ, held.mStencil);
        else if (held.mMask == GL_DEPTH_BUFFER_BIT)
            glClearBufferfv(GL_DEPTH, 0, &held.mZ);
        else
            glClearBufferiv(GL_STENCIL, 0, &held.mStencil);
    }

    Rect ClearArea() const
    {
        // A clear is bounded by the viewport. SetViewport has checked it against the target, so
        // the sums stay within the surface.
        Rect area{int32_t(mViewport.mX), int32_t(mViewport.mY), int32_t(mViewport.mX + mViewport.mWidth),
                  int32_t(mViewport.mY + mViewport.mHeight)};
        return area;
    }

    // Brings the recorded state to the GL before a draw; a draw goes out only if this gives Ok.
    // The order matters: the targets come first because held clears run on their framebuffer, and
    // the shaders before the attributes because the bound pair decides which attributes are read.
    // The clears may have run even when a later step fails.
    Result PrepareDraw()
    {
        if (mpDeclaration == nullptr)
            return Result::InvalidCall;
        if (mpVertexShader == nullptr || mpPixelShader == nullptr) {
            // The fixed-function pipeline is not offered by this back end.
            return Result::NotAvailable;
        }
        BindTargets();
        if (!mHeldClears.empty())
            RunHeldClearsForDraw();
        auto* vs = static_cast<GlVertexShader*>(mpVertexShader.get());
        auto* ps = static_cast<GlPixelShader*>(mpPixelShader.get());
        std::string error;
        if (!mpTranslator->Bind(vs->GetTranslated(), ps->GetTranslated(), error)) {
            // Linking is where a GL pair can still fail: reported once, as a
            // shader that does not compile is.
            if (!error.empty()) {
                ConsoleLog(0, "Render") << "Shader compile failed\n";
                ConsoleLog(1) << "OpenGL: shaders not linked: " << error << "\n";
            }
            return Result::InvalidCall;
        }
        for (const VertexElement& element : mpDeclaration->GetElements()) {
            const Stream& stream = mStreams[element.mStream];
            // An element the shaders do not read is passed over before its stream is looked at, so
            // a declaration may name streams that have no buffer.
            if (!mpTranslator->UsesAttribute(uint32_t(element.mUsage), element.mUsageIndex))
                continue;
            if (stream.mpBuffer == nullptr)
                return Result::InvalidCall;
            AttributeForm form{};
            FormOf(element.mType, form);
            // The GL ties an attribute to the buffer bound at the moment it is set, so the binding
            // comes first for each element.
            glBindBuffer(GL_ARRAY_BUFFER, static_cast<GlVertexBuffer*>(stream.mpBuffer.get())->GetName());
            // The position is the stream's offset plus the element's own: 64 and 12 give byte 76,
            // and the stride leads from there to the next vertex.
            mpTranslator->SetAttribute(uint32_t(element.mUsage), element.mUsageIndex, form.mSize, form.mType,
                                       form.mbNormalized, stream.mStride,
                                       reinterpret_cast<const void*>(uintptr_t(stream.mOffset) + element.mOffset));
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        mpTranslator->Ready(int(mViewport.mWidth), int(mViewport.mHeight));
        return Result::Ok;
    }

    void SaveBackBuffer(const std::string& path)
    {
        // The texture is read as it stands, so clears held for the back buffer must have run;
        // Present sees to that. Its rows are stored top first, as the image file wants them, and
        // need no flip.
        GlTexture* texture = AsGl(mpBackBuffer)->GetTexture();
        const uint32_t width = texture->GetLevelWidth(0);
        const uint32_t height = texture->GetLevelHeight(0);
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        // The GL pads rows to 4 bytes by default. A picture 5 pixels wide has rows of 15 bytes,
        // and with padding the rows would shift and run past the end of the buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, texture->GetName());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        if (WritePPM(path, width, height, rgb.data()))
            ConsoleLog(1) << "OpenGL: present " << mPresentCount << " saved to " << path.c_str() << "\n";
        else
            ConsoleLog(1) << "OpenGL: could not save present " << mPresentCount << " to " << path.c_str() << "\n";
    }

    // Declared first and so destroyed last: the members below may still hold GL objects when the
    // destructor's body is done.
    std::unique_ptr<Context> mpContext;
    std::unique_ptr<ShaderTranslator> mpTranslator;
    // The number has no meaning. The pointer is a shared token, handed to the resources made here
    // and given up at the end of the destructor.
    ContextLife mpLife = std::make_shared<const int>(0);
    PresentParams mParams;
    std::string mError;
    SaveFrameRequest mSaveFrame;
    bool mbDrawUnseen = false;
    uint32_t mPresentCount = 0;
    // Oldest first. Between presents there are at most kFramesInFlight of them.
    std::deque<GLsync> mFences;

    GLuint mDrawFramebuffer = 0;
    GLuint mReadFramebuffer = 0;
    GLuint mClearFramebuffer = 0;
    // In the order the clears were made, with at most one for a surface between calls.
    std::vector<HeldClear> mHeldClears;
    std::array<GLuint, kMaxSamplers> mSamplers{};
    // Set when the attachments of the draw framebuffer may no longer match the targets;
    // BindTargets makes them match and resets it.
    bool mbTargetsDirty = true;
    // Whether the draw framebuffer has the colour targets attached.
    bool mbColourBound = true;

    // What the caller has set, in the caller's terms. Code that changes the GL behind the caller's
    // back restores it from here.
    std::array<uint32_t, size_t(RenderState::Count)> mRenderStates{};
    std::array<std::array<uint32_t, size_t(SamplerState::Count)>, kMaxSamplers> mSamplerStates{};
    std::array<std::array<uint32_t, size_t(TextureStageState::Count)>, kMaxTextureStages> mStageStates{};
    std::array<TexturePtr, kMaxSamplers> mTextures;
    std::array<SurfacePtr, kMaxRenderTargets> mTargets;
    SurfacePtr mpDepth;
    // Made by Reset along with the back buffer, and null when the parameters ask for none. mpDepth
    // is the one in use, which a caller can exchange.
    SurfacePtr mpAutoDepth;
    SurfacePtr mpBackBuffer;
    Viewport mViewport;
    Rect mScissor;
    std::array<Stream, kMaxStreams> mStreams;
    IndexBufferPtr mpIndices;
    VertexDeclarationPtr mpDeclaration;
    VertexShaderPtr mpVertexShader;
    PixelShaderPtr mpPixelShader;
    std::vector<std::weak_ptr<void>> mDefaultResources;
};

} // namespace

std::unique_ptr<Device> CreateGlDevice(void* window, PresentParams& params, std::string& error);

// A window whose context cannot be made still gets a device, a headless one. error may then hold
// the reason of that first failure, so a null result is what tells that there is no device.
std::unique_ptr<Device> CreateGlDevice(void* window, PresentParams& params, std::string& error)
{
    std::unique_ptr<Context> context;
    if (window != nullptr && WindowSystemSupportsGL())
        context = Context::CreateForWindow(window, error);
    if (context == nullptr)
        context = Context::CreateHeadless(error);
    if (context == nullptr)
        return nullptr;
    auto translator = ShaderTranslator::Create(*context, error);
    if (translator == nullptr)
        return nullptr;
    // Moving the pointers leaves the context itself where it is, so the translator made from it
    // still refers to the same object.
    auto device = std::make_unique<GlDevice>(std::move(context), std::move(translator));
    const Result result = device->Open(params);
    if (result != Result::Ok) {
        error = std::string("the back buffer could not be made (") + ResultName(result) + ")";
        return nullptr;
    }
    // The caller gets the parameters as used, with the sizes, format and count that Reset filled
    // in.
    params = device->GetPresentParams();
    return device;
}

namespace {

// A present number of at most 8 digits; false for anything else.
bool ParsePresent(const char* begin, const char* end, uint32_t& out)
{
    // Eight digits reach 99999999, which fits into 32 bits, so the sum below cannot overflow. An
    // empty text is refused here, and 0 at the end, as presents count from 1.
    if (begin == end || end - begin > 8)
        return false;
    out = 0;
    for (const char* p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        out = out * 10 + uint32_t(*p - '0');
    }
    return out != 0;
}

} // namespace

// Reads, for example, "10-50/20:shot_%u.ppm" as first 10, last 50, step 20 and the rest as the
// file. The request is filled in at the very end, so text that fails on the way gives an empty one
// and not half of it.
SaveFrameRequest ParseSaveFrameRequest(const char* value)
{
    SaveFrameRequest request;
    if (value == nullptr)
        return request;
    // The first colon ends the numbers, so the file's path may hold further ones. A value without
    // a colon, or with nothing after it, is no request.
    const char* colon = std::strchr(value, ':');
    if (colon == nullptr || colon[1] == '\0')
        return request;
    // The search stops at the colon, so a dash in the file name, as in "12:a-b.ppm", is not taken
    // for a range. Without a range, dash and slash both end up at the colon.
    const char* dash = std::find(value, colon, '-');
    // "/<step>" after a range saves every step-th present of it.
    const char* slash = std::find(dash, colon, '/');
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t step = 1;
    // A step without a range, as in "12/3:a.ppm", fails here: the slash is then part of the
    // number's text and is not a digit.
    if (!ParsePresent(value, dash, first))
        return request;
    if (dash == colon)
        last = first;
    else if (!ParsePresent(dash + 1, slash, last) || last < first)
        return request;
    if (slash != colon && !ParsePresent(slash + 1, colon, step))
        return request;
    const std::string path = colon + 1;
    // Several presents need the number in the name.
    if (last != first && path.find("%u") == std::string::npos)
        return request;
    request.mFirst = first;
    request.mLast = last;
    request.mStep = step;
    request.mPath = path;
    return request;
}

// The first %u gives way to the number, so 12 turns "shot_%u.ppm" into "shot_12.ppm". This is a
// plain replacement and no format string, so other percent signs stay as they are.
std::string SaveFrameRequest::PathOf(uint32_t present) const
{
    std::string path = mPath;
    const size_t at = path.find("%u");
    if (at != std::string::npos)
        path.replace(at, 2, std::to_string(present));
    return path;
}

// Writes the picture under a temporary name and renames it when it is complete, so that nobody
// finds half a picture under the final name. rgb must hold width x height x 3 bytes, rows top
// first; 640 x 480 takes 921600.
bool WritePPM(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb)
{
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << "P6\n" << width << " " << height << "\n255\n";
        out.write(reinterpret_cast<const char*>(rgb), std::streamsize(size_t(width) * height * 3));
        // The stream buffers its output. Flushing before the test brings out a late failure, such
        // as a full disk, while it can still be reported.
        out.flush();
        if (!out) {
            // The file is closed before it is removed, as some systems do not remove an open one.
            // A failure to remove it is ignored, since the result is false anyway.
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    // The stream went out of scope above, so the file is closed and complete by now.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace Gfx::GL
