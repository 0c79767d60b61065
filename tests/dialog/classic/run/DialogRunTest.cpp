// Classic dialogs at run time, frame by frame: small dialogs made here (enter,
// regular, fallback and exit items, jumps, playback modes) are run by the
// dialog manager while a script stand-in picks choices; the user-interface
// events, the scripts run and the exchanges played in each frame are
// compared with the order the branch and item rules give. Then the timed
// text of an exchange without a chore, timed over frames.
#include "DialogRunTestSupport.h"

#include "anim/Chore.h"
#include "anim/PlaybackController.h"
#include "core/Callback.h"
#include "core/Periodic.h"
#include "dialog/DlgSystem.h"
#include "dialog/RuleTestSupport.h"
#include "dialog/classic/DialogDescriptions.h"
#include "dialog/classic/DialogResource.h"
#include "dialog/classic/run/DialogInstances.h"
#include "dialog/classic/run/DialogManager.h"
#include "dialog/classic/run/DialogUI.h"
#include "lang/LanguageDatabase.h"
#include "lang/LanguageDescriptions.h"
#include "lang/Subtitle.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PointerDescriptions.h"
#include "scene/ChoreInst.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using Frames = std::vector<std::vector<std::string>>;

Frames gFrames;
std::deque<std::string> gPicks;

void Log(const std::string& text)
{
    if (gFrames.empty())
        gFrames.emplace_back();
    gFrames.back().push_back(text);
}

// Logs the event; a new-choices event also lists the choices and picks the
// next one the test queued, as a game's script would.
class EventCallback : public FunctionBase {
public:
    explicit EventCallback(std::string name) : mName(std::move(name)) {}
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void* argument, MetaClassDescription*) override
    {
        const int id = *static_cast<int32_t*>(argument);
        if (mName != "NewChoice") {
            Log(mName);
            return;
        }
        DialogInstance* instance = DialogManager::Get().GetDialogInstance(id);
        std::string names;
        for (int i = 0; i < instance->GetNumChoices(); ++i) {
            if (i > 0)
                names += ',';
            names += instance->GetChoiceName(i).c_str();
        }
        Log("choices " + names);
        if (gPicks.empty())
            return;
        const std::string pick = gPicks.front();
        gPicks.pop_front();
        for (int i = 0; i < instance->GetNumChoices(); ++i)
            if (std::string(instance->GetChoiceName(i).c_str()) == pick)
                instance->SelectChoice(i);
    }

private:
    std::string mName;
};

void RecordScript(const String& text)
{
    Log(std::string(text.c_str()));
}

struct ItemSpec {
    ItemSpec(const char* name, DialogBranch::ListKind list = DialogBranch::eItems, int mode = 0, int exchanges = 1,
             int exitTrigger = 0, const char* branchLink = "", bool fallback = false, int fallbackInput = 0)
        : mName(name), mList(list), mMode(mode), mExchanges(exchanges), mExitTrigger(exitTrigger),
          mBranchLink(branchLink), mbFallback(fallback), mFallbackInput(fallbackInput)
    {
    }
    std::string mName;
    DialogBranch::ListKind mList;
    int mMode;
    int mExchanges;
    int mExitTrigger;
    std::string mBranchLink;
    bool mbFallback;
    int mFallbackInput;
};

struct BranchSpec {
    std::string mName;
    std::vector<ItemSpec> mItems;
};

// One dialog "d" of the given branches (the first is "start"); every item
// runs "enter <item>" and each exchange "x <item> <index>".
// Element UIDs as the dialog tool hands them out, unique over the test's
// resources (the run-time state is keyed by them).
uint32_t gNextUID = 1000;

void Identify(DialogBase* element)
{
    element->mUID = ++gNextUID;
}

void BuildDialog(DialogResource& res, const std::vector<BranchSpec>& branches)
{
    DialogDialog* dialog = res.NewDialog();
    Identify(dialog);
    dialog->mName = String("d");
    for (size_t b = 0; b < branches.size(); ++b) {
        DialogBranch* branch = b == 0 ? dialog->GetStartBranch() : dialog->AddBranch();
        branch->mName = String(branches[b].mName.c_str());
        Identify(branch);
        for (const ItemSpec& spec : branches[b].mItems) {
            DialogItem* item = branch->AddListItem(spec.mList);
            item->mName = String(spec.mName.c_str());
            Identify(item);
            item->mEnterScript = String(("enter " + spec.mName).c_str());
            item->mPlaybackMode.mVal = spec.mMode;
            item->mExitTrigger = spec.mExitTrigger;
            item->mBranchLink = String(spec.mBranchLink.c_str());
            item->mbFallbackModeOn = spec.mbFallback;
            item->mFallbackInput = spec.mFallbackInput;
            for (int x = 0; x < spec.mExchanges; ++x) {
                DialogExchange* exchange = item->AddExchange();
                Identify(exchange);
                exchange->mEnterScript = String(("x " + spec.mName + " " + std::to_string(x)).c_str());
            }
        }
    }
}

