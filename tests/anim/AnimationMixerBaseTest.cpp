// The mixer base: where entries go on adding, how controller changes mark
// mixers for re-sorting, what a refresh makes of the lists, and what removing
// a controller's entries releases.
#include "anim/AnimationMixerBase.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A value without any computation, for tests that look only at the lists. Its flags are set on
// construction, because adding reads them, and it counts its destruction through the pointer, so a
// test can see what a mixer deleted. The counter must outlive the value.
struct TestValue : AnimationValueInterfaceBase {
    explicit TestValue(uint32_t flags = 0, int* deaths = nullptr) : mpDeaths(deaths) { mFlags = flags; }
    ~TestValue() override
    {
        if (mpDeaths != nullptr)
            ++*mpDeaths;
    }
    MetaClassDescription* GetValueMetaClassDescription() override { return nullptr; }
    void ComputeValue(void*, float, float) override {}
    int* mpDeaths;
};

// Computing only refreshes the lists here and blends nothing.
struct TestMixer : AnimationMixerBase {
    MetaClassDescription* GetValueMetaClassDescription() override { return nullptr; }
    void ComputeValue(void*, float, float) override { Refresh(); }
};

// The fields are written directly, not through the setters, since a new controller has no entries
// whose mixers would need marking. The caller owns the result.
PlaybackController* Controller(int32_t priority, float contribution, float additiveMix = 1.0f)
{
    auto* controller = new PlaybackController();
    controller->mPriority = priority;
    controller->mActiveContribution = contribution;
    controller->mAdditiveMix = additiveMix;
    return controller;
}

// Lists the values from head to tail, so one comparison checks both which entries are there and
// their order.
std::vector<const AnimationValueInterfaceBase*> Values(const AnimationMixerBase::EntryList& list)
{
    std::vector<const AnimationValueInterfaceBase*> values;
    for (const AnimationMixerValueInfo* e = list.GetHead(); e != nullptr; e = AnimationMixerBase::EntryList::GetNext(e))
        values.push_back(e->mpValue.Get());
    return values;
}

// While this flag is set the lists may not yet match the controllers; Refresh brings them up to
// date and clears it.
bool Dirty(const AnimationMixerBase& mixer)
{
    return (mixer.mFlags & eAnimValueMixerDirty) != 0;
}

bool Additive(const AnimationMixerBase& mixer)
{
    return (mixer.mFlags & eAnimValueAdditive) != 0;
}

// The fixture owns the controllers. Its destructor runs after the locals of a test body are gone,
// so the mixers there have released their entries before the controllers are deleted.
class AnimationMixerBaseTest : public ::testing::Test {
protected:
    ~AnimationMixerBaseTest() override
    {
        for (PlaybackController* c : mControllers)
            delete c;
    }
    PlaybackController* Make(int32_t priority, float contribution, float additiveMix = 1.0f)
    {
        mControllers.push_back(Controller(priority, contribution, additiveMix));
        return mControllers.back();
    }
    std::vector<PlaybackController*> mControllers;
};

TEST_F(AnimationMixerBaseTest, ANewMixerIsEmptyAndAnswersAsAMixer)
{
    TestMixer mixer;
    // This number stands for no partial entry. It lies above each priority used here, so the first
    // partial entry replaces it as the lowest.
    EXPECT_EQ(mixer.mMinPartialPriority, 9999999);
    EXPECT_FALSE(Additive(mixer));
    EXPECT_EQ(mixer.mActiveValues.GetCount(), 0);
    EXPECT_EQ(mixer.mPendingValues.GetCount(), 0);
    EXPECT_EQ(mixer.GetMixer(), &mixer);
    // Without entries the time range is turned round, with a minimum of 10000 above the maximum of
    // 0.
    EXPECT_EQ(mixer.GetMinTime(), 10000.0f);
    EXPECT_EQ(mixer.GetMaxTime(), 0.0f);
    EXPECT_FALSE(mixer.IsConstant());
    // IsEmpty does not speak of the entry lists: both have just been found empty, and the answer
    // is still false.
    EXPECT_FALSE(mixer.IsEmpty());
}

