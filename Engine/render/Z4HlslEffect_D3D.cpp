/*
 * Builds runnable effects from compiled binary data and draws render instances with them on the
 * graphics device. Create makes one PassData per compiled pass, with its shaders and a map from
 * parameter id to register. While a pass is current, the setters write constants into shadow
 * arrays and bind textures at once; CommitChanges later uploads the register range that
 * SelectConstantBlock chose. The shadows, the stage caches and the last bound vertex array are
 * static and shared by the effects, so a use runs from BeginPass through Draw and EndPass to End,
 * which unbinds the shaders and forgets the vertex array.
 */
#include "render/Z4HlslEffect_D3D.h"

#include "core/Console.h"
#include "filesys/FileSysBase.h"
#include "render/RenderDevice.h"
#include "render/Z4EffectBinary.h"
#include "render/Z4EffectParameterInterface.h"
#include "render/Z4RenderInst.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4Texture.h"
#include "render/Z4VertexArrayEffectData.h"
#include "render/Z4VertexBuffer.h"

#include <algorithm>
#include <cstring>

// Shared by the effects, with four floats per constant register. A value stays here until another
// write or ResetSharedState replaces it, whichever effect wrote it.
float Z4HlslEffect_D3D::sVertexShadow[kConstantRegisters * 4];
float Z4HlslEffect_D3D::sPixelShadow[kConstantRegisters * 4];
// Mirrors what the device has bound at each sampler stage. BindStage skips device calls on the
// strength of it, so code that changes a stage behind its back must reset the entry or mark the
// caches stale.
Z4HlslEffect_D3D::StageCache Z4HlslEffect_D3D::sStageCaches[kSamplerStages];

namespace {

// Direct3D version tokens: the high word tells vertex (0xFFFE) from pixel (0xFFFF) shaders, and
// the low word holds major and minor version. Within one kind, plain integer comparison therefore
// orders the versions.
constexpr uint32_t kVertexShaderVersion11 = 0xFFFE0101;
constexpr uint32_t kVertexShaderVersion20 = 0xFFFE0200;
constexpr uint32_t kPixelShaderVersion12 = 0xFFFF0102;
constexpr uint32_t kPixelShaderVersion20 = 0xFFFF0200;

// The highest shader version a device level takes; level 3 and above take
// any, level 0 none.
bool VersionAccepted(uint32_t version, uint32_t level, uint32_t level1Max, uint32_t level2Max)
{
    // For pixel shaders, a version 1.4 token (0xFFFF0104) is above the level 1 limit of 0xFFFF0102
    // but below the level 2 limit of 0xFFFF0200, so it needs level 2.
    if (level >= 3)
        return true;
    if (level == 2)
        return version <= level2Max;
    if (level == 1)
        return version <= level1Max;
    return false;
}

// The program as tokens: whole 32-bit words, at least the version token.
bool ProgramTokens(const BinaryBuffer& program, std::vector<uint32_t>& tokens)
{
    // The caller reads tokens[0] as the version, so an empty program has to be turned away here.
    if (program.GetSize() < 4 || program.GetSize() % 4 != 0)
        return false;
    tokens.resize(size_t(program.GetSize()) / 4);
    std::memcpy(tokens.data(), program.GetData(), size_t(program.GetSize()));
    return true;
}

// Succeeds when the program is well formed, its version suits the device level and the device made
// the shader. The type of the out pointer picks vertex or pixel.
template <class Ptr>
bool CreateShader(const BinaryBuffer& program, uint32_t level, uint32_t level1Max, uint32_t level2Max, Ptr& out)
{
    std::vector<uint32_t> tokens;
    Gfx::Device* device = RenderDevice::GetDevice();
    // The order of the tests matters: tokens[0] exists only after ProgramTokens has succeeded.
    if (device == nullptr || !ProgramTokens(program, tokens) ||
        !VersionAccepted(tokens[0], level, level1Max, level2Max))
        return false;
    Gfx::Result result;
    // The branch must be chosen at compile time, because out has the wrong pointer type for the
    // other call.
    if constexpr (std::is_same_v<Ptr, Gfx::VertexShaderPtr>)
        result = device->CreateVertexShader(tokens.data(), tokens.size(), out);
    else
        result = device->CreatePixelShader(tokens.data(), tokens.size(), out);
    return Gfx::Succeeded(result) && out != nullptr;
}

// Translates the two address fields of a sampler state block; a value of 2 or more means border.
uint32_t AddressMode(uint32_t field)
{
    switch (field) {
    case 0: return Gfx::eAddressClamp;
    case 1: return Gfx::eAddressWrap;
    default: return Gfx::eAddressBorder;
    }
}

// Registers a parameter spans: its size in whole 16-byte registers.
int32_t RegisterCount(int32_t id)
{
    // Rounds up: 4 bytes take one register, 20 bytes two and a 64-byte matrix four.
    return (Z4EffectParameterTable::GetParameterSize(id) + 15) / 16;
}

} // namespace

