// The graphics device layer: the one seam between the renderer and a
// graphics API. A Driver answers what the machine offers (adapters, display
// modes, formats, multisampling, capabilities) and creates the Device; the
// Device does the work of a frame (states, resources, shaders, draws,
// presenting) and reports loss and reset. Back ends implement both side by
// side (recording, OpenGL); nothing above this layer sees how.
//
// Conventions kept from the design the renderer was written for, so that
// stored values pass through unchanged: format codes are the stored texture
// format codes (FourCC for compressed formats); colours are packed
// 0xAARRGGBB; state values use the numbering given with each enum; shader
// bytecode is shader model 1 to 3 token streams; matrices are row-vector;
// clip-space depth runs 0..1. Failures are results, never exceptions.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Gfx {

// ---- Results ------------------------------------------------------------

enum class Result : int32_t {
    Ok,
    NotReady,          // a query's data is not available yet
    DeviceLost,        // the device is lost and cannot be reset yet
    DeviceNotReset,    // the device is lost and can be reset now
    OutOfVideoMemory,
    NotAvailable,      // the request is not supported by this adapter
    InvalidCall,       // bad arguments, or a call in the wrong state
    Failed,            // anything else
};

inline bool Succeeded(Result result) { return result == Result::Ok || result == Result::NotReady; }
const char* ResultName(Result result);

// ---- Formats ------------------------------------------------------------

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// The stored texture format codes; names give the channels from the most
// significant bits down, as the codes were defined.
enum Format : uint32_t {
    eFormatUnknown = 0,
    eFormatR8G8B8 = 20,
    eFormatA8R8G8B8 = 21,
    eFormatX8R8G8B8 = 22,
    eFormatR5G6B5 = 23,
    eFormatX1R5G5B5 = 24,
    eFormatA1R5G5B5 = 25,
    eFormatA4R4G4B4 = 26,
    eFormatA8 = 28,
    eFormatA2B10G10R10 = 31,
    eFormatA8B8G8R8 = 32,
    eFormatX8B8G8R8 = 33,
    eFormatG16R16 = 34,
    eFormatA2R10G10B10 = 35,
    eFormatA16B16G16R16 = 36,
    eFormatL8 = 50,
    eFormatA8L8 = 51,
    eFormatV8U8 = 60,
    eFormatL6V5U5 = 61,
    eFormatX8L8V8U8 = 62,
    eFormatQ8W8V8U8 = 63,
    eFormatV16U16 = 64,
    eFormatD32 = 71,
    eFormatD24S8 = 75,
    eFormatD24X8 = 77,
    eFormatD16 = 80,
    eFormatL16 = 81,
    eFormatIndex16 = 101,
    eFormatIndex32 = 102,
    eFormatR16F = 111,
    eFormatG16R16F = 112,
    eFormatA16B16G16R16F = 113,
    eFormatR32F = 114,
    eFormatG32R32F = 115,
    eFormatA32B32G32R32F = 116,
    eFormatDXT1 = FourCC('D', 'X', 'T', '1'),
    eFormatDXT2 = FourCC('D', 'X', 'T', '2'),
    eFormatDXT3 = FourCC('D', 'X', 'T', '3'),
    eFormatDXT4 = FourCC('D', 'X', 'T', '4'),
    eFormatDXT5 = FourCC('D', 'X', 'T', '5'),
    // Depth formats that can be sampled as textures.
    eFormatINTZ = FourCC('I', 'N', 'T', 'Z'),
    eFormatDF24 = FourCC('D', 'F', '2', '4'),
};

const char* FormatName(uint32_t format);
bool IsCompressedFormat(uint32_t format);
bool IsDepthFormat(uint32_t format);
// Bytes per texel; for block-compressed formats the bytes of a 4x4 block.
// 0 for an unknown format.
uint32_t FormatBytes(uint32_t format);
// Bytes of one row of texels (or of 4x4 blocks) of the given width.
uint32_t FormatPitch(uint32_t format, uint32_t width);
// Rows of texels (or of blocks) of the given height.
uint32_t FormatRows(uint32_t format, uint32_t height);

// ---- Resource kinds, pools, usage ---------------------------------------