TEST_F(AnimationMixerBaseTest, ActiveEntriesGoInByPriorityTheLastOfEqualsFirst)
{
    // Values outlive the mixers that hold them.
    TestValue first, low, second, idle;
    TestMixer mixer;
    PlaybackController* five = Make(5, 1.0f);
    PlaybackController* three = Make(3, 1.0f);
    // A contribution of 0 sends the entry to the pending list, although its priority is the
    // highest here.
    PlaybackController* stopped = Make(9, 0.0f);
    mixer.AddValue(five, &first, 1.0f);
    mixer.AddValue(three, &low, 1.0f);
    mixer.AddValue(Make(5, 1.0f), &second, 1.0f);
    mixer.AddValue(stopped, &idle, 1.0f);
    EXPECT_EQ(Values(mixer.mActiveValues), (std::vector<const AnimationValueInterfaceBase*>{&second, &first, &low}));
    EXPECT_EQ(Values(mixer.mPendingValues), (std::vector<const AnimationValueInterfaceBase*>{&idle}));
    // Adding puts an entry straight into its place, so no refresh is needed afterwards.
    EXPECT_FALSE(Dirty(mixer));
    EXPECT_EQ(five->mRefCount, 1);
    EXPECT_EQ(five->mMixerEntries.GetCount(), 1);

    // Starting to play crosses the threshold: dirty, then sorted in.
    stopped->SetActiveContribution(0.5f);
    // The entry is only marked for now. It moves at the refresh, where its priority of 9 puts it
    // ahead of the entries with 5.
    EXPECT_TRUE(Dirty(mixer));
    mixer.Refresh();
    EXPECT_FALSE(Dirty(mixer));
    EXPECT_EQ(Values(mixer.mActiveValues),
              (std::vector<const AnimationValueInterfaceBase*>{&idle, &second, &first, &low}));

    // A new priority moves the entry aside until the refresh puts it in
    // front of the entries of its priority.
    three->SetPriority(5);
    EXPECT_TRUE(Dirty(mixer));
    EXPECT_EQ(Values(mixer.mPendingValues), (std::vector<const AnimationValueInterfaceBase*>{&low}));
    mixer.Refresh();
    // The controller that had priority 3 now has 5, and its entry goes ahead of the two that were
    // there already.
    EXPECT_EQ(Values(mixer.mActiveValues),
              (std::vector<const AnimationValueInterfaceBase*>{&idle, &low, &second, &first}));

    // Stopping: the entry leaves the active list at the next refresh.
    five->SetActiveContribution(0.0f);
    mixer.Refresh();
    EXPECT_EQ(Values(mixer.mPendingValues), (std::vector<const AnimationValueInterfaceBase*>{&first}));
    // A change within the active range marks nothing.
    stopped->SetActiveContribution(0.7f);
    // By now the controller called stopped is playing. Going from 0.5 to 0.7 crosses no threshold,
    // and the order does not depend on the amount.
    EXPECT_FALSE(Dirty(mixer));
}

TEST_F(AnimationMixerBaseTest, APriorityChangeOfAnEntryWaitingInTheMiddleOfThePendingListKeepsBothLists)
{
    TestValue before, waiting, after;
    TestMixer mixer;
    // Its entry is added second of three, so it has a neighbour on both sides and a wrong
    // unlinking would show.
    PlaybackController* starting = Make(2, 0.0f);
    mixer.AddValue(Make(1, 0.0f), &before, 1.0f);
    mixer.AddValue(starting, &waiting, 1.0f);
    mixer.AddValue(Make(3, 0.0f), &after, 1.0f);
    // Active now, but not sorted in before the priority changes too.
    starting->SetActiveContribution(1.0f);
    starting->SetPriority(7);
    // The controller is already contributing, but its entry still waits in the pending list.
    // Moving it aside for the new priority must go by the list it is in, not by the contribution,
    // or it would be taken out of a list that does not hold it.
    EXPECT_EQ(mixer.mActiveValues.GetCount(), 0);
    EXPECT_EQ(Values(mixer.mPendingValues),
              (std::vector<const AnimationValueInterfaceBase*>{&before, &waiting, &after}));
    // The count is checked apart from the walk, because it can go wrong while the links are still
    // right.
    EXPECT_EQ(mixer.mPendingValues.GetCount(), 3);
    mixer.Refresh();
    EXPECT_EQ(Values(mixer.mActiveValues), (std::vector<const AnimationValueInterfaceBase*>{&waiting}));
    EXPECT_EQ(mixer.mActiveValues.GetCount(), 1);
    EXPECT_EQ(Values(mixer.mPendingValues), (std::vector<const AnimationValueInterfaceBase*>{&before, &after}));
    EXPECT_EQ(mixer.mPendingValues.GetCount(), 2);
}

TEST_F(AnimationMixerBaseTest, PartialEntriesSetTheAdditiveFlagAndTheLowestPartialPriority)
{
    TestValue plain, additive(eAnimValueAdditive), mixed;
    TestMixer mixer;
    TestMixer parent;
    parent.AddValue(Make(1, 1.0f), &mixer, 1.0f);
    EXPECT_EQ(mixer.mpParentMixer, &parent);
    // This leaves the parent clean, so the mark seen below comes from the change in the nested
    // mixer.
    parent.Refresh();

    mixer.AddValue(Make(4, 1.0f), &plain, 1.0f);
    EXPECT_FALSE(Additive(mixer));
    mixer.AddValue(Make(6, 1.0f), &additive, 1.0f);
    EXPECT_TRUE(Additive(mixer));
    // The plain entry has the lower priority of 4, but it is whole and does not count here.
    EXPECT_EQ(mixer.mMinPartialPriority, 6);
    EXPECT_TRUE(Dirty(parent));
    // The value has no additive flag. The additive mix of 0.5 alone makes its entry partial.
    PlaybackController* lower = Make(2, 1.0f, 0.5f);
    mixer.AddValue(lower, &mixed, 1.0f);
    EXPECT_EQ(mixer.mMinPartialPriority, 2);

    // The parent takes the nested mixer's entry as partial.
    parent.Refresh();
    EXPECT_TRUE(Additive(parent));
    // The parent records the priority of its own entry for the nested mixer, which is 1, and not
    // the 2 found inside that mixer.
    EXPECT_EQ(parent.mMinPartialPriority, 1);

    // A full additive mix makes that entry whole again.
    lower->SetAdditiveMix(1.0f);
    EXPECT_TRUE(Dirty(mixer));
    mixer.Refresh();
    // With the entry of priority 2 whole again, the additive one with 6 is the lowest partial
    // entry left.
    EXPECT_EQ(mixer.mMinPartialPriority, 6);
}

