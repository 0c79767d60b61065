// The recording device: states, bindings and objects kept in memory, every
// call traced. Loss follows the real life cycle: once lost, Present answers
// DeviceLost, the cooperative-level test answers DeviceLost and then
// DeviceNotReset, and only a Reset with every Default-pool object released
// brings it back.
#pragma once

#include "platform/gfx/recording/RecordingDriver.h"
#include "platform/gfx/recording/RecordingResources.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Gfx {

// The trace, the object numbers and the requested failures are reached through the shared
// mpControl, so they outlast this device and carry on into the next one. States, bindings,
// constants and the loss state are members, so they start afresh with each new device.
class RecordingDevice : public Device {
public:
    RecordingDevice(std::shared_ptr<RecordingControl> control, const Caps& caps, const PresentParams& params);
    ~RecordingDevice() override;

    Result Present() override;
    Result TestCooperativeLevel() override;
    std::string GetAdapterDescription() const override { return "Recording device"; }
    Result Reset(const PresentParams& params) override;
    void SetSoftwareVertexProcessing(bool software) override;
    void EvictManagedResources() override;
    // The reference points at the device's own member, so it must not be kept beyond the device's
    // life.
    const PresentParams& GetPresentParams() const override { return mParams; }

    Result BeginScene() override;
    Result EndScene() override;

    void SetRenderState(RenderState state, uint32_t value) override;
    uint32_t GetRenderState(RenderState state) const override;
    void SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) override;
    uint32_t GetSamplerState(uint32_t sampler, SamplerState state) const override;
    void SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override;
    void SetTexture(uint32_t sampler, const TexturePtr& texture) override;

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format, Pool pool,
                         TexturePtr& out) override;
    Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSampleType,
                              uint32_t multiSampleQuality, bool lockable, SurfacePtr& out) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSampleType,
                                     uint32_t multiSampleQuality, bool discard, SurfacePtr& out) override;
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, Pool pool,
                                      SurfacePtr& out) override;
    Result CreateVertexBuffer(uint32_t size, uint32_t usage, Pool pool, VertexBufferPtr& out) override;
    Result CreateIndexBuffer(uint32_t size, uint32_t usage, uint32_t format, Pool pool, IndexBufferPtr& out) override;
    Result CreateVertexDeclaration(const VertexElement* elements, size_t count, VertexDeclarationPtr& out) override;
    Result CreateVertexShader(const uint32_t* tokens, size_t tokenCount, VertexShaderPtr& out) override;
    Result CreatePixelShader(const uint32_t* tokens, size_t tokenCount, PixelShaderPtr& out) override;
    Result CreateQuery(QueryType type, QueryPtr& out) override;

    void SetVertexShader(const VertexShaderPtr& shader) override;
    void SetPixelShader(const PixelShaderPtr& shader) override;
    void SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
    void SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override;
    void SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
    void SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
    void SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override;
    void SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;

    void SetVertexDeclaration(const VertexDeclarationPtr& declaration) override;
    void SetStreamSource(uint32_t stream, const VertexBufferPtr& buffer, uint32_t offset, uint32_t stride) override;
    void SetIndices(const IndexBufferPtr& buffer) override;
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                uint32_t startIndex, uint32_t primitiveCount) override;

    Result SetRenderTarget(uint32_t index, const SurfacePtr& surface) override;
    SurfacePtr GetRenderTarget(uint32_t index) override;
    void SetDepthStencilSurface(const SurfacePtr& surface) override;
    SurfacePtr GetDepthStencilSurface() override;
    SurfacePtr GetBackBuffer(uint32_t index) override;

    Result SetViewport(const Viewport& viewport) override;
    // Returns a copy, so a caller can save the viewport, set another one and later pass the saved
    // one back to SetViewport.
    Viewport GetViewport() const override { return mViewport; }
    Result SetScissorRect(const Rect& rect) override;
    Result Clear(uint32_t rectCount, const Rect* rects, uint32_t clearFlags, uint32_t color, float z,
                 uint32_t stencil) override;
    Result StretchRect(const SurfacePtr& source, const Rect* sourceRect, const SurfacePtr& dest, const Rect* destRect,
                       TextureFilter filter) override;
    Result GetRenderTargetData(const SurfacePtr& renderTarget, const SurfacePtr& dest) override;

    // Tests: the bound shader constants (four floats a register).
    const std::vector<float>& GetVertexConstants() const { return mVertexConstants; }
    // Register r starts at element 4 * r: register 5 takes elements 20 to 23. The reference points
    // into the device, so copy the values to compare them with those of a later moment.
    const std::vector<float>& GetPixelConstants() const { return mPixelConstants; }
    // True in both Lost and NotReset: a device that is ready for a Reset still counts as lost
    // until its state is None again.
    bool IsLost() const { return mLoss != Loss::None; }
    // "(back buffer #1, depth #2)".
    std::string BackBufferText() const;

