#include "platform/os/OsMemory.h"

#include <malloc.h>
#include <unistd.h>

namespace OS {

uint64_t GetPhysicalMemorySize()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

size_t GetUsableBlockSize(const void* block)
{
    return block ? malloc_usable_size(const_cast<void*>(block)) : 0;
}

} // namespace OS
