// Style guides and their acting palettes: a guide written by hand from the
// stored layout (the guide's members, then its palette classes, each with its
// palettes, their resources and its groups) loads and is written back byte
// for byte; damaged ids and defaults are repaired with their messages; the
// older layout (classes held by value) is converted; acting properties
// resolve from the nearest level that overrides them.
#include "support/ConsoleCapture.h"
#include "support/ResourceBytes.h"

#include "anim/StyleGuide.h"
#include "meta/UIDDescriptions.h"
#include "meta/ValueTypeDescriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ResourceBytes::Bytes;
using ResourceBytes::Writer;

// Builds style guide streams byte by byte and checks what the loader makes of them: the objects,
// the console messages and the bytes written back. GuideData holds ClassData, which holds
// PaletteData and GroupData, and the writers nest the same way, from GuideFile through Class down
// to Palette and Group. A test that needs damaged input changes a copy of the sample data and
// sends it through the same writers. The fields carry no names in the stream, so each writer must
// append them in exactly the stored order. The later tests skip the stream, build guides through
// the Add calls and check lookup, inheritance, editing and copying.
std::vector<MetaStream::ClassEntry> GuideEntries()
{
    return ResourceBytes::Entries(
        {MetaClassDescriptionStore<StyleGuide>::Get(), MetaClassDescriptionStore<ActingPaletteClass>::Get(),
         MetaClassDescriptionStore<ActingPalette>::Get(), MetaClassDescriptionStore<ActingPaletteGroup>::Get(),
         MetaClassDescriptionStore<ActingResource>::Get(), MetaClassDescriptionStore<ActingOverridablePropOwner>::Get(),
         MetaClassDescriptionStore<AnimOrChore>::Get(), MetaClassDescriptionStore<PropertySet>::Get(),
         MetaClassDescriptionStore<UID::Generator>::Get(), MetaClassDescriptionStore<UID::Owner>::Get(),
         MetaClassDescriptionStore<Flags>::Get(), MetaClassDescriptionStore<Symbol>::Get()});
}

// Gives one string a block of its own. The texts of an array go without one: the alternate names
// in Class share a single block.
void Str(Writer& w, const std::string& text)
{
    w.Block([&](Writer& b) { b.Text(text); });
}

// Wraps an id that an object holds, or its counter for the next one. Fields that only refer to
// another object's id, such as mGroupMembershipUID, are written as bare integers instead.
void Id(Writer& w, int32_t id)
{
    w.Block([&](Writer& b) { b.I32(id); });
}

// An AnimOrChore: the animation handle's name, then the chore handle's; a
// name goes into the handle of its extension.
void Aoc(Writer& w, const std::string& name)
{
    // The length test keeps the start position from wrapping below zero on short names.
    // "nod.chore" has 9 characters, so the comparison starts at 3; a bare ".chore" has 6 and
    // counts as an animation.
    const bool chore = name.size() > 6 && name.compare(name.size() - 6, 6, ".chore") == 0;
    // Both strings are written whatever the name is, so an empty name gives two empty strings and
    // not a shorter block.
    w.Block([&](Writer& b) {
        Str(b, chore ? "" : name);  // mhAnim
        Str(b, chore ? name : "");  // mhChore
    });
}

// An owner without stored overrides: the sentinel and the flags word 1.
void NoOverrides(Writer& w)
{
    // The word 1 says that no set follows, so the block ends after these two words. FloatOverride
    // writes 0 in the same place.
    w.Block([](Writer& b) { b.U32(0xBEEFF00D).U32(1); });
}

// An owner with one float override.
void FloatOverride(Writer& w, const char* key, float value)
{
    w.Block([&](Writer& b) {
        b.U32(0xBEEFF00D);                      // sentinel
        b.U32(0);                               // mSerializationFlags: the set follows
        b.U32(1);                               // set: version
        b.U32(0);                               //      flags
        b.Block([](Writer& p) { p.U32(0); });   //      no parents
        // The keys are stored by type: the number of types, then for each type its symbol, its
        // number of keys and the keys with their values.
        b.Block([&](Writer& k) {
            k.U32(1);                           // one type group
            k.Sym("float").U32(1);              // float, one key
            k.Sym(key).F32(value);
        });
    });
}

