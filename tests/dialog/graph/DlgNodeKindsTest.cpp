// The node kinds at run time: a table of small graphs of the real kinds, one
// or more per kind, each run by the dialog manager frame by frame while the
// playback controllers advance; the nodes begun, lines spoken, chores
// played, scripts run and choices offered are compared with the order the
// kinds' rules give. Then Sequence nodes over several runs in each playback
// and lifetime mode, and the offer of choices to scripts.
#include "dialog/RuleTestSupport.h"
#include "anim/Chore.h"
#include "anim/ChoreDescriptions.h"
#include "anim/PlaybackController.h"
#include "dialog/DlgObjIDDescriptions.h"
#include "dialog/DlgSystem.h"
#include "dialog/graph/DlgGraph.h"
#include "dialog/graph/DlgInstance.h"
#include "dialog/graph/DlgManager.h"
#include "dialog/graph/DlgNodeInstanceKinds.h"
#include "lang/LanguageDB.h"
#include "dialog/graph/DlgVisitors.h"
#include "anim/KeyframedValue.h"
#include "lang/LanguageDescriptions.h"
#include "render/Z4TextureDescriptions.h"
#include "core/Callback.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaTestSupport.h"
#include "meta/ObjCacheMgr.h"
#include "meta/DescriptionTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs small dialog graphs against stubbed services and compares what happened as a list of
// strings. A test builds a Graph by node names, Install puts it in the object cache, Start begins
// a run, and RunFrames alternates the dialog manager's update with the playback controllers'
// advance. The stubs and callbacks that SetUp installs append to this log in the order they are
// called, so an expected list fixes both the events and their order. The stubs capture nothing and
// therefore share their state through these globals, which SetUp clears.
std::vector<std::string> gLog;
// Turns an id's text form back into the name it was made from. Graph fills it as nodes and
// children are added; looking up an id that was never added yields an empty name in the log.
std::map<std::string, std::string> gNameOfID;
// Script visibility conditions: "return NAME" answers the value set here
// (true when absent).
std::map<std::string, bool> gScriptValues;
// Script threads end after this many checks.
int gScriptFrames = 0;
// The groups in which the idle stub has started something. The stub that ends groups logs only for
// these, so a dialog that played no idle leaves no "end idles" entry.
std::set<std::string> gIdleGroups;

// Stands for a script thread, which the dialog code handles only as a void pointer. The start stub
// allocates it and the release stub deletes it.
struct FakeThread {
    int mChecksLeft;
};

// The same name gives the same id everywhere, so a link can be set before the node it names has
// been added. Ids fall in 5000 to 104999: a remainder of 123 gives 5123. Two names with equal
// remainders would share an id, so the names within a graph must not collide.
DlgObjID IDOf(const std::string& name)
{
    return DlgObjID(5000 + static_cast<uint64_t>(Symbol(name.c_str()).mCrc64 % 100000));
}

// Stands in for the script interpreter. A "return NAME" command answers a visibility condition, a
// "begin(" command with a quoted id logs the node's name, and any other text is logged with the
// prefix "command ". Only the first kind returns a result.
DCArray<String> RunCommand(const String& text)
{
    DCArray<String> results;
    const std::string command(text.c_str());
    if (command.rfind("return ", 0) == 0) {
        std::string name = command.substr(7);
        // Trailing newlines and spaces are cut so that the rest matches a key of gScriptValues:
        // "return closed\n" looks up "closed".
        while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
            name.pop_back();
        auto found = gScriptValues.find(name);
        results.Add(String(found == gScriptValues.end() || found->second ? "true" : "false"));
        return results;
    }
    const size_t idStart = command.find("\"dlg_id: ");
    if (command.rfind("begin(", 0) == 0 && idStart != std::string::npos) {
        // The text between the quotes is the key in gNameOfID. With the opening quote at 6 and the
        // closing one at 19, the 19 - 6 - 1 = 12 characters from position 7 are taken, as in
        // "dlg_id: 5123".
        const size_t idEnd = command.find('"', idStart + 1);
        gLog.push_back(gNameOfID[command.substr(idStart + 1, idEnd - idStart - 1)]);
        return results;
    }
    gLog.push_back("command " + command);
    return results;
}

// Adapts a lambda to the callback interface. The argument is read as an int32_t, so it fits only
// callbacks that pass a run's id, such as the choices-available and end callbacks. Two of them are
// equal only when they are the same object.
class LogCallback : public FunctionBase {
public:
    explicit LogCallback(std::function<void(int32_t)> call) : mCall(std::move(call)) {}
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void* argument, MetaClassDescription*) override { mCall(*static_cast<int32_t*>(argument)); }
    std::function<void(int32_t)> mCall;
};

// Builds a graph of the real kinds; ids come from names.
class Graph {
public:
    // Graph has no destructor that frees the dialog. Install hands it to the object cache; a graph
    // that is never installed has to be deleted by its test, as the seed writer does.
    Graph() : mDlg(new Dlg()) {}

    // The node joins the dialog at once and its name is recorded for the log. Without a next name
    // the link keeps its default id, which ends the chain there. The first node added also becomes
    // mFirst, where the table-driven test starts its run, so the order of the Add calls matters.
    template <class Kind>
    Kind* Add(const std::string& name, const std::string& next = "")
    {
        auto* node = new Kind();
        node->mDlgObjID = IDOf(name);
        node->mName = Symbol(name.c_str());
        if (!next.empty())
            node->mNext.mDlgObjID = IDOf(next);
        mDlg->AddNode(node);
        gNameOfID[IDOf(name).ToText().c_str()] = name;
        if (mFirst.empty())
            mFirst = name;
        return node;
    }

    // Adds a child to one of a node's sets. The link is the id of the node that heads the chain
    // run for this child, and it may be added to the graph later.
    template <class Child>
    Child* AddChild(DlgChildSet& set, const std::string& name, const std::string& link)
    {
        auto* child = new Child();
        child->mDlgObjID = IDOf(name);
        child->mName = Symbol(name.c_str());
        if (!link.empty())
            child->mLink.mDlgObjID = IDOf(link);
        set.AddChild(child);
        gNameOfID[IDOf(name).ToText().c_str()] = name;
        return child;
    }

    // A choice waiting for a selection by script.
    DlgChoice* AddChoice(DlgNodeChoices* node, const std::string& name, const std::string& link)
    {
        DlgChoice* choice = AddChild<DlgChoice>(node->mChoices, name, link);
        // The input condition holds the choice back until Select sets its input. A choice added
        // with AddChild alone has no condition and is taken without any selection.
        choice->mConditions.Add(Ptr<DlgCondition>(new DlgConditionInput()));
        return choice;
    }

    // Language ids that the database does not hold may be passed too, to test how the node leaves
    // them out. The entries keep the order of the list given.
    DlgNodeExchange* AddExchange(const std::string& name, const std::string& next, std::vector<uint32_t> lines)
    {
        auto* node = Add<DlgNodeExchange>(name, next);
        node->mpLines = new DlgLineCollection();
        for (uint32_t line : lines) {
            // Line ids count from 1 and are computed before the map gains the new line: the list
            // 7, 99, 8, 5 gets the ids 1, 2, 3, 4. The entry added below refers to the line by
            // this id, not by its language id.
            const int id = static_cast<int>(node->mpLines->mLines.size()) + 1;
            node->mpLines->mLines[id].miUniqueID = id;
            node->mpLines->mLines[id].mLangResProxy.mID = line;
            node->mEntries.Add(DlgNodeExchange::Entry{id, DlgNodeExchange::Entry::eLine});
        }
        return node;
    }

    Dlg* mDlg;
    // Name of the first node added, used as the start of the run.
    std::string mFirst;
};

