/*
 * Carries input events through one process-wide queue to script functions and callbacks. Events
 * enter by QueueRawEvent or QueuePlatformEvent. Update then polls the devices, moves newly
 * activated mappers from the pending list to the active one, adds rollover events for the agent
 * under the cursor, and offers each queued event to the active mappers in list order. A mapper
 * compares the event with its mappings and calls its handler tables, or else the mapping's script
 * function, and then the mapping's callbacks.
 */
#include "platform/InputMapper.h"

#include "meta/Handle.h"
#include "meta/HandleObjectInfo.h"
#include "platform/GameWindow.h"
#include "platform/InputPC.h"
#include "platform/PlatformInputMapper.h"
#include "scene/Agent.h"

#include <algorithm>

namespace {

// The links live in the mappers themselves, so a mapper can be in one list at a time; its mList
// says which.
struct MapperList {
    InputMapper* mpHead = nullptr;
    InputMapper* mpTail = nullptr;
    int32_t mCount = 0;
};

struct InputState {
    DCArray<InputMapper::RawEvent> mQueue;
    MapperList mPending;
    MapperList mActive;
    WeakPtr<Agent> mRolloverAgent;
    bool mbGameInputEnabled = false;
};

InputState& State()
{
    static InputState sState;
    return sState;
}

// Grows by the larger of 10 and the capacity, as the queue and the mapping
// arrays do.
template <class T>
bool AddGrowingByBlocks(DCArray<T>& array, const T& value)
{
    // Starting empty, the capacity goes 0, 10, 20, 40, 80. When Reallocate fails the value is not
    // added.
    if (array.GetSize() == array.GetCapacity() && !array.Reallocate(array.GetCapacity() + std::max(10, array.GetCapacity())))
        return false;
    return array.Add(value);
}

void QueueEvent(int32_t code, int32_t type, float x, float y, Agent* agent, int32_t controller, InputMapper* target)
{
    InputMapper::RawEvent event;
    event.mKey = code;
    event.mType = type;
    event.mX = x;
    event.mY = y;
    event.mController = controller;
    // Without a target the filter stays empty, which DispatchEvent reads as an event for every
    // active mapper.
    if (target != nullptr)
        event.mIMAPFilter.Add(target);
    event.mpAgent = agent;
    AddGrowingByBlocks(State().mQueue, event);
}

Agent* LiveAgent(const WeakPtr<Agent>& agent)
{
    return agent.Get();
}

// The cursor position of device 0 in pixels and in the 0..1 coordinates,
// and the agent under it.
Agent* AgentUnderCursor(float& x, float& y)
{
    // GetCurrent is used without a null test, so a window must exist; Update checks hasWindow
    // before it calls this.
    const GameWindow::Point position = GameWindow::GetCurrent()->GetCursorPos(0);
    GameWindow::ScreenToNormalized(position.mX, position.mY, x, y);
    return GameWindow::GetAgentAtScreenPos(position.mX, position.mY, 1);
}

} // namespace

// ---- Lists -----------------------------------------------------------------

void InputMapper::Unlink()
{
    if (mList == eListNone)
        return;
    // A missing neighbour means the mapper is at that end, so the list's head or tail moves
    // instead: taking A from A, B makes B the head.
    MapperList& list = mList == eListPending ? State().mPending : State().mActive;
    (mpPrev != nullptr ? mpPrev->mpNext : list.mpHead) = mpNext;
    (mpNext != nullptr ? mpNext->mpPrev : list.mpTail) = mpPrev;
    --list.mCount;
    mpPrev = mpNext = nullptr;
    mList = eListNone;
}

// The mapper must be in no list here, as its links are overwritten; Update calls Unlink first for
// that reason.
void InputMapper::LinkAtEnd(ListKind kind)
{
    MapperList& list = kind == eListPending ? State().mPending : State().mActive;
    mpPrev = list.mpTail;
    mpNext = nullptr;
    (list.mpTail != nullptr ? list.mpTail->mpNext : list.mpHead) = this;
    list.mpTail = this;
    ++list.mCount;
    mList = kind;
}

// ---- Queue -----------------------------------------------------------------

InputMapper::ScriptHooks& InputMapper::GetScriptHooks()
{
    static ScriptHooks sHooks;
    return sHooks;
}

void InputMapper::QueueRawEvent(int32_t code, int32_t type, float x, float y, Agent* agent, int32_t controller,
                                InputMapper* target)
{
    if (!State().mbGameInputEnabled)
        return;
    QueueEvent(code, type, x, y, agent, controller, target);
}

