// The top-level directories after start-up and the localization folders:
// the search order, localizations switched on and off through "Open
// Localizations", language-named localizations, the language database that
// matches the system language, sub-project selection, and missing game data.
#include "EngineDataTree.h"

#include "GameApp/EngineHooks.h"
#include "GameApp/GameEngine.h"
#include "GameApp/PreferenceSettings.h"
#include "filesys/FileSysBase.h"
#include "meta/PropertySet.h"
#include "platform/os/OsTestSupport.h"
#include "support/OrdinaryUser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace GameAppTest;

namespace {

const Symbol kOpenLocalizations("Open Localizations");

std::vector<std::string> sLangDBs;
std::vector<std::string> sCurLanguages;

void RecordLangDB(const String& name)
{
    sLangDBs.push_back(name.c_str());
}

void RecordCurLanguage(const String& language)
{
    sCurLanguages.push_back(language.c_str());
}

bool DialogSystem2()
{
    return true;
}

PropertySet* RuntimePrefs()
{
    return GameEngine::Get() != nullptr ? GameEngine::Get()->mPreferences.Get() : nullptr;
}

std::vector<std::string> OpenLocalizations()
{
    Set<String> names;
    if (PropertySet* prefs = RuntimePrefs())
        prefs->GetKeyValue<Set<String>>(kOpenLocalizations, &names, true);
    std::vector<std::string> out;
    for (const String& name : names)
        out.push_back(name.c_str());
    return out;
}

void SetString(const char* key, const char* value)
{
    const String text(value);
    RuntimePrefs()->SetKeyValue<String>(Symbol(key), &text, true);
}

bool Found(const char* name)
{
    return FileSysBase::Get()->FileExists(String(name));
}

std::string Tail(const String& path, const std::string& root)
{
    std::string text = path.c_str();
    const size_t at = text.find(root);
    return at == std::string::npos ? text : text.substr(at + root.size());
}

class DirectoriesTest : public testing::Test {
protected:
    void SetUp() override
    {
        EngineLines().clear();
        sLangDBs.clear();
        sCurLanguages.clear();
        mSavedFlags = GameEngine::sFlags;
        EngineHooks::Get() = EngineHooks();
        EngineHooks::Get().mpResetDialogSystemVersionCache = &ListenToEngine;
        PreferenceSettings::Get() = PreferenceSettings();
        PreferenceSettings::Get().mpSetGameLangDB = &RecordLangDB;
        PreferenceSettings::Get().mpSetCurLanguage = &RecordCurLanguage;
        mTree.WriteData("prefs_gamewindow.prop", PropFile({IntKey("Fullscreen Size", 7)}));
        mTree.WriteData("Localized/german/german_only.txt", "g");
        mTree.WriteData("Localized/French/french_only.txt", "f");
        mTree.WriteData("Localized/commentary/commentary_only.txt", "c");
        mTree.WriteData("german.langdb", "not read here");
        mTree.WriteData("french.langdb", "not read here");
    }
    void TearDown() override
    {
        if (GameEngine::Get() != nullptr)
            GameEngine::Shutdown();
        EngineHooks::Get() = EngineHooks();
        PreferenceSettings::Get() = PreferenceSettings();
        GameEngine::sFlags = mSavedFlags;
    }

    // A directory's name with the tree's root cut off.
    std::string TailOf(const String& name) const
    {
        std::string root = mTree.Path("");
        std::replace(root.begin(), root.end(), '/', '\\');
        while (!root.empty() && root.back() == '\\')
            root.pop_back();
        return Tail(name, root);
    }
    std::vector<std::string> SearchOrder() const
    {
        std::vector<std::string> order;
        for (FileSys_Directory* d = FileSysBase::Get()->GetDirectories().GetHead(); d != nullptr;
             d = LinkedList<FileSys_Directory, 0>::GetNext(d))
            order.push_back(TailOf(d->GetName()));
        return order;
    }

