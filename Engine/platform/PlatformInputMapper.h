// PlatformInputMapper: the built-in table that turns controller button codes
// into the generic codes mappers listen to, the names of every input code,
// and the PC key tables between virtual-key codes and input codes. Held
// through Ptr<PlatformInputMapper>, which deletes it with its last reference.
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

    // Builds the global table, letting go of any earlier one.
    static void Initialize();
    static void Shutdown();
    // May be null (before Initialize).
    static Ptr<PlatformInputMapper> Get();

    // The console button name of a platform code, " - UNKNOWN - " otherwise.
    static String GetButtonName(int32_t code);
    // The display name of an input code followed by the console buttons that
    // produce it.
    static String GetKeyName(int32_t code);
    // Every platform code of the table that maps to the input code, in table
    // order.
    static DCArray<int32_t> GetPlatformCodes(int32_t inputCode);

    // The PC key tables; 0 where a value has no counterpart.
    static int32_t VirtualKeyToInputCode(int32_t virtualKey);
    static int32_t InputCodeToVirtualKey(int32_t code);

    int32_t mRefCount = 0;
    String mName;
    DCArray<EventMapping> mEventMappings;
};

template <>
struct PtrRefCountTraits<PlatformInputMapper> {
    static constexpr PtrRefCountKind kKind = ePtrRefCountCountingWithRelease;
};
