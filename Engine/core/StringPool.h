// The allocator behind every String buffer: one 2 MB region from the global
// heap managed as a range heap, so the engine's many short-lived strings do not
// fragment the global heap. Requests the region cannot serve go to the global
// heap. Safe to use from static initialisers and from any thread: each thread
// keeps the small buffers it frees to hand out again without taking the lock,
// and the other threads take the ones it holds beyond its own use in batches.
#pragma once

#include <cstddef>
#include <cstdint>

class StringPool {
public:
    static constexpr size_t kRegionSize = 2 * 1024 * 1024;

    // Never null while the global heap can serve.
    static void* Alloc(size_t bytes);

    // count is ignored; null is ignored.
    static void Free(void* pointer, size_t count);

    // Gives the region back to the global heap; valid only when no buffer from
    // the region is alive and no other thread uses the pool meanwhile. The
    // buffers the threads keep lapse with it. The next Alloc creates the
    // region again.
    static void Release();

    // Usable bytes of the live buffers inside the region (not those that went
    // to the global heap, nor those kept for reuse).
    static size_t GetBytesInUse();

    // The times the calling thread took the pool's lock: its texts' buffers
    // come from its own lists without it.
    static uint32_t GetLocksTakenByThisThread();

    // True when pointer lies inside the region.
    static bool Contains(const void* pointer);
};
