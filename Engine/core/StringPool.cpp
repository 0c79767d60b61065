#include "core/StringPool.h"

#include "core/GlobalHeap.h"
#include "platform/os/CriticalSection.h"
#include "platform/rangeheap/RangeHeap.h"

#include <new>

namespace {

// Constant-initialised, and never destroyed: strings in global objects are
// built before main and freed after this file's statics would be destroyed,
// so the lock and the region stay alive until the process is gone. The region
// stays reachable through sRegion, so leak checkers do not report it.
constinit char* sRegion = nullptr;
constinit RangeHeap* sPool = nullptr;
constinit size_t sBytesInUse = 0;

alignas(CriticalSection) constinit unsigned char sLockStorage[sizeof(CriticalSection)] = {};

CriticalSection& Lock()
{
    // A function-local static is created once even when two threads race to
    // the first string allocation.
    static CriticalSection* const sLock = new (sLockStorage) CriticalSection(4000);
    return *sLock;
}

bool InRegion(const void* pointer)
{
    const char* p = static_cast<const char*>(pointer);
    return sRegion != nullptr && p >= sRegion && p < sRegion + StringPool::kRegionSize;
}

void CreateRegion()
{
    char* region = static_cast<char*>(GlobalHeap::Alloc(StringPool::kRegionSize));
    if (region == nullptr)
        return;
    RangeHeap* pool = RangeHeap::Create(region, StringPool::kRegionSize);
    if (pool == nullptr) {
        GlobalHeap::Free(region);
        return;
    }
    sRegion = region;
    sPool = pool;
}

} // namespace

void* StringPool::Alloc(size_t bytes)
{
    CriticalSectionLock lock(Lock());
    if (sRegion == nullptr)
        CreateRegion();
    if (sPool != nullptr) {
        if (void* p = sPool->Alloc(bytes)) {
            sBytesInUse += RangeHeap::BlockSize(p);
            return p;
        }
    }
    return GlobalHeap::Alloc(bytes);
}

void StringPool::Free(void* pointer, size_t /*count*/)
{
    if (pointer == nullptr)
        return;
    CriticalSectionLock lock(Lock());
    if (InRegion(pointer)) {
        sBytesInUse -= RangeHeap::BlockSize(pointer);
        sPool->Free(pointer);
    } else {
        GlobalHeap::Free(pointer);
    }
}

void StringPool::Release()
{
    CriticalSectionLock lock(Lock());
    if (sRegion == nullptr)
        return;
    sPool->Destroy();
    GlobalHeap::Free(sRegion);
    sPool = nullptr;
    sRegion = nullptr;
    sBytesInUse = 0;
}

size_t StringPool::GetBytesInUse()
{
    CriticalSectionLock lock(Lock());
    return sBytesInUse;
}

bool StringPool::Contains(const void* pointer)
{
    CriticalSectionLock lock(Lock());
    return InRegion(pointer);
}
