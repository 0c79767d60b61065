// Dialog graphs at run time, frame by frame: a table of small graphs whose
// node kinds (made here) wait, jump, exit or run a sub-chain, each driven by
// the dialog manager for a few frames with pauses, resumes and stops; the
// node callbacks, stops and end callbacks of each frame are compared with
// the order the walk rules give. Then the request queue's order, the 25-step
// guard, evaluation walks, the node budget and execution counts.
#include "DlgTestNodes.h"

#include "dialog/RuleTestSupport.h"
#include "dialog/DlgObjIDDescriptions.h"
#include "dialog/DlgSystem.h"
#include "dialog/graph/DlgGraph.h"
#include "dialog/graph/DlgInstance.h"
#include "dialog/graph/DlgManager.h"
#include "dialog/graph/DlgNodeInstance.h"
#include "core/Callback.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Frames = std::vector<std::vector<std::string>>;

using DlgTestNodes::IDOf;
using DlgTestNodes::NodeSpec;
using DlgTestNodes::TestNode;

// One inner list per frame, in the order events happened. It is global because the command hook is
// a plain function pointer and cannot carry a reference to the fixture.
Frames gFrames;
// Maps a node's id text to its short name in the spec. Build fills it and RecordCommand reads it,
// so expected events can say "begin A" instead of an id.
std::map<std::string, std::string> gNameOfID;
// Name of the node whose begin callback asks for its own dialog to be stopped, which puts the
// request in the middle of a manager update.
std::string gStopOnBegin;

// Appends to the latest frame. Tests that never open a frame get one here, so all their events
// land in gFrames[0].
void Log(const std::string& text)
{
    if (gFrames.empty())
        gFrames.emplace_back();
    gFrames.back().push_back(text);
}

// Logs a fixed text when called. Equality is identity, so two callbacks with the same text still
// count as different ones.
class LogCallback : public FunctionBase {
public:
    explicit LogCallback(std::string text) : mText(std::move(text)) {}
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void* argument, MetaClassDescription*) override { Log(mText); }

    std::string mText;
};

// Node callbacks arrive as script command text: function, graph name, node
// id text, instance id, execution count.
DCArray<String> RecordCommand(const String& text)
{
    // For example, begin("run.dlog", "dlg_id: ...", 5, 0); is logged as "begin A" when that id
    // text belongs to node A.
    const std::string command(text.c_str());
    const size_t open = command.find('(');
    // Searching for the quote together with the id prefix skips the quoted graph name, which comes
    // first. The search for idEnd starts one past that opening quote, so it finds the closing one,
    // and the substring below leaves both out.
    const size_t idStart = command.find("\"dlg_id: ");
    const size_t idEnd = command.find('"', idStart + 1);
    const std::string function = command.substr(0, open);
    const std::string id = command.substr(idStart + 1, idEnd - idStart - 1);
    const std::string name = gNameOfID[id];
    Log(function + " " + name);
    if (function == "begin" && name == gStopOnBegin) {
        // The instance id follows the first comma and space after the id's closing quote.
        // std::stoi stops at the next comma, so the execution count behind it does no harm.
        const size_t after = command.find(", ", idEnd) + 2;
        DlgManager::Get()->StopInstance(std::stoi(command.substr(after)), true, true);
    }
    // Callbacks have no results to give back, so the hook returns an empty list.
    return DCArray<String>();
}

