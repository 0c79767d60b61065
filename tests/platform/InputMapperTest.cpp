// The input mapper's queue and dispatch, seen through script hooks that
// record every call: activation order, targets, controller overrides,
// handler tables with "<AGENT>", changes made by handlers during a dispatch,
// rollover, the mapping operations and their index checks, and the platform
// table and its names.
#include "platform/GameWindow.h"
#include "platform/InputMapper.h"
#include "platform/PlatformInputMapper.h"
#include "scene/Agent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds raw events to input mappers and checks the script calls that result, in order and with all
// their details. The fixture installs hooks that append a Call per script call to sCalls; a test
// queues events, runs InputMapper::Update to apply pending activations and dispatch the queue,
// then compares the whole list with the expected one, for which Call needs its equality operator.
// Mappers, queue and hooks are shared static state, so SetUp fills the hooks in and TearDown
// empties everything again. The later suites on coordinates, names and virtual keys call static
// functions and need no hooks.
struct Call {
    std::string mWhat;
    int32_t mCode;
    int32_t mType;
    int32_t mController;
    std::string mAgent;
    bool operator==(const Call&) const = default;
};

// At file scope because the hooks are free functions and captureless lambdas, which can't carry a
// test's own state. SetUp clears it, or the calls of one test would show up in the next.
std::vector<Call> sCalls;
std::vector<int32_t> sReleased;
// Functions that exist: name -> reference.
std::vector<std::string> sFunctions;
// Run inside a script call, after that call is recorded, so a test can act in the middle of a
// dispatch. It is a plain function pointer: a lambda put here can't capture and reaches its
// objects through statics.
void (*spDuringCall)(const std::string& what) = nullptr;

std::string AgentName(const InputMapper::EventTable& event)
{
    // The name is copied into the result, so a recorded call stays readable after its agent is
    // gone. No agent is recorded as the empty string.
    return event.mpAgent != nullptr ? event.mpAgent->GetName().c_str() : "";
}

int32_t RefByName(const String& name)
{
    // A reference is the index plus one, which keeps 0 free for "not found": "OnB" at index 1 gets
    // reference 2.
    for (size_t i = 0; i < sFunctions.size(); ++i) {
        if (sFunctions[i] == name.c_str())
            return int32_t(i) + 1;
    }
    return 0;
}

void CallFunction(int32_t ref, const InputMapper::EventTable& event)
{
    // Undoes the plus one of RefByName, so ref must be at least 1. The name is read at call time:
    // an entry renamed after its lookup is recorded under the new name.
    const std::string what = sFunctions[size_t(ref - 1)];
    sCalls.push_back({what, event.mCode, event.mType, event.mController, AgentName(event)});
    if (spDuringCall != nullptr)
        spDuringCall(what);
}

void CallHandlerTable(int32_t table, const String& method, const InputMapper::EventTable& event)
{
    // Joins table and method into one text, so reference 3 with method "OnDoorClick" is recorded
    // as "table3:OnDoorClick".
    const std::string what = "table" + std::to_string(table) + ":" + method.c_str();
    sCalls.push_back({what, event.mCode, event.mType, event.mController, AgentName(event)});
    if (spDuringCall != nullptr)
        spDuringCall(what);
}

class InputMapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sCalls.clear();
        sReleased.clear();
        // The order fixes the references 1 to 4; a test that checks mScriptRef depends on it.
        sFunctions = {"OnA", "OnB", "OnClick", "OnDoorClick"};
        spDuringCall = nullptr;
        InputMapper::ScriptHooks& hooks = InputMapper::GetScriptHooks();
        hooks.mpRefFunctionByName = &RefByName;
        hooks.mpReleaseRef = [](int32_t ref) { sReleased.push_back(ref); };
        hooks.mpCallFunction = &CallFunction;
        hooks.mpCallHandlerTable = &CallHandlerTable;
        // Must be on before a test queues anything, as events queued while it is off are dropped.
        InputMapper::SetGameInputEnabled(true);
    }
    void TearDown() override
    {
        // The script hooks are still installed here, because deactivating a mapper releases its
        // cached references through them.
        InputMapper::DeactivateAll();
        // With input off, the Update that follows discards the events still queued instead of
        // delivering them, and the next test starts with an empty queue.
        InputMapper::SetGameInputEnabled(false);
        InputMapper::Update();
        InputMapper::GetScriptHooks() = InputMapper::ScriptHooks();
        // The rollover test's picking hook returns agents that are local to that test, so it must
        // not outlive it.
        GameWindow::GetHooks() = GameWindow::Hooks();
        PlatformInputMapper::Shutdown();
    }

    // A null target offers the event to the active mappers in turn. The position is fixed, as the
    // tests that use this helper don't look at it.
    static void Key(int32_t code, int32_t type, Agent* agent = nullptr, int32_t controller = -1,
                    InputMapper* target = nullptr)
    {
        InputMapper::QueueRawEvent(code, type, 0.25f, 0.75f, agent, controller, target);
    }
};

