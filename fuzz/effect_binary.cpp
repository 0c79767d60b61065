// The body of an effect binary ("z4fxb"): read with the running program's
// class table (so the reader gets past the version checks), then the effect
// of every item's variance key made on a recording device, each pass begun
// with every parameter set and its constants committed, and the binary
// written again.
#include "FuzzDevice.h"
#include "FuzzSupport.h"

#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/SerializedVersionInfo.h"
#include "render/Z4EffectBinary.h"
#include "render/Z4EffectBinaryDataDescriptions.h"
#include "render/Z4HlslEffect_D3D.h"

#include <vector>

namespace {

const std::vector<MetaStream::ClassEntry>& Entries()
{
    using Cg = Z4EffectBinaryDataCg;
    static const std::vector<MetaStream::ClassEntry> sEntries =
        Fuzz::EntriesOf<Z4EffectBinary, Z4EffectBinaryData, Cg, Z4EffectBinaryDataHlsl_D3D, Cg::Pass, Cg::SamplerState,
                  Cg::ParameterLocation, Cg::ConstAssignment, Z4VertexDeclaration, Z4RenderStateBlock,
                  Z4SamplerStateBlock, BinaryBuffer, Symbol>();
    return sEntries;
}

// The shared recording device (its trace emptied for each input), with
// shader model 3.
void MakeDevice()
{
    static const bool sLayouts = [] {
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
        return true;
    }();
    (void)sLayouts;
    Fuzz::MakeRecordingDevice();
    RenderDevice::mVertexShaderLevel = 3;
    RenderDevice::mPixelShaderLevel = 3;
}

void Exercise(Z4Effect* effect)
{
    if (effect == nullptr)
        return;
    const Vector4 vectors[18] = {};
    const Matrix4 matrices[18] = {};
    for (int32_t pass = 0, count = effect->Begin(); pass < count; ++pass) {
        effect->BeginPass(pass);
        for (int32_t id = -1; id <= kParameterCount; ++id) {
            effect->SetFloat(id, 1.0f);
            effect->SetVectorArray(id, 18, vectors);
            effect->SetMatrixArray(id, 18, matrices);
            effect->SetTexture(id, nullptr);
        }
        for (int32_t kind = 0; kind < kParameterKindCount; ++kind) {
            effect->SelectConstantBlock(kind);
            effect->CommitChanges(kind);
        }
        effect->EndPass();
    }
    effect->End();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    MakeDevice();
    static ObjCacheMgr* sCache = new ObjCacheMgr();
    (void)sCache;
    MetaClassDescription* type = MetaClassDescriptionStore<Z4EffectBinary>::Get();
    Z4EffectBinary binary;
    MetaStream in;
    in.OpenMemory("fuzz.z4fxb", data, static_cast<int>(size), Entries().data(), static_cast<int>(Entries().size()));
    Meta::PerformOperation(&binary, type, nullptr, eMetaOpSerialize, &in);
    for (Z4EffectBinaryData* item = binary.GetDataList().GetHead(); item != nullptr;
         item = binary.GetDataList().GetNext(item))
        Exercise(binary.GetEffect(item->mVariance));
    MetaStream out;
    out.OpenMemory("fuzz.z4fxb", eMetaStream_Write);
    Meta::PerformOperation(&binary, type, nullptr, eMetaOpSerialize, &out);
    return 0;
}
