/*
 * Links each counter into a global list for its lifetime and prints the tree of recorded calls to
 * the console. Report recurses from a counter into its callees, passing each one's time down as
 * the new total, while one shared indent tracks the depth.
 */
#include "core/PerfCounter.h"

#include "core/Console.h"
#include "platform/os/OsTime.h"

namespace {

// Constant-initialised, so counters made by static initialisers of any file
// find it ready.
constinit LinkedList<PerfCounter> gCounterList;

int32_t gReportIndent = 0;

void WriteIndent() {
    ConsoleBase& console = ConsoleLog(0);
    for (int32_t i = 0; i < gReportIndent; ++i)
        console << " ";
}

} // namespace

PerfCounter::ChildCallInfo::ChildCallInfo() : mStart(OS::GetTicks()) {}

PerfCounter::PerfCounter(const String& name) : mName(name) {
    gCounterList.Insert(nullptr, this);
}

PerfCounter::~PerfCounter() {
    gCounterList.Remove(this);
}

LinkedList<PerfCounter>& PerfCounter::GetList() {
    return gCounterList;
}

void PerfCounter::Report(float total) {
    mbInReport = true;
    gReportIndent += 4;
    float sum = 0.0f;
    for (auto& [callee, info] : mChildCalls) {
        WriteIndent();
        ConsoleLog(0) << (callee ? callee->mName : String()) << " : " << info.mTime << " (" << info.mCalls << ")\n";
        // A callee already being printed further up still gets its own line, but is not descended
        // into again.
        if (callee && !callee->mbInReport)
            callee->Report(info.mTime);
        sum += info.mTime;
    }
    // Callees of 6 and 3 under a total of 10 leave 1 as "Other".
    if (!mChildCalls.empty() && total > 0.0001f) {
        WriteIndent();
        ConsoleLog(0) << "Other: " << (total - sum) << "\n";
    }
    gReportIndent -= 4;
    mbInReport = false;
}

void PerfCounter::OnFrameEnd() {}

DCArray<PerfCounter*> PerfCounter::sActiveStack;

PerfCounter gPerfCounterTop(String("top"));
PerfCounter gPerfCounterRendering(String("Rendering"));
PerfCounter gPerfCounterClearZBuffer(String("clearZBufferStat"));
PerfCounter gPerfCounterPresent(String("presentStat"));

namespace {

bool PushTopCounter() {
    PerfCounter::sActiveStack.Reallocate(8);
    PerfCounter::sActiveStack.Add(&gPerfCounterTop);
    return true;
}

// Initialisers within one file run in the order written, so the stack and the top counter must
// stay defined above this.
const bool gTopPushed = PushTopCounter();

} // namespace
