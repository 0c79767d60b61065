// The game language database at run time: which database is the game's and
// what a switch does (localizations, the project language, the character
// locale, records loaded by "<id>.langres"), and the record and database
// operations that readers and scripts use.
#include "LanguageFixture.h"
#include "LanguageTestSupport.h"

#include "lang/LanguageDatabase.h"
#include "lang/LanguageDescriptions.h"
#include "lang/LanguageResourceProxy.h"
#include "meta/HandleObjectInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Adds to the shared language fixture a log of the localization switches and a way to put small
// databases in the cache. The tests then make one of them the game's with SetGameLangDB and read
// records through handles named "<id>.langres".
class GameLanguageDatabaseTest : public LangTest::Fixture {
protected:
    void SetUp() override
    {
        LangTest::Fixture::SetUp();
        // The log is static and outlives each test's fixture object, so an earlier test's switches
        // would otherwise still be in it.
        sSwitches.clear();
        // Writes "+name" for a localization turned on and "-name" for one turned off, so a test
        // can check the order of the calls as well as their result.
        LangEngine::Get().mpSetLocalizationEnabled = [](const String& name, bool enabled) {
            std::string change = enabled ? "+" : "-";
            sSwitches.push_back(change.append(name.c_str()));
        };
    }
    void TearDown() override
    {
        // The game database is let go while the base fixture is still up, because it is held
        // outside the fixture and would carry over to the next test.
        LanguageDatabase::ReleaseGameLangDB();
        LangTest::Fixture::TearDown();
    }

    // A database in the cache under name, one record per text (ids 1, 2 ...).
    LanguageDatabase* AddDatabase(const char* name, std::vector<const char*> texts)
    {
        // Tests don't delete this database after handing it to the cache. The returned pointer is
        // there for them to reach its records.
        auto* db = new LanguageDatabase();
        int32_t id = 1;
        for (const char* text : texts) {
            LanguageResource& record = db->mLanguageResources[id];
            // The id is raised only after use, so a record's key and its own id agree: the first
            // text gets key 1 and id 1, the second 2 and 2.
            record.SetID(id++);
            record.SetPrefix(String("ADA"));
            // The setters mark the record modified, so a test that looks at that flag has to clear
            // it first.
            record.SetText(String(text));
        }
        mCache->AddCachedObject(String(name), db);
        return db;
    }

    static std::string Text(const Handle<LanguageResource>& record)
    {
        return record.Get() != nullptr ? std::string(record.Get()->mText.c_str()) : "<none>";
    }

    // Static, so that the hook's lambda can reach it without capturing the fixture.
    static inline std::vector<std::string> sSwitches;
};

// One handle, line, is kept across the switch to show that its holder need not look the record up
// again. The log grows with each real change: on for the first database, then off for the old
// before on for the new.
TEST_F(GameLanguageDatabaseTest, ASwitchMovesTheLocalizationAndTheRecordsFollow)
{
    AddDatabase("english.langdb", {"Good morning."});
    AddDatabase("german.langdb", {"Guten Morgen."});

    LanguageDatabase::SetGameLangDB(String("english.langdb"));
    EXPECT_EQ(sSwitches, std::vector<std::string>({"+english"}));
    EXPECT_EQ(std::string(LanguageDB::GetCurLanguage().c_str()), "english");
    // The current game database is kept from being purged; the mark has to move on with the next
    // switch.
    EXPECT_TRUE(LanguageDatabase::GetGameLangDB().GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNeverPurged));
    Handle<LanguageResource> line(String("1.langres"));
    EXPECT_EQ(Text(line), "Good morning.");

    // The same database again changes nothing.
    LanguageDatabase::SetGameLangDB(String("english.langdb"));
    EXPECT_EQ(sSwitches.size(), 1u);

    // Taken before the switch, since afterwards the game handle refers to the German database and
    // the English one's flags could not be reached through it.
    HandleObjectInfo* english = LanguageDatabase::GetGameLangDB().GetHandleObjectInfo();
    LanguageDatabase::SetGameLangDB(String("german.langdb"));
    EXPECT_EQ(sSwitches, std::vector<std::string>({"+english", "-english", "+german"}));
    EXPECT_FALSE(english->HasFlags(HandleObjectInfo::eNeverPurged));
    EXPECT_EQ(std::string(LanguageDatabase::GetCharacterLocale().c_str()), "german");
    // The loaded record was the old database's; it loads again from the new.
    EXPECT_EQ(Text(line), "Guten Morgen.");

    // A database that does not load: the old one goes all the same, and the
    // handle keeps the name; records then load from nothing, silently.
    LanguageDatabase::SetGameLangDB(String("klingon.langdb"));
    // Only the switch off is logged: no "+klingon" follows, as that database did not load.
    EXPECT_EQ(sSwitches.back(), "-german");
    EXPECT_EQ(std::string(LanguageDatabase::GetGameLangDB().GetObjectName().c_str()), "klingon.langdb");
    EXPECT_EQ(Text(Handle<LanguageResource>(String("1.langres"))), "<none>");
}

