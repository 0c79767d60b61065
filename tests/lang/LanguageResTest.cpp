// Language lines: choosing a variant for a tag, the default voice and
// animation names, the length of a line, and the missing-text report.
#include "LanguageTestSupport.h"

#include "lang/LanguageRes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using LanguageResTest = LangTest::Fixture;

using LangTest::Tag;
// Variants are kept in the order they are added, and the tests below depend on it: a tie in score
// goes to the earlier one. In the tag word the low byte is the language and the bits from 0x100 up
// are localizations, so 0x101 is language 1 with the first localization.
void AddVariant(LanguageRes& line, uint32_t tag, const char* prefix, const char* text)
{
    LanguageResLocal local;
    local.mPrefix = prefix;
    local.mText = text;
    local.mLocalInfo = Tag(tag);
    line.mLocalData.Add(local);
}

TEST_F(LanguageResTest, TheBestVariantIsTheFirstWithTheHighestScore)
{
    // All rows are asked for 0x301, language 1 with two localizations. In the first row "b" and
    // "c" tie at 2 and the earlier one wins. In the second nothing matches, yet the first variant
    // is still returned instead of no text at all.
    const struct {
        uint32_t mTags[3];
        const char* mChosen;
    } cases[] = {
        {{0x002, 0x101, 0x101}, "b"}, // scores 0, 2, 2
        {{0x002, 0x003, 0x004}, "a"}, // scores 0, 0, 0
        {{0x001, 0x101, 0x301}, "c"}, // scores 1, 2, 3
    };
    for (const auto& c : cases) {
        LanguageRes line;
        AddVariant(line, c.mTags[0], "A", "a");
        AddVariant(line, c.mTags[1], "B", "b");
        AddVariant(line, c.mTags[2], "C", "c");
        EXPECT_EQ(std::string(line.GetText(Tag(0x301), false).c_str()), c.mChosen);
    }
    LanguageRes line;
    AddVariant(line, 0x001, "Ada", "Hello");
    AddVariant(line, 0x101, "Ada", "Hello, commentary");
    // With true as the second argument only a variant with exactly the requested tag counts, and
    // there is no fallback to the best score.
    EXPECT_EQ(std::string(line.GetText(Tag(0x001), true).c_str()), "Hello");
    EXPECT_EQ(line.FindExactLocalData(Tag(0x201)), nullptr);
    // Both variants carry the prefix "Ada", so an empty answer shows that the exact lookup did not
    // fall back to either of them.
    EXPECT_TRUE(line.GetPrefix(Tag(0x201), true).empty());

    // A missing exact variant is added on request, with the tag and empty texts.
    LanguageResLocal* added = line.GetOrAddLocalData(Tag(0x201), true);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->mLocalInfo.GetFlags(), 0x201u);
    EXPECT_EQ(line.mLocalData.GetSize(), 3);
    // Without the request to add, a missing tag gives null, even though 0x101 would score 2
    // against 0x301.
    EXPECT_EQ(line.GetOrAddLocalData(Tag(0x301), false), nullptr);
}

// Once eResolved is set, mResolvedLocalData stands in for the whole list. Lookups no longer see
// mLocalData, and nothing can be added to it.
TEST_F(LanguageResTest, AResolvedLineAnswersOnlyWithItsResolvedVariant)
{
    LanguageRes line;
    AddVariant(line, 0x001, "Ada", "listed");
    line.mResolvedLocalData.mText = "resolved";
    line.mResolvedLocalData.mLocalInfo = Tag(0x002);
    line.mFlags.Set(LanguageRes::eResolved);
    // The listed variant matches 0x001 exactly and the resolved one is of another language, but
    // the resolved text is returned all the same.
    EXPECT_EQ(std::string(line.GetText(Tag(0x001), false).c_str()), "resolved");
    EXPECT_EQ(line.FindExactLocalData(Tag(0x001)), nullptr);
    EXPECT_EQ(line.FindExactLocalData(Tag(0x002)), &line.mResolvedLocalData);
    // Adding is refused although it was requested, and the size check below confirms that the list
    // was not touched behind the null result.
    EXPECT_EQ(line.GetOrAddLocalData(Tag(0x003), true), nullptr);
    EXPECT_EQ(line.mLocalData.GetSize(), 1);
}