class DialogRunTest : public RuleTest::Fixture {
protected:
    void SetUp() override
    {
        RuleTest::Fixture::SetUp();
        DialogRunTestSupport::ResetClassicDialogs();
        DlgSystem::ResetVersion();
        DlgSystem::EnableDlg20System(false);
        DialogResource::CreateDefaultProps();
        gFrames.clear();
        gPicks.clear();
        DialogManager::spExecuteCommand = &RecordScript;
        DialogUI& ui = DialogUI::Get();
        const char* names[] = {"NewChoice", "DlgBegin",  "DlgEnd",        "BranchBegin", "BranchEnd",
                               "ItemBegin", "ItemEnd", "ExchangeBegin", "ExchangeEnd"};
        for (int e = 0; e < DialogUI::eEventCount; ++e)
            ui.SetCallback(static_cast<DialogUI::Event>(e), new EventCallback(names[e]));
        std::srand(7);
    }

    void TearDown() override
    {
        DialogRunTestSupport::ResetClassicDialogs();
        DialogManager::spExecuteCommand = nullptr;
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        RuleTest::Fixture::TearDown();
    }

    // A resource in the object cache under the name.
    DialogResource* AddResource(const char* name)
    {
        auto* res = new DialogResource();
        res->mName = String(name);
        ObjCacheMgr::Get()->AddCachedObject(String(name), res);
        return res;
    }

    // One frame in the engine's order: controllers, the dialog manager, then
    // the Periodic walk (timed texts before the dialog user interface).
    static void Frame(float dt = 0.125f)
    {
        gFrames.emplace_back();
        PlaybackController::UpdateAll(dt, dt);
        DialogManager::Get().Update();
        Periodic::UpdateAll();
    }

    // Runs frames until the manager has nothing left (at most limit).
    static void RunOut(int limit = 40)
    {
        for (int i = 0; i < limit && DialogManager::Get().IsAnyRunning(); ++i)
            Frame();
    }

    // The log lines that start with one of the prefixes, frames joined.
    static std::vector<std::string> Only(std::initializer_list<const char*> prefixes)
    {
        std::vector<std::string> out;
        for (const auto& frame : gFrames)
            for (const std::string& line : frame)
                for (const char* prefix : prefixes)
                    if (line.rfind(prefix, 0) == 0)
                        out.push_back(line);
        return out;
    }
};

TEST_F(DialogRunTest, EnterItemThenChoicesThenExitItemFrameByFrame)
{
    DialogResource* res = AddResource("talk.dlg");
    BuildDialog(*res, {{"start",
                        {{"E", DialogBranch::eEnterItems},
                         {"A"},
                         {"B", DialogBranch::eItems, 0, 1, 1},
                         {"X", DialogBranch::eExitItems}}}});
    gPicks = {"A", "B"};
    const int id = DialogManager::Get().RunDialog(String("talk.dlg"), String("d"), String());
    ASSERT_EQ(id, 1);
    EXPECT_NE(DialogManager::Get().GetDialogInstance(id), nullptr) << "found at once, before it starts";
    EXPECT_EQ(DialogManager::Get().mCurrentID, -1);
    RunOut();

    const Frames expected = {
        // The run starts; the enter item plays its exchange as timed text,
        // which has no lines and ends in the same frame's Periodic walk.
        {"DlgBegin", "BranchBegin", "ItemBegin", "enter E", "ExchangeBegin", "x E 0", "ExchangeEnd"},
        {"ItemEnd", "choices A,B", "ItemBegin", "enter A", "ExchangeBegin", "x A 0", "ExchangeEnd"},
        // A has no exit value: the same choices come back.
        {"ItemEnd", "choices A,B", "ItemBegin", "enter B", "ExchangeBegin", "x B 0", "ExchangeEnd"},
        // B's exit value ends the branch through its exit item.
        {"ItemEnd", "ItemBegin", "enter X", "ExchangeBegin", "x X 0", "ExchangeEnd"},
        {"ItemEnd", "BranchEnd", "DlgEnd"},
    };
    EXPECT_EQ(gFrames, expected);
    EXPECT_EQ(DialogManager::Get().GetDialogInstance(id), nullptr);
    EXPECT_EQ(DialogManager::Get().mCurrentID, -1);
    EXPECT_EQ(DialogUI::Get().GetNumTimedTexts(), 0);
}

