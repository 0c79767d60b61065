// DArray: growth by doubling from 8, copies with their own storage, and the
// assignment that keeps a large enough storage.
#include "core/DArray.h"

#include <gtest/gtest.h>

namespace {

TEST(DArrayTest, GrowthDoublesFromEight)
{
    DArray<int> array;
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.GetData(), nullptr);
    const int kCapacityAfter[] = {8, 8, 8, 8, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(array.Add(i * 10));
        EXPECT_EQ(array.GetCapacity(), kCapacityAfter[i]) << i;
    }
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(array[i], i * 10);
    for (int i = 9; i < 17; ++i)
        array.Add(i);
    EXPECT_EQ(array.GetCapacity(), 32);
    EXPECT_EQ(array.GetSize(), 17);
    EXPECT_EQ(array[8], 80);

    array.Clear();
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.GetData(), nullptr);
}

TEST(DArrayTest, CopyHasItsOwnStorage)
{
    DArray<int> source;
    source.Add(1);
    source.Add(2);
    DArray<int> copy(source);
    EXPECT_EQ(copy.GetSize(), 2);
    EXPECT_EQ(copy.GetCapacity(), 8);
    EXPECT_NE(copy.GetData(), source.GetData());
    source[0] = 99;
    EXPECT_EQ(copy[0], 1);
    EXPECT_EQ(copy[1], 2);

    // An empty source with capacity gives a copy without storage.
    DArray<int> reserved;
    ASSERT_TRUE(reserved.Reserve(4));
    DArray<int> emptyCopy(reserved);
    EXPECT_EQ(emptyCopy.GetSize(), 0);
    EXPECT_EQ(emptyCopy.GetCapacity(), 4);
    EXPECT_EQ(emptyCopy.GetData(), nullptr);
    ASSERT_TRUE(emptyCopy.Add(5));
    EXPECT_EQ(emptyCopy[0], 5);
}

TEST(DArrayTest, AssignmentKeepsALargeEnoughStorage)
{
    DArray<int> small;
    ASSERT_TRUE(small.Reserve(4));
    small.Add(7);
    DArray<int> large;
    for (int i = 0; i < 5; ++i)
        large.Add(i);
    int* kept = large.GetData();

    large = small;
    EXPECT_EQ(large.GetData(), kept);
    EXPECT_EQ(large.GetCapacity(), 8);
    EXPECT_EQ(large.GetSize(), 1);
    EXPECT_EQ(large[0], 7);

    // A target smaller than the source takes a new storage of the source's capacity.
    DArray<int> target;
    target.Add(1);
    DArray<int> big;
    ASSERT_TRUE(big.Reserve(32));
    for (int i = 0; i < 20; ++i)
        big.Add(i);
    target = big;
    EXPECT_EQ(target.GetCapacity(), 32);
    EXPECT_EQ(target.GetSize(), 20);
    EXPECT_NE(target.GetData(), big.GetData());
    EXPECT_EQ(target[19], 19);

    // A self-assignment on purpose, through a reference so that clang does not flag it.
    const DArray<int>& same = target;
    target = same;
    EXPECT_EQ(target.GetSize(), 20);
    EXPECT_EQ(target[19], 19);
}

} // namespace