// The guide's own set: the eight standard keys, grouped by type in order of
// first appearance, keys in the order of their symbols' hashes.
void GuideOverrides(Writer& w)
{
    // mType decides the group a key is stored in, and mValue appends the value alone; the symbols
    // and counts come from the loop that writes the groups.
    struct Key {
        const char* mName;
        const char* mType;
        std::function<void(Writer&)> mValue;
    };
    // Some of these values are looked for again by the tests: 30 and the upper bound 1.5 are read
    // through lower levels, and 4 is the value that the text "eTangentFlat" gives.
    std::vector<Key> keys = {
        {"Priority", "int", [](Writer& v) { v.I32(30); }},
        {"Fade Time", "float", [](Writer& v) { v.F32(0.25f); }},
        {"Pre-Delay", "float", [](Writer& v) { v.F32(0.0f); }},
        {"Post-Delay", "float", [](Writer& v) { v.F32(0.125f); }},
        {"Scale Range", "TRange<float>", [](Writer& v) { v.Floats({1.0f, 1.5f}); }},
        {"Blending", "EnumeTangentModes", [](Writer& v) { v.I32(4); }},
        {"Contribution Range", "TRange<float>", [](Writer& v) { v.Floats({0.5f, 1.0f}); }},
        {"Resource Groups", "ResourceGroups", [](Writer& v) { v.Block([](Writer& m) { m.U32(0); }); }},
    };
    // This must come before the types are collected, because their order follows from the sorted
    // keys. In another order the guide might still load, but the bytes written back would differ
    // from the file.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return Symbol(a.mName) < Symbol(b.mName); });
    // Eight keys give five types here, since "float" occurs three times and "TRange<float>" twice.
    std::vector<std::string> types;
    for (const Key& key : keys) {
        if (std::find(types.begin(), types.end(), key.mType) == types.end())
            types.push_back(key.mType);
    }
    w.Block([&](Writer& b) {
        b.U32(0xBEEFF00D).U32(0);               // sentinel, set follows
        b.U32(1).U32(0);                        // version, flags
        b.Block([](Writer& p) { p.U32(0); });   // no parents
        b.Block([&](Writer& g) {
            g.U32(uint32_t(types.size()));
            for (const std::string& type : types) {
                g.Sym(type.c_str());
                // The number of keys of this type, 3 for "float" and 1 for "int". The reader needs
                // it to know where the next type's symbol starts, so it must agree with the keys
                // written by the loop below.
                g.U32(uint32_t(std::count_if(keys.begin(), keys.end(),
                                             [&](const Key& k) { return type == k.mType; })));
                // Going through the sorted list again for each type keeps the keys within a type
                // in hash order too.
                for (const Key& key : keys) {
                    if (type == key.mType) {
                        g.Sym(key.mName);
                        key.mValue(g);
                    }
                }
            }
        });
    });
}

// The parts of a group that differ between the samples. Group fills in the rest with fixed values:
// the mumble chore, weight 1 and two empty transitions.
struct GroupData {
    int32_t mId;
    std::string mName;
    std::string mIdle;
    std::string mTalkingIdle;
    float mOverride;
};

void Group(Writer& w, const GroupData& g)
{
    Id(w, g.mId);                 // miUniqueID
    Str(w, g.mName);              // mName
    Aoc(w, g.mIdle);              // mIdle
    Aoc(w, g.mTalkingIdle);       // mTalkingIdle
    Aoc(w, "mumble.chore");       // mMumbleMouth
    w.F32(1.0f);                  // mWeight
    Aoc(w, "");                   // mTransitionIn
    Aoc(w, "");                   // mTransitionOut
    w.F32(g.mOverride);           // mIdleTransitionTimeOverride
}

// mGroup should be the id of a group in the same class; on loading, a palette with any other value
// is moved to the class's default group.
struct PaletteData {
    int32_t mId;
    int32_t mGroup;
    std::vector<std::string> mResources;
};

// Writes a palette together with its resources. The name and the fade time of 0.5 are the same for
// each palette; the first test expects that 0.5 when it asks a resource that has no fade time of
// its own.
void Palette(Writer& w, const PaletteData& p)
{
    // A palette's overrides come before its id, whereas a class stores its two ids first.
    FloatOverride(w, "Fade Time", 0.5f);           // overridable properties
    Id(w, p.mId);                                  // miUniqueID
    Str(w, "shrugs");                              // mName
    w.Block([](Writer& b) { b.I32(3); });          // mActiveDuring: listening
    w.Floats({2.0f, 10.0f});                       // mTimeBetweenActions
    w.Floats({0.25f, 0.75f});                      // mFirstActionDelayRange
    w.Floats({0.0f, 0.0f});                        // mSpilloutBufPreRange
    w.Floats({0.0f, 1.0f});                        // mSpilloutBufPostRange
    w.I32(p.mGroup);                               // mGroupMembershipUID
    w.U32(1);                                      // mFlags
    w.Block([](Writer& b) { b.I32(2); });          // mFirstActionEndRel: end
    w.I32(0);                                      // mOverrunAllowed
    // The resources are not inside a block of the palette: their count and contents simply follow
    // its last member, as palettes and groups follow a class.
    w.U32(uint32_t(p.mResources.size()));          // resource count
    for (const std::string& name : p.mResources) {
        NoOverrides(w);                            // resource's properties
        Aoc(w, name);                              // mResource
    }
}

