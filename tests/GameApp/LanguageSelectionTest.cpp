// The current language of the project language databases in a started
// engine: "Game Language", the localized folder it switches on, the language
// databases found under it, and the fallback when a language has no data.
#include "EngineDataTree.h"
#include "lang/LanguageFixture.h"

#include "GameApp/EngineHooks.h"
#include "GameApp/GameEngine.h"
#include "GameApp/PreferenceSettings.h"
#include "filesys/FileSysBase.h"
#include "lang/LanguageDB.h"
#include "meta/PropertySet.h"
#include "platform/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace GameAppTest;

namespace {

// One line in both databases, one line aliased to it, one silent line.
const uint32_t kHello = MakeLanguageResID(1, 2, 1);
const uint32_t kEcho = MakeLanguageResID(1, 2, 2);
const uint32_t kPause = MakeLanguageResID(1, 2, 3);

// Builds the bytes of one database file in a single language. The greeting and the pause carry a
// variant stamped with that language, while the echo has no variant of its own and depends on its
// alias for text.
std::string LanguageFile(uint32_t language, const char* prefix, const char* text)
{
    LangFixture::Database db;
    // The same project 1 and database 2 that went into the line ids above, so the ids and the
    // database that holds them agree.
    db.mID = 2;
    db.mProjectID = 1;
    LangFixture::Line hello;
    hello.mID = kHello;
    hello.mVariants = {{prefix, text, language}};
    LangFixture::Line echo;
    echo.mID = kEcho;
    echo.mAlias = kHello;
    LangFixture::Line pause;
    pause.mID = kPause;
    pause.mFlags = LanguageRes::eIsSilent;
    // The 2.5 in the text is the line's length in seconds; the switching test reads it back
    // through GetLength.
    pause.mVariants = {{"", "... {s 2.5}", language}};
    db.mLines = {hello, echo, pause};
    return LangFixture::File(db);
}

// Reads the preference, which can differ from what LanguageDB::GetCurLanguage reports: in the
// French fallback below this gives "french" while the folders report "english".
String GameLanguage()
{
    String language;
    GameEngine::Get()->mPreferences.Get()->GetKeyValue<String>(Symbol("Game Language"), &language, true);
    return language;
}

// The project language databases belong to the graph dialog system.
bool DialogSystem2()
{
    return true;
}

int CountLinesStartingWith(const std::string& start)
{
    // rfind with position 0 can match at the start of the line alone, which makes it a prefix
    // test.
    return static_cast<int>(std::count_if(EngineLines().begin(), EngineLines().end(),
                                          [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

// Asks the engine's file system by bare name, so the answer shows whether the localized folder
// holding the file is switched on.
bool Found(const char* name)
{
    return FileSysBase::Get()->FileExists(String(name));
}

std::string Text(uint32_t id)
{
    return LanguageResProxy(id).GetText(true).c_str();
}

// Prepares a data tree with an English and a German database but leaves the start to each test, so
// that a test can add or remove files before the engine looks for them.
class LanguageSelectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        EngineLines().clear();
        // Cleared as a whole before the two hooks are set, so nothing from an earlier test stays
        // connected.
        EngineHooks::Get() = EngineHooks();
        EngineHooks::Get().mpResetDialogSystemVersionCache = &ListenToEngine;
        EngineHooks::Get().mpIsDlg20SystemEnabled = &DialogSystem2;
        PreferenceSettings::Get() = PreferenceSettings();
        mTree.WriteData("Localized/english/demo_english.landb", LanguageFile(1, "ADA", "Good morning."));
        mTree.WriteData("Localized/german/demo_german.landb", LanguageFile(2, "ADA", "Guten Morgen."));
        // A folder under Localized that holds no language database.
        mTree.WriteData("Localized/commentary/notes.txt", "c");
    }
    void TearDown() override
    {
        // The handles are let go while the engine that loaded their databases still runs; Shutdown
        // comes after.
        mEnglish.Clear();
        mGerman.Clear();
        // A test whose start failed may have no engine to shut down.
        if (GameEngine::Get() != nullptr)
            GameEngine::Shutdown();
        EngineHooks::Get() = EngineHooks();
        PreferenceSettings::Get() = PreferenceSettings();
    }

    // Switches and lets the preference callbacks apply the change.
    void Switch(const char* language)
    {
        LanguageDB::SetCurLanguage(language);
        PropertySet::UpdateAll();
    }

    // The start's language follows the session's: English, which the cases
    // switch from.
    OsTest::EnglishSession mSession;
    EngineDataTree mTree;
    Handle<LanguageDB> mEnglish;
    Handle<LanguageDB> mGerman;
};

// A language's folder is named once, as it opens: not again by the
// preference's callback, nor when the language is set again.
TEST_F(LanguageSelectionTest, EachFolderIsNamedOnceAsItOpens)
{
    ASSERT_TRUE(mTree.Start());
    PropertySet::UpdateAll();
    // At most one line: the start may name the folder or not, but must not name it twice.
    EXPECT_LE(CountLinesStartingWith("Enabled Localized directory "), 1) << "the start's language";
    const std::string localized = mTree.Path("Game/Pack/default/Localized/");
    // The cases build on each other, each switching from the language the one before left.
    // "German" opens its folder and logs one line; "german" then differs in case alone and logs
    // none. Reordering the rows changes what is expected of them.
    const struct {
        const char* mLanguage;
        std::vector<std::string> mLines;
    } cases[] = {
        {"German", {"Enabled Localized directory " + localized + "german/"}},
        {"german", {}},
        {"english", {"Enabled Localized directory " + localized + "english/"}},
        {"English", {}},
    };
    for (const auto& c : cases) {
        // Drops the lines of the start and of the previous case, so that what is collected below
        // comes from this switch.
        EngineLines().clear();
        Switch(c.mLanguage);
        std::vector<std::string> named;
        for (const std::string& line : EngineLines())
            if (line.rfind("Enabled Localized directory ", 0) == 0)
                named.push_back(line);
        EXPECT_EQ(named, c.mLines) << c.mLanguage;
    }
}

TEST_F(LanguageSelectionTest, SwitchingTheLanguageSwitchesItsFolderAndDatabase)
{
    ASSERT_TRUE(mTree.Start());
    Switch("German");
    // The name was given as "German" and is stored in lower case.
    EXPECT_EQ(std::string(GameLanguage().c_str()), "german");
    EXPECT_EQ(std::string(LanguageDB::GetCurLanguage().c_str()), "german");
    EXPECT_GE(CountLinesStartingWith("Enabled Localized directory "), 1);
    EXPECT_TRUE(Found("demo_german.landb"));
    EXPECT_FALSE(Found("demo_english.landb"));
    mGerman = Handle<LanguageDB>(String("demo_german.landb"));
    ASSERT_NE(mGerman.Get(), nullptr);
    EXPECT_EQ(Text(kHello), "Guten Morgen.");
    EXPECT_EQ(std::string(LanguageResProxy(kHello).GetPrefix(true).c_str()), "ADA");
    EXPECT_EQ(Text(kEcho), "Guten Morgen.") << "the alias stands in";

    LanguageDB* owner = nullptr;
    LanguageRes* echo = LanguageDB::FindLanguageRes(kEcho, &owner, false);
    ASSERT_NE(echo, nullptr);
    // The alias also decides the file names: voice and animation are named by the id of the line
    // aliased to, not by the echo's own id.
    EXPECT_EQ(std::string(echo->GetVoiceData(false).GetObjectName().c_str()), std::to_string(kHello) + ".wav");
    EXPECT_EQ(std::string(echo->GetAnimation().GetObjectName().c_str()), std::to_string(kHello) + ".anm");
    LanguageRes* pause = LanguageDB::FindLanguageRes(kPause, &owner, false);
    ASSERT_NE(pause, nullptr);
    // The lookup filled in owner, the database that holds the line, and the length is resolved
    // with that database's localization info.
    EXPECT_FLOAT_EQ(pause->GetLength(owner->ResolveLocalizeInfo()), 2.5f);

    Switch("english");
    EXPECT_EQ(std::string(LanguageDB::GetCurLanguage().c_str()), "english");
    EXPECT_TRUE(Found("demo_english.landb"));
    EXPECT_FALSE(Found("demo_german.landb"));
    mEnglish = Handle<LanguageDB>(String("demo_english.landb"));
    ASSERT_NE(mEnglish.Get(), nullptr);
    // Both databases hold the line; the one whose variants carry the current
    // language answers, the German one no longer matches.
    mGerman.Get()->mFlags.Set(LanguageDB::eDisabled);
    EXPECT_EQ(Text(kHello), "Good morning.");
}

TEST_F(LanguageSelectionTest, ALanguageWithoutDataFallsBackToOneThatHasIt)
{
    // Lies outside the Localized folders, so it can be found without any language's folder being
    // on. It must be written before the start.
    mTree.WriteData("a_intro_french.landb", LanguageFile(3, "ADA", "Bonjour."));
    ASSERT_TRUE(mTree.Start());
    // No folder and no file carries this language, which forces the fallback.
    Switch("japanese");
    EXPECT_EQ(std::string(GameLanguage().c_str()), "french") << "the first language name among the files found";
    EXPECT_EQ(std::string(LanguageDB::GetCurLanguage().c_str()), "english")
        << "no folder for French: the folders report the default";

    // A fallback does not stick: a language that has data is taken as asked.
    Switch("german");
    EXPECT_EQ(std::string(GameLanguage().c_str()), "german");
}

TEST_F(LanguageSelectionTest, WithoutAnyLanguageDataTheDefaultIsChosen)
{
    // SetUp has already written both databases, so they are removed here, before the start; the
    // commentary folder stays.
    std::filesystem::remove_all(mTree.Path("Game/Pack/default/Localized/english"));
    std::filesystem::remove_all(mTree.Path("Game/Pack/default/Localized/german"));
    ASSERT_TRUE(mTree.Start());
    Switch("german");
    // English is chosen although its data is gone too, so the default does not depend on finding
    // files.
    EXPECT_EQ(std::string(GameLanguage().c_str()), "english");
}

} // namespace