// Starts a manager with the graph system enabled and sends both event sources, script commands and
// the test nodes' own log, into gFrames.
class DlgRunTest : public RuleTest::Fixture {
protected:
    void SetUp() override
    {
        RuleTest::Fixture::SetUp();
        DlgSystem::Services::Get().mpApplySystemLanguage = nullptr;
        DlgSystem::ResetVersion();
        // The system has to be enabled before Initialize, which otherwise creates no manager and
        // would fail the assertion below.
        DlgSystem::EnableDlg20System(true);
        DlgManager::Initialize();
        ASSERT_NE(DlgManager::Get(), nullptr);
        DlgConditionServices::Get().mpExecuteCommand = &RecordCommand;
        // The test nodes report events such as stop, pause and resume through this hook, while
        // begin and end come from the manager's callbacks. Sharing one log keeps their relative
        // order visible.
        DlgTestNodes::Log() = &::Log;
        gFrames.clear();
        gNameOfID.clear();
        gStopOnBegin.clear();
    }
    void TearDown() override
    {
        // The manager goes first, while the hooks and the graph are still in place, so anything it
        // calls while closing down finds them. The graph handle is dropped before the base fixture
        // is torn down.
        DlgManager::Shutdown();
        DlgConditionServices::Get().mpExecuteCommand = nullptr;
        DlgTestNodes::Log() = nullptr;
        mHandle = Handle<Dlg>();
        DlgSystem::ResetVersion();
        RuleTest::Fixture::TearDown();
    }

    // Registers the names, then caches the graph as run.dlog, the name that node callbacks receive
    // as their first argument. It must run before Run, which starts from mHandle.
    void Build(const std::vector<NodeSpec>& nodes)
    {
        for (const NodeSpec& spec : nodes)
            gNameOfID[IDOf(spec.mName).ToText().c_str()] = spec.mName;
        mHandle = Handle<Dlg>(ObjCacheMgr::Get()->AddCachedObject(String("run.dlog"), DlgTestNodes::MakeDlg(nodes)));
    }

    // As DlgRun does: a live run in the manager, stepped from the next frame.
    int32_t Run(const char* start, int32_t mode = DlgContext::eLiveRun)
    {
        Ptr<DlgContext> context(new DlgContext(mHandle, mode, nullptr, Handle<PropertySet>()));
        const int32_t id = DlgManager::Get()->StartInstance(context, IDOf(start), false);
        // "ended" belongs to this one run, while a manager's dialog end callback reports the
        // removal. Keeping them apart lets a test see a dialog that is removed without having
        // ended.
        if (Ptr<DlgInstance> instance = DlgManager::Get()->FindInstance(id))
            instance->AddEndCallback(new LogCallback("ended"));
        return id;
    }

    Handle<Dlg> mHandle;
};

// What a case does to its dialog between frames. eStopAfterNode lets the current node finish, and
// eStopQuiet stops at once but without the end notification.
enum ActionKind { ePause, eResume, eStopAfterNode, eStopQuiet };

struct Action {
    // Counted like the entries of mExpected: the action is carried out just before the update of
    // that frame, so 2 means between the first and the second update.
    int mFrame;
    ActionKind mKind;
};

// One graph, what is done to it, and the events it must give. mStopOnBegin is copied to
// gStopOnBegin and covers stops made from inside an update, which mActions cannot do.
struct RunCase {
    const char* mName;
    std::vector<NodeSpec> mNodes;
    const char* mStart;
    std::vector<Action> mActions;
    const char* mStopOnBegin;
    // Frame 0 is the start call; then one entry per manager update.
    Frames mExpected;
};