private:
    // The order is that of the life cycle: None, then Lost, then NotReset, then None again. IsLost
    // tests against None alone, so a state added here would count as lost without further changes.
    enum class Loss { None, Lost, NotReset };

    RecordingTrace& Trace() { return mpControl->mTrace; }
    // Passes the shared control along with the address of the trace. The trace is a member of the
    // control and has no lifetime of its own, so its address is good only as long as the control
    // exists.
    TraceRef TraceShared() const { return TraceRef(mpControl, &mpControl->mTrace); }
    // Hands out the present number and then steps the counter. The counter starts at 1, which
    // leaves 0 free to mean that no object was made, and it lives in the control, so a second
    // device of the same driver goes on from the first one's numbers.
    uint32_t NextId() { return mpControl->mNextId++; }
    void SetUpBackBuffer();
    void ResetStates();
    // A std::shared_ptr to an object of another type converts to std::shared_ptr<void>, so one
    // method can take objects of unrelated classes. The conversion shares the same reference
    // count, which is what the weak pointers in mDefaultObjects depend on.
    void Track(const std::shared_ptr<void>& object, Pool pool);
    // InvalidCall when not valid, NotAvailable for a format not in the list.
    Result Checked(bool valid, const std::vector<uint32_t>& formats, uint32_t format) const;
    // The surface when result is Ok; its number, 0 when none was made.
    uint32_t MakeSurface(Result result, const SurfaceDesc& desc, SurfacePtr& out);
    size_t LiveDefaultObjects();
    bool ValidDrawState(const char*& reason) const;

    // Declared first, so it is destroyed last: the bound objects and surfaces below are let go
    // while the device still holds the control and the trace in it. Keep it ahead of them.
    std::shared_ptr<RecordingControl> mpControl;
    Caps mCaps;
    PresentParams mParams;
    // Separate from mbLossPending in the control: that flag is a request that LoseDevice leaves
    // behind, this is the state the device is really in.
    Loss mLoss = Loss::None;
    uint32_t mLostTests = 0;
    // Starts at zero in each new device, unlike the object numbers.
    uint32_t mPresentCount = 0;
    bool mbInScene = false;
    bool mbSoftwareVertexProcessing = false;

    // Indexed by the enum's value, with Count as the size. The empty braces set the entries to
    // zero, and operator[] of std::array checks no bounds, so an index must be below Count.
    std::array<uint32_t, size_t(RenderState::Count)> mRenderStates{};
    // The sampler comes first and the state second, as in the parameters of SetSamplerState; the
    // sampler must be below kMaxSamplers.
    std::array<std::array<uint32_t, size_t(SamplerState::Count)>, kMaxSamplers> mSamplerStates{};
    std::array<std::array<uint32_t, size_t(TextureStageState::Count)>, kMaxTextureStages> mStageStates{};
    std::array<TexturePtr, kMaxSamplers> mTextures;
    std::array<SurfacePtr, kMaxRenderTargets> mRenderTargets;
    SurfacePtr mDepthStencil;
    // Kept as shared pointers to the concrete class and apart from mRenderTargets and
    // mDepthStencil, so the device's own surfaces stay alive while others are bound in their
    // place.
    std::shared_ptr<RecordingSurface> mpBackBuffer;
    std::shared_ptr<RecordingSurface> mpAutoDepth;
    struct Stream {
        VertexBufferPtr mBuffer;
        uint32_t mOffset = 0;
        uint32_t mStride = 0;
    };
    // Buffer, offset and stride sit together for each stream because SetStreamSource passes them
    // as one binding.
    std::array<Stream, kMaxStreams> mStreams;
    IndexBufferPtr mIndices;
    VertexDeclarationPtr mDeclaration;
    VertexShaderPtr mVertexShader;
    PixelShaderPtr mPixelShader;
    std::vector<float> mVertexConstants;
    std::vector<float> mPixelConstants;
    Viewport mViewport;
    // Weak pointers watch the objects without keeping them alive. A strong pointer here would
    // itself count as an unreleased object and so stand in the way of the Reset that needs them
    // gone.
    std::vector<std::weak_ptr<void>> mDefaultObjects;
};


// The presentation parameters as the trace shows them.
std::string PresentParamsText(const PresentParams& params);

} // namespace Gfx