Z4HlslEffect_D3D::PassData::PassData()
{
    // -1 marks a parameter the shader does not use. Zero could not serve, since register 0 is a
    // real location.
    std::fill(std::begin(mVertexRegisters), std::end(mVertexRegisters), -1);
    std::fill(std::begin(mPixelRegisters), std::end(mPixelRegisters), -1);
}

Z4HlslEffect_D3D::Z4HlslEffect_D3D(int32_t effectType, uint32_t variance) : Z4Effect(effectType, variance) {}

Z4HlslEffect_D3D::~Z4HlslEffect_D3D()
{
    ReleaseShaders();
}

void Z4HlslEffect_D3D::ReleaseShaders()
{
    // mpCurrentPass points into mPasses, so it is dropped before the elements go away.
    mpCurrentPass = nullptr;
    mPasses.ClearElements();
}

Z4Effect* Z4EffectBinaryDataHlsl_D3D::CreateEffect(Z4EffectBinary& binary)
{
    // Type and features come from the enclosing binary, while variance, passes and sampler states
    // come from this data.
    return Z4HlslEffect_D3D::Create(*this, binary.mEffectType, binary.mEffectFeatures);
}

// Prepares one shader stage of a pass: the shader itself, then its parameter registers, then the
// register range of each parameter kind. Returns false when the stage cannot be used, which makes
// Create drop the effect's passes.
template <class ShaderPtr>
bool Z4HlslEffect_D3D::SetUpShader(const BinaryBuffer& program,
                                   const DCArray<Z4EffectBinaryDataCg::ParameterLocation>& locations, uint32_t level,
                                   uint32_t level1Max, uint32_t level2Max, const char* missing, ShaderPtr& shader,
                                   int32_t (&registers)[kParameterCount], RegisterRange (&ranges)[kParameterKindCount])
{
    // A missing program is logged but is no failure here, and the registers stay at -1. IsValid is
    // what demands both shaders.
    if (program.IsEmpty()) {
        ConsoleLog(0, "Render") << missing;
        return true;
    }
    // This message also covers a missing device, a malformed program and a version above the
    // device level.
    if (!CreateShader(program, level, level1Max, level2Max, shader)) {
        ConsoleLog(0, "Render") << "Shader compile failed\n";
        return false;
    }
    if (!FillRegisters(locations, registers))
        return false;
    // The ranges are derived from the registers, so these must be filled first.
    ComputeRanges(registers, ranges);
    return true;
}