// mId comes from the guide's counter, while mNextId is the class's own counter, shared by its
// palettes and groups. It must lie above all of their ids, or an id given out on loading could be
// a duplicate.
struct ClassData {
    int32_t mNextId;
    int32_t mId;
    std::string mName;
    std::vector<std::string> mAlternates;
    int32_t mDefaultGroup;
    bool mInstant;
    std::vector<PaletteData> mPalettes;
    std::vector<GroupData> mGroups;
};

void Class(Writer& w, const ClassData& c)
{
    Id(w, c.mNextId);                   // miNextUniqueID
    Id(w, c.mId);                       // miUniqueID
    NoOverrides(w);                     // overridable properties
    Str(w, c.mName);                    // mName
    // One block holds the count and all the names, so an empty list is still a block with a zero
    // in it.
    w.Block([&](Writer& b) {            // mAlternateNames
        b.U32(uint32_t(c.mAlternates.size()));
        for (const std::string& name : c.mAlternates)
            b.Text(name);
    });
    w.I32(c.mDefaultGroup);             // mDefaultPaletteGroupID
    w.U32(1);                           // mFlags
    w.Bool(c.mInstant);                 // mInstantChange
    // Palettes come before groups, so a palette names its group by id before that group has been
    // read.
    w.U32(uint32_t(c.mPalettes.size()));
    for (const PaletteData& p : c.mPalettes)
        Palette(w, p);
    w.U32(uint32_t(c.mGroups.size()));
    for (const GroupData& g : c.mGroups)
        Group(w, g);
}

// Groups 1 and 2 and palette 3 use up the ids below the next one, 4. The palette sits in group 2
// and not in the default group, so a loader that ignored the stored membership would be noticed.
const ClassData kHappy = {4, 1, "happy", {"cheerful"}, 1, false,
                          {{3, 2, {"shrug.anm", "nod.chore"}}},
                          {{1, "Default", "happy_idle.anm", "happy_talk.anm", -1.0f},
                           {2, "Grin", "grin_idle.chore", "", 0.2f}}};
// Has no palette and a single group with id 1, which leaves 2 as the next id. Ids are unique only
// within a class: "happy" has a group 1 as well.
const ClassData kSad = {2, 2, "sad", {}, 1, true, {}, {{1, "Default", "sad_idle.anm", "", -1.0f}}};

// The default is the second class, "sad", so a loader that merely took the first class would fail
// the test.
struct GuideData {
    int32_t mNextId = 3;
    int32_t mDefaultId = 2;
    std::vector<ClassData> mClasses = {kHappy, kSad};
};

// Writes the current layout: the members first, then the count and the classes themselves. The
// by-value array and the default index are still among the members but stay empty and -1.
Writer GuideFile(const GuideData& g = {})
{
    Writer w;
    Id(w, g.mNextId);                        // miNextUniqueID
    GuideOverrides(w);                       // the guide's acting properties
    w.I32(g.mDefaultId);                     // mDefPaletteClassID
    w.Bool(true);                            // mbGeneratesLookAts
    // This bit is what tells the two layouts apart. OlderGuide writes 0 here and ends after its
    // members.
    w.U32(1);                                // mFlags: classes follow
    w.Block([](Writer& b) { b.U32(0); });    // mPaletteClasses: none
    w.I32(-1);                               // mDefPaletteClassIndex
    w.U32(uint32_t(g.mClasses.size()));      // class count
    for (const ClassData& c : g.mClasses)
        Class(w, c);
    return w;
}

class StyleGuideTest : public ResourceBytes::Fixture {};

