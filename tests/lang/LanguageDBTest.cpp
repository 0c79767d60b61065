// Project language databases: line ids, the stored form against hand-made
// bytes, the line search over the list of loaded databases (owner, ranges,
// any; disabled databases; move to front), aliases and alias loops, file
// names, and the language register.
#include "LanguageFixture.h"
#include "LanguageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using LanguageDBTest = LangTest::Fixture;
using LangFixture::Line;
using LangFixture::Variant;

// Builds the sample that the read, copy, proxy and seed code share. It is plain fixture data:
// LangFixture::Body turns it into bytes, and ReadDatabase loads those bytes through the engine's
// reader. Its values differ from the fixture's defaults, so a field that was skipped on reading
// shows up in the checks.
LangFixture::Database SampleDatabase()
{
    LangFixture::Database db;
    db.mID = 3;
    db.mNextID = 9;
    db.mProjectID = 2;
    db.mRegistry = {{"commentary", 0}};
    Line hello;
    // The project and database parts repeat mProjectID and mID above, so the database counts as
    // the owner of its own lines. Packed, this is (2 << 21) + (3 << 12) + 1 = 4206593.
    hello.mID = MakeLanguageResID(2, 3, 1);
    hello.mFlags = LanguageRes::eIsVoiced;
    hello.mAnimation = "hello.anm";
    // Both tags share 0x001 and the second adds 0x100. The proxy test reads the first variant with
    // only English set and the second once commentary is on.
    hello.mVariants = {{"ADA", "Hello.", 0x001}, {"ADA", "Hello, listener.", 0x101}};
    Line pause;
    pause.mID = MakeLanguageResID(2, 3, 2);
    pause.mAlias = hello.mID;
    pause.mFlags = LanguageRes::eIsSilent;
    pause.mVariants = {{"", "{s 2.5}", 0x001}};
    pause.mLengthOverride = 0.0f;
    // Body writes the lines in the order given, and the stored map is ordered by id. Swapping
    // these two would break the byte comparison after writing.
    db.mLines = {hello, pause};
    db.mRanges = {{2, 4}};
    return db;
}

// Turns the fixture's class table into the form OpenMemory takes, dropping the names and keeping
// CRC and version. The table is passed separately because Body produces no file header.
std::vector<MetaStream::ClassEntry> ClassEntries()
{
    std::vector<MetaStream::ClassEntry> out;
    for (const MetaStreamFixture::Entry& entry : LangFixture::Entries())
        out.push_back({entry.mCrc, entry.mVersion});
    return out;
}

// A database read from the hand-made bytes of its stored form.
std::unique_ptr<LanguageDB> ReadDatabase(const LangFixture::Database& fixture)
{
    // OpenMemory receives bare pointers and counts, so the bytes and the class table are named
    // locals declared before the stream and outlive it.
    const MetaTest::Bytes body = LangFixture::Body(fixture);
    const std::vector<MetaStream::ClassEntry> entries = ClassEntries();
    MetaStream in;
    in.OpenMemory("read.landb", body.data(), static_cast<int>(body.size()), entries.data(),
                  static_cast<int>(entries.size()));
    // A loaded database sits in the static list, and a copy of it does not. Handing over a
    // unique_ptr keeps the listed object at its address.
    auto db = std::make_unique<LanguageDB>();
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so a failed read is recorded here and the database is still returned.
    EXPECT_EQ(DescriptionTable::Serialize(*db, in), eMetaOpSuccess);
    EXPECT_FALSE(in.IsFailed());
    return db;
}

using LangTest::Database;

TEST_F(LanguageDBTest, LineIdsPackProjectDatabaseAndIndex)
{
    // The largest values fill 11, 9 and 12 bits, 32 in all, so every bit is set and no field
    // overlaps another.
    const uint32_t id = MakeLanguageResID(2047, 511, 4095);
    EXPECT_EQ(id, 0xFFFFFFFFu);
    uint32_t project = 0, database = 0, index = 0;
    SplitLanguageResID(MakeLanguageResID(5, 7, 9), project, database, index);
    EXPECT_EQ(project, 5u);
    EXPECT_EQ(database, 7u);
    EXPECT_EQ(index, 9u);
    EXPECT_EQ(MakeLanguageResID(1, 1, 1), (1u << 21) | (1u << 12) | 1u);
    EXPECT_FALSE(IsValidProjectID(0));
    EXPECT_TRUE(IsValidProjectID(2047));
    // 512 needs a tenth bit and 4096 a thirteenth, one more than their fields have. As a number,
    // 4096 is already the lowest bit of the database part.
    EXPECT_FALSE(IsValidDatabaseID(512));
    EXPECT_FALSE(IsValidResIndex(4096));
}