class DlgNodeKindsTest : public RuleTest::Fixture {
protected:
    // The order counts: the manager has to exist before callbacks can be set on it, and the
    // services have to be saved before the stubs overwrite them.
    void SetUp() override
    {
        RuleTest::Fixture::SetUp();
        DlgSystem::Services::Get().mpApplySystemLanguage = nullptr;
        DlgSystem::ResetVersion();
        DlgSystem::EnableDlg20System(true);
        DlgManager::Initialize();
        ASSERT_NE(DlgManager::Get(), nullptr);
        DlgManager::ClearRuntimeState();
        DlgConditionServices::Get().mpExecuteCommand = &RunCommand;
        // Each node that begins now sends a "begin" command, which RunCommand turns into the
        // node's name in the log.
        DlgManager::Get()->SetNodeBeginCallback(DlgManager::kAllNodeTypes, String("begin"));
        DlgManager::Get()->AddChoicesAvailableCallback(new LogCallback([this](int32_t id) { LogOffer(id); }));
        DlgNodeServices& services = DlgNodeServices::Get();
        // A copy by value, while services stays a reference to the live table, so the assignments
        // below change the table and leave the copy alone.
        mSaved = services;
        services.mpStartScriptThread = [](const String& text) -> void* {
            gLog.push_back(std::string("script ") + text.c_str());
            return new FakeThread{gScriptFrames};
        };
        // The count is compared before it is lowered. With gScriptFrames at 2 the first two checks
        // answer no and the third yes; with 0 the first check already answers yes.
        services.mpIsScriptThreadDone = [](void* thread) { return static_cast<FakeThread*>(thread)->mChecksLeft-- <= 0; };
        services.mpReleaseScriptThread = [](void* thread) { delete static_cast<FakeThread*>(thread); };
        // A chore takes its length; the temporary chore of an exchange
        // shows its line tracks: resource, block and speaking role.
        services.mpCreateChoreInstance = [](Chore* chore, int32_t priority, const Map<String, String>*,
                                            PlaybackController* controller, bool keepUnbound) {
            // The temporary chore of an exchange has no name and so adds only its line entries,
            // while a chore from the cache is logged with the priority it was asked to play at.
            if (!chore->mName.empty())
                gLog.push_back(std::string("chore ") + chore->mName.c_str() + " " + std::to_string(priority));
            // Tracks are logged role by role, not by start time. An exchange whose lines change
            // speaker therefore shows all lines of one role before those of the next.
            for (int32_t a = 0; a < chore->GetNumAgents(); ++a) {
                ChoreAgent* role = chore->GetAgent(a);
                for (int32_t k = 0; k < role->GetNumResources(); ++k) {
                    ChoreResource* track = chore->GetResource(role->GetResourceIndex(k));
                    // Only the first block is read, so a track that reaches this stub must have at
                    // least one.
                    const ChoreResource::Block& block = track->mBlocks[0];
                    // Three characters of the number are kept: 4.000000 becomes "4.0". That suits
                    // times below ten seconds, which is all these graphs need.
                    gLog.push_back("line " + std::string(track->mResName.c_str()) + " " +
                                   std::to_string(block.mStartTime).substr(0, 3) + "-" +
                                   std::to_string(block.mEndTime).substr(0, 3) + " " + role->mAgentName.c_str() +
                                   (keepUnbound ? "" : " bound only"));
                }
            }
            // This length decides how long the node lasts, since nothing is really played: the
            // walk waits until the controllers' advance has covered it.
            controller->SetLength(chore->mLength);
            return true;
        };
        // Four characters of the time are kept so that a negative one still shows its decimal:
        // -1.000000 becomes "-1.0".
        services.mpStartIdle = [](const String& group, int32_t slot, const Handle<Chore>&, int32_t style, float time) {
            gIdleGroups.insert(group.c_str());
            gLog.push_back(std::string("idle ") + group.c_str() + " slot " + std::to_string(slot) + " style " +
                           std::to_string(style) + " time " + std::to_string(time).substr(0, 4));
            return true;
        };
        services.mpEndIdleGroup = [](const String& group) {
            if (gIdleGroups.count(group.c_str()) != 0)
                gLog.push_back(std::string("end idles ") + group.c_str());
        };
        // The lines the graphs speak: a short one lasts the shortest timed
        // text, one second; line 8 is the guard's and lasts three.
        mLines = std::make_unique<LanguageDB>();
        // Ids outside this list, such as 98 and 99, are the lines that no database holds in the
        // exchange cases.
        for (uint32_t id : {5u, 7u, 8u, 9u, 11u, 31u, 32u}) {
            LanguageRes& line = mLines->mLanguageResources[ULong32(id)];
            line.mID = id;
            LanguageResLocal local;
            local.mText = id == 8 ? "Halt! Who goes there at this late hour?!" : "Hi.";
            local.mPrefix = id == 8 ? "GUARD" : "";
            line.mLocalData.Add(local);
        }
        gLog.clear();
        gNameOfID.clear();
        gScriptValues.clear();
        gScriptFrames = 0;
        gIdleGroups.clear();
    }

    // The manager is shut down while the stubs are still installed, so a fake thread or controller
    // it lets go of meets the functions that made it. Only then are the saved services put back,
    // the dialog handles dropped, and the controllers killed and deleted.
    void TearDown() override
    {
        DlgManager::Shutdown();
        DlgNodeServices::Get() = mSaved;
        DlgConditionServices::Get().mpExecuteCommand = nullptr;
        mHandles.clear();
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        mLines.reset();
        DlgSystem::ResetVersion();
        RuleTest::Fixture::TearDown();
    }

    // Runs when a run's choices become available. It asks for the active choices as a script would
    // and logs their names on one entry, such as "offer Yes No", so a hidden choice shows by its
    // absence.
    void LogOffer(int32_t id)
    {
        Ptr<DlgInstance> instance = DlgManager::Get()->FindInstance(id);
        DCArray<Ptr<DlgChoiceInstance>> choices;
        DlgNodeInstanceChoices::GetActiveChoices(Ptr<DlgContext>(instance.Get()), choices);
        std::string text = "offer";
        for (const Ptr<DlgChoiceInstance>& choice : choices)
            text += " " + gNameOfID[choice->mChoiceID.ToText().c_str()];
        gLog.push_back(text);
    }

    // Call this once the graph is complete. Nodes enter the dialog before AddChild gives them
    // children, so the index from child to owner has to be rebuilt here. The handle is kept until
    // TearDown; tests that install several graphs give each its own cache name.
    Handle<Dlg> Install(Graph& graph, const char* name = "kinds.dlog")
    {
        graph.mDlg->RebuildChildOwnerIndex();
        mHandles.push_back(Handle<Dlg>(ObjCacheMgr::Get()->AddCachedObject(String(name), graph.mDlg)));
        return mHandles.back();
    }

    // Starts a run at the named node and returns its id. The end callback is what puts "ended" in
    // the log, and it is added only while the run can still be found.
    int32_t Start(const Handle<Dlg>& dlg, const std::string& node, int32_t mode = DlgContext::eLiveRun)
    {
        Ptr<DlgContext> context(new DlgContext(dlg, mode, nullptr, Handle<PropertySet>()));
        const int32_t id = DlgManager::Get()->StartInstance(context, IDOf(node), false);
        if (Ptr<DlgInstance> instance = DlgManager::Get()->FindInstance(id))
            instance->AddEndCallback(new LogCallback([](int32_t) { gLog.push_back("ended"); }));
        return id;
    }

    // Frames of half a second until the dialog has ended; each frame may
    // act first (select a choice, say).
    void RunFrames(int32_t id, const std::function<void(int)>& act = nullptr, int limit = 40)
    {
        // Frames count from 1, as the keys of KindCase::mSelections do. The limit of 40 frames, or
        // 20 seconds, ends the loop for a run that waits for an input nobody sets; such a run is
        // still alive afterwards.
        for (int frame = 1; frame <= limit && DlgManager::Get()->FindInstance(id); ++frame) {
            if (act)
                act(frame);
            // The walk acts first and time passes afterwards, so a node begun in this frame gets
            // its first half second within the same frame.
            DlgManager::Get()->Update();
            PlaybackController::UpdateAll(0.5f, 0.5f);
        }
    }

    // Selects the offered choice of that name.
    void Select(int32_t id, const std::string& name)
    {
        Ptr<DlgInstance> instance = DlgManager::Get()->FindInstance(id);
        ASSERT_TRUE(instance);
        DCArray<Ptr<DlgChoiceInstance>> choices;
        DlgNodeInstanceChoices::GetActiveChoices(Ptr<DlgContext>(instance.Get()), choices);
        for (const Ptr<DlgChoiceInstance>& choice : choices) {
            int32_t input = 0;
            // GetInputID answers false for a choice that has no input to set; such a choice cannot
            // be selected this way and is passed over.
            if (gNameOfID[choice->mChoiceID.ToText().c_str()] == name && choice->GetInputID(input)) {
                // This only marks the input as given. The choice is taken when the manager next
                // updates the run and checks its conditions.
                DlgConditionInstanceInput::SetValue(input, true);
                return;
            }
        }
        FAIL() << "no offered choice " << name;
    }