void InputMapper::QueuePlatformEvent(int32_t platformCode, int32_t type, float x, float y, Agent* agent,
                                     int32_t controller, InputMapper* target)
{
    Ptr<PlatformInputMapper> table = PlatformInputMapper::Get();
    if (!table)
        return;
    // The walk does not stop at a match: a platform code listed in two mappings queues two events,
    // in table order.
    for (const PlatformInputMapper::EventMapping& mapping : table->mEventMappings) {
        if (mapping.mPlatformInputCode == platformCode)
            QueueRawEvent(mapping.mInputCode, type, x, y, agent, controller, target);
    }
}

void InputMapper::SetGameInputEnabled(bool enabled)
{
    State().mbGameInputEnabled = enabled;
}

bool InputMapper::IsGameInputEnabled()
{
    return State().mbGameInputEnabled;
}

const DCArray<InputMapper::RawEvent>& InputMapper::RawEventQueue()
{
    return State().mQueue;
}

// ---- The frame ---------------------------------------------------------------

namespace {
void (*spCursorUpdate)() = nullptr;
} // namespace

void InputMapper::SetCursorUpdate(void (*update)())
{
    spCursorUpdate = update;
}

// Queues no End for the agent. If it is still under the cursor at the next rollover check, it gets
// a fresh Begin.
void InputMapper::ResetRolloverAgent()
{
    State().mRolloverAgent = nullptr;
}

void InputMapper::Update()
{
    if (spCursorUpdate != nullptr)
        spCursorUpdate();
    InputState& state = State();
    InputPC::PollDevices();

    // With game input off, the events are discarded, while pending mappers stay pending until a
    // later Update with input on.
    if (!state.mbGameInputEnabled) {
        state.mQueue.ClearElements();
        return;
    }

    const bool hasWindow = GameWindow::GetCurrent() != nullptr;
    // Done before dispatch, so a mapper that a handler activates waits for the next Update. Taking
    // the head each time keeps the order of activation.
    while (InputMapper* mapper = state.mPending.mpHead) {
        mapper->Unlink();
        mapper->LinkAtEnd(eListActive);
        if (hasWindow) {
            // A mapper that joins late missed the agent's Begin, so it gets one addressed to it
            // alone. If the cursor has just gone from agent A to B, it receives Begin A, End A,
            // Begin B, and its pairs match.
            if (Agent* agent = LiveAgent(state.mRolloverAgent)) {
                float x = 0.0f;
                float y = 0.0f;
                AgentUnderCursor(x, y);
                QueueEvent(eInputCode_MouseRollover, eInputEvent_Begin, x, y, agent, -1, mapper);
            }
        }
    }

    if (hasWindow) {
        float x = 0.0f;
        float y = 0.0f;
        Agent* found = AgentUnderCursor(x, y);
        Agent* current = LiveAgent(state.mRolloverAgent);
        // The old agent's End is queued before the new one's Begin. An agent that no longer exists
        // gives a null current and gets no End.
        if (found != nullptr && found != current) {
            if (current != nullptr)
                QueueEvent(eInputCode_MouseRollover, eInputEvent_End, x, y, current, -1, nullptr);
            state.mRolloverAgent = found;
            QueueEvent(eInputCode_MouseRollover, eInputEvent_Begin, x, y, found, -1, nullptr);
        } else if (found == nullptr && current != nullptr) {
            QueueEvent(eInputCode_MouseRollover, eInputEvent_End, x, y, current, -1, nullptr);
            state.mRolloverAgent = nullptr;
        }
    }

    // The size is read again on each pass, so events queued by handlers are dispatched in this
    // same Update. A handler must not answer every event with a new one, or the loop does not end.
    for (int i = 0; i < state.mQueue.GetSize(); ++i) {
        // A copy: handlers may queue events, which can move the queue.
        const RawEvent event = state.mQueue[i];
        for (InputMapper* mapper = state.mActive.mpHead; mapper != nullptr;) {
            mapper->DispatchEvent(event);
            // A mapper that a handler deactivated has left the list; the walk
            // ends with it.
            mapper = mapper->mpNext;
        }
    }
    state.mQueue.ClearElements();
}

void InputMapper::DeactivateAll()
{
    // The loop ends because SetActive(false) unlinks the head. That needs mbActive to be true for
    // every listed mapper, since SetActive returns early when nothing changes.
    while (InputMapper* mapper = State().mActive.mpHead)
        mapper->SetActive(false);
    while (InputMapper* mapper = State().mPending.mpHead)
        mapper->SetActive(false);
}