TEST_F(StyleGuideTest, AHandMadeGuideLoadsEveryLevelAndIsWrittenBackByteForByte)
{
    const Bytes file = GuideFile().Get();
    // The capture has to exist before the read to receive its messages. An empty list shows that
    // sound data triggers no repair.
    ConsoleCaptureBase console;
    StyleGuide guide;
    ASSERT_TRUE(ResourceBytes::Read(guide, file, GuideEntries(), "figure.style"));
    EXPECT_TRUE(console.Texts().empty()) << ::testing::PrintToString(console.Texts());

    EXPECT_EQ(guide.miNextUniqueID, 3);
    EXPECT_EQ(guide.mDefPaletteClassID, 2);
    ASSERT_EQ(guide.mPaletteClassPtrs.GetSize(), 2);
    // The names are stored in lower case, so this lookup and the one by alternate name below also
    // show that case is ignored.
    ActingPaletteClass* happy = guide.FindPaletteClass("HAPPY");
    ASSERT_NE(happy, nullptr);
    EXPECT_EQ(happy->miUniqueID, 1);
    EXPECT_EQ(happy->miNextUniqueID, 4) << "the stored next id, not the one advanced while reading";
    EXPECT_EQ(guide.FindPaletteClass("Cheerful"), happy);
    EXPECT_EQ(guide.GetDefaultPaletteClass()->mName, "sad");
    EXPECT_TRUE(guide.GetDefaultPaletteClass()->mInstantChange);

    ASSERT_EQ(happy->mPaletteGroupPtrs.GetSize(), 2);
    ActingPaletteGroup* grin = happy->FindPaletteGroupByName("grin");
    ASSERT_NE(grin, nullptr);
    EXPECT_EQ(grin->miUniqueID, 2);
    EXPECT_EQ(grin->mIdle.mhChore.GetObjectName(), "grin_idle.chore");
    // Exact comparison is right here, since the float passes through the stream without any
    // arithmetic.
    EXPECT_EQ(grin->mIdleTransitionTimeOverride, 0.2f);
    EXPECT_EQ(happy->GetDefaultPaletteGroup()->mTalkingIdle.GetName(), "happy_talk.anm");
    EXPECT_EQ(happy->GetDefaultPaletteGroup()->mMumbleMouth.GetName(), "mumble.chore");

    ASSERT_EQ(happy->mPalettePtrs.GetSize(), 1);
    ActingPalette& palette = *happy->mPalettePtrs[0];
    EXPECT_EQ(palette.miUniqueID, 3);
    EXPECT_EQ(palette.mGroupMembershipUID, 2);
    EXPECT_EQ(palette.mActiveDuring.mVal, ActingPalette::EnumActiveDuring::listening);
    EXPECT_EQ(palette.mFirstActionEndRel.mVal, ActingPalette::EnumEndRelativeTo::end);
    EXPECT_EQ(palette.mFirstActionDelayRange.max, 0.75f);
    EXPECT_EQ(palette.mOverrunAllowed, 0);
    ASSERT_EQ(palette.mResourcePtrs.GetSize(), 2);
    EXPECT_EQ(palette.FindResource("NOD.chore"), palette.mResourcePtrs[1].Get());

    // Each level's set reaches the guide's through its parents.
    ActingResource& shrug = *palette.mResourcePtrs[0];
    float fade = 0.0f;
    int32_t priority = 0;
    EXPECT_EQ(shrug.GetOverrides(), nullptr) << "nothing stored, no set made";
    // The resource needs a set of its own before a search can start from it. The new set is empty,
    // and the last argument true lets GetKeyValue go on to the parents, where the palette's 0.5 is
    // met before the guide's 0.25.
    shrug.EnsureOverrides();
    EXPECT_TRUE(shrug.GetOverrides()->GetKeyValue<float>(ActingKeys::kFadeTime, &fade, true));
    EXPECT_EQ(fade, 0.5f) << "the palette's override";
    EXPECT_TRUE(shrug.GetOverrides()->GetKeyValue<int32_t>(ActingKeys::kPriority, &priority, true));
    EXPECT_EQ(priority, 30) << "the guide's value";
    EXPECT_EQ(happy->GetScaleRange()->max, 1.5f);

    Set<String> names;
    // Collects the names of the resources the guide depends on. The expected list has the idles
    // and the palette's resources but neither "happy_talk.anm" nor "mumble.chore", so talking
    // idles and mumble mouths are left out.
    ASSERT_EQ(Meta::PerformOperation(&guide, MetaClassDescriptionStore<StyleGuide>::Get(), nullptr,
                                     eMetaOpReserved37, &names),
              eMetaOpSuccess);
    EXPECT_EQ(std::vector<String>(names.begin(), names.end()),
              (std::vector<String>{"grin_idle.chore", "happy_idle.anm", "nod.chore", "sad_idle.anm", "shrug.anm"}));

    // The set made for the first resource above is still empty, so it has to be written as "no
    // overrides" again for the bytes to match.
    EXPECT_EQ(ResourceBytes::Write(guide, "figure.style"), file);
}