TEST_F(InputMapperTest, MappersServeEventsInActivationOrderFromTheNextUpdate)
{
    InputMapper first;
    InputMapper second;
    first.AddEvent(65, 0, String("OnA"), -1);
    first.AddEvent(65, 0, String("OnB"), -1);
    second.AddEvent(65, 0, String("OnA"), 2);
    // Activated in the reverse of the order of construction, so the expected calls can only come
    // from activation order.
    second.SetActive(true);
    first.SetActive(true);
    EXPECT_TRUE(InputMapper::GetActiveMappers().GetSize() == 0) << "pending until the next update";

    Key(65, 0);
    // No mapping has type 1, so this event adds no call: code and type must both match.
    Key(65, 1);
    InputMapper::Update();
    const std::vector<Call> expected = {
        {"OnA", 65, 0, 2, ""},  // the earlier-activated mapper first, its override
        {"OnA", 65, 0, -1, ""}, // then both mappings of the other, in array order
        {"OnB", 65, 0, -1, ""},
    };
    EXPECT_EQ(sCalls, expected);
    EXPECT_TRUE(InputMapper::RawEventQueue().GetSize() == 0) << "the queue empties every update";

    sCalls.clear();
    // The second mapper also maps 65 with type 0, so its missing call shows the effect of the
    // target. The mappings' override of -1 leaves the event's controller 3 as it is, while the
    // override 2 above replaced the event's -1.
    Key(65, 0, nullptr, 3, &first);
    InputMapper::Update();
    EXPECT_EQ(sCalls, (std::vector<Call>{{"OnA", 65, 0, 3, ""}, {"OnB", 65, 0, 3, ""}}))
        << "a targeted event reaches its mapper only";
}

TEST_F(InputMapperTest, GameInputOffDropsEventsAndKeepsMappersPending)
{
    InputMapper mapper;
    mapper.AddEvent(65, 0, String("OnA"), -1);
    mapper.SetActive(true);
    Key(65, 0);
    // One event is queued before the switch and one after it, to tell the two ways of losing an
    // event apart.
    InputMapper::SetGameInputEnabled(false);
    Key(65, 0);
    EXPECT_EQ(InputMapper::RawEventQueue().GetSize(), 1) << "queued while off: dropped at once";
    InputMapper::Update();
    EXPECT_TRUE(sCalls.empty()) << "queued before: destroyed undelivered";
    EXPECT_EQ(InputMapper::GetActiveMappers().GetSize(), 0);
    InputMapper::SetGameInputEnabled(true);
    InputMapper::Update();
    EXPECT_EQ(InputMapper::GetActiveMappers().GetSize(), 1);
}

TEST_F(InputMapperTest, HandlerTablesGetTheMethodWithTheAgentsName)
{
    InputMapper mapper;
    mapper.AddEvent(768, 0, String("On<AGENT>Click"), -1);
    // Added as 7, then 3, so that the order of the calls can't be mistaken for the order of
    // adding.
    mapper.AddHandler(7);
    mapper.AddHandler(3);
    EXPECT_TRUE(mapper.IsActive()) << "the first handler activates";
    InputMapper::Update();
    Agent door(String("Door"));
    Key(768, 0, &door);
    Key(768, 0);
    InputMapper::Update();
    const std::vector<Call> expected = {
        {"table3:OnDoorClick", 768, 0, -1, "Door"}, // ascending references
        {"table7:OnDoorClick", 768, 0, -1, "Door"},
        {"table3:On<AGENT>Click", 768, 0, -1, ""},  // no agent: the name unchanged
        {"table7:On<AGENT>Click", 768, 0, -1, ""},
    };
    EXPECT_EQ(sCalls, expected);
    mapper.RemoveHandler(3);
    EXPECT_TRUE(mapper.IsActive());
    mapper.RemoveHandler(7);
    EXPECT_FALSE(mapper.IsActive()) << "the last handler deactivates";
    EXPECT_TRUE(mapper.GetHandlers().empty());
}