// The table is built on the first call and shared by reference after that. In the first case B
// waits one frame, so frame 1 stops at "begin B" and frame 2 goes on with "end B" and runs C to
// the end of the dialog.
const std::vector<RunCase>& RunCases()
{
    // As the cases use them, the node fields are: name, next node, frames to wait, jump target,
    // return point after the jump, stop request, visible, and first node of a sub-chain. So {"A",
    // "X", 0, "D", "B"} links to X but jumps to D and comes back to B, and X never runs.
    static const std::vector<RunCase> cases = {
        {"a chain walks its links; a waiting node yields to the next frame",
         {{"A", "B"}, {"B", "C", 1}, {"C"}},
         "A",
         {},
         "",
         {{"added"}, {"begin A", "end A", "begin B"}, {"end B", "begin C", "end C", "ended", "removed"}}},
        {"an invisible node is skipped, also as the start",
         {{"S", "A", 0, nullptr, nullptr, false, false}, {"A", "B"}, {"B", "C", 0, nullptr, nullptr, false, false},
          {"C"}},
         "S",
         {},
         "",
         {{"added"}, {"begin A", "end A", "begin C", "end C", "ended", "removed"}}},
        {"a jump stops the current node and runs the target in the same frame",
         {{"A", "B", 0, "C"}, {"B"}, {"C"}},
         "A",
         {},
         "",
         {{"added"}, {"begin A", "stop A", "begin C", "end C", "ended", "removed"}}},
        {"a jump's return point runs after the jumped-to chain",
         {{"A", "X", 0, "D", "B"}, {"X"}, {"B"}, {"D"}},
         "A",
         {},
         "",
         {{"added"}, {"begin A", "stop A", "begin D", "end D", "begin B", "end B", "ended", "removed"}}},
        {"a stop request ends the walk without stopping the node or going on",
         {{"A", "B", 0, nullptr, nullptr, true}, {"B"}},
         "A",
         {},
         "",
         {{"added"}, {"begin A", "ended", "removed"}}},
        {"a stop asked for during the update acts after the pass",
         {{"A", "B"}, {"B", "C", 2}, {"C"}},
         "A",
         {},
         "B",
         {{"added"}, {"begin A", "end A", "begin B", "stop B", "ended", "removed"}}},
        {"a paused dialog is not stepped until resumed",
         {{"A", "B"}, {"B", "C", 1}, {"C"}},
         "A",
         {{2, ePause}, {4, eResume}},
         "",
         {{"added"},
          {"begin A", "end A", "begin B"},
          {"pause B"},
          {},
          {"resume B", "end B", "begin C", "end C", "ended", "removed"}}},
        {"stop after node completes ends the walk when the node ends",
         {{"A", "B"}, {"B", "C", 1}, {"C"}},
         "A",
         {{2, eStopAfterNode}},
         "",
         {{"added"}, {"begin A", "end A", "begin B"}, {"end B", "ended", "removed"}}},
        {"a stop without notification removes the dialog quietly",
         {{"A", "B"}, {"B", "C", 3}, {"C"}},
         "A",
         {{2, eStopQuiet}},
         "",
         {{"added"}, {"begin A", "end A", "begin B"}, {"stop B", "removed"}}},
        {"a sub-chain runs in the node's frame and the node ends with it",
         {{"S", "C", 0, nullptr, nullptr, false, true, "X"}, {"X", "Y", 1}, {"Y"}, {"C"}},
         "S",
         {},
         "",
         {{"added"},
          {"begin S", "begin X"},
          {"end X", "begin Y", "end Y", "end S", "begin C", "end C", "ended", "removed"}}},
        {"a jump posted in a sub-chain is taken by the top-level walk",
         {{"S", "B", 0, nullptr, nullptr, false, true, "X"}, {"X", nullptr, 0, "C"}, {"B"}, {"C"}},
         "S",
         {},
         "",
         {{"added"}, {"begin S", "begin X", "stop S", "begin C", "end C", "ended", "removed"}}},
    };
    return cases;
}