// Checks reader and writer separately against bytes made by hand. A plain round trip would pass
// even if both had the same mistake in the layout.
TEST_F(LanguageDBTest, TheStoredFormIsTheMemberWiseLayout)
{
    const LangFixture::Database fixture = SampleDatabase();
    std::unique_ptr<LanguageDB> db = ReadDatabase(fixture);
    EXPECT_EQ(db->miUniqueID, 3);
    EXPECT_EQ(db->miNextUniqueID, 9);
    EXPECT_EQ(static_cast<int32_t>(db->mProjectID), 2);
    EXPECT_EQ(db->mRegistry.GetIndex("commentary"), 0);
    EXPECT_EQ(std::string(db->mRegistry.GetName(0).c_str()), "commentary");
    // ASSERT is used for sizes and pointers that the next lines index or dereference, so a bad
    // read ends the test instead of crashing it.
    ASSERT_EQ(db->mExpandedIDRanges.GetSize(), 1);
    EXPECT_EQ(db->mExpandedIDRanges[0].mDBID, 4);
    ASSERT_EQ(db->mLanguageResources.size(), 2u);
    LanguageRes* hello = db->FindRes(MakeLanguageResID(2, 3, 1));
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->mFlags.Get(), uint32_t(LanguageRes::eIsVoiced));
    EXPECT_EQ(std::string(hello->mhAnimation.GetObjectName().c_str()), "hello.anm");
    ASSERT_EQ(hello->mLocalData.GetSize(), 2);
    EXPECT_EQ(std::string(hello->mLocalData[1].mText.c_str()), "Hello, listener.");
    EXPECT_EQ(hello->mLocalData[1].mLocalInfo.GetFlags(), 0x101u);
    EXPECT_EQ(db->FindRes(MakeLanguageResID(2, 3, 2))->mIDAlias, hello->mID);

    // Our writer gives the same bytes.
    MetaStream out;
    EXPECT_EQ(DescriptionTable::Written(*db, out), LangFixture::Body(fixture));
}

TEST_F(LanguageDBTest, ACopyIsNotListed)
{
    std::unique_ptr<LanguageDB> db = ReadDatabase(SampleDatabase());
    LanguageDB copy(*db);
    EXPECT_EQ(copy.miUniqueID, 3);
    EXPECT_EQ(copy.mLanguageResources.size(), 2u);
    EXPECT_EQ(LanguageDB::GetList().GetHead(), db.get());
    // With db at the head and nothing after it, the list has exactly one entry, so the copy cannot
    // have been linked in at either end.
    EXPECT_EQ(LanguageDB::GetList().GetNext(db.get()), nullptr);
}

