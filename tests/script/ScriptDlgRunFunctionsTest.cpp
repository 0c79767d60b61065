// Running graph dialogs from scripts, frame by frame in the engine's order
// (the script host, then the dialog manager): a script waiting on a dialog
// resumes in the frame the dialog ends, whether it finishes or is stopped;
// a stop without notification leaves it waiting; dialog and node callbacks
// reach script functions; and the start's failure value.
#include "ScriptTestSupport.h"

#include "core/TempArena.h"
#include "dialog/DlgSystem.h"
#include "dialog/graph/DlgManager.h"
#include "dialog/graph/DlgTestNodes.h"
#include "dialog/graph/DlgGraph.h"
#include "dialog/graph/DlgNodeInstanceKinds.h"
#include "lang/LanguageDescriptions.h"
#include "meta/PropertySet.h"
#include "render/Z4TextureDescriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using DlgTestNodes::NodeSpec;
using Lines = std::vector<std::string>;

class ScriptDlgRunFunctions : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        // Threads suspend only once the temporary arena exists, as in the
        // game: without it a Yield returns at once.
        if (!Z4FastTempAllocator::IsArenaAllocated())
            Z4FastTempAllocator::AllocLarge(4);
        ScriptStateFixture::SetUp();
        ScriptManager::InstallEngineHooks();
        DlgSystem::Services::Get().mpApplySystemLanguage = nullptr;
        DlgSystem::ResetVersion();
        DlgSystem::EnableDlg20System(true);
        DlgManager::Initialize();
        ASSERT_NE(DlgManager::Get(), nullptr);
        // A waits two frames, then B completes at once.
        const std::vector<NodeSpec> nodes = {{"A", "B", 2}, {"B"}};
        mCache->AddCachedObject<Dlg>(String("talk.dlog"), DlgTestNodes::MakeDlg(nodes));
    }
    void TearDown() override
    {
        DlgManager::Shutdown();
        DlgSystem::ResetVersion();
        ScriptStateFixture::TearDown();
    }

    // What each frame printed, frame 0 being the start itself.
    std::vector<Lines> Frames(const std::string& start, int frames)
    {
        std::vector<Lines> out;
        capture.Clear();
        Run(start);
        out.push_back(PrintedLines());
        for (int frame = 1; frame <= frames; ++frame) {
            capture.Clear();
            ScriptManager::Update(0.25f);
            DlgManager::Get()->Update();
            out.push_back(PrintedLines());
        }
        return out;
    }
};

