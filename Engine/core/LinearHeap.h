// An arena of growable pages. Allocation bumps an offset in the current page;
// Reset rewinds every page at once. Objects that need their destructor run are
// kept in wrappers that the arena destroys, newest first, when it is emptied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

class LinearHeap {
public:
    // A page is one global-heap block: this header, then its data.
    static constexpr size_t kPageHeaderSize = 32;

    class ObjWrapperBase {
    public:
        virtual ~ObjWrapperBase() = default;
        ObjWrapperBase* mpNext = nullptr;
    };

    template <class T>
    class ObjWrapper : public ObjWrapperBase {
    public:
        template <class... A>
        explicit ObjWrapper(A&&... args) : mObject(std::forward<A>(args)...)
        {
        }
        T mObject;
    };

    constexpr LinearHeap() = default;
    explicit constexpr LinearHeap(uint32_t minPageSize) : mMinPageSize(minPageSize) {}
    ~LinearHeap();

    LinearHeap(const LinearHeap&) = delete;
    LinearHeap& operator=(const LinearHeap&) = delete;

    // alignment 0 or 1: none. A request that does not fit the rest of the
    // current page moves on to the next page; a page passed over stays unused
    // until Reset. Null only when the global heap gives nothing.
    void* Alloc(size_t size, size_t alignment);

    // count zeroed elements.
    template <class T>
    T* AllocArray(size_t count)
    {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                      "only zero-filled plain data");
        if (count > SIZE_MAX / sizeof(T))
            return nullptr;
        void* p = Alloc(count * sizeof(T), alignof(T));
        if (p)
            std::memset(p, 0, count * sizeof(T));
        return static_cast<T*>(p);
    }

    // An object valid until Reset, DestroyObjects or the arena's end. One
    // with a destructor is wrapped so that the arena runs it.
    template <class T, class... A>
    T* New(A&&... args)
    {
        if constexpr (std::is_trivially_destructible_v<T>) {
            void* p = Alloc(sizeof(T), alignof(T));
            return p ? new (p) T(std::forward<A>(args)...) : nullptr;
        } else {
            void* p = Alloc(sizeof(ObjWrapper<T>), alignof(ObjWrapper<T>));
            if (!p)
                return nullptr;
            auto* wrapper = new (p) ObjWrapper<T>(std::forward<A>(args)...);
            wrapper->mpNext = mpObjects;
            mpObjects = wrapper;
            ++mObjectCount;
            return &wrapper->mObject;
        }
    }

    // Destroys the wrapped objects and rewinds every page; the pages stay.
    void Reset();
    // Destroys the wrapped objects only.
    void DestroyObjects();

    uint32_t GetPageCount() const { return mPageCount; }
    size_t GetTotalPageBytes() const { return mTotalPageBytes; }
    uint32_t GetObjectCount() const { return mObjectCount; }
    uint32_t GetMinPageSize() const { return mMinPageSize; }

private:
    struct Page;

    Page* NewPage(size_t capacity);
    static size_t AlignedOffset(const Page* page, size_t alignment);

    Page* mpFirstPage = nullptr;
    Page* mpCurrentPage = nullptr;
    ObjWrapperBase* mpObjects = nullptr;
    uint32_t mObjectCount = 0;
    uint32_t mPageCount = 0;
    size_t mTotalPageBytes = 0;
    uint32_t mMinPageSize = 0;
};

// Render instances and passes of one rendered frame; reset at its end.
LinearHeap& GetRenderFrameArena();
// Arrays the reflection system builds for meta class descriptions.
LinearHeap& GetReflectionArena();
// Scratch space while a mesh's vertex data is read.
LinearHeap& GetMeshScratchArena();