struct RunCase {
    const char* mName;
    std::vector<BranchSpec> mBranches;
    std::vector<std::string> mPicks;
    std::vector<std::string> mExpected; // choices offered and exchanges played
};

TEST_F(DialogRunTest, TableOfDialogsPlaysTheExchangesTheRulesGive)
{
    const ItemSpec quit{"Q", DialogBranch::eItems, 0, 1, 1};
    const std::vector<RunCase> cases = {
        {"sequential_looping wraps over visits",
         {{"start", {{"L", DialogBranch::eItems, 0, 3}, quit}}},
         {"L", "L", "L", "L", "Q"},
         {"choices L,Q", "x L 0", "choices L,Q", "x L 1", "choices L,Q", "x L 2", "choices L,Q", "x L 0",
          "choices L,Q", "x Q 0"}},
        {"sequential_repeat_final keeps its last exchange",
         {{"start", {{"R", DialogBranch::eItems, 1, 2}, quit}}},
         {"R", "R", "R", "Q"},
         {"choices R,Q", "x R 0", "choices R,Q", "x R 1", "choices R,Q", "x R 1", "choices R,Q", "x Q 0"}},
        {"sequential_die_off hides the item; the fallback item is offered then",
         {{"start", {{"D", DialogBranch::eItems, 2, 2}, {"F", DialogBranch::eItems, 0, 1, 1, "", true, 2}}}},
         {"D", "D", "F"},
         {"choices D", "x D 0", "choices D", "x D 1", "choices F", "x F 0"}},
        {"an item's branch link jumps; the ended jump target returns to the branch below",
         {{"start", {{"J", DialogBranch::eItems, 0, 1, 0, "side"}, quit}},
          {"side", {{"S", DialogBranch::eEnterItems}, {"T", DialogBranch::eItems, 0, 1, 1}}}},
         {"J", "T", "Q"},
         {"choices J,Q", "x J 0", "x S 0", "choices T", "x T 0", "choices J,Q", "x Q 0"}},
        {"exit value 2 in a jumped-to branch ends the whole dialog",
         {{"start", {{"J", DialogBranch::eItems, 0, 1, 0, "side"}, quit, {"X", DialogBranch::eExitItems}}},
          {"side", {{"T", DialogBranch::eItems, 0, 1, 2}}}},
         {"J", "T"},
         {"choices J,Q", "x J 0", "choices T", "x T 0", "DlgEnd"}},
        {"fallback enter item plays when no enter item is playable; fallback exit item likewise",
         {{"start",
           {{"FE", DialogBranch::eEnterItems, 0, 1, 0, "", true, 0},
            {"Q", DialogBranch::eItems, 0, 1, 1},
            {"FX", DialogBranch::eExitItems, 0, 1, 0, "", true, 0}}}},
         {"Q"},
         {"x FE 0", "choices Q", "x Q 0", "x FX 0", "DlgEnd"}},
        {"a branch whose items are all hidden plays its exit item without offering choices",
         {{"start", {{"D", DialogBranch::eItems, 2, 0}, {"X", DialogBranch::eExitItems}}}},
         {},
         {"x X 0", "DlgEnd"}},
    };
    int number = 0;
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.mName);
        gFrames.clear();
        const std::string name = "table" + std::to_string(++number) + ".dlg";
        DialogResource* res = AddResource(name.c_str());
        BuildDialog(*res, c.mBranches);
        // An item without exchanges and marked not shown.
        if (DialogItem* hidden = res->GetDialog(String("d"))->GetStartBranch()->FindItemByName(String("D"));
            hidden != nullptr && hidden->mExchanges.GetSize() == 0) {
            DialogItemInstance state(hidden, String(), -1, 0);
            state.SetVisible(false);
        }
        gPicks.assign(c.mPicks.begin(), c.mPicks.end());
        DialogManager::Get().RunDialog(String(name.c_str()), String("d"), String());
        RunOut();
        EXPECT_FALSE(DialogManager::Get().IsAnyRunning());
        std::vector<std::string> seen = Only({"choices", "x ", "DlgEnd"});
        if (c.mExpected.back() != "DlgEnd")
            seen.pop_back();
        EXPECT_EQ(seen, c.mExpected);
        DialogManager::Get().ClearRuntimeState();
    }
}

