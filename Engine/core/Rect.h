// Rect: an integer rectangle, as the preference files store it (the window
// position among them). Reflected in the member order left, right, top,
// bottom.
#pragma once

#include <cstdint>

class Rect {
public:
    int32_t mLeft = 0;
    int32_t mRight = 0;
    int32_t mTop = 0;
    int32_t mBottom = 0;

    Rect() = default;
    Rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
        : mLeft(left), mRight(right), mTop(top), mBottom(bottom)
    {
    }

    int32_t GetWidth() const { return mRight - mLeft; }
    int32_t GetHeight() const { return mBottom - mTop; }
    bool operator==(const Rect& other) const = default;
};