    // The node services as they were before SetUp replaced them.
    DlgNodeServices mSaved;
    std::vector<Handle<Dlg>> mHandles;
    std::unique_ptr<LanguageDB> mLines;
};

using Log = std::vector<std::string>;

// One graph and the full log that its run must give. The builder fills an empty Graph whose first
// node is the start of the run; a case without selections leaves the map empty.
struct KindCase {
    const char* mName;
    std::function<void(Graph&)> mBuild;
    // Frame -> choice selected before that frame's update.
    std::map<int, std::string> mSelections;
    Log mExpected;
};

// The table is built on the first call and then shared. It holds builders, not graphs, so each use
// of a case makes new nodes.
const std::vector<KindCase>& KindCases()
{
    static const std::vector<KindCase> cases = {
        {"start, text, marker and notes mark the walk; an exit ends it before the next node",
         [](Graph& g) {
             g.Add<DlgNodeStart>("S", "T");
             g.Add<DlgNodeText>("T", "M");
             g.Add<DlgNodeMarker>("M", "N");
             g.Add<DlgNodeNotes>("N", "E");
             // After is linked behind the exit only to show that it is not begun.
             g.Add<DlgNodeExit>("E", "After");
             g.Add<DlgNodeMarker>("After");
         },
         {},
         {"S", "T", "M", "N", "E", "ended"}},
        {"a blocking script holds the walk until its thread ends; a deferred one runs when the dialog is removed",
         [](Graph& g) {
             g.Add<DlgNodeStart>("S", "Deferred");
             auto* deferred = g.Add<DlgNodeScript>("Deferred", "Blocking");
             deferred->mScriptText = "late()";
             // The deferred text is logged as "command late()" after "ended", not as "script
             // late()": it runs as a plain command when the run is removed and never gets a
             // thread.
             deferred->mbExecuteOnInstanceRetire = true;
             auto* blocking = g.Add<DlgNodeScript>("Blocking", "Free");
             blocking->mScriptText = "hold()";
             // With two frames set for fake threads, the walk stays on this node until the third
             // check finds the thread done, and only then begins Free.
             blocking->mbBlocking = true;
             auto* free = g.Add<DlgNodeScript>("Free", "M");
             free->mScriptText = "go()";
             free->mbBlocking = false;
             g.Add<DlgNodeMarker>("M");
         },
         {},
         {"S", "Deferred", "Blocking", "script hold()", "Free", "script go()", "M", "ended", "command late()"}},
        {"a jump to a name runs the target chain and not the jump's next node",
         [](Graph& g) {
             auto* jump = g.Add<DlgNodeJump>("J", "Skipped");
             jump->mJumpToName = Symbol("Target");
             g.Add<DlgNodeMarker>("Skipped");
             g.Add<DlgNodeMarker>("Target", "End");
             g.Add<DlgNodeMarker>("End");
         },
         {},
         {"J", "Target", "End", "ended"}},
        {"a jump that executes and returns runs the target chain, then the jump's next node",
         [](Graph& g) {
             auto* jump = g.Add<DlgNodeJump>("J", "After");
             jump->mJumpToName = Symbol("Target");
             // Target's chain ends at Second, which has no next node. That end is what brings the
             // walk back to After.
             jump->mJumpBehavior = DlgNodeJump::eJumpExecuteAndReturn;
             g.Add<DlgNodeMarker>("After");
             g.Add<DlgNodeMarker>("Target", "Second");
             g.Add<DlgNodeMarker>("Second");
         },
         {},
         {"J", "Target", "Second", "After", "ended"}},
        {"a return inside a sub-dialog that nobody takes lets the walk go on after it",
         [](Graph& g) {
             auto* jump = g.Add<DlgNodeJump>("J", "After");
             jump->mJumpToName = Symbol("Target");
             jump->mJumpBehavior = DlgNodeJump::eJumpExecuteAndReturn;
             g.Add<DlgNodeMarker>("After");
             auto* back = g.Add<DlgNodeJump>("Target", "Rest");
             // The return ends the chain that J started, so Rest is not begun and the walk resumes
             // at J's next node: J, Target, After.
             back->mJumpBehavior = DlgNodeJump::eReturn;
             g.Add<DlgNodeMarker>("Rest");
         },
         {},
         {"J", "Target", "After", "ended"}},
        {"a jump to a name no node has ends the dialog",
         [](Graph& g) {
             // The jump's own next node is not used as a fallback: After is never begun.
             g.Add<DlgNodeJump>("J", "After")->mJumpToName = Symbol("Nowhere");
             g.Add<DlgNodeMarker>("After");
         },
         {},
         {"J", "ended"}},
        {"a jump to the parent runs again the node whose child heads the jump's chain",
         [](Graph& g) {
             auto* node = g.Add<DlgNodeConditional>("C", "After");
             // Taken once: its conditions die off.
             g.AddChild<DlgConditionalCase>(node->mCases, "Once", "K1")->mVisCond.mbDiesOff = true;
             auto* first = g.Add<DlgNodeMarker>("K1", "J");
             // The way to the parent is found backwards: J's previous node is K1, K1 is first in
             // its chain and names the child Once, and Once belongs to C. Graph::Add sets none of
             // these links, so the case sets them by hand.
             first->mFlags.Set(DlgNode::kFirstInChain);
             first->mPrev.mDlgObjID = IDOf("Once");
             auto* jump = g.Add<DlgNodeJump>("J");
             jump->mPrev.mDlgObjID = IDOf("K1");
             jump->mJumpTargetClass = DlgNodeJump::eToParent;
             g.Add<DlgNodeMarker>("After");
         },
         {},
         {"C", "K1", "J", "C", "After", "ended"}},
        {"a conditional runs the first case whose conditions hold, then goes on after itself",
         [](Graph& g) {
             auto* node = g.Add<DlgNodeConditional>("C", "After");
             // The test sets the script value "closed" to false, so this case fails and the next
             // is tried. Yes has no condition and passes; Default would pass too but is not
             // reached.
             g.AddChild<DlgConditionalCase>(node->mCases, "No", "A")->mVisCond.mScriptVisCond = "closed";
             g.AddChild<DlgConditionalCase>(node->mCases, "Yes", "B");
             g.AddChild<DlgConditionalCase>(node->mCases, "Default", "D");
             g.Add<DlgNodeMarker>("A");
             g.Add<DlgNodeMarker>("B", "B2");
             g.Add<DlgNodeMarker>("B2");
             g.Add<DlgNodeMarker>("D");
             g.Add<DlgNodeMarker>("After");
         },
         {},
         {"C", "B", "B2", "After", "ended"}},
        {"a conditional without a passing case completes at once",
         [](Graph& g) {
             auto* node = g.Add<DlgNodeConditional>("C", "After");
             g.AddChild<DlgConditionalCase>(node->mCases, "No", "A")->mVisCond.mScriptVisCond = "closed";
             g.Add<DlgNodeMarker>("A");
             g.Add<DlgNodeMarker>("After");
         },
         {},
         {"C", "After", "ended"}},
        {"a parallel node runs its visible elements side by side and ends after the longest",
         [](Graph& g) {
             auto* node = g.Add<DlgNodeParallel>("P", "After");
             g.AddChild<DlgNodeParallel::PElement>(node->mPElements, "E1", "X1");
             // Hidden, so Y1 is never begun. The other two start in the same frame: X1 lasts one
             // second, Z1 and Z2 together two, and After therefore begins only when Z2 is done.
             g.AddChild<DlgNodeParallel::PElement>(node->mPElements, "E2", "Y1")->mVisCond.mScriptVisCond = "closed";
             g.AddChild<DlgNodeParallel::PElement>(node->mPElements, "E3", "Z1");
             g.AddExchange("X1", "", {11});
             g.Add<DlgNodeMarker>("Y1");
             g.AddExchange("Z1", "Z2", {31});
             g.AddExchange("Z2", "", {32});
             g.Add<DlgNodeMarker>("After");
         },
         {},
         {"P", "X1", "line 11.lang 0.0-1.0 (no speaker)", "Z1", "line 31.lang 0.0-1.0 (no speaker)", "Z2",
          "line 32.lang 0.0-1.0 (no speaker)", "After", "ended"}},
        {"an exchange speaks its lines one after the other, leaving out lines no database holds, and waits for them",
         [](Graph& g) {
             g.AddExchange("X", "After", {7, 99, 8, 5});
             g.Add<DlgNodeMarker>("After");
         },
         {},
         {"X", "line 7.lang 0.0-1.0 (no speaker)", "line 5.lang 4.0-5.0 (no speaker)", "line 8.lang 1.0-4.0 GUARD",
          "After", "ended"}},
        {"an exchange none of whose lines exist completes at once",
         [](Graph& g) {
             // With no line to speak no chore is created, hence no "line" entry and nothing to
             // wait for.
             g.AddExchange("X", "After", {98, 99});
             g.Add<DlgNodeMarker>("After");
         },
         {},
         {"X", "After", "ended"}},
        {"chore and exchange nodes play their chores with their priorities",
         [](Graph& g) {
             // The chores are cached by name first, so that the handles the two nodes get below
             // can find them.
             for (const char* name : {"wave.chore", "talk.chore"}) {
                 auto* played = new Chore();
                 played->mName = name;
                 played->mLength = 1.0f;
                 ObjCacheMgr::Get()->AddCachedObject(String(name), played);
             }
             auto* chore = g.Add<DlgNodeChore>("C", "X");
             chore->mPriority = 42;
             chore->mChore = Handle<Chore>(String("wave.chore"));
             auto* exchange = g.Add<DlgNodeExchange>("X", "After");
             exchange->mhChore = Handle<Chore>(String("talk.chore"));
             // An exchange holds its priority as a float; the fraction is cut off, so 77.9 plays
             // at 77.
             exchange->mPriority = 77.9f;
             g.Add<DlgNodeMarker>("After");
         },
         {},
         {"C", "chore wave.chore 42", "X", "chore talk.chore 77", "After", "ended"}},
        {"a wait with no conditions, a logic node and an idle node pass at once; idles end with the dialog",
         [](Graph& g) {
             g.Add<DlgNodeWait>("W", "L");
             g.Add<DlgNodeLogic>("L", "I");
             auto* idle = g.Add<DlgNodeIdle>("I", "After");
             idle->mIdleSlot = 3;
             // The time stays unused: only the option for the style is set to override, so the
             // idle starts with style 5 but with time -1.0 and not 2.0.
             idle->mTransitionTimeOverride = 2.0f;
             idle->mOverrideOptionStyle = DlgNodeIdle::eOverride;
             idle->mTransitionStyleOverride = 5;
             g.Add<DlgNodeMarker>("After");
         },
         {},
         {"W", "L", "I", "idle DlgContext1 slot 3 style 5 time -1.0", "After", "ended", "end idles DlgContext1"}},
        {"choices are offered, the walk goes on, and the selected choice's chain runs with its pre and post chains",
         [](Graph& g) {
             auto* node = g.Add<DlgNodeChoices>("Ask", "Wait");
             g.AddChoice(node, "Yes", "Y");
             g.AddChoice(node, "No", "N");
             g.AddChoice(node, "Hidden", "H")->mVisCond.mScriptVisCond = "closed";
             // Not offered although it has no visibility condition: the chain behind it holds
             // nothing but a text node. With Hidden closed as well, the offer is "Yes No".
             g.AddChoice(node, "Nowhere", "Empty");
             g.AddChild<DlgChoicesChildPre>(node->mPreChoice, "Pre", "PreNode");
             g.AddChild<DlgChoicesChildPost>(node->mPostChoice, "Post", "PostNode");
             // Keeps the run alive after the offer, so that there is still something to select
             // from in frame 3. Its own input is never set: the run leaves this node because a
             // choice is taken.
             g.Add<DlgNodeWait>("Wait")->mConditions.Add(Ptr<DlgCondition>(new DlgConditionInput()));
             g.Add<DlgNodeMarker>("Y");
             g.Add<DlgNodeMarker>("N", "N2");
             g.Add<DlgNodeMarker>("N2");
             g.Add<DlgNodeMarker>("H");
             g.Add<DlgNodeText>("Empty");
             g.Add<DlgNodeMarker>("PreNode");
             g.Add<DlgNodeMarker>("PostNode");
         },
         {{3, "No"}},
         {"Ask", "offer Yes No", "Wait", "PreNode", "N", "N2", "PostNode", "ended"}},
        {"a cancel choices node withdraws the run's offer",
         [](Graph& g) {
             auto* node = g.Add<DlgNodeChoices>("Ask", "Cancel");
             g.AddChoice(node, "Yes", "Y");
             g.Add<DlgNodeCancelChoices>("Cancel", "Wait");
             // Nothing ever sets this input, so the run stops only at the frame limit and the
             // expected log has no "ended".
             g.Add<DlgNodeWait>("Wait")->mConditions.Add(Ptr<DlgCondition>(new DlgConditionInput()));
             g.Add<DlgNodeMarker>("Y");
         },
         {},
         {"Ask", "offer Yes", "Cancel", "Wait"}},
    };
    return cases;
}

