// The demo's language databases, per localized folder a project database and
// a game language database, are the bytes of their stored layout for the
// lines below; this test pins the shipped files and reads them back. To
// write them again after a change:
// lang_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteDemoFiles'
#include "LanguageFixture.h"
#include "LanguageTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using DemoLanguageData = LangTest::Fixture;

struct DemoLanguage {
    const char* mFile;
    uint32_t mTag;
    // Greeting and farewell; the talk with the figure (demo_talk.dlog) says
    // them too, with a question and thanks, each voiced from the localized
    // folder (tools/make-demo-voices.sh speaks the same texts).
    const char* mGreeting;
    const char* mFarewell;
    const char* mQuestion;
    const char* mThanks;
    const char* mLanguage;
    // The game language database and its line 1, which the boot script
    // prints.
    const char* mGameFile;
    const char* mLine;
};

const DemoLanguage kLanguages[] = {
    {"Localized/english/demo_english.landb", 1, "Good morning, Ada.", "Safe travels.", "Will you open the gate?",
     "Thank you kindly.", "english", "Localized/english/demo_english.langdb", "Good morning, Ada. [waves]"},
    {"Localized/german/demo_german.landb", 2, "Guten Morgen, Ada.", "Gute Reise.", "Machst du das Tor auf?",
     "Vielen Dank.", "german", "Localized/german/demo_german.langdb", "Guten Morgen, Ada. [winkt]"},
};

std::string DemoGameFile(const DemoLanguage& language)
{
    LangFixture::Record line;
    line.mID = 1;
    line.mPrefix = "NARRATOR";
    line.mText = language.mLine;
    return LangFixture::GameFile({line});
}

std::string DemoFile(const DemoLanguage& language)
{
    LangFixture::Database db;
    db.mID = 1;
    db.mNextID = 3;
    db.mProjectID = 1;
    LangFixture::Line greeting;
    greeting.mID = MakeLanguageResID(1, 1, 1);
    greeting.mVariants = {{"NARRATOR", language.mGreeting, language.mTag}};
    LangFixture::Line farewell;
    farewell.mID = MakeLanguageResID(1, 1, 2);
    farewell.mVariants = {{"NARRATOR", language.mFarewell, language.mTag}};
    db.mLines = {greeting, farewell};
    return LangFixture::File(db);
}

// The talk's own database in the language's folder, which its graph names
// (demo_talk.dlog): the keeper's greeting and question, the figure's two
// answers (farewell and thanks), each voiced and lip-synced (the speaker's
// agent is named like the prefix; tools/make-demo-lipsync.sh makes the
// animations from the voices).
std::string TalkFile(const DemoLanguage& language)
{
    LangFixture::Database db;
    db.mID = 2;
    db.mNextID = 5;
    db.mProjectID = 1;
    const char* texts[] = {language.mGreeting, language.mFarewell, language.mQuestion, language.mThanks};
    const char* speakers[] = {"KEEPER", "FIGURE", "KEEPER", "FIGURE"};
    for (uint32_t index = 1; index <= 4; ++index) {
        LangFixture::Line line;
        line.mID = MakeLanguageResID(1, 2, index);
        line.mFlags = LanguageRes::eIsVoiced;
        const std::string stem = std::string("talk_") + language.mLanguage + "_" + std::to_string(index);
        line.mVoice = stem + ".vox";
        line.mAnimation = stem + ".anm";
        line.mVariants = {{speakers[index - 1], texts[index - 1], language.mTag}};
        db.mLines.push_back(line);
    }
    return LangFixture::File(db);
}

std::string TalkPath(const DemoLanguage& language)
{
    return std::string("Localized/") + language.mLanguage + "/demo_talk_" + language.mLanguage + ".landb";
}

// The game's language databases, one per language under "Language": the
// figure's two lines, voiced from the language's localized folder
// (tools/make-demo-voices.sh speaks the same texts, less their stage
// directions and notes) and lip-synced. The first line's direction turns
// the figure to the well. Then the demo's own words, records 3 on
// (DemoText.lua names them): the yard's title, the save and load notices
// and the launcher page's words.
constexpr int kDemoWords = 12;
struct DemoGameDatabase {
    const char* mFile;
    const char* mLanguage;
    const char* mLines[2];
    const char* mWords[kDemoWords];
};

const DemoGameDatabase kGameDatabases[] = {
    {"Language/english.langdb",
     "english",
     {"{look at Well} Hello there, traveller.", "The gate opens at dawn. [points]"},
     {"The Yard", "Game saved.", "The game could not be saved.", "There is no saved game yet.",
      "The saved game could not be loaded.", "Demo Launcher", "Demo Game", "Ready to play.", "Network: online",
      "Network: offline", "Play", "Quit"}},
    {"Language/german.langdb",
     "german",
     {"{look at Well} Hallo, Reisender.", "Das Tor geht bei Tagesanbruch auf. [zeigt]"},
     {"Der Hof", "Spiel gespeichert.", "Das Spiel konnte nicht gespeichert werden.", "Es gibt noch keinen Spielstand.",
      "Der Spielstand konnte nicht geladen werden.", "Demo-Starter", "Demo-Spiel", "Bereit zum Spielen.",
      "Netzwerk: online", "Netzwerk: offline", "Spielen", "Beenden"}},
};