Z4HlslEffect_D3D* Z4HlslEffect_D3D::Create(const Z4EffectBinaryDataHlsl_D3D& data, int32_t effectType,
                                           uint32_t effectFeatures)
{
    // The caller receives the object even when set-up fails; it then has no passes and IsValid
    // returns false.
    auto* effect = new Z4HlslEffect_D3D(effectType, data.mVariance);
    effect->mEffectFeatures = effectFeatures;
    if (data.mPasses.GetSize() > 0)
        effect->mPasses.Reallocate(data.mPasses.GetSize());
    bool failed = false;
    for (const Z4EffectBinaryDataCg::Pass& compiled : data.mPasses) {
        PassData pass;
        pass.mStateBlock = compiled.mStateBlock;
        pass.mStateMask = compiled.mStateMask;
        pass.mVertexStreamFlags = compiled.mVertexDecl.mStreamFlags;

        // The call stands on the right of |=, so both stages of each pass are set up and log their
        // own messages even after an earlier failure.
        failed |= !SetUpShader(compiled.mVertexProgram, compiled.mVertexParameters, RenderDevice::mVertexShaderLevel,
                               kVertexShaderVersion11, kVertexShaderVersion20, "No vertex shader\n",
                               pass.mpVertexShader, pass.mVertexRegisters, pass.mVertexRanges);
        failed |= !SetUpShader(compiled.mFragmentProgram, compiled.mFragmentParameters, RenderDevice::mPixelShaderLevel,
                               kPixelShaderVersion12, kPixelShaderVersion20, "No pixel shader\n", pass.mpPixelShader,
                               pass.mPixelRegisters, pass.mPixelRanges);

        // A fogged variant whose pixel shader takes no fog colour leaves the blending to the
        // device. BeginPass then switches device fog on, SetVector sends its colour and EndPass
        // switches it off.
        if ((effect->mVariance & eVarianceFOG) != 0 && pass.mPixelRegisters[eParamFogColor] == -1)
            pass.mbFixedFunctionFog = true;
        effect->mPasses.Add(pass);
    }
    // One bad stage discards the whole effect, not just its own pass.
    if (failed)
        effect->ReleaseShaders();

    // Slots count texture parameters from kFirstTextureParameter and are not device stages. Those
    // the data does not mention keep an empty block and mask.
    for (int32_t i = 0; i < kSamplerSlots; ++i) {
        effect->mSamplerStateBlocks[i] = Z4SamplerStateBlock(0);
        effect->mSamplerStateMasks[i] = Z4SamplerStateBlock(0);
    }
    // A bad entry is skipped and the effect stays usable, unlike a bad register binding, which
    // fails it.
    for (const Z4EffectBinaryDataCg::SamplerState& sampler : data.mSamplerState) {
        if (!Z4EffectParameterTable::IsId(sampler.mParameter)) {
            ConsoleLog(0, "Render") << "Z4HlslEffect_D3D: sampler states of parameter " << sampler.mParameter
                                    << ", which is no parameter id, are ignored\n";
            continue;
        }
        if (!Z4EffectParameterTable::IsTexture(sampler.mParameter)) {
            ConsoleLog(0, "Render") << "Z4HlslEffect_D3D: sampler states of parameter " << sampler.mParameter
                                    << ", which is no texture, are ignored\n";
            continue;
        }
        // The subtraction stays within the slots because IsTexture has passed. If a parameter
        // appears twice, the last entry wins.
        effect->mSamplerStateBlocks[sampler.mParameter - kFirstTextureParameter] = sampler.mStateBlock;
        effect->mSamplerStateMasks[sampler.mParameter - kFirstTextureParameter] = sampler.mStateMask;
    }
    return effect;
}

bool Z4HlslEffect_D3D::FillRegisters(const DCArray<Z4EffectBinaryDataCg::ParameterLocation>& locations,
                                     int32_t (&registers)[kParameterCount])
{
    // Stops at the first bad entry and leaves the earlier ones written; Create discards the pass
    // in that case.
    for (const Z4EffectBinaryDataCg::ParameterLocation& entry : locations) {
        const int32_t id = entry.mParameter;
        const int32_t location = entry.mLocation;
        // The shadows hold 512 registers and the caches 16 stages: a binding
        // beyond them would write past the end.
        if (!Z4EffectParameterTable::IsId(id)) {
            ConsoleLog(0, "Render") << "Z4HlslEffect_D3D: parameter " << id << " is no parameter id\n";
            return false;
        }
        // Textures are located by sampler stage and other parameters by constant register. The sum
        // is taken in 64 bits so that a huge location cannot overflow. A four-register matrix fits
        // at 508 (508 + 4 = 512) but not at 509.
        bool fits;
        if (Z4EffectParameterTable::IsTexture(id))
            fits = location >= 0 && location < kSamplerStages;
        else
            fits = location >= 0 && int64_t(location) + RegisterCount(id) <= kConstantRegisters;
        if (!fits) {
            ConsoleLog(0, "Render") << "Z4HlslEffect_D3D: parameter " << id << " at " << location
                                    << " lies outside the constant registers and sampler stages\n";
            return false;
        }
        registers[id] = location;
    }
    return true;
}

