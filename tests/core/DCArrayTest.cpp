/*
 * Exercises DCArray directly, both through its own methods and through the index-based interface
 * methods it shares with other containers. Capacities are checked exactly, so a change to the
 * growth or assignment policy shows up here. Elements that count their references reveal a missed
 * or doubled construction or destruction, and readings of GlobalHeap show when storage is taken
 * and returned. Further tests cover a value that lies inside the array being changed, and the
 * unusual meaning of Resize's argument.
 */
#include "core/DCArray.h"
#include "core/GlobalHeap.h"
#include "core/Ptr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Texts(const DCArray<String>& array)
{
    std::vector<std::string> out;
    for (const String& s : array)
        out.push_back(s.c_str());
    return out;
}

// Appends one text at a time, so the capacity follows normal growth: two texts leave 4 and five
// leave 8. Several tests depend on those numbers.
DCArray<String> ArrayOf(std::initializer_list<const char*> texts)
{
    DCArray<String> array;
    for (const char* text : texts)
        array.Add(String(text));
    return array;
}

// Counted through Ptr; the count must always equal the number of live Ptrs.
struct Tracked {
    // Nothing is deleted when the count reaches zero, so a Tracked can live on the stack.
    int ModifyRefCount(int delta) { return mCount += delta; }
    int mCount = 0;
};

// Counts the slots that point at target; null slots are left out, as they hold no reference.
int Holding(const DCArray<Ptr<Tracked>>& array, const Tracked* target)
{
    int n = 0;
    for (const Ptr<Tracked>& p : array)
        n += p == target;
    return n;
}

struct EightBytes {
    float x, y;
};

} // namespace

// Makes Ptr count references to Tracked. It stands outside the unnamed namespace because a
// specialization must be declared in a namespace that encloses its template.
template <>
struct PtrRefCountTraits<Tracked> {
    static constexpr PtrRefCountKind kKind = ePtrRefCountCounting;
};

TEST(DCArray, CapacityGrowsByMaxOfCapacityAndFour)
{
    struct Step {
        int mAppends;
        int mCapacity;
    };
    // A full array grows by its capacity or by 4, whichever is larger: 0, 4, 8, 16, 32, 64. The
    // append counts are running totals on one array, so they must ascend.
    const Step steps[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {33, 64}};

    DCArray<int> array;
    int appended = 0;
    for (const Step& step : steps) {
        while (appended < step.mAppends)
            ASSERT_TRUE(array.Add(appended++));
        EXPECT_EQ(array.GetCapacity(), step.mCapacity) << step.mAppends << " appends";
        EXPECT_EQ(array.GetSize(), step.mAppends);
    }
    for (int i = 0; i < appended; ++i)
        EXPECT_EQ(array[i], i);
}

TEST(DCArray, InterfaceInsertionGrowsLikeAppending)
{
    DCArray<String> array;
    String value("v");
    // Inserting at the front five times passes through capacities 4 and 8, the same as five
    // appends.
    for (int i = 0; i < 5; ++i)
        array.AddElement(0, nullptr, &value, nullptr);
    EXPECT_EQ(array.GetSize(), 5);
    EXPECT_EQ(array.GetCapacity(), 8);
}

// Applies each operation in turn to one array and checks after each that the count still matches
// the live pointers.
TEST(DCArray, ElementLifetimesFollowEveryOperation)
{
    Tracked target;
    Ptr<Tracked> p(&target);
    DCArray<Ptr<Tracked>> array;
    // The 1 stands for p itself. Pointers held by other arrays have to be passed in, as the lambda
    // looks only into array.
    auto check = [&](const char* step, int copiesOutside = 0) {
        EXPECT_EQ(target.mCount, 1 + Holding(array, &target) + copiesOutside) << step;
    };

    for (int i = 0; i < 5; ++i)
        array.Add(p);
    check("appends across a reallocation");
    EXPECT_EQ(Holding(array, &target), 5);

    array.AddElement(2, nullptr, &p, nullptr);
    check("insert");
    array.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(array[0], nullptr);
    check("insert default");
    array.SetElement(1, nullptr, nullptr, nullptr);
    check("set default");
    array.SetElement(0, nullptr, &p, nullptr);
    check("set");
    array.RemoveElement(3);
    check("remove middle");
    // An index past the end removes the last element, so one reference must be released here.
    array.RemoveElement(100);
    check("remove past the end");
    {
        DCArray<Ptr<Tracked>> copy(array);
        check("copy", Holding(copy, &target));
        DCArray<Ptr<Tracked>> assigned;
        assigned = copy;
        // A self-assignment on purpose, through a reference so that clang does not flag it.
        const DCArray<Ptr<Tracked>>& same = assigned;
        // Would fail if assignment destroyed the target's elements before copying from the source,
        // since here they are the same elements.
        assigned = same;
        check("assign", Holding(copy, &target) + Holding(assigned, &target));
    }
    check("copies destroyed");
    // Keeps the first two slots, one holding p and one null, so the count falls to 2.
    array.Resize(2);
    check("resize");
    array.ClearElements();
    check("clear");
    EXPECT_EQ(target.mCount, 1);
    {
        DCArray<Ptr<Tracked>> destroyed;
        for (int i = 0; i < 3; ++i)
            destroyed.Add(p);
        // One for p and three for the array, all three of which the destructor must release.
        EXPECT_EQ(target.mCount, 4);
    }
    EXPECT_EQ(target.mCount, 1);
}

