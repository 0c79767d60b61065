// Phoneme tables: the twelve default phonemes, setting animations and chores,
// clamped priorities, the stored form written by hand from the layout, and
// the animation a phoneme plays.
#include "support/ResourceBytes.h"

#include "anim/PhonemeTable.h"
#include "anim/PlaybackController.h"
#include "meta/HandleObjectInfo.h"

#include <gtest/gtest.h>

namespace {

using ResourceBytes::Writer;

// Checks PhonemeTable from its defaults to its stored bytes. The tests set entries through the
// table's methods or write straight into mAnimations, then read them back through the lookups for
// name, priority, length and valid phonemes. One test puts an animation into the object cache to
// watch the lock that playing it takes, and the last compares the table's serialized form with
// bytes built by hand.
class PhonemeTableTest : public ResourceBytes::Fixture {};

TEST_F(PhonemeTableTest, ANewTableHasTheDefaultPhonemesWithoutAnimations)
{
    PhonemeTable table;
    // Together with the loop over the names, the size shows that no further phoneme is present.
    EXPECT_EQ(table.mAnimations.size(), 12u);
    for (const char* phoneme : {"AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default"}) {
        SCOPED_TRACE(phoneme);
        ASSERT_EQ(table.mAnimations.count(Symbol(phoneme)), 1u);
        EXPECT_TRUE(table.GetAnimationName(Symbol(phoneme)).empty());
    }
    EXPECT_EQ(table.mAnimations.count(Symbol("Neutral")), 0u);
    Set<Symbol> valid;
    table.CollectValidPhonemes(valid);
    // Having an entry is not enough to be valid: with no animation set, nothing is collected.
    EXPECT_TRUE(valid.empty());
}

TEST_F(PhonemeTableTest, SettingAnimationsAndChoresAndReadingPriorities)
{
    PhonemeTable table;
    table.SetAnimation(Symbol("Neutral"), Handle<Animation>(String("rest.anm")));
    ASSERT_EQ(table.mAnimations.count(Symbol("Neutral")), 1u) << "added";
    EXPECT_STREQ(table.GetAnimationName(Symbol("Neutral")).c_str(), "rest.anm");
    EXPECT_EQ(table.GetRelativePriority(Symbol("Neutral")), 0);

    // The value is written past the range on purpose. 25 reads back as 10, and the -30 below reads
    // back as -10 with no setter in between, so the limit is applied on reading.
    table.mAnimations[Symbol("AA")].mRelativePriority = 25;
    table.SetAnimation(Symbol("AA"), Handle<Animation>(String("aa.anm")));
    // Setting the chore empties the animation handle, so the entry then names only one of the two.
    table.SetChore(Symbol("AA"), Handle<Chore>(String("aa.chore")));
    EXPECT_STREQ(table.GetAnimationName(Symbol("AA")).c_str(), "aa.chore") << "only the chore remains";
    EXPECT_TRUE(table.mAnimations[Symbol("AA")].mAnimation.mhAnim.IsEmpty());
    EXPECT_EQ(table.GetRelativePriority(Symbol("AA")), 10) << "clamped, and kept by the set";
    table.mAnimations[Symbol("EE")].mRelativePriority = -30;
    EXPECT_EQ(table.GetRelativePriority(Symbol("EE")), -10);
    // A phoneme without an entry is no error: its priority and its length both read as 0.
    EXPECT_EQ(table.GetRelativePriority(Symbol("XX")), 0);
    EXPECT_EQ(table.GetAnimationLength(Symbol("XX")), 0.0f);
}

TEST_F(PhonemeTableTest, APhonemePlaysItsAnimationResourceLockedInTheController)
{
    auto* animation = new Animation();
    animation->mLength = 0.75f;
    HandleObjectInfo* record = ObjCacheMgr::Get()->AddCachedObject("mm.anm", animation);
    PhonemeTable table;
    // The handle is made from the cache record, so the lock count of that same record shows what
    // the controller keeps.
    table.SetAnimation(Symbol("MM"), Handle<Animation>(record));
    EXPECT_EQ(table.GetAnimationLength(Symbol("MM")), 0.75f);
    Set<Symbol> valid;
    table.CollectValidPhonemes(valid);
    EXPECT_EQ(valid.size(), 1u);

    PlaybackController controller;
    // Taken as a baseline, because the record may already be locked before the controller asks for
    // it.
    const int32_t locks = record->GetLockCount();
    EXPECT_EQ(table.CreateAnimation(Symbol("MM"), nullptr, &controller), animation) << "shared, not copied";
    EXPECT_EQ(record->GetLockCount(), locks + 1);
    // AA is a default phoneme with no animation, so there is nothing to play and the result is
    // null.
    EXPECT_EQ(table.CreateAnimation(Symbol("AA"), nullptr, &controller), nullptr);
    controller.ReleaseResources();
    EXPECT_EQ(record->GetLockCount(), locks);
}

TEST_F(PhonemeTableTest, TheStoredFormIsTheNameThenTheMapOfEntries)
{
    // mName, then the map: a block of its count and each phoneme with its
    // entry (the animation-or-chore in a block of its two handles, each a
    // name in a block, then the priority).
    Writer w;
    w.Block([](Writer& name) { name.Text(""); });  // mName, in its block
    w.Block([](Writer& map) {
        map.U32(1);
        map.Sym("MM");
        map.Block([](Writer& value) {                                   // mAnimation
            value.Block([](Writer& handle) { handle.Text("mm.anm"); });  // mhAnim: its name
            value.Block([](Writer& handle) { handle.Text(""); });        // mhChore: none
        });
        map.I32(-3);                                                    // mRelativePriority
    });
    PhonemeTable table;
    // Removes the twelve defaults, so the one entry found after the read comes from the bytes.
    table.mAnimations.clear();
    const auto entries = ResourceBytes::Entries(
        {MetaClassDescriptionStore<PhonemeTable>::Get(), MetaClassDescriptionStore<PhonemeTable::PhonemeEntry>::Get(),
         MetaClassDescriptionStore<AnimOrChore>::Get(), MetaClassDescriptionStore<Symbol>::Get()});
    ASSERT_TRUE(ResourceBytes::Read(table, w.Get(), entries));
    ASSERT_EQ(table.mAnimations.size(), 1u);
    EXPECT_STREQ(table.GetAnimationName(Symbol("MM")).c_str(), "mm.anm");
    EXPECT_EQ(table.GetRelativePriority(Symbol("MM")), -3);
    // Writing the table back must give the same bytes, which checks the writing side against the
    // same layout.
    EXPECT_EQ(ResourceBytes::Write(table), w.Get());
}

} // namespace