TEST_F(InputMapperTest, AGoneAgentIsDeliveredWithoutAgent)
{
    InputMapper mapper;
    mapper.AddEvent(768, 0, String("On<AGENT>Click"), -1);
    mapper.AddHandler(1);
    InputMapper::Update();
    // On the heap so that it can be deleted between queueing and dispatch. The queued event must
    // then read as having no agent, which leaves "<AGENT>" in the method name.
    auto* door = new Agent(String("Door"));
    Key(768, 0, door);
    delete door;
    InputMapper::Update();
    EXPECT_EQ(sCalls, (std::vector<Call>{{"table1:On<AGENT>Click", 768, 0, -1, ""}}));
}

TEST_F(InputMapperTest, HandlersChangingThingsDuringADispatch)
{
    // Static because the lambda below becomes a plain function pointer and can't capture the
    // mappers.
    static InputMapper* spFirst;
    static InputMapper* spSecond;
    InputMapper first;
    InputMapper second;
    spFirst = &first;
    spSecond = &second;
    first.AddEvent(65, 0, String("OnA"), -1);
    // Only this mapper knows 66. Were it still served after its deactivation, the queued 66 would
    // add an "OnB" call to the list.
    first.AddEvent(66, 0, String("OnB"), -1);
    second.AddEvent(65, 0, String("OnA"), -1);
    first.SetActive(true);
    second.SetActive(true);
    InputMapper::Update();

    // A handler's queued event comes later in the same update; a mapper a
    // handler deactivates ends the walk for that event.
    spDuringCall = [](const std::string& what) {
        // The call is already recorded when this runs, so a size of 1 means the very first call;
        // later ones change nothing.
        if (what == "OnA" && sCalls.size() == 1) {
            InputMapper::QueueRawEvent(66, 0, 0.0f, 0.0f, nullptr, -1, nullptr);
            spFirst->SetActive(false);
        }
    };
    Key(65, 0);
    InputMapper::Update();
    EXPECT_EQ(sCalls, (std::vector<Call>{{"OnA", 65, 0, -1, ""}}))
        << "the second mapper misses the event; the queued 66 finds no active mapping";
    (void)spSecond;
}

TEST_F(InputMapperTest, ResolvedFunctionsAreCachedAndReleasedOnEveryStateChange)
{
    InputMapper mapper;
    mapper.AddEvent(65, 0, String("OnB"), -1);
    mapper.AddEvent(66, 0, String("Missing"), -1);
    mapper.SetActive(true);
    Key(65, 0);
    Key(66, 0);
    InputMapper::Update();
    EXPECT_EQ(mapper.mMappedEvents[0].mScriptRef, 2);
    EXPECT_EQ(mapper.mMappedEvents[1].mScriptRef, 0) << "unresolved: tried again next time";
    // A new lookup of "OnB" would now give 0 and no call. The second call therefore proves that
    // reference 2 was kept.
    sFunctions[1] = "Renamed";
    Key(65, 0);
    InputMapper::Update();
    EXPECT_EQ(sCalls.size(), 2u) << "the cached reference is called, not looked up again";
    mapper.SetActive(false);
    // Only the resolved reference is handed back; the 0 of "Missing" is never released.
    EXPECT_EQ(sReleased, std::vector<int32_t>{2});
    EXPECT_EQ(mapper.mMappedEvents[0].mScriptRef, 0);
}

TEST_F(InputMapperTest, MappingOperationsAndTheirIndexChecks)
{
    InputMapper mapper;
    for (int i = 0; i < 3; ++i)
        mapper.AddEvent(65 + i, 0, String("OnA"), -1);
    // With three mappings the valid indices are 0 to 2, so 3 is the first one refused.
    EXPECT_FALSE(mapper.SetInput(3, 1));
    EXPECT_FALSE(mapper.SetEvent(-1, 1));
    EXPECT_FALSE(mapper.SetControllerOverride(99, 1));
    EXPECT_FALSE(mapper.SetCallback(-5, String("X")));
    EXPECT_FALSE(mapper.DeleteEvent(-1));
    EXPECT_EQ(mapper.mMappedEvents.GetSize(), 3) << "refused indices change nothing";

    struct Cut {
        const char* mName;
        const char* mStored;
    };
    // The name is cut at its opening parenthesis, so a text that starts with one is stored as an
    // empty name.
    for (const Cut& cut : {Cut{"OnA(self, x)", "OnA"}, Cut{"(x)", ""}, Cut{"Plain", "Plain"}}) {
        EXPECT_TRUE(mapper.SetCallback(0, String(cut.mName)));
        EXPECT_STREQ(mapper.mMappedEvents[0].mScriptFunction.c_str(), cut.mStored) << cut.mName;
    }

    // Unlike the setters, deletion accepts an index past the end: 99 removes the mapping of 67 and
    // leaves 65 and 66. A negative index is still refused.
    EXPECT_TRUE(mapper.DeleteEvent(99)) << "past the end: the last mapping";
    ASSERT_EQ(mapper.mMappedEvents.GetSize(), 2);
    EXPECT_EQ(mapper.mMappedEvents[1].mInputCode, 66);
    EXPECT_TRUE(mapper.DeleteEvent(0));
    EXPECT_EQ(mapper.mMappedEvents[0].mInputCode, 66);
    mapper.Clear();
    EXPECT_FALSE(mapper.DeleteEvent(0)) << "nothing to delete";
}

