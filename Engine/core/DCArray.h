// DCArray<T>: the engine's growable array, a ContainerInterface with a size, a
// capacity and one block of element storage on the global heap. Elements are
// values of T: copy-constructed, assigned and destroyed as T.
#pragma once

#include "core/ContainerInterface.h"
#include "core/GlobalHeap.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <class T>
class DCArray : public ContainerInterface {
    static_assert(alignof(T) <= alignof(std::max_align_t), "global heap blocks are not aligned for T");

public:
    DCArray() = default;

    // Same size and capacity as the source (a negative capacity counts as 0).
    DCArray(const DCArray& other) : DCArray(other, other.mCapacity) {}

    // The capacity is the larger of the two. The copy is made before anything
    // here is destroyed: the source may live inside one of our elements.
    DCArray& operator=(const DCArray& other)
    {
        if (this != &other) {
            DCArray copy(other, std::max(mCapacity, other.mCapacity));
            std::swap(mSize, copy.mSize);
            std::swap(mCapacity, copy.mCapacity);
            std::swap(mpStorage, copy.mpStorage);
        }
        return *this;
    }

    ~DCArray() override
    {
        DestroyRange(mpStorage, mSize);
        mSize = 0;
        GlobalHeap::Free(mpStorage);
    }

    MetaClassDescription* GetContainerDataClassDescription() const override { return GetMetaClassDescription<T>(); }
    int GetSize() const override { return mSize; }
    String GetElementName(int index) const override { return String(index); }

    void* GetElement(int index) override
    {
        if (index < 0 || index >= mSize) {
            LogIndexOutOfRange("DCArray::GetElement", index);
            return nullptr;
        }
        return mpStorage + index;
    }

    // Reallocates to capacity + delta, then holds delta elements: kept ones
    // first, default-constructed ones after (never more than the capacity).
    // Delta 0 empties the array and keeps the storage.
    void Resize(int delta) override
    {
        if (delta == 0) {
            ClearElements();
            return;
        }
        int64_t capacity = std::clamp<int64_t>(int64_t(mCapacity) + delta, 0, INT_MAX);
        if (!Reallocate(static_cast<int>(capacity)))
            return;
        int size = std::clamp(delta, 0, mCapacity);
        if (size < mSize) {
            DestroyRange(mpStorage + size, mSize - size);
        } else {
            for (int i = mSize; i < size; ++i)
                ContainerElement<T>::ConstructAt(mpStorage + i, nullptr);
        }
        mSize = size;
    }

    void ClearElements() override
    {
        DestroyRange(mpStorage, mSize);
        mSize = 0;
    }

    // An index at or past the last position removes the last element; a
    // negative one is refused.
    void RemoveElement(int index) override
    {
        if (mSize == 0)
            return;
        if (index < 0) {
            LogIndexOutOfRange("DCArray::RemoveElement", index);
            return;
        }
        if (index < mSize - 1)
            std::copy(mpStorage + index + 1, mpStorage + mSize, mpStorage + index);
        mpStorage[mSize - 1].~T();
        --mSize;
    }

    // index in [0, size]; size appends.
    void AddElement(int index, const void* key, const void* value, MetaClassDescription* valueType) override
    {
        if (index < 0 || index > mSize) {
            LogIndexOutOfRange("DCArray::AddElement", index);
            return;
        }
        // Growing or shifting would move the value under our feet.
        if (IsInStorage(value)) {
            T copy = ContainerElement<T>::Make(value);
            AddElement(index, key, &copy, valueType);
            return;
        }
        if (!GrowIfFull())
            return;
        ContainerElement<T>::ConstructAt(mpStorage + mSize, nullptr);
        ++mSize;
        if (index < mSize - 1)
            std::copy_backward(mpStorage + index, mpStorage + mSize - 1, mpStorage + mSize);
        ContainerElement<T>::Assign(mpStorage[index], value);
    }

    void SetElement(int index, const void* key, const void* value, MetaClassDescription* valueType) override
    {
        if (index < 0 || index >= mSize) {
            LogIndexOutOfRange("DCArray::SetElement", index);
            return;
        }
        ContainerElement<T>::Assign(mpStorage[index], value);
    }

