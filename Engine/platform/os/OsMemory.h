// Memory facts the engine asks of the operating system.
#pragma once

#include <cstddef>
#include <cstdint>

// The C runtime's usable size of a malloc block, declared here rather than
// through its header: the global heap asks on every allocation and free.
extern "C" size_t malloc_usable_size(void* block) noexcept;

namespace OS {

// Total physical memory of the machine in bytes.
uint64_t GetPhysicalMemorySize();

// Usable size of a block from the C runtime's malloc (0 for null).
inline size_t GetUsableBlockSize(const void* block)
{
    return block ? malloc_usable_size(const_cast<void*>(block)) : 0;
}

} // namespace OS