// Runs the whole table, each case with cleared logs, names and run-time state, and compares the
// complete log.
TEST_F(DlgNodeKindsTest, EachKindRunsItsStepsInOrder)
{
    for (const KindCase& test : KindCases()) {
        SCOPED_TRACE(test.mName);
        gLog.clear();
        gNameOfID.clear();
        gScriptValues = {{"closed", false}};
        gScriptFrames = 2;
        DlgManager::ClearRuntimeState();
        Graph graph;
        test.mBuild(graph);
        // The first twenty characters of the case's name make the cache name, so a new case must
        // differ from the others within them.
        const Handle<Dlg> dlg = Install(graph, (std::string(test.mName).substr(0, 20) + ".dlog").c_str());
        const int32_t id = Start(dlg, graph.mFirst);
        RunFrames(id, [&](int frame) {
            auto found = test.mSelections.find(frame);
            if (found != test.mSelections.end())
                Select(id, found->second);
        });
        // Idle groups are named by the run's id, which differs per case.
        for (std::string& entry : gLog) {
            // For a run with id 12 the entry "end idles DlgContext12" becomes "end idles
            // DlgContext1", which is what the table expects whatever number the run got.
            const std::string group = "DlgContext" + std::to_string(id);
            const size_t at = entry.find(group);
            if (at != std::string::npos)
                entry.replace(at, group.size(), "DlgContext1");
        }
        EXPECT_EQ(gLog, test.mExpected);
        // Comes after the comparison because stopping a live run may add to the log. It matters
        // for the case that is still waiting.
        DlgManager::Get()->StopInstance(id, true, false);
    }
}

TEST_F(DlgNodeKindsTest, AnExchangeEndsWhenItsLinesAreDoneAndPausesWithTheDialog)
{
    Graph graph;
    graph.AddExchange("X", "After", {5});
    graph.Add<DlgNodeMarker>("After");
    const int32_t id = Start(Install(graph), "X");
    DlgManager* manager = DlgManager::Get();
    manager->Update();
    Ptr<DlgInstance> instance = manager->FindInstance(id);
    PlaybackController* controller = DlgGetCurrentPlaybackController(instance);
    ASSERT_NE(controller, nullptr);
    EXPECT_FLOAT_EQ(controller->mLength, 1.0f);
    manager->Pause(id);
    EXPECT_TRUE(controller->IsPaused());
    // Five seconds would finish the line several times over, so an unchanged log shows that the
    // paused controller did not advance.
    PlaybackController::UpdateAll(5.0f, 5.0f);
    manager->Update();
    EXPECT_EQ(gLog, (Log{"X", "line 5.lang 0.0-1.0 (no speaker)"}));
    manager->Resume(id);
    // Playing again skips one advance.
    PlaybackController::UpdateAll(0.6f, 0.6f);
    PlaybackController::UpdateAll(0.6f, 0.6f);
    manager->Update();
    EXPECT_EQ(gLog, (Log{"X", "line 5.lang 0.0-1.0 (no speaker)"})) << "part of the line is left";
    PlaybackController::UpdateAll(0.6f, 0.6f);
    PlaybackController::UpdateAll(0.1f, 0.1f);
    manager->Update();
    EXPECT_EQ(gLog, (Log{"X", "line 5.lang 0.0-1.0 (no speaker)", "After", "ended"}));
}

