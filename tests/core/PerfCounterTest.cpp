/*
 * Checks the process-wide list of live counters, the child-call records each counter holds, and
 * the text Report prints from them. The report cases fill the records directly through AddCall
 * instead of timing real code, so each expected line follows from fixed numbers. Printed text is
 * read back from a ConsoleCaptureBase created before Report runs. Since the list is shared with
 * counters made elsewhere, the cases look at its first entries or compare with a count taken
 * beforehand.
 */
#include "core/PerfCounter.h"

#include "platform/os/OsTime.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> ListNames()
{
    std::vector<std::string> names;
    LinkedList<PerfCounter>& list = PerfCounter::GetList();
    for (PerfCounter* counter = list.GetHead(); counter != nullptr; counter = LinkedList<PerfCounter>::GetNext(counter))
        names.push_back(counter->mName.c_str());
    return names;
}

// The subscript creates the record on first use; a second call for the same pair overwrites its
// numbers instead of adding to them. The key is the callee's address, so the callee must stay
// alive and in place until the caller has been reported.
void AddCall(PerfCounter& caller, PerfCounter& callee, float time, int calls)
{
    PerfCounter::ChildCallInfo& info = caller.mChildCalls[&callee];
    info.mTime = time;
    info.mCalls = calls;
}

uint64_t FakeTicks() { return 777; }

} // namespace

TEST(PerfCounter, EngineCountersAreRegisteredAndTopIsActive)
{
    std::vector<std::string> names = ListNames();
    // The checks below read up to names[3], so a shorter list has to end the test here.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "top");
    EXPECT_EQ(names[1], "Rendering");
    EXPECT_EQ(names[2], "clearZBufferStat");
    EXPECT_EQ(names[3], "presentStat");
    ASSERT_EQ(PerfCounter::sActiveStack.GetSize(), 1);
    EXPECT_EQ(PerfCounter::sActiveStack[0], &gPerfCounterTop);
    EXPECT_EQ(PerfCounter::sActiveStack.GetCapacity(), 8);
}

TEST(PerfCounter, CountersJoinTheListInOrderAndLeaveOnDestruction)
{
    const int32_t before = PerfCounter::GetList().GetCount();
    {
        PerfCounter first(String("first"));
        PerfCounter second(String("second"));
        EXPECT_FALSE(first.mbInReport);
        EXPECT_EQ(first.mCount, 0);
        EXPECT_EQ(first.mTotal, 0.0f);
        EXPECT_TRUE(first.mChildCalls.empty());
        EXPECT_EQ(PerfCounter::GetList().GetCount(), before + 2);
        EXPECT_EQ(PerfCounter::GetList().GetTail(), &second);
        EXPECT_EQ(LinkedList<PerfCounter>::GetPrev(&second), &first);
        {
            // Joins after second and dies at the closing brace, so it is the tail that gets
            // unlinked while first and second stay neighbours.
            PerfCounter middle(String("gone"));
        }
        EXPECT_EQ(LinkedList<PerfCounter>::GetNext(&first), &second);
    }
    EXPECT_EQ(PerfCounter::GetList().GetCount(), before);
    for (const std::string& name : ListNames())
        EXPECT_TRUE(name != "first" && name != "second" && name != "gone");
}

TEST(PerfCounter, ChildCallRecordStartsAtTheCurrentTick)
{
    OS::TimeSource source;
    source.ticks = &FakeTicks;
    OS::SetTimeSource(&source);
    PerfCounter::ChildCallInfo info;
    // The record took its tick when it was constructed, so the source can go before the checks. It
    // is a local and must not stay installed after the test returns.
    OS::SetTimeSource(nullptr);
    EXPECT_EQ(info.mStart, 777u);
    EXPECT_EQ(info.mCalls, 0);
    EXPECT_EQ(info.mTime, 0.0f);
}

TEST(PerfCounterReport, CounterWithoutChildCallsWritesNothing)
{
    ConsoleCaptureBase console;
    PerfCounter lone(String("lone"));
    lone.Report(1.0f);
    EXPECT_TRUE(console.Captured().empty());
}

TEST(PerfCounterReport, OtherLineOnlyAboveTheThreshold)
{
    struct Case {
        float total;
        bool other;
    };
    // The child's time is 0, so the remainder equals the total. Exactly 0.0001 prints no line,
    // 0.00011 does.
    const Case cases[] = {{0.0001f, false}, {0.0f, false}, {-1.0f, false}, {0.00011f, true}, {1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        ConsoleCaptureBase console;
        PerfCounter parent(String("parent"));
        PerfCounter child(String("child"));
        AddCall(parent, child, 0.0f, 1);
        parent.Report(c.total);
        EXPECT_EQ(console.Has("Other: "), c.other);
    }
}

TEST(PerfCounterReport, NestedLevelsAreIndentedByFour)
{
    ConsoleCaptureBase console;
    PerfCounter a(String("A"));
    PerfCounter b(String("B"));
    PerfCounter c(String("C"));
    AddCall(a, b, 0.5f, 3);
    AddCall(b, c, 0.25f, 1);
    a.Report(1.0f);
    // Each level prints its own remainder after its callees: 0.5 - 0.25 = 0.25 inside B, then 1.0
    // - 0.5 = 0.5 for A.
    std::vector<std::string> expected = {"    B : 0.5 (3)", "        C : 0.25 (1)", "        Other: 0.25",
                                         "    Other: 0.5"};
    EXPECT_EQ(console.Texts(), expected);
    for (const CapturedLine& line : console.Captured()) {
        EXPECT_EQ(line.mLevel, 0);
        EXPECT_EQ(line.mChannel, "");
    }

    // The indentation is back at zero for the next report.
    console.Clear();
    // The remainder is 0 - 0.25, which is below the threshold, so no "Other" line follows.
    b.Report(0.0f);
    EXPECT_EQ(console.Texts(), std::vector<std::string>{"    C : 0.25 (1)"});
}

TEST(PerfCounterReport, CalleesComeInAddressOrderAndTheirTimesAddUp)
{
    ConsoleCaptureBase console;
    PerfCounter parent(String("parent"));
    // Array elements have a known address order, which separate locals would not. The records are
    // added high first, so the expected order cannot come from insertion.
    PerfCounter pair[2] = {PerfCounter(String("low")), PerfCounter(String("high"))};
    AddCall(parent, pair[1], 0.25f, 2);
    AddCall(parent, pair[0], 0.5f, 1);
    parent.Report(1.0f);
    std::vector<std::string> expected = {"    low : 0.5 (1)", "    high : 0.25 (2)", "    Other: 0.25"};
    EXPECT_EQ(console.Texts(), expected);
}

TEST(PerfCounterReport, CallCycleIsPrintedOnceNotForever)
{
    ConsoleCaptureBase console;
    PerfCounter a(String("A"));
    PerfCounter b(String("B"));
    AddCall(a, b, 0.5f, 1);
    AddCall(b, a, 0.25f, 1);
    a.Report(0.0f);
    // A is listed under B but not entered again. B's remainder is 0.5 - 0.25 = 0.25; the outer one
    // is 0 - 0.5, so A prints none.
    std::vector<std::string> expected = {"    B : 0.5 (1)", "        A : 0.25 (1)", "        Other: 0.25"};
    EXPECT_EQ(console.Texts(), expected);
    EXPECT_FALSE(a.mbInReport);
    EXPECT_FALSE(b.mbInReport);
}