TEST_F(DlgRunTest, CallbacksFollowTheWalkFrameByFrame)
{
    for (const RunCase& c : RunCases()) {
        SCOPED_TRACE(c.mName);
        // A new manager for each case, since callbacks are added to the manager and those of
        // earlier cases would log their events again.
        DlgManager::Shutdown();
        DlgManager::Initialize();
        DlgManager* manager = DlgManager::Get();
        manager->SetNodeBeginCallback(DlgManager::kAllNodeTypes, String("begin"));
        manager->SetNodeEndCallback(DlgManager::kAllNodeTypes, String("end"));
        manager->AddDialogBeginCallback(new LogCallback("added"));
        manager->AddDialogEndCallback(new LogCallback("removed"));
        // Each case caches its graph under the same name, so the previous one is let go first: the
        // handle, then the cache.
        mHandle = Handle<Dlg>();
        ObjCacheMgr::Get()->UnloadAll();
        gFrames.clear();
        gNameOfID.clear();
        gStopOnBegin = c.mStopOnBegin;
        Build(c.mNodes);

        // Opens frame 0 for the start call, so that "added" is kept apart from the events of the
        // first update.
        gFrames.emplace_back();
        const int32_t id = Run(c.mStart);
        ASSERT_GT(id, 0);
        // Goes two updates past the last expected frame: with three expected entries, frames 1 to
        // 4 are run. This shows that a finished dialog stays silent.
        for (size_t frame = 1; frame < c.mExpected.size() + 2; ++frame) {
            gFrames.emplace_back();
            // Actions come before the update, so their direct effects, such as "pause B", are
            // logged in the same frame as the step that follows.
            for (const Action& action : c.mActions) {
                if (action.mFrame != static_cast<int>(frame))
                    continue;
                if (action.mKind == ePause)
                    manager->Pause(id);
                else if (action.mKind == eResume)
                    manager->Resume(id);
                else if (action.mKind == eStopAfterNode)
                    manager->StopAfterNodeCompletes(id);
                else
                    manager->StopInstance(id, true, false);
            }
            manager->Update();
        }
        Frames expected = c.mExpected;
        // Pads the expectation with empty frames, for instance from three entries to five, so the
        // extra updates must have logged nothing.
        expected.resize(gFrames.size());
        EXPECT_EQ(gFrames, expected);
        // Each case has to end by itself within its frames; an instance still found here was never
        // removed.
        EXPECT_FALSE(manager->FindInstance(id));
    }
}

TEST_F(DlgRunTest, NodeCallbacksRunTheKindsOwnFirstWithTheirArguments)
{
    Build({{"A", "B"}, {"B"}});
    DlgManager* manager = DlgManager::Get();
    // Both nodes leave their type at the default and both get this callback, so 17 is the kind the
    // test nodes have unless a spec says otherwise.
    manager->SetNodeBeginCallback(17, String("own"));
    manager->SetNodeBeginCallback(DlgManager::kAllNodeTypes, String("every"));
    // Setting the callback for the same kind again replaces the earlier one, which is why "every"
    // is missing from the commands below.
    manager->SetNodeBeginCallback(DlgManager::kAllNodeTypes, String("begin"));
    std::vector<std::string> commands;
    // The hook takes a plain function pointer, so the lambda may not capture. A static pointer
    // gives it access to the local list.
    static std::vector<std::string>* sCommands;
    sCommands = &commands;
    DlgConditionServices::Get().mpExecuteCommand = [](const String& text) {
        sCommands->push_back(text.c_str());
        return DCArray<String>();
    };
    const int32_t first = Run("A");
    manager->Update();
    const std::string a = IDOf("A").ToText().c_str();
    const std::string b = IDOf("B").ToText().c_str();
    const std::string n = std::to_string(first);
    // For each node the kind's own callback comes before the general one. The last argument is how
    // often the node has run before, so it is 0 throughout the first run.
    EXPECT_EQ(commands, (std::vector<std::string>{"own(\"run.dlog\", \"" + a + "\", " + n + ", 0);",
                                                  "begin(\"run.dlog\", \"" + a + "\", " + n + ", 0);",
                                                  "own(\"run.dlog\", \"" + b + "\", " + n + ", 0);",
                                                  "begin(\"run.dlog\", \"" + b + "\", " + n + ", 0);"}));

    // A second run counts on: the same nodes now report one execution, and
    // the run has the next id.
    commands.clear();
    // This run gets a new context, yet the count goes on from the first, because executions are
    // not kept in the context itself.
    const int32_t second = Run("A");
    EXPECT_EQ(second, first + 1);
    manager->Update();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0], "own(\"run.dlog\", \"" + a + "\", " + std::to_string(second) + ", 1);");
}