// A lock keeps a record's old words through a switch, for a line that is still in use.
// ReleaseRecord ends that, and the last release of a record from a former database makes it load
// anew.
TEST_F(GameLanguageDatabaseTest, ALockedRecordSurvivesASwitch)
{
    AddDatabase("english.langdb", {"Good morning."});
    AddDatabase("german.langdb", {"Guten Morgen."});
    LanguageDatabase::SetGameLangDB(String("english.langdb"));
    // A plain handle to the same record, which holds no lock. It is used at the end to see what
    // the next ordinary use would read.
    const Handle<LanguageResource> name(String("1.langres"));
    HandleLock<LanguageResource> held(name);
    HandleLock<LanguageResource> shared(name);
    ASSERT_EQ(Text(held), "Good morning.");
    LanguageDatabase::SetGameLangDB(String("german.langdb"));
    // The unload comes after the switch, so the locks alone have to keep the record in memory.
    mCache->UnloadAll();
    // Still the words it was played with, and readable.
    EXPECT_EQ(Text(held), "Good morning.");
    // Kept while another lock holds it; once the last lets go, the next use
    // reads the new database, with no unload in between.
    LanguageDatabase::ReleaseRecord(held);
    // ReleaseRecord also empties the lock it is given, so held must not be read for its text after
    // this.
    EXPECT_EQ(held.GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(Text(shared), "Good morning.");
    LanguageDatabase::ReleaseRecord(shared);
    EXPECT_EQ(Text(name), "Guten Morgen.");
    // A record of the current database stays loaded when let go.
    HandleLock<LanguageResource> again(name);
    LanguageDatabase::ReleaseRecord(again);
    // The object is asked for through the handle's info, because Get would load the record again
    // and hide an unload.
    EXPECT_NE(name.GetHandleObjectInfo()->GetObject(), nullptr);
}

TEST_F(GameLanguageDatabaseTest, MissingRecordsAreRefusedWithAWarning)
{
    AddDatabase("english.langdb", {"Good morning."});
    LanguageDatabase::SetGameLangDB(String("english.langdb"));
    MetaTest::ConsoleCapture console;
    EXPECT_EQ(Handle<LanguageResource>(String("9.langres")).Get(), nullptr);
    // Only the first message is compared, in full with its trailing space; others may follow it.
    // The check for an empty list must come before the index.
    const std::vector<std::string> lines = console.Texts();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Warning, attempting to load non-existent language resource with id: 9 "
                        "LanguageResource::MetaOperation_Load ");
}

TEST_F(GameLanguageDatabaseTest, TheCharacterLocaleFollowsTheLanguage)
{
    // The locale comes from the database's name in lower case, so "Spanish.langdb" gives
    // "spanish". Dutch and Japanese fall back to "english", even though their databases load.
    const struct {
        const char* mDatabase;
        const char* mLocale;
    } kCases[] = {
        {"Spanish.langdb", "spanish"}, {"czech.langdb", "czech"}, {"dutch.langdb", "english"},
        {"japanese.langdb", "english"},
    };
    for (const auto& c : kCases) {
        AddDatabase(c.mDatabase, {"x"});
        LanguageDatabase::SetGameLangDB(String(c.mDatabase));
        EXPECT_EQ(std::string(LanguageDatabase::GetCharacterLocale().c_str()), c.mLocale) << c.mDatabase;
    }
}