TEST_F(DialogRunTest, ShufflePlaysEveryExchangeOncePerCycleAndNeverRepeatsAcrossCycles)
{
    DialogResource* res = AddResource("shuffle.dlg");
    BuildDialog(*res, {{"start", {{"S", DialogBranch::eItems, 3, 3}, {"Q", DialogBranch::eItems, 0, 1, 1}}}});
    gPicks.assign(9, "S");
    gPicks.push_back("Q");
    DialogManager::Get().SetExchangeRepeatedCallback(String("again"));
    DialogManager::Get().RunDialog(String("shuffle.dlg"), String("d"), String());
    RunOut(60);
    std::vector<std::string> played = Only({"x S"});
    ASSERT_EQ(played.size(), 9u);
    for (int cycle = 0; cycle < 3; ++cycle) {
        std::vector<std::string> one(played.begin() + cycle * 3, played.begin() + cycle * 3 + 3);
        std::sort(one.begin(), one.end());
        EXPECT_EQ(one, (std::vector<std::string>{"x S 0", "x S 1", "x S 2"})) << "cycle " << cycle;
        if (cycle > 0) {
            EXPECT_NE(played[cycle * 3], played[cycle * 3 - 1]) << "a cycle starts with another exchange";
        }
    }
    // Second and later plays call the exchange-repeated script function.
    EXPECT_EQ(Only({"again("}).size(), 6u);
}

TEST_F(DialogRunTest, SoloItemsRunBesideTheDialogAndStopEndsAtOnce)
{
    DialogResource* res = AddResource("solo.dlg");
    BuildDialog(*res, {{"start", {{"Q", DialogBranch::eItems, 0, 1, 1}}}});
    DialogItem* solo = res->NewSoloItem();
    solo->mName = String("bark");
    solo->mEnterScript = String("enter bark");
    Identify(solo);
    DialogExchange* barkExchange = solo->AddExchange();
    barkExchange->mEnterScript = String("x bark 0");
    Identify(barkExchange);
    DialogItem* quiet = res->NewSoloItem();
    quiet->mName = String("quiet");
    quiet->mbSpoken = false;
    Identify(quiet);
    Identify(quiet->AddExchange());

    DialogManager& manager = DialogManager::Get();
    EXPECT_EQ(manager.RunDialog(String("solo.dlg"), String("nothing"), String()), -1);
    const int a = manager.RunDialog(String("solo.dlg"), String("bark"), String());
    const int b = manager.RunDialog(String("solo.dlg"), String("quiet"), String());
    EXPECT_TRUE(manager.IsSoloItemPending(a));
    Frame();
    EXPECT_EQ(manager.mCurrentID, -1) << "solo items never become current";
    EXPECT_EQ(manager.CountSoloItemInstances(), 2);
    Frame();
    // The unspoken item runs without dialog begin and end.
    EXPECT_EQ(gFrames[0], (std::vector<std::string>{"DlgBegin", "ItemBegin", "enter bark", "ExchangeBegin",
                                                     "x bark 0", "ItemBegin", "ExchangeBegin", "ExchangeEnd",
                                                     "ExchangeEnd"}));
    // Every running instance is updated before the ended ones are removed.
    EXPECT_EQ(gFrames[1], (std::vector<std::string>{"ItemEnd", "ItemEnd", "DlgEnd"}));
    EXPECT_EQ(manager.GetDialogInstance(b), nullptr);

    // Stop calls the end callbacks at once; the instance goes at the next update.
    gPicks.clear();
    const int d = manager.RunDialog(String("solo.dlg"), String("d"), String());
    Frame();
    int ended = 0;
    class Count : public FunctionBase {
    public:
        explicit Count(int& n) : mCount(n) {}
        bool IsEqual(const FunctionBase* other) const override { return other == this; }
        void Call(void*, MetaClassDescription*) override { ++mCount; }
        int& mCount;
    };
    manager.GetDialogInstance(d)->AddEndCallback(new Count(ended));
    EXPECT_TRUE(manager.Stop(d));
    EXPECT_EQ(ended, 1);
    EXPECT_NE(manager.GetDialogInstance(d), nullptr);
    Frame();
    EXPECT_EQ(manager.GetDialogInstance(d), nullptr);
    EXPECT_FALSE(manager.Stop(d));
}