void Z4HlslEffect_D3D::ComputeRanges(const int32_t (&registers)[kParameterCount],
                                     RegisterRange (&ranges)[kParameterKindCount])
{
    // Gives each kind one span from its lowest to its highest register, so a single upload covers
    // it. A matrix at 4 to 7 and a vector at 10 give first 4, last 10 and a count of 7; the gap at
    // 8 and 9 is uploaded too, with whatever the shadow holds.
    for (int32_t kind = 0; kind < kParameterKindCount; ++kind) {
        const Z4EffectParameterSet& mask = Z4EffectParameterTable::GetKindMask(kind);
        // Start values that cross over, so a kind with no registers ends with first above last and
        // gets the default range.
        int32_t first = 0xFFFF;
        int32_t last = 0;
        for (int32_t id = 0; id < kParameterCount; ++id) {
            const int32_t r = registers[id];
            // Texture locations are stages, and counting them as registers would distort the span.
            if (Z4EffectParameterTable::IsTexture(id) || r < 0 || !mask.Contains(id))
                continue;
            first = std::min(first, r);
            last = std::max(last, r + RegisterCount(id) - 1);
        }
        ranges[kind] = first <= last ? RegisterRange{first, last - first + 1} : RegisterRange{};
    }
}

// ---- Setters --------------------------------------------------------------------

bool Z4HlslEffect_D3D::WriteRegisters(int32_t id, const float* values, int32_t registerCount)
{
    // Without a current pass there is no register map, so a setter called outside a pass changes
    // nothing and returns false.
    if (mpCurrentPass == nullptr || id < 0 || id >= kParameterCount || registerCount <= 0)
        return false;
    // The two shaders may hold the same parameter at different registers, and each has its own
    // shadow.
    const int32_t v = mpCurrentPass->mVertexRegisters[id];
    const int32_t p = mpCurrentPass->mPixelRegisters[id];
    // An array longer than the parameter is cut at the last register.
    auto write = [&](float* shadow, int32_t first, bool& dirty) {
        // With 60 registers of data starting at register 500, 12 are copied.
        const int32_t count = std::min(registerCount, kConstantRegisters - first);
        std::memcpy(shadow + size_t(first) * 4, values, size_t(count) * 16);
        // Nothing reaches the device yet; the flag tells CommitChanges that the shadow has new
        // values.
        dirty = true;
    };
    if (v >= 0)
        write(sVertexShadow, v, sbVertexDirty);
    if (p >= 0)
        write(sPixelShadow, p, sbPixelDirty);
    return v >= 0 || p >= 0;
}

bool Z4HlslEffect_D3D::SetFloat(int32_t id, float value)
{
    // WriteRegisters copies whole registers, so four floats must be there to read. Repeating the
    // value lets the shader read it from whichever component it likes.
    const float values[4] = {value, value, value, value};
    return WriteRegisters(id, values, 1);
}

bool Z4HlslEffect_D3D::SetVector(int32_t id, const Vector4& value)
{
    const float values[4] = {value.x, value.y, value.z, value.w};
    const bool used = WriteRegisters(id, values, 1);
    // Device fog takes its colour from a render state, so it is sent at once and does not wait for
    // CommitChanges. The return value still reports just the shader registers.
    if (id == eParamFogColor && mpCurrentPass != nullptr && mpCurrentPass->mbFixedFunctionFog) {
        if (Gfx::Device* device = RenderDevice::GetDevice())
            device->SetRenderState(Gfx::RenderState::FogColor,
                                   RenderDevice::PackColor(value.x, value.y, value.z, value.w));
    }
    return used;
}

bool Z4HlslEffect_D3D::SetVectorArray(int32_t id, int32_t count, const Vector4* values)
{
    // The array is read as one run of floats from the first x, which works only if vectors have no
    // padding.
    static_assert(sizeof(Vector4) == 16, "one register per vector");
    return values != nullptr && WriteRegisters(id, &values->x, count);
}

bool Z4HlslEffect_D3D::SetMatrix(int32_t id, const Matrix4& value)
{
    // The entries go out in stored order, four to a register, with no transposing here.
    return WriteRegisters(id, value.mEntries, 4);
}

bool Z4HlslEffect_D3D::SetMatrixArray(int32_t id, int32_t count, const Matrix4* values)
{
    static_assert(sizeof(Matrix4) == 64, "four registers per matrix");
    return values != nullptr && count > 0 && WriteRegisters(id, values->mEntries, count * 4);
}

