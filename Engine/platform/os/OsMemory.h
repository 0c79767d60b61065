// Memory facts the engine asks of the operating system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace OS {

// Total physical memory of the machine in bytes.
uint64_t GetPhysicalMemorySize();

// Usable size of a block from the C runtime's malloc (0 for null).
size_t GetUsableBlockSize(const void* block);

} // namespace OS