TEST_F(DialogRunTest, TwoDialogRunsInOneFrameStartOnlyTheSecond)
{
    DialogResource* res = AddResource("two.dlg");
    BuildDialog(*res, {{"start", {{"Q", DialogBranch::eItems, 0, 1, 1}}}});
    DialogManager& manager = DialogManager::Get();
    const int first = manager.RunDialog(String("two.dlg"), String("d"), String());
    const int second = manager.RunDialog(String("two.dlg"), String("d"), String());
    EXPECT_EQ(manager.GetDialogInstance(first), nullptr);
    Frame();
    EXPECT_EQ(manager.mCurrentID, second);
    EXPECT_TRUE(manager.ContinueDialog(second, String("D"), String()));
    // Continuing the dialog the current instance runs changes nothing.
    EXPECT_FALSE(manager.ContinueDialog(99, String("d"), String()));
}

TEST_F(DialogRunTest, GraphSystemSelectedLeavesRunsPending)
{
    DialogResource* res = AddResource("graph.dlg");
    BuildDialog(*res, {{"start", {{"Q", DialogBranch::eItems, 0, 1, 1}}}});
    DlgSystem::EnableDlg20System(true);
    const int id = DialogManager::Get().RunDialog(String("graph.dlg"), String("d"), String());
    Frame();
    Frame();
    EXPECT_EQ(DialogManager::Get().mCurrentID, -1);
    EXPECT_NE(DialogManager::Get().GetDialogInstance(id), nullptr);
    EXPECT_EQ(gFrames, (Frames{{}, {}}));
    DlgSystem::EnableDlg20System(false);
}

// ---- Background chores ----------------------------------------------------------------------

// A dialog (-998) and its branch (-978) share one background chore: it starts
// once, each request raises or restores the priority, and only the last stop
// ends it, fading out because the chore asks for a fade.
TEST_F(DialogRunTest, BackgroundChoreStacksPrioritiesAndFadesOutWithTheLastRequest)
{
    auto* chore = new Chore();
    chore->mFlags.mFlags = Chore::eDialogFadeIn;
    chore->mLength = 10.0f;
    ObjCacheMgr::Get()->AddCachedObject(String("bg.chore"), chore);
    ConsoleCaptureBase log;
    DialogInstance run(Handle<DialogResource>(), nullptr);

    EXPECT_EQ(run.PlayBGChore(String("bg.chore"), -998), -998);
    ASSERT_TRUE(run.HasBGChore(String("bg.chore")));
    Ptr<PlaybackController> controller = run.GetBGChores().find(String("bg.chore"))->second.mChorePBC;
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->mPriority, -998);
    EXPECT_NE(controller->mFlags & ePlaybackFadingIn, 0u);
    EXPECT_EQ(controller->mFadeDuration, GetDefaultChoreFadeTime());
    for (int frame = 0; frame < 3; ++frame)
        PlaybackController::UpdateAll(0.25f, 0.25f);
    EXPECT_FLOAT_EQ(controller->mEffectiveContribution, 1.0f) << "faded in";

    run.PlayBGChore(String("bg.chore"), -978);
    EXPECT_EQ(run.GetBGChores().find(String("bg.chore"))->second.mChorePBC, controller) << "not restarted";
    EXPECT_EQ(controller->mPriority, -978);
    run.StopBGChore(String("bg.chore"));
    EXPECT_EQ(controller->mPriority, -998);
    EXPECT_TRUE(run.HasBGChore(String("bg.chore")));

    // Removing all stops each chore once: a second outstanding request keeps
    // it playing at the priority below.
    run.PlayBGChore(String("bg.chore"), -978);
    run.RemoveAllBGChores();
    EXPECT_EQ(log.Count("Removing BG Chore: bg.chore"), 1);
    EXPECT_TRUE(run.HasBGChore(String("bg.chore")));
    EXPECT_EQ(controller->mPriority, -998);

    run.StopBGChore(String("bg.chore"));
    EXPECT_FALSE(run.HasBGChore(String("bg.chore")));
    EXPECT_NE(controller->mFlags & ePlaybackFadingOut, 0u);
    EXPECT_EQ(controller->mFlags & ePlaybackEnded, 0u) << "fading, not killed";
    run.StopBGChore(String("bg.chore"));
    run.StopBGChore(String("never.chore"));
}

