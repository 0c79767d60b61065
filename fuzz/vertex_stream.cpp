// The vertex and index buffers of mesh files: the first byte picks what is
// read (raw vertex data, the position, normal, texture-coordinate or weight
// stream, the index data, or the vertex data converted into another buffer
// by one of the conversions), the rest is the buffer's members and its data,
// read on a recording device and written again. One more kind reads bit
// fields from the bytes taken as 32-bit words.
#include "FuzzDevice.h"
#include "FuzzSupport.h"

#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/SerializedVersionInfo.h"
#include "core/Vector.h"
#include "render/RenderDevice.h"
#include "render/Z4CompressedVertexStream.h"
#include "render/Z4VertexBufferDescriptions.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const std::vector<MetaStream::ClassEntry>& Entries()
{
    static const std::vector<MetaStream::ClassEntry> sEntries = [] {
        std::vector<MetaStream::ClassEntry> entries;
        for (MetaClassDescription* type :
             {MetaClassDescriptionStore<Z4VertexBuffer>::Get(), MetaClassDescriptionStore<Z4VertexComponent>::Get(),
              MetaClassDescriptionStore<SArray<Z4VertexComponent, 12>>::Get(),
              MetaClassDescriptionStore<Z4IndexBuffer>::Get(), MetaClassDescriptionStore<Flags>::Get()}) {
            SerializedVersionInfo* info = type->GetSerializedVersionInfo();
            entries.push_back({type->mHash, info != nullptr ? info->mVersionCrc : 0});
        }
        return entries;
    }();
    return sEntries;
}


template <class T, class Data>
void ReadAndWrite(const uint8_t* data, size_t size, Data readData)
{
    T buffer;
    MetaStream in;
    in.OpenMemory("fuzz.body", data, static_cast<int>(size), Entries().data(), static_cast<int>(Entries().size()));
    if (Meta::PerformOperation(&buffer, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpSerialize, &in)
        != eMetaOpSuccess)
        return;
    readData(buffer, in);
    MetaStream out;
    out.OpenMemory("fuzz.body", eMetaStream_Write);
    if (Meta::PerformOperation(&buffer, MetaClassDescriptionStore<T>::Get(), nullptr, eMetaOpSerialize, &out)
        == eMetaOpSuccess)
        readData(buffer, out);
}

// Words from the bytes, then (offset, width) pairs from the first bytes.
void ReadBitFields(const uint8_t* data, size_t size)
{
    std::vector<uint32_t> words(size / 4);
    if (!words.empty())
        std::memcpy(words.data(), data, words.size() * 4);
    for (size_t i = 0; i + 1 < size && i < 64; i += 2)
        Z4CompressedVertex::ReadBitField(words.data(), uint32_t(words.size()), uint32_t(data[i]) * 3, data[i + 1] % 40);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::RegisterTypes();
    Fuzz::QuietConsole();
    static ObjCacheMgr* sCache = new ObjCacheMgr();
    (void)sCache;
    Fuzz::MakeRecordingDevice();
    if (size == 0)
        return 0;
    const uint8_t kind = data[0] % 15;
    if (kind == 14) {
        ReadBitFields(data + 1, size - 1);
        return 0;
    }
    if (kind >= 6) {
        // The conversion and, from the rest of the first byte, the offset
        // inside the target's 32-byte vertices.
        const uint32_t offset = data[0] / 15;
        ReadAndWrite<Z4VertexBuffer>(data + 1, size - 1, [kind, offset](Z4VertexBuffer& buffer, MetaStream& stream) {
            if (stream.GetMode() != eMetaStream_Read)
                return;
            Z4VertexBuffer target;
            target.Create(std::clamp(buffer.mNumVerts, 1, 1024), 32, 0, 0);
            if (!target.Lock(false))
                return;
            switch (kind) {
            case 6: buffer.Interleave(stream, target, offset, 32); break;
            case 7: buffer.PositionsToS16(stream, Vector3(-1, -2, 0), Vector3(1, 2, 0), target, offset); break;
            case 8: buffer.BytesToFloats(stream, target, offset); break;
            case 9: buffer.CopyWords(stream, target, offset); break;
            case 10: buffer.ValueTriplesToPairs(stream, target, offset); break;
            case 11: buffer.FloatsToColors(stream, target, offset); break;
            case 12: buffer.TexCoordsToS16(stream, target, offset); break;
            default: buffer.NormalsToS8(stream, target, offset); break;
            }
            target.Unlock();
        });
        return 0;
    }
    if (kind == 5) {
        ReadAndWrite<Z4IndexBuffer>(data + 1, size - 1,
                                    [](Z4IndexBuffer& buffer, MetaStream& stream) { buffer.SerializeIndexData(stream); });
        return 0;
    }
    ReadAndWrite<Z4VertexBuffer>(data + 1, size - 1, [kind](Z4VertexBuffer& buffer, MetaStream& stream) {
        std::vector<float> values;
        // Predicted angles for every vertex the stream can hold.
        std::vector<float> predicted(size_t(std::max(buffer.mNumVerts, 0)) <= 1u << 20
                                         ? size_t(std::max(buffer.mNumVerts, 0)) * 2
                                         : 0);
        switch (kind) {
        case 0: buffer.SerializeData(stream); break;
        case 1: buffer.SerializePositions(stream, &values); break;
        case 2: buffer.SerializeNormals(stream, &values, predicted.size() ? predicted.data() : nullptr); break;
        case 3: buffer.SerializeTexCoords(stream, nullptr); break;
        default: buffer.SerializeWeights(stream); break;
        }
    });
    return 0;
}
