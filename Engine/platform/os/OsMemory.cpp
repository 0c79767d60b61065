/*
 * Reads the machine's memory size, hands out aligned blocks and decides whether block sizes may be
 * read straight from malloc's chunk header. That flag starts false and turns true only after each
 * test in CheckMallocHeader passes, so GetUsableBlockSize calls malloc_usable_size until then.
 */
#include "platform/os/OsMemory.h"

#include <cstdlib>
#include <unistd.h>

#if defined(__GLIBC__)
extern "C" void* __libc_malloc(size_t size) noexcept;
extern "C" void __libc_free(void* block) noexcept;
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_FOREIGN_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define ENGINE_FOREIGN_MALLOC 1
#endif
#endif

namespace OS {

constinit std::atomic<bool> gMallocHeaderReadable{false};

uint64_t GetPhysicalMemorySize()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

void CheckMallocHeader()
{
#if defined(__GLIBC__) && !defined(ENGINE_FOREIGN_MALLOC)
    if (gMallocHeaderReadable.load(std::memory_order_relaxed))
        return;
    // A replaced malloc has its own block layout: the word before a block
    // may not be a size, or not even be readable.
    using MallocFn = void* (*)(size_t);
    using FreeFn = void (*)(void*);
    // Volatile makes the comparison use the addresses bound at run time, rather than one the
    // compiler may settle in advance.
    volatile MallocFn mallocFn = &std::malloc;
    volatile FreeFn freeFn = &std::free;
    if (mallocFn != &__libc_malloc || freeFn != &__libc_free)
        return;
    // Small, binned and mmapped blocks.
    for (size_t size : {size_t(1), size_t(24), size_t(200), size_t(5000), size_t(1) << 20}) {
        void* block = std::malloc(size);
        if (!block)
            return;
        const bool agrees = UsableSizeFromMallocHeader(block) == malloc_usable_size(block);
        std::free(block);
        if (!agrees)
            return;
    }
    // Relaxed order is enough, as the flag publishes no other data.
    gMallocHeaderReadable.store(true, std::memory_order_relaxed);
#endif
}

void* AllocAligned(size_t size, size_t alignment)
{
    void* block = nullptr;
    // posix_memalign refuses alignments below a pointer's size: 4 becomes 8 on a 64-bit system.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    // A request for 0 bytes asks for 1, so null means failure alone.
    if (posix_memalign(&block, alignment, size > 0 ? size : 1) != 0)
        return nullptr;
    return block;
}

} // namespace OS