TEST_F(AnimationMixerBaseTest, RemovingTheOnlyPartialEntryClearsTheAdditiveStateOnRefresh)
{
    TestValue plain, additive(eAnimValueAdditive);
    TestMixer mixer;
    TestMixer parent;
    parent.AddValue(Make(1, 1.0f), &mixer, 1.0f);
    PlaybackController* partial = Make(3, 1.0f);
    mixer.AddValue(Make(4, 1.0f), &plain, 1.0f);
    mixer.AddValue(partial, &additive, 1.0f);
    parent.Refresh();
    mixer.Refresh();
    ASSERT_TRUE(Additive(mixer));
    ASSERT_TRUE(Additive(parent));

    mixer.RemovePlaybackController(partial);
    EXPECT_EQ(partial->mRefCount, 0);
    EXPECT_EQ(partial->mMixerEntries.GetCount(), 0);
    EXPECT_TRUE(Dirty(mixer));
    // The parent's entry was partial only through the nested mixer, so the removal has to mark the
    // parent as well.
    EXPECT_TRUE(Dirty(parent));
    // The parent refreshes the nested mixer first and then sees its entry
    // whole.
    parent.Refresh();
    EXPECT_FALSE(Dirty(mixer));
    EXPECT_FALSE(Additive(mixer));
    EXPECT_EQ(mixer.mMinPartialPriority, 9999999);
    EXPECT_FALSE(Additive(parent));
    EXPECT_EQ(parent.mMinPartialPriority, 9999999);
}

TEST_F(AnimationMixerBaseTest, RemovingAControllerReleasesAllItsEntriesAndDeletesOwnedValues)
{
    // Declared before the values that count into it, since the destructor of kept still writes
    // here when the test ends.
    int deaths = 0;
    // Without the owned flag the mixer may not delete this value, which lives on the stack.
    TestValue kept(0, &deaths);
    PlaybackController* shared = Make(2, 1.0f);
    PlaybackController* other = Make(2, 1.0f);
    TestValue survivor;
    {
        TestMixer mixer;
        mixer.AddValue(shared, &kept, 1.0f);
        mixer.AddValue(shared, new TestValue(eAnimValueMixerOwned, &deaths), 1.0f);
        // The controller contributes 1, so it is the entry's own contribution of 0 that makes it
        // wait. Removal has to search both lists.
        mixer.AddValue(shared, new TestValue(eAnimValueMixerOwned, &deaths), 0.0f);  // pending
        mixer.AddValue(other, &survivor, 1.0f);
        // Each entry holds one reference to its controller, whether it is active or pending.
        EXPECT_EQ(shared->mRefCount, 3);
        mixer.RemovePlaybackController(shared);
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(shared->mRefCount, 0);
        EXPECT_EQ(shared->mMixerEntries.GetCount(), 0);
        EXPECT_EQ(Values(mixer.mActiveValues), (std::vector<const AnimationValueInterfaceBase*>{&survivor}));
        EXPECT_EQ(mixer.mPendingValues.GetCount(), 0);
        // Owned entries of a mixer that goes away go with it.
        mixer.AddValue(other, new TestValue(eAnimValueMixerOwned, &deaths), 1.0f);
        EXPECT_EQ(other->mRefCount, 2);
    }
    // Two values went with the removal and one with the mixer, which makes three. The value on the
    // stack is still alive and not among them.
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(other->mRefCount, 0);
    EXPECT_EQ(other->mMixerEntries.GetCount(), 0);
}

TEST_F(AnimationMixerBaseTest, ANestedMixerLosesItsParentWhenTheParentGoes)
{
    // Declared outside the inner scope so that it outlives its parent.
    TestMixer nested;
    {
        TestMixer parent;
        parent.AddValue(Make(1, 1.0f), &nested, 1.0f);
        EXPECT_EQ(nested.mpParentMixer, &parent);
    }
    // If the parent did not clear this on its way out, the nested mixer would keep a pointer to a
    // destroyed one.
    EXPECT_EQ(nested.mpParentMixer, nullptr);
}

} // namespace