// The state of a background chore and the map of a run's chores are
// described to the reflection system.
TEST_F(DialogRunTest, BackgroundChoreStateIsDescribed)
{
    MetaClassDescription* type = MetaClassDescriptionStore<DialogInstance::BGChoreState>::Get();
    EXPECT_STREQ(type->mpTypeInfoName, "struct DialogInstance::BGChoreState");
    std::vector<std::string> members;
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember)
        members.push_back(m->mpName);
    EXPECT_EQ(members, (std::vector<std::string>{"mPriorityStack", "mChorePBC"}));
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_EQ(type->mpFirstMember->GetMemberTypeDescription(), MetaClassDescriptionStore<DArray<int>>::Get());

    MetaClassDescription* map = MetaClassDescriptionStore<Map<String, DialogInstance::BGChoreState>>::Get();
    EXPECT_NE(map->mFlags & eMetaFlag_Container, 0u);
    DialogInstance::BGChoreState* made = static_cast<DialogInstance::BGChoreState*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mPriorityStack.GetSize(), 0);
    type->Delete(made);
}

// A waiting run has a description of its own with no members, and the
// manager's maps of waiting and running runs are containers that name their
// element types.
TEST_F(DialogRunTest, TheManagersMapsOfRunsAreDescribed)
{
    MetaClassDescription* type = MetaClassDescriptionStore<DialogManager::Pending>::Get();
    EXPECT_STREQ(type->mpTypeInfoName, "struct DialogManager::Pending");
    EXPECT_EQ(type->mpFirstMember, nullptr);
    auto* made = static_cast<DialogManager::Pending*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mpInstance, nullptr);
    made->mName = String("speech");
    alignas(DialogManager::Pending) unsigned char storage[sizeof(DialogManager::Pending)];
    type->CopyConstruct(storage, made);
    auto* copy = reinterpret_cast<DialogManager::Pending*>(storage);
    EXPECT_EQ(std::string(copy->mName.c_str()), "speech");
    copy->~Pending();
    type->Delete(made);

    Map<int, DialogManager::Pending> waiting;
    waiting[4].mName = String("speech");
    MetaClassDescription* waitingType = MetaClassDescriptionStore<Map<int, DialogManager::Pending>>::Get();
    ASSERT_NE(waitingType->mFlags & eMetaFlag_Container, 0u);
    auto& listed = static_cast<ContainerInterface&>(waiting);
    EXPECT_EQ(listed.GetSize(), 1);
    EXPECT_EQ(listed.GetContainerDataClassDescription(), type);

    Map<int, DialogInstance*> running;
    MetaClassDescription* runningType = MetaClassDescriptionStore<Map<int, DialogInstance*>>::Get();
    EXPECT_NE(runningType->mFlags & eMetaFlag_Container, 0u);
    EXPECT_STREQ(static_cast<ContainerInterface&>(running).GetContainerDataClassDescription()->mpTypeInfoName,
                 "class DialogInstance *");
}

// ---- Timed text -----------------------------------------------------------------------------

class TimedTextTest : public DialogRunTest {
protected:
    void SetUp() override
    {
        DialogRunTest::SetUp();
        auto* db = new LanguageDatabase();
        const char* texts[] = {"0123456789", "[note] 0123456789012345678901234567890123456789 {pause}"};
        for (int id = 1; id <= 2; ++id) {
            LanguageResource& record = db->mLanguageResources[id];
            record.SetID(id);
            record.SetPrefix(String("ADA"));
            record.SetText(String(texts[id - 1]));
        }
        ObjCacheMgr::Get()->AddCachedObject(String("english.langdb"), db);
        LanguageDatabase::SetGameLangDB(String("english.langdb"));
    }
    void TearDown() override
    {
        LanguageDatabase::ReleaseGameLangDB();
        DialogRunTest::TearDown();
    }

    // A resource with the solo item "speech": one exchange of both lines.
    void AddSpeech(const char* resourceName)
    {
        DialogItem* solo = AddResource(resourceName)->NewSoloItem();
        solo->mName = String("speech");
        Identify(solo);
        DialogExchange* exchange = solo->AddExchange();
        Identify(exchange);
        for (int id = 1; id <= 2; ++id)
            exchange->AddLine()->mLangResProxy.mLangID = id;
    }
};

