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
        // Its right edge lies past 32 bits, its bottom on the screen.
        {"a place whose right edge passes 32 bits", 640, 360, screen, true, 2147483600, 100, Rect(80, 120, 720, 480)},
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

// The screen a stored place opens on, over two screens side by side: the
// second at the right of the first, with a panel at its top, or at its left
// (left of the origin), or above it. The place is then kept there.
TEST(WindowPlacementTest, TheStoredPlaceChoosesItsScreen)
{
    const Rect first(0, 0, 1920, 1040); // a panel at the bottom
    const struct {
        const char* mWhat;
        Rect mSecond;
        int32_t mLeft, mTop;
        int32_t mExpected; // -1: neither
    } cases[] = {
        {"on the first screen", Rect(1920, 32, 3200, 1024), 20, 124, 0},
        {"on the second screen", Rect(1920, 32, 3200, 1024), 2200, 300, 1},
        {"the second screen's top corner", Rect(1920, 32, 3200, 1024), 1920, 32, 1},
        {"under the second screen's panel: most of it on the second", Rect(1920, 32, 3200, 1024), 2200, 0, 1},
        {"across both, most on the first", Rect(1920, 32, 3200, 1024), 1500, 300, 0},
        {"across both, most on the second", Rect(1920, 32, 3200, 1024), 1800, 300, 1},
        {"a second screen left of the first", Rect(-1280, 0, 0, 1024), -1000, 200, 1},
        {"a second screen above the first", Rect(0, -1080, 1920, 0), 300, -800, 1},
        {"off both screens", Rect(1920, 32, 3200, 1024), 5000, 300, -1},
        {"past 32 bits", Rect(1920, 32, 3200, 1024), 2147483600, 300, -1},
    };
    for (const auto& c : cases) {
        const Rect areas[] = {first, c.mSecond};
        const int32_t chosen = WindowPlacement::ChooseArea(areas, 2, 800, 450, c.mLeft, c.mTop);
        EXPECT_EQ(chosen, c.mExpected) << c.mWhat;
        if (chosen < 0 || chosen != c.mExpected)
            continue;
        // On the screen that holds all of it, the stored place stays.
        const Rect placed = WindowPlacement::Place(800, 450, areas[chosen], c.mLeft, c.mTop);
        const Rect& area = areas[chosen];
        const bool whole = c.mLeft >= area.mLeft && c.mTop >= area.mTop && c.mLeft + 800 <= area.mRight &&
                           c.mTop + 450 <= area.mBottom;
        if (whole)
            EXPECT_EQ(placed, Rect(c.mLeft, c.mTop, c.mLeft + 800, c.mTop + 450)) << c.mWhat;
        else
            EXPECT_TRUE(placed.mLeft >= area.mLeft && placed.mRight <= area.mRight && placed.mTop >= area.mTop &&
                        placed.mBottom <= area.mBottom)
                << c.mWhat;
    }
}

} // namespace