TEST_F(GameLanguageDatabaseTest, TheNameDefaultsToEnglishAndIsStored)
{
    // No game database has been set in this test. Asking for the name also writes the default to
    // the preferences, which is why the stored value is read after this call.
    EXPECT_EQ(std::string(LanguageDatabase::GetGameLangDBName().c_str()), "english.langdb");
    String stored;
    EXPECT_TRUE(mEngine.mPrefs.GetKeyValue<String>(Symbol("Game Language Database"), &stored, false));
    EXPECT_EQ(std::string(stored.c_str()), "english.langdb");
}

TEST_F(GameLanguageDatabaseTest, RecordSettersNormaliseAndMarkModified)
{
    LanguageResource record;
    // A text has its outer white space trimmed and its "\r\n" turned into "\n". The lone "\r" near
    // the end goes with the trimming.
    record.SetText(String("  one\r\ntwo\r \t"));
    EXPECT_EQ(std::string(record.mText.c_str()), "one\ntwo");
    // A prefix is trimmed as well, but the "\r\n" inside it stays.
    record.SetPrefix(String(" a\r\nb \n"));
    EXPECT_EQ(std::string(record.mPrefix.c_str()), "a\r\nb");
    EXPECT_TRUE(record.IsModified());
    // Cleared so that the next check shows SetID marking the record by itself.
    record.SetModified(false);
    EXPECT_FALSE(record.IsModified());
    record.SetID(1234);
    EXPECT_TRUE(record.IsModified());
    EXPECT_EQ(std::string(record.GetResourceName().c_str()), "1234.langres");
    // No animation with mbNoAnim, else the default name.
    EXPECT_EQ(std::string(record.GetAnimation().GetObjectName().c_str()), "1234.anm");
    record.SetAnimation(Handle<Animation>(String("talk.anm")));
    // The flag wins over an animation set explicitly: "talk.anm" is set, yet the handle returned
    // is empty.
    record.SetNoAnim(true);
    EXPECT_TRUE(record.GetAnimation().IsEmpty());
}

