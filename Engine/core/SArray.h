// SArray<T,N>: N elements stored inline, with no count.
#pragma once

#include <cstddef>

// Wraps a fixed array so that it can be copied whole, indexed and used in range-based for loops;
// elements start value-initialised, and indices are not checked against N.
template <class T, int N>
struct SArray {
    static_assert(N > 0, "an SArray holds at least one element");

    T mData[N] = {};

    T& operator[](int index) { return mData[index]; }
    const T& operator[](int index) const { return mData[index]; }
    static constexpr int GetSize() { return N; }
    T* begin() { return mData; }
    T* end() { return mData + N; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + N; }
};
