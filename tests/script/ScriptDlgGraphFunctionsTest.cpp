// The dialog-graph query and authoring functions over the small hand-made
// graph: references by name and by id, the node after a node or a choice,
// chain heads by folder, exchange speakers, user properties, and the
// authoring names' failure values.
#include "ScriptTestSupport.h"

#include "dialog/graph/DlgGraphBytes.h"
#include "lang/LanguageDB.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace DlgGraphBytes;

// Reads a small graph of five nodes from bytes, caches it as gate.dlog and queries it through the
// graph script functions. The chain runs from start to the exchange greeting and on to a choices
// node, and the choice leave leads to the exit node. mpDlg is the cached object itself, so lines
// and properties added to it directly show in the next script call. Where a function may return
// nothing at all, select('#', ...) counts its results: 0 for none, 1 for a nil.
class ScriptDlgGraphFunctions : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        mpDlg = new Dlg();
        MetaStream in;
        MetaTest::OpenRead(in, SmallGraph(), {}, "gate.dlog");
        // A failed read ends SetUp here, and gtest then skips the test body, so no test runs on a
        // half-read graph.
        ASSERT_EQ(DescriptionTable::Serialize(*mpDlg, in), eMetaOpSuccess);
        mCache->AddCachedObject<Dlg>(String("gate.dlog"), mpDlg);
    }

    // The text form of an id, such as "dlg_id: 12": scripts receive it in Node ID and may pass it
    // back in place of a name.
    static std::string Id(uint64_t id) { return "dlg_id: " + std::to_string(id); }

    Dlg* mpDlg = nullptr;
};

TEST_F(ScriptDlgGraphFunctions, ReferencesByNameOrIdLeadToTheNextNode)
{
    EXPECT_EQ(Value("DlgNodeGetNextNode('gate', 'start')['Node ID']"), Id(kExchangeID));
    EXPECT_EQ(Value("DlgNodeGetNextNode('gate.dlog', '" + Id(kExchangeID) + "')['Node ID']"), Id(kChoicesID));
    // A choice leads to the first node of its chain.
    EXPECT_EQ(Value("DlgNodeGetNextNode('gate', 'leave')['Node ID']"), Id(kExitID));
    EXPECT_EQ(Value("DlgNodeGetNextNode('gate', 'ask')"), "nil") << "the end of a chain";
    EXPECT_EQ(Value("DlgNodeGetNextNode('gate', 'nobody')"), "nil");
    EXPECT_EQ(Value("DlgNodeGetNextNode('missing', 'start')"), "nil");
    EXPECT_EQ(Value("DlgNodeGetNextNode(nil, 'start')"), "nil");
    // The table names the graph by its resource object.
    Run("ref = DlgNodeGetNextNode('gate', 'start')");
    // Both fields go straight back in as arguments, so a script can walk the chain without knowing
    // any name.
    EXPECT_EQ(Value("DlgNodeGetNextNode(ref['Dlog'], ref['Node ID'])['Node ID']"), Id(kChoicesID));
}

TEST_F(ScriptDlgGraphFunctions, ChainHeadsAreListedPerFolder)
{
    Run("heads = DlgGetChainHeadNodes('gate')");
    EXPECT_EQ(Value("#heads"), "1");
    EXPECT_EQ(Value("heads[1]"), Id(kStartID));
    // The start node lies in the folder Gate; an empty folder name gives the same single head as
    // no folder.
    EXPECT_EQ(Value("#DlgGetChainHeadNodes('gate', 'Gate')"), "1");
    EXPECT_EQ(Value("#DlgGetChainHeadNodes('gate', '')"), "1");
    EXPECT_EQ(Value("#DlgGetChainHeadNodes('gate', 'Other')"), "0");
    // A missing graph gives no result at all, unlike the empty table for an unknown folder.
    EXPECT_EQ(Value("select('#', DlgGetChainHeadNodes('missing'))"), "0");
}