TEST_F(LanguageDBTest, TheSearchTriesTheOwnerThenTheRangesThenAnyDatabase)
{
    const uint32_t id = MakeLanguageResID(1, 5, 1);
    // Both claim database 5 of project 1; only the second holds the line.
    auto first = Database(5, 1, {});
    auto second = Database(5, 1, {{id, 0}});
    auto disabled = Database(5, 1, {{id, 0}});
    // This one holds the line as well, so a search that overlooked the flag could return it
    // instead of second.
    disabled->mFlags.Set(LanguageDB::eDisabled);
    LanguageDB* found = nullptr;
    EXPECT_NE(LanguageDB::FindLanguageRes(id, &found, false), nullptr);
    EXPECT_EQ(found, second.get()) << "step 4 finds it after the owner step missed";
    EXPECT_EQ(LanguageDB::GetList().GetHead(), second.get()) << "moved to the front";

    // Expanded ranges win over a later owner-less holder.
    const uint32_t other = MakeLanguageResID(1, 6, 3);
    auto holder = Database(9, 1, {{other, 0}});
    auto ranged = Database(8, 1, {{other, 0}});
    // The pair covers the ids of project 1, database 6. No database here has id 6, so the owner
    // step finds nothing and the range decides between ranged and holder, which both have the
    // line.
    ranged->mExpandedIDRanges.Add(ProjectDatabaseIDPair{ULong32(1), 6});
    found = nullptr;
    LanguageDB::FindLanguageRes(other, &found, false);
    EXPECT_EQ(found, ranged.get());
    // Id 0 is accepted although this test gives holder no pairs. That agrees with the range from 0
    // to 0 that GetIDRanges lists for the single ids.
    EXPECT_TRUE(holder->IsInExpandedRanges(0));

    // A search that does not ask for the database leaves the order alone.
    LanguageDB* head = LanguageDB::GetList().GetHead();
    // The search before this one moved ranged to the front, while this one finds second. A move
    // would therefore show as a changed head.
    EXPECT_NE(LanguageDB::FindLanguageRes(id, nullptr, false), nullptr);
    EXPECT_EQ(LanguageDB::GetList().GetHead(), head);

    // A disabled database is never taken.
    second->mFlags.Set(LanguageDB::eDisabled);
    found = nullptr;
    // Both holders of the line are now disabled, and first is enabled but has no lines, so every
    // step comes up empty.
    EXPECT_EQ(LanguageDB::FindLanguageRes(id, &found, false), nullptr);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(LanguageDB::FindDatabase(5, true), first.get());
}

TEST_F(LanguageDBTest, IdRangesStartWithTheSingleIdsThenEachExpandedPair)
{
    auto db = Database(8, 1, {});
    db->mExpandedIDRanges.Add(ProjectDatabaseIDPair{ULong32(1), 6});
    db->mExpandedIDRanges.Add(ProjectDatabaseIDPair{ULong32(2), 0});

    DCArray<TRange<ULong32>> own;
    db->GetIDRanges(own, false);
    ASSERT_EQ(own.GetSize(), 1);
    EXPECT_EQ(uint32_t(own[0].min), 0u);
    EXPECT_EQ(uint32_t(own[0].max), 0u);

    DCArray<TRange<ULong32>> all;
    all.Add(TRange<ULong32>{ULong32(7), ULong32(7)}); // appended to, not replaced
    db->GetIDRanges(all, true);
    // One entry was there before, one stands for the single ids, and two come from the expanded
    // pairs.
    ASSERT_EQ(all.GetSize(), 4);
    EXPECT_EQ(uint32_t(all[1].max), 0u);
    const struct {
        int index;
        uint32_t project, database;
    } expanded[] = {{2, 1, 6}, {3, 2, 0}};
    for (const auto& c : expanded) {
        // Index 0 is left out of a pair's range. For project 1, database 6 the range runs from
        // 2121729 to 2125823.
        EXPECT_EQ(uint32_t(all[c.index].min), MakeLanguageResID(c.project, c.database, 1)) << c.index;
        EXPECT_EQ(uint32_t(all[c.index].max), MakeLanguageResID(c.project, c.database, 4095)) << c.index;
        // The ends are exactly what the range test accepts.
        EXPECT_TRUE(db->IsInExpandedRanges(uint32_t(all[c.index].min)));
        EXPECT_TRUE(db->IsInExpandedRanges(uint32_t(all[c.index].max)));
        // One past the last index carries into the database part: 2125824 is index 0 of database
        // 7, which no pair covers.
        EXPECT_FALSE(db->IsInExpandedRanges(uint32_t(all[c.index].max) + 1));
    }
}

TEST_F(LanguageDBTest, AliasesAreFollowedOneStepUnlessChainsAreAllowed)
{
    // The index occupies the lowest bits, so adding 1 and 2 gives the next lines of the same
    // database.
    const uint32_t a = MakeLanguageResID(1, 1, 1), b = a + 1, c = a + 2;
    auto db = Database(1, 1, {{a, b}, {b, c}, {c, 0}});
    LanguageDB* found = nullptr;
    // The result is b even though b is itself an alias of c, because only one step is taken by
    // default.
    EXPECT_EQ(LanguageDB::FindLanguageRes(a, &found, true)->mID, b);
    EXPECT_EQ(LanguageDB::FindLanguageRes(a, nullptr, false)->mID, a);
    // The switch is a static member, so it changes how every later search follows aliases and is
    // not tied to this database.
    LanguageDB::sbAllowEndlessAliasChain = true;
    found = nullptr;
    EXPECT_EQ(LanguageDB::FindLanguageRes(a, &found, true)->mID, c);
    EXPECT_EQ(found, db.get());
    EXPECT_EQ(LanguageDB::FindDatabaseByAlias(c), db.get());
}