// A line without handles of its own names its voice and animation after a line id plus the
// extension. An alias of 0 counts as no alias, so the line's own id is used then.
TEST_F(LanguageResTest, DefaultNamesComeFromTheAliasWhenItDiffers)
{
    const struct {
        uint32_t mID;
        uint32_t mAlias;
        const char* mVoice;
        const char* mAnimation;
    } cases[] = {
        {57, 1200, "1200.wav", "1200.anm"},
        {57, 57, "57.wav", "57.anm"},
        {57, 0, "57.wav", "57.anm"},
    };
    for (const auto& c : cases) {
        LanguageRes line;
        line.mID = c.mID;
        line.mIDAlias = c.mAlias;
        EXPECT_EQ(std::string(line.GetVoiceData(false).GetObjectName().c_str()), c.mVoice);
        EXPECT_EQ(std::string(line.GetAnimation().GetObjectName().c_str()), c.mAnimation);
        // With true the default name is given only if the voice can be loaded. This fixture has no
        // such sound, so the handle comes back unnamed.
        EXPECT_TRUE(line.GetVoiceData(true).GetObjectName().empty()) << "no such voice can be loaded";
    }
    LanguageRes line;
    line.mID = 57;
    // Handles set on the line take precedence over the names made from its id.
    line.mhAnimation = Handle<Animation>(String("talk.anm"));
    line.mhVoiceData = Handle<SoundData>(String("hello.wav"));
    EXPECT_EQ(std::string(line.GetAnimation().GetObjectName().c_str()), "talk.anm");
    EXPECT_EQ(std::string(line.GetVoiceData(false).GetObjectName().c_str()), "hello.wav");
    // The flag outranks even the animation set explicitly above.
    line.mFlags.Set(LanguageRes::eNoAnim);
    EXPECT_TRUE(line.GetAnimation().IsEmpty());
    EXPECT_EQ(std::string(line.GetResourceName().c_str()), "57.lang");
}

TEST_F(LanguageResTest, ASilentLineTakesItsLengthFromItsActingCommand)
{
    LanguageRes line;
    line.mID = 7;
    const char* text = "Hm, let me think. {s 2.5}";
    AddVariant(line, 0x001, "Ada", text);
    // The text has 25 characters, command included, so the estimate is 25 * 0.075 = 1.875 seconds.
    EXPECT_FLOAT_EQ(line.GetLength(Tag(0x001)), std::strlen(text) * 0.075f) << "not silent: the braces are ignored";
    // An estimate must not be stored as the override. It would then hide the command's 2.5 seconds
    // once the line is marked silent below.
    EXPECT_FLOAT_EQ(line.mLengthOverride, 0.0f);

    line.mFlags.Set(LanguageRes::eIsSilent);
    EXPECT_FLOAT_EQ(line.GetLength(Tag(0x001)), 2.5f);
    // The new text has no command and would be estimated at the minimum of 1 second, so 2.5 can
    // only come from the length remembered by the previous call.
    line.mLocalData[0].mText = "changed";
    EXPECT_FLOAT_EQ(line.GetLength(Tag(0x001)), 2.5f) << "kept in the line";

    // The first piece that parses as a silent command decides; pieces that
    // are no command, or another kind of command, are passed over. Without a
    // length the text decides: the larger of the minimum and its letters at
    // the per-letter rate.
    struct Case {
        const char* mText;
        float mLength;  // 0: the text's estimate
    };
    // The spellings differ on purpose: spaces inside the braces, the long and the short command
    // name, a comma before the number. In the fourth row the bare {s} stops the search before {s
    // 9}, so its 59 characters give 4.425 seconds, not 9.
    const Case cases[] = {
        {"{pause 2} { silent 4 } then", 4.0f},
        {"{linelength=9} {s 3} key and value is no command", 3.0f},
        {"{Pause 2}{s,1.5}", 1.5f},
        {"{s} {s 9} a silent command without a length ends the search", 0.0f},
        {"{s 0} {s 9} nor does a length of 0 go on", 0.0f},
        {"{immediately} no silent command at all", 0.0f},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh line, because a length found in a command stays with the line
        // and would answer for the next text.
        LanguageRes silent;
        silent.mFlags.Set(LanguageRes::eIsSilent);
        AddVariant(silent, 0x001, "", c.mText);
        // The minimum of 1 second matters only up to 13 characters (0.975). The texts estimated
        // here are all longer, so the minimum itself is tested by the empty line below.
        const float expected = c.mLength > 0.0f ? c.mLength : std::max(1.0f, std::strlen(c.mText) * 0.075f);
        EXPECT_FLOAT_EQ(silent.GetLength(Tag(0x001)), expected) << c.mText;
    }
    LanguageRes empty;
    EXPECT_FLOAT_EQ(empty.GetLength(Tag(0x001)), 1.0f);
}