// Collecting nodes walks the graph like a run but must not touch the world: no begin callback, no
// script and no spoken line may reach the log.
TEST_F(DlgNodeKindsTest, EvaluationWalksActOnNothing)
{
    Graph graph;
    auto* script = graph.Add<DlgNodeScript>("S", "X");
    script->mScriptText = "never()";
    graph.AddExchange("X", "E", {9});
    graph.Add<DlgNodeExit>("E", "After");
    graph.Add<DlgNodeMarker>("After");
    const Handle<Dlg> dlg = Install(graph);
    DCArray<DlgObjIDAndDlg> found;
    DlgNodeCriteria all;
    // The criteria name no class, so the default result decides and every node the walk passes is
    // collected.
    all.mDefaultResult.mVal = DlgCriteriaEnumDefaultResultT::eDefaultToPass;
    DlgManager::Get()->CollectNodesOfType(Ptr<DlgContext>(), dlg, IDOf("S"), DlgObjID(), all, found);
    std::vector<std::string> names;
    for (const DlgObjIDAndDlg& entry : found)
        names.push_back(gNameOfID[entry.mID.ToText().c_str()]);
    // The walk stops at the exit and nothing is played or run.
    EXPECT_EQ(names, (Log{"S", "X", "E"}));
    EXPECT_EQ(gLog, Log{});
}

// ---- Sequences over several runs ----------------------------------------------------------

struct SequenceCase {
    // The sequence's modes and elements, and what successive runs of the same dialog must play.
    const char* mName;
    int32_t mPlayback;
    int32_t mLifetime;
    // Per element: its repeat and play position.
    std::vector<std::pair<int32_t, int32_t>> mElements;
    int mRuns;
    // The element played in each run ("-" for none).
    std::vector<std::string> mExpected;
};

using E = DlgNodeSequence::Element;

// Each run plays at most one element, and the node's progress is kept between runs of the same
// dialog. For two elements with two uses each, a single sequence gives A, A, B, B and then
// nothing.
TEST_F(DlgNodeKindsTest, SequencesPlayOneElementPerRunByTheirModes)
{
    const std::vector<SequenceCase> cases = {
        {"sequential looping", DlgNodeSequence::eSequential, DlgNodeSequence::eLooping,
         {{E::eOne, E::eUnspecified}, {E::eOne, E::eUnspecified}, {E::eOne, E::eUnspecified}}, 7,
         {"A", "B", "C", "A", "B", "C", "A"}},
        {"single sequence of two uses each ends", DlgNodeSequence::eSequential, DlgNodeSequence::eSingleSequence,
         {{E::eTwo, E::eUnspecified}, {E::eTwo, E::eUnspecified}}, 6, {"A", "A", "B", "B", "-", "-"}},
        {"repeat final", DlgNodeSequence::eSequential, DlgNodeSequence::eSingleSequenceRepeatFinal,
         {{E::eOne, E::eUnspecified}, {E::eOne, E::eUnspecified}}, 4, {"A", "B", "B", "B"}},
        {"unlimited stays", DlgNodeSequence::eSequential, DlgNodeSequence::eLooping,
         {{E::eIndefinitely, E::eUnspecified}, {E::eOne, E::eUnspecified}}, 3, {"A", "A", "A"}},
        {"end marker repeat is never usable", DlgNodeSequence::eSequential, DlgNodeSequence::eLooping,
         {{E::eMaxPlusOne, E::eUnspecified}, {E::eOne, E::eUnspecified}}, 3, {"B", "B", "B"}},
    };
    for (const SequenceCase& test : cases) {
        SCOPED_TRACE(test.mName);
        // Ids come from names, so Seq and its elements have the same ids in each case. Clearing
        // the saved state here lets every case begin at its first element; it must not be done
        // between the runs of one case.
        DlgManager::ClearRuntimeState();
        gNameOfID.clear();
        Graph graph;
        auto* node = graph.Add<DlgNodeSequence>("Seq", "After");
        node->mPlaybackMode = test.mPlayback;
        node->mLifetimeMode = test.mLifetime;
        const char* names[] = {"A", "B", "C"};
        for (size_t i = 0; i < test.mElements.size(); ++i) {
            auto* element = graph.AddChild<E>(node->mElements, std::string("Elem") + names[i], names[i]);
            element->mRepeat = test.mElements[i].first;
            element->mPlayPosition = test.mElements[i].second;
            graph.Add<DlgNodeMarker>(names[i]);
        }
        graph.Add<DlgNodeMarker>("After");
        const Handle<Dlg> dlg = Install(graph, (std::string(test.mName) + ".dlog").c_str());
        std::vector<std::string> played;
        for (int run = 0; run < test.mRuns; ++run) {
            gLog.clear();
            const int32_t id = Start(dlg, "Seq");
            RunFrames(id);
            std::string element = "-";
            for (const std::string& entry : gLog)
                if (entry.size() == 1)
                    element = entry;
            played.push_back(element);
        }
        EXPECT_EQ(played, test.mExpected);
    }
}

// Sixteen runs over four elements make four cycles. F and L are pinned to the ends by their play
// positions, and only A and B are shuffled between them.
TEST_F(DlgNodeKindsTest, ShuffledSequencesKeepFirstAndLastAndNeverRepeatAcrossCycles)
{
    Graph graph;
    auto* node = graph.Add<DlgNodeSequence>("Seq");
    node->mPlaybackMode = DlgNodeSequence::eShuffle;
    node->mLifetimeMode = DlgNodeSequence::eLooping;
    const std::vector<std::pair<std::string, int32_t>> elements = {
        {"F", E::eFirst}, {"A", E::eUnspecified}, {"B", E::eUnspecified}, {"L", E::eLast}};
    for (const auto& [name, position] : elements) {
        graph.AddChild<E>(node->mElements, "Elem" + name, name)->mPlayPosition = position;
        graph.Add<DlgNodeMarker>(name);
    }
    const Handle<Dlg> dlg = Install(graph);
    std::vector<std::string> played;
    for (int run = 0; run < 16; ++run) {
        gLog.clear();
        RunFrames(Start(dlg, "Seq"));
        // A run logs "Seq", the element's marker and "ended", so entry 1 is the element played.
        ASSERT_EQ(gLog.size(), 3u);
        played.push_back(gLog[1]);
    }
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        const auto at = played.begin() + cycle * 4;
        EXPECT_EQ(at[0], "F");
        EXPECT_EQ(at[3], "L");
        EXPECT_EQ((std::set<std::string>{at[1], at[2]}), (std::set<std::string>{"A", "B"}));
        // The first cycle has nothing before it. Later, at[-2] is the last shuffled element of the
        // previous cycle, since at[-1] is the pinned L. After F, A, B, L the next cycle may not
        // begin its middle with B, so it has to play A first.
        if (cycle > 0) {
            EXPECT_NE(at[1], at[-2]) << "the new order begins with the element that ended the last one";
        }
    }
}

// Two runs play A and B, which leaves C as the next element. Once B is taken out, the saved state
// describes three elements but the node has two, and the third run must begin again at A.
TEST_F(DlgNodeKindsTest, ASequenceWhoseSavedStateNoLongerFitsStartsOver)
{
    Graph graph;
    auto* node = graph.Add<DlgNodeSequence>("Seq");
    node->mLifetimeMode = DlgNodeSequence::eLooping;
    for (const char* name : {"A", "B", "C"}) {
        graph.AddChild<E>(node->mElements, std::string("Elem") + name, name);
        graph.Add<DlgNodeMarker>(name);
    }
    const Handle<Dlg> dlg = Install(graph);
    RunFrames(Start(dlg, "Seq"));
    RunFrames(Start(dlg, "Seq"));
    // The data changes under the saved state: B goes.
    delete node->mElements.mChildren[1].Get();
    node->mElements.mChildren.RemoveElement(1);
    gLog.clear();
    RunFrames(Start(dlg, "Seq"));
    EXPECT_EQ(gLog, (Log{"Seq", "A", "ended"}));
}

