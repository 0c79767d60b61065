// The fraction at which a segment (start, start + offset) enters a box.
#include "core/BoundingBox.h"

#include <gtest/gtest.h>

namespace {

TEST(BoxSegmentEntry, FractionTable)
{
    const BoundingBox unit{{0, 0, 0}, {1, 1, 1}};
    // A start outside with the end inside reports 1, not the crossing: from x = -1 with offset 1.5
    // the face x = 0 is met at 2/3, yet that row expects 1. The corner row overlaps the box on
    // each axis but at different times: y passes 1 at 0.375, while x only comes down to 1 at 0.5.
    struct Case {
        const char* mWhat;
        Vector3 mStart;
        Vector3 mOffset;
        bool mHit;
        float mFraction;
    } cases[] = {
        {"start inside", {0.5f, 0.5f, 0.5f}, {5, 0, 0}, true, 0},
        {"start on a face", {1, 0.5f, 0.5f}, {5, 0, 0}, true, 0},
        {"only the end inside", {-1, 0.5f, 0.5f}, {1.5f, 0, 0}, true, 1},
        {"through along x", {-1, 0.5f, 0.5f}, {3, 0, 0}, true, 1.0f / 3.0f},
        {"through backwards", {2, 0.5f, 0.5f}, {-3, 0, 0}, true, 1.0f / 3.0f},
        {"through +y slanted", {0.5f, 3, 0.5f}, {0.2f, -6, 0}, true, 1.0f / 3.0f},
        {"through a z face", {0.25f, 0.75f, -2}, {0, 0, 4}, true, 0.5f},
        {"both beyond +y", {5, 5, 0.5f}, {-10, 0, 0}, false, 0},
        {"beside a corner", {3, -0.5f, 0.5f}, {-4, 4, 0}, false, 0},
        {"short of the box", {-3, 0.5f, 0.5f}, {2, 0, 0}, false, 0},
        {"away from the box", {2, 0.5f, 0.5f}, {3, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        // No hit can give -7, so finding it afterwards shows that a miss leaves the output
        // unwritten.
        float t = -7.0f;
        EXPECT_EQ(unit.GetSegmentEntry(c.mStart, c.mOffset, t), c.mHit) << c.mWhat;
        if (c.mHit)
            EXPECT_NEAR(t, c.mFraction, 1e-6f) << c.mWhat;
        else
            EXPECT_EQ(t, -7.0f) << c.mWhat;
    }
}

} // namespace
