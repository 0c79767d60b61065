// The dialog module's functions on classic dialog runs: running and failing
// to run, what a run answers before and after it starts, choices counted
// from 1, stopping, the user-interface callbacks (replacing and appending
// lists) and the behaviour switches, which hand their arguments back.
#include "ScriptTestSupport.h"
#include "dialog/classic/run/DialogRunTestSupport.h"

#include "core/TempArena.h"
#include "dialog/DlgSystem.h"
#include "dialog/GameLogic.h"
#include "dialog/classic/DialogDescriptions.h"
#include "dialog/classic/run/DialogManager.h"
#include "dialog/classic/run/DialogUI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every test begins with one dialog resource built in memory by SetUp and put in the cache: a
// dialog with two choices and two solo items, one of them named like the dialog apart from case.
// Scripts call the dialog functions through Run and Value, while Frame advances the manager,
// because a run starts and is removed only in an update. The manager, the callbacks and the
// runtime properties are global objects that outlive a script state, so ReleaseHandles resets
// dialogs and logic properties after a test. Tests that need the dialog to run by name first
// rename the item that clashes with it.
class ScriptClassicDialogFunctions : public ScriptTest::ScriptStateFixture {
protected:
    // The base SetUp has to come first, since the cache that takes the resource at the end belongs
    // to the fixture. The version switch and the game logic set are global, so they are set here
    // and not taken over from an earlier test.
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        DlgSystem::ResetVersion();
        DlgSystem::EnableDlg20System(false);
        GameLogic::SetGameLogicSet(PropertySet::GetOrCreateHandle(String(GameLogic::kRuntimeSetName)));
        DialogResource::CreateDefaultProps();
        auto* res = new DialogResource();
        res->mName = String("talk.dlg");
        DialogDialog* talk = res->NewDialog();
        talk->mName = String("Talk");
        talk->mUID = 11;
        DialogBranch* start = talk->GetStartBranch();
        start->mUID = 12;
        const char* names[] = {"Ask", "Leave"};
        for (int i = 0; i < 2; ++i) {
            DialogItem* item = start->AddItem();
            item->mName = String(names[i]);
            item->mUID = 20 + i;
            item->mUserData = Symbol(names[i]);
            // Only the second item, Leave, gets an exit trigger. The exit queries are asked after
            // choice 2 has been selected and depend on it.
            item->mExitTrigger = i == 1 ? 2 : 0;
            item->AddExchange()->mUID = 30 + i;
        }
        DialogItem* shout = res->NewSoloItem();
        shout->mName = String("Shout");
        shout->mUID = 40;
        shout->mbCutscene = true;
        shout->AddExchange()->mUID = 41;
        // Differs from the dialog's name only in case, which makes a run by that name ambiguous.
        // Tests find this item at index 1 of the solo items when they rename it.
        DialogItem* twin = res->NewSoloItem();
        twin->mName = String("talk");
        mCache->AddCachedObject<DialogResource>(String("talk.dlg"), res);
    }

    void ReleaseHandles() override
    {
        DialogRunTestSupport::ResetClassicDialogs();
        GameLogic::ReleaseRuntimeGameLogicProps();
    }

    // One frame for the dialogs: the manager first, then the periodic objects. Script threads are
    // not resumed here; the wait test calls ScriptManager::Update for that.
    static void Frame()
    {
        DialogManager::Get().Update();
        Periodic::UpdateAll();
    }
};

