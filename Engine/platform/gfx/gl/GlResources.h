// The OpenGL back end's resources. Textures and surfaces are GL textures
// whose rows are stored top row first, as the layer's locks and targets
// see them; buffers keep a copy in memory, so locks read without a round
// trip to the GL; memory surfaces (read-back targets) are bytes only.
#pragma once

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/gl/GlFormats.h"

#include <functional>
#include <memory>
#include <vector>

namespace Gfx::GL {

class GlSurface;
class TranslatedShader;

// Held by a device while its GL context lives. A resource that a caller
// keeps past the device watches it and then no longer touches the GL (its
// names would mean other objects in another context).
using ContextLife = std::shared_ptr<const int>;
using ContextWatch = std::weak_ptr<const int>;

class GlTexture final : public Texture, public std::enable_shared_from_this<GlTexture> {
public:
    // Null when the GL refuses the size or format.
    static std::shared_ptr<GlTexture> Create(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                             uint32_t format, Pool pool, const ContextLife& life);
    ~GlTexture() override;

    uint32_t GetLevelCount() const override { return mLevels; }
    Result GetLevelDesc(uint32_t level, SurfaceDesc& desc) const override;
    Result LockLevel(uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags) override;
    Result UnlockLevel(uint32_t level) override;
    SurfacePtr GetSurfaceLevel(uint32_t level) override;
    void GenerateMipSubLevels() override;

    uint32_t GetName() const { return mName; }
    const GlFormat& GetGlFormat() const { return *mpFormat; }
    uint32_t GetFormat() const { return mDesc.mFormat; }
    Pool GetPool() const { return mDesc.mPool; }
    uint32_t GetLevelWidth(uint32_t level) const;
    uint32_t GetLevelHeight(uint32_t level) const;
    // Level bytes in the stored layout (rows of FormatPitch bytes).
    void ReadLevel(uint32_t level, std::vector<uint8_t>& bytes) const;
    void WriteLevel(uint32_t level, const uint8_t* bytes);

    // A clear the device holds back on one of the levels: run before the
    // texels are read or written by anything but the device's own draws.
    void HoldClear(std::function<void()> run) { mHeldClear = std::move(run); }
    void DropHeldClear() { mHeldClear = nullptr; }

private:
    void RunHeldClear() const
    {
        // A copy: running it lets go of the held one.
        if (const std::function<void()> run = mHeldClear)
            run();
    }

    mutable std::function<void()> mHeldClear;
    GlTexture() = default;
    ContextWatch mLife;
    SurfaceDesc mDesc;
    const GlFormat* mpFormat = nullptr;
    uint32_t mLevels = 0;
    uint32_t mName = 0;
    struct LevelLock {
        std::vector<uint8_t> mBytes;
        bool mbLocked = false;
        bool mbReadOnly = false;
    };
    std::vector<LevelLock> mLocks;
    std::vector<std::weak_ptr<GlSurface>> mSurfaces;
};

// A surface: one level of a texture (render targets and depth buffers are
// one-level textures of their own) or, for memory surfaces, bytes only.
class GlSurface final : public Surface {
public:
    GlSurface(std::shared_ptr<GlTexture> texture, uint32_t level, uint32_t usage);
    GlSurface(uint32_t width, uint32_t height, uint32_t format, Pool pool);

    SurfaceDesc GetDesc() const override { return mDesc; }
    Result Lock(LockedRect& locked, const Rect* rect, uint32_t flags) override;
    Result Unlock() override;

    // Null for a memory surface.
    GlTexture* GetTexture() const { return mpTexture.get(); }
    uint32_t GetLevel() const { return mLevel; }
    std::vector<uint8_t>& GetMemory() { return mMemory; }

private:
    SurfaceDesc mDesc;
    std::shared_ptr<GlTexture> mpTexture;
    uint32_t mLevel = 0;
    std::vector<uint8_t> mMemory;
    bool mbLocked = false;
};

template <class Base>
class GlBuffer final : public Base {
public:
    // target: GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER.
    GlBuffer(uint32_t target, const BufferDesc& desc, const ContextLife& life);
    ~GlBuffer() override;
    BufferDesc GetDesc() const override { return mDesc; }
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
    Result Unlock() override;
    uint32_t GetName() const { return mName; }

private:
    ContextWatch mLife;
    uint32_t mTarget;
    BufferDesc mDesc;
    uint32_t mName = 0;
    std::vector<uint8_t> mMemory;
    bool mbLocked = false;
    bool mbReadOnly = false;
    uint32_t mLockOffset = 0;
    uint32_t mLockSize = 0;
};
using GlVertexBuffer = GlBuffer<VertexBuffer>;
using GlIndexBuffer = GlBuffer<IndexBuffer>;

class GlVertexDeclaration final : public VertexDeclaration {
public:
    explicit GlVertexDeclaration(std::vector<VertexElement> elements) : mElements(std::move(elements)) {}
    const std::vector<VertexElement>& GetElements() const override { return mElements; }

private:
    std::vector<VertexElement> mElements;
};

template <class Base>
class GlShader final : public Base {
public:
    GlShader(std::vector<uint32_t> tokens, std::shared_ptr<TranslatedShader> translated)
        : mTokens(std::move(tokens)), mpTranslated(std::move(translated)) {}
    const std::vector<uint32_t>& GetTokens() const override { return mTokens; }
    TranslatedShader* GetTranslated() const { return mpTranslated.get(); }

private:
    std::vector<uint32_t> mTokens;
    std::shared_ptr<TranslatedShader> mpTranslated;
};
using GlVertexShader = GlShader<VertexShader>;
using GlPixelShader = GlShader<PixelShader>;

class GlQuery final : public Query {
public:
    explicit GlQuery(const ContextLife& life);
    ~GlQuery() override;
    QueryType GetType() const override { return QueryType::Occlusion; }
    Result Issue(uint32_t issueFlags) override;
    Result GetData(uint32_t& visiblePixels, bool flush) override;

private:
    ContextWatch mLife;
    uint32_t mName = 0;
    bool mbActive = false;
    bool mbIssued = false;
};

} // namespace Gfx::GL