// Run a passes both choices nodes and gathers the offers of both, while run b starts at the second
// and gathers only its two. The offers are compared as multisets, which ignores their order but
// would show a choice offered twice.
TEST_F(DlgNodeKindsTest, OffersAreKeptPerRunAndNodeAndEndWithTheDialog)
{
    Graph graph;
    auto* first = graph.Add<DlgNodeChoices>("First", "Second");
    graph.AddChoice(first, "One", "X");
    auto* second = graph.Add<DlgNodeChoices>("Second", "Wait");
    graph.AddChoice(second, "Two", "X");
    // Added without an input condition, so nothing holds it back once it has been offered.
    graph.AddChild<DlgChoice>(second->mChoices, "Free", "X");
    graph.Add<DlgNodeWait>("Wait")->mConditions.Add(Ptr<DlgCondition>(new DlgConditionInput()));
    graph.Add<DlgNodeMarker>("X");
    const Handle<Dlg> dlg = Install(graph);
    const int32_t a = Start(dlg, "First");
    const int32_t b = Start(dlg, "Second");
    DlgManager::Get()->Update();
    auto offered = [](int32_t id) {
        DCArray<Ptr<DlgChoiceInstance>> offer;
        DlgNodeInstanceChoices::GetActiveChoices(Ptr<DlgContext>(DlgManager::Get()->FindInstance(id).Get()), offer);
        std::multiset<std::string> names;
        for (const Ptr<DlgChoiceInstance>& choice : offer)
            names.insert(gNameOfID[choice->mChoiceID.ToText().c_str()]);
        return names;
    };
    EXPECT_EQ(offered(a), (std::multiset<std::string>{"One", "Two", "Free"}));
    EXPECT_EQ(offered(b), (std::multiset<std::string>{"Two", "Free"}));
    // Next frame the choice without conditions is taken in both runs.
    gLog.clear();
    // Taking Free runs its chain, X, and ends the run together with its open offers. Run a
    // finishes before run b, which gives the order of the four entries.
    DlgManager::Get()->Update();
    EXPECT_EQ(gLog, (Log{"X", "ended", "X", "ended"}));
    EXPECT_FALSE(DlgManager::Get()->FindInstance(a));
    EXPECT_FALSE(DlgManager::Get()->FindInstance(b));
}

// ---- Crossfades ---------------------------------------------------------------------------

struct CrossfadeCase {
    // One chore or exchange node playing a chore of four seconds with a single crossfade track,
    // and the moment at which the node after it must begin.
    const char* mName;
    bool mExchange;
    // The track's resource (named like the chore's ".scene" agent or not)
    // and whether it holds bools.
    const char* mResource;
    bool mBoolTrack;
    // Chore time at which the next node begins; the chore is 4 s long.
    float mHandOver;
    bool mFading;
};

// Frames of half a second: a track with keys at 1.0 and 2.5 s hands over
// at the last key, the chore playing on one priority step higher and fading
// out over what is left; a track elsewhere or of another type is ignored.
TEST_F(DlgNodeKindsTest, ChoreAndExchangeNodesCrossfadeAtTheLastKeyOfTheirScenesTrack)
{
    // Static, so that the lambda below can store the controller without capturing anything. It is
    // reset before each case.
    static PlaybackController* sController = nullptr;
    // Replaces the fixture's stub for this test only, as TearDown restores the saved services. It
    // logs nothing but keeps the controller, and it applies the priority, which the test later
    // expects to have risen by one.
    DlgNodeServices::Get().mpCreateChoreInstance = [](Chore* chore, int32_t priority, const Map<String, String>*,
                                                      PlaybackController* controller, bool) {
        sController = controller;
        controller->SetPriority(priority);
        controller->SetLength(chore->mLength);
        return true;
    };
    const std::vector<CrossfadeCase> cases = {
        {"chore, scene track", false, "room.scene", true, 2.5f, true},
        {"exchange, scene track", true, "room.scene", true, 2.5f, true},
        {"chore, track on another resource", false, "prop.mesh", true, 4.0f, false},
        {"exchange, track of floats", true, "room.scene", false, 4.0f, false},
    };
    int round = 0;
    for (const CrossfadeCase& test : cases) {
        SCOPED_TRACE(test.mName);
        const std::string choreName = "fade" + std::to_string(++round) + ".chore";
        auto* chore = new Chore();
        chore->mName = choreName.c_str();
        chore->mLength = 4.0f;
        // The agent whose name the track's resource must match. "room.scene" does and "prop.mesh"
        // does not.
        chore->AddAgent()->mAgentName = "room.scene";
        ChoreResource* resource = chore->AddResource();
        resource->mResName = test.mResource;
        if (test.mBoolTrack) {
            auto* track = new KeyframedValue<bool>();
            track->mName = Symbol("Chore Crossfade");
            track->mSamples.Add({1.0f, true});
            // The last key sets the hand-over, not the first: the next node begins at 2.5 seconds
            // and the remaining 1.5 of the chore's 4 seconds are left for the fade.
            track->mSamples.Add({2.5f, false});
            resource->GetAnimatedValues()->mValues.Add(Ptr<AnimationValueInterfaceBase>(track));
        } else {
            auto* track = new KeyframedValue<float>();
            track->mName = Symbol("Chore Crossfade");
            // A key at 1.0 on a track of the wrong type. If it were taken into account, After
            // would begin long before the chore's end.
            track->mSamples.Add({1.0f, 1.0f});
            resource->GetAnimatedValues()->mValues.Add(Ptr<AnimationValueInterfaceBase>(track));
        }
        ObjCacheMgr::Get()->AddCachedObject(String(choreName.c_str()), chore);

        Graph graph;
        if (test.mExchange) {
            auto* node = graph.Add<DlgNodeExchange>("C", "After");
            node->mhChore = Handle<Chore>(String(choreName.c_str()));
            node->mPriority = 42.0f;
        } else {
            auto* node = graph.Add<DlgNodeChore>("C", "After");
            node->mChore = Handle<Chore>(String(choreName.c_str()));
            node->mPriority = 42;
        }
        graph.Add<DlgNodeMarker>("After");
        gLog.clear();
        sController = nullptr;
        const int32_t id = Start(Install(graph, ("fade" + std::to_string(round) + ".dlog").c_str()), "C");
        // Stays negative until After has begun, which also ends the loop. If After never began,
        // the comparisons below would fail on it.
        float handOver = -1.0f;
        bool fading = false;
        int32_t priority = 0;
        // Twenty frames cover ten seconds, enough for the four-second chore. The controller is
        // read after the update and before the advance, so its time is the one at which After
        // began.
        for (int frame = 0; frame < 20 && handOver < 0.0f; ++frame) {
            DlgManager::Get()->Update();
            if (std::find(gLog.begin(), gLog.end(), "After") != gLog.end()) {
                ASSERT_NE(sController, nullptr);
                handOver = sController->mTime;
                // Fading means that the controller is still playing and has a fade duration; a
                // chore that has run to its end does not count.
                fading = (sController->mFlags & ePlaybackEnded) == 0 &&
                         sController->mFadeDuration > 0.0f;
                priority = sController->mPriority;
            }
            PlaybackController::UpdateAll(0.5f, 0.5f);
        }
        if (test.mFading) {
            EXPECT_FLOAT_EQ(handOver, test.mHandOver);
            EXPECT_TRUE(fading);
            // The node asked for priority 42, and the chore that plays on is raised one step.
            EXPECT_EQ(priority, 43);
        } else {
            // Only a lower bound: the next node begins on the first update after the end, when the
            // time need not be exactly 4.
            EXPECT_GE(handOver, test.mHandOver) << "the chore played to its end";
            EXPECT_FALSE(fading);
        }
        DlgManager::Get()->StopInstance(id, true, false);
    }
}

// ---- State keys -----------------------------------------------------------------------------