TEST_F(TimedTextTest, LinesShowForTheirTextTimeOneAfterAnother)
{
    AddSpeech("timed.dlg");

    const int id = DialogManager::Get().RunDialog(String("timed.dlg"), String("speech"), String());
    const float dt = 0.125f;
    std::vector<float> lengths;
    std::vector<uint32_t> flags;
    std::vector<int> starts;
    int endFrame = -1;
    bool wasAtStart = false;
    for (int frame = 1; frame <= 80 && endFrame < 0; ++frame) {
        Frame(dt);
        TimedText* text = DialogUI::Get().FindTimedText(id);
        PlaybackController* controller = text != nullptr ? text->GetController() : nullptr;
        // A line starts at time 0 (where it stays for the frame after).
        const bool atStart = controller != nullptr && controller->IsActive() && controller->mTime == 0.0f;
        const bool started = atStart && !wasAtStart;
        wasAtStart = atStart;
        if (started) {
            lengths.push_back(controller->mLength);
            flags.push_back(text->GetSubtitle()->mFlags);
            starts.push_back(frame);
        }
        for (const std::string& line : gFrames.back())
            if (line == "ExchangeEnd")
                endFrame = frame;
    }
    // 10 letters x 0.075 s is below the 1 s minimum; the second line counts
    // 40 letters once its note and acting command are stripped.
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_FLOAT_EQ(lengths[0], 1.0f);
    EXPECT_NEAR(lengths[1], 3.0f, 1e-5);
    EXPECT_EQ(flags[0], static_cast<uint32_t>(Subtitle::eBeginsSequence));
    EXPECT_EQ(flags[1], static_cast<uint32_t>(Subtitle::eEndsSequence));
    // Each line shows from its start for its length, until its controller
    // reports the end (which takes the controllers a frame or two).
    ASSERT_EQ(starts[0], 1);
    ASSERT_GT(endFrame, 0);
    const float shown[] = {(starts[1] - starts[0]) * dt, (endFrame - starts[1]) * dt};
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(shown[i], lengths[i]) << "line " << i;
        EXPECT_LE(shown[i], lengths[i] + 3 * dt) << "line " << i;
    }
    Frame(dt);
    EXPECT_EQ(DialogUI::Get().GetNumTimedTexts(), 0);
    EXPECT_EQ(DialogManager::Get().GetDialogInstance(id), nullptr);
}

TEST_F(TimedTextTest, EndingTheRunFinishesItsTimedTextAtTheCurrentLine)
{
    AddSpeech("cut.dlg");
    const int id = DialogManager::Get().RunDialog(String("cut.dlg"), String("speech"), String());
    Frame();
    ASSERT_NE(DialogUI::Get().FindTimedText(id), nullptr);
    DialogManager::Get().Stop(id);
    Frame();
    // Removed with DlgEnd; its timed text drops the second line and is done
    // when the first ends.
    EXPECT_EQ(DialogManager::Get().GetDialogInstance(id), nullptr);
    ASSERT_NE(DialogUI::Get().FindTimedText(id), nullptr);
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(DialogUI::Get().FindTimedText(id), nullptr);

    // A reset deletes a showing timed text at once.
    DialogManager::Get().RunDialog(String("cut.dlg"), String("speech"), String());
    Frame();
    EXPECT_EQ(DialogUI::Get().GetNumTimedTexts(), 1);
    DialogUI::Get().Reset();
    EXPECT_EQ(DialogUI::Get().GetNumTimedTexts(), 0);
}