enum class ResourceKind : uint32_t { Surface, Texture, CubeTexture, VertexBuffer, IndexBuffer };

// Managed resources keep a copy in memory and survive a reset; Default ones
// live on the device only and must be released before a reset; SystemMem
// ones are in memory only (read-back targets).
enum class Pool : uint32_t { Default, Managed, SystemMem };

enum Usage : uint32_t {
    eUsageNone = 0,
    eUsageRenderTarget = 0x1,
    eUsageDepthStencil = 0x2,
    eUsageWriteOnly = 0x8,
    eUsageSoftwareProcessing = 0x10,
    eUsageDynamic = 0x200,
    eUsageAutoGenMipMap = 0x400,
    // Format checks only: the format can be read as sRGB / written as sRGB.
    eUsageQuerySRGBRead = 0x10000,
    eUsageQuerySRGBWrite = 0x40000,
};

enum LockFlags : uint32_t {
    eLockNone = 0,
    eLockReadOnly = 0x10,
    eLockDiscard = 0x2000,
    eLockNoOverwrite = 0x1000,
};

// ---- States ---------------------------------------------------------------

// Values of the states below use this numbering.
enum CompareFunc : uint32_t {
    eCmpNever = 1, eCmpLess, eCmpEqual, eCmpLessEqual, eCmpGreater, eCmpNotEqual, eCmpGreaterEqual, eCmpAlways,
};
enum BlendFactor : uint32_t {
    eBlendZero = 1, eBlendOne, eBlendSrcColor, eBlendInvSrcColor, eBlendSrcAlpha, eBlendInvSrcAlpha,
    eBlendDestAlpha, eBlendInvDestAlpha, eBlendDestColor, eBlendInvDestColor, eBlendSrcAlphaSat,
    eBlendBlendFactor = 14, eBlendInvBlendFactor,
};
enum BlendOp : uint32_t { eBlendOpAdd = 1, eBlendOpSubtract, eBlendOpRevSubtract, eBlendOpMin, eBlendOpMax };
enum CullMode : uint32_t { eCullNone = 1, eCullCW, eCullCCW };
enum StencilOp : uint32_t {
    eStencilKeep = 1, eStencilZero, eStencilReplace, eStencilIncrSat, eStencilDecrSat, eStencilInvert, eStencilIncr, eStencilDecr,
};
enum ColorWriteBits : uint32_t { eWriteRed = 1, eWriteGreen = 2, eWriteBlue = 4, eWriteAlpha = 8 };
enum FillMode : uint32_t { eFillPoint = 1, eFillWireframe, eFillSolid };

enum class RenderState : uint32_t {
    ZEnable,             // 0 off, 1 on
    ZWriteEnable,
    ZFunc,               // CompareFunc
    FillMode,            // FillMode
    AlphaTestEnable,
    AlphaRef,            // 0..255
    AlphaFunc,           // CompareFunc
    AlphaBlendEnable,
    SrcBlend,            // BlendFactor
    DestBlend,
    BlendOp,             // BlendOp
    SeparateAlphaBlendEnable,
    SrcBlendAlpha,
    DestBlendAlpha,
    BlendOpAlpha,
    BlendFactor,         // packed colour
    CullMode,            // CullMode
    ColorWriteEnable,    // ColorWriteBits
    StencilEnable,
    StencilFail,         // StencilOp
    StencilZFail,
    StencilPass,
    StencilFunc,         // CompareFunc
    StencilRef,
    StencilMask,
    StencilWriteMask,
    SRGBWriteEnable,     // write the back buffer or target in sRGB
    Lighting,            // fixed-function lighting; the renderer turns it off
    FogEnable,
    FogColor,            // packed colour
    ScissorTestEnable,
    DepthBias,           // float bits
    SlopeScaleDepthBias, // float bits
    Count
};

enum TextureAddress : uint32_t { eAddressWrap = 1, eAddressMirror, eAddressClamp, eAddressBorder };
enum TextureFilter : uint32_t { eFilterNone = 0, eFilterPoint, eFilterLinear, eFilterAnisotropic };