// A node that dies off and a Sequence keep their state in the run's instance
// properties under keys registered on them; clearing one node's run state
// drops its keys and count only.
TEST_F(DlgNodeKindsTest, StateKeysAreTheOwnersAndClearingRunStateDropsOnlyThem)
{
    Graph graph;
    auto* once = graph.Add<DlgNodeMarker>("Once", "Seq");
    // Once may be begun a single time; its state then records that it has died off, which gives
    // the test a key belonging to a node other than the sequence.
    once->mVisCond.mbDiesOff = true;
    auto* sequence = graph.Add<DlgNodeSequence>("Seq", "After");
    graph.AddChild<DlgNodeSequence::Element>(sequence->mElements, "E1", "M1");
    graph.Add<DlgNodeMarker>("M1");
    graph.Add<DlgNodeMarker>("After");
    const Handle<Dlg> dlg = Install(graph);
    RunFrames(Start(dlg, "Once"));
    ASSERT_EQ(gLog, (Log{"Once", "Seq", "M1", "After", "ended"}));

    // A state key is the owner's id extended by a suffix text, so the same suffix on two nodes
    // gives two different keys.
    auto keyOf = [](const char* name, const char* suffix) {
        Symbol key = IDOf(name).mID;
        key.Concat(suffix);
        return key;
    };
    EXPECT_EQ(once->GetStateKey(DlgStatePropKeyOwner::eDiedOffKey), keyOf("Once", "vis died off"));
    EXPECT_EQ(once->GetStateKey(1), Symbol()) << "never registered";
    // The sequence's own key numbers and suffixes. Number 3 is not registered and gives an empty
    // symbol, like key 1 on a marker.
    const std::vector<std::pair<int, const char*>> sequenceKeys = {
        {1, "complete cycles"}, {2, "cur elem index"}, {4, "finished"},
        {5, "final shuffle"},   {6, "elem data"},      {7, "elem uses in cycle"}};
    for (const auto& [key, name] : sequenceKeys)
        EXPECT_EQ(sequence->GetStateKey(key), keyOf("Seq", name)) << name;
    EXPECT_EQ(sequence->GetStateKey(3), Symbol());
    EXPECT_EQ(sequence->GetStateKey(DlgStatePropKeyOwner::eDiedOffKey), keyOf("Seq", "vis died off"));
    // Children register keys too: the element's died-off key is built from the element's id, not
    // from that of its sequence.
    Ptr<DlgChild> element = sequence->mElements.GetChild(0);
    EXPECT_EQ(element->GetStateKey(DlgStatePropKeyOwner::eDiedOffKey), keyOf("E1", "vis died off"));

    // The first registration stays.
    once->RegisterStateKey(IDOf("After"), DlgStatePropKeyOwner::eDiedOffKey, String("other"));
    EXPECT_EQ(once->GetStateKey(DlgStatePropKeyOwner::eDiedOffKey), keyOf("Once", "vis died off"));

    // This context is never started. It is made on the same dialog only to reach the instance
    // properties and execution counts that the finished run left behind, which shows that they
    // outlast a run.
    Ptr<DlgContext> reader(new DlgContext(dlg, DlgContext::eLiveRun, nullptr, Handle<PropertySet>()));
    PropertySet& props = *reader->GetInstanceProps();
    ASSERT_TRUE(props.ExistKey(keyOf("Once", "vis died off"), false));
    ASSERT_TRUE(props.ExistKey(keyOf("Seq", "complete cycles"), false));
    ASSERT_EQ(reader->GetExecutionCount(IDOf("Seq")), 1);

    // Clears the state of the sequence alone. The checks below look for its keys and count to be
    // gone and for those of Once to be untouched.
    sequence->ClearRunState(props);
    // Removed keys go at the sets' next update.
    PropertySet::UpdateAll();
    for (const auto& [key, name] : sequenceKeys)
        EXPECT_FALSE(props.ExistKey(keyOf("Seq", name), false)) << name;
    EXPECT_EQ(reader->GetExecutionCount(IDOf("Seq")), 0);
    EXPECT_TRUE(props.ExistKey(keyOf("Once", "vis died off"), false)) << "another node's state stays";
    EXPECT_EQ(reader->GetExecutionCount(IDOf("Once")), 1);

    // The died-off node is offered again once its run state is cleared.
    once->ClearRunState(props);
    PropertySet::UpdateAll();
    EXPECT_FALSE(props.ExistKey(keyOf("Once", "vis died off"), false));
    EXPECT_EQ(reader->GetExecutionCount(IDOf("Once")), 0);
    gLog.clear();
    RunFrames(Start(dlg, "Once"));
    // Had the died-off key stayed, Once would not have begun here. The full log of the first run
    // shows that it starts afresh.
    EXPECT_EQ(gLog, (Log{"Once", "Seq", "M1", "After", "ended"}));
}

// ---- Visitors ---------------------------------------------------------------------------------

class RecordNodes : public FunctionBase {
public:
    // The tag tells two recorders apart in the shared list, so the list shows the order in which
    // they were called.
    RecordNodes(std::string tag, std::vector<std::string>* out) : mTag(std::move(tag)), mpOut(out) {}
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void* argument, MetaClassDescription* type) override
    {
        // The argument comes untyped, so its description is checked before the cast; on a mismatch
        // Call returns here and records nothing.
        ASSERT_EQ(type, MetaClassDescriptionStore<DlgNodeAndInstanceID>::Get());
        const auto* visited = static_cast<DlgNodeAndInstanceID*>(argument);
        mpOut->push_back(mTag + " " + gNameOfID[visited->mpNode->mDlgObjID.ToText().c_str()] + " " + std::to_string(visited->mInstanceID));
    }
    std::string mTag;
    std::vector<std::string>* mpOut;
};

// An evaluation walk over Start -> Choices (choice "Go" -> Jump) -> Marker
// with visitors joined to its context: the callbacks run in list order once
// per node; the collector gathers the user properties of the nodes and the
// children it passes, later ones overwriting, and with defaults only their
// keys.
TEST_F(DlgNodeKindsTest, VisitorsCallBackPerNodeAndCollectUserProperties)
{
    Graph graph;
    auto* start = graph.Add<DlgNodeStart>("S", "Ask");
    auto* ask = graph.Add<DlgNodeChoices>("Ask", "M");
    DlgChoice* go = graph.AddChoice(ask, "Go", "J");
    graph.Add<DlgNodeJump>("J");
    auto* marker = graph.Add<DlgNodeMarker>("M");
    // Writes to the user properties, the group that the collectors below are set to gather.
    auto setInt = [](DlgObjectPropsOwner* owner, const char* key, int value) {
        owner->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<int>(Symbol(key), &value, true);
    };
    setInt(start, "A", 1);
    setInt(start, "C", 1);
    setInt(marker, "A", 3);
    setInt(go, "B", 2);
    // Lies in the other group under a key of its own, to show that a collector takes only the
    // group it was given.
    marker->mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps)->SetKeyValue<int>(Symbol("P"), nullptr, true);
    const Handle<Dlg> dlg = Install(graph);

    std::vector<std::string> calls;
    Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eEvaluate, nullptr, Handle<PropertySet>()));
    // Visitors are made by a factory and joined to the context before the walk. The factory
    // decides the type, so each cast here has to match the factory passed.
    Ptr<DlgContextVisitor> callbacks = context->AddVisitor(DlgVisitorNodeCallbackFactory::sFactory);
    auto* caller = static_cast<DlgVisitorNodeCallback*>(callbacks.Get());
    caller->AddCallback(new RecordNodes("first", &calls));
    caller->AddCallback(new RecordNodes("second", &calls));
    Ptr<DlgContextVisitor> all = context->AddVisitor(DlgVisitorPropCollectorFactory::sFactory);
    static_cast<DlgVisitorPropCollector*>(all.Get())->mGroup = DlgObjectProps::eUserProps;
    Ptr<DlgContextVisitor> filtered = context->AddVisitor(DlgVisitorPropCollectorFactory::sFactory);
    auto* onlyAB = static_cast<DlgVisitorPropCollector*>(filtered.Get());
    onlyAB->mGroup = DlgObjectProps::eUserProps;
    const int zero = 0;
    // In a collector with defaults the keys act as a filter: A and B are let through and C is not.
    // The zeros would show if no node supplied a value.
    onlyAB->mDefaults.SetKeyValue<int>(Symbol("A"), &zero, true);
    onlyAB->mDefaults.SetKeyValue<int>(Symbol("B"), &zero, true);

    DlgExecutor executor;
    // Without a child id the walk goes on from Ask to its next node M, so neither the choice Go
    // nor the jump behind it is visited.
    executor.Evaluate(context, IDOf("S"), DlgObjID());
    const std::string run = std::to_string(context->GetInstanceID());
    EXPECT_EQ(calls, (std::vector<std::string>{"first S " + run, "second S " + run, "first Ask " + run,
                                               "second Ask " + run, "first M " + run, "second M " + run}));
    EXPECT_EQ(caller->mVisitCount, 4) << "the dialog instance and three nodes";

    auto valueOf = [](DlgVisitorPropCollector* collector, const char* key) {
        // Stays -1 when the key is absent, a value that none of the properties uses.
        int value = -1;
        collector->mProps.GetKeyValue<int>(Symbol(key), &value, false);
        return value;
    };
    auto* every = static_cast<DlgVisitorPropCollector*>(all.Get());
    EXPECT_EQ(valueOf(every, "A"), 3) << "the later node overwrites";
    EXPECT_EQ(valueOf(every, "C"), 1);
    EXPECT_FALSE(every->mProps.ExistKey(Symbol("B"), false)) << "the choice was not taken by this walk";
    EXPECT_FALSE(every->mProps.ExistKey(Symbol("P"), false)) << "another group";

    // A walk from the choice visits its child instance, up to the jump.
    Ptr<DlgContext> fromChoice(new DlgContext(dlg, DlgContext::eEvaluate, nullptr, Handle<PropertySet>()));
    Ptr<DlgContextVisitor> choiceWalk = fromChoice->AddVisitor(DlgVisitorPropCollectorFactory::sFactory);
    static_cast<DlgVisitorPropCollector*>(choiceWalk.Get())->mGroup = DlgObjectProps::eUserProps;
    // The collector with defaults joins a second context and keeps what it gathered in the first.
    // This walk passes nothing that sets A, so A remains 3 while B is added.
    fromChoice->AddVisitor(filtered);
    executor.Evaluate(fromChoice, IDOf("Ask"), IDOf("Go"));
    EXPECT_EQ(valueOf(static_cast<DlgVisitorPropCollector*>(choiceWalk.Get()), "B"), 2);
    // The filtered collector saw both walks: A and B, never C.
    EXPECT_EQ(valueOf(onlyAB, "A"), 3);
    EXPECT_EQ(valueOf(onlyAB, "B"), 2);
    EXPECT_FALSE(onlyAB->mProps.ExistKey(Symbol("C"), false));
}

