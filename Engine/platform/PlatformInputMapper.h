// PlatformInputMapper: the built-in table that turns controller button codes
// into the generic codes mappers listen to. Held through Ptr<PlatformInputMapper>,
// which deletes it with its last reference.
#pragma once

#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"

#include <cstdint>

class PlatformInputMapper {
public:
    struct EventMapping {
        int32_t mPlatformInputCode = 0;
        int32_t mInputCode = 0;
    };

    PlatformInputMapper() = default;
    PlatformInputMapper(const PlatformInputMapper&) = delete;
    PlatformInputMapper& operator=(const PlatformInputMapper&) = delete;
    ~PlatformInputMapper() = default;

    // The new count.
    int ModifyRefCount(int delta) { return mRefCount += delta; }
    int GetRefCount() const { return mRefCount; }

    int32_t mRefCount = 0;
    String mName;
    DCArray<EventMapping> mEventMappings;
};

template <>
struct PtrRefCountTraits<PlatformInputMapper> {
    static constexpr PtrRefCountKind kKind = ePtrRefCountCountingWithRelease;
};
