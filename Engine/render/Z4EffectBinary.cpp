/*
 * Keeps the compiled variants of one effect and turns them into live Z4Effect objects on demand.
 * Loading fills mDataList with one item per stored variant; GetEffect then looks for the item that
 * fits the current platform and the masked variance, creates the effect from it and caches it in
 * mEffects. Dropping the cache loses nothing while the data items remain, since the next GetEffect
 * builds from them again. The binary owns both the items and the effects, but not its
 * HandleObjectInfo.
 */
#include "render/Z4EffectBinary.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/Symbol.h"
#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectBinaryDataDescriptions.h"
#include "render/Z4EffectTypes.h"

namespace {

// Description flag of render resources, tested by the renderer.
constexpr uint32_t kMetaFlagRenderResource = 0x200000;
// The smallest stored item: its block size and its class Symbol.
constexpr int64_t kMinItemBytes = 4 + 8;

} // namespace

// mDataList and mEffects are deliberately absent from the list: each binary deletes its own items
// and effects, so a shared one would be deleted twice.
Z4EffectBinary::Z4EffectBinary(const Z4EffectBinary& other)
    : Z4RenderResource(other),
      mStateCrc(other.mStateCrc),
      mVersion(other.mVersion),
      mEffectType(other.mEffectType),
      mEffectFeatures(other.mEffectFeatures),
      mEffectTechnique(other.mEffectTechnique),
      mpHandleObjectInfo(other.mpHandleObjectInfo)
{
}

Z4EffectBinary::~Z4EffectBinary()
{
    DeleteData();
    mEffects.clear();
    mpHandleObjectInfo = nullptr;
}

void Z4EffectBinary::DeleteData()
{
    // Takes the head afresh each round and unlinks it before deletion, so the list never points at
    // a deleted item.
    while (Z4EffectBinaryData* data = mDataList.GetHead()) {
        mDataList.Remove(data);
        delete data;
    }
}

// Hands ownership to the binary: DeleteData later frees the item with delete.
void Z4EffectBinary::AppendData(Z4EffectBinaryData* data)
{
    mDataList.Insert(nullptr, data);
}

// The key must already be masked, as the stored variance is compared whole. If two items match,
// the first in list order wins; null when none does.
Z4EffectBinaryData* Z4EffectBinary::FindData(int32_t platform, uint32_t key) const
{
    for (Z4EffectBinaryData* data = mDataList.GetHead(); data != nullptr; data = mDataList.GetNext(data)) {
        if (data->mPlatform == platform && uint32_t(data->mVariance) == key)
            return data;
    }
    return nullptr;
}

// Variances that differ only outside the type's mask share one effect: with a mask of 0x6, both
// 0x5 and 0xC give key 0x4. The returned pointer stays owned by mEffects and is good until the
// cache is cleared. A failure returns null and is not cached, so the next call tries again.
Z4Effect* Z4EffectBinary::GetEffect(uint32_t variance)
{
    const uint32_t key = variance & Z4EffectTypeInfo::Get(mEffectType).mVarianceMask;
    auto found = mEffects.find(key);
    if (found != mEffects.end())
        return found->second.get();
    Z4EffectBinaryData* data = FindData(Z4EffectBinaryData::kCurrentPlatform, key);
    if (data == nullptr)
        return nullptr;
    SetMemorySize(int32_t(data->GetDeviceMemorySize()));
    Z4Effect* effect = data->CreateEffect(*this);
    if (effect == nullptr)
        return nullptr;
    // The used parameters are filled in before OnCreated runs and before the effect can be found
    // in the cache.
    effect->GetUsedParameters(effect->mUsedParameters);
    effect->OnCreated();
    mEffects.emplace(key, std::unique_ptr<Z4Effect>(effect));
    return effect;
}

// Without a HandleObjectInfo nothing happens, and the cached effects stay. A reload is asked for
// only when there are no data items left to rebuild effects from.
void Z4EffectBinary::ReleaseDeviceObjects()
{
    if (mpHandleObjectInfo == nullptr)
        return;
    mEffects.clear();
    if (mDataList.IsEmpty())
        mpHandleObjectInfo->Reload();
}

// ---- Meta operations -----------------------------------------------------------------