// An exchange whose chore cannot be loaded (its file is not in the game's
// data) plays as an exchange without a chore: its lines show as timed text,
// the exchange ends, and the dialog goes on to its end. Here a choice jumps
// to a branch whose enter item's exchange names the missing chore and ends
// the dialog (exit value 2), as the demo's "Greeter" does.
TEST_F(TimedTextTest, AnExchangeWhoseChoreCannotBeLoadedShowsItsLinesAndTheDialogEnds)
{
    DialogResource* res = AddResource("farewell.dlg");
    BuildDialog(*res, {{"start", {{"Ask", DialogBranch::eItems, 0, 1, 0, "Farewell"}}},
                       {"Farewell", {{"Wave", DialogBranch::eEnterItems, 0, 1, 2}}}});
    DialogExchange* wave = nullptr;
    for (const auto& [key, exchange] : res->GetResExchanges())
        if (std::string(exchange->mEnterScript.c_str()) == "x Wave 0")
            wave = exchange;
    ASSERT_NE(wave, nullptr);
    wave->mhChore = Handle<Chore>(String("wave.chore"));
    for (int line = 1; line <= 2; ++line)
        wave->AddLine()->mLangResProxy.mLangID = line;
    ASSERT_EQ(wave->mhChore.Get(), nullptr) << "no such chore";

    gPicks = {"Ask"};
    const int id = DialogManager::Get().RunDialog(String("farewell.dlg"), String("d"), String());
    int shown = 0;
    bool wasShowing = false;
    for (int frame = 0; frame < 200 && DialogManager::Get().IsAnyRunning(); ++frame) {
        Frame();
        TimedText* text = DialogUI::Get().FindTimedText(id);
        PlaybackController* controller = text != nullptr ? text->GetController() : nullptr;
        const bool showing = controller != nullptr && controller->IsActive() && controller->mTime == 0.0f;
        shown += showing && !wasShowing ? 1 : 0;
        wasShowing = showing;
    }
    EXPECT_EQ(shown, 2) << "both lines of the exchange show";
    EXPECT_FALSE(DialogManager::Get().IsAnyRunning()) << "the dialog ends";
    EXPECT_EQ(DialogManager::Get().GetDialogInstance(id), nullptr);
    EXPECT_EQ(Only({"choices", "x ", "Exchange", "DlgEnd"}),
              (std::vector<std::string>{"choices Ask", "ExchangeBegin", "x Ask 0", "ExchangeEnd", "ExchangeBegin",
                                        "x Wave 0", "ExchangeEnd", "DlgEnd"}));
}

// Chore mode: the exchange plays a generated chore of its own, which holds
// nothing, so the exchange ends as soon as its controller does.
TEST_F(TimedTextTest, ChoreModePlaysAGeneratedChoreThatEndsTheExchange)
{
    EXPECT_TRUE(TimedText::BuildGeneratedChore(nullptr).IsEmpty());
    DialogExchange alone;
    Handle<Chore> built = TimedText::BuildGeneratedChore(&alone);
    std::unique_ptr<Chore> owned(built.Get());
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->GetHandleObjectInfo(), built.GetHandleObjectInfo());
    EXPECT_EQ(owned->mLength, 0.0f);
    EXPECT_EQ(owned->GetNumResources(), 0);
    built.Clear();

    AddSpeech("chore.dlg");
    // Set back whatever the checks below do.
    struct ChoreMode {
        ChoreMode() { TimedText::GetUseCreateChoresFlag() = 1; }
        ~ChoreMode() { TimedText::GetUseCreateChoresFlag() = 0; }
    } choreMode;
    const int id = DialogManager::Get().RunDialog(String("chore.dlg"), String("speech"), String());
    int endFrame = -1;
    bool sawChore = false;
    for (int frame = 1; frame <= 10 && endFrame < 0; ++frame) {
        Frame();
        if (TimedText* text = DialogUI::Get().FindTimedText(id)) {
            PlaybackController* controller = text->GetChoreController();
            ASSERT_NE(controller, nullptr);
            EXPECT_EQ(text->GetController(), nullptr) << "no subtitles in chore mode";
            Chore* chore = controller->GetObjData<Chore>(Symbol(TimedText::kGeneratedChoreName));
            ASSERT_NE(chore, nullptr);
            ChoreInst* inst = ChoreInst::Of(controller);
            ASSERT_NE(inst, nullptr);
            EXPECT_EQ(inst->GetChore(), chore);
            EXPECT_EQ(controller->mPriority, 9900);
            EXPECT_NE(controller->mFlags & ePlaybackTimedText, 0u);
            sawChore = true;
        }
        for (const std::string& line : gFrames.back())
            if (line == "ExchangeEnd")
                endFrame = frame;
    }
    EXPECT_TRUE(sawChore);
    EXPECT_GT(endFrame, 0) << "the exchange ends with the generated chore";
    Frame();
    EXPECT_EQ(DialogUI::Get().GetNumTimedTexts(), 0);

    // Without an exchange there is no chore to wait for: the timed text is
    // done at its first update instead of waiting for ever.
    DialogUI::Get().AddTimedText(99, nullptr);
    Frame();
    Frame();
    EXPECT_EQ(DialogUI::Get().GetNumTimedTexts(), 0);
}

} // namespace
