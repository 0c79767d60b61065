// Agent: an object of a scene, reached weakly by the systems that only refer
// to it (input events, rollover). Here so far: the name that input mappings
// substitute for "<AGENT>".
#pragma once

#include "core/Ptr.h"
#include "core/String.h"

class Agent : public WeakPointerID {
public:
    explicit Agent(const String& name) : mAgentName(name) {}

    const String& GetName() const { return mAgentName; }

private:
    String mAgentName;
};
