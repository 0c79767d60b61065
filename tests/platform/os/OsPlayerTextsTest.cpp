// The engine's own texts for the player follow the user's language, and
// what they are filled with is taken as it is.
#include "platform/os/OsPlayerTexts.h"

#include "platform/os/OsFile.h"
#include "platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// Sets the language variables of one session; the others unset.
void Session(OsTest::Environment& environment, const char* language, const char* lang)
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES"})
        environment.Unset(name);
    if (language != nullptr)
        environment.Set("LANGUAGE", language);
    else
        environment.Unset("LANGUAGE");
    if (lang != nullptr)
        environment.Set("LANG", lang);
    else
        environment.Unset("LANG");
}

} // namespace

TEST(OsPlayerTextsTest, LanguageOfTheSession)
{
    struct Case {
        const char* mLanguage;
        const char* mLang;
        bool mGerman;
    } cases[] = {
        {nullptr, "de_DE.UTF-8", true}, {"de", nullptr, true},          {"de:en", "en_US.UTF-8", true},
        {nullptr, "en_US.UTF-8", false}, {nullptr, nullptr, false},     {"de", "C", false},
        {nullptr, "fr_FR.UTF-8", false}, {"fr:de", "de_DE.UTF-8", false},
    };
    for (const Case& c : cases) {
        OsTest::Environment environment;
        Session(environment, c.mLanguage, c.mLang);
        const std::string what = std::string("LANGUAGE=") + (c.mLanguage ? c.mLanguage : "(none)") +
                                 " LANG=" + (c.mLang ? c.mLang : "(none)");
        EXPECT_EQ(OS::GetPlayerText(OS::ePlayerTextAlreadyRunning),
                  c.mGerman ? "Das Spiel läuft bereits." : "The game is already running.")
            << what;
        EXPECT_EQ(OS::GetPlayerText(OS::ePlayerTextUnableToWrite, "/home/a/x.save",
                                    OS::GetPlayerErrorText(EISDIR).c_str()),
                  c.mGerman ? "\"/home/a/x.save\" kann nicht geschrieben werden: Ist ein Verzeichnis"
                            : "Unable to write \"/home/a/x.save\": " + OS::GetErrorText(EISDIR))
            << what;
    }
}

// A path may hold anything, a placeholder's braces among them: it is put in
// once and never read again as a text.
TEST(OsPlayerTextsTest, ValuesAreTakenAsTheyAre)
{
    OsTest::Environment environment;
    Session(environment, nullptr, "de_DE.UTF-8");
    EXPECT_EQ(OS::GetPlayerText(OS::ePlayerTextUnableToRead, "/tmp/{2}/%s", "{1}"),
              "\"/tmp/{2}/%s\" kann nicht gelesen werden: {1}");
    EXPECT_EQ(OS::GetPlayerText(OS::ePlayerTextNoGameData, nullptr),
              "Keine Spieldaten in : Starte das Spiel aus dem Ordner, der \"Pack/\" enthält.");
    EXPECT_EQ(OS::GetPlayerText(OS::ePlayerTextCount), "");
    // A reason without a German text of its own is the system's.
    EXPECT_EQ(OS::GetPlayerErrorText(EPIPE), OS::GetErrorText(EPIPE));
    EXPECT_EQ(OS::GetPlayerErrorText(OS::kErrorNotRegularFile),
              "Keine reguläre Datei (eine Pipe, ein Gerät oder ein Socket)");
}

// Every text has a German one that puts in each value its English one puts
// in: a lost "{2}" would drop a reason or a path from the German line.
TEST(OsPlayerTextsTest, EachGermanTextHoldsTheEnglishOnesValues)
{
    OsTest::Environment environment;
    const char* values[] = {"<first>", "<second>", "<third>", "<fourth>"};
    const auto count = [](const std::string& text, const std::string& value) {
        int found = 0;
        for (size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + 1))
            ++found;
        return found;
    };
    for (int index = 0; index < OS::ePlayerTextCount; ++index) {
        const auto text = static_cast<OS::PlayerText>(index);
        Session(environment, nullptr, "en_US.UTF-8");
        const std::string english = OS::GetPlayerText(text, values[0], values[1], values[2], values[3]);
        Session(environment, "de", nullptr);
        const std::string german = OS::GetPlayerText(text, values[0], values[1], values[2], values[3]);
        SCOPED_TRACE(english);
        EXPECT_FALSE(english.empty());
        EXPECT_NE(german, english);
        EXPECT_EQ(german.find('{'), std::string::npos) << german;
        for (const char* value : values)
            EXPECT_EQ(count(german, value), count(english, value)) << german;
    }
}
