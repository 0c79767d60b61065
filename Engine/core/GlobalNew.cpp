// Engine-wide operator new and delete go through the global heap, so every
// allocation is counted against the budget. A file of its own: when the
// engine's libraries are shared, these must be linked into each executable,
// or the sanitizer runtime's operators there would be found first. The heap's
// plain path is inline here: no call between operator new and malloc.
#include "core/GlobalHeap.h"
#include "core/GlobalHeapPlain.h"

#include <new>

void* operator new(size_t size) { return GlobalHeapPlain::NewBlock(size); }
void* operator new[](size_t size) { return GlobalHeapPlain::NewBlock(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try { return GlobalHeapPlain::NewBlock(size); } catch (...) { return nullptr; }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try { return GlobalHeapPlain::NewBlock(size); } catch (...) { return nullptr; }
}
void* operator new(size_t size, std::align_val_t align) { return GlobalHeap::NewAlignedBlock(size, static_cast<size_t>(align)); }
void* operator new[](size_t size, std::align_val_t align) { return GlobalHeap::NewAlignedBlock(size, static_cast<size_t>(align)); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    try { return GlobalHeap::NewAlignedBlock(size, static_cast<size_t>(align)); } catch (...) { return nullptr; }
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    try { return GlobalHeap::NewAlignedBlock(size, static_cast<size_t>(align)); } catch (...) { return nullptr; }
}

void operator delete(void* p) noexcept { GlobalHeapPlain::Free(p); }
void operator delete[](void* p) noexcept { GlobalHeapPlain::Free(p); }
void operator delete(void* p, size_t) noexcept { GlobalHeapPlain::Free(p); }
void operator delete[](void* p, size_t) noexcept { GlobalHeapPlain::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { GlobalHeapPlain::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { GlobalHeapPlain::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { GlobalHeapPlain::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { GlobalHeapPlain::Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { GlobalHeapPlain::Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { GlobalHeapPlain::Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { GlobalHeapPlain::Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { GlobalHeapPlain::Free(p); }