// With chains allowed, following a, b, c and a again would never end by itself. The search has to
// notice the repeat, report it and return null.
TEST_F(LanguageDBTest, AnAliasLoopIsRefusedWithAMessage)
{
    const uint32_t a = MakeLanguageResID(1, 1, 1), b = a + 1, c = a + 2;
    auto db = Database(1, 1, {{a, b}, {b, c}, {c, a}});
    LanguageDB::sbAllowEndlessAliasChain = true;
    MetaTest::ConsoleCapture console;
    // Starts out pointing at a real database, so the null check below proves that a refused search
    // clears the caller's pointer.
    LanguageDB* found = db.get();
    EXPECT_EQ(LanguageDB::FindLanguageRes(a, &found, true), nullptr);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(console.Count("alias chain that loops"), 1);
    // A line aliased to itself too.
    auto self = Database(2, 1, {{MakeLanguageResID(1, 2, 1), MakeLanguageResID(1, 2, 1)}});
    // The shortest loop, a single line. The count rises from 1 to 2, so each refused search
    // reports once.
    EXPECT_EQ(LanguageDB::FindLanguageRes(MakeLanguageResID(1, 2, 1), nullptr, true), nullptr);
    EXPECT_EQ(console.Count("alias chain that loops"), 2);
}

TEST_F(LanguageDBTest, LinesAreFoundByNumberOrByTheirResourceNames)
{
    auto db = Database(1, 1, {{1234, 0}, {1300, 0}});
    db->FindRes(1300)->mhVoiceData = Handle<SoundData>(String("Greeting.wav"));
    // This line gets no voice file in the test, so the match comes from the digits before the
    // extension, read as its id.
    EXPECT_EQ(db->FindResByName("1234.wav")->mID, 1234u);
    // Here the stem is no number and the voice file's name decides, without regard to case.
    EXPECT_EQ(db->FindResByName("greeting.WAV")->mID, 1300u);
    EXPECT_EQ(db->FindResByName("nothing.wav"), nullptr);
    EXPECT_EQ(db->FindResByName(""), nullptr);
    LanguageDB* found = nullptr;
    EXPECT_EQ(LanguageDB::FindLanguageResByName("GREETING.wav", &found, false)->mID, 1300u);
    EXPECT_EQ(found, db.get());
}

TEST_F(LanguageDBTest, FileNamesAreLowerCaseStemUnderscoreLanguage)
{
    EXPECT_EQ(std::string(LanguageDB::MakeFileName("Intro.DLOG", "German").c_str()), "intro_german.landb");
    // An empty stem keeps the underscore, so the language part stays in the same form.
    EXPECT_EQ(std::string(LanguageDB::MakeFileName("", "French").c_str()), "_french.landb");
}

TEST_F(LanguageDBTest, AProxyReadsItsLineUnderTheDatabasesResolvedTag)
{
    // The proxies below are given only an id. They reach the line through the list of loaded
    // databases, so db must stay alive for the whole test.
    std::unique_ptr<LanguageDB> db = ReadDatabase(SampleDatabase());
    mEngine.SetGameLanguage("english");
    const LanguageResProxy proxy(MakeLanguageResID(2, 3, 1));
    EXPECT_EQ(std::string(proxy.GetText(true).c_str()), "Hello.");
    // The same proxy gives other text after this change, so the variant is picked at each call and
    // not when the proxy is built.
    mEngine.mOthers = {{"commentary", true}};
    String prefix, text;
    EXPECT_TRUE(proxy.GetPrefixAndText(true, prefix, text));
    EXPECT_EQ(std::string(prefix.c_str()), "ADA");
    EXPECT_EQ(std::string(text.c_str()), "Hello, listener.");
    EXPECT_EQ(proxy.GetFlags(true), uint32_t(LanguageRes::eIsVoiced));

    const LanguageResProxy aliased(MakeLanguageResID(2, 3, 2));
    uint32_t alias = 0;
    EXPECT_TRUE(aliased.GetAlias(nullptr, alias));
    EXPECT_EQ(alias, proxy.mID);
    // The alias is followed, so this is the text of hello and not the pause markup stored in the
    // line itself.
    EXPECT_EQ(std::string(aliased.GetText(true).c_str()), "Hello, listener.");
    // Without following the alias, the name is built from the line's own id, here 4206594.lang.
    EXPECT_EQ(std::string(aliased.GetResourceName(false).c_str()), std::to_string(aliased.mID) + ".lang");

    const LanguageResProxy none(0);
    EXPECT_FALSE(none.HasLanguageRes(true));
    EXPECT_TRUE(none.GetText(true).empty());
    EXPECT_EQ(none.GetFlags(true), 0u);
}

} // namespace

