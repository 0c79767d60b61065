// Localization tags and registries: the built-in language table, the match
// score, registering names, resolving the current tag from "Game Language"
// and the enabled localized folders, remapping, and the text form.
#include "LanguageTestSupport.h"

#include "lang/LocalizeInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using LocalizeInfoTest = LangTest::Fixture;

using LangTest::Tag;
// Fixes the separator to a comma and returns a std::string, so that the expectations compare
// characters and not pointers.
std::string Text(const LocalizeInfo& tag, const LocalizationRegistry& registry)
{
    String text;
    tag.ToString(registry, text, ',');
    return text.c_str();
}

// Languages are numbered from 1 to 15. Index 0 means no language and is also the answer for a name
// that is not found, so callers cannot tell the two apart by the index.
TEST_F(LocalizeInfoTest, TheLanguageTableIsExactAndCaseSensitive)
{
    EXPECT_EQ(std::string(LocalizeInfo::GetLanguageName(1).c_str()), "english");
    EXPECT_EQ(std::string(LocalizeInfo::GetLanguageName(15).c_str()), "traditional chinese");
    EXPECT_TRUE(LocalizeInfo::GetLanguageName(0).empty());
    EXPECT_TRUE(LocalizeInfo::GetLanguageName(16).empty());
    EXPECT_EQ(LocalizeInfo::GetLanguageIndex("simple chinese"), 14);
    EXPECT_EQ(LocalizeInfo::GetLanguageIndex("English"), 0);
    // This check ignores case while GetLanguageIndex does not: "English" counts as a language name
    // here but has index 0 above.
    EXPECT_TRUE(LocalizeInfo::IsLanguageName("English"));
    EXPECT_FALSE(LocalizeInfo::IsLanguageName("commentary"));
}

// A matching language is worth 1, plus 1 for each localization of the candidate that the request
// has too. A single localization the request lacks brings the score down to 0.
TEST_F(LocalizeInfoTest, MatchScoreCountsTheCandidatesLocalizations)
{
    // The two sides are not interchangeable. Candidate 0x101 scores 2 against request 0x301, whose
    // extra bit does no harm, while 0x401 carries a bit that 0x301 lacks and scores 0. Language 0
    // on both sides counts as the same language.
    const struct {
        uint32_t mCandidate;
        uint32_t mRequest;
        int mScore;
    } cases[] = {
        {0x001, 0x001, 1},       // same language, no localization
        {0x101, 0x301, 2},       // one the request has too
        {0x301, 0x301, 3},       // two of them
        {0x401, 0x301, 0},       // one the request lacks
        {0x002, 0x001, 0},       // another language
        {0x102, 0x101, 0},       // another language, whatever its bits
        {0x000, 0x100, 1},       // no language on either side
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tag(c.mCandidate).GetMatchScore(Tag(c.mRequest)), c.mScore) << std::hex << c.mCandidate;
}

// The limit follows from the 32-bit tag word: 8 bits hold the language, which leaves 24 bits for
// localizations, one for each registry index from 0 to 23.
TEST_F(LocalizeInfoTest, TheRegistryHandsOutTheSmallestFreeIndexUpTo24)
{
    LocalizationRegistry registry;
    EXPECT_EQ(registry.Add("commentary"), 0);
    // Since "commentary" holds index 0, the number in each name equals its index, which the
    // lookups of "extra5" rely on.
    for (int i = 1; i < 24; ++i) {
        std::string name = "extra";
        EXPECT_EQ(registry.Add(String(name.append(std::to_string(i)).c_str())), i);
    }
    EXPECT_EQ(registry.Add("one too many"), -1);
    EXPECT_FALSE(registry.Contains("one too many"));
    EXPECT_EQ(registry.GetIndex("extra5"), 5);
    EXPECT_EQ(std::string(registry.GetName(5).c_str()), "extra5");
    EXPECT_TRUE(registry.GetName(24).empty());

    // Merging keeps the indices present; a full registry refuses.
    LocalizationRegistry other;
    // Here "zeta" gets index 0 and "commentary" 1. The merge does not carry these indices over: in
    // the target they become 2 and 1, so a bit set against one registry means something else in
    // the other.
    other.Add("zeta");
    other.Add("commentary");
    LocalizationRegistry small;
    small.Add("beta");
    bool added = false;
    EXPECT_TRUE(small.Merge(other, added));
    EXPECT_TRUE(added);
    EXPECT_EQ(small.GetIndex("beta"), 0);
    EXPECT_EQ(small.GetIndex("commentary"), 1) << "names are merged in name order";
    EXPECT_EQ(small.GetIndex("zeta"), 2);
    added = false;
    // "commentary" is present already, but "zeta" finds no free index among the 24, and that fails
    // the merge.
    EXPECT_FALSE(registry.Merge(other, added));
}