// CopyFields copies what its mask selects through the setters (a prefix
// trimmed, a text's line ends normalised), never the id or mbNoAnim.
TEST_F(GameLanguageDatabaseTest, CopyFieldsCopiesTheMaskedFieldsThroughTheSetters)
{
    LanguageResource source;
    source.SetID(5);
    source.SetPrefix(String("ADA"));
    // Prefix and text are written straight to the fields here to get past the source's setters.
    // The clean values expected below can then come only from the destination's.
    source.mPrefix = String(" ADA ");
    source.mText = String(" one\r\ntwo ");
    source.SetAnimation(Handle<Animation>(String("talk.anm")));
    source.SetVoiceData(Handle<SoundData>(String("talk.wav")));
    source.SetFlags(LanguageRes::eIsVoiced);
    // Shared and allow-sharing are given the opposite of their defaults, false and true, so a copy
    // that did not happen shows.
    source.SetShared(true);
    source.SetAllowSharing(false);
    source.SetNoAnim(true);
    struct Case {
        uint32_t mask;
        const char* prefix;
        const char* text;
        bool animation, voice;
        uint32_t flags;
        bool shared, allowSharing;
    };
    // The masks split the fields into three groups: 3 for prefix and text, 12 for animation and
    // voice, 112 for flags, shared and allow-sharing. Fields outside a row's mask must keep a new
    // record's defaults.
    const Case cases[] = {
        {3, "ADA", "one\ntwo", false, false, 0, false, true},
        {4 | 8, "", "", true, true, 0, false, true},
        {16 | 32 | 64, "", "", false, false, LanguageRes::eIsVoiced, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        LanguageResource destination;
        destination.SetID(9);
        // SetID has just marked the record modified. Without this, the check after the copy would
        // pass even if CopyFields marked nothing.
        destination.SetModified(false);
        LanguageResource::CopyFields(source, destination, c.mask);
        EXPECT_TRUE(destination.IsModified());
        EXPECT_EQ(std::string(destination.mPrefix.c_str()), c.prefix);
        EXPECT_EQ(std::string(destination.mText.c_str()), c.text);
        EXPECT_EQ(destination.mhAnimation.IsEmpty(), !c.animation);
        EXPECT_EQ(destination.mhVoiceData.IsEmpty(), !c.voice);
        EXPECT_EQ(uint32_t(destination.mFlags.mFlags), c.flags);
        EXPECT_EQ(destination.mShared, c.shared);
        EXPECT_EQ(destination.mAllowSharing, c.allowSharing);
        EXPECT_EQ(destination.GetID(), 9);
        // The source has mbNoAnim set, so false here shows that no mask carries it over.
        EXPECT_FALSE(destination.mbNoAnim);
    }
}

// The tools' record checks follow "SQL Use Only Local Database".
TEST_F(GameLanguageDatabaseTest, RecordChecksFollowTheLocalDatabasePreference)
{
    LanguageDatabase* db = AddDatabase("checks.langdb", {"one"});
    // With the record's own flag cleared, a "modified" answer below comes from the preference and
    // not from the record.
    db->GetResource(1)->SetModified(false);
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local);
        mEngine.mPrefs.SetKeyValue<bool>(Symbol("SQL Use Only Local Database"), &local, true);
        EXPECT_EQ(LanguageDatabase::IsUsingOnlyLocalDatabase(), local);
        EXPECT_TRUE(db->IsResourceAvailable(1));
        // Id 2 is not in the database. It counts as available while the preference is off, and
        // only records really present do once it is on.
        EXPECT_EQ(db->IsResourceAvailable(2), !local);
        // With the preference off, both ids are reported modified, the unmodified record 1 and the
        // absent 2 alike.
        EXPECT_EQ(db->IsResourceModified(1), !local);
        EXPECT_EQ(db->IsResourceModified(2), !local);
        // These four answers are the same under either setting.
        EXPECT_TRUE(db->AcceptResourceUnlessLocal(1, 0));
        EXPECT_TRUE(db->AcceptResource(1, 0, 0));
        EXPECT_FALSE(db->RefuseResource(1, 0));
        EXPECT_TRUE(db->GetResourceNote(0).empty());
    }
}

// A proxy caches a record of the game database: setters change the cache
// (and mark what ApplyChanges gives back), refreshes take the database's
// words, and a proxy made local keeps them.
TEST_F(GameLanguageDatabaseTest, AProxyCachesItsRecordAndAppliesItsChanges)
{
    LanguageDatabase* db = AddDatabase("proxy.langdb", {"Halt", "Hi"});
    LanguageDatabase::SetGameLangDB(String("proxy.langdb"));
    LanguageResource& shared = *db->GetResource(1);
    shared.SetShared(true);
    shared.SetPrefix(String("Guard"));

    LanguageResourceProxy proxy;
    proxy.mLangID = 1;
    // The id has to be set before Initialize. With an empty database handle the proxy takes its
    // record from the game database, here record 1.
    proxy.Initialize(Handle<LanguageDatabase>());
    EXPECT_EQ(std::string(proxy.ToString().c_str()), "\"Guard: Halt\"");
    // The proxy's prefix is trimmed and put in upper case, while the database's record keeps
    // "Guard".
    proxy.SetPrefix(String("  guard "));
    EXPECT_EQ(std::string(proxy.GetPrefix().c_str()), "GUARD");
    String prefix("untouched"), text("untouched");
    EXPECT_FALSE(proxy.IsModifiedSharedDBRec(&prefix, &text)) << "the prefix differs in case only";
    proxy.SetText(String(" Stop\r\nthere "));
    EXPECT_EQ(std::string(proxy.GetText().c_str()), "Stop\nthere");
    // The two strings receive the database's words, not the cached ones, so a caller can show what
    // the shared record still says.
    EXPECT_TRUE(proxy.IsModifiedSharedDBRec(&prefix, &text));
    EXPECT_EQ(std::string(prefix.c_str()), "Guard");
    EXPECT_EQ(std::string(text.c_str()), "Halt");

    proxy.SetFlags(LanguageRes::eIsSilent);
    LanguageResource& other = *db->GetResource(2);
    other.SetModified(false);
    // The changes go to record 2, which is not the proxy's own. The flags are carried over, but
    // the cached "Stop\nthere" is not.
    proxy.ApplyChanges(other);
    EXPECT_EQ(uint32_t(other.mFlags.mFlags), uint32_t(LanguageRes::eIsSilent));
    EXPECT_EQ(std::string(other.mText.c_str()), "Hi") << "only the marked fields";
    EXPECT_TRUE(other.IsModified());

    // "Halt" also shows that the proxy's SetText never reached the database's record.
    EXPECT_EQ(std::string(proxy.GetText(true).c_str()), "Halt") << "a refresh takes the database's words";
    // Copied before MakeLocal, so that the copy can show the local state belongs to one proxy
    // alone.
    LanguageResourceProxy copy(proxy);
    EXPECT_EQ(copy.mCache.mChangeMask, proxy.mCache.mChangeMask);
    proxy.MakeLocal();
    EXPECT_EQ(proxy.mLangID, -1);
    EXPECT_EQ(proxy.mStateFlags & LanguageResourceProxy::eMadeLocal, LanguageResourceProxy::eMadeLocal);
    EXPECT_FALSE(proxy.HasResource());
    EXPECT_EQ(copy.mStateFlags, 0u);
    // The database holds records 1 and 2 only, so 7 stands for a record that is missing.
    copy.mLangID = 7;
    copy.RefreshFromDB();
    EXPECT_TRUE(copy.GetText().empty()) << "a missing record empties the cache";
    ASSERT_NE(copy.GetPrivateCopy(false), nullptr);
    copy.ReleasePrivateCopy();
}

