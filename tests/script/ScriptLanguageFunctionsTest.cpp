// The language module: the current language read and set through the
// engine's "Game Language", the game database and its records, the project
// id new databases take, and note categories; and the subtitle module's
// answers when no line plays.
#include "ScriptTestSupport.h"
#include "support/GamePrefs.h"

#include "anim/PlaybackController.h"
#include "lang/LangEngine.h"
#include "lang/LanguageDB.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageDescriptions.h"
#include "lang/Note.h"
#include "lang/Subtitle.h"
#include "meta/PropertySet.h"
#include "script/ScriptManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The language engine takes plain function pointers, which cannot capture a fixture, so the
// running test's preferences are reached through this static. It points into the fixture and is
// null between tests.
PropertySet* sPrefs = nullptr;

PropertySet* Prefs()
{
    return sPrefs;
}

// Lists both languages and marks the one whose name equals the stored preference. With nothing
// stored, or an empty text, both are false. The second map is left as it came.
void States(Map<String, bool>& languages, Map<String, bool>&)
{
    String language;
    sPrefs->GetKeyValue<String>(Symbol("Game Language"), &language, true);
    for (const char* name : {"english", "german"})
        languages[String(name)] = language == name;
}

// Gives each test empty preferences of its own and a new language engine wired to them. Much of
// what these tests change is static, so TearDown has to undo it by hand.
class ScriptLanguageFunctions : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        sPrefs = &mPrefs;
        // Assigning a new engine drops whatever an earlier test left in the shared one. It must
        // come before the two callbacks are set, since it would wipe them too.
        LangEngine::Get() = LangEngine();
        LangEngine::Get().mpGetPreferences = &Prefs;
        LangEngine::Get().mpGetLocalizationStates = &States;
        NoteCategory::GetCategories().clear();
    }
    void TearDown() override
    {
        // A line still playing would show in the next test.
        PlaybackController::KillAll();
        // KillAll ends the controllers, and this call then frees those that nothing refers to any
        // more. A controller still held by a Ptr would stay, so a test must have let go of its own
        // by now.
        PlaybackController::DeleteUnreferenced();
        Subtitle::ResetSequence();
        ObjCacheMgr::GetHooks().mpGetPreferencesRecord = nullptr;
        LanguageDatabase::ReleaseGameLangDB();
        Subtitle::ClearCallbacks();
        // The engine is replaced before sPrefs becomes null, so the callbacks that read sPrefs are
        // gone before it stops pointing at preferences.
        LangEngine::Get() = LangEngine();
        sPrefs = nullptr;
        // ProjectSetID leaves its number in this static, and new databases take it from there.
        // Without the reset, the 12 of one test would turn up in databases made by a later one.
        LanguageDB::sCurrentProjectID = 0;
        NoteCategory::GetCategories().clear();
        ScriptStateFixture::TearDown();
    }

    PropertySet mPrefs;
};

TEST_F(ScriptLanguageFunctions, TheCurrentLanguageIsSetLowerCaseAndReadBack)
{
    // Nothing is stored yet, so neither language is marked as current and the answer falls back to
    // english. Storing an empty name below has the same effect.
    EXPECT_EQ(Eval("LangGetCurLanguage()"), "english");
    Run("LangSetCurLanguage('German')");
    String stored;
    EXPECT_TRUE(mPrefs.GetKeyValue<String>(Symbol("Game Language"), &stored, true));
    EXPECT_EQ(std::string(stored.c_str()), "german");
    EXPECT_EQ(Eval("LangGetCurLanguage()"), "german");
    Run("LangSetCurLanguage('')");
    EXPECT_EQ(Eval("LangGetCurLanguage()"), "english");
}