TEST_F(ScriptDlgGraphFunctions, TextsSpeakersAndPropertiesOfNodes)
{
    EXPECT_EQ(Value("DlgGetTextNodeText('gate', 'greeting')"), "") << "not a text node";
    // The exchange's line is in no loaded database: no speakers.
    EXPECT_EQ(Value("DlgGetExchangeNodeSpeakers('gate', 'greeting')"), "nil");
    // With no speaker found this one gives an empty table, where the call before gives nil.
    EXPECT_EQ(Value("#DlgGetExchangeNodeSpeakerNames('gate', 'greeting')"), "0");
    EXPECT_EQ(Value("select('#', DlgGetExchangeNodeSpeakers('gate', 'start'))"), "0");

    // Two voiced lines of one speaker, one silent line of another.
    LanguageDB& lines = mpDlg->mLangDB;
    // Adds a record to the graph's own language database; the prefix in its local data is the
    // speaker's name.
    auto addLine = [&](uint32_t id, const char* prefix, uint32_t flags) {
        LanguageRes& line = lines.mLanguageResources[ULong32(id)];
        line.mID = id;
        line.mFlags = Flags{static_cast<int>(flags)};
        line.GetOrAddLocalData(LocalizeInfo(), true)->mPrefix = String(prefix);
    };
    // The line that the exchange was loaded with uses this record; the next two serve the lines
    // added below.
    addLine(0x00E01005, "Guard", LanguageRes::eIsVoiced);
    addLine(0x00E01006, "Guard", LanguageRes::eIsVoiced);
    addLine(0x00E01007, "Crow", LanguageRes::eIsVoiced | LanguageRes::eIsSilent);
    auto* exchange = static_cast<DlgNodeExchange*>(mpDlg->FindNode(DlgObjID(kExchangeID)));
    for (int id : {2, 3}) {
        // Id 2 leads to record 0x00E01006 and id 3 to 0x00E01007. Each line goes into the
        // collection and into the exchange's entries under the same id.
        DlgLine& line = exchange->GetLineCollection()->mLines[id];
        line.miUniqueID = id;
        line.mLangResProxy.mID = 0x00E01004 + id;
        exchange->mEntries.Add({id, DlgNodeExchange::Entry::eLine});
    }
    // One name per voiced line, repeats kept; Crow's silent line is left out.
    EXPECT_EQ(Value("table.concat(DlgGetExchangeNodeSpeakers('gate', 'greeting'), ',')"), "Guard,Guard");
    // Here each name comes once and silent lines count too; Crow is first although its line is
    // last.
    EXPECT_EQ(Value("table.concat(DlgGetExchangeNodeSpeakerNames('gate', 'greeting'), ',')"), "Crow,Guard");

    EXPECT_EQ(Value("DlgGetObjUserPropsValue('gate', 'leave', 'Mood')"), "nil");
    int mood = 3;
    // Written straight into the choice's properties, because the script function for setting them
    // changes nothing, as the last test shows.
    mpDlg->FindChildByName(Symbol("leave"))
        ->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)
        ->SetKeyValue<int>(Symbol("Mood"), &mood, true);
    EXPECT_EQ(Value("DlgGetObjUserPropsValue('gate', 'leave', 'Mood')"), "3");
    EXPECT_EQ(Value("select('#', DlgGetNodeName('gate', 'start'))"), "0");
}

TEST_F(ScriptDlgGraphFunctions, AuthoringNamesChangeNothingAndAnswerTheirFailureValue)
{
    // The nodes start and greeting exist, so for them false is not the sign of a failed lookup.
    for (const char* call :
         {"DlgSetNodeName('gate', 'start', 'x')", "DlgSetScriptText('gate', 'start', 'x')",
          "DlgSetChore('gate', 'start', 'x')", "DlgAddExchangeText('gate', 'greeting', 'a', 'b')",
          "DlgSetJumpData('gate', 'back', 'a', 'b')", "DlgSetSequenceNodeData('gate', 'start', 'a', 'b')",
          "DlgSetTimeCondition('gate', 'start', 2)", "DlgNodeSetBoolRuleVisibility('gate', 'start', 'a', 'b', true)",
          "DlgNodeSetIntRuleVisibility('gate', 'start', 'a', 'b', 1)",
          "DlgNodeSetFloatRuleVisibility('gate', 'start', 'a', 'b', 1.5)",
          "DlgSetObjUserPropsValue('gate', 'start', 'Mood', 1)"})
        EXPECT_EQ(Value(call), "false") << call;
    for (const char* call : {"DlgAddNode('gate', 'a', 'b', 'c')", "DlgInsertNode('gate', 'start', 'Exit')",
                             "DlgTextNodeSetText('gate', 'start', 'x')"})
        EXPECT_EQ(Value(call), "nil") << call;
    // Five is the count as loaded, so neither the add nor the insert made a node; the next check
    // shows that start was not renamed.
    EXPECT_EQ(mpDlg->GetNumNodes(), 5);
    EXPECT_EQ(mpDlg->FindNodeByName(Symbol("x")), nullptr);
}

} // namespace