TEST_F(StyleGuideTest, DamagedIdsAndDefaultsAreRepairedWithTheirMessages)
{
    // Class "happy" stored without an id and with a default group that names
    // none; its palette without an id and in a group that does not exist; its
    // second group without an id; the guide's default names no class.
    ClassData happy = kHappy;
    // The palette and the group below complete the case: both 0 and -1 must be treated as a
    // missing id.
    happy.mId = 0;
    happy.mDefaultGroup = 9;
    happy.mPalettes[0].mId = 0;
    happy.mPalettes[0].mGroup = 7;
    happy.mGroups[1].mId = -1;
    ClassData bare = kSad;
    // Without any group the loader has to create the "Default" group itself, and the stored
    // default id 1 must end up naming it.
    bare.mGroups.clear();
    GuideData data;
    data.mDefaultId = 5;
    data.mClasses = {happy, bare};

    ConsoleCaptureBase console;
    StyleGuide guide;
    ASSERT_TRUE(ResourceBytes::Read(guide, GuideFile(data).Get(), GuideEntries(), "damaged.style"));
    ActingPaletteClass& first = *guide.mPaletteClassPtrs[0];
    ActingPaletteClass& second = *guide.mPaletteClassPtrs[1];

    // Two counters are at work. The guide's stands at 3, which goes to the class and leaves 4; the
    // class's stands at 4, which goes to the palette and leaves 5 for the group.
    EXPECT_EQ(first.miUniqueID, 3) << "the guide's next id";
    EXPECT_EQ(guide.miNextUniqueID, 4);
    EXPECT_EQ(first.mPalettePtrs[0]->miUniqueID, 4) << "the class's next id";
    EXPECT_EQ(first.mPaletteGroupPtrs[1]->miUniqueID, 5);
    EXPECT_EQ(first.mDefaultPaletteGroupID, 1) << "the first group";
    EXPECT_EQ(first.mPalettePtrs[0]->mGroupMembershipUID, 1);
    ASSERT_EQ(second.mPaletteGroupPtrs.GetSize(), 1);
    EXPECT_EQ(second.mPaletteGroupPtrs[0]->mName, "Default");
    EXPECT_EQ(second.mDefaultPaletteGroupID, second.mPaletteGroupPtrs[0]->miUniqueID);
    EXPECT_EQ(guide.mDefPaletteClassID, 3);

    // The whole list is compared, so the order counts: messages from inside a class come first,
    // and the missing class id and the guide's default are reported only after both classes are
    // read. Moving the palette to the default group gives no message of its own.
    const std::vector<std::string> expected = {
        "Warning: While serializing ActingPalette \"shrugs\", unique ID not found.  Updating...",
        "Warning: While serializing ActingPaletteGroup \"Grin\", unique ID not found.  Updating...",
        "ActingPaletteClass::MetaOperation_Serialize: Warning, no default palette group specified in "
        "ActingPaletteClass \"happy\", setting \"Default\" as default.",
        "Updated Acting Palette Class: \"happy\" to most recent version.",
        "Updated Acting Palette Class: \"sad\" to most recent version.",
        "Warning: While serializing ActingPaletteClass \"happy\", unique ID not found.  Updating...",
        "Warning, no default palette class specified for StyleGuide \"damaged.style\".  Setting default to be "
        "ActingPaletteClass \"happy\"",
    };
    EXPECT_EQ(console.Texts(), expected);
}

// The older layout: the classes held by value in "mPaletteClasses", the
// default by index, no count after the members.
Writer OlderGuide(int32_t defaultIndex, bool withClass)
{
    Writer w;
    Id(w, 7);                                 // miNextUniqueID
    // The block starts with the version, 1, where the newer form has the sentinel 0xBEEFF00D, so
    // the first word is enough to tell the forms apart.
    w.Block([](Writer& b) {                   // overrides in the older form: a bare set
        b.U32(1).U32(0);                      //   version, flags
        b.Block([](Writer& p) { p.U32(0); }); //   no parents
        b.Block([](Writer& k) {
            k.U32(1);
            k.Sym("int").U32(1).Sym("Priority").I32(12);
        });
    });
    w.I32(-1);                                // mDefPaletteClassID
    w.Bool(false);                            // mbGeneratesLookAts
    w.U32(0);                                 // mFlags: classes by value
    w.Block([&](Writer& b) {                  // mPaletteClasses
        b.U32(withClass ? 1 : 0);
        if (withClass)
            Class(b, kHappy);
    });
    w.I32(defaultIndex);                      // mDefPaletteClassIndex
    return w;
}