TEST_F(DlgRunTest, AWalkThatNeverYieldsIsEndedAfterTwentyFiveRequests)
{
    // A jumps to itself without waiting, so each request served posts the next one and the walk
    // never gives up the frame.
    Build({{"A", nullptr, 0, "A"}});
    // The capture has to exist before the update that prints the warning.
    MetaTest::ConsoleCapture console;
    DlgManager* manager = DlgManager::Get();
    manager->SetNodeBeginCallback(DlgManager::kAllNodeTypes, String("begin"));
    manager->AddDialogEndCallback(new LogCallback("removed"));
    const int32_t id = Run("A");
    manager->Update();
    // No frame was opened by hand and only one update was made, so the whole walk must be in a
    // single frame.
    ASSERT_EQ(gFrames.size(), 1u);
    std::map<std::string, int> counts;
    for (const std::string& event : gFrames[0])
        ++counts[event];
    // Each of the 25 requests begins A, and A's jump then stops it, so the two counts agree. The
    // guard removes the dialog without calling its end callback.
    EXPECT_EQ(counts["begin A"], 25);
    EXPECT_EQ(counts["stop A"], 25);
    EXPECT_EQ(counts["ended"], 0) << "the walk never finished";
    EXPECT_EQ(gFrames[0].back(), "removed");
    EXPECT_FALSE(manager->FindInstance(id));
    EXPECT_EQ(console.Count("Warning, dialog instance " + std::to_string(id) +
                            " appears to be in an infinite loop w/o a node that relinquishes control.  Terminating."),
              1);
}

TEST_F(DlgRunTest, RequestsAreOrderedByPriorityThenPostingOrder)
{
    DlgRequestQueue queue;
    // An empty queue gives a null request for both calls and does not fail.
    EXPECT_FALSE(queue.PopFront());
    EXPECT_EQ(queue.Front(), nullptr);
    // The first number is the kind, the second the priority. Kinds 1 and 2 share priority 500, so
    // only posting order can separate them.
    queue.Push(1, 500);
    queue.Push(4, 2000);
    const int marker = 7;
    // Push returns the request now held by the queue, so parameters can be added after it has been
    // placed.
    queue.Push(2, 500)->mParams.SetKeyValue<int>(Symbol("marker"), &marker, true);
    queue.Push(3, 1000);

    DlgRequestQueue copy;
    // Gives the target a request of its own. If CopyFrom added to the queue instead of replacing
    // its contents, kind 4 would be listed twice.
    copy.Push(4, 2000);
    copy.CopyFrom(queue);
    for (DlgRequestQueue* q : {&queue, &copy}) {
        std::vector<int> kinds;
        for (DlgRequest* r = q->Front(); r != nullptr; r = LinkedList<DlgRequest, 0>::GetNext(r))
            kinds.push_back(r->mKind);
        // Highest priority first: 2000, then 1000, then the two at 500 in the order they were
        // posted.
        EXPECT_EQ(kinds, (std::vector<int>{4, 3, 1, 2}));
    }
    // Removing kinds 4, 3 and 1 leaves kind 2 in front, the one with the marker. Reading 7 from it
    // shows that the copy carries parameters as well as kinds.
    for (int i = 0; i < 3; ++i)
        copy.PopFront();
    int read = 0;
    EXPECT_TRUE(copy.Front()->mParams.GetKeyValue<int>(Symbol("marker"), &read, false));
    EXPECT_EQ(read, 7);
}