void InputMapper::DeactivateAllActive()
{
    while (InputMapper* mapper = State().mActive.mpHead)
        mapper->SetActive(false);
}

void InputMapper::ReleaseAllHandlers()
{
    ScriptHooks& hooks = GetScriptHooks();
    for (MapperList* list : {&State().mActive, &State().mPending}) {
        for (InputMapper* mapper = list->mpHead; mapper != nullptr; mapper = mapper->mpNext) {
            for (int32_t ref : mapper->mHandlers) {
                if (ref != -1 && hooks.mpReleaseRef != nullptr)
                    hooks.mpReleaseRef(ref);
            }
            mapper->mHandlers.clear();
        }
    }
}

DCArray<InputMapper*> InputMapper::GetActiveMappers()
{
    DCArray<InputMapper*> mappers;
    for (InputMapper* mapper = State().mActive.mpHead; mapper != nullptr; mapper = mapper->mpNext)
        mappers.Add(mapper);
    return mappers;
}

// ---- One mapper ----------------------------------------------------------------

InputMapper::~InputMapper()
{
    // Leaves the list first, which would otherwise point to freed memory. SetActive returns at
    // once for an inactive mapper, so the refs get their own release.
    SetActive(false);
    ReleaseAllMappingRefs();
}

void InputMapper::ReleaseMappingRef(EventMapping& mapping)
{
    if (mapping.mScriptRef != 0 && GetScriptHooks().mpReleaseRef != nullptr)
        GetScriptHooks().mpReleaseRef(mapping.mScriptRef);
    mapping.mScriptRef = 0;
}

void InputMapper::ReleaseAllMappingRefs()
{
    for (EventMapping& mapping : mMappedEvents)
        ReleaseMappingRef(mapping);
}

void InputMapper::SetActive(bool active)
{
    // Repeated calls must not reach the lock count below, which rises by one on activation and
    // falls by one on deactivation.
    if (active == mbActive)
        return;
    // Refs are dropped on either change, so a mapping's function is looked up again by name at its
    // next use.
    ReleaseAllMappingRefs();
    mbActive = active;
    if (active) {
        if (mpHandleObjectInfo != nullptr)
            mpHandleObjectInfo->ModifyLockCount(1);
        if (mList == eListActive)
            Unlink();
        if (mList != eListPending)
            LinkAtEnd(eListPending);
    } else {
        mHandlers.clear();
        if (mpHandleObjectInfo != nullptr)
            mpHandleObjectInfo->ModifyLockCount(-1);
        Unlink();
    }
}

void InputMapper::AddHandler(int32_t tableRef)
{
    mHandlers.insert(tableRef);
    // Adding the same ref twice counts once. The first handler activates the mapper, and in
    // RemoveHandler the last one to go deactivates it.
    if (mHandlers.size() == 1)
        SetActive(true);
}

void InputMapper::RemoveHandler(int32_t tableRef)
{
    if (mHandlers.erase(tableRef) != 0 && mHandlers.empty())
        SetActive(false);
}

bool InputMapper::AddMapping(const EventMapping& mapping)
{
    AddGrowingByBlocks(mMappedEvents, mapping);
    return true;
}

bool InputMapper::AddEvent(int32_t inputCode, int32_t event, const String& function, int32_t controllerOverride)
{
    EventMapping mapping;
    mapping.mInputCode = inputCode;
    mapping.mEvent = event;
    mapping.mScriptFunction = function;
    mapping.mControllerIndexOverride = controllerOverride;
    return AddMapping(mapping);
}

bool InputMapper::AddEventCallback(int32_t inputCode, int32_t event, const EventCallback& callback,
                                   int32_t controllerOverride)
{
    EventMapping mapping;
    mapping.mInputCode = inputCode;
    mapping.mEvent = event;
    mapping.mControllerIndexOverride = controllerOverride;
    mapping.mCallbacks.push_back(callback);
    return AddMapping(mapping);
}

bool InputMapper::DeleteEvent(int32_t index)
{
    const int32_t size = mMappedEvents.GetSize();
    if (size == 0 || index < 0)
        return false;
    // The ref is released while the mapping still exists. An index past the end is clamped for
    // this: with 3 mappings, index 7 releases the ref of mapping 2.
    ReleaseMappingRef(mMappedEvents[std::min(index, size - 1)]);
    mMappedEvents.RemoveElement(index);
    return true;
}

void InputMapper::Clear()
{
    ReleaseAllMappingRefs();
    mMappedEvents.ClearElements();
}