// These take no arguments and clear nothing: what a script passes comes
// back ahead of their own result.
TEST_F(ScriptLanguageFunctions, FunctionsThatKeepTheirArgumentsGiveThemBackFirst)
{
    struct Case {
        const char* mName;
        int mResults; // of their own
    } cases[] = {
        {"LangGetCurLanguage", 1},
        {"LanguageGetCurLanguage", 1},
        {"LocalizationGetAll", 1},
        {"LocalizationClearAll", 0},
    };
    for (const Case& c : cases) {
        const std::string call = std::string(c.mName) + "('a', 'b')";
        // The two arguments passed are counted along with the function's own results: 3 for
        // LangGetCurLanguage, 2 for LocalizationClearAll.
        EXPECT_EQ(Eval("select('#', " + call + ")"), std::to_string(2 + c.mResults)) << c.mName;
        // The brackets around the call cut its results to the first, which must be the first
        // argument and not the function's own answer.
        EXPECT_EQ(Eval("(" + call + ")"), "a") << c.mName;
    }
    EXPECT_EQ(Eval("select(3, LangGetCurLanguage('a', 'b'))"), "english");
    EXPECT_EQ(Eval("type(select(3, LocalizationGetAll('a', 'b')))"), "table");
}

TEST_F(ScriptLanguageFunctions, OpenLocalizationsComeInSetOrderAsATableOrAsTextsForTheLauncher)
{
    Set<String> open;
    // The names go in as b, then a, so getting a before b shows that the order is the set's and
    // not that of insertion.
    open.insert(String("b"));
    open.insert(String("a"));
    mPrefs.SetKeyValue<Set<String>>(Symbol("Open Localizations"), &open, true);
    Run("all = LocalizationGetAll() first, second = all[1], all[2]");
    EXPECT_EQ(Global("first"), "a");
    EXPECT_EQ(Global("second"), "b");

    // While the launcher page runs a command, values go out as text.
    ScriptManager::sbValuesAsText = true;
    // With the switch on, the names come back as separate texts instead of one table: the argument
    // x and two names make 3 results. The switch is static, so it is turned off before the results
    // are checked.
    Run("n = select('#', LocalizationGetAll('x')) x, first, second = LocalizationGetAll('x')");
    ScriptManager::sbValuesAsText = false;
    EXPECT_EQ(Global("n"), "3");
    EXPECT_EQ(Global("x"), "x");
    EXPECT_EQ(Global("first"), "a");
    EXPECT_EQ(Global("second"), "b");
}