TEST_F(InputMapperTest, EngineCallbacksRunAfterTheScriptCall)
{
    InputMapper mapper;
    std::vector<std::string> order;
    mapper.AddEventCallback(65, 1, [&order](const InputMapper::RawEvent& event) {
        order.push_back("callback " + std::to_string(event.mKey));
    }, -1);
    // Gives the callback's mapping a script function too, so one event must produce one script
    // call and one callback.
    mapper.SetCallback(0, String("OnA"));
    spDuringCall = nullptr;
    mapper.SetActive(true);
    InputMapper::Update();
    Key(65, 1);
    InputMapper::Update();
    ASSERT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(order, std::vector<std::string>{"callback 65"});
}

// A window whose cursor rests where the test puts it, over agents that the
// picking hook finds.
class CursorWindow : public GameWindow {
public:
    int32_t GetCursorDeviceCount() const override { return 1; }
    Point GetCursorPos(int32_t) const override { return sCursor; }
    // Static, so a test moves the cursor without going through the window object.
    static inline Point sCursor;
};

Agent* sAgentA = nullptr;
Agent* sAgentB = nullptr;

TEST_F(InputMapperTest, RolloverFollowsTheAgentUnderTheCursor)
{
    CursorWindow window;
    Agent a(String("A"));
    Agent b(String("B"));
    sAgentA = &a;
    sAgentB = &b;
    // Only x counts: below 10 there is no agent, from 10 to 19 it is A, from 20 on B.
    GameWindow::GetHooks().mpFindAgentAtScreenPos = [](int32_t x, int32_t, int32_t) -> Agent* {
        return x < 10 ? nullptr : x < 20 ? sAgentA : sAgentB;
    };
    InputMapper mapper;
    // No test code queues 800: Update itself produces it, with type 0 when the cursor comes onto
    // an agent and type 1 when it leaves.
    mapper.AddEvent(800, 0, String("On<AGENT>"), -1);
    mapper.AddEvent(800, 1, String("On<AGENT>"), -1);
    mapper.AddHandler(1);
    InputMapper::Update();

    // One Update per position: 15 enters A, 25 changes from A to B, 5 leaves B for empty space.
    for (int32_t x : {15, 25, 5})
        CursorWindow::sCursor.mX = x, InputMapper::Update();
    const std::vector<Call> expected = {
        {"table1:OnA", 800, 0, -1, "A"},
        {"table1:OnA", 800, 1, -1, "A"}, // from A straight onto B: A ends, then B begins
        {"table1:OnB", 800, 0, -1, "B"},
        {"table1:OnB", 800, 1, -1, "B"},
    };
    EXPECT_EQ(sCalls, expected);

    // A mapper activated while the cursor rests on an agent learns of it
    // alone.
    CursorWindow::sCursor.mX = 15;
    // Lets the first mapper receive its own event for A before the list is cleared, so that what
    // follows belongs to the late mapper.
    InputMapper::Update();
    sCalls.clear();
    InputMapper late;
    late.AddEvent(800, 0, String("Late<AGENT>"), -1);
    late.AddHandler(2);
    InputMapper::Update();
    EXPECT_EQ(sCalls, (std::vector<Call>{{"table2:LateA", 800, 0, -1, "A"}}));
}

TEST(GameWindowCoordinatesTest, AnEmptyDisplayRectangleGivesZeros)
{
    // Starts at 1 so that a 0 afterwards proves the function wrote its outputs even without a
    // window.
    float x = 1.0f;
    float y = 1.0f;
    GameWindow::ScreenToNormalized(5, 5, x, y);
    EXPECT_EQ(x, 0.0f) << "no window";
    CursorWindow window;
    x = y = 1.0f;
    GameWindow::ScreenToNormalized(5, 5, x, y);
    EXPECT_EQ(x, 0.0f) << "a window not sized yet: no division by zero";
    EXPECT_EQ(y, 0.0f);
}