TEST_F(ScriptDlgRunFunctions, AWaitingScriptResumesInTheFrameTheDialogEnds)
{
    struct Case {
        const char* mName;
        const char* mStart;
        std::vector<Lines> mExpected;
    };
    // A begins in frame 1 and completes in frame 3, where B runs and the
    // dialog finishes.
    const Case cases[] = {
        {"run and wait",
         "ThreadStart(function() DlgRunAndWait('talk', 'A') print('back ' .. tostring(DlgIsRunning(1))) end)",
         {{}, {}, {}, {"back false"}, {}}},
        {"wait on a running dialog",
         "id = DlgRun('talk', 'A') ThreadStart(function() DlgWait(id) print('back') end)",
         {{}, {}, {}, {"back"}, {}}},
        {"stopped by another script",
         "id = DlgRun('talk', 'A') ThreadStart(function() DlgWait(id) print('back') end) "
         "ThreadStart(function() Yield() DlgStop(id) print('stopped') end)",
         // The stop wakes the waiting script at once, inside DlgStop.
         {{}, {"back", "stopped"}, {}, {}, {}}},
        {"stopped without notification",
         "id = DlgRun('talk', 'A') ThreadStart(function() DlgWait(id) print('back') end) "
         "ThreadStart(function() Yield() DlgStop(id, false) print('stopped ' .. tostring(DlgIsRunning(id))) end)",
         {{}, {"stopped false"}, {}, {}, {}}},
        {"a dialog that has ended is not waited for",
         "ThreadStart(function() DlgWait(99) print('back') end)",
         {{"back"}, {}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        DlgManager::Shutdown();
        DlgManager::Initialize();
        EXPECT_EQ(Frames(c.mStart, 4), c.mExpected);
    }
}

// A wait inside a protected call cannot suspend the thread: it returns at
// once and raises nothing. Before the temporary arena exists a wait is
// registered but the function does not yield.
TEST_F(ScriptDlgRunFunctions, AWaitThatMayNotYieldReturnsAtOnce)
{
    EXPECT_EQ(Frames("id = DlgRun('talk', 'A') "
                     "ThreadStart(function() print(tostring(pcall(DlgWait, id))) Yield() print('next') end)",
                     2),
              (std::vector<Lines>{{"true"}, {"next"}, {}}));

    DlgManager::Shutdown();
    DlgManager::Initialize();
    TempArena none;
    SetCurrentTempArenaRecord(&none);
    capture.Clear();
    Run("ThreadStart(function() DlgRunAndWait('talk', 'A') print('on') end)");
    SetCurrentTempArenaRecord(nullptr);
    EXPECT_EQ(PrintedLines(), (Lines{"on"}));
    EXPECT_EQ(Frames("", 4), (std::vector<Lines>(5)));
}

TEST_F(ScriptDlgRunFunctions, CallbacksReachScriptFunctions)
{
    Run("function began(id) print('began ' .. id) end "
        "function ended(id) print('ended ' .. id) end "
        "function node(dlg, node, id, count) print(dlg .. ' ' .. id .. ' ' .. count) end "
        "function marker() print('marker') end "
        "DlgAddCallbackDialogBegin('began') DlgAddCallbackDialogEnd('ended') "
        "DlgSetCallbackNodeBegin('node', 'ALL') DlgSetCallbackNodeEnd('marker', 'MaRkEr') "
        "DlgSetCallbackNodeEnd('node', 'nothing such')");
    const std::vector<Lines> frames = Frames("print(DlgRun('talk', 'A'))", 3);
    EXPECT_EQ(frames, (std::vector<Lines>{{"began 1", "1"},
                                          {"talk.dlog 1 0"},
                                          {},
                                          {"marker", "talk.dlog 1 0", "marker", "ended 1"}}));
}

TEST_F(ScriptDlgRunFunctions, StartsThatFindNothingAnswerMinusOne)
{
    EXPECT_EQ(Value("DlgRun('talk')"), "-1");
    EXPECT_EQ(Value("DlgRun('talk', 'nobody')"), "-1");
    EXPECT_EQ(Value("DlgRun('missing', 'A')"), "-1");
    EXPECT_EQ(Value("DlgRun('talk', '" + std::string(DlgTestNodes::IDOf("B").ToText().c_str()) + "')"), "1");
    EXPECT_EQ(Value("DlgIsRunning(1)"), "true");
    EXPECT_EQ(Value("DlgIsRunning(2)"), "false");
    Run("DlgPause(1)");
    DlgManager::Get()->Update();
    EXPECT_EQ(Value("DlgIsRunning(1)"), "true") << "paused";
    Run("DlgResume(1)");
    DlgManager::Get()->Update();
    EXPECT_EQ(Value("DlgIsRunning(1)"), "false");

    Run("DlgSetExchangeChoreAgentRemap('Guard', 'Smith', 'Crow', 'Rook')");
    EXPECT_EQ(GetExchangeChoreAgentRemap().size(), 2u);
    EXPECT_EQ(GetExchangeChoreAgentRemap()[String("Crow")], String("Rook"));
    Run("DlgSetExchangeChoreAgentRemap('Guard', 'Smith', 'Crow')");
    EXPECT_TRUE(GetExchangeChoreAgentRemap().empty()) << "an odd count empties it";

    // Without arguments of its own, it hands back what it is given.
    EXPECT_EQ(Value("select('#', DlgSetBehaviorAllowEndlessLangAliasChain(4, 'x'))"), "2");
    EXPECT_EQ(DlgManager::Get()->mBehaviorFlags & DlgManager::eAllowEndlessLangAliasChain,
              uint32_t(DlgManager::eAllowEndlessLangAliasChain));
}

// A chain head whose link names nothing: the run starts nothing, yet the
// waiting script yields once and goes on in the next frame; a start that
// names nothing returns at once.
TEST_F(ScriptDlgRunFunctions, ARunOfAChainHeadLeadingNowhereYieldsOnce)
{
    auto* dlg = new Dlg();
    auto* ask = new DlgNodeChoices();
    ask->mDlgObjID = DlgTestNodes::IDOf("Ask");
    auto* loose = new DlgChoice();
    loose->mDlgObjID = DlgTestNodes::IDOf("Loose");
    ask->mChoices.AddChild(loose);
    dlg->AddNode(ask);
    dlg->RebuildChildOwnerIndex();
    mCache->AddCachedObject<Dlg>(String("loose.dlog"), dlg);
    const std::string head = DlgTestNodes::IDOf("Loose").ToText().c_str();

    EXPECT_EQ(Value("DlgRun('loose', '" + head + "')"), "-1");
    EXPECT_EQ(Frames("ThreadStart(function() DlgRunAndWait('loose', '" + head + "') print('back') end) "
                     "ThreadStart(function() DlgRunAndWait('loose', 'nobody') print('at once') end)",
                     2),
              (std::vector<Lines>{{"at once"}, {"back"}, {}}));
}

// Text -> Chore -> Chore, and an invisible Chore: evaluation walks answer
// where they lead without running anything.
TEST_F(ScriptDlgRunFunctions, QueriesWalkTheGraphWithoutRunningIt)
{
    const std::vector<NodeSpec> nodes = {{"X", "Y", 0, nullptr, nullptr, false, true, nullptr, 12},
                                         {"Y", "Z", 0, nullptr, nullptr, false, true, nullptr, 3},
                                         {"Z", nullptr, 0, nullptr, nullptr, false, true, nullptr, 3},
                                         {"H", nullptr, 0, nullptr, nullptr, false, false, nullptr, 3}};
    mCache->AddCachedObject<Dlg>(String("look.dlog"), DlgTestNodes::MakeDlg(nodes));
    const std::string y = DlgTestNodes::IDOf("Y").ToText().c_str();
    const std::string z = DlgTestNodes::IDOf("Z").ToText().c_str();

    EXPECT_EQ(Value("DlgEvaluateToNode('look', 'X', 'CHORE')['Node ID']"), y);
    EXPECT_EQ(Value("DlgEvaluateToNode('look', 'X', 'chore')['Dlog'] ~= nil"), "true");
    EXPECT_EQ(Value("DlgEvaluateToNode('look', 'X', 'wait')"), "nil");
    EXPECT_EQ(Value("DlgEvaluateToNode('look', 'X', 'no such kind')"), "nil");
    EXPECT_EQ(Value("DlgEvaluateToNode('look', 'nobody', 'chore')"), "nil");
    EXPECT_EQ(Value("#DlgCollectNodesOfType('look', 'X', 'chore')"), "2");
    EXPECT_EQ(Value("DlgCollectNodesOfType('look', 'X', 'chore')[2]['Node ID']"), z);
    EXPECT_EQ(Value("DlgCollectNodesOfType('look', 'X', 'no such kind')"), "nil");
    EXPECT_EQ(Value("DlgCollectNodesOfType('look', 'Z', 'text')"), "nil");

    EXPECT_EQ(Value("DlgObjectLeadsToUnplayedNode('chore', 'look', 'X')"), "true");
    EXPECT_EQ(Value("DlgObjectLeadsToUnplayedNode('chore', 'look', 'X', -1)"), "false");
    EXPECT_EQ(Value("DlgObjectLeadsToUnplayedNode('no such kind', 'look', 'X')"), "false");
    EXPECT_EQ(Value("DlgObjectLeadsToUnplayedNode('text', 'look', 'Y')"), "false");
    // Counting walks record what they pass: X, then Y and Z once X is done.
    Run("DlgEvaluateToNode('look', 'X', 'chore', true) DlgEvaluateToNode('look', 'Y', 'text', true)");
    EXPECT_EQ(Value("DlgObjectLeadsToUnplayedNode('chore', 'look', 'X')"), "false");
    // Without arguments of its own, it hands back what it is given.
    EXPECT_EQ(Value("select('#', DlgClearRuntimeState(4, 'x'))"), "2");
    EXPECT_EQ(Value("DlgObjectLeadsToUnplayedNode('chore', 'look', 'X')"), "true");

    EXPECT_EQ(Value("DlgIsObjVisible('look', 'X')"), "true");
    EXPECT_EQ(Value("DlgIsObjVisible('look', 'H')"), "false");
    EXPECT_EQ(Value("DlgIsObjVisible('look', 'nobody')"), "false");
    EXPECT_FALSE(DlgManager::Get()->HasInstances()) << "queries leave the manager alone";
}

// A dialog offering one input choice that leads to a Chore node: scripts see
// the choice with its presentation text and ask whether it leads to a chore
// not yet played in the run.
TEST_F(ScriptDlgRunFunctions, OfferedChoicesShowTheirPresentationAndLeadToUnplayedNodes)
{
    auto* presentation = new PropertySet();
    const LanguageResProxy none;
    const Handle<Z4Texture> noIcon;
    presentation->SetKeyValue<LanguageResProxy>(Symbol(kChoiceDisplayTextKey.c_str()), &none, true);
    presentation->SetKeyValue<Handle<Z4Texture>>(Symbol(kChoiceIconKey.c_str()), &noIcon, true);
    mCache->AddCachedObject<PropertySet>(String("module_dlg_choice_presentation.prop"), presentation);

    auto* dlg = new Dlg();
    auto* ask = new DlgNodeChoices();
    ask->mDlgObjID = DlgTestNodes::IDOf("Ask");
    ask->mNext.mDlgObjID = DlgTestNodes::IDOf("Wait");
    auto* choice = new DlgChoice();
    choice->mDlgObjID = DlgTestNodes::IDOf("Go");
    choice->mLink.mDlgObjID = DlgTestNodes::IDOf("C");
    choice->mConditions.Add(Ptr<DlgCondition>(new DlgConditionInput()));
    LanguageResProxy shown;
    shown.mID = 31;
    choice->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)
        ->SetKeyValue<LanguageResProxy>(Symbol(kChoiceDisplayTextKey.c_str()), &shown, true);
    ask->mChoices.AddChild(choice);
    auto* wait = new DlgNodeWait();
    wait->mDlgObjID = DlgTestNodes::IDOf("Wait");
    wait->mConditions.Add(Ptr<DlgCondition>(new DlgConditionInput()));
    auto* chore = new DlgNodeChore();
    chore->mDlgObjID = DlgTestNodes::IDOf("C");
    for (DlgNode* node : {static_cast<DlgNode*>(ask), static_cast<DlgNode*>(wait), static_cast<DlgNode*>(chore)})
        dlg->AddNode(node);
    dlg->RebuildChildOwnerIndex();
    const Handle<Dlg> handle(mCache->AddCachedObject<Dlg>(String("ask.dlog"), dlg));
    Ptr<DlgContext> context(new DlgContext(handle, DlgContext::eLiveRun, nullptr, Handle<PropertySet>()));
    const int32_t id = DlgManager::Get()->StartInstance(context, DlgTestNodes::IDOf("Ask"), false);
    DlgManager::Get()->Update();
    Run("id = " + std::to_string(id) + " offer = DlgGetChoices(id) cid = offer[1]['Choice ID']");

    EXPECT_EQ(Value("#offer"), "1");
    EXPECT_EQ(Value("offer[1]['Choice Display Text'] ~= nil"), "true");
    EXPECT_EQ(Value("offer[1]['Choice Icon']"), "nil") << "no object on the chain sets it";
    EXPECT_EQ(Value("DlgChoiceLeadsToUnplayedNode('chore', id, cid)"), "true");
    EXPECT_EQ(Value("DlgChoiceLeadsToUnplayedNode('wait', id, cid)"), "false");
    EXPECT_EQ(Value("DlgChoiceLeadsToUnplayedNode('chore', id, cid, -1)"), "false");
    EXPECT_EQ(Value("DlgChoiceLeadsToUnplayedNode('no such kind', id, cid)"), "false");
    context->RecordExecution(DlgTestNodes::IDOf("C"));
    EXPECT_EQ(Value("DlgChoiceLeadsToUnplayedNode('chore', id, cid)"), "false") << "played in this run";

    capture.Clear();
    EXPECT_EQ(Value("DlgChoiceLeadsToUnplayedNode('chore', id, cid + 1000)"), "false");
    bool warned = false;
    for (const CapturedLine& line : capture.Captured())
        warned = warned || line.mText.find("DlgChoiceLeadsToNewNode called, and instance and/or choice not found") !=
                               std::string::npos;
    EXPECT_TRUE(warned);
    DlgManager::Get()->StopInstance(id, true, false);
}

} // namespace