TEST_F(ScriptLanguageFunctions, ALineTextComesFromTheNamedDatabaseWithCommentsStrippedByDefault)
{
    LanguageDatabase* db = new LanguageDatabase();
    db->mLanguageResources[12].mId = 12;
    // The text holds both kinds of comment, in square brackets and in braces, one in the middle
    // and one at the end. Stripping also takes the spare spaces: "Hi there" has a single space
    // inside and none after it.
    db->mLanguageResources[12].mText = "Hi [smiles] there {pause=1}";
    ASSERT_NE(mCache->AddCachedObject(String("lines.langdb"), db), mCache->GetNullRecord());

    // The extension may be left out, and a fractional id is cut, 12.9 to 12. An unknown id or
    // database gives an empty text and not nil.
    const struct {
        const char* mCall;
        const char* mText;
    } kCases[] = {
        {"LanguageGetTextFromID('lines', 12)", "Hi there"},
        {"LanguageGetTextFromID('lines.langdb', 12.9)", "Hi there"},
        {"LanguageGetTextFromID('lines', 12, false)", "Hi [smiles] there {pause=1}"},
        {"LanguageGetTextFromID('lines', 12, true)", "Hi there"},
        {"LanguageGetTextFromID('lines', 13)", ""},
        {"LanguageGetTextFromID('missing', 12)", ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Eval(c.mCall), c.mText) << c.mCall;

    // The preference decides only when no third argument is given.
    const bool keep = false;
    // The value stored is false, meaning that comments are not stripped, so the two-argument call
    // now returns the raw text. An explicit true still wins over it.
    mPrefs.SetKeyValue<bool>(Symbol("Strip director's comments"), &keep, true);
    EXPECT_EQ(Eval("LanguageGetTextFromID('lines', 12)"), "Hi [smiles] there {pause=1}");
    EXPECT_EQ(Eval("LanguageGetTextFromID('lines', 12, true)"), "Hi there");
}

// The engine command "SetLanguageDatabase" runs this script function.
TEST_F(ScriptLanguageFunctions, SetDatabaseStoresALoadableDatabasesNameInThePreferences)
{
    ASSERT_NE(mCache->AddCachedObject(String("lines.langdb"), new LanguageDatabase()), mCache->GetNullRecord());
    // A database that cannot be loaded must leave the preference unwritten, so the key does not
    // even exist afterwards. For 'lines' the full name with its extension is stored.
    Run("LanguageSetDatabase('missing')");
    EXPECT_FALSE(mPrefs.ExistKey(Symbol("Game Language Database"), true));
    Run("LanguageSetDatabase('lines')");
    String stored;
    EXPECT_TRUE(mPrefs.GetKeyValue<String>(Symbol("Game Language Database"), &stored, true));
    EXPECT_EQ(std::string(stored.c_str()), "lines.langdb");
    // "attempt to call" is Lua's wording for calling something that is no function, so this
    // catches a missing LanguageSetDatabase.
    EXPECT_FALSE(capture.Has("attempt to call"));
}

TEST_F(ScriptLanguageFunctions, RecordsAreFoundByFileAndTheGameDatabaseIsNamed)
{
    auto* db = new LanguageDatabase();
    // This reference is used again after another record has been added and the database has gone
    // to the cache, so it relies on the map not moving its elements.
    LanguageResource& hello = db->mLanguageResources[12];
    hello.SetID(12);
    hello.SetPrefix(String("ADA"));
    hello.SetText(String("Hi [smiles]"));
    hello.SetVoiceData(Handle<SoundData>(String("hello.vox")));
    LanguageResource& lipSync = db->mLanguageResources[3];
    lipSync.SetID(3);
    lipSync.SetFlags(LanguageRes::eLipsyncIgnoreText);
    ASSERT_NE(mCache->AddCachedObject(String("lines.langdb"), db), mCache->GetNullRecord());

    // Text found by file keeps its bracketed comments, unlike text found by id. A file name made
    // of digits is read as the id itself. The last two cases rely on no game database having been
    // set yet.
    const struct {
        const char* mCall;
        const char* mResult;
    } kCases[] = {
        {"LanguageGetTextFromFile('lines', 'hello.vox')", "Hi [smiles]"},
        {"LanguageGetPrefixFromFile('lines', 'hello.vox')", "ADA"},
        {"tostring(LanguageGetIDFromFile('lines', '12'))", "12"},
        {"tostring(LanguageGetIDFromFile('lines', '0'))", "0"},
        {"LanguageGetTextFromFile('lines', 'nothing')", ""},
        {"tostring(LanguageGetRecordLipSyncIgnoreText('lines', 3))", "true"},
        {"tostring(LanguageGetRecordLipSyncIgnoreText('lines', 12))", "false"},
        {"tostring(LanguageGetResource('lines', 4))", "nil"},
        {"LanguageGetCurLanguage()", ""},
        {"tostring(LanguageGetDatabase())", "nil"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Eval(c.mCall), c.mResult) << c.mCall;

    Run("LanguageSetAnimationFile('lines', 12, 'talk.anm')");
    // Read through the reference taken before caching, so it shows that the script changed the
    // cached record itself and not a copy.
    EXPECT_EQ(std::string(hello.mhAnimation.GetObjectName().c_str()), "talk.anm");
    Run("LanguageSetDatabase('lines')");
    // LanguageGetCurLanguage names the game database without its extension. LangGetCurLanguage,
    // despite the similar name, gives the spoken language from the preferences.
    EXPECT_EQ(Eval("LanguageGetCurLanguage()"), "lines");
    EXPECT_EQ(Eval("tostring(LanguageGetDatabase() ~= nil)"), "true");
    EXPECT_EQ(Eval("tostring(LanguageGetResource('lines', 12) ~= nil)"), "true");
}

TEST_F(ScriptLanguageFunctions, SubtitleFunctionsOfAnUnknownIdAnswerEmpty)
{
    // No subtitle has the id 99. The kind of empty answer depends on the function: 0 for numbers,
    // nil for ids and controllers, an empty string for texts.
    const struct {
        const char* mCall;
        const char* mResult;
    } kCases[] = {
        {"tostring(SubtitleGetLength(99))", "0"},
        {"tostring(SubtitleGetContribution(99))", "0"},
        {"tostring(SubtitleGetDlgInstanceID(99))", "nil"},
        {"tostring(SubtitleGetController(99))", "nil"},
        {"SubtitleGetText(99)", ""},
        {"SubtitleGetTextComments(99)", ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Eval(c.mCall), c.mResult) << c.mCall;
    Run("SubtitleSetCreateCallback('First') SubtitleSetCreateCallback('Second') AdvanceActiveSubtitles()"
        " LangAdvanceCurrentLine() SubtitleAdvanceToEnd(99)");
    int count = 0;
    // The list is walked by hand to count its entries. Two callbacks were set and one must be
    // left, so setting a callback replaces the earlier one instead of adding to it.
    for (FunctionBase* f = Subtitle::GetCreateCallbacks().GetHead(); f != nullptr;
         f = Subtitle::CallbackList::GetNext(f))
        ++count;
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(capture.Has("attempt to call"));
}

TEST_F(ScriptLanguageFunctions, APlayingLineGivesItsTextCommentsSpeakerAndTheSpeakersAgent)
{
    PropertySet* prefs = GamePrefs::Install(*mCache);
    GamePrefs::AddActorMap(*mCache, *prefs, {{"Guy", "guy_agent"}});
    auto* db = new LanguageDatabase();
    // The two records differ only in id and speaker, and the actor map knows Guy but not Stranger,
    // so a difference in the agent's name can come only from the map.
    const struct {
        int32_t mID;
        const char* mPrefix;
    } kRecords[] = {{7, "Guy"}, {8, "Stranger"}};
    for (const auto& r : kRecords) {
        LanguageResource& record = db->mLanguageResources[r.mID];
        record.SetID(r.mID);
        record.SetPrefix(String(r.mPrefix));
        record.SetText(String("[aside] Hi [cough] there"));
    }
    mCache->AddCachedObject(String("english.langdb"), db);
    LanguageDatabase::SetGameLangDB(String("english.langdb"));
    // A line's controller, holding its subtitle as a played line's does.
    std::vector<Ptr<PlaybackController>> lines;
    // Returns the subtitle's own id as text, ready to be put into a script call; it is not the
    // record's id passed in. The controller is stored in `lines`, since its local Ptr ends with
    // the lambda and the subtitle has to stay reachable for the checks.
    auto play = [&](int32_t id) {
        Ptr<PlaybackController> controller(new PlaybackController());
        auto* subtitle = new Subtitle();
        // The line is named by its id, so 7 becomes "7.langres", which leads to record 7 of the
        // game database set above.
        subtitle->SetLanguageResource(controller.Get(), Handle<LanguageResource>(String(id) + ".langres"));
        controller->AddObjData(subtitle, Symbol("anon"));
        lines.push_back(controller);
        return std::to_string(subtitle->GetID());
    };
    const std::string guy = play(7);
    const std::string stranger = play(8);

    const struct {
        const char* mFunction;
        const char* mResult;
    } kCases[] = {
        {"SubtitleGetPrefix", "Guy"},
        {"SubtitleGetAgentName", "guy_agent"},
        {"SubtitleGetText", "Hi there"},
        {"SubtitleGetTextComments", "aside, cough"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Eval(std::string(c.mFunction) + "(" + guy + ")"), c.mResult) << c.mFunction;
    // A speaker the actor map does not know has no agent.
    EXPECT_EQ(Eval("SubtitleGetPrefix(" + stranger + ")"), "Stranger");
    EXPECT_EQ(Eval("SubtitleGetAgentName(" + stranger + ")"), "");
}

TEST_F(ScriptLanguageFunctions, NewDatabasesTakeTheProjectId)
{
    Run("ProjectSetID(12)");
    // Made after ProjectSetID, because a database takes the id when it is constructed.
    LanguageDB db;
    EXPECT_EQ(static_cast<int32_t>(db.mProjectID), 12);
}

TEST_F(ScriptLanguageFunctions, NoteCategoriesTakeTheirColourOrBlack)
{
    Run("NoteAddCategory('Review', {r = 1, g = 0.5, b = 0, a = 1})");
    Run("NoteAddCategory('Audio')");
    // Differs from the first category only in letter case and gives no colour. It must neither add
    // a third entry nor turn the first one black.
    Run("NoteAddCategory('review')");
    ASSERT_NE(NoteCategory::FindByName("Review"), nullptr);
    EXPECT_EQ(NoteCategory::FindByName("Review")->mColor, Color(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(NoteCategory::FindByName("Audio")->mColor, Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(NoteCategory::GetCategories().size(), 2u);
}

} // namespace