TEST_F(GameLanguageDatabaseTest, RecordsFoundByFileNameAndCountedByLetters)
{
    LanguageDatabase db;
    LanguageResource& first = db.mLanguageResources[3];
    first.SetID(3);
    // The voice is named "12" on purpose: the same name also reads as the id of the next record.
    first.SetVoiceData(Handle<SoundData>(String("12")));
    first.SetText(String("{s 2} Hello"));
    first.SetFlags(LanguageRes::eIsVoiced);
    LanguageResource& twelve = db.mLanguageResources[12];
    twelve.SetID(12);
    twelve.SetText(String("Shout [loud]"));
    twelve.SetFlags(LanguageRes::eIsVoiced | LanguageRes::eIsSilent);
    LanguageResource& other = db.mLanguageResources[20];
    other.SetID(20);
    other.SetPrefix(String("Bob"));
    other.SetText(String("Hi"));

    // A voice of that name comes before the record whose id it reads as.
    EXPECT_EQ(db.FindResourceByFileName(String("12")), &first);
    EXPECT_EQ(db.FindResourceByFileName(String("20")), &other);
    // "0" reads as a number but no record has that id, and "nothing" is neither a voice name nor a
    // number.
    EXPECT_EQ(db.FindResourceByFileName(String("0")), nullptr);
    EXPECT_EQ(db.FindResourceByFileName(String("nothing")), nullptr);

    // "{s 2} Hello" counts 5 because the braces are left out, "Hi" counts 2, and the silent record
    // counts nothing, though it is voiced too. With true only voiced records count, which drops
    // "Hi".
    EXPECT_EQ(db.GetTotalTextLength(nullptr, false), 5 + 2);
    EXPECT_EQ(db.GetTotalTextLength(nullptr, true), 5);
    const String bob("BOB");
    // The prefix filter ignores case: "BOB" finds the record of "Bob".
    EXPECT_EQ(db.GetTotalTextLength(&bob, false), 2);
    EXPECT_EQ(db.AddResource(-1), nullptr);

    // A silent record lasts its acting command's length.
    EXPECT_FLOAT_EQ(twelve.GetLength(), std::max(1.0f, 12 * 0.075f));
    // A length given in the text, 2.5 here, is used in place of the estimate from its characters.
    twelve.SetText(String("{s 2.5} Shout"));
    EXPECT_FLOAT_EQ(twelve.GetLength(), 2.5f);
}

} // namespace