    // The system's language switches on its localization: the user's own
    // must not.
    OsTest::EnglishSession mEnglish;
    EngineDataTree mTree;
    uint32_t mSavedFlags = 0;
};

TEST_F(DirectoriesTest, StartUpMountsTheDirectoriesInSearchOrder)
{
    ASSERT_TRUE(mTree.Start());
    FileSysBase* fileSys = FileSysBase::Get();
    ASSERT_NE(fileSys, nullptr);
    const std::vector<std::string> order = SearchOrder();
    // The pack probe moves the platform's working folder into "Pack\", which
    // names the user folder and is the project directory. The synchronised
    // data under the user folder is searched before everything.
    const std::vector<std::string> expected = {
        "\\docs\\Quillory Games\\Pack\\SyncFs\\Data\\", "\\docs\\Quillory Games\\Pack\\",
        "\\Game\\Pack\\default\\Localized\\",        "\\Game\\Pack\\default\\",
        "\\Game\\",                                 "\\Game\\Pack\\",
    };
    EXPECT_EQ(order, expected);

    EXPECT_EQ(GameEngine::Get()->mDirectories.size(), 4u) << "the localization root is not one of them";
    const struct {
        FileSysBase::DirectoryKind mKind;
        const char* mTail;
    } named[] = {
        {FileSysBase::eUserDirectory, "\\docs\\Quillory Games\\Pack\\"},
        {FileSysBase::eProjectDirectory, "\\Game\\Pack\\"},
        {FileSysBase::eGameDataDirectory, "\\Game\\Pack\\default\\"},
        {FileSysBase::eToolDirectory, "\\Game\\"},
    };
    for (const auto& n : named) {
        std::string path = fileSys->GetNamedDirectoryPath(n.mKind).c_str();
        EXPECT_TRUE(path.size() >= std::strlen(n.mTail) && path.ends_with(n.mTail)) << n.mKind << " " << path;
    }
}

TEST_F(DirectoriesTest, TheGlobalArchivesFolderIsOneOfTheEngineDirectories)
{
    // An archive whose first word is 0: no header, an empty table.
    mTree.WriteData("global/global_menu.kxarch", std::string(4, '\0'));
    ASSERT_TRUE(mTree.Start());
    const std::vector<std::string> order = SearchOrder();
    ASSERT_EQ(order.size(), 7u);
    EXPECT_EQ(order[2], "\\Game\\Pack\\default\\Localized\\");
    EXPECT_EQ(order[3], "\\Game\\Pack\\default\\global\\");
    EXPECT_EQ(order[4], "\\Game\\Pack\\default\\");

    // Recorded with the directories start-up added, so that shutdown deletes it.
    std::vector<std::string> recorded;
    for (FileSys_Directory* d : GameEngine::Get()->mDirectories)
        recorded.push_back(TailOf(d->GetName()));
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "\\Game\\Pack\\default\\global\\"), 1);
    EXPECT_EQ(recorded.size(), 5u);
}

TEST_F(DirectoriesTest, ExactlyTheOpenLocalizationsAreSwitchedOn)
{
    ASSERT_TRUE(mTree.Start());
    for (const char* file : {"german_only.txt", "french_only.txt", "commentary_only.txt"})
        EXPECT_FALSE(Found(file)) << file << ": every localization starts switched off";

    GameEngine::SetLocalizationEnabled("Commentary", true);
    GameEngine::SetLocalizationEnabled("nothere", true);
    PropertySet::UpdateAll();
    EXPECT_EQ(OpenLocalizations(), (std::vector<std::string>{"commentary", "nothere"})) << "stored lower-case";
    EXPECT_TRUE(Found("commentary_only.txt"));
    EXPECT_FALSE(Found("german_only.txt"));
    EXPECT_EQ(CountEngineLines("Enabled localization: \"commentary\""), 1);
    EXPECT_EQ(CountEngineLines("Failed to enable localization: \"nothere\""), 1);
    EXPECT_TRUE(GameEngine::IsLocalizationEnabled("commentary"));
    // The set is applied whole each time it changes: a folder open already
    // is not reported again.
    for (bool enabled : {true, false}) {
        GameEngine::SetLocalizationEnabled("other", enabled);
        PropertySet::UpdateAll();
    }
    EXPECT_EQ(CountEngineLines("Failed to enable localization: \"other\""), 1) << "the set was applied";
    EXPECT_EQ(CountEngineLines("Enabled localization: \"commentary\""), 1);
    EXPECT_TRUE(Found("commentary_only.txt"));

    // Kept over a restart through the saved preferences.
    GameEngine::Shutdown();
    ASSERT_TRUE(mTree.Start());
    EXPECT_TRUE(Found("commentary_only.txt"));
    EXPECT_EQ(OpenLocalizations(), (std::vector<std::string>{"commentary", "nothere"}));

    GameEngine::SetLocalizationEnabled("COMMENTARY", false);
    PropertySet::UpdateAll();
    EXPECT_FALSE(Found("commentary_only.txt"));
    EXPECT_FALSE(GameEngine::IsLocalizationEnabled("commentary"));
    EXPECT_EQ(OpenLocalizations(), (std::vector<std::string>{"nothere"}));
}