TEST_F(ScriptClassicDialogFunctions, RunsAnswerBeforeAndAfterTheyStart)
{
    // Three ways to fail give the same -1: a name the resource lacks, a name that fits two things,
    // and a resource that does not exist.
    EXPECT_EQ(Value("DialogRun('talk', 'nothing')"), "-1");
    EXPECT_EQ(Value("DialogRun('talk', 'TALK')"), "-1") << "both a dialog and a solo item";
    EXPECT_EQ(Value("DialogRun('missing', 'Talk')"), "-1");
    DialogResource* res = Handle<DialogResource>(String("talk.dlg")).Get();
    // With the twin renamed, 'Talk' means the dialog alone and the run below can succeed.
    res->GetSoloItemAt(1)->mName = String("twin");

    Run("id = DialogRun('talk', 'Talk')");
    EXPECT_EQ(Value("DialogIsRunning(id)"), "true");
    EXPECT_EQ(Value("DialogGetCurrentID()"), "nil") << "starts at the next update";
    EXPECT_EQ(Value("DialogGetNumChoices(99)"), "-1");
    Frame();
    EXPECT_EQ(Value("DialogGetCurrentID() == id"), "true");
    EXPECT_EQ(Value("DialogGetInstanceActiveDlgName(id)"), "Talk");
    EXPECT_EQ(Value("DialogGetNumChoices(id)"), "2");
    EXPECT_EQ(Value("DialogGetChoiceName(id, 2)"), "Leave");
    // With two choices, 0 and 3 are the nearest numbers outside the range; both give an empty
    // name, not nil.
    EXPECT_EQ(Value("DialogGetChoiceName(id, 0)"), "");
    EXPECT_EQ(Value("DialogGetChoiceName(id, 3)"), "");
    // The user data was made from 'Ask', so this also shows that symbols compare without regard to
    // case.
    EXPECT_EQ(Value("SymbolCompare(DialogGetChoiceUserdata(id, 1), 'ask')"), "true");
    EXPECT_EQ(Value("DialogSelectChoice(id, 0)"), "false");
    EXPECT_EQ(Value("DialogSelectChoice(id, 2)"), "true");
    EXPECT_EQ(Value("DialogItemExitsDialog(id)"), "true");
    EXPECT_EQ(Value("DialogExchangeExitsDialog(id)"), "true");
    EXPECT_EQ(Value("DialogLineIsRunning()"), "true");
    EXPECT_EQ(Value("DialogContinue(id, 'talk')"), "true") << "the dialog it runs already";

    // A second run begins while the first is still active. The solo queries already answer before
    // any update, unlike DialogGetCurrentID above.
    Run("solo = DialogRun('talk', 'shout')");
    EXPECT_EQ(Value("DialogIsSoloItemRunning(solo)"), "true");
    EXPECT_EQ(Value("DialogIsSoloItemCutscene(solo)"), "true");
    EXPECT_EQ(Value("DialogStop(id)"), "true");
    EXPECT_EQ(Value("DialogIsRunning(id)"), "true") << "removed at the next update";
    Frame();
    EXPECT_EQ(Value("DialogIsRunning(id)"), "false");
    EXPECT_EQ(Value("DialogGetCurrentID()"), "nil");
    // After the update the ID belongs to no run, so the stop that succeeded before now gives
    // false.
    EXPECT_EQ(Value("DialogStop(id)"), "false");
    Run("DialogStopAll()");
    Frame();
    // Without an ID the question covers all runs, not just the one stopped by its ID.
    EXPECT_EQ(Value("DialogIsRunning()"), "false");
}

