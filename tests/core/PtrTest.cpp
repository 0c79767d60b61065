/*
 * Covers Ptr, which drives a count in its target through ModifyRefCount, and WeakPtr, which
 * reaches its target through a shared, pooled slot. The targets for Ptr differ in what a count of
 * zero means: Counted only logs, Released is deleted, and Uncounted has no count at all. The weak
 * pointer cases follow the life of a slot by comparing the pool's used bytes with the figure taken
 * when the fixture was built.
 */
#include "core/GlobalHeap.h"
#include "core/PoolSizes.h"
#include "core/Ptr.h"
#include "platform/os/OsWarnings.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

// Counting hook: records every call; never deletes.
struct Counted {
    int ModifyRefCount(int delta)
    {
        mCalls.push_back(delta);
        // The pointer has to be inspected during the call: once the release is over it would read
        // null whichever order was used.
        if (mpWatch && delta < 0)
            mWatchWasNullOnRelease = mpWatch->Get() == nullptr;
        return mCount += delta;
    }

    int mCount = 0;
    std::vector<int> mCalls;
    // A pointer whose state is looked at when it lets this object go.
    const Ptr<Counted>* mpWatch = nullptr;
    bool mWatchWasNullOnRelease = false;
};

// Counting with release: deleted through the virtual destructor at 0.
class Released {
public:
    // The tally lives outside the object because the tests read it after the object is gone.
    explicit Released(int* destroyed) : mpDestroyed(destroyed) {}
    virtual ~Released() = default;
    int ModifyRefCount(int delta) { return mCount += delta; }
    int GetCount() const { return mCount; }

protected:
    int* mpDestroyed;

private:
    int mCount = 0;
};

class ReleasedDerived : public Released {
public:
    using Released::Released;
    // Only the derived destructor counts, so a tally of 1 proves that deletion through a Released
    // pointer reached it.
    ~ReleasedDerived() override { ++*mpDestroyed; }
    char mPayload[200] = {};
};

// Owned elsewhere: the default, empty hook.
struct Uncounted {
    int mValue = 7;
};

} // namespace

// A specialisation must be declared before the trait is first instantiated for its type, so both
// stand ahead of the tests that create such pointers. Uncounted has none and takes the default.
template <>
struct PtrRefCountTraits<Counted> {
    static constexpr PtrRefCountKind kKind = ePtrRefCountCounting;
};
template <>
struct PtrRefCountTraits<Released> {
    static constexpr PtrRefCountKind kKind = ePtrRefCountCountingWithRelease;
};

TEST(Ptr, HookCallsFollowTakingAndLettingGo)
{
    Counted a, b;
    {
        Ptr<Counted> empty;
        EXPECT_EQ(empty.Get(), nullptr);

        Ptr<Counted> p(&a);
        Ptr<Counted> copy(p);
        EXPECT_EQ(a.mCount, 2);

        // The new target is counted before the old one is let go.
        p = &b;
        // Two constructions took a, and the assignment let it go once; copy still holds it.
        EXPECT_EQ(a.mCalls, (std::vector<int>{1, 1, -1}));
        EXPECT_EQ(b.mCalls, (std::vector<int>{1}));

        copy = p;
        EXPECT_EQ(a.mCount, 0);
        EXPECT_EQ(b.mCount, 2);

        p = nullptr;
        EXPECT_EQ(b.mCount, 1);
        Ptr<Counted> none;
        copy = none;
        EXPECT_EQ(b.mCount, 0);
    }
    // Null pointers never call the hook; the counting hook never deletes.
    EXPECT_EQ(a.mCalls.size(), 4u);
    // Two takes and two releases for each object. Both pointers are null by the end of the scope,
    // so their destructors add no call.
    EXPECT_EQ(b.mCalls.size(), 4u);
}

TEST(Ptr, ReleaseStoresNullBeforeTheHook)
{
    Counted object;
    Ptr<Counted> p(&object);
    object.mpWatch = &p;
    p.Release();
    EXPECT_TRUE(object.mWatchWasNullOnRelease);

    // The optional lets the test run the destructor at a chosen point, so the hook can look at the
    // pointer while it is being destroyed.
    std::optional<Ptr<Counted>> q(std::in_place, &object);
    object.mpWatch = &*q;
    // The first half left this true; without the reset the second check would pass on the old
    // value.
    object.mWatchWasNullOnRelease = false;
    q.reset();
    EXPECT_TRUE(object.mWatchWasNullOnRelease);
    EXPECT_EQ(object.mCount, 0);
}