TEST(DCArray, CopyHasTheSourceSizeCapacityAndOwnElements)
{
    DCArray<String> source = ArrayOf({"a", "b", "c", "d", "e"});
    DCArray<String> copy(source);
    EXPECT_EQ(copy.GetSize(), 5);
    EXPECT_EQ(copy.GetCapacity(), source.GetCapacity());
    // Changing and shortening the copy must leave the source untouched, which shows that the
    // elements are not shared.
    copy[0] = "changed";
    copy.RemoveElement(4);
    EXPECT_EQ(Texts(source), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(Texts(copy), (std::vector<std::string>{"changed", "b", "c", "d"}));

    DCArray<String> empty;
    DCArray<String> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetCapacity(), 0);
    EXPECT_EQ(emptyCopy.GetData(), nullptr);

    source = empty;
    EXPECT_EQ(source.GetSize(), 0);
}

// Assignment leaves the larger of the two capacities.
TEST(DCArray, AssignmentKeepsTheLargerCapacity)
{
    DCArray<String> small = ArrayOf({"x", "y"});
    DCArray<String> large = ArrayOf({"a", "b", "c", "d", "e"});
    ASSERT_EQ(small.GetCapacity(), 4);
    ASSERT_EQ(large.GetCapacity(), 8);

    DCArray<String> target = large;
    target = small;
    EXPECT_EQ(Texts(target), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(target.GetCapacity(), 8);

    // Even an empty temporary with no capacity does not make the target give up its storage.
    target = DCArray<String>();
    EXPECT_EQ(target.GetSize(), 0);
    EXPECT_EQ(target.GetCapacity(), 8);

    DCArray<String> grown = small;
    grown = large;
    EXPECT_EQ(Texts(grown), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(grown.GetCapacity(), 8);
    EXPECT_EQ(Texts(large), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

// The value handed in may be one of the array's own elements; growing or
// shifting must not read it after it has moved.
TEST(DCArray, InsertingAnOwnElementIntoAFullArray)
{
    // Four elements fill the capacity of 4, so the insertion must reallocate while the value
    // pointer still refers to the old storage.
    DCArray<String> array = ArrayOf({"first element text", "b", "c", "last element text"});
    ASSERT_EQ(array.GetSize(), array.GetCapacity());
    array.AddElement(0, nullptr, array.GetElement(3), nullptr);
    EXPECT_EQ(Texts(array),
              (std::vector<std::string>{"last element text", "first element text", "b", "c", "last element text"}));

    // The same hazard through Add, which receives a reference to element 0.
    DCArray<String> full = ArrayOf({"first element text", "b", "c", "d"});
    full.Add(full[0]);
    EXPECT_EQ(full[4], "first element text");

    // Three of four slots are used, so nothing is reallocated; the danger is that the shift moves
    // the very element being inserted.
    DCArray<String> shifted = ArrayOf({"a", "b", "c"});
    shifted.AddElement(0, nullptr, shifted.GetElement(0), nullptr);
    EXPECT_EQ(Texts(shifted), (std::vector<std::string>{"a", "a", "b", "c"}));
}

// The argument is added to the capacity and also becomes the new size, with negative results held
// at 0. With three elements in a capacity of 4, a delta of 2 gives capacity 6 and keeps "a" and
// "b"; 6 gives capacity 10 and fills up with three defaults; -2 leaves capacity 2 and no elements.
TEST(DCArray, ResizeReallocatesByDeltaAndHoldsDeltaElements)
{
    struct Case {
        std::initializer_list<const char*> mBefore;
        int mDelta;
        std::vector<std::string> mAfter;
        int mCapacity;
    };
    const Case cases[] = {
        {{}, 5, {"", "", "", "", ""}, 5},
        {{"a", "b", "c"}, 0, {}, 4},
        {{"a", "b", "c"}, 2, {"a", "b"}, 6},
        {{"a", "b", "c"}, 6, {"a", "b", "c", "", "", ""}, 10},
        {{"a", "b", "c"}, -2, {}, 2},
        {{"a", "b", "c"}, -10, {}, 0},
    };
    for (const Case& c : cases) {
        DCArray<String> array = ArrayOf(c.mBefore);
        array.Resize(c.mDelta);
        EXPECT_EQ(Texts(array), c.mAfter) << "delta " << c.mDelta;
        EXPECT_EQ(array.GetCapacity(), c.mCapacity) << "delta " << c.mDelta;
    }
}

// EightBytes has no constructor to clear it, so a null value must produce zeros explicitly, both
// over the old 1.5 and 2.5 and in the slot added at the end.
TEST(DCArray, DefaultElementOfAPlainRecordIsZero)
{
    DCArray<EightBytes> array;
    EightBytes one{1.5f, 2.5f};
    array.Add(one);
    array.Add(one);
    array.SetElement(0, nullptr, nullptr, nullptr);
    array.AddElement(2, nullptr, nullptr, nullptr);
    EXPECT_EQ(array[0].x, 0.0f);
    EXPECT_EQ(array[0].y, 0.0f);
    EXPECT_EQ(array[1].y, 2.5f);
    EXPECT_EQ(array[2].x, 0.0f);
    EXPECT_EQ(array[2].y, 0.0f);
}

TEST(DCArray, StorageComesFromTheGlobalHeapAndGoesBack)
{
    const uint32_t before = GlobalHeap::GetBytesInUse();
    {
        DCArray<int> array;
        EXPECT_EQ(GlobalHeap::GetBytesInUse(), before);
        array.Add(1);
        // A lower bound, because the heap may count more than the four ints of the first
        // allocation.
        EXPECT_GE(GlobalHeap::GetBytesInUse(), before + 4 * sizeof(int));
        array.ClearElements();
        // ClearElements drops the elements but keeps the storage; the heap gets it back when the
        // array is destroyed.
        EXPECT_EQ(array.GetCapacity(), 4);
        EXPECT_GT(GlobalHeap::GetBytesInUse(), before);
    }
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), before);
}