    int GetCapacity() const { return mCapacity; }
    T* GetData() { return mpStorage; }
    const T* GetData() const { return mpStorage; }

    // Engine code indexing its own arrays; indices from scripts and files go
    // through the checked interface operations above.
    T& operator[](int index)
    {
        assert(index >= 0 && index < mSize);
        return mpStorage[index];
    }
    const T& operator[](int index) const
    {
        assert(index >= 0 && index < mSize);
        return mpStorage[index];
    }

    T* begin() { return mpStorage; }
    T* end() { return mpStorage + mSize; }
    const T* begin() const { return mpStorage; }
    const T* end() const { return mpStorage + mSize; }

    // Appends a copy; false (array unchanged) when the storage cannot grow.
    bool Add(const T& value)
    {
        if (mSize == mCapacity)
            return AddGrowing(value);
        ContainerElement<T>::ConstructAt(mpStorage + mSize, &value);
        ++mSize;
        return true;
    }

    // Moves the storage to one of the given capacity, keeping the first
    // min(size, capacity) elements. False (array unchanged) when the heap gives
    // no storage.
    bool Reallocate(int capacity)
    {
        capacity = std::max(capacity, 0);
        T* storage = nullptr;
        if (capacity > 0) {
            storage = AllocateStorage(capacity);
            if (!storage) {
                LogAllocationFailed("DCArray", capacity);
                return false;
            }
        }
        int kept = std::min(mSize, capacity);
        CopyConstruct(storage, mpStorage, kept);
        DestroyRange(mpStorage, mSize);
        GlobalHeap::Free(mpStorage);
        mpStorage = storage;
        mSize = kept;
        mCapacity = capacity;
        return true;
    }

private:
    // A copy of the source's elements in storage for the given capacity.
    DCArray(const DCArray& other, int capacity)
    {
        capacity = std::max(capacity, 0);
        if (capacity == 0)
            return;
        mpStorage = AllocateStorage(capacity);
        if (!mpStorage) {
            LogAllocationFailed("DCArray", capacity);
            return;
        }
        mCapacity = capacity;
        CopyConstruct(mpStorage, other.mpStorage, other.mSize);
        mSize = other.mSize;
    }

    // Its description lists mSize and mCapacity as members.
    template <class U>
    friend struct MetaClassDescriptionBuilder;

    // The value may be one of the elements that the reallocation moves.
    bool AddGrowing(const T& value)
    {
        T copy(value);
        if (!GrowIfFull())
            return false;
        ContainerElement<T>::ConstructAt(mpStorage + mSize, &copy);
        ++mSize;
        return true;
    }

    // Capacity grows by max(capacity, 4): 0, 4, 8, 16, 32 ...
    bool GrowIfFull()
    {
        if (mSize < mCapacity)
            return true;
        int step = std::max(mCapacity, 4);
        if (mCapacity > INT_MAX - step) {
            LogAllocationFailed("DCArray", mCapacity);
            return false;
        }
        return Reallocate(mCapacity + step);
    }

    bool IsInStorage(const void* p) const
    {
        auto address = reinterpret_cast<uintptr_t>(p);
        auto first = reinterpret_cast<uintptr_t>(mpStorage);
        return mpStorage && address >= first && address < first + size_t(mCapacity) * sizeof(T);
    }

    static T* AllocateStorage(int capacity) { return static_cast<T*>(GlobalHeap::Alloc(size_t(capacity) * sizeof(T))); }

    static void CopyConstruct(T* to, const T* from, int count)
    {
        if (count <= 0)
            return;
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(static_cast<void*>(to), from, size_t(count) * sizeof(T));
        } else {
            for (int i = 0; i < count; ++i)
                ContainerElement<T>::ConstructAt(to + i, from + i);
        }
    }

    static void DestroyRange(T* first, int count)
    {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (int i = 0; i < count; ++i)
                first[i].~T();
        }
    }

    int mSize = 0;
    int mCapacity = 0;
    T* mpStorage = nullptr;
};