TEST_F(LocalizeInfoTest, NamesSetTheLanguageOrALocalizationBit)
{
    LocalizationRegistry registry;
    registry.Add("commentary");
    LocalizeInfo tag;
    // "german" is language 2 and "commentary" has index 0, which is bit 0x100, so the tag becomes
    // 0x102. The unregistered "uncut" is refused until the last argument allows adding it. It then
    // gets index 1, bit 0x200, and the tag is 0x302.
    EXPECT_TRUE(tag.AddName(registry, "german", false));
    EXPECT_TRUE(tag.AddName(registry, "commentary", false));
    EXPECT_FALSE(tag.AddName(registry, "uncut", false));
    EXPECT_EQ(tag.GetFlags(), 0x102u);
    EXPECT_TRUE(tag.AddName(registry, "uncut", true));
    EXPECT_EQ(tag.GetFlags(), 0x302u);

    DCArray<String> names;
    names.Add("french");
    names.Add("commentary");
    // A name is valid when it is either a language from the table or already registered.
    EXPECT_TRUE(ValidateNames(registry, names));
    names.Add("director");
    EXPECT_FALSE(ValidateNames(registry, names));
    EXPECT_FALSE(registry.Contains("director")) << "validating adds nothing";
}

TEST_F(LocalizeInfoTest, ResolvingTakesTheGameLanguageAndTheEnabledFoldersInNameOrder)
{
    mEngine.mOthers = {{"zcut", true}, {"commentary", true}, {"disabled", false}};
    mEngine.SetGameLanguage("german");
    LocalizationRegistry registry;
    LocalizeInfo tag;
    // Starting with every bit set shows that resolving replaces the old tag and does not add to
    // it. The result is german (2) with commentary (0x100) and zcut (0x200).
    tag.SetFlags(0xFFFFFFFFu);
    tag.Resolve(registry);
    EXPECT_EQ(registry.GetIndex("commentary"), 0);
    EXPECT_EQ(registry.GetIndex("zcut"), 1);
    EXPECT_FALSE(registry.Contains("disabled"));
    EXPECT_EQ(tag.GetFlags(), 0x302u);

    // A language name missing from the table resolves to 0, not to the german set before.
    mEngine.SetGameLanguage("Klingon");
    tag.Resolve(registry);
    EXPECT_EQ(tag.GetLanguage(), 0);
}

TEST_F(LocalizeInfoTest, AFullRegistryLeavesTheNameOutWithAWarning)
{
    LocalizationRegistry registry;
    // Fills all 24 indices, so the enabled folder "zz" cannot be registered. No game language is
    // set either, which is why the whole tag ends up 0.
    for (int i = 0; i < 24; ++i) {
        std::string name = "a";
        registry.Add(String(name.append(std::to_string(i)).c_str()));
    }
    mEngine.mOthers = {{"zz", true}};
    MetaTest::ConsoleCapture console;
    LocalizeInfo tag;
    tag.Resolve(registry);
    EXPECT_EQ(tag.GetFlags(), 0u);
    EXPECT_EQ(console.Count("Warning, unable to find registration for localization \"zz\" in the given "
                            "localization registry"),
              1);
}

TEST_F(LocalizeInfoTest, RemapMovesBitsByName)
{
    LocalizationRegistry from;
    from.Add("a");
    from.Add("b");
    LocalizationRegistry to;
    to.Add("b");
    // Language 3 with both "a" (0x100) and "b" (0x200) of the source registry.
    LocalizeInfo tag = Tag(0x303);
    EXPECT_FALSE(tag.Remap(from, to, false));
    // In the target "b" has index 0, so its bit moves from 0x200 to 0x100. The language stays, and
    // the missing "a" is dropped and makes the call return false.
    EXPECT_EQ(tag.GetFlags(), 0x103u) << "b found, a missing";
    tag = Tag(0x303);
    EXPECT_TRUE(tag.Remap(from, to, true));
    // The word looks unchanged, but its bits have swapped meaning: 0x100 is now "b", and 0x200 is
    // "a", just added at index 1.
    EXPECT_EQ(tag.GetFlags(), 0x303u);
    EXPECT_EQ(to.GetIndex("a"), 1);
}

TEST_F(LocalizeInfoTest, TheTextFormListsTheLanguageThenTheSortedNames)
{
    LocalizationRegistry registry;
    registry.Add("zcut");
    registry.Add("commentary");
    EXPECT_EQ(Text(Tag(0x001), registry), "english");
    // "zcut" has the lower index, yet "commentary" is listed first: the order comes from the
    // names, not from the bits.
    EXPECT_EQ(Text(Tag(0x301), registry), "english, commentary, zcut");

    LocalizeInfo tag;
    // Spaces and tabs around a name, the case of a language and a separator at the end are all
    // accepted. The tag is german (2) with "commentary" at index 1 (0x200).
    tag.FromString(registry, " German ,\tcommentary,", ',');
    EXPECT_EQ(tag.GetFlags(), 0x202u);
    // The last name is read without a separator after it.
    tag.Clear();
    tag.FromString(registry, "french, zcut", ',');
    EXPECT_EQ(tag.GetFlags(), 0x103u);
    // One unknown name leaves the tag as it was.
    tag.FromString(registry, "german, unknown,", ',');
    EXPECT_EQ(tag.GetFlags(), 0x103u);
}

} // namespace
