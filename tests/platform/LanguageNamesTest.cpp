// The built-in language names and the platform's language index.
#include "platform/LanguageNames.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks fixed lookups: language index to name, whether a text is a known language name, and
// platform kind to name. Inputs outside each table are tried as well, since the lookups answer
// them with a fallback instead of failing.
std::string Std(const String& text)
{
    return std::string(text.data(), text.size());
}

TEST(LanguageNamesTest, PlatformIndexTable)
{
    const char* expected[] = {"english", "french",   "italian", "german", "spanish",
                              "japanese", "dutch", "simple chinese", "korean"};
    for (int32_t i = 0; i < Platform::kLanguageCount; ++i)
        EXPECT_EQ(Std(Platform::GetLanguageName(i)), expected[i]) << i;
    // 9 is the first index past the table; like the negative one it falls back to the name of
    // index 0.
    for (int32_t outside : {-1, 9, 15, 1000})
        EXPECT_EQ(Std(Platform::GetLanguageName(outside)), "english") << outside;
}

TEST(LanguageNamesTest, FifteenNamesMatchExactly)
{
    const char* names[] = {"czech",   "dutch",   "english",    "french",  "german",         "hungarian",
                           "italian", "japanese", "korean",    "polish",  "portuguese",     "russian",
                           "simple chinese", "spanish", "traditional chinese"};
    for (const char* name : names)
        EXPECT_TRUE(IsLanguageName(String(name))) << name;
    // Near misses: matching respects case, inner and trailing spaces, and a part of a name such as
    // "chinese" isn't enough.
    for (const char* name : {"English", "GERMAN", "chinese", "simple  chinese", "english ", "", "klingon"})
        EXPECT_FALSE(IsLanguageName(String(name))) << name;
}

TEST(LanguageNamesTest, PlatformKinds)
{
    // Kind 2 is "PC" in the table below.
    EXPECT_EQ(Platform::GetPlatformKind(), 2);
    const char* expected[] = {"None", "All", "PC", "Wii", "Xbox", "PS3", "Mac", "iPhone", "Android"};
    for (int32_t kind = 0; kind < 9; ++kind)
        EXPECT_STREQ(Platform::GetPlatformKindName(kind), expected[kind]);
    EXPECT_STREQ(Platform::GetPlatformKindName(9), "Unknown");
    EXPECT_STREQ(Platform::GetPlatformKindName(-1), "Unknown");
}

} // namespace
