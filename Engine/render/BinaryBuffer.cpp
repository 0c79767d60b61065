/*
 * Owns a run of bytes on the global heap and moves it to and from a meta stream. Copying and
 * loading both take their memory through SetData, which frees the old block through Clear before
 * it allocates, so a failed allocation leaves the buffer empty instead of half changed. On
 * loading, the stored count is checked against the stream before memory is taken.
 */
#include "render/BinaryBuffer.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/GlobalHeap.h"
#include "meta/MetaStream.h"

#include <cstring>

BinaryBuffer::BinaryBuffer(const BinaryBuffer& other)
{
    SetData(other.mpData, other.mDataSize);
}

BinaryBuffer& BinaryBuffer::operator=(const BinaryBuffer& other)
{
    // SetData frees the old block first, so a self-assignment would copy from memory already given
    // back.
    if (this != &other)
        SetData(other.mpData, other.mDataSize);
    return *this;
}

void BinaryBuffer::Clear()
{
    GlobalHeap::Free(mpData);
    mpData = nullptr;
    mDataSize = 0;
}

bool BinaryBuffer::SetData(const void* data, int32_t size)
{
    Clear();
    if (size <= 0)
        return true;
    mpData = static_cast<uint8_t*>(GlobalHeap::Alloc(size_t(size)));
    if (mpData == nullptr)
        return false;
    // Null data asks for zeroed bytes; the loader uses that to get a block it then reads straight
    // into.
    if (data != nullptr)
        std::memcpy(mpData, data, size_t(size));
    else
        std::memset(mpData, 0, size_t(size));
    mDataSize = size;
    return true;
}

MetaOpResult BinaryBuffer::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    BinaryBuffer& buffer = *static_cast<BinaryBuffer*>(object);
    if (stream->GetMode() == eMetaStream_Write) {
        // A null pointer or a negative size is written as 0, so the count matches the bytes that
        // follow.
        const int32_t size = buffer.mpData != nullptr && buffer.mDataSize > 0 ? buffer.mDataSize : 0;
        stream->WriteBytes(&size, 4);
        if (size > 0)
            stream->WriteBytes(buffer.mpData, size);
        return stream->IsFailed() ? eMetaOpFail : eMetaOpSuccess;
    }
    buffer.Clear();
    int32_t size = 0;
    if (stream->ReadBytes(&size, 4) != 4)
        return eMetaOpFail;
    // A size from a damaged file must not allocate more than the file holds.
    if (size < 0 || int64_t(size) > stream->BytesLeft()) {
        ConsoleLog(0) << "(\"" << ShownPath(stream->GetFileName()) << "\") BinaryBuffer: " << size
                      << " bytes do not fit in the stream\n";
        stream->SetFailed();
        return eMetaOpFail;
    }
    if (size == 0)
        return eMetaOpSuccess;
    if (!buffer.SetData(nullptr, size)) {
        stream->SetFailed();
        return eMetaOpFail;
    }
    if (stream->ReadBytes(buffer.mpData, size) != size) {
        // A short read drops the block, so no partly filled data stays behind.
        buffer.Clear();
        return eMetaOpFail;
    }
    return eMetaOpSuccess;
}
