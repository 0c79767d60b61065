// The recording device's objects: everything kept in memory. Each object has
// the number it was created with, which the trace names it by.
#pragma once

#include "platform/gfx/GfxDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace Gfx {

class RecordingTrace;
// Objects may outlive their device; they keep the trace alive.
using TraceRef = std::shared_ptr<RecordingTrace>;

class RecordingSurface : public Surface {
public:
    RecordingSurface(uint32_t id, const SurfaceDesc& desc, TraceRef trace);

    SurfaceDesc GetDesc() const override { return mDesc; }
    Result Lock(LockedRect& locked, const Rect* rect, uint32_t flags) override;
    Result Unlock() override;

    uint32_t GetId() const { return mId; }
    uint32_t GetPitch() const { return mPitch; }
    uint8_t* Row(uint32_t y)
    {
        if (mbFillPending)
            ApplyPendingFill();
        return mBits.data() + size_t(y) * mPitch;
    }
    bool IsLocked() const { return mbLocked; }
    // Fills the rectangle (clipped to the surface) with one packed colour,
    // or depth and stencil for a depth surface.
    void FillColor(const Rect& rect, uint32_t color);
    void FillDepthStencil(const Rect& rect, bool depth, float z, bool stencil, uint32_t value);
    // The texel at (x, y) as 0xAARRGGBB for the colour formats kept as
    // bytes; other formats give their raw first four bytes.
    uint32_t ReadColor(uint32_t x, uint32_t y) const;
    void WriteColor(uint32_t x, uint32_t y, uint32_t color);
    // Level surfaces trace under their texture's number.
    void SetTraceName(uint32_t textureId, uint32_t level);
    // "#5", or "#3.0" for level 0 of texture 3.
    std::string TraceName() const;

private:
    uint32_t mId;
    uint32_t EncodeColor(uint32_t color) const;
    // A fill of the whole surface is kept as its one texel until the bits
    // are used: the game clears its targets several times a frame and seldom
    // reads them, and copying them was most of a sanitized run.
    bool FillsWhole(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) const;
    void FillWhole(uint32_t texel);
    void ApplyPendingFill();
    // Copies the rect's first texel over its first row, then that row over
    // the rect's other rows.
    void FillFromFirstTexel(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
    void FillFromFirstRow(uint8_t* first, size_t span, uint32_t top, uint32_t bottom);

    SurfaceDesc mDesc;
    TraceRef mpTrace;
    uint32_t mPitch = 0;
    std::vector<uint8_t> mBits;
    bool mbFillPending = false;
    uint32_t mPendingTexel = 0;
    bool mbLocked = false;
    uint32_t mTextureId = 0;
    uint32_t mLevel = 0;
};

class RecordingTexture : public Texture, public std::enable_shared_from_this<RecordingTexture> {
public:
    RecordingTexture(uint32_t id, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                     Pool pool, TraceRef trace);

    uint32_t GetLevelCount() const override { return uint32_t(mLevels.size()); }
    Result GetLevelDesc(uint32_t level, SurfaceDesc& desc) const override;
    Result LockLevel(uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags) override;
    Result UnlockLevel(uint32_t level) override;
    SurfacePtr GetSurfaceLevel(uint32_t level) override;
    void GenerateMipSubLevels() override;

    uint32_t GetId() const { return mId; }
    Pool GetPool() const { return mPool; }

private:
    uint32_t mId;
    Pool mPool;
    TraceRef mpTrace;
    std::vector<std::unique_ptr<RecordingSurface>> mLevels;
};

template <class Base>
class RecordingBuffer : public Base {
public:
    RecordingBuffer(uint32_t id, const BufferDesc& desc, TraceRef trace, const char* kind);

    BufferDesc GetDesc() const override { return mDesc; }
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
    Result Unlock() override;

    uint32_t GetId() const { return mId; }
    const std::vector<uint8_t>& GetBytes() const { return mBytes; }

private:
    uint32_t mId;
    BufferDesc mDesc;
    TraceRef mpTrace;
    const char* mpKind;
    std::vector<uint8_t> mBytes;
    bool mbLocked = false;
};
using RecordingVertexBuffer = RecordingBuffer<VertexBuffer>;
using RecordingIndexBuffer = RecordingBuffer<IndexBuffer>;

class RecordingVertexDeclaration : public VertexDeclaration {
public:
    RecordingVertexDeclaration(uint32_t id, std::vector<VertexElement> elements)
        : mId(id), mElements(std::move(elements)) {}
    const std::vector<VertexElement>& GetElements() const override { return mElements; }
    uint32_t GetId() const { return mId; }

private:
    uint32_t mId;
    std::vector<VertexElement> mElements;
};

template <class Base>
class RecordingShader : public Base {
public:
    RecordingShader(uint32_t id, std::vector<uint32_t> tokens) : mId(id), mTokens(std::move(tokens)) {}
    const std::vector<uint32_t>& GetTokens() const override { return mTokens; }
    uint32_t GetId() const { return mId; }

private:
    uint32_t mId;
    std::vector<uint32_t> mTokens;
};

class RecordingQuery : public Query {
public:
    RecordingQuery(uint32_t id, TraceRef trace) : mId(id), mpTrace(trace) {}
    QueryType GetType() const override { return QueryType::Occlusion; }
    Result Issue(uint32_t issueFlags) override;
    // Nothing is rasterised: an ended query counts no visible pixels.
    Result GetData(uint32_t& visiblePixels, bool flush) override;
    uint32_t GetId() const { return mId; }

private:
    uint32_t mId;
    TraceRef mpTrace;
    bool mbBegun = false;
    bool mbEnded = false;
};

// The shader model of a token stream: 0x0n0m for a vertex (pixel) shader
// of version n.m with an end token, 0 when the stream is not one.
uint32_t ShaderStreamVersion(const uint32_t* tokens, size_t count, bool pixel);

} // namespace Gfx