TEST_F(StyleGuideTest, TheOlderLayoutIsConvertedAndWrittenInTheCurrentOne)
{
    ConsoleCaptureBase console;
    StyleGuide guide;
    ASSERT_TRUE(ResourceBytes::Read(guide, OlderGuide(0, true).Get(), GuideEntries(), "old.style"));
    ASSERT_EQ(guide.mPaletteClassPtrs.GetSize(), 1);
    // Conversion moves the class out of the old array and resets the index, leaving only one
    // record of the classes and one of the default. Index 0 has become id 1, the id stored in the
    // class.
    EXPECT_EQ(guide.mPaletteClasses.GetSize(), 0);
    EXPECT_EQ(guide.mDefPaletteClassIndex, -1);
    ActingPaletteClass& happy = *guide.mPaletteClassPtrs[0];
    EXPECT_EQ(happy.miUniqueID, 1) << "the stored id is kept";
    EXPECT_EQ(guide.mDefPaletteClassID, 1);
    EXPECT_EQ(happy.mPalettePtrs[0]->miUniqueID, 3);
    EXPECT_EQ(happy.mPalettePtrs[0]->mResourcePtrs.GetSize(), 2);
    EXPECT_EQ(happy.mPaletteGroupPtrs[1]->mName, "Grin");
    int32_t priority = 0;
    EXPECT_TRUE(happy.GetOverrides()->GetKeyValue<int32_t>(ActingKeys::kPriority, &priority, true));
    EXPECT_EQ(priority, 12) << "the older bare set was read";
    EXPECT_TRUE(console.Has("Updated StyleGuide: \"old.style\" to most recent version."));

    // The converted guide cannot match its old bytes, so the check is that its new form is stable:
    // written, read and written again, it stays the same.
    const Bytes written = ResourceBytes::Write(guide, "old.style");
    StyleGuide again;
    ASSERT_TRUE(ResourceBytes::Read(again, written, GuideEntries(), "old.style"));
    EXPECT_TRUE(again.mFlags.Has(StyleGuide::eClassesFollowMembers));
    EXPECT_EQ(again.mPaletteClassPtrs.GetSize(), 1);
    EXPECT_EQ(ResourceBytes::Write(again, "old.style"), written);

    console.Clear();
    StyleGuide outOfRange;
    // Index 4 is past the single class, so the first one becomes the default, with a warning.
    ASSERT_TRUE(ResourceBytes::Read(outOfRange, OlderGuide(4, true).Get(), GuideEntries(), "old.style"));
    EXPECT_EQ(outOfRange.mDefPaletteClassID, 1);
    EXPECT_TRUE(console.Has("Warning, invalid default palette class specified for StyleGuide \"old.style\"."));

    // Without this the messages of the previous read would still be in the list compared below.
    console.Clear();
    StyleGuide empty;
    // With no class to choose, the same bad index leaves the default at -1, and the exact list
    // shows that no warning is given.
    ASSERT_TRUE(ResourceBytes::Read(empty, OlderGuide(4, false).Get(), GuideEntries(), "old.style"));
    EXPECT_EQ(empty.mDefPaletteClassID, -1);
    EXPECT_EQ(console.Texts(), std::vector<std::string>{"Updated StyleGuide: \"old.style\" to most recent version."});
}

TEST_F(StyleGuideTest, TruncatedGuidesFailWithoutCrashing)
{
    const Bytes file = GuideFile().Get();
    // The cuts fall inside the four-byte id at the start, further on, halfway, and one byte before
    // the end, where only the last group's final float is incomplete.
    for (size_t cut : {size_t(3), size_t(40), file.size() / 2, file.size() - 1}) {
        SCOPED_TRACE(cut);
        ConsoleCaptureBase console;
        // A new guide for each cut also means that a partly loaded one is destroyed each time.
        StyleGuide guide;
        EXPECT_FALSE(ResourceBytes::Read(guide, Bytes(file.begin(), file.begin() + cut), GuideEntries(), "cut.style"));
    }
}

TEST_F(StyleGuideTest, PropertiesResolveFromTheNearestLevelThatOverridesThem)
{
    // Which levels override "Fade Time" (guide, class, palette, resource),
    // each with its own value.
    const float kValues[] = {0.25f, 1.0f, 2.0f, 3.0f};
    // Bit n of the mask stands for level n, so 16 masks cover every combination. Mask 5 sets guide
    // and palette: guide and class then expect 0.25, palette and resource 2.
    for (int mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE(mask);
        StyleGuide guide;
        ActingPaletteClass* paletteClass = guide.AddPaletteClass(true);
        ActingPalette* palette = paletteClass->AddPalette();
        ActingResource* resource = palette->AddResource("wave.anm");
        // Ordered from the outermost level to the innermost; the index serves as the bit in the
        // mask and as the place in kValues.
        ActingOverridablePropOwner* levels[] = {&guide, paletteClass, palette, resource};
        for (int level = 0; level < 4; ++level) {
            if (mask & (1 << level))
                levels[level]->SetFadeTime(kValues[level]);
        }
        for (int level = 0; level < 4; ++level) {
            float expected = 0.0f;  // the guide's standard key without preferences
            // Works out the answer independently of the property sets, going from the level itself
            // outwards and stopping at the first override.
            for (int above = level; above >= 0; --above) {
                if (mask & (1 << above)) {
                    expected = kValues[above];
                    break;
                }
            }
            // None of the expected values is negative, so a call that leaves the result untouched
            // cannot pass.
            float got = -1.0f;
            levels[level]->EnsureOverrides();
            EXPECT_TRUE(levels[level]->GetOverrides()->GetKeyValue<float>(ActingKeys::kFadeTime, &got, true));
            EXPECT_EQ(got, expected) << "level " << level;
        }
    }

    // A range read through a lower level is the guide's own value.
    StyleGuide guide;
    ActingPaletteClass* paletteClass = guide.AddPaletteClass(true);
    // The class has no range of its own, so the pointer leads to the guide's value, and writing
    // through it changes the range for each level that inherits it. The last check, with parents
    // left out, shows that no copy was made in the class.
    paletteClass->GetScaleRange()->max = 4.0f;
    EXPECT_EQ(guide.GetScaleRange()->max, 4.0f);
    EXPECT_FALSE(paletteClass->GetOverrides()->ExistKey(ActingKeys::kScaleRange, false));
}

