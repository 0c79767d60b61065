// A line looked up by file name that no listed database holds is searched in
// the language databases of the game's dialog graph files, in name order,
// skipping disabled databases and those already searched.
#include "dialog/graph/DlgGraph.h"
#include "filesys/FileSysTestUtil.h"

#include "lang/LangEngine.h"
#include "lang/LanguageDescriptions.h"
#include "meta/MetaDefaults.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

// What the fake dialog loader gives each graph file: its database's id,
// whether it is disabled, and whether it holds the voice "hello.wav".
struct GraphFile {
    int mDatabaseID;
    bool mDisabled;
    bool mHoldsHello;
};

const std::map<std::string, GraphFile> kGraphs = {
    {"a.dlog", {1, false, true}},  // the id of a database searched already
    {"b.dlog", {2, true, true}},   // disabled
    {"c.dlog", {3, false, true}},
    {"d.dlog", {4, false, true}},  // after the hit
};

std::map<Dlg*, std::unique_ptr<LanguageDB>>& GraphDatabases()
{
    static std::map<Dlg*, std::unique_ptr<LanguageDB>> sDatabases;
    return sDatabases;
}

LanguageDB* GraphLangDB(Dlg& dlg)
{
    auto it = GraphDatabases().find(&dlg);
    return it != GraphDatabases().end() ? it->second.get() : nullptr;
}

// Loading a graph makes its language database, as a dialog graph's load
// would.
MetaOpResult LoadGraph(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaLoadInfo* info = static_cast<MetaLoadInfo*>(userData);
    auto graph = kGraphs.find(info->mName.c_str());
    if (graph == kGraphs.end())
        return eMetaOpFail;
    Dlg* dlg = new Dlg();
    auto db = std::make_unique<LanguageDB>();
    db->miUniqueID = graph->second.mDatabaseID;
    if (graph->second.mDisabled)
        db->mFlags.mFlags |= LanguageDB::eDisabled;
    if (graph->second.mHoldsHello) {
        LanguageRes& line = db->mLanguageResources[ULong32(100 + graph->second.mDatabaseID)];
        line.mID = 100 + graph->second.mDatabaseID;
        line.mhVoiceData = Handle<SoundData>(String("hello.wav"));
    }
    GraphDatabases()[dlg] = std::move(db);
    info->mpObject = dlg;
    info->mbLoaded = true;
    return eMetaOpSuccess;
}

class DialogFileSearchTest : public FileSysTest::GameDataFixture {
protected:
    void SetUp() override
    {
        for (const auto& [name, graph] : kGraphs)
            mScratch.Write("Data/" + name, "graph");
        mScratch.Write("Data/notes.txt", "not a graph");
        FileSysTest::GameDataFixture::SetUp();
        static MetaOperationRecord sLoad = {eMetaOpLoad, &LoadGraph, nullptr};
        MetaClassDescriptionStore<Dlg>::Get()->InstallOperation(&sLoad);
        LangEngine::Get() = LangEngine();
        LangEngine::Get().mpGetDlgLangDB = &GraphLangDB;
    }
    void TearDown() override
    {
        LangEngine::Get() = LangEngine();
        mCache.reset();
        GraphDatabases().clear();
    }
};

TEST_F(DialogFileSearchTest, TheFirstGraphDatabaseNotYetSearchedThatHoldsTheNameWins)
{
    LanguageDB listed;
    listed.miUniqueID = 1;
    LanguageDB* found = nullptr;
    LanguageRes* line = LanguageDB::FindLanguageResByName(String("hello.wav"), &found, false);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mID, 103u);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->miUniqueID, 3);
    EXPECT_EQ(LanguageDB::GetList().GetHead(), found) << "the database found moves to the front";

    EXPECT_EQ(LanguageDB::FindLanguageResByName(String("nobody.wav"), nullptr, false), nullptr);
}

} // namespace