TEST_F(DirectoriesTest, LanguageLocalizationsFollowTheGameLanguage)
{
    ASSERT_TRUE(mTree.Start());
    SetString("Game Language", "German");
    GameEngine::SetLocalizationEnabled("french", true);
    PropertySet::UpdateAll();

    const struct {
        const char* mName;
        bool mbEnabled;
    } cases[] = {
        {"german", true},           // the game language, whatever the set says
        {"Localized\\GERMAN", true}, // the text after the last backslash
        {"french", false},          // in the set, but not the game language
        {"commentary", false},      // a folder not switched on
        {"nothere", false},         // no folder
    };
    for (const auto& c : cases)
        EXPECT_EQ(GameEngine::IsLocalizationEnabled(c.mName), c.mbEnabled) << c.mName;

    Map<String, bool> languages;
    Map<String, bool> others;
    GameEngine::GetLocalizations(languages, others);
    ASSERT_EQ(languages.size(), 2u);
    EXPECT_EQ(languages[String("german")], true);
    EXPECT_EQ(languages[String("french")], false);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[String("commentary")], false);
}

TEST_F(DirectoriesTest, TheSystemLanguageChoosesItsLanguageDatabase)
{
    // A first run leaves "french" switched on.
    ASSERT_TRUE(mTree.Start());
    GameEngine::SetLocalizationEnabled("french", true);
    GameEngine::SetLocalizationEnabled("commentary", true);
    PropertySet::UpdateAll();
    GameEngine::Shutdown();

    EngineDataTree::SetInstallerValue("Language", "german");
    EngineLines().clear();
    sLangDBs.clear();
    ASSERT_TRUE(mTree.Start());
    EXPECT_EQ(CountEngineLines(
                  "Enabling language database \"german.langdb\" to match system language setting \"german\"."),
              1);
    String database;
    EXPECT_TRUE(RuntimePrefs()->GetKeyValue<String>(Symbol("Game Language Database"), &database, true));
    EXPECT_EQ(std::string(database.c_str()), "german.langdb");
    ASSERT_FALSE(sLangDBs.empty());
    EXPECT_EQ(sLangDBs.front(), "german.langdb");
    EXPECT_EQ(OpenLocalizations(), (std::vector<std::string>{"commentary", "german"}))
        << "the other database's name leaves the set";
    EXPECT_TRUE(Found("german_only.txt"));
    EXPECT_FALSE(Found("french_only.txt"));
}

TEST_F(DirectoriesTest, AMissingLanguageDatabaseIsOnlyReported)
{
    EngineDataTree::SetInstallerValue("Language", "klingon");
    ASSERT_TRUE(mTree.Start());
    EXPECT_EQ(CountEngineLines("Warning, unable to find language database \"klingon.langdb\" to match system "
                               "language setting \"klingon\"."),
              1);
    EXPECT_FALSE(RuntimePrefs()->ExistKey(Symbol("Game Language Database"), true));
    EXPECT_TRUE(sLangDBs.empty());
}