TEST_F(DlgRunTest, AnEvaluationCallsNothingAndLeavesTheQueueAsItWas)
{
    Build({{"A", "B"}, {"B", nullptr, 0, "A"}});
    DlgManager* manager = DlgManager::Get();
    manager->SetNodeBeginCallback(DlgManager::kAllNodeTypes, String("begin"));
    manager->AddDialogBeginCallback(new LogCallback("added"));
    manager->AddDialogEndCallback(new LogCallback("removed"));
    Ptr<DlgContext> context(new DlgContext(mHandle, DlgContext::eEvaluateAndCount, nullptr, Handle<PropertySet>()));
    // At most three steps: A, then B's jump back to A twice more.
    manager->Evaluate(context, IDOf("A"), DlgObjID());
    // The test nodes still log their own stops when a jump leaves them, so those events are
    // allowed. Anything that does not start with "stop " would have come from the manager's
    // callbacks.
    for (const std::vector<std::string>& frame : gFrames)
        for (const std::string& event : frame)
            EXPECT_EQ(event.rfind("stop ", 0), 0u) << "no callback of a live run: " << event;
    EXPECT_FALSE(manager->HasInstances());
    // The jumps were posted to this context's queue during the walk, and none of them may be left
    // over for a later live run.
    EXPECT_EQ(context->GetRequestQueue()->GetCount(), 0);
    EXPECT_EQ(context->GetExecutionCount(IDOf("A")), 3) << "mode 3 counts what ran";
    EXPECT_EQ(context->GetExecutionCount(IDOf("B")), 3);
    // The manager changes its mode only for the length of the evaluation; its live flags must be
    // back, or later updates would walk as evaluations.
    EXPECT_EQ(manager->mModeFlags, 3u);

    // A request the walk may not take (a return, under the manager's live
    // mode) blocks the queue: B's jump waits behind it and the walk ends; the
    // queue is put back as it was.
    context->GetRequestQueue()->Push(DlgRequest::eReturn, DlgRequest::eJumpPriority);
    // Each count rises by one only, from 3 to 4: A and B run once, and B's jump is never served.
    manager->Evaluate(context, IDOf("A"), DlgObjID());
    ASSERT_EQ(context->GetRequestQueue()->GetCount(), 1);
    EXPECT_EQ(context->GetRequestQueue()->Front()->mKind, DlgRequest::eReturn);
    EXPECT_EQ(context->GetExecutionCount(IDOf("A")), 4);
    EXPECT_EQ(context->GetExecutionCount(IDOf("B")), 4);

    // A private executor in evaluation mode takes the return, which drops B
    // before its jump is served: the walk ends after one step.
    DlgExecutor own;
    // A plain DlgExecutor starts with other mode flags than the manager, and these decide which
    // requests a walk may take.
    own.Evaluate(context, IDOf("A"), DlgObjID());
    EXPECT_EQ(context->GetExecutionCount(IDOf("A")), 5);
    EXPECT_EQ(context->GetExecutionCount(IDOf("B")), 5);
    // The return was taken during the walk but is in the queue again, since an evaluation restores
    // the queue even when it has used requests from it.
    EXPECT_EQ(context->GetRequestQueue()->GetCount(), 1);
    EXPECT_EQ(own.mModeFlags, 0u);
}

TEST_F(DlgRunTest, TheNodeBudgetLimitsNodeInstances)
{
    Build({{"A", "B"}, {"B", "C"}, {"C"}});
    DlgManager* manager = DlgManager::Get();
    manager->SetNodeEndCallback(DlgManager::kAllNodeTypes, String("end"));
    // The context is made here and not by Run because the budget must be set before the start. No
    // end callback is attached either, so only the node callbacks are logged.
    Ptr<DlgContext> context(new DlgContext(mHandle, DlgContext::eLiveRun, nullptr, Handle<PropertySet>()));
    context->SetNodeCountRemaining(2);
    const int32_t id = manager->StartInstance(context, IDOf("A"), false);
    manager->Update();
    ASSERT_EQ(gFrames.size(), 1u);
    EXPECT_EQ(gFrames[0], (std::vector<std::string>{"end A", "end B"}));
    EXPECT_FALSE(manager->FindInstance(id));
    // The budget goes from 2 to 1 for A, to 0 for B and to -1 for C. Falling below zero refuses C
    // and ends the dialog, and the negative value remains.
    EXPECT_EQ(context->GetNodeCountRemaining(), -1);
}