enum class SamplerState : uint32_t {
    AddressU,       // TextureAddress
    AddressV,
    AddressW,
    BorderColor,    // packed colour
    MagFilter,      // TextureFilter
    MinFilter,
    MipFilter,
    MipMapLodBias,  // float bits
    MaxMipLevel,
    MaxAnisotropy,
    SRGBTexture,    // read the texture as sRGB
    Count
};

// The fixed-function texture stages, which shaderless draws still use.
enum TextureOp : uint32_t {
    eTexOpDisable = 1, eTexOpSelectArg1, eTexOpSelectArg2, eTexOpModulate, eTexOpModulate2X,
};
enum TextureArg : uint32_t { eTexArgDiffuse = 0, eTexArgCurrent = 1, eTexArgTexture = 2 };
enum class TextureStageState : uint32_t {
    ColorOp, ColorArg1, ColorArg2, AlphaOp, AlphaArg1, AlphaArg2, TexCoordIndex, TextureTransformFlags, Count
};

constexpr uint32_t kMaxSamplers = 16;
constexpr uint32_t kMaxTextureStages = 8;
constexpr uint32_t kMaxRenderTargets = 4;
constexpr uint32_t kMaxStreams = 16;

// ---- Capabilities ---------------------------------------------------------

// Shader versions as (major << 8) | minor.
constexpr uint32_t ShaderVersion(uint32_t major, uint32_t minor) { return major << 8 | minor; }

enum TextureOpCaps : uint32_t {
    eTexOpCapModulate2X = 0x10,
    eTexOpCapModulateAlphaAddColor = 0x800,
    eTexOpCapBumpEnvMap = 0x200000,
    eTexOpCapBumpEnvMapLuminance = 0x400000,
};
enum FilterCaps : uint32_t {
    eFilterCapMinPoint = 0x100,
    eFilterCapMinLinear = 0x200,
    eFilterCapMinAnisotropic = 0x400,
    eFilterCapMipPoint = 0x10000,
    eFilterCapMipLinear = 0x20000,
    eFilterCapMagPoint = 0x1000000,
    eFilterCapMagLinear = 0x2000000,
    eFilterCapMagAnisotropic = 0x4000000,
};
enum DeclTypeCaps : uint32_t {
    eDeclCapUByte4 = 0x1,
    eDeclCapUByte4N = 0x2,
    eDeclCapShort2N = 0x4,
    eDeclCapShort4N = 0x8,
    eDeclCapUShort2N = 0x10,
    eDeclCapUShort4N = 0x20,
    eDeclCapFloat16_2 = 0x100,
    eDeclCapFloat16_4 = 0x200,
};

struct Caps {
    uint32_t mAdapter = 0;
    uint32_t mVertexShaderVersion = 0;
    uint32_t mPixelShaderVersion = 0;
    uint32_t mMaxVertexShaderConsts = 0;
    uint32_t mMaxTextureBlendStages = 0;
    uint32_t mMaxSimultaneousTextures = 0;
    uint32_t mTextureOpCaps = 0;      // TextureOpCaps bits
    uint32_t mTextureFilterCaps = 0;  // FilterCaps bits
    uint32_t mMaxAnisotropy = 1;
    uint32_t mDeclTypes = 0;          // DeclTypeCaps bits
    uint32_t mMaxTextureWidth = 0;
    uint32_t mMaxTextureHeight = 0;
    uint32_t mNumSimultaneousRTs = 1;
    uint32_t mMaxPrimitiveCount = 0;
    uint32_t mMaxVertexIndex = 0;
    uint32_t mMaxStreams = 0;
};

struct DisplayMode {
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mRefreshRate = 0;
    uint32_t mFormat = eFormatUnknown;
};

// ---- Presentation -----------------------------------------------------------

enum class SwapEffect : uint32_t { Discard = 1, Flip, Copy };
enum class PresentInterval : uint32_t { Default, One, Immediate };
enum PresentFlags : uint32_t { ePresentDiscardDepthStencil = 0x2 };

