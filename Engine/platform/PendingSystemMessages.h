// PendingSystemMessages: deferred calls. Code that must not act in the middle
// of a platform callback posts a plain function; the frame loop runs the
// posted functions once per frame, in posting order. A function posted while
// they run runs in the same pass. Main thread only.
#pragma once

#include "core/DCArray.h"
#include "core/Map.h"
#include "core/UID.h"

#include <cstdint>

class PendingSystemMessages : public UID::Generator {
public:
    using Function = void (*)();

    static PendingSystemMessages& Get();

    // The id under which the function waits.
    int32_t Post(Function function);
    void ProcessPending();
    int32_t GetPendingCount() const { return mQueue.GetSize(); }

private:
    Map<int32_t, Function> mCalls;
    DCArray<int32_t> mQueue;
};