// DialogRunAndWait yields once the arena exists, even when nothing ran;
// DialogWait yields only on a run it waits for; inside a protected call no
// wait can suspend the thread, and none raises an error.
TEST_F(ScriptClassicDialogFunctions, WaitsYieldOnlyWhereTheyMay)
{
    // The arena outlasts a test, so it is allocated only if an earlier one has not done so.
    if (!Z4FastTempAllocator::IsArenaAllocated())
        Z4FastTempAllocator::AllocLarge(4);
    // Lines printed by the start itself are kept apart from those printed in the following script
    // update; an empty list demands silence.
    struct Case {
        const char* mName;
        const char* mScript;
        std::vector<std::string> mAtOnce;
        std::vector<std::string> mNextFrame;
    };
    // In the first row 'back' comes one update late, which shows that the thread was suspended
    // though nothing ran. In the second, 99 names no run, so the line is printed at once and the
    // update adds nothing.
    const Case cases[] = {
        {"a failed run", "ThreadStart(function() DialogRunAndWait('talk', 'nothing') print('back') end)", {}, {"back"}},
        {"no such run", "ThreadStart(function() DialogWait(99) print('at once') end)", {"at once"}, {}},
        {"a protected wait",
         "local id = DialogRun('talk', 'Talk') "
         "ThreadStart(function() print(tostring(pcall(DialogWait, id))) Yield() print('next') end)",
         {"true"},
         {"next"}},
        {"a protected run and wait",
         "ThreadStart(function() print(tostring(pcall(DialogRunAndWait, 'talk', 'Shout'))) end)",
         {"true"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        capture.Clear();
        Run(c.mScript);
        EXPECT_EQ(PrintedLines(), c.mAtOnce);
        // Cleared again between start and update, or lines printed at once would be counted for
        // the next frame too.
        capture.Clear();
        ScriptManager::Update(0.1f);
        EXPECT_EQ(PrintedLines(), c.mNextFrame);
        Run("DialogStopAll()");
    }
}

TEST_F(ScriptClassicDialogFunctions, CallbacksReplaceOrAppendAndGetTheInstanceID)
{
    Handle<DialogResource>(String("talk.dlg")).Get()->GetSoloItemAt(1)->mName = String("twin");
    // Each function logs its letter and the ID it was given, so one string shows who was called,
    // in what order and for which run. For an ID of 7 the expected log would be g7f7g7.
    Run("log = '' function f(id) log = log .. 'f' .. id end function g(id) log = log .. 'g' .. id end");
    Run("DialogUISetDlgBeginCallback('f') DialogUISetDlgBeginCallback('g')");
    Run("DialogUISetBranchBeginCallback('f') DialogUISetBranchBeginCallback('g')");
    Run("id = DialogRun('talk', 'Talk')");
    Frame();
    // Dialog begin replaced its callback; branch begin has both, in order.
    const std::string id = Value("id");
    EXPECT_EQ(Global("log"), "g" + id + "f" + id + "g" + id);
}

// The test callback's reference belongs to the state that made it: after a
// restart it is forgotten, so setting the next one frees nothing of the new
// state.
TEST_F(ScriptClassicDialogFunctions, TheTestCallbackIsForgottenWhenTheScriptStateRestarts)
{
    Run("function f() end");
    Run("DialogUISetDlgTestCallback('f')");
    // Zero means that no callback is set, so the reference must differ from it before the restart
    // can prove anything.
    const int32_t first = DialogUI::Get().mDlgTestCallback;
    ASSERT_NE(first, 0);
    // Initialize replaces the script state, so the fixture's L must be fetched again before
    // anything else uses it.
    ScriptManager::Initialize();
    L = ScriptManager::GetState();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(DialogUI::Get().mDlgTestCallback, 0);
    Run("function h() return 'h' end function g() end");
    // Here h receives the number that f had in the old state. If DialogUI still kept that number,
    // setting g would release the entry of h.
    const int32_t other = ScriptManager::RefFunctionByName(String("h"));
    ASSERT_EQ(other, first) << "a new state hands out the same reference numbers";
    Run("DialogUISetDlgTestCallback('g')");
    EXPECT_NE(DialogUI::Get().mDlgTestCallback, 0);
    // The references are entries of the globals table, so a raw read at the number finds h as long
    // as nobody has released it.
    lua_rawgeti(L, LUA_GLOBALSINDEX, other);
    EXPECT_TRUE(lua_isfunction(L, -1)) << "the other reference still names its function";
    lua_pop(L, 1);
    ScriptManager::ReleaseRef(other);
}

TEST_F(ScriptClassicDialogFunctions, SwitchesHandTheirArgumentsBack)
{
    EXPECT_EQ(Value("DialogSetBCEnterItemBehavior(1)"), "1");
    EXPECT_EQ(Value("DialogClearRuntimeState(5)"), "5");
    Run("DialogSetBGChoreBehaviorVersion2() DialogSetAllowDispTextForEmptyExchangesBehavior()");
    // The whole flag word is compared, so an extra flag fails as well. The first flag comes from
    // the call with 1 above and has to survive DialogClearRuntimeState.
    EXPECT_EQ(DialogManager::Get().mBehaviorFlags, DialogManager::eBCEnterItemBehavior |
                                                       DialogManager::eBGChoreBehaviorVersion2 |
                                                       DialogManager::eAllowDispTextForEmptyExchanges);
    // The names are read in pairs and a later pair wins: a to b is overwritten by a to c, leaving
    // one entry.
    Run("DialogSetChoreAgentRemap('a', 'b', 'a', 'c')");
    ASSERT_EQ(DialogManager::Get().mChoreAgentRemap.size(), 1u);
    EXPECT_EQ(std::string(DialogManager::Get().mChoreAgentRemap[String("a")].c_str()), "c");
    // Three names leave 'x' without a partner. The result is an empty map: neither the pair before
    // it nor the earlier entry for a remains.
    Run("DialogSetChoreAgentRemap('a', 'b', 'x')");
    EXPECT_TRUE(DialogManager::Get().mChoreAgentRemap.empty());
}

} // namespace
