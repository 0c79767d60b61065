// The lookup map of lines to dialog graphs: its stored form against
// hand-made bytes, which graph an id finds, recording a graph, and the line
// search's first step through it.
#include "dialog/graph/DlgGraph.h"
#include "LanguageFixture.h"
#include "LanguageTestSupport.h"

#include "lang/LanguageLookupMap.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using LangFixture::IDSet;

// Dialog graphs as the dialog system would give them: each loaded graph has
// a language database of its own.
std::map<Dlg*, LanguageDB*>& GraphDatabases()
{
    static std::map<Dlg*, LanguageDB*> sDatabases;
    return sDatabases;
}

LanguageDB* GraphLangDB(Dlg& dlg)
{
    auto it = GraphDatabases().find(&dlg);
    return it != GraphDatabases().end() ? it->second : nullptr;
}

class LanguageLookupMapTest : public LangTest::Fixture {
protected:
    void SetUp() override
    {
        LangTest::Fixture::SetUp();
        LangEngine::Get().mpGetDlgLangDB = &GraphLangDB;
    }
    void TearDown() override
    {
        GraphDatabases().clear();
        LangTest::Fixture::TearDown();
    }

    // A loaded graph in the cache, with its database when given one.
    Handle<Dlg> LoadedGraph(const char* name, LanguageDB* database = nullptr)
    {
        Dlg* dlg = new Dlg();
        Handle<Dlg> handle(mCache->AddCachedObject(String(name), dlg));
        if (database != nullptr)
            GraphDatabases()[dlg] = database;
        return handle;
    }

    static LanguageLookupMap::DlgIDSet Set(uint32_t min, uint32_t max, std::vector<uint32_t> ids,
                                           const Handle<Dlg>& dlg)
    {
        LanguageLookupMap::DlgIDSet set;
        set.mIDRange.min = min;
        set.mIDRange.max = max;
        for (uint32_t id : ids)
            set.mAdditionalIDs.insert(ULong32(id));
        set.mhDlg = dlg;
        return set;
    }
};

TEST_F(LanguageLookupMapTest, TheStoredFormIsTheMemberWiseLayout)
{
    const std::vector<IDSet> sets = {{5, 9, {12, 40}, "intro.dlog"}, {0, 0, {}, ""}};
    LanguageLookupMap map;
    ASSERT_TRUE(LangTest::ReadStored(LangFixture::LookupFile(sets), "LanguageLookup.llm", map));

    ASSERT_EQ(map.mIDSets.GetSize(), 2);
    EXPECT_EQ(uint32_t(map.mIDSets[0].mIDRange.min), 5u);
    EXPECT_EQ(uint32_t(map.mIDSets[0].mIDRange.max), 9u);
    EXPECT_EQ(map.mIDSets[0].mAdditionalIDs.size(), 2u);
    EXPECT_EQ(map.mIDSets[0].mAdditionalIDs.count(ULong32(40)), 1u);
    EXPECT_EQ(std::string(map.mIDSets[0].mhDlg.GetObjectName().c_str()), "intro.dlog");
    EXPECT_TRUE(map.mIDSets[1].mhDlg.GetObjectName().empty());

    MetaStream out;
    EXPECT_EQ(DescriptionTable::Written(map, out), LangFixture::LookupBody(sets));
}