// GCC inlines the release of each count into the test and then reports the
// counts read after the path on which one reached 0 and the object was
// deleted: it cannot see that here the count stays above 0 on those paths.
GCC_WRONG_WARNING_BEGIN("-Wuse-after-free")
TEST(Ptr, SelfAssignmentKeepsTheCount)
{
    int destroyed = 0;
    Ptr<Released> p(new ReleasedDerived(&destroyed));
    Released* target = p.Get();

    Ptr<Released>& alias = p;
    // Letting go first would take the count from 1 to 0 and delete the object before it could be
    // counted again. The raw pointer assignment below runs the same risk.
    p = alias;
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(target->GetCount(), 1);

    p = target;
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(target->GetCount(), 1);

    p.Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(Ptr, LastReleaseDestroysThroughTheVirtualDestructor)
{
    uint32_t before = GlobalHeap::GetBytesInUse();
    int destroyed = 0;
    {
        Ptr<Released> first(new ReleasedDerived(&destroyed));
        EXPECT_GT(GlobalHeap::GetBytesInUse(), before);
        {
            Ptr<Released> second(first);
            EXPECT_EQ(first->GetCount(), 2);
        }
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(first->GetCount(), 1);

        Ptr<Released> other(new ReleasedDerived(&destroyed));
        // Drops the only reference to the first object, which dies here. Both pointers now share
        // the second, so leaving the scope adds just one more destruction.
        first = other;
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), before);
}
GCC_WRONG_WARNING_END

TEST(Ptr, EmptyHookLeavesTheObjectAlone)
{
    // This object is on the stack, so the pointers must neither count nor delete it.
    Uncounted object;
    {
        Ptr<Uncounted> p(&object);
        Ptr<Uncounted> copy(p);
        copy = nullptr;
        EXPECT_EQ(p->mValue, 7);
    }
    EXPECT_EQ(object.mValue, 7);
}

TEST(Ptr, ComparesByAddress)
{
    // Elements of one array have a defined address order, which the comparisons below rely on.
    Uncounted objects[2];
    Ptr<Uncounted> low(&objects[0]), high(&objects[1]), none;
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_TRUE(low == Ptr<Uncounted>(&objects[0]));
    EXPECT_TRUE(low == &objects[0]);
    EXPECT_TRUE(none == nullptr);
    EXPECT_FALSE(none);
    EXPECT_TRUE(low);
}

namespace {

class Target : public WeakPointerID {
public:
    int mValue = 42;
};

class WeakPtrTest : public ::testing::Test {
protected:
    static size_t SlotBytes() { return WeakPointerSlot::GetPool().GetUsedBytes(); }
    static size_t OneSlot() { return WeakPointerSlot::GetPool().GetBlockSize(); }

    // Taken as each test's fixture is constructed, so slots already in use elsewhere do not
    // disturb the checks.
    size_t mBefore = SlotBytes();
};

} // namespace

TEST_F(WeakPtrTest, SlotIsAPooledPairOfObjectAndCount)
{
    static_assert(sizeof(WeakPointerSlot) == 16);
    GPool& pool = WeakPointerSlot::GetPool();
    EXPECT_STREQ(pool.GetName(), "WeakPointerSlot");
    EXPECT_EQ(pool.GetBlockSize(), 16u);
    EXPECT_GE(pool.GetTotalBytes(), size_t(PoolSizes::kWeakPointerSlot.mInitialBlocks) * 16);
}

TEST_F(WeakPtrTest, ReadsNullAfterTheTargetDiesAndLastReleaseFreesTheSlot)
{
    auto* target = new Target;
    WeakPtr<Target> weak(target);
    EXPECT_EQ(weak.Get(), target);
    EXPECT_EQ(weak->mValue, 42);
    EXPECT_EQ(SlotBytes(), mBefore + OneSlot());

    delete target;
    EXPECT_EQ(weak.Get(), nullptr);
    EXPECT_FALSE(weak);
    // The object is gone but weak still counts on the slot, which therefore stays and answers
    // null. The release below drops the last count and frees it.
    EXPECT_EQ(SlotBytes(), mBefore + OneSlot());

    weak.Release();
    EXPECT_EQ(SlotBytes(), mBefore);
}