MetaOpResult Z4EffectBinary::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                     MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    Z4EffectBinary& binary = *static_cast<Z4EffectBinary*>(object);
    const bool writing = stream->GetMode() == eMetaStream_Write;
    // Stamped before the members are written, so that the stream carries the current state CRC and
    // not the one last loaded.
    if (writing)
        binary.mStateCrc = Z4EffectTypes::GetStateCrc();
    // Handles the registered members first; on reading, this supplies the mEffectType that the
    // item loop needs for its messages.
    Meta::MetaOperation_Serialize(object, type, member, userData);
    if (stream->IsFailed())
        return eMetaOpFail;

    MetaClassDescription* symbolType = MetaClassDescriptionStore<Symbol>::Get();
    // Layout after the members: a 32-bit count, then one block per item with the class Symbol
    // ahead of the data, so that a reader knows which class to create.
    if (writing) {
        const uint32_t count = uint32_t(binary.mDataList.GetCount());
        stream->WriteBytes(&count, 4);
        for (Z4EffectBinaryData* data = binary.mDataList.GetHead(); data != nullptr;
             data = binary.mDataList.GetNext(data)) {
            MetaClassDescription* dataType = data->GetMetaClassDescription();
            Symbol symbol = dataType->GetDescriptionSymbol();
            stream->BeginBlock();
            Meta::PerformOperation(&symbol, symbolType, nullptr, eMetaOpSerialize, stream);
            Meta::SerializeObject(data->GetThisPointer(), dataType, *stream);
            stream->EndBlock();
        }
        return stream->IsFailed() ? eMetaOpFail : eMetaOpSuccess;
    }

    // An item takes at least 12 bytes, so with 100 bytes left a count of 8 passes (96) and 9 is
    // refused (108). The product is taken in 64 bits, so a huge count cannot wrap round to a small
    // one.
    uint32_t count = 0;
    if (stream->ReadBytes(&count, 4) != 4)
        return eMetaOpFail;
    // A count from a damaged file must not outrun the bytes that hold items.
    if (int64_t(count) * kMinItemBytes > stream->BytesLeft()) {
        ConsoleLog(0, "Render") << "(\"" << ShownPath(stream->GetFileName()) << "\") Z4EffectBinary: " << count
                                << " data items do not fit in the stream\n";
        stream->SetFailed();
        return eMetaOpFail;
    }
    // The data classes of this program are found by Symbol even before the
    // start-up registration has run.
    MetaClassDescriptionStore<Z4EffectBinaryDataHlsl_D3D>::Get();
    const char* effectName = Z4EffectTypeInfo::Get(binary.mEffectType).mName;
    for (uint32_t i = 0; i < count && !stream->IsFailed(); ++i) {
        stream->BeginBlock();
        Symbol symbol;
        Meta::PerformOperation(&symbol, symbolType, nullptr, eMetaOpSerialize, stream);
        // Until AppendData takes it, the new object belongs to this loop, and each path that gives
        // it up deletes it through the class that made it.
        MetaClassDescription* dataType = stream->IsFailed() ? nullptr : MetaClassDescription::FindBySymbol(symbol);
        void* created = dataType != nullptr ? dataType->New() : nullptr;
        // A class that is known but no effect data counts as unknown.
        auto* data = created != nullptr ? static_cast<Z4EffectBinaryData*>(dataType->CastToBase(
                                              created, MetaClassDescriptionStore<Z4EffectBinaryData>::Get()))
                                        : nullptr;
        // An unknown class costs only its own item: the block is skipped and the loop goes on with
        // the next. After a stream failure this branch runs too, but without the message, as the
        // symbol may not have been read.
        if (data == nullptr) {
            if (created != nullptr)
                dataType->Delete(created);
            if (!stream->IsFailed())
                ConsoleLog(0, "Render") << "In Effect " << effectName << ", Unrecognized Z4EffectData '"
                                        << symbol.AsString() << "'\n";
            stream->SkipToBlockEnd();
        } else if (Meta::SerializeObject(created, dataType, *stream) != eMetaOpSuccess || stream->IsFailed()) {
            // A known class that cannot be read fails the whole stream, which ends the loop. Items
            // appended earlier stay in the list.
            dataType->Delete(created);
            stream->SetFailed();
        } else {
            binary.AppendData(data);
        }
        stream->EndBlock();
    }
    return stream->IsFailed() ? eMetaOpFail : eMetaOpSuccess;
}

// Stores the pointer without taking ownership. A null userData is accepted and turns
// ReleaseDeviceObjects into a no-op.
MetaOpResult Z4EffectBinary::MetaOperation_SetHandleObjectInfo(void* object, MetaClassDescription*,
                                                               MetaMemberDescription*, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    static_cast<Z4EffectBinary*>(object)->mpHandleObjectInfo = static_cast<HandleObjectInfo*>(userData);
    return eMetaOpSuccess;
}

// Only the five plain members are registered. mDataList goes through the custom serialize
// operation, while mEffects and mpHandleObjectInfo are run-time state and are not stored.
META_DEFINE_BUILDER(Z4EffectBinary)
{
    description.mFlags |= kMetaFlagRenderResource;
    description.mpExt = "z4fxb";
    description.mpVTable = MetaObjectFunctions<Z4EffectBinary>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Z4EffectBinary, mStateCrc, 0);
    META_MEMBER(members, Z4EffectBinary, mVersion, 0);
    META_MEMBER(members, Z4EffectBinary, mEffectType, 0);
    META_MEMBER(members, Z4EffectBinary, mEffectFeatures, 0);
    META_MEMBER(members, Z4EffectBinary, mEffectTechnique, 0);
    // Static, so that the records installed by address outlive this call.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Z4EffectBinary::MetaOperation_Serialize, nullptr};
    static MetaOperationRecord sHandleInfo = {eMetaOpSetHandleObjectInfo,
                                              &Z4EffectBinary::MetaOperation_SetHandleObjectInfo, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sHandleInfo);
}

template struct MetaClassDescriptionStore<Handle<Z4EffectBinary>>;

META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_Z4EffectBinary), Z4EffectBinary);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_Z4EffectBinary), Handle<Z4EffectBinary>);
