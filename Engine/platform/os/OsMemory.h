// Memory facts the engine asks of the operating system.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The C runtime's usable size of a malloc block, declared here rather than
// through its header: the global heap asks on every allocation and free.
extern "C" size_t malloc_usable_size(void* block) noexcept;

namespace OS {

// Total physical memory of the machine in bytes.
uint64_t GetPhysicalMemorySize();

// True once the process is known to allocate through the GNU C library's own
// malloc, whose chunk header (the word before a block) holds the chunk size.
// Reading it spares a call into the library and a read of the next chunk's
// header on every allocation and free.
extern constinit std::atomic<bool> gMallocHeaderReadable;

// Decides gMallocHeaderReadable once: only when malloc and free are the C
// library's own (not replaced by a preloaded or sanitizer allocator) and the
// header agrees with malloc_usable_size on sample blocks.
void CheckMallocHeader();

// The usable size the GNU C library's chunk header gives a live block: the
// chunk size (flag bits 0-2 cleared) less its two-word header, plus the first
// word of the next chunk's header, which a live chunk lends to its block
// unless it is mmapped (bit 1) and has no next chunk.
inline size_t UsableSizeFromMallocHeader(const void* block)
{
    const size_t header = *reinterpret_cast<const size_t*>(reinterpret_cast<uintptr_t>(block) - sizeof(size_t));
    return (header & ~size_t(7)) - sizeof(size_t) - (header & 2) * (sizeof(size_t) / 2);
}

// A malloc block whose address is a multiple of alignment (a power of two),
// freed with free; null when there is no room.
void* AllocAligned(size_t size, size_t alignment);

// Usable size of a block from the C runtime's malloc (0 for null).
inline size_t GetUsableBlockSize(const void* block)
{
    if (!block)
        return 0;
    if (gMallocHeaderReadable.load(std::memory_order_relaxed))
        return UsableSizeFromMallocHeader(block);
    return malloc_usable_size(const_cast<void*>(block));
}

} // namespace OS