TEST_F(WeakPtrTest, TwoWeakPointersShareOneSlot)
{
    auto* target = new Target;
    WeakPtr<Target> first(target);
    WeakPtr<Target> second(target);
    WeakPtr<Target> copy(first);
    ASSERT_NE(first.GetSlot(), nullptr);
    EXPECT_EQ(first.GetSlot(), second.GetSlot());
    EXPECT_EQ(first.GetSlot(), copy.GetSlot());
    // Counts the weak pointers only; the target's own link to the slot is not included.
    EXPECT_EQ(first.GetSlot()->mCount, 3);
    EXPECT_EQ(target->mpWeakPointerSlot, first.GetSlot());
    EXPECT_EQ(SlotBytes(), mBefore + OneSlot());

    copy.Release();
    delete target;
    EXPECT_EQ(first.GetSlot()->mpObject, nullptr);
    EXPECT_EQ(first.GetSlot()->mCount, 2);
    EXPECT_EQ(SlotBytes(), mBefore + OneSlot());

    // Lowers the count from 2 to 1, so the slot must survive for second.
    first = nullptr;
    EXPECT_EQ(SlotBytes(), mBefore + OneSlot());
    EXPECT_EQ(second.Get(), nullptr);
    second.Release();
    EXPECT_EQ(SlotBytes(), mBefore);
}

TEST_F(WeakPtrTest, SlotOfALivingObjectOutlivesItsWeakPointers)
{
    auto* target = new Target;
    {
        WeakPtr<Target> weak(target);
    }
    ASSERT_NE(target->mpWeakPointerSlot, nullptr);
    // A count of zero does not free the slot while the object lives, because the object still
    // points to it. It goes only when the object is dead and no weak pointer is left, in whichever
    // order that happens.
    EXPECT_EQ(target->mpWeakPointerSlot->mCount, 0);
    EXPECT_EQ(target->mpWeakPointerSlot->mpObject, target);
    EXPECT_EQ(SlotBytes(), mBefore + OneSlot());

    // The kept slot is reused by the next weak pointer.
    WeakPointerSlot* kept = target->mpWeakPointerSlot;
    WeakPtr<Target> again(target);
    EXPECT_EQ(again.GetSlot(), kept);
    again.Release();

    // No weak pointer is left at this point, so the object's destruction has to free the slot
    // itself.
    delete target;
    EXPECT_EQ(SlotBytes(), mBefore);
}

TEST_F(WeakPtrTest, ReassignmentMovesBetweenSlotsWithoutLosingOne)
{
    Target a, b;
    WeakPtr<Target> weak(&a);
    weak = &a;
    EXPECT_EQ(a.mpWeakPointerSlot->mCount, 1);
    WeakPtr<Target>& alias = weak;
    // Assigning a weak pointer to itself must leave the count at 1, just as assigning the same
    // target did above.
    weak = alias;
    EXPECT_EQ(a.mpWeakPointerSlot->mCount, 1);

    weak = &b;
    // The slot of a stays with a at count zero, while b gets a slot of its own.
    EXPECT_EQ(a.mpWeakPointerSlot->mCount, 0);
    EXPECT_EQ(b.mpWeakPointerSlot->mCount, 1);
    EXPECT_EQ(weak.Get(), &b);

    weak = static_cast<Target*>(nullptr);
    EXPECT_EQ(weak.GetSlot(), nullptr);
    EXPECT_EQ(weak.Get(), nullptr);
}

TEST_F(WeakPtrTest, CopiedObjectStartsWithoutASlot)
{
    {
        Target original;
        WeakPtr<Target> weak(&original);
        Target copy(original);
        // A slot names a single object. Were the link copied, two objects would share one slot,
        // and the death of either would make weak read null.
        EXPECT_EQ(copy.mpWeakPointerSlot, nullptr);
        Target assigned;
        assigned = original;
        EXPECT_EQ(assigned.mpWeakPointerSlot, nullptr);
        EXPECT_EQ(weak.Get(), &original);
    }
    // Locals die in reverse order: weak lets go first, then the destruction of original frees the
    // one slot that was made.
    EXPECT_EQ(SlotBytes(), mBefore);
}
