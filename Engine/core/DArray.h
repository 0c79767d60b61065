// DArray<T>: a plain growable array of byte-copyable elements (pointers,
// small records), without the ContainerInterface base. Storage comes from the
// global heap and is null while the capacity is 0; growth doubles from 8.
#pragma once

#include "core/Console.h"
#include "core/GlobalHeap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

template <class T>
class DArray {
    static_assert(std::is_trivially_copyable_v<T>, "DArray elements are moved as bytes");

public:
    DArray() = default;

    // Size and capacity of the source (a negative capacity counts as 0), own storage.
    DArray(const DArray& other) : mSize(other.mSize), mCapacity(std::max(other.mCapacity, 0))
    {
        if (mSize > 0) {
            mpStorage = Allocate(mCapacity);
            if (mpStorage == nullptr) {
                mSize = 0;
                mCapacity = 0;
                return;
            }
            std::memcpy(static_cast<void*>(mpStorage), other.mpStorage, sizeof(T) * size_t(mSize));
        }
    }

    // Keeps its own storage when that is at least as large as the source's.
    DArray& operator=(const DArray& other)
    {
        if (this == &other)
            return *this;
        if (mCapacity < other.mCapacity) {
            GlobalHeap::Free(mpStorage);
            mpStorage = nullptr;
        }
        mSize = other.mSize;
        mCapacity = std::max(mCapacity, other.mCapacity);
        if (mpStorage == nullptr && mSize > 0) {
            mpStorage = Allocate(mCapacity);
            if (mpStorage == nullptr) {
                mSize = 0;
                mCapacity = 0;
                return *this;
            }
        }
        if (mSize > 0)
            std::memcpy(static_cast<void*>(mpStorage), other.mpStorage, sizeof(T) * size_t(mSize));
        return *this;
    }

    ~DArray() { Clear(); }

    // Size 0 and no storage.
    void Clear()
    {
        mSize = 0;
        mCapacity = 0;
        GlobalHeap::Free(mpStorage);
        mpStorage = nullptr;
    }

    // One slot more at the end, not initialised; null when the heap gives none.
    T* AddUninitialized()
    {
        if (mSize >= mCapacity && !Reserve(mCapacity > 0 ? mCapacity * 2 : 8))
            return nullptr;
        // A copy of an empty array keeps the capacity but has no storage yet.
        if (mpStorage == nullptr && !Reserve(mCapacity))
            return nullptr;
        return &mpStorage[mSize++];
    }

    bool Add(const T& value)
    {
        T* slot = AddUninitialized();
        if (slot == nullptr)
            return false;
        std::memcpy(static_cast<void*>(slot), &value, sizeof(T));
        return true;
    }

    // Storage of at least capacity elements; the kept elements stay.
    bool Reserve(int capacity)
    {
        capacity = std::max(capacity, mCapacity);
        if (capacity == 0 || (mpStorage != nullptr && capacity == mCapacity))
            return true;
        T* storage = Allocate(capacity);
        if (storage == nullptr)
            return false;
        if (mSize > 0)
            std::memcpy(static_cast<void*>(storage), mpStorage, sizeof(T) * size_t(mSize));
        GlobalHeap::Free(mpStorage);
        mpStorage = storage;
        mCapacity = capacity;
        return true;
    }

    int GetSize() const { return mSize; }
    int GetCapacity() const { return mCapacity; }
    T* GetData() const { return mpStorage; }
    T& operator[](int index) { return mpStorage[index]; }
    const T& operator[](int index) const { return mpStorage[index]; }

    int mSize = 0;
    int mCapacity = 0;

private:
    static T* Allocate(int capacity)
    {
        if (capacity <= 0 || size_t(capacity) > size_t(INT_MAX) / sizeof(T))
            return nullptr;
        T* storage = static_cast<T*>(GlobalHeap::Alloc(sizeof(T) * size_t(capacity)));
        if (storage == nullptr)
            ConsoleLog(1) << "DArray::Allocate: no memory for " << capacity << " elements\n";
        return storage;
    }

    T* mpStorage = nullptr;
};
