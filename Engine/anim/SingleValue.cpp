/*
 * Reads and writes constant tracks through the meta stream. SerializeValue passes a value to the
 * serializer of its own type. The vector and quaternion forms put a 32-bit code in front of that
 * or in place of it. The two builders at the end install these serializers on the descriptions,
 * which is how a stream operation reaches them.
 */
#include "anim/SingleValue.h"

#include "core/Quantize.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "meta/ValueTypeDescriptions.h"

// Checks neither pointer, so the callers test for null first. The inner serializer's result is
// dropped; a caller that needs to know of a failure has to ask the stream.
MetaOpResult SingleValueDetail::SerializeValue(void* value, MetaClassDescription* type, void* userData)
{
    Meta::SerializeObject(value, type, *static_cast<MetaStream*>(userData));
    return eMetaOpSuccess;
}

namespace {

// As a packed code this would be selector 3 with all three fields at 1023, so that one combination
// is given up to serve as the marker.
constexpr uint32_t kFullVector = 0xFFFFFFFFu;

} // namespace

Vector3 SingleVector3Value::Unpack(uint32_t code)
{
    // Selector 3 has no range of its own; it reads as the widest.
    static constexpr float kRanges[4] = {1.0f, 1.5f, 2.0f, 2.0f};
    // The top two bits pick the range: 0x40000000 >> 30 is 1, so r is 1.5 and the three fields are
    // 0. An unsigned 32-bit code gives 0 to 3 here, which stays inside the table.
    const float r = kRanges[code >> 30];
    return {DequantizeFloatMinMax(code & 0x3FF, 10, -r, r), DequantizeFloatMinMax(code >> 10 & 0x3FF, 10, -r, r),
            DequantizeFloatMinMax(code >> 20 & 0x3FF, 10, -r, r)};
}

MetaOpResult SingleVector3Value::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                         void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    auto* single = static_cast<SingleVector3Value*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    MetaClassDescription* vectorType = MetaClassDescriptionStore<Vector3>::Get();
    // Any mode but reading takes the write path.
    if (stream.GetMode() != eMetaStream_Read) {
        // Written in the full form, which loses nothing and reads back.
        stream.WriteBytes(&kFullVector, 4);
        return SingleValueDetail::SerializeValue(&single->mValue, vectorType, userData);
    }
    uint32_t code = 0;
    stream.ReadBytes(&code, 4);
    if (code == kFullVector)
        return SingleValueDetail::SerializeValue(&single->mValue, vectorType, userData);
    single->mValue = Unpack(code);
    return eMetaOpSuccess;
}

MetaClassDescription* SingleVector3Value::GetMetaClassDescription()
{
    return MetaClassDescriptionStore<SingleVector3Value>::Get();
}

MetaOpResult SingleQuaternionValue::MetaOperation_Serialize(void* object, MetaClassDescription*,
                                                            MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    auto* single = static_cast<SingleQuaternionValue*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    uint32_t code = 0;
    if (stream.GetMode() != eMetaStream_Read) {
        // Compress32 works on a copy, so writing leaves the track's own value untouched.
        Quaternion packed = single->mValue;
        code = packed.Compress32();
        stream.WriteBytes(&code, 4);
        return eMetaOpSuccess;
    }
    stream.ReadBytes(&code, 4);
    single->mValue.Decompress32(code);
    return eMetaOpSuccess;
}

MetaClassDescription* SingleQuaternionValue::GetMetaClassDescription()
{
    return MetaClassDescriptionStore<SingleQuaternionValue>::Get();
}

META_DEFINE_BUILDER(SingleVector3Value)
{
    BuildValueOnBaseDescription<SingleVector3Value>(description);
    // The description links the record by address, so it must outlive this function; hence static.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SingleVector3Value::MetaOperation_Serialize,
                                             nullptr};
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(SingleQuaternionValue)
{
    BuildValueOnBaseDescription<SingleQuaternionValue>(description);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SingleQuaternionValue::MetaOperation_Serialize,
                                             nullptr};
    description.InstallOperation(&sSerialize);
}