TEST_F(LanguageResTest, AnEmptyChosenTextIsReported)
{
    LanguageRes line;
    line.mID = 57;
    AddVariant(line, 0x001, "Ada", "");
    MetaTest::ConsoleCapture console;
    EXPECT_TRUE(line.GetText(Tag(0x001), false).empty());
    EXPECT_EQ(console.Count("Missing text for localization 57"), 1);
    LanguageRes none;
    EXPECT_TRUE(none.GetText(Tag(0x001), false).empty());
    EXPECT_EQ(console.Count("Missing text"), 1) << "no variant: nothing to report";
}

// What the sound layer will answer for a loaded sound's length.
MetaOpResult FakeSoundLength(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    *static_cast<float*>(userData) = 3.5f;
    return eMetaOpSuccess;
}

TEST_F(LanguageResTest, ALoadedVoiceGivesTheLengthBeforeTheText)
{
    // The sound resource's own length operation answers for the test.
    MetaOperationRecord* record = MetaClassDescriptionStore<SoundData>::Get()->mpFirstOperation;
    // The operations of a class form a linked list. The walk ends at the length operation or at
    // null, and the assertion below stops the test before a null record is used.
    while (record != nullptr && record->mId != eMetaOpGetLength)
        record = record->mpNext;
    ASSERT_NE(record, nullptr);
    // The record belongs to the class description, which outlives this test. The destructor puts
    // the real function back even when an assertion leaves early. It has to be built before the
    // function is replaced, or it would save the fake one.
    struct Restore {
        MetaOperationRecord* mpRecord;
        MetaOperation mpOp;
        ~Restore() { mpRecord->mpOpFn = mpOp; }
    } restore{record, record->mpOpFn};
    record->mpOpFn = &FakeSoundLength;
    mCache->AddCachedObject(String("57.wav"), new SoundData());

    LanguageRes voiced;
    voiced.mID = 57;
    // These 46 characters would be estimated at 3.45 seconds, near the voice's 3.5 but far enough
    // apart for the comparison to tell them apart.
    AddVariant(voiced, 0x001, "Ada", "A line long enough to be timed by its letters.");
    EXPECT_FLOAT_EQ(voiced.GetVoiceLength(), 3.5f);
    EXPECT_FLOAT_EQ(voiced.GetLength(Tag(0x001)), 3.5f);
    // An override still comes first; no voice: the text decides.
    voiced.mLengthOverride = 2.0f;
    EXPECT_FLOAT_EQ(voiced.GetLength(Tag(0x001)), 2.0f);
    LanguageRes silent;
    // No 58.wav is in the cache, so the voice length is 0 and the text decides: "Hi" gives 0.15
    // seconds, raised to the minimum of 1.
    silent.mID = 58;
    AddVariant(silent, 0x001, "Ada", "Hi");
    EXPECT_FLOAT_EQ(silent.GetVoiceLength(), 0.0f);
    EXPECT_FLOAT_EQ(silent.GetLength(Tag(0x001)), 1.0f);
}

} // namespace