TEST_F(DlgRunTest, StopsOutsideTheUpdateActAtOnceOrAtTheEndOfTheNextPass)
{
    // The long wait keeps both runs alive on A while they are stopped in two different ways.
    Build({{"A", nullptr, 5}});
    DlgManager* manager = DlgManager::Get();
    const int32_t now = Run("A");
    const int32_t later = Run("A");
    manager->Update();
    // Between updates the manager need not wait for a pass to finish, so the instance is gone when
    // the call returns.
    manager->StopInstance(now, true, true);
    EXPECT_FALSE(manager->FindInstance(now));
    // No begin callback is set here, so the update before logged nothing and the stop's own events
    // are alone in the frame.
    EXPECT_EQ(gFrames.back(), (std::vector<std::string>{"stop A", "ended"}));

    DlgExecutor* executor = manager;
    // The qualified name calls the base class version even though the object is a manager. That
    // version leaves the instance in the list until a pass clears it away.
    executor->DlgExecutor::StopInstance(later, false, false);
    EXPECT_TRUE(manager->FindInstance(later)) << "kept until the end of the next pass";
    manager->Update();
    EXPECT_FALSE(manager->FindInstance(later));
}

TEST_F(DlgRunTest, ContextsShareTheRunAndCountExecutions)
{
    Build({{"A"}});
    Ptr<DlgContext> run(new DlgContext(mHandle, DlgContext::eLiveRun, nullptr, Handle<PropertySet>()));
    // A context built from another joins its run. With an empty graph handle it also takes over
    // the outer graph, as the check on GetDlg shows.
    Ptr<DlgContext> inner(new DlgContext(run, Handle<Dlg>()));
    EXPECT_EQ(inner->GetInstanceID(), run->GetInstanceID());
    EXPECT_EQ(inner->GetDlg(), mHandle);
    // Set through the inner context and read through the outer one, so a pause made in a sub-chain
    // holds the whole run.
    inner->SetPaused(true);
    EXPECT_TRUE(run->IsPaused()) << "one run-state set";
    EXPECT_EQ(inner->GetRequestQueue(), run->GetRequestQueue());
    EXPECT_EQ(run->GetNodeCountRemaining(), DlgContext::kNoNodeBudget);

    // One call is added through each context. Both must land in the same list, in the order they
    // were added.
    inner->AddPostExitScriptCall(String("first()"));
    run->AddPostExitScriptCall(String("second()"));
    DCArray<String> lines;
    run->GetPostExitScriptCalls(lines);
    ASSERT_EQ(lines.GetSize(), 2);
    EXPECT_EQ(lines[0], String("first()"));
    EXPECT_EQ(lines[1], String("second()"));

    EXPECT_EQ(run->GetExecutionCount(IDOf("A")), 0);
    // Recorded once through each context, giving 2 in total, because both write to the same
    // property set.
    run->RecordExecution(IDOf("A"));
    inner->RecordExecution(IDOf("A"));
    EXPECT_EQ(run->GetExecutionCount(IDOf("A")), 2);
    // Clears the count of a single node, whereas ClearRuntimeState below empties the whole set.
    DlgContext::ResetExecutionCount(*run->GetInstanceProps(), IDOf("A"));
    EXPECT_EQ(run->GetExecutionCount(IDOf("A")), 0);
    run->RecordExecution(IDOf("A"));
    DlgManager::ClearRuntimeState();
    EXPECT_EQ(run->GetExecutionCount(IDOf("A")), 0) << "the default set was cleared";
    // The name is built from the instance id, so contexts of the same run, which share that id,
    // have the same idle group.
    EXPECT_EQ(run->GetIdleGroupName(), String((std::string("DlgContext") + std::to_string(run->GetInstanceID())).c_str()));
}