struct PresentParams {
    uint32_t mBackBufferWidth = 0;
    uint32_t mBackBufferHeight = 0;
    uint32_t mBackBufferFormat = eFormatUnknown;
    uint32_t mBackBufferCount = 0;
    uint32_t mMultiSampleType = 0;     // 0 none, 1 non-maskable, 2..16 samples
    uint32_t mMultiSampleQuality = 0;
    SwapEffect mSwapEffect = SwapEffect::Discard;
    void* mpWindow = nullptr;          // the game window's system window
    bool mbWindowed = false;
    bool mbAutoDepthStencil = false;
    uint32_t mAutoDepthStencilFormat = eFormatUnknown;
    uint32_t mFlags = 0;               // PresentFlags
    uint32_t mRefreshRate = 0;
    PresentInterval mInterval = PresentInterval::Default;
};

enum CreateFlags : uint32_t {
    eCreateSoftwareVertexProcessing = 0x20,
    eCreateHardwareVertexProcessing = 0x40,
    eCreateMixedVertexProcessing = 0x80,
    eCreateFpuPreserve = 0x2,
};

// ---- Geometry of a frame ----------------------------------------------------

struct Viewport {
    uint32_t mX = 0;
    uint32_t mY = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    float mMinZ = 0.0f;
    float mMaxZ = 1.0f;
};

struct Rect {
    int32_t mLeft = 0;
    int32_t mTop = 0;
    int32_t mRight = 0;
    int32_t mBottom = 0;
};

// Whether the rect, empty or not, lies inside a width x height surface.
bool RectWithin(const Rect& rect, uint32_t width, uint32_t height);

enum ClearFlags : uint32_t { eClearTarget = 0x1, eClearZBuffer = 0x2, eClearStencil = 0x4 };

enum class PrimitiveType : uint32_t { PointList = 1, LineList, LineStrip, TriangleList, TriangleStrip, TriangleFan };

// Vertices drawn by a primitive count.
uint32_t PrimitiveVertexCount(PrimitiveType type, uint32_t primitiveCount);

// ---- Vertex declarations ------------------------------------------------------

enum class DeclType : uint8_t {
    Float1 = 0, Float2, Float3, Float4, Color, UByte4, Short2, Short4, UByte4N, Short2N, Short4N,
    UShort2N, UShort4N, UDec3, Dec3N, Float16_2, Float16_4, Unused,
};
enum class DeclUsage : uint8_t {
    Position = 0, BlendWeight, BlendIndices, Normal, PSize, TexCoord, Tangent, Binormal, TessFactor,
    PositionT, Color, Fog, Depth, Sample,
};

// One element, stored as 8 bytes: stream, offset, type, method, usage and
// usage index. A declaration ends at the element of stream 0xFF.
struct VertexElement {
    uint16_t mStream = 0;
    uint16_t mOffset = 0;
    DeclType mType = DeclType::Float1;
    uint8_t mMethod = 0;
    DeclUsage mUsage = DeclUsage::Position;
    uint8_t mUsageIndex = 0;
};
constexpr VertexElement kDeclEnd{0xFF, 0, DeclType::Unused, 0, DeclUsage::Position, 0};
uint32_t DeclTypeBytes(DeclType type);

// ---- Resources --------------------------------------------------------------

struct SurfaceDesc {
    uint32_t mFormat = eFormatUnknown;
    uint32_t mUsage = 0;
    Pool mPool = Pool::Default;
    uint32_t mMultiSampleType = 0;
    uint32_t mMultiSampleQuality = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
};

struct LockedRect {
    int32_t mPitch = 0;
    void* mpBits = nullptr;
};