std::string GameDatabaseFile(const DemoGameDatabase& database)
{
    std::vector<LangFixture::Record> records;
    for (int i = 0; i < 2; ++i) {
        LangFixture::Record line;
        line.mID = i + 1;
        line.mPrefix = "FIGURE";
        line.mText = database.mLines[i];
        const std::string stem = std::string("figure_") + database.mLanguage + "_" + std::to_string(i + 1);
        line.mVoice = stem + ".vox";
        line.mAnimation = stem + ".anm";
        line.mFlags = LanguageRes::eIsVoiced;
        records.push_back(line);
    }
    for (int i = 0; i < kDemoWords; ++i) {
        LangFixture::Record words;
        words.mID = i + 3;
        words.mText = database.mWords[i];
        records.push_back(words);
    }
    return LangFixture::GameFile(records);
}

std::string Shipped(const char* relative)
{
    std::ifstream in(std::string(ENGINE_DEMO_PACK) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(DemoLanguageData, TheShippedDatabasesAreTheirLayout)
{
    for (const DemoLanguage& language : kLanguages) {
        SCOPED_TRACE(language.mFile);
        const std::string bytes = Shipped(language.mFile);
        EXPECT_EQ(bytes, DemoFile(language));
        EXPECT_EQ(Shipped(TalkPath(language).c_str()), TalkFile(language));

        LanguageDB db;
        EXPECT_TRUE(LangTest::ReadStored(bytes, "demo.landb", db));
        LocalizeInfo tag;
        tag.SetLanguage(static_cast<int>(language.mTag));
        LanguageRes* greeting = db.FindRes(MakeLanguageResID(1, 1, 1));
        ASSERT_NE(greeting, nullptr);
        EXPECT_EQ(std::string(greeting->GetText(tag, true).c_str()), language.mGreeting);

        const std::string gameBytes = Shipped(language.mGameFile);
        EXPECT_EQ(gameBytes, DemoGameFile(language));
        LanguageDatabase game;
        EXPECT_TRUE(LangTest::ReadStored(gameBytes, "demo.langdb", game));
        ASSERT_NE(game.GetResource(1), nullptr);
        EXPECT_EQ(std::string(game.GetResource(1)->mText.c_str()), language.mLine);
    }
}

TEST_F(DemoLanguageData, TheShippedGameDatabasesAreTheirLayout)
{
    for (const DemoGameDatabase& database : kGameDatabases) {
        SCOPED_TRACE(database.mFile);
        const std::string bytes = Shipped(database.mFile);
        EXPECT_EQ(bytes, GameDatabaseFile(database));
        LanguageDatabase game;
        ASSERT_TRUE(LangTest::ReadStored(bytes, database.mFile, game));
        ASSERT_NE(game.GetResource(2), nullptr);
        EXPECT_EQ(std::string(game.GetResource(2)->mText.c_str()), database.mLines[1]);
        for (int i = 0; i < kDemoWords; ++i) {
            const LanguageResource* words = game.GetResource(i + 3);
            ASSERT_NE(words, nullptr) << i + 3;
            EXPECT_EQ(std::string(words->mText.c_str()), database.mWords[i]);
            EXPECT_FALSE(words->mFlags.Has(LanguageRes::eIsVoiced)) << i + 3;
        }
    }
}

// Every voiced line's lip sync is shipped (a missing one plays the voice
// with a still face, silently).
TEST_F(DemoLanguageData, EveryVoicedLineHasItsLipSync)
{
    std::vector<std::string> stems;
    for (const DemoLanguage& language : kLanguages) {
        for (int index = 1; index <= 4; ++index)
            stems.push_back(std::string("talk_") + language.mLanguage + "_" + std::to_string(index));
    }
    for (const DemoGameDatabase& database : kGameDatabases) {
        for (int index = 1; index <= 2; ++index)
            stems.push_back(std::string("figure_") + database.mLanguage + "_" + std::to_string(index));
    }
    for (const std::string& stem : stems) {
        EXPECT_TRUE(std::filesystem::exists(std::string(ENGINE_DEMO_PACK) + "/Animations/" + stem + ".anm")) << stem;
        EXPECT_NE(Shipped(("Localized/english/" + stem + ".vox").c_str()).size() +
                      Shipped(("Localized/german/" + stem + ".vox").c_str()).size(),
                  0u)
            << stem;
    }
}

TEST_F(DemoLanguageData, DISABLED_WriteDemoFiles)
{
    std::filesystem::create_directories(std::string(ENGINE_DEMO_PACK) + "/Language");
    for (const DemoGameDatabase& database : kGameDatabases) {
        std::ofstream out(std::string(ENGINE_DEMO_PACK) + "/" + database.mFile, std::ios::binary);
        out << GameDatabaseFile(database);
    }
    for (const DemoLanguage& language : kLanguages) {
        std::ofstream out(std::string(ENGINE_DEMO_PACK) + "/" + language.mFile, std::ios::binary);
        out << DemoFile(language);
        std::ofstream talkOut(std::string(ENGINE_DEMO_PACK) + "/" + TalkPath(language), std::ios::binary);
        talkOut << TalkFile(language);
        std::ofstream gameOut(std::string(ENGINE_DEMO_PACK) + "/" + language.mGameFile, std::ios::binary);
        gameOut << DemoGameFile(language);
    }
}

} // namespace