bool Z4HlslEffect_D3D::SetTexture(int32_t id, Z4Texture* texture)
{
    if (mpCurrentPass == nullptr || !Z4EffectParameterTable::IsTexture(id))
        return false;
    // The location says which device stage to bind, while the slot passed along says which of the
    // effect's sampler states to use. A texture used by both shaders is bound for each.
    const int32_t v = mpCurrentPass->mVertexRegisters[id];
    const int32_t p = mpCurrentPass->mPixelRegisters[id];
    if (v >= 0)
        BindStage(uint32_t(v), id - kFirstTextureParameter, texture);
    if (p >= 0)
        BindStage(uint32_t(p), id - kFirstTextureParameter, texture);
    return v >= 0 || p >= 0;
}

void Z4HlslEffect_D3D::BindStage(uint32_t stage, int32_t slot, Z4Texture* texture)
{
    Gfx::Device* device = RenderDevice::GetDevice();
    if (device == nullptr)
        return;
    // Runs before the lookup below, because an outdated entry could match the texture and suppress
    // a bind the device needs.
    if (sbStageCachesStale) {
        for (StageCache& cache : sStageCaches)
            cache = StageCache();
        sbStageCachesStale = false;
    }
    StageCache& cache = sStageCaches[stage];
    if (cache.mpTexture == texture)
        return;
    // Nothing to sample: the stage is emptied. mState is kept, since the device's sampler states
    // have not changed.
    if (texture == nullptr || texture->mpD3DTexture == nullptr) {
        device->SetTexture(stage, nullptr);
        cache.mpTexture = texture;
        return;
    }
    // Combines the texture's own sampler state with the block and mask the effect holds for this
    // slot.
    const Z4SamplerStateBlock merged =
        texture->mSamplerState.Merge(mSamplerStateBlocks[slot], mSamplerStateMasks[slot]);
    device->SetTexture(stage, texture->mpD3DTexture);
    if (merged.mData != cache.mState) {
        // The unset marker is no real state, so comparing its fields would mean nothing; every
        // field is treated as changed.
        const bool all = cache.mState == kUnsetSamplerState;
        const Z4SamplerStateBlock old(cache.mState);
        auto changed = [&](int32_t field) { return all || merged.GetState(field) != old.GetState(field); };
        if (changed(0))
            device->SetSamplerState(stage, Gfx::SamplerState::AddressU, AddressMode(merged.GetState(0)));
        if (changed(1))
            device->SetSamplerState(stage, Gfx::SamplerState::AddressV, AddressMode(merged.GetState(1)));
        if (changed(3))
            device->SetSamplerState(stage, Gfx::SamplerState::BorderColor,
                                    merged.GetState(3) == 0 ? 0x00000000u : 0xFFFFFFFFu);
        // The filter field counts as zero or non-zero, so a change from 1 to 2 sends nothing. Zero
        // selects point filtering, and other values take the device-wide filters.
        if (all || (merged.GetState(2) != 0) != (old.GetState(2) != 0)) {
            const bool filtered = merged.GetState(2) != 0;
            device->SetSamplerState(stage, Gfx::SamplerState::MinFilter,
                                    filtered ? RenderDevice::mMinFilter : Gfx::eFilterPoint);
            device->SetSamplerState(stage, Gfx::SamplerState::MipFilter,
                                    filtered ? RenderDevice::mMipFilter : Gfx::eFilterPoint);
            device->SetSamplerState(stage, Gfx::SamplerState::MagFilter,
                                    filtered ? RenderDevice::mMagFilter : Gfx::eFilterPoint);
        }
        if (RenderDevice::mbSRGBWrite && (all || (merged.GetState(4) != 0) != (old.GetState(4) != 0)))
            device->SetSamplerState(stage, Gfx::SamplerState::SRGBTexture, merged.GetState(4) != 0 ? 1 : 0);
        cache.mState = merged.mData;
    }
    // Lets End find the stage again and empty it.
    mUsedSamplerStages |= 1u << stage;
    cache.mpTexture = texture;
}

// ---- Passes ---------------------------------------------------------------------

void Z4HlslEffect_D3D::BeginPass(int32_t index)
{
    // A bad index leaves the previous pass current.
    if (index < 0 || index >= mPasses.GetSize())
        return;
    PassData& pass = mPasses[index];
    if (Gfx::Device* device = RenderDevice::GetDevice()) {
        device->SetVertexShader(pass.mpVertexShader);
        device->SetPixelShader(pass.mpPixelShader);
        if (pass.mbFixedFunctionFog)
            device->SetRenderState(Gfx::RenderState::FogEnable, 1);
    }
    // Points into mPasses, so the passes must not be released or reallocated while a pass is
    // running.
    mpCurrentPass = &pass;
    mUsedSamplerStages = 0;
}