// Resources are shared: the device keeps what is bound, callers keep what
// they hold, and the object lives while either does.
class Surface {
public:
    virtual ~Surface() = default;
    virtual SurfaceDesc GetDesc() const = 0;
    // A null rect locks the whole surface.
    virtual Result Lock(LockedRect& locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};
using SurfacePtr = std::shared_ptr<Surface>;

class Texture {
public:
    virtual ~Texture() = default;
    virtual uint32_t GetLevelCount() const = 0;
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc& desc) const = 0;
    virtual Result LockLevel(uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockLevel(uint32_t level) = 0;
    // The level as a surface (to bind as a render target or copy into).
    virtual SurfacePtr GetSurfaceLevel(uint32_t level) = 0;
    virtual void GenerateMipSubLevels() = 0;
};
using TexturePtr = std::shared_ptr<Texture>;

struct BufferDesc {
    uint32_t mSize = 0;
    uint32_t mUsage = 0;
    Pool mPool = Pool::Default;
    uint32_t mFormat = eFormatUnknown; // index buffers: eFormatIndex16 or eFormatIndex32
};

class Buffer {
public:
    virtual ~Buffer() = default;
    virtual BufferDesc GetDesc() const = 0;
    // Size 0 with offset 0 locks the whole buffer.
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};
class VertexBuffer : public Buffer {};
class IndexBuffer : public Buffer {};
using VertexBufferPtr = std::shared_ptr<VertexBuffer>;
using IndexBufferPtr = std::shared_ptr<IndexBuffer>;

class VertexDeclaration {
public:
    virtual ~VertexDeclaration() = default;
    // The elements without the end marker.
    virtual const std::vector<VertexElement>& GetElements() const = 0;
};
using VertexDeclarationPtr = std::shared_ptr<VertexDeclaration>;

// A shader from its token stream (version token first, end token last).
class Shader {
public:
    virtual ~Shader() = default;
    virtual const std::vector<uint32_t>& GetTokens() const = 0;
};
class VertexShader : public Shader {};
class PixelShader : public Shader {};
using VertexShaderPtr = std::shared_ptr<VertexShader>;
using PixelShaderPtr = std::shared_ptr<PixelShader>;

enum class QueryType : uint32_t { Occlusion = 9 };
enum IssueFlags : uint32_t { eIssueEnd = 0x1, eIssueBegin = 0x2 };

class Query {
public:
    virtual ~Query() = default;
    virtual QueryType GetType() const = 0;
    virtual Result Issue(uint32_t issueFlags) = 0;
    // Ok with the visible-pixel count, NotReady while the GPU is not done,
    // DeviceLost on a lost device. flush: push pending work to the GPU.
    virtual Result GetData(uint32_t& visiblePixels, bool flush) = 0;
};
using QueryPtr = std::shared_ptr<Query>;

// ---- Device -------------------------------------------------------------------

class Device {
public:
    virtual ~Device() = default;

    // Presenting and loss. Present shows the back buffer; DeviceLost tells the
    // caller to stop relying on results until the cooperative-level test
    // answers DeviceNotReset (reset now) or Ok.
    virtual Result Present() = 0;
    virtual Result TestCooperativeLevel() = 0;
    // Whether the next present reaches anyone: false for a device with no
    // display whose presents nobody saves from then on.
    virtual bool IsNextPresentSeen() const { return true; }
    // When the last present's picture is shown, in nanoseconds of the
    // monotonic clock, for a device that paces its presents itself and may
    // return before the picture shows; 0 when unknown.
    virtual uint64_t GetLastPresentShowTime() const { return 0; }
    // The graphics adapter as its driver names it; empty when unknown.
    virtual std::string GetAdapterDescription() const { return std::string(); }
    // Every Default-pool resource (and every surface of the old back buffer)
    // must be released first, else InvalidCall.
    virtual Result Reset(const PresentParams& params) = 0;
    virtual void SetSoftwareVertexProcessing(bool software) = 0;
    virtual void EvictManagedResources() = 0;
    virtual const PresentParams& GetPresentParams() const = 0;

    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;