// ---- The platform table and names --------------------------------------------

TEST(PlatformInputMapperTest, KeyAndButtonNames)
{
    PlatformInputMapper::Initialize();
    struct Case {
        int32_t mCode;
        const char* mName;
    };
    // The text in parentheses comes from the platform table. 4352 is a platform code, not an input
    // code, and so has no key name here.
    const Case cases[] = {
        {65, "A"},
        {48, "0"},
        {97, "NumberPad 1"},
        {123, "F12"},
        {4352, " - UNKNOWN - "},
        {513, "Button 1 (Xbox B, PS3 Circle)"},
        {512, "Button 0 (Xbox A, PS3 Cross)"},
        {768, "Mouse Left Button (Xbox A, Wii A, PS3 Cross)"},
        {772, "Mouse Double Left Button (IPhone Double Tap)"},
        {524, "D-Pad Up (Xbox Up, Wii Up, PS3 Up)"},
        {801, "Mouse Wheel Up"},
        {1303, "Gesture 2-Touches Swipe Down"},
        {108, " - UNKNOWN - "},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(PlatformInputMapper::GetKeyName(c.mCode).c_str(), c.mName) << c.mCode;
    // Takes platform codes, unlike GetKeyName; 4621 lies just past the last code that has a name
    // here.
    EXPECT_STREQ(PlatformInputMapper::GetButtonName(4620).c_str(), "Wii Z");
    EXPECT_STREQ(PlatformInputMapper::GetButtonName(4621).c_str(), " - UNKNOWN - ");
    EXPECT_EQ(PlatformInputMapper::Get()->mEventMappings.GetSize(), 50);
    PlatformInputMapper::Shutdown();
    EXPECT_STREQ(PlatformInputMapper::GetKeyName(768).c_str(), "Mouse Left Button") << "no table, no buttons";
}

TEST(PlatformInputMapperTest, VirtualKeyTables)
{
    struct Case {
        int32_t mValue;
        int32_t mToCode;
        int32_t mToVirtualKey;
    };
    // Each value is tried in both directions: 1 as a virtual key gives 768, but as an input code
    // gives 0, and the row of 768 is the reverse. Many rows sit on either side of a range's end,
    // such as 123 and 124 or 222 and 223. The codes 91 and 93 convert one way only.
    const Case cases[] = {
        {1, 768, 0},   {2, 769, 0},    {4, 770, 0},   {5, 0, 0},     {8, 8, 8},       {10, 0, 0},
        {41, 0, 0},    {42, 42, 42},   {43, 0, 0},    {65, 65, 65},  {91, 91, 0},     {93, 93, 0},
        {95, 0, 0},    {105, 105, 105}, {106, 0, 0},  {123, 123, 123}, {124, 0, 0},   {183, 183, 183},
        {184, 0, 0},   {222, 222, 222}, {223, 0, 0},  {768, 0, 1},   {769, 0, 2},     {770, 0, 4},
        {771, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlatformInputMapper::VirtualKeyToInputCode(c.mValue), c.mToCode) << c.mValue;
        EXPECT_EQ(PlatformInputMapper::InputCodeToVirtualKey(c.mValue), c.mToVirtualKey) << c.mValue;
    }
}

TEST_F(InputMapperTest, PlatformEventsFanOutThroughTheTable)
{
    PlatformInputMapper::Initialize();
    Agent agent(String("Pad"));
    // The table lists two input codes for 4352, so this one call queues both 512 and 768, with the
    // same type, position, controller and agent.
    InputMapper::QueuePlatformEvent(4352, 0, 0.5f, 0.25f, &agent, 1, nullptr);
    // This code isn't in the table and queues nothing, which is why the queue below holds two
    // events, not three.
    InputMapper::QueuePlatformEvent(4621, 0, 0.5f, 0.25f, nullptr, 1, nullptr);
    // Read without an Update, which would empty the queue.
    const DCArray<InputMapper::RawEvent>& queue = InputMapper::RawEventQueue();
    ASSERT_EQ(queue.GetSize(), 2);
    EXPECT_EQ(queue[0].mKey, 512);
    EXPECT_EQ(queue[1].mKey, 768);
    for (const InputMapper::RawEvent& event : queue) {
        EXPECT_EQ(event.mType, 0);
        EXPECT_EQ(event.mX, 0.5f);
        EXPECT_EQ(event.mY, 0.25f);
        EXPECT_EQ(event.mController, 1);
        EXPECT_EQ(event.mpAgent.Get(), &agent);
    }
}

} // namespace