bool InputMapper::SetInput(int32_t index, int32_t code)
{
    if (!IsValidIndex(index))
        return false;
    mMappedEvents[index].mInputCode = code;
    return true;
}

bool InputMapper::SetEvent(int32_t index, int32_t kind)
{
    if (!IsValidIndex(index))
        return false;
    mMappedEvents[index].mEvent = kind;
    return true;
}

bool InputMapper::SetControllerOverride(int32_t index, int32_t controller)
{
    if (!IsValidIndex(index))
        return false;
    mMappedEvents[index].mControllerIndexOverride = controller;
    return true;
}

bool InputMapper::SetCallback(int32_t index, const String& function)
{
    if (!IsValidIndex(index))
        return false;
    const size_t cut = function.find('(');
    EventMapping& mapping = mMappedEvents[index];
    // The ref belongs to the old function; without it DispatchEvent looks up the new name. That
    // name is stored up to its first bracket: "OnUse(1)" becomes "OnUse".
    ReleaseMappingRef(mapping);
    mapping.mScriptFunction = function;
    if (cut != String::npos)
        mapping.mScriptFunction.erase(cut);
    return true;
}

bool InputMapper::AddCallback(int32_t index, const EventCallback& callback)
{
    if (!IsValidIndex(index))
        return false;
    mMappedEvents[index].mCallbacks.push_back(callback);
    return true;
}

void InputMapper::DispatchEvent(const RawEvent& event)
{
    if (!mbActive)
        return;
    const int32_t filterSize = event.mIMAPFilter.GetSize();
    if (filterSize > 0) {
        const InputMapper* const* first = event.mIMAPFilter.GetData();
        if (std::find(first, first + filterSize, this) == first + filterSize)
            return;
    }
    // Handlers must not unload the mapper while it is served.
    HandleLock<InputMapper> keep(mpHandleObjectInfo);
    ScriptHooks& hooks = GetScriptHooks();
    Agent* agent = LiveAgent(event.mpAgent);
    for (int i = 0; i < mMappedEvents.GetSize(); ++i) {
        // Code and type must both match, and the walk goes on after a match, so several mappings
        // can answer one event.
        if (mMappedEvents[i].mInputCode != event.mKey || mMappedEvents[i].mEvent != event.mType)
            continue;
        String name = mMappedEvents[i].mScriptFunction;
        if (agent != nullptr) {
            const size_t at = name.find("<AGENT>");
            // Just the first "<AGENT>", 7 characters long, is replaced: with an agent named Door,
            // "Use<AGENT>" becomes "UseDoor". Without a live agent the placeholder stays.
            if (at != String::npos)
                name.replace(at, 7, agent->GetName());
        }
        EventTable table;
        table.mCode = mMappedEvents[i].mInputCode;
        table.mType = mMappedEvents[i].mEvent;
        table.mX = event.mX;
        table.mY = event.mY;
        // An override of -1 means none. With an override of 2, an event from controller 0 reaches
        // the script as controller 2.
        table.mController = mMappedEvents[i].mControllerIndexOverride != -1 ? mMappedEvents[i].mControllerIndexOverride
                                                                            : event.mController;
        table.mpAgent = agent;
        // The ref is kept after the first lookup; a lookup that gives 0 is tried again at the next
        // matching event. Handler tables take precedence and need no ref.
        if (mHandlers.empty() && mMappedEvents[i].mScriptRef == 0 && hooks.mpRefFunctionByName != nullptr)
            mMappedEvents[i].mScriptRef = hooks.mpRefFunctionByName(name);
        if (!mHandlers.empty()) {
            // A copy: a handler may add or remove handlers.
            const Set<int32_t> handlers = mHandlers;
            for (int32_t ref : handlers) {
                if (ref != -1 && hooks.mpCallHandlerTable != nullptr)
                    hooks.mpCallHandlerTable(ref, name, table);
            }
        } else if (mMappedEvents[i].mScriptRef != 0 && hooks.mpCallFunction != nullptr) {
            hooks.mpCallFunction(mMappedEvents[i].mScriptRef, table);
        }
        // The script just called may have deleted mappings, so the index is tested again.
        // Callbacks get the raw event, with the event's own controller and not the override.
        if (i < mMappedEvents.GetSize()) {
            // A copy: a callback may change the mappings.
            const List<EventCallback> callbacks = mMappedEvents[i].mCallbacks;
            for (const EventCallback& callback : callbacks)
                callback(event);
        }
    }
}