// Text (12) -> Chore (3) -> Chore (3), and a node visible only when a
// Chore lies downstream, in front of a chain with one and of one without.
TEST_F(DlgRunTest, EvaluationQueriesFindCollectAndLookDownstream)
{
    // G leads into the chain with Chores and H into the one without. Both get their visibility
    // condition further down, where type id n is bit n - 1 of the flags: for Chore, 3, that is 1
    // << 2, or 4.
    NodeSpec gate{"G", "A"};
    NodeSpec dead{"H", "Z"};
    Build({{"A", "B", 0, nullptr, nullptr, false, true, nullptr, 12},
           {"B", "C", 0, nullptr, nullptr, false, true, nullptr, 3},
           {"C", nullptr, 0, nullptr, nullptr, false, true, nullptr, 3},
           gate,
           dead,
           {"Z", nullptr, 0, nullptr, nullptr, false, true, nullptr, 12}});
    DlgManager* manager = DlgManager::Get();
    DlgNodeCriteria chores;
    chores.AddClassID(3);

    DlgObjIDAndDlg found;
    // No context is passed, so the manager provides for the run itself. The flag before the result
    // asks for executions to be counted, which only touches nodes passed before the match.
    ASSERT_TRUE(manager->EvaluateToNode(Ptr<DlgContext>(), mHandle, IDOf("A"), DlgObjID(), chores, true, found));
    EXPECT_EQ(found.mID, IDOf("B"));
    EXPECT_EQ(found.mDlg, mHandle);
    // Serves only to read and record counts. It is made after the query and still sees A's
    // execution, as the counts are in the shared default set.
    Ptr<DlgContext> reader(new DlgContext(mHandle, DlgContext::eLiveRun, nullptr, Handle<PropertySet>()));
    EXPECT_EQ(reader->GetExecutionCount(IDOf("A")), 1) << "counted on the way";
    EXPECT_EQ(reader->GetExecutionCount(IDOf("B")), 0) << "halted before it ran";
    EXPECT_FALSE(manager->EvaluateToNode(Ptr<DlgContext>(), mHandle, IDOf("Z"), DlgObjID(), chores, false, found));

    DCArray<DlgObjIDAndDlg> all;
    manager->CollectNodesOfType(Ptr<DlgContext>(), mHandle, IDOf("A"), DlgObjID(), chores, all);
    // Collecting goes on past the first match to the end of the chain and lists B and C in walk
    // order. A is of another kind and is left out.
    ASSERT_EQ(all.GetSize(), 2);
    EXPECT_EQ(all[0].mID, IDOf("B"));
    EXPECT_EQ(all[1].mID, IDOf("C"));
    EXPECT_EQ(reader->GetExecutionCount(IDOf("A")), 1) << "collecting counts nothing";

    // The last argument is compared with execution counts. B and C have not run, so 0 is met; once
    // both are recorded their counts are 1 and the same query fails.
    EXPECT_TRUE(manager->LeadsToUnplayedNode(reader, mHandle, IDOf("A"), DlgObjID(), chores, 0));
    reader->RecordExecution(IDOf("B"));
    reader->RecordExecution(IDOf("C"));
    EXPECT_FALSE(manager->LeadsToUnplayedNode(reader, mHandle, IDOf("A"), DlgObjID(), chores, 0));
    EXPECT_FALSE(manager->LeadsToUnplayedNode(reader, mHandle, IDOf("A"), DlgObjID(), chores, -1));
    // With the counts gone B and C are unplayed again, and the query gives its first answer.
    DlgManager::ClearRuntimeState();
    EXPECT_TRUE(manager->LeadsToUnplayedNode(reader, mHandle, IDOf("A"), DlgObjID(), chores, 0));

    // Downstream visibility: G leads to Chores, H only to a Text node.
    for (const char* name : {"G", "H"})
        mHandle->FindNode(IDOf(name))->mVisCond.mDownstreamVisCond.mNodeTypeFlags = Flags{1 << (3 - 1)};
    manager->SetNodeBeginCallback(DlgManager::kAllNodeTypes, String("begin"));
    // Both runs share one update, so their events are in the same frame and are counted by text,
    // not compared in order.
    Run("G");
    Run("H");
    manager->Update();
    ASSERT_EQ(gFrames.size(), 1u);
    std::map<std::string, int> begun;
    for (const std::string& event : gFrames[0])
        ++begun[event];
    EXPECT_EQ(begun["begin G"], 1);
    EXPECT_EQ(begun["begin H"], 0) << "nothing of its kind downstream";
    // Skipping H does not end its run: the walk goes on to Z, which begins once, and both dialogs
    // reach their end.
    EXPECT_EQ(begun["begin Z"], 1);
    EXPECT_EQ(begun["ended"], 2);
}

} // namespace
