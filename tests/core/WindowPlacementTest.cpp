// Window placement: a window never reaches past the usable area of its
// screen; it keeps an asked-for place only where it lies wholly on the area.
#include "core/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    const char* mWhat;
    int32_t mWidth, mHeight;
    Rect mArea;
    bool mbAsked;
    int32_t mLeft, mTop;
    Rect mExpected;
};

TEST(WindowPlacementTest, WindowLiesOnTheArea)
{
    const Rect screen(0, 0, 800, 600);
    // An area that does not start at the origin: a panel above and at the left.
    const Rect panelled(64, 32, 1280, 720);
    const PlacementCase cases[] = {
        {"the launcher on 800x600", 1020, 760, screen, false, 0, 0, Rect(0, 0, 800, 600)},
        {"a window that fits is centred", 640, 360, screen, false, 0, 0, Rect(80, 120, 720, 480)},
        {"the stored place that overhangs the right edge", 800, 450, screen, true, 20, 124, Rect(0, 75, 800, 525)},
        {"a stored place wholly on the screen stays", 800, 450, Rect(0, 0, 1280, 720), true, 20, 124,
         Rect(20, 124, 820, 574)},
        {"only one side too long", 80000, 450, screen, false, 0, 0, Rect(0, 75, 800, 525)},
        {"a place left of the area", 640, 360, panelled, true, 10, 40, Rect(352, 196, 992, 556)},
        {"a place far out", 640, 360, screen, true, 2147483000, 2147483000, Rect(80, 120, 720, 480)},
        {"a place on the area's edge", 640, 360, panelled, true, 640, 360, Rect(640, 360, 1280, 720)},
        {"no size", -5, 0, screen, false, 0, 0, Rect(400, 300, 400, 300)},
    };
    for (const PlacementCase& c : cases) {
        const Rect placed = c.mbAsked ? WindowPlacement::Place(c.mWidth, c.mHeight, c.mArea, c.mLeft, c.mTop)
                                      : WindowPlacement::Place(c.mWidth, c.mHeight, c.mArea);
        EXPECT_EQ(placed, c.mExpected) << c.mWhat << ": " << placed.mLeft << "," << placed.mTop << " "
                                       << placed.GetWidth() << "x" << placed.GetHeight();
    }
}

} // namespace
