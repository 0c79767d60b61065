// Line handles ("<id>.lang"): a handle loads the line inside its database
// without owning it, refuses ids no database holds, stays sound whether the
// line, the record or the cache goes first, locks the dialog graph that owns the line, and
// preloads what the line (or its alias) names.
#include "dialog/graph/DlgGraph.h"
#include "LanguageTestSupport.h"

#include "lang/LanguageDescriptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class LineHandleTest : public LangTest::Fixture {
protected:
    void TearDown() override
    {
        sGraph = Handle<Dlg>();
        sGraphDB = nullptr;
        LangTest::Fixture::TearDown();
    }

    static Handle<Dlg> GraphOf(LanguageDB* database)
    {
        return database == sGraphDB ? sGraph : Handle<Dlg>();
    }

    static inline Handle<Dlg> sGraph;
    static inline LanguageDB* sGraphDB = nullptr;
};

const uint32_t kLine = MakeLanguageResID(1, 2, 3);

std::unique_ptr<LanguageDB> DatabaseWithLine(uint32_t id)
{
    return LangTest::Database(2, 1, {{id, 0}});
}

String LineName(uint32_t id)
{
    return String(id) + ".lang";
}

TEST_F(LineHandleTest, AHandleLoadsTheLineItsDatabaseOwns)
{
    auto db = DatabaseWithLine(kLine);
    Handle<LanguageRes> handle(LineName(kLine));
    EXPECT_EQ(handle.Get(), db->FindRes(kLine));
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eNeverPurged));
    EXPECT_FALSE(record->HasFlags(HandleObjectInfo::eOwnsObject));

    // The database goes first: the handle reads as not loaded, and nothing
    // is deleted twice.
    db.reset();
    EXPECT_FALSE(handle.IsLoaded());
    EXPECT_FALSE(record->HasFlags(HandleObjectInfo::eNeverPurged));
    MetaTest::ConsoleCapture console;
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_EQ(console.Count("Warning, attempting to load non-existent language resource with id: " +
                            std::to_string(kLine) + " MetaOperation_Load"),
              1);
}

TEST_F(LineHandleTest, TheRecordNeverDeletesTheLineAndOutlivesNoLine)
{
    // Flushed from the table while its line lives: the record stays until
    // the line lets go (the sanitizer would catch a use after free here).
    auto db = DatabaseWithLine(kLine);
    {
        Handle<LanguageRes> handle(LineName(kLine));
        ASSERT_NE(handle.Get(), nullptr);
        mCache->FlushHandle(handle);
        mCache->PerFrame();
    }
    db.reset();
    mCache->PerFrame();

    // The cache goes first: it unloads the line without deleting it.
    db = DatabaseWithLine(kLine);
    Handle<LanguageRes> handle(LineName(kLine));
    ASSERT_NE(handle.Get(), nullptr);
    mCache.reset();
    ASSERT_NE(db->FindRes(kLine), nullptr);
    db->FindRes(kLine)->mIDAlias = 1;
    db.reset();
    handle.Clear();
    mCache = std::make_unique<ObjCacheMgr>();
}

TEST_F(LineHandleTest, IdsNoDatabaseHoldsAreRefusedWithAWarning)
{
    auto db = DatabaseWithLine(kLine);
    const struct {
        const char* mName;
        const char* mID;
    } kCases[] = {{"4242.lang", "4242"}, {"greeting.lang", "0"}};
    for (const auto& c : kCases) {
        MetaTest::ConsoleCapture console;
        Handle<LanguageRes> handle{String(c.mName)};
        EXPECT_FALSE(handle.GetHandleObjectInfo()->CheckResourceExists()) << c.mName;
        EXPECT_EQ(console.Count(std::string("Warning, attempting to load non-existent language resource with id: ") +
                                c.mID + " MetaOperation_ExistsResource"),
                  1)
            << c.mName;
        EXPECT_EQ(handle.Get(), nullptr);
        EXPECT_TRUE(handle.IsLoadFailed());
    }
    Handle<LanguageRes> present(LineName(kLine));
    EXPECT_TRUE(present.GetHandleObjectInfo()->CheckResourceExists());
}

TEST_F(LineHandleTest, LockingALineLocksTheGraphThatOwnsItsDatabase)
{
    auto db = DatabaseWithLine(kLine);
    sGraph = Handle<Dlg>(mCache->AddCachedObject(String("owner.dlog"), new Dlg()));
    sGraphDB = db.get();
    LangEngine::Get().mpFindDlgUsingLanguageDB = &GraphOf;
    Handle<LanguageRes> handle(LineName(kLine));
    {
        HandleLock<LanguageRes> lock(handle);
        ASSERT_NE(lock.Get(), nullptr);
        HandleLock<LanguageRes> second(handle);
        EXPECT_EQ(sGraph.GetHandleObjectInfo()->GetLockCount(), 1) << "one lock per locked line";
    }
    EXPECT_EQ(sGraph.GetHandleObjectInfo()->GetLockCount(), 0);
}

TEST_F(LineHandleTest, PreloadingTakesTheAliasLinesResources)
{
    const uint32_t alias = MakeLanguageResID(1, 2, 4);
    auto db = DatabaseWithLine(kLine);
    LanguageRes& line = db->mLanguageResources[ULong32(kLine)];
    line.mIDAlias = alias;
    line.mhVoiceData = Handle<SoundData>(String("own.wav"));
    LanguageRes& target = db->mLanguageResources[ULong32(alias)];
    target.mID = alias;
    target.mhVoiceData = Handle<SoundData>(String("alias.wav"));

    EXPECT_EQ(Meta::PerformOperation(&line, MetaClassDescriptionStore<LanguageRes>::Get(), nullptr,
                                     eMetaOpPreloadResources, nullptr),
              eMetaOpSuccess);
    // Neither sound exists here: a load was tried for the alias's only.
    EXPECT_TRUE(target.mhVoiceData.IsLoadFailed());
    EXPECT_FALSE(line.mhVoiceData.IsLoadFailed());
}

} // namespace