TEST_F(StyleGuideTest, OwnersWriteTheSentinelAndReadTheBareOlderSet)
{
    StyleGuide guide;
    ActingPaletteClass* paletteClass = guide.AddPaletteClass(true);
    MetaClassDescription* ownerType = MetaClassDescriptionStore<ActingOverridablePropOwner>::Get();
    // Through the base reference only the owner's part is written, not the whole class.
    ActingOverridablePropOwner& owner = *paletteClass;
    const Bytes bare = ResourceBytes::Write(owner, "o");
    // The sentinel with its low byte first, then the flags word 1: the same eight bytes that
    // NoOverrides puts into its block.
    EXPECT_EQ(bare, (Bytes{0x0D, 0xF0, 0xEF, 0xBE, 1, 0, 0, 0}));
    (void)ownerType;

    owner.SetPriority(7);
    const Bytes withSet = ResourceBytes::Write(owner, "o");
    // Has to stop the test when it fails, because the next line takes bytes 4 to 7 from the
    // vector. They hold the flags word, now 0 because a set follows.
    ASSERT_GT(withSet.size(), 8u);
    EXPECT_EQ(Bytes(withSet.begin() + 4, withSet.begin() + 8), (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(owner.GetOverrides()->IsMyParent(guide.GetOverridesHandle(), false))
        << "the parent is back after writing";
}

TEST_F(StyleGuideTest, EditingClassesAndPalettes)
{
    StyleGuide guide;
    ActingPaletteClass* first = guide.AddPaletteClass(true);
    ActingPaletteClass* second = guide.AddPaletteClass(true);
    EXPECT_EQ(guide.mDefPaletteClassID, first->miUniqueID) << "only the first class becomes the default";
    second->mName = "idle";
    // The first class now matches "idle" by an alternate name and the second by its real name. A
    // single pass testing both for each class would answer the first.
    first->mAlternateNames.Add(String("idle"));
    EXPECT_EQ(guide.FindPaletteClass("IDLE"), second) << "names before alternate names";

    ASSERT_EQ(first->mPaletteGroupPtrs.GetSize(), 1);
    EXPECT_EQ(first->GetDefaultPaletteGroup()->mName, "Default");
    // An empty name makes AddPaletteGroup choose a numbered one. Number 1 is passed over although
    // the existing group is spelled in lower case, so the names are compared without regard to
    // case.
    first->CreatePaletteGroup("new group 1");
    EXPECT_EQ(first->AddPaletteGroup("")->mName, "New Group 2");
    // No group has id 99, so the lookup falls back to the first group instead of answering null.
    first->mDefaultPaletteGroupID = 99;
    EXPECT_EQ(first->GetDefaultPaletteGroup(), first->mPaletteGroupPtrs[0].Get());

    ActingPalette* palette = first->AddPalette();
    EXPECT_EQ(palette->mOverrunAllowed, 1);
    palette->AddResource("a.anm");
    palette->AddResource("b.chore");
    palette->AddResource("a.anm");
    // The extension in capitals belongs to neither handle, so the resource is added but stays
    // without a name.
    palette->AddResource("c.ANM");
    EXPECT_TRUE(palette->mResourcePtrs[3]->mResource.GetName().empty()) << "extensions match exactly";
    // Removes both entries of that name, not just the first. Of four resources "b.chore" and the
    // unnamed one remain, which moves "b.chore" to index 0.
    palette->RemoveResource("a.anm");
    ASSERT_EQ(palette->mResourcePtrs.GetSize(), 2);
    EXPECT_EQ(palette->mResourcePtrs[0]->mResource.mhChore.GetObjectName(), "b.chore");
    first->RemovePalette(palette->miUniqueID);
    EXPECT_EQ(first->mPalettePtrs.GetSize(), 0);

    ActingPalette source;
    // Differs from the value 1 that a new palette starts with, so the check below can tell whether
    // CopyInto overwrote it.
    source.mOverrunAllowed = 0;
    source.mName = "src";
    source.AddResource("x.anm");
    ActingPalette* copy = first->AddPalette();
    source.CopyInto(*copy, *first, first->GetOverridesHandle());
    EXPECT_EQ(copy->mOverrunAllowed, 1) << "kept its own";
    EXPECT_EQ(copy->mName, "src");
    EXPECT_EQ(copy->FindResource("x.anm")->mResource.mhAnim.GetObjectName(), "x.anm");
}

TEST_F(StyleGuideTest, ValueCopiesResolveThroughTheirOwnLevelsAndOutliveTheirSource)
{
    // Made with new so that it can be destroyed in the middle of the test while the copy lives on.
    auto* source = new ActingPaletteClass();
    ActingPalette* palette = source->AddPalette();
    palette->AddResource("wave.anm");
    palette->SetFadeTime(2.0f);
    ActingPaletteClass copy(*source);
    ActingPalette* copiedPalette = copy.mPalettePtrs[0].Get();
    ActingResource* copiedResource = copiedPalette->mResourcePtrs[0].Get();
    copiedResource->EnsureOverrides();
    // Set after copying and different from the source's 2.0, so the answer shows which palette the
    // copied resource is linked to.
    copiedPalette->SetFadeTime(5.0f);
    float got = -1.0f;
    EXPECT_TRUE(copiedResource->GetOverrides()->GetKeyValue<float>(ActingKeys::kFadeTime, &got, true));
    EXPECT_EQ(got, 5.0f) << "the copy's own palette, not the source's";

    // An array relocating its classes destroys the source after the copy.
    delete source;
    got = -1.0f;
    EXPECT_TRUE(copiedResource->GetOverrides()->GetKeyValue<float>(ActingKeys::kFadeTime, &got, true));
    EXPECT_EQ(got, 5.0f);
    // Copying a palette alone must also link its resources to the new palette, not to the one it
    // was copied from.
    ActingPalette standalone(*copiedPalette);
    EXPECT_EQ(standalone.mResourcePtrs[0]->GetParent(), standalone.GetOverridesHandle());
}

TEST_F(StyleGuideTest, EnumerationTextIsExact)
{
    MetaClassDescription* type = MetaClassDescriptionStore<ActingPalette::EnumActiveDuring>::Get();
    ActingPalette::EnumActiveDuring value;
    String text("talking");
    // Starts from another value than the expected 2, so that only a successful conversion can
    // produce it.
    value.mVal = 1;
    EXPECT_EQ(Meta::PerformOperation(&value, type, nullptr, eMetaOpFromString, &text), eMetaOpSuccess);
    EXPECT_EQ(value.mVal, 2);
    ConsoleCaptureBase console;
    text = "Talking";
    EXPECT_EQ(Meta::PerformOperation(&value, type, nullptr, eMetaOpFromString, &text), eMetaOpFail);
    EXPECT_TRUE(console.Has("MetaOperation_FromString: EnumActiveDuring - Enum value \"Talking\" not found!"))
        << ::testing::PrintToString(console.Texts());

    EnumeTangentModes blending;
    text = "eTangentFlat";
    EXPECT_EQ(Meta::PerformOperation(&blending, MetaClassDescriptionStore<EnumeTangentModes>::Get(), nullptr,
                                     eMetaOpFromString, &text),
              eMetaOpSuccess);
    EXPECT_EQ(blending.mVal, 4);
}

} // namespace

namespace {

TEST_F(StyleGuideTest, OnlyIdlesTransitionsAndGesturesCountForDependentResources)
{
    StyleGuide guide;
    ActingPaletteClass* paletteClass = guide.AddPaletteClass(true);
    // Names an animation that cannot be loaded. The operation succeeds all the same, because it
    // does not try talking idles.
    paletteClass->GetDefaultPaletteGroup()->mTalkingIdle.SetFromString("missing_talk.anm");
    MetaClassDescription* type = MetaClassDescriptionStore<StyleGuide>::Get();
    ConsoleCaptureBase console;
    EXPECT_EQ(Meta::PerformOperation(&guide, type, nullptr, eMetaOpLoadDependentResources, nullptr), eMetaOpSuccess)
        << "a talking idle is not loaded with the class";

    // The same kind of missing file, now as a palette's resource, makes the whole operation fail.
    // Nothing else has changed since the successful call.
    paletteClass->AddPalette()->AddResource("ghost.anm");
    EXPECT_EQ(Meta::PerformOperation(&guide, type, nullptr, eMetaOpLoadDependentResources, nullptr), eMetaOpFail);
}

} // namespace