void Z4HlslEffect_D3D::EndPass()
{
    // Has to run before the pointer is cleared, as the flag is read through it.
    if (mpCurrentPass != nullptr && mpCurrentPass->mbFixedFunctionFog) {
        if (Gfx::Device* device = RenderDevice::GetDevice())
            device->SetRenderState(Gfx::RenderState::FogEnable, 0);
    }
    mpCurrentPass = nullptr;
}

void Z4HlslEffect_D3D::End()
{
    Gfx::Device* device = RenderDevice::GetDevice();
    if (device != nullptr) {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
    for (uint32_t stage = 0; stage < uint32_t(kSamplerStages); ++stage) {
        if ((mUsedSamplerStages & (1u << stage)) == 0)
            continue;
        if (device != nullptr)
            device->SetTexture(stage, nullptr);
        // Forgetting the texture matters as well: BindStage returns early on an equal pointer, and
        // the next effect may want other sampler states for the same texture.
        sStageCaches[stage] = StageCache();
    }
    mUsedSamplerStages = 0;
    // The next Draw then sends the vertex declaration, streams and indices again, even for the
    // same array.
    spLastVertexArray = nullptr;
    sLastStreamFlags = 0;
}

void Z4HlslEffect_D3D::SelectConstantBlock(int32_t kind)
{
    // Just remembers the ranges of this kind; CommitChanges does the upload.
    if (mpCurrentPass == nullptr || kind < 0 || kind >= kParameterKindCount)
        return;
    mpCurrentVertexRange = &mpCurrentPass->mVertexRanges[kind];
    mpCurrentPixelRange = &mpCurrentPass->mPixelRanges[kind];
}

void Z4HlslEffect_D3D::CommitChanges(int32_t)
{
    Gfx::Device* device = RenderDevice::GetDevice();
    // For a range of first 4 and count 7, the upload starts at float 16 of the shadow and sends 28
    // floats. With no selection or an empty range the flag stays set, and the new values wait for
    // a later commit.
    if (sbVertexDirty && mpCurrentVertexRange != nullptr && mpCurrentVertexRange->mCount > 0) {
        if (device != nullptr)
            device->SetVertexShaderConstantF(uint32_t(mpCurrentVertexRange->mFirst),
                                             sVertexShadow + size_t(mpCurrentVertexRange->mFirst) * 4,
                                             uint32_t(mpCurrentVertexRange->mCount));
        sbVertexDirty = false;
    }
    if (sbPixelDirty && mpCurrentPixelRange != nullptr && mpCurrentPixelRange->mCount > 0) {
        if (device != nullptr)
            device->SetPixelShaderConstantF(uint32_t(mpCurrentPixelRange->mFirst),
                                            sPixelShadow + size_t(mpCurrentPixelRange->mFirst) * 4,
                                            uint32_t(mpCurrentPixelRange->mCount));
        sbPixelDirty = false;
    }
    // A selection serves one commit, so SelectConstantBlock has to be called before each one. This
    // also keeps the pointers from outliving their pass.
    mpCurrentVertexRange = nullptr;
    mpCurrentPixelRange = nullptr;
}

bool Z4HlslEffect_D3D::IsValid()
{
    // An effect whose set-up failed has no passes and is caught here.
    if (mPasses.GetSize() == 0)
        return false;
    for (const PassData& pass : mPasses) {
        if (pass.mpVertexShader == nullptr || pass.mpPixelShader == nullptr)
            return false;
    }
    return true;
}

void Z4HlslEffect_D3D::GetUsedParameters(Z4EffectParameterSet& used)
{
    // Adds to the set without clearing it, so the result is the union over the passes and whatever
    // the caller had in it.
    for (const PassData& pass : mPasses) {
        for (int32_t id = 0; id < kParameterCount; ++id) {
            if (pass.mVertexRegisters[id] >= 0 || pass.mPixelRegisters[id] >= 0)
                used.Set(id);
        }
    }
}

const Z4HlslEffect_D3D::PassData* Z4HlslEffect_D3D::GetPass(int32_t index) const
{
    return index >= 0 && index < mPasses.GetSize() ? &mPasses[index] : nullptr;
}

void Z4HlslEffect_D3D::ResetSharedState()
{
    // Resets the CPU-side copies and makes no direct device call. Zeroed shadows no longer hold
    // what earlier draws wrote, so the parameter interface's record of applied state is cleared
    // with them.
    std::fill(std::begin(sVertexShadow), std::end(sVertexShadow), 0.0f);
    std::fill(std::begin(sPixelShadow), std::end(sPixelShadow), 0.0f);
    sbVertexDirty = false;
    sbPixelDirty = false;
    for (StageCache& cache : sStageCaches)
        cache = StageCache();
    sbStageCachesStale = false;
    spLastVertexArray = nullptr;
    sLastStreamFlags = 0;
    Z4EffectParameterInterface::ClearAppliedState();
}

// ---- Z4Effect helpers -------------------------------------------------------------

bool Z4Effect::SetColor(int32_t id, const Color& color, bool alreadyLinear)
{
    Color value = color;
    // With sRGB writing on, the device encodes linear output itself, so a gamma colour must be
    // made linear first or it would be encoded twice.
    if (RenderDevice::mbSRGBWrite && !alreadyLinear)
        value.GammaToLinear();
    return SetVector(id, Vector4(value.r, value.g, value.b, value.a));
}

bool Z4Effect::BindTexture(int32_t id, Z4Texture* texture)
{
    // Null is refused here, whereas SetTexture takes null as a request to empty the stage.
    if (texture == nullptr)
        return false;
    // Reads the texture still has queued land before its data is bound.
    if (FileSysBase* fileSys = FileSysBase::Get())
        fileSys->CompleteRequestsForKey(texture);
    return SetTexture(id, texture);
}

// ---- Draw -----------------------------------------------------------------------

void Z4HlslEffect_D3D::Draw(const Z4RenderInst& item)
{
    if (mpCurrentPass == nullptr)
        return;
    // Parameters and render state are applied even when the instance has no vertex array and
    // nothing is drawn.
    Z4EffectParameterInterface::ApplyAll(*this, item);
    const PassData& pass = *mpCurrentPass;
    RenderDevice::SetRenderStateBlock(item.mRenderState.Merge(pass.mStateBlock, pass.mStateMask));

    Z4VertexArray* array = item.mpVertexArray;
    if (array == nullptr)
        return;
    // The flags are compared as well as the array, because the device input is looked up by both:
    // one array can need another declaration for another pass.
    if (array != spLastVertexArray || pass.mVertexStreamFlags != sLastStreamFlags) {
        Z4VertexArrayEffectData_D3D* input = Z4VertexArrayEffectData_D3D::FindOrCreate(*array, pass.mVertexStreamFlags);
        if (Gfx::Device* device = RenderDevice::GetDevice()) {
            device->SetVertexDeclaration(input->GetDeclaration());
            for (int32_t i = 0; i < input->GetStreamCount(); ++i)
                device->SetStreamSource(uint32_t(i), input->GetStream(i).mpBuffer, 0, input->GetStream(i).mStride);
            device->SetIndices(input->GetIndexBuffer());
        }
        spLastVertexArray = array;
        sLastStreamFlags = pass.mVertexStreamFlags;
    }

    const bool indexed = array->GetIndexBuffer() != nullptr;
    for (const Z4DrawCall* call = item.mpDrawCalls; call != nullptr; call = call->mpNext) {
        // Only the device's six primitive types; anything else is not sent.
        if (call->mPrimitiveType < uint16_t(Gfx::PrimitiveType::PointList) ||
            call->mPrimitiveType > uint16_t(Gfx::PrimitiveType::TriangleFan))
            continue;
        const auto type = Gfx::PrimitiveType(call->mPrimitiveType);
        // Without an index buffer the index range plays no part. With one, the vertex count
        // includes both ends: indices 10 to 25 give 16 vertices.
        if (!indexed) {
            RenderDevice::DrawPrimitive(type, call->mStart, call->mCount);
        } else if (item.mMinIndex <= item.mMaxIndex) {
            // An inverted range would wrap to a vast vertex count: not drawn.
            RenderDevice::DrawIndexedPrimitive(type, item.mMinIndex, uint32_t(item.mMaxIndex) - item.mMinIndex + 1,
                                               call->mStart, call->mCount);
        }
    }
}
