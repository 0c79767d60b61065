/*
 * Fits a window rectangle into a screen area and picks the area it overlaps most. Both Place
 * overloads cut the size to the area first, while ChooseArea compares the size as given.
 */
#include "core/WindowPlacement.h"

#include <algorithm>

namespace WindowPlacement {

namespace {

Rect CentredOnArea(int32_t width, int32_t height, const Rect& area)
{
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    width = std::clamp(width, 0, std::max(0, area.GetWidth()));
    height = std::clamp(height, 0, std::max(0, area.GetHeight()));
    // A width of 800 on an area from 100 to 1700 gives 100 + (1600 - 800) / 2 = 500, so the window
    // spans 500 to 1300.
    const int32_t left = area.mLeft + (area.GetWidth() - width) / 2;
    const int32_t top = area.mTop + (area.GetHeight() - height) / 2;
    return Rect(left, top, left + width, top + height);
}

} // namespace

Rect Place(int32_t width, int32_t height, const Rect& area)
{
    return CentredOnArea(width, height, area);
}

Rect Place(int32_t width, int32_t height, const Rect& area, int32_t left, int32_t top)
{
    // The position is tested with the cut size: a width of 2000 asked for at the left edge of a
    // 1600 wide area stays there, 1600 wide.
    const Rect fitted = CentredOnArea(width, height, area);
    // In 64 bits: a stored position may be anything.
    const int64_t right = int64_t(left) + fitted.GetWidth();
    const int64_t bottom = int64_t(top) + fitted.GetHeight();
    if (left >= area.mLeft && top >= area.mTop && right <= area.mRight && bottom <= area.mBottom)
        return Rect(left, top, int32_t(right), int32_t(bottom));
    return fitted;
}

int32_t ChooseArea(const Rect* areas, int32_t count, int32_t width, int32_t height, int32_t left, int32_t top)
{
    // In 64 bits, as above.
    const int64_t right = int64_t(left) + std::max(width, 0);
    const int64_t bottom = int64_t(top) + std::max(height, 0);
    int32_t best = -1;
    int64_t bestShared = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Rect& area = areas[i];
        if (left >= area.mLeft && top >= area.mTop && right <= area.mRight && bottom <= area.mBottom)
            return i;
        const int64_t sharedWidth = std::min<int64_t>(right, area.mRight) - std::max<int64_t>(left, area.mLeft);
        const int64_t sharedHeight = std::min<int64_t>(bottom, area.mBottom) - std::max<int64_t>(top, area.mTop);
        // Both sides must be positive, since two negative ones would multiply to a positive share.
        // The strict comparison leaves a tie with the earlier area.
        if (sharedWidth > 0 && sharedHeight > 0 && sharedWidth * sharedHeight > bestShared) {
            best = i;
            bestShared = sharedWidth * sharedHeight;
        }
    }
    return best;
}

} // namespace WindowPlacement
