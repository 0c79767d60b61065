// InputMapper: the resource ("imap") that maps input events to script
// functions, and the one global queue of raw input events that producers (the
// window modes, the pads, scripts) fill during a frame and Update dispatches
// once per frame to every active mapper in activation order.
//
// The script calls go through ScriptHooks, which the script host fills in; a
// null hook calls nothing. Main thread only.
#pragma once

#include "core/DArray.h"
#include "core/DCArray.h"
#include "core/List.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"

#include <cstdint>
#include <functional>

class Agent;
class HandleObjectInfo;

// Input codes that the engine itself produces.
enum InputCode : int32_t {
    eInputCode_None = 0,
    eInputCode_MouseLeftButton = 768,
    eInputCode_MouseRightButton = 769,
    eInputCode_MouseMiddleButton = 770,
    eInputCode_MouseXButton = 771,
    eInputCode_MouseDoubleLeftButton = 772,
    eInputCode_MouseMove = 784,
    eInputCode_MouseRollover = 800,
    eInputCode_MouseWheelUp = 801,
    eInputCode_MouseWheelDown = 802,
    eInputCode_LeftStickMove = 1024,
    eInputCode_RightStickMove = 1025,
    eInputCode_TriggerMove = 1026,
};

// Event kinds: the beginning of an input and its end.
enum : int32_t { eInputEvent_Begin = 0, eInputEvent_End = 1 };

class InputMapper {
public:
    // One queued input event, set by its producer. Copies
    // share the agent's weak-pointer slot and own their filter's storage.
    struct RawEvent {
        int32_t mKey = 0;
        int32_t mType = 0;
        float mX = 0.0f;
        float mY = 0.0f;
        int32_t mController = 0;
        // When not empty, only these mappers receive the event.
        DArray<InputMapper*> mIMAPFilter;
        // The agent the event concerns; not reflected.
        WeakPtr<Agent> mpAgent;

        RawEvent() = default;
        RawEvent(const RawEvent&) = default;
        RawEvent& operator=(const RawEvent&) = default;
    };

    using EventCallback = std::function<void(const RawEvent&)>;

    // One mapping. The cached script reference is released by the mapper
    // that owns the mapping, never by a copy, so moving mappings around in
    // the array keeps their references.
    struct EventMapping {
        int32_t mInputCode = 0;
        int32_t mEvent = 0;
        String mScriptFunction;
        // 0 while unresolved.
        int32_t mScriptRef = 0;
        List<EventCallback> mCallbacks;
        int32_t mControllerIndexOverride = -1;
    };

    // What a script receives for one matched event.
    struct EventTable {
        int32_t mCode = 0;
        int32_t mType = 0;
        float mX = 0.0f;
        float mY = 0.0f;
        int32_t mController = 0;
        // Null when the event has no live agent.
        Agent* mpAgent = nullptr;
    };

    struct ScriptHooks {
        // The reference of the global function of that name, 0 when there is
        // none (the script host reports it).
        int32_t (*mpRefFunctionByName)(const String& name) = nullptr;
        void (*mpReleaseRef)(int32_t ref) = nullptr;
        void (*mpCallFunction)(int32_t functionRef, const EventTable& event) = nullptr;
        void (*mpCallHandlerTable)(int32_t tableRef, const String& method, const EventTable& event) = nullptr;
    };
    static ScriptHooks& GetScriptHooks();

    InputMapper() = default;
    InputMapper(const InputMapper&) = delete;
    InputMapper& operator=(const InputMapper&) = delete;
    // Deactivates first.
    ~InputMapper();

    // ---- The queue and the frame -----------------------------------------
    // Nothing while game input is off. target, when set, is the only mapper
    // that receives the event.
    static void QueueRawEvent(int32_t code, int32_t type, float x, float y, Agent* agent, int32_t controller,
                              InputMapper* target);
    // One event per entry of the platform table that maps the platform code.
    static void QueuePlatformEvent(int32_t platformCode, int32_t type, float x, float y, Agent* agent,
                                   int32_t controller, InputMapper* target);
    static void SetGameInputEnabled(bool enabled);
    static bool IsGameInputEnabled();
    static const DCArray<RawEvent>& RawEventQueue();

    static void Update();
    // Called first in each update: the cursors take their devices'
    // positions. Null: nothing.
    static void SetCursorUpdate(void (*update)());
    // Forgets the agent under the cursor: the next update enters it anew.
    static void ResetRolloverAgent();
    // Both lists (engine shutdown).
    static void DeactivateAll();
    // The active list only, head first (script InputMapperDeactivateAll).
    static void DeactivateAllActive();
    static void ReleaseAllHandlers();
    // Active mappers in dispatch order.
    static DCArray<InputMapper*> GetActiveMappers();

    // ---- One mapper --------------------------------------------------------
    void SetActive(bool active);
    bool IsActive() const { return mbActive; }
    void AddHandler(int32_t tableRef);
    void RemoveHandler(int32_t tableRef);
    const Set<int32_t>& GetHandlers() const { return mHandlers; }

    bool AddEvent(int32_t inputCode, int32_t event, const String& function, int32_t controllerOverride);
    bool AddEventCallback(int32_t inputCode, int32_t event, const EventCallback& callback, int32_t controllerOverride);
    // The index-taking operations refuse an index outside the mappings
    // (false, nothing changed); DeleteEvent takes an index past the end as
    // the last mapping.
    bool DeleteEvent(int32_t index);
    void Clear();
    bool SetInput(int32_t index, int32_t code);
    bool SetEvent(int32_t index, int32_t kind);
    bool SetControllerOverride(int32_t index, int32_t controller);
    bool SetCallback(int32_t index, const String& function);
    bool AddCallback(int32_t index, const EventCallback& callback);

    void DispatchEvent(const RawEvent& event);

    // Resource operations: the name after loading and the cache record.
    void SetHandleObjectInfo(HandleObjectInfo* record) { mpHandleObjectInfo = record; }
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }

    String mName;
    DCArray<EventMapping> mMappedEvents;

private:
    enum ListKind : int32_t { eListNone, eListPending, eListActive };

    void ReleaseMappingRef(EventMapping& mapping);
    void ReleaseAllMappingRefs();
    bool IsValidIndex(int32_t index) const { return index >= 0 && index < mMappedEvents.GetSize(); }
    bool AddMapping(const EventMapping& mapping);

    void Unlink();
    void LinkAtEnd(ListKind list);

    InputMapper* mpPrev = nullptr;
    InputMapper* mpNext = nullptr;
    ListKind mList = eListNone;
    Set<int32_t> mHandlers;
    bool mbActive = false;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};