TEST_F(LanguageLookupMapTest, AnIdFindsTheFirstLoadedGraphByRangeThenBySingleIds)
{
    const Handle<Dlg> a = LoadedGraph("a.dlog");
    const Handle<Dlg> c = LoadedGraph("c.dlog");
    const Handle<Dlg> d = LoadedGraph("d.dlog");
    const Handle<Dlg> notLoaded(String("b.dlog"));
    LanguageLookupMap map;
    map.mIDSets.Add(Set(10, 20, {}, notLoaded));
    map.mIDSets.Add(Set(0, 0, {15, 40}, a));
    map.mIDSets.Add(Set(30, 50, {}, c));
    map.mIDSets.Add(Set(30, 50, {}, d));

    const struct {
        uint32_t mID;
        const char* mDlg;
    } kCases[] = {
        {15, "a.dlog"},  // the range's graph is not loaded: the single id's
        {35, "c.dlog"},  // two ranges: the first set wins
        {40, "c.dlog"},  // ranges are searched before single ids
        {0, "a.dlog"},   // the first loaded set still at (0, 0)
        {99, ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(std::string(map.FindDlg(c.mID).GetObjectName().c_str()), c.mDlg) << c.mID;
    EXPECT_FALSE(notLoaded.IsLoaded()) << "the search loads no graph";
}

TEST_F(LanguageLookupMapTest, RecordingAGraphListsItsLinesOnceInItsOwnSet)
{
    auto db = LangTest::Database(2, 1, {{MakeLanguageResID(1, 2, 3), 0}, {MakeLanguageResID(1, 2, 4), 0}});
    const Handle<Dlg> graph = LoadedGraph("graph.dlog", db.get());
    LanguageLookupMap map;
    EXPECT_EQ(map.FindOrAddSet(graph, false), nullptr);

    map.UpdateDlg(graph);
    map.mIDSets[0].mIDRange.max = 99;
    map.UpdateDlg(graph);
    ASSERT_EQ(map.mIDSets.GetSize(), 1);
    const LanguageLookupMap::DlgIDSet& set = map.mIDSets[0];
    EXPECT_EQ(uint32_t(set.mIDRange.min), 0u);
    EXPECT_EQ(uint32_t(set.mIDRange.max), 0u);
    EXPECT_EQ(set.mAdditionalIDs.size(), 2u);
    EXPECT_EQ(map.FindDlg(MakeLanguageResID(1, 2, 4)), graph);

    // A graph that cannot be loaded keeps an emptied set.
    const Handle<Dlg> missing(String("missing.dlog"));
    map.UpdateDlg(missing);
    ASSERT_EQ(map.mIDSets.GetSize(), 2);
    EXPECT_TRUE(map.mIDSets[1].mAdditionalIDs.empty());
    map.Clear();
    EXPECT_EQ(map.mIDSets.GetSize(), 0);
}

TEST_F(LanguageLookupMapTest, TheSearchTakesTheMappedGraphsLineAsItIs)
{
    const uint32_t id = MakeLanguageResID(1, 2, 3);
    const uint32_t target = MakeLanguageResID(1, 2, 9);
    auto listed = LangTest::Database(1, 1, {{id, 0}});
    auto graphDB = LangTest::Database(5, 1, {{id, target}, {target, 0}});
    const Handle<Dlg> graph = LoadedGraph("graph.dlog", graphDB.get());

    // While the map names no graph for it, the list answers.
    auto* map = new LanguageLookupMap();
    mCache->AddCachedObject(String("LanguageLookup.llm"), map);
    LanguageDB* found = nullptr;
    LanguageRes* line = LanguageDB::FindLanguageRes(id, &found, true);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(found, listed.get());

    map->UpdateDlg(graph);
    found = nullptr;
    line = LanguageDB::FindLanguageRes(id, &found, true);
    EXPECT_EQ(found, graphDB.get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mID, id) << "the alias is not followed";
    EXPECT_EQ(LanguageDB::GetList().GetHead(), listed.get()) << "the list keeps its order";
}

// Most games ship no map: the search passes over it without a load, whose
// failure would otherwise be reported for every line looked up.
TEST_F(LanguageLookupMapTest, AMissingMapIsPassedOverQuietly)
{
    const uint32_t id = MakeLanguageResID(1, 2, 3);
    auto listed = LangTest::Database(1, 1, {{id, 0}});
    ConsoleCaptureBase console;
    for (int i = 0; i < 3; ++i) {
        LanguageDB* found = nullptr;
        EXPECT_NE(LanguageDB::FindLanguageRes(id, &found, true), nullptr);
        EXPECT_EQ(found, listed.get());
    }
    EXPECT_EQ(console.Captured().size(), 0u) << console.Texts().front();
}

} // namespace
