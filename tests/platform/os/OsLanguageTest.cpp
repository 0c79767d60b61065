// The system language and territory codes from the locale variables, in
// their order of precedence.
#include "platform/os/OsLanguage.h"

#include "platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

TEST(OsLanguageTest, CodeFromLocaleVariables)
{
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
        const char* values[] = {c.mAll, c.mMessages, c.mLang};
        const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        for (int i = 0; i < 3; ++i) {
            if (values[i] != nullptr)
                environment.Set(names[i], values[i]);
            else
                environment.Unset(names[i]);
        }
        EXPECT_EQ(OS::GetSystemLanguageCode(), c.mExpected) << (c.mLang != nullptr ? c.mLang : "(none)");
        EXPECT_EQ(OS::GetSystemTerritoryCode(), c.mTerritory) << (c.mLang != nullptr ? c.mLang : "(none)");
    }
}