namespace {

// Writes the fuzz target's seeds: LANG_SEED_DIR=fuzz/seeds/language_db
// lang_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
TEST_F(LanguageDBTest, DISABLED_WriteFuzzSeeds)
{
    const char* folder = std::getenv("LANG_SEED_DIR");
    // Building a std::string from a null pointer is undefined, so the test stops here when the
    // variable is not set.
    ASSERT_NE(folder, nullptr);
    LangFixture::Database loop = SampleDatabase();
    // The second line already points to the first, so this closes a loop of two.
    loop.mLines[0].mAlias = loop.mLines[1].mID;
    const std::pair<const char*, LangFixture::Database> seeds[] = {{"sample.landb", SampleDatabase()},
                                                                   {"alias_loop.landb", loop}};
    for (const auto& [name, db] : seeds) {
        // Binary mode keeps the bytes as they are on Windows, where text mode would expand line
        // feeds. The folder must exist, since ofstream does not create it.
        std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
        out << LangFixture::File(db);
    }
    LangFixture::Record record;
    record.mID = 12;
    record.mPrefix = "ADA";
    record.mText = "Hello [waves] {pause=1} there.";
    record.mVoice = "12.wav";
    std::ofstream(std::string(folder) + "/sample.langdb", std::ios::binary) << LangFixture::GameFile({record});
    std::ofstream(std::string(folder) + "/sample.llm", std::ios::binary)
        << LangFixture::LookupFile({{5, 9, {12, 40}, "intro.dlog"}, {0, 0, {7}, "../outside.dlog"}});
}

} // namespace

namespace {

TEST_F(LanguageDBTest, TheRegisterIsItsCounterAndIsNamedByThePreferences)
{
    MetaTest::Bytes body;
    // The counter sits in a block of its own, so the body is two numbers: size 8, which counts
    // itself, then 41.
    LangFixture::Block(body, [](MetaTest::Bytes& b) { MetaStreamFixture::PutU32(b, 41); });
    MetaStream in;
    MetaTest::OpenRead(in, body,
                       {{MetaClassDescriptionStore<LanguageRegister>::Get()->mHash,
                         MetaClassDescriptionStore<LanguageRegister>::Get()->GetSerializedVersionInfo()->mVersionCrc},
                        {MetaClassDescriptionStore<UID::Generator>::Get()->mHash,
                         MetaClassDescriptionStore<UID::Generator>::Get()->GetSerializedVersionInfo()->mVersionCrc}});
    LanguageRegister reg;
    // A new register starts at 1, so the 41 below can only come from the stream.
    EXPECT_EQ(reg.miNextUniqueID, 1);
    ASSERT_EQ(DescriptionTable::Serialize(reg, in), eMetaOpSuccess);
    EXPECT_EQ(reg.miNextUniqueID, 41);
    MetaStream out;
    EXPECT_EQ(DescriptionTable::Written(reg, out), body);

    const String name("register.lanreg");
    mEngine.mPrefs.SetKeyValue<String>(Symbol("Language Register Name"), &name, true);
    EXPECT_EQ(std::string(LanguageRegister::GetRegister().GetObjectName().c_str()), "register.lanreg");
    // With no way to reach the preferences, the register's name cannot be looked up and the handle
    // comes back empty.
    LangEngine::Get().mpGetPreferences = nullptr;
    EXPECT_TRUE(LanguageRegister::GetRegister().IsEmpty());
}

} // namespace
