/*
 * Implements textures, surfaces, buffers and occlusion queries on top of GL objects. Locking a
 * texture level copies it into memory and hands out a pointer, and unlocking uploads the copy
 * unless the lock was read-only; a surface of a texture forwards to the same path, so both share
 * one lock state per level. Buffers lock their lasting memory copy and upload just the locked
 * range. Each GL object watches the device's context life and stops making GL calls once that has
 * expired. Work on textures and buffers leaves the binding point it used at 0, so a caller must
 * bind its own object again afterwards.
 */
#include "platform/gfx/gl/GlResources.h"

#include "platform/gfx/gl/GlHeaders.h"
#include "platform/gfx/gl/GlShaders.h"

#include <algorithm>
#include <cstring>

namespace Gfx::GL {

namespace {

// Counts the levels from the larger side down to 1 by halving, rounding down: 256x64 gives 9
// levels, and 5x5 gives 3 (5, 2, 1).
uint32_t FullChain(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    for (uint32_t size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

// A lock rect must lie inside the level, and on block edges for block
// formats.
bool RectFits(const Rect& rect, uint32_t width, uint32_t height, uint32_t format)
{
    // The sign tests come before the casts: a negative edge cast to uint32_t would become a huge
    // number. Empty and inverted rects are refused too.
    if (rect.mLeft < 0 || rect.mTop < 0 || rect.mLeft >= rect.mRight || rect.mTop >= rect.mBottom ||
        uint32_t(rect.mRight) > width || uint32_t(rect.mBottom) > height)
        return false;
    // RectOffset divides left and top by 4 for block formats, so a remainder would be dropped and
    // the pointer would land on another texel than the one asked for.
    if (IsCompressedFormat(format))
        return rect.mLeft % 4 == 0 && rect.mTop % 4 == 0;
    return true;
}

// Byte offset of the rect's first texel or block within a level; a null rect means the whole
// level, at offset 0. With 4-byte texels and a pitch of 64, left 3 and top 2 give 2 * 64 + 3 * 4 =
// 140. For block formats rows and columns count 4x4 blocks, so left 8 and top 4 mean row 1, column
// 2.
size_t RectOffset(const Rect* rect, uint32_t format, uint32_t pitch)
{
    if (rect == nullptr)
        return 0;
    const bool blocks = IsCompressedFormat(format);
    const uint32_t row = blocks ? uint32_t(rect->mTop) / 4 : uint32_t(rect->mTop);
    const uint32_t column = blocks ? uint32_t(rect->mLeft) / 4 : uint32_t(rect->mLeft);
    return size_t(row) * pitch + size_t(column) * FormatBytes(format);
}

} // namespace

// ---- Textures -------------------------------------------------------------------

std::shared_ptr<GlTexture> GlTexture::Create(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                             uint32_t format, Pool pool, const ContextLife& life)
{
    const GlFormat* glFormat = FindGlFormat(format);
    if (glFormat == nullptr || width == 0 || height == 0)
        return nullptr;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width > uint32_t(maxSize) || height > uint32_t(maxSize))
        return nullptr;
    const uint32_t chain = FullChain(width, height);
    // Zero asks for the full chain, and a larger count is cut down to it, because glTexStorage2D
    // fails on more levels than the size allows.
    if (levels == 0 || levels > chain)
        levels = chain;
    // The constructor is private, which rules out make_shared. The object must still be owned by a
    // shared_ptr, since GetSurfaceLevel calls shared_from_this.
    std::shared_ptr<GlTexture> texture(new GlTexture);
    texture->mLife = life;
    texture->mDesc.mFormat = format;
    texture->mDesc.mUsage = usage;
    texture->mDesc.mPool = pool;
    texture->mDesc.mWidth = width;
    texture->mDesc.mHeight = height;
    texture->mpFormat = glFormat;
    texture->mLevels = levels;
    texture->mLocks.resize(levels);
    texture->mSurfaces.resize(levels);
    // Colour textures that can be read as sRGB are stored in the sRGB form;
    // each sampler chooses whether the GL decodes them.
    const uint32_t internal = glFormat->mInternalSRGB != 0 ? glFormat->mInternalSRGB : glFormat->mInternal;
    glGenTextures(1, &texture->mName);
    glBindTexture(GL_TEXTURE_2D, texture->mName);
    // Clears errors left by earlier calls, so that the check further down reports only what
    // happens while this texture is set up.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The storage is immutable: size, format and level count are fixed from here on, and later
    // writes go through the SubImage calls.
    glTexStorage2D(GL_TEXTURE_2D, GLsizei(levels), internal, GLsizei(width), GLsizei(height));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    // GL_ZERO is 0, so a swizzle is told by any of its channels (A8's starts
    // with zeros).
    if (std::any_of(std::begin(glFormat->mSwizzle), std::end(glFormat->mSwizzle), [](auto c) { return c != 0; })) {
        const GLint swizzle[4] = {GLint(glFormat->mSwizzle[0]), GLint(glFormat->mSwizzle[1]),
                                  GLint(glFormat->mSwizzle[2]), GLint(glFormat->mSwizzle[3])};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    const bool failed = glGetError() != GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, 0);
    // Dropping the shared_ptr runs the destructor, which deletes the GL name generated above.
    if (failed)
        return nullptr;
    return texture;
}

GlTexture::~GlTexture()
{
    if (mName != 0 && !mLife.expired())
        glDeleteTextures(1, &mName);
}

// Halves the base size per level and stops at 1: a width of 5 gives 5, 2, 1, and 1 for anything
// beyond. The level must be below mLevels, which also keeps the shift under 32 bits.
uint32_t GlTexture::GetLevelWidth(uint32_t level) const { return std::max(1u, mDesc.mWidth >> level); }
uint32_t GlTexture::GetLevelHeight(uint32_t level) const { return std::max(1u, mDesc.mHeight >> level); }

Result GlTexture::GetLevelDesc(uint32_t level, SurfaceDesc& desc) const
{
    if (level >= mLevels)
        return Result::InvalidCall;
    desc = mDesc;
    desc.mWidth = GetLevelWidth(level);
    desc.mHeight = GetLevelHeight(level);
    return Result::Ok;
}

void GlTexture::ReadLevel(uint32_t level, std::vector<uint8_t>& bytes) const
{
    // The held clear has to reach the texture first, or the bytes read would be those from before
    // it.
    RunHeldClear();
    const uint32_t width = GetLevelWidth(level);
    const uint32_t height = GetLevelHeight(level);
    bytes.resize(size_t(FormatPitch(mDesc.mFormat, width)) * FormatRows(mDesc.mFormat, height));
    // Rows are packed without padding. At GL's default alignment of 4, a row of five 3-byte texels
    // would take 16 bytes instead of 15 and the rows would drift apart.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, mName);
    if (IsCompressedFormat(mDesc.mFormat))
        glGetCompressedTexImage(GL_TEXTURE_2D, GLint(level), bytes.data());
    else
        glGetTexImage(GL_TEXTURE_2D, GLint(level), mpFormat->mExternal, mpFormat->mType, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

void GlTexture::WriteLevel(uint32_t level, const uint8_t* bytes)
{
    RunHeldClear();
    const uint32_t width = GetLevelWidth(level);
    const uint32_t height = GetLevelHeight(level);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, mName);
    if (IsCompressedFormat(mDesc.mFormat)) {
        const size_t size = size_t(FormatPitch(mDesc.mFormat, width)) * FormatRows(mDesc.mFormat, height);
        // GL wants the format of the stored blocks here, so this choice must stay the same as the
        // one in Create.
        const uint32_t internal = mpFormat->mInternalSRGB != 0 ? mpFormat->mInternalSRGB : mpFormat->mInternal;
        glCompressedTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(width), GLsizei(height), internal,
                                  GLsizei(size), bytes);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(width), GLsizei(height), mpFormat->mExternal,
                        mpFormat->mType, bytes);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Each level allows one lock at a time. The pointer handed out leads into the level's own byte
// copy and is valid until UnlockLevel, which frees it.
Result GlTexture::LockLevel(uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags)
{
    if (level >= mLevels || mLocks[level].mbLocked || mLife.expired())
        return Result::InvalidCall;
    const uint32_t width = GetLevelWidth(level);
    const uint32_t height = GetLevelHeight(level);
    if (rect != nullptr && !RectFits(*rect, width, height, mDesc.mFormat))
        return Result::InvalidCall;
    // A discarding lock does not go through ReadLevel, so the held clear is run here for both
    // paths.
    RunHeldClear();
    LevelLock& lock = mLocks[level];
    // A discarding lock starts from undefined bytes; any other sees the level.
    if ((flags & eLockDiscard) != 0)
        lock.mBytes.assign(size_t(FormatPitch(mDesc.mFormat, width)) * FormatRows(mDesc.mFormat, height), 0);
    else
        ReadLevel(level, lock.mBytes);
    lock.mbLocked = true;
    lock.mbReadOnly = (flags & eLockReadOnly) != 0;
    const uint32_t pitch = FormatPitch(mDesc.mFormat, width);
    locked.mPitch = int32_t(pitch);
    // Only the start moves to the rect; the pitch is still that of the whole level, so stepping by
    // it reaches the rect's next row.
    locked.mpBits = lock.mBytes.data() + RectOffset(rect, mDesc.mFormat, pitch);
    return Result::Ok;
}

Result GlTexture::UnlockLevel(uint32_t level)
{
    if (level >= mLevels || !mLocks[level].mbLocked)
        return Result::InvalidCall;
    LevelLock& lock = mLocks[level];
    // With the context gone the bytes are dropped, but the lock is still released and the call
    // succeeds.
    if (!lock.mbReadOnly && !mLife.expired())
        WriteLevel(level, lock.mBytes.data());
    lock.mbLocked = false;
    lock.mBytes.clear();
    // clear() alone would keep the capacity, leaving a level-sized block of memory allocated for
    // each level that was ever locked.
    lock.mBytes.shrink_to_fit();
    return Result::Ok;
}

// While somebody holds a level's surface, repeated calls return that same object. The cache is
// weak because the surface owns the texture: a strong pointer back would form a cycle, and neither
// would ever be freed.
SurfacePtr GlTexture::GetSurfaceLevel(uint32_t level)
{
    if (level >= mLevels)
        return nullptr;
    if (auto surface = mSurfaces[level].lock())
        return surface;
    auto surface = std::make_shared<GlSurface>(shared_from_this(), level, mDesc.mUsage);
    mSurfaces[level] = surface;
    return surface;
}

void GlTexture::GenerateMipSubLevels()
{
    if (mLife.expired() || mLevels < 2 || IsCompressedFormat(mDesc.mFormat) || IsDepthFormat(mDesc.mFormat))
        return;
    // The smaller levels are computed from the base level, so a clear still held back must land
    // before them.
    RunHeldClear();
    glBindTexture(GL_TEXTURE_2D, mName);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// ---- Surfaces ------------------------------------------------------------------

GlSurface::GlSurface(std::shared_ptr<GlTexture> texture, uint32_t level, uint32_t usage)
    : mpTexture(std::move(texture)), mLevel(level)
{
    // Goes through the member, since the parameter has been moved from and is null by now. The
    // level must exist in the texture, or the description stays unfilled.
    mpTexture->GetLevelDesc(level, mDesc);
    mDesc.mUsage = usage;
}

// A memory surface has no texture and makes no GL call. Its null mpTexture is what sends Lock and
// Unlock to mMemory.
GlSurface::GlSurface(uint32_t width, uint32_t height, uint32_t format, Pool pool)
{
    mDesc.mFormat = format;
    mDesc.mPool = pool;
    mDesc.mWidth = width;
    mDesc.mHeight = height;
    mMemory.assign(size_t(FormatPitch(format, width)) * FormatRows(format, height), 0);
}

Result GlSurface::Lock(LockedRect& locked, const Rect* rect, uint32_t flags)
{
    if (mpTexture != nullptr)
        return mpTexture->LockLevel(mLevel, locked, rect, flags);
    // Memory surfaces ignore the lock flags: the pointer leads straight into mMemory, whose
    // contents stay after Unlock.
    if (mbLocked || (rect != nullptr && !RectFits(*rect, mDesc.mWidth, mDesc.mHeight, mDesc.mFormat)))
        return Result::InvalidCall;
    mbLocked = true;
    const uint32_t pitch = FormatPitch(mDesc.mFormat, mDesc.mWidth);
    locked.mPitch = int32_t(pitch);
    locked.mpBits = mMemory.data() + RectOffset(rect, mDesc.mFormat, pitch);
    return Result::Ok;
}

Result GlSurface::Unlock()
{
    if (mpTexture != nullptr)
        return mpTexture->UnlockLevel(mLevel);
    if (!mbLocked)
        return Result::InvalidCall;
    mbLocked = false;
    return Result::Ok;
}

// ---- Buffers --------------------------------------------------------------------

template <class Base>
GlBuffer<Base>::GlBuffer(uint32_t target, const BufferDesc& desc, const ContextLife& life)
    : mLife(life), mTarget(target), mDesc(desc)
{
    // This copy is what locks hand out, and it lasts as long as the buffer. The GL side gets
    // storage of the same size without data, and the usage passed with it is only a hint.
    mMemory.assign(desc.mSize, 0);
    glGenBuffers(1, &mName);
    glBindBuffer(target, mName);
    glBufferData(target, GLsizeiptr(desc.mSize), nullptr,
                 (desc.mUsage & eUsageDynamic) != 0 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(target, 0);
}

template <class Base>
GlBuffer<Base>::~GlBuffer()
{
    if (mName != 0 && !mLife.expired())
        glDeleteBuffers(1, &mName);
}

template <class Base>
Result GlBuffer<Base>::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    // Refusing offsets beyond the end first keeps the subtractions below from wrapping around.
    if (data == nullptr || mbLocked || offset > mDesc.mSize)
        return Result::InvalidCall;
    // Size 0 means the rest of the buffer: offset 60 in 100 bytes locks 40. An offset equal to the
    // size gives an empty lock, which is valid and uploads nothing.
    if (size == 0)
        size = mDesc.mSize - offset;
    // Comparing with the remaining space, rather than adding offset and size, cannot overflow.
    if (size > mDesc.mSize - offset)
        return Result::InvalidCall;
    mbLocked = true;
    mbReadOnly = (flags & eLockReadOnly) != 0;
    mLockOffset = offset;
    mLockSize = size;
    *data = mMemory.data() + offset;
    return Result::Ok;
}

template <class Base>
Result GlBuffer<Base>::Unlock()
{
    if (!mbLocked)
        return Result::InvalidCall;
    mbLocked = false;
    // Uploads only the range recorded by Lock. After the context is gone the memory copy keeps the
    // changes and later locks still see them.
    if (!mbReadOnly && mLockSize != 0 && !mLife.expired()) {
        glBindBuffer(mTarget, mName);
        glBufferSubData(mTarget, GLintptr(mLockOffset), GLsizeiptr(mLockSize), mMemory.data() + mLockOffset);
        glBindBuffer(mTarget, 0);
    }
    return Result::Ok;
}

// The member functions are defined in this source file, so other files can link only to the two
// buffer types instantiated here.
template class GlBuffer<VertexBuffer>;
template class GlBuffer<IndexBuffer>;

// ---- Queries -------------------------------------------------------------------

GlQuery::GlQuery(const ContextLife& life) : mLife(life) { glGenQueries(1, &mName); }

GlQuery::~GlQuery()
{
    if (mLife.expired())
        return;
    // GL allows one active query per target, so one left running would block the next glBeginQuery
    // on GL_SAMPLES_PASSED.
    if (mbActive)
        glEndQuery(GL_SAMPLES_PASSED);
    glDeleteQueries(1, &mName);
}

Result GlQuery::Issue(uint32_t issueFlags)
{
    if (mLife.expired())
        return Result::DeviceLost;
    // Beginning again while active ends the running count first and starts over. Clearing mbIssued
    // makes GetData refuse until the new count has ended. With both flags set, begin runs before
    // end and the query counts nothing.
    if ((issueFlags & eIssueBegin) != 0) {
        if (mbActive)
            glEndQuery(GL_SAMPLES_PASSED);
        glBeginQuery(GL_SAMPLES_PASSED, mName);
        mbActive = true;
        mbIssued = false;
    }
    if ((issueFlags & eIssueEnd) != 0) {
        if (!mbActive)
            return Result::InvalidCall;
        glEndQuery(GL_SAMPLES_PASSED);
        mbActive = false;
        mbIssued = true;
    }
    return Result::Ok;
}

// Polls without waiting: asking for GL_QUERY_RESULT too early would stall until the GPU is done,
// so availability is checked first. On any result but Ok, visiblePixels is left untouched. A
// finished result can be read repeatedly until the next begin.
Result GlQuery::GetData(uint32_t& visiblePixels, bool flush)
{
    if (mLife.expired())
        return Result::DeviceLost;
    if (!mbIssued)
        return Result::InvalidCall;
    GLuint available = 0;
    glGetQueryObjectuiv(mName, GL_QUERY_RESULT_AVAILABLE, &available);
    if (available == 0) {
        // Without a flush the commands may still sit in the driver's queue, and a caller that
        // loops on NotReady could wait for work that was never submitted.
        if (flush)
            glFlush();
        return Result::NotReady;
    }
    GLuint samples = 0;
    glGetQueryObjectuiv(mName, GL_QUERY_RESULT, &samples);
    visiblePixels = samples;
    return Result::Ok;
}

} // namespace Gfx::GL
