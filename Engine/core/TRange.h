// TRange<T>: a closed range, "min" then "max".
#pragma once

template <class T>
struct TRange {
    T min = T();
    T max = T();

    bool Contains(const T& value) const { return !(value < min) && !(max < value); }
};
