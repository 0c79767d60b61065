// Named profiling nodes. Every counter is in one global list in construction
// order; a counter keeps, per counter it calls, the calls made and the time
// spent, so the counters form a call tree rooted at "top" that Report prints.
// Nothing gathers timings yet: the structures and the report are kept for
// when something does.
#pragma once

#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/Map.h"
#include "core/String.h"

#include <cstdint>

class PerfCounter : public ListNode<PerfCounter> {
public:
    struct ChildCallInfo {
        ChildCallInfo();

        uint64_t mStart; // tick count when the record was made
        int32_t mCalls = 0;
        float mTime = 0.0f;
    };

    explicit PerfCounter(const String& name);
    ~PerfCounter();
    PerfCounter(const PerfCounter&) = delete;
    PerfCounter& operator=(const PerfCounter&) = delete;

    // Prints the tree below this counter, one line per called counter, on the
    // console; total is this counter's own time.
    void Report(float total);

    // Called by the frame loop after each frame's work.
    static void OnFrameEnd();

    static LinkedList<PerfCounter>& GetList();

    // Set while the counter's subtree is being printed, so a call cycle is
    // printed once instead of without end.
    bool mbInReport = false;
    String mName;
    int32_t mCount = 0;
    float mTotal = 0.0f;
    Map<PerfCounter*, ChildCallInfo> mChildCalls;

    // The counters active on the main thread, innermost last; "top" first.
    static DCArray<PerfCounter*> sActiveStack;
};

// The engine's counters.
extern PerfCounter gPerfCounterTop;        // "top"
extern PerfCounter gPerfCounterRendering;  // "Rendering"
extern PerfCounter gPerfCounterClearZBuffer; // "clearZBufferStat"
extern PerfCounter gPerfCounterPresent;    // "presentStat"
