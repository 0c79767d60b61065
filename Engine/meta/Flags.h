// Flags: a 32-bit word of flag bits stored as its one int member "mFlags",
// without a size block.
#pragma once

#include "meta/MetaDescribe.h"

#include <cstdint>

class Flags {
public:
    bool Has(uint32_t bits) const { return (static_cast<uint32_t>(mFlags) & bits) != 0; }
    void Set(uint32_t bits) { mFlags = static_cast<int>(static_cast<uint32_t>(mFlags) | bits); }
    void Clear(uint32_t bits) { mFlags = static_cast<int>(static_cast<uint32_t>(mFlags) & ~bits); }
    uint32_t Get() const { return static_cast<uint32_t>(mFlags); }

    int mFlags = 0;
};

META_CLASS_NAME(Flags);
META_DECLARE_BUILDER_WITH_FLAGS(Flags, eMetaFlag_NotBlocked);
