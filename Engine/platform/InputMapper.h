// InputMapper: the resource that maps input events to script functions. Here
// so far: the queued raw input event.
#pragma once

#include "core/DArray.h"
#include "core/Ptr.h"

#include <cstdint>

class Agent;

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
};