    // States.
    virtual void SetRenderState(RenderState state, uint32_t value) = 0;
    virtual uint32_t GetRenderState(RenderState state) const = 0;
    virtual void SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) = 0;
    virtual uint32_t GetSamplerState(uint32_t sampler, SamplerState state) const = 0;
    virtual void SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) = 0;
    virtual void SetTexture(uint32_t sampler, const TexturePtr& texture) = 0;

    // Resources. Levels 0 makes a full mip chain.
    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                 Pool pool, TexturePtr& out) = 0;
    virtual Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSampleType,
                                      uint32_t multiSampleQuality, bool lockable, SurfacePtr& out) = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                             uint32_t multiSampleType, uint32_t multiSampleQuality, bool discard,
                                             SurfacePtr& out) = 0;
    // A memory surface to read a render target back into.
    virtual Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, Pool pool,
                                              SurfacePtr& out) = 0;
    virtual Result CreateVertexBuffer(uint32_t size, uint32_t usage, Pool pool, VertexBufferPtr& out) = 0;
    virtual Result CreateIndexBuffer(uint32_t size, uint32_t usage, uint32_t format, Pool pool,
                                     IndexBufferPtr& out) = 0;
    // The elements end at kDeclEnd (or at the end of the array).
    virtual Result CreateVertexDeclaration(const VertexElement* elements, size_t count,
                                           VertexDeclarationPtr& out) = 0;
    virtual Result CreateVertexShader(const uint32_t* tokens, size_t tokenCount, VertexShaderPtr& out) = 0;
    virtual Result CreatePixelShader(const uint32_t* tokens, size_t tokenCount, PixelShaderPtr& out) = 0;
    virtual Result CreateQuery(QueryType type, QueryPtr& out) = 0;

    // Shaders and their constants (count in four-component registers; bool
    // constants one each).
    virtual void SetVertexShader(const VertexShaderPtr& shader) = 0;
    virtual void SetPixelShader(const PixelShaderPtr& shader) = 0;
    virtual void SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual void SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual void SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual void SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual void SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual void SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;

    // Vertex input and draws.
    virtual void SetVertexDeclaration(const VertexDeclarationPtr& declaration) = 0;
    virtual void SetStreamSource(uint32_t stream, const VertexBufferPtr& buffer, uint32_t offset, uint32_t stride) = 0;
    virtual void SetIndices(const IndexBufferPtr& buffer) = 0;
    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                        uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) = 0;

    // Targets. Index 0 is the back buffer after creation and reset.
    virtual Result SetRenderTarget(uint32_t index, const SurfacePtr& surface) = 0;
    virtual SurfacePtr GetRenderTarget(uint32_t index) = 0;
    virtual void SetDepthStencilSurface(const SurfacePtr& surface) = 0;
    virtual SurfacePtr GetDepthStencilSurface() = 0;
    virtual SurfacePtr GetBackBuffer(uint32_t index) = 0;

    // Viewport and clears. A viewport outside the current render target is
    // refused (InvalidCall) and leaves the old one.
    virtual Result SetViewport(const Viewport& viewport) = 0;
    virtual Viewport GetViewport() const = 0;
    // The scissor rectangle in the first target's pixels, which cuts draws
    // while ScissorTestEnable is on. One turned inside out or reaching past
    // the target is refused (InvalidCall). Setting the first target sets it
    // to the whole target.
    virtual Result SetScissorRect(const Rect& rect) = 0;
    // Rects null: the whole viewport; else each rect clipped to the viewport.
    virtual Result Clear(uint32_t rectCount, const Rect* rects, uint32_t clearFlags, uint32_t color, float z,
                         uint32_t stencil) = 0;
    // Copies between surfaces of the device; null rects: the whole surface.
    virtual Result StretchRect(const SurfacePtr& source, const Rect* sourceRect, const SurfacePtr& dest,
                               const Rect* destRect, TextureFilter filter) = 0;
    // Reads a render target into a memory surface of the same size and format.
    virtual Result GetRenderTargetData(const SurfacePtr& renderTarget, const SurfacePtr& dest) = 0;
};

// ---- Driver: adapters and device creation --------------------------------------

class Driver {
public:
    virtual ~Driver() = default;
    // The back end's name, as the setting names it.
    virtual const char* GetName() const = 0;
    virtual uint32_t GetAdapterCount() const = 0;
    // Fails for an adapter that has no hardware device.
    virtual Result GetDeviceCaps(uint32_t adapter, Caps& caps) const = 0;
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& mode) const = 0;
    // Display modes of one format, in the adapter's order.
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) const = 0;
    virtual Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode& mode) const = 0;
    virtual Result CheckDeviceFormat(uint32_t adapter, uint32_t displayFormat, uint32_t usage, ResourceKind kind,
                                     uint32_t format) const = 0;
    // qualityLevels (may be null) receives the number of quality levels.
    virtual Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t format, bool windowed,
                                              uint32_t multiSampleType, uint32_t* qualityLevels) const = 0;
    // flags: CreateFlags. params may be adjusted (a zero back-buffer size
    // takes the window's size; the format 0 takes the display's).
    virtual Result CreateDevice(uint32_t adapter, void* window, uint32_t flags, PresentParams& params,
                                std::unique_ptr<Device>& out) = 0;
};

} // namespace Gfx