// Each offered choice carries the presentation keys met on its chain up to
// the first jump: the choice's own display text, overwritten by a node's
// further on; keys the presentation set does not name stay out.
TEST_F(DlgNodeKindsTest, OfferedChoicesCarryThePresentationPropertiesOfTheirChain)
{
    // This set says which keys an offered choice may carry; the values in it are empty. It is
    // cached under its module name before the run starts, so that the offer finds it.
    auto* presentation = new PropertySet();
    const LanguageResProxy empty;
    const Handle<Z4Texture> noIcon;
    presentation->SetKeyValue<LanguageResProxy>(Symbol(kChoiceDisplayTextKey.c_str()), &empty, true);
    presentation->SetKeyValue<Handle<Z4Texture>>(Symbol(kChoiceIconKey.c_str()), &noIcon, true);
    ObjCacheMgr::Get()->AddCachedObject<PropertySet>(String("module_dlg_choice_presentation.prop"), presentation);

    Graph graph;
    // Plain has text 11 and nothing on its chain to replace it. Shown has 21, but its chain passes
    // S1 with 22 before the jump, so 22 is what it carries.
    auto* ask = graph.Add<DlgNodeChoices>("Ask", "Wait");
    DlgChoice* plain = graph.AddChoice(ask, "Plain", "P1");
    DlgChoice* shown = graph.AddChoice(ask, "Shown", "S1");
    graph.Add<DlgNodeWait>("Wait")->mConditions.Add(Ptr<DlgCondition>(new DlgConditionInput()));
    graph.Add<DlgNodeMarker>("P1");
    auto* s1 = graph.Add<DlgNodeMarker>("S1", "J");
    graph.Add<DlgNodeJump>("J");
    auto text = [](DlgObjectPropsOwner* owner, uint32_t id) {
        LanguageResProxy line;
        line.mID = id;
        owner->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)
            ->SetKeyValue<LanguageResProxy>(Symbol(kChoiceDisplayTextKey.c_str()), &line, true);
    };
    text(plain, 11);
    text(shown, 21);
    text(s1, 22);
    const int mood = 5;
    // A user property whose key the presentation set does not hold, so it must not reach the
    // offered choice.
    shown->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<int>(Symbol("Mood"), &mood, true);
    const int32_t id = Start(Install(graph), "Ask");
    DlgManager::Get()->Update();

    DCArray<Ptr<DlgChoiceInstance>> offer;
    DlgNodeInstanceChoices::GetActiveChoices(Ptr<DlgContext>(DlgManager::Get()->FindInstance(id).Get()), offer);
    ASSERT_EQ(offer.GetSize(), 2);
    std::map<std::string, uint32_t> shownText;
    for (const Ptr<DlgChoiceInstance>& choice : offer) {
        const std::string name = gNameOfID[choice->mChoiceID.ToText().c_str()];
        LanguageResProxy line;
        EXPECT_TRUE(choice->mPresentationProps.GetKeyValue<LanguageResProxy>(Symbol(kChoiceDisplayTextKey.c_str()),
                                                                             &line, false));
        shownText[name] = line.mID;
        EXPECT_FALSE(choice->mPresentationProps.ExistKey(Symbol("Mood"), false)) << name;
    }
    EXPECT_EQ(shownText, (std::map<std::string, uint32_t>{{"Plain", 11}, {"Shown", 22}}));
    DlgManager::Get()->StopInstance(id, true, false);

    // The preference re-parents the presentation set only to a set that loads.
    ObjCacheMgr::Get()->AddCachedObject<PropertySet>(String("look.prop"), new PropertySet());
    // The first set is in the cache and becomes the parent. The second cannot be loaded, and the
    // call must leave the first in place instead of clearing the list or adding to it.
    UpdateChoicePresentationProps(Handle<PropertySet>(String("look.prop")));
    UpdateChoicePresentationProps(Handle<PropertySet>(String("missing.prop")));
    ASSERT_EQ(presentation->mParentList.size(), 1u);
    EXPECT_EQ(presentation->mParentList.front(), Handle<PropertySet>(String("look.prop")));
}

// The fuzz target's seeds: one graph with a node of every kind, the child
// kinds and the condition kinds in their sets, as a whole stream.
TEST_F(DlgNodeKindsTest, DISABLED_WriteSeeds)
{
    // The test is disabled, so it runs only when disabled tests are asked for. The folder must
    // already exist, because opening the file does not create it.
    const char* folder = std::getenv("RESOURCE_SEED_FOLDER");
    ASSERT_NE(folder, nullptr);
    Graph g;
    g.Add<DlgNodeStart>("S", "T");
    g.Add<DlgNodeText>("T", "M");
    g.Add<DlgNodeMarker>("M", "N");
    g.Add<DlgNodeNotes>("N", "X");
    g.AddExchange("X", "Ch", {5, 7});
    auto* choices = g.Add<DlgNodeChoices>("Ch", "C");
    g.AddChoice(choices, "Yes", "Sc");
    g.AddChild<DlgChoice>(choices->mChoices, "No", "Q")->mConditions.Add(Ptr<DlgCondition>(new DlgConditionTime()));
    g.AddChild<DlgChoicesChildPre>(choices->mPreChoice, "Pre", "");
    g.AddChild<DlgChoicesChildPost>(choices->mPostChoice, "Post", "");
    auto* conditional = g.Add<DlgNodeConditional>("C", "Q");
    g.AddChild<DlgConditionalCase>(conditional->mCases, "Case", "M")->mVisCond.mScriptVisCond = "closed";
    auto* sequence = g.Add<DlgNodeSequence>("Q", "P");
    g.AddChild<DlgNodeSequence::Element>(sequence->mElements, "E1", "T");
    g.AddChild<DlgNodeSequence::Element>(sequence->mElements, "E2", "N");
    auto* parallel = g.Add<DlgNodeParallel>("P", "Ho");
    g.AddChild<DlgNodeParallel::PElement>(parallel->mPElements, "P1", "T");
    g.AddChild<DlgNodeParallel::PElement>(parallel->mPElements, "P2", "M");
    g.Add<DlgNodeChore>("Ho", "W");
    auto* wait = g.Add<DlgNodeWait>("W", "L");
    wait->mConditions.Add(Ptr<DlgCondition>(new DlgConditionRule()));
    wait->mConditions.Add(Ptr<DlgCondition>(new DlgConditionInput()));
    g.Add<DlgNodeLogic>("L", "I");
    g.Add<DlgNodeIdle>("I", "Sc");
    g.Add<DlgNodeScript>("Sc", "Ca");
    g.Add<DlgNodeCancelChoices>("Ca", "J");
    // The jump leads back to T and several children share a link target. That is fine here because
    // the graph is only written out and never run.
    g.Add<DlgNodeJump>("J", "E")->mJumpToName = Symbol("T");
    g.Add<DlgNodeExit>("E");

    MetaStream out;
    DescriptionTable::Written(*g.mDlg, out);
    const MetaTest::Bytes file = MetaTest::WholeStreamFile(out);
    // Opened in binary mode so that no byte of the stream is changed as a line ending.
    std::ofstream seed(std::string(folder) + "/kinds.dlog", std::ios::binary);
    seed.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    EXPECT_TRUE(seed.good());
    // This graph was never installed in the object cache, so the test still owns the dialog.
    delete g.mDlg;
}

} // namespace
