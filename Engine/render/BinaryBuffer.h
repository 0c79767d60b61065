// Raw bytes with their count, as effect programs and texture extras keep them.
#pragma once

#include "meta/MetaOperation.h"

#include <cstdint>

// Bytes on the global heap with their count. A copy owns its own bytes.
class BinaryBuffer {
public:
    BinaryBuffer() = default;
    BinaryBuffer(const BinaryBuffer& other);
    BinaryBuffer& operator=(const BinaryBuffer& other);
    ~BinaryBuffer() { Clear(); }

    void Clear();
    // False (and empty) when the heap gives nothing.
    bool SetData(const void* data, int32_t size);
    const uint8_t* GetData() const { return mpData; }
    int32_t GetSize() const { return mDataSize; }
    bool IsEmpty() const { return mDataSize <= 0 || mpData == nullptr; }

    // The size as a u32, then the bytes.
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);

    int32_t mDataSize = 0;
    uint8_t* mpData = nullptr;
};