TEST_F(DirectoriesTest, WithDialogSystem2TheLanguageIsSetAndOtherLanguagesLeaveTheSet)
{
    EngineHooks::Get().mpIsDlg20SystemEnabled = &DialogSystem2;
    EngineDataTree::SetInstallerValue("Language", "german");
    ASSERT_TRUE(mTree.Start());
    ASSERT_FALSE(sCurLanguages.empty());
    EXPECT_EQ(sCurLanguages.front(), "german");
    EXPECT_FALSE(RuntimePrefs()->ExistKey(Symbol("Game Language Database"), true));

    SetString("Game Language", "french");
    for (const char* name : {"german", "french", "commentary"})
        GameEngine::SetLocalizationEnabled(name, true);
    PropertySet::UpdateAll();
    GameEngine::UpdateOpenLocalizations();
    PropertySet::UpdateAll();
    EXPECT_EQ(OpenLocalizations(), (std::vector<std::string>{"commentary", "french"}));
    EXPECT_FALSE(Found("german_only.txt"));
    EXPECT_TRUE(Found("french_only.txt"));
}

TEST_F(DirectoriesTest, SelectSubProjectStoresTheFolderIndex)
{
    mTree.WriteData("../extra/readme.txt", "x");
    ASSERT_TRUE(mTree.Start());
    const struct {
        const char* mName;
        uint32_t mIndex;
    } cases[] = {{"extra", 2}, {"DEFAULT", 1}, {"nothere", 1}};
    for (const auto& c : cases) {
        GameEngine::SelectSubProject(c.mName);
        EXPECT_EQ(GameEngine::GetFlags() & GameEngine::eSubProjectMask, c.mIndex) << c.mName;
    }
}

// A game installed below a folder its player can pass but not list (mode
// 0711, as /home often is) starts, with its data and the documents folder
// found; so it does with a documents folder that can be written and passed
// but not listed (0300), whether it holds the game's folder or the game
// makes it there. Run as an ordinary user: root passes over the permissions.
TEST_F(DirectoriesTest, TheGameStartsBelowAFolderThatCanBePassedButNotListed)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string root = mTree.Path("");
    const std::string docs = mTree.Path("docs");
    mTree.Write("docs/Quillory Games/Pack/kept.txt", "kept");
    const struct {
        const char* mLabel;
        bool mbUnlistedDocuments;
        bool mbFreshDocuments;
    } cases[] = {
        {"the parent passed, not listed", false, false},
        {"the documents too", true, false},
        {"the documents too, without the game's folder", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mLabel);
        if (c.mbFreshDocuments)
            std::filesystem::remove_all(mTree.Path("docs/Quillory Games"));
        auto run = [&] {
            if (!TestSupport::BecomeOrdinaryUser(root, {root}) ||
                (c.mbUnlistedDocuments && chmod(docs.c_str(), 0300) != 0)) {
                std::fprintf(stderr, "the case cannot be set up here\n");
                std::_Exit(2);
            }
            const bool started = mTree.Start();
            const bool data = started && Found("prefs_gamewindow.prop");
            std::string user = started ? TailOf(FileSysBase::Get()->GetNamedDirectoryPath(FileSysBase::eUserDirectory))
                                       : std::string();
            std::fprintf(stderr, "\nstarted %d, data %d, user folder %s\n", started ? 1 : 0, data ? 1 : 0,
                         user.c_str());
            std::fflush(nullptr);
            std::_Exit(0);
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                    testing::HasSubstr("\nstarted 1, data 1, user folder \\docs\\Quillory Games\\Pack\\\n"));
        // Listable again for the next row and the removal of the tree.
        chmod(root.c_str(), 0755);
        chmod(docs.c_str(), 0755);
        EXPECT_TRUE(mTree.Exists("docs/Quillory Games/Pack"));
    }
}

TEST_F(DirectoriesTest, MissingGameDataEndsTheProgram)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::filesystem::remove_all(mTree.Path("Game/Pack"));
    // One message, in the box: where the data was looked for (the child
    // process of the death test makes a scratch folder of its own) and what
    // to do; nothing after it that says otherwise.
    EXPECT_EXIT(mTree.Start(), testing::ExitedWithCode(1),
                "Quillory Games: No game data in /[^\n]*/Game/: start the game from the folder that holds "
                "\"Pack/\"\\.\n$");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
