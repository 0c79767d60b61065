// The system language and territory codes from the locale variables and the
// list of preferred languages, in their order of precedence.
#include "platform/os/OsLanguage.h"

#include "platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

// Runs tables of environments through the lookups of the language and territory codes. Each row
// sets or unsets the variables it covers, the loop unsets the one it leaves out, and both codes
// are then compared. The first test ranks the locale variables among themselves; the second puts
// the preferred list before them.
TEST(OsLanguageTest, CodeFromLocaleVariables)
{
    // The two codes are judged apart: "x1_Y" gives no language but territory "Y", "en_U1" gives
    // "en" and no territory. Letter case is evened out, so "IT_it@euro" gives "it" and "IT".
    struct Case {
        const char* mAll;
        const char* mMessages;
        const char* mLang;
        const char* mExpected;
        const char* mTerritory;
    } cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de", "DE"},
        {nullptr, "fr_FR", "de_DE.UTF-8", "fr", "FR"},
        {"IT_it@euro", "fr_FR", "de_DE", "it", "IT"},
        {"", nullptr, "es", "es", ""},
        {nullptr, nullptr, "C", "", ""},
        {nullptr, nullptr, "POSIX", "", ""},
        {nullptr, nullptr, "C.UTF-8", "", ""},
        {nullptr, nullptr, nullptr, "", ""},
        {nullptr, nullptr, "x1_Y", "", "Y"},
        {nullptr, nullptr, "en_U1", "en", ""},
    };
    for (const Case& c : cases) {
        OsTest::Environment environment;
        // A list left over from the run would outrank the row's locale.
        environment.Unset("LANGUAGE");
        const char* values[] = {c.mAll, c.mMessages, c.mLang};
        const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        for (int i = 0; i < 3; ++i) {
            // Null unsets the variable, while "" sets it empty: the row with an empty LC_ALL still
            // expects "es" from LANG.
            if (values[i] != nullptr)
                environment.Set(names[i], values[i]);
            else
                environment.Unset(names[i]);
        }
        EXPECT_EQ(OS::GetSystemLanguageCode(), c.mExpected) << (c.mLang != nullptr ? c.mLang : "(none)");
        EXPECT_EQ(OS::GetSystemTerritoryCode(), c.mTerritory) << (c.mLang != nullptr ? c.mLang : "(none)");
    }
}

// The desktop's list of preferred languages comes first, alone or beside a
// locale, unless the locale asks for untranslated text; the territory stays
// the locale's.
TEST(OsLanguageTest, PreferredLanguageList)
{
    // LC_ALL outranks LANG before the list is weighed: with "de", "fr_FR" and "C" the list counts,
    // giving "de" and "FR". Entries that are empty, "C" or malformed are passed over, so "1x:es"
    // gives "es".
    struct Case {
        const char* mLanguage;
        const char* mAll;
        const char* mLang;
        const char* mExpected;
        const char* mTerritory;
    } cases[] = {
        {"de", nullptr, nullptr, "de", ""},
        {"de:en", nullptr, "en_US.UTF-8", "de", "US"},
        {"de_AT:de", nullptr, "en_GB.UTF-8", "de", "GB"},
        {"::fr:de", nullptr, nullptr, "fr", ""},
        {"C:de", nullptr, nullptr, "de", ""},
        {"1x:es", nullptr, nullptr, "es", ""},
        {"de", nullptr, "C", "", ""},
        {"de", "POSIX", "en_US.UTF-8", "", ""},
        {"de", nullptr, "C.UTF-8", "", ""},
        {"de", "fr_FR", "C", "de", "FR"},
        {"", nullptr, "it_IT", "it", "IT"},
        {":", nullptr, "it_IT", "it", "IT"},
        {"C", nullptr, nullptr, "", ""},
    };
    for (const Case& c : cases) {
        OsTest::Environment environment;
        const char* values[] = {c.mLanguage, c.mAll, c.mLang};
        const char* names[] = {"LANGUAGE", "LC_ALL", "LANG"};
        // No column covers it, and a value from the run would outrank LANG.
        environment.Unset("LC_MESSAGES");
        for (int i = 0; i < 3; ++i) {
            if (values[i] != nullptr)
                environment.Set(names[i], values[i]);
            else
                environment.Unset(names[i]);
        }
        // mLanguage goes in unchecked, so a row must never hold null there; the other two may.
        const std::string what = std::string("LANGUAGE=") + c.mLanguage + " LC_ALL=" + (c.mAll ? c.mAll : "(none)") +
                                 " LANG=" + (c.mLang ? c.mLang : "(none)");
        EXPECT_EQ(OS::GetSystemLanguageCode(), c.mExpected) << what;
        EXPECT_EQ(OS::GetSystemTerritoryCode(), c.mTerritory) << what;
    }
}
