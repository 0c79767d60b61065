/*
 * Exercises threads, semaphores and events of the OS layer through their wait results. Most thread
 * tests hold their routines at a closed gate, so "still running" is a certainty and not a matter
 * of timing; opening the gate lets them end. Counters are read only after a wait or a join, which
 * makes exact comparisons possible. Zero timeouts serve as polls, and the long timeout only bounds
 * a hang.
 */
#include "platform/os/OsEvent.h"
#include "platform/os/OsSemaphore.h"
#include "platform/os/OsThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Generous: a loaded two-core machine must never run into it.
constexpr uint32_t kLongWait = 60000;

// A thread that runs until its gate opens.
struct Gated {
    OsEvent mGate;
    std::atomic<int> mRuns{0};

    // Blocks until the gate is set, then counts itself. The object is borrowed through the datum,
    // so it must outlive the thread's use of it.
    static int Routine(void* datum)
    {
        Gated* self = static_cast<Gated*>(datum);
        self->mGate.Wait(OS::kWaitInfinite);
        self->mRuns.fetch_add(1);
        return 0;
    }
};

} // namespace

TEST(OsThread, WaitSeesTheRoutineEndAndStaysSignalled)
{
    Gated gated;
    OS::ThreadHandle* handle = OS::StartThread(Gated::Routine, &gated);
    ASSERT_NE(handle, nullptr);
    // The gate is still closed, so the routine cannot have ended and the poll must time out.
    EXPECT_EQ(OS::WaitForThread(handle, 0), OS::WaitResult::TimedOut);
    EXPECT_FALSE(OS::HasThreadEnded(handle));

    gated.mGate.Set();
    EXPECT_EQ(OS::WaitForThread(handle, kLongWait), OS::WaitResult::Signalled);
    EXPECT_TRUE(OS::HasThreadEnded(handle));
    EXPECT_EQ(gated.mRuns.load(), 1);
    // A second waiter sees the same end.
    EXPECT_EQ(OS::WaitForThread(handle, 0), OS::WaitResult::Signalled);
    OS::CloseThread(handle);
}

// A wait that sees the routine end returns once the thread is gone: what it
// frees on its way out (here a slow thread-end call) is freed by then, so a
// waiter's next count of memory or threads is exact. Each way of waiting.
TEST(OsThread, AWaitReturnsOnceTheThreadIsGone)
{
    // Static, so that the lambdas using it capture nothing and still convert to plain function
    // pointers.
    static std::atomic<int> sEndCalls{0};
    auto routine = [](void*) {
        OS::CallAtThreadEnd(
            [](void*) {
                // The delay makes an early return visible: a wait that ended with the routine
                // itself would find the count still at 0.
                OS::SleepMs(30);
                sEndCalls.fetch_add(1);
            },
            nullptr);
        return 0;
    };
    enum class Way { Infinite, TimeOut, AllOfThem, AfterTheEndWasSeen };
    for (Way way : {Way::Infinite, Way::TimeOut, Way::AllOfThem, Way::AfterTheEndWasSeen}) {
        SCOPED_TRACE(int(way));
        // Reset for each way of waiting, so the expected count is 1 every time.
        sEndCalls = 0;
        OS::ThreadHandle* handle = OS::StartThread(routine, nullptr);
        ASSERT_NE(handle, nullptr);
        OS::WaitResult result = OS::WaitResult::Failed;
        switch (way) {
        case Way::Infinite:
            result = OS::WaitForThread(handle, OS::kWaitInfinite);
            break;
        case Way::TimeOut:
            result = OS::WaitForThread(handle, kLongWait);
            break;
        case Way::AllOfThem:
            result = OS::WaitForThreads(&handle, 1, kLongWait);
            break;
        case Way::AfterTheEndWasSeen:
            // Polls until the end is reported, then waits with timeout 0. Even that wait must give
            // Signalled and find the thread-end call done, not time out during its 30 ms sleep.
            while (!OS::HasThreadEnded(handle))
                OS::SleepMs(1);
            result = OS::WaitForThread(handle, 0);
            break;
        }
        EXPECT_EQ(result, OS::WaitResult::Signalled);
        EXPECT_EQ(sEndCalls.load(), 1);
        EXPECT_EQ(OS::WaitForThread(handle, 0), OS::WaitResult::Signalled) << "and stays so";
        OS::CloseThread(handle);
    }
}

TEST(OsThread, ClosingAHandleLetsTheThreadRunOn)
{
    Gated gated;
    OsEvent finished;
    struct Data {
        Gated* mpGated;
        OsEvent* mpFinished;
    } data{&gated, &finished};
    OS::ThreadHandle* handle = OS::StartThread(
        [](void* datum) {
            Data* d = static_cast<Data*>(datum);
            // Runs the gated routine inline, so its count is already raised when the event is set.
            Gated::Routine(d->mpGated);
            d->mpFinished->Set();
            return 0;
        },
        &data);
    ASSERT_NE(handle, nullptr);
    // Closed while the gate still holds the thread, so the routine is certain to have work left.
    // With the handle gone, the event is what reports its progress.
    OS::CloseThread(handle);
    gated.mGate.Set();
    EXPECT_EQ(finished.Wait(kLongWait), OS::WaitResult::Signalled);
    EXPECT_EQ(gated.mRuns.load(), 1);
}

TEST(OsThread, WaitForThreadsWaitsForAll)
{
    // An empty set counts as ended at once, whereas a null handle is a failure and not a timeout.
    EXPECT_EQ(OS::WaitForThreads(nullptr, 0, 0), OS::WaitResult::Signalled);
    OS::ThreadHandle* none = nullptr;
    EXPECT_EQ(OS::WaitForThreads(&none, 1, 0), OS::WaitResult::Failed);
    EXPECT_EQ(OS::WaitForThread(nullptr, 0), OS::WaitResult::Failed);
    EXPECT_EQ(OS::StartThread(nullptr, nullptr), nullptr);

    // More threads than one Win32 wait takes.
    constexpr int kCount = 70;
    Gated gated;
    std::vector<OS::ThreadHandle*> handles;
    for (int i = 0; i < kCount; ++i) {
        handles.push_back(OS::StartThread(Gated::Routine, &gated));
        ASSERT_NE(handles.back(), nullptr);
    }
    // All 70 threads are held at the one gate, more than the 64 objects a single Win32 wait
    // accepts.
    EXPECT_EQ(OS::WaitForThreads(handles.data(), kCount, 0), OS::WaitResult::TimedOut);
    gated.mGate.Set();
    EXPECT_EQ(OS::WaitForThreads(handles.data(), kCount, OS::kWaitInfinite), OS::WaitResult::Signalled);
    // The full count shows that the wait covered every thread and not just a first batch.
    EXPECT_EQ(gated.mRuns.load(), kCount);
    for (OS::ThreadHandle* handle : handles)
        OS::CloseThread(handle);
}

TEST(OsThread, FactsAboutTheCallingThread)
{
    EXPECT_GE(OS::GetProcessorCount(), 1);
    uint32_t mine = OS::GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(OS::GetCurrentThreadId(), mine);
    uint32_t other = 0;
    // Joined within the same statement, so the write to the captured variable is complete before
    // it is read.
    std::thread([&] { other = OS::GetCurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
    OS::SleepMs(0);
    OS::SleepMs(1);
}

TEST(OsThread, CallAtThreadEndRunsOnceAfterTheRoutine)
{
    struct Record {
        std::atomic<int> mCalls{0};
        std::atomic<bool> mRoutineReturned{false};
        bool mbReturnedFirst = false;
    };
    // The callback must convert to a plain function pointer and cannot capture, so it finds the
    // routine's flag through this static.
    static Record* sRecord = nullptr;
    Record record, replaced;
    auto count = [](void* datum) {
        Record* r = static_cast<Record*>(datum);
        // Reads the flag from the shared record, not from its own datum; true means the call came
        // after the routine's last statement.
        r->mbReturnedFirst = sRecord->mRoutineReturned.load();
        r->mCalls.fetch_add(1);
    };
    sRecord = &record;
    std::thread([&] {
        OS::CallAtThreadEnd(count, &replaced);
        // A thread keeps one end call: the second registration replaces the first, whose record
        // must stay at 0.
        OS::CallAtThreadEnd(count, &record);
        record.mRoutineReturned = true;
    }).join();
    EXPECT_EQ(record.mCalls.load(), 1);
    EXPECT_TRUE(record.mbReturnedFirst);
    EXPECT_EQ(replaced.mCalls.load(), 0);

    Record cancelled;
    std::thread([&] {
        OS::CallAtThreadEnd(count, &cancelled);
        // A null function cancels the registered call.
        OS::CallAtThreadEnd(nullptr, nullptr);
    }).join();
    EXPECT_EQ(cancelled.mCalls.load(), 0);
    // The record is a local, so the static must not keep pointing at it.
    sRecord = nullptr;
}

TEST(OsSemaphore, CountsBetweenZeroAndTheMaximum)
{
    OsSemaphore semaphore(0, 5);
    EXPECT_EQ(semaphore.Wait(0), OS::WaitResult::TimedOut);
    // Releasing zero or a negative amount is refused and leaves the count alone.
    EXPECT_FALSE(semaphore.Release(0));
    EXPECT_FALSE(semaphore.Release(-1));
    EXPECT_TRUE(semaphore.Release(3));
    EXPECT_FALSE(semaphore.Release(3)); // 6 > 5: refused whole
    EXPECT_EQ(semaphore.GetCount(), 3);
    EXPECT_TRUE(semaphore.Release(2));
    EXPECT_FALSE(semaphore.Release(1));
    // 3 + 2 filled the semaphore to its maximum of 5, so exactly five polls succeed and the sixth
    // times out.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(semaphore.Wait(0), OS::WaitResult::Signalled);
    EXPECT_EQ(semaphore.Wait(0), OS::WaitResult::TimedOut);

    struct Case {
        int32_t mInitial, mMax, mCount;
    };
    // The maximum is raised to at least 1, then the initial count is clamped to it: -4 becomes 0,
    // 9 of 5 becomes 5, and 2 of 0 becomes 1.
    for (Case c : {Case{-4, 5, 0}, Case{9, 5, 5}, Case{2, 0, 1}, Case{2, 3, 2}}) {
        OsSemaphore clamped(c.mInitial, c.mMax);
        EXPECT_EQ(clamped.GetCount(), c.mCount) << c.mInitial << " of at most " << c.mMax;
    }
}

TEST(OsSemaphore, ReleaseWakesAsManyWaiters)
{
    OsSemaphore semaphore(0, 100);
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (semaphore.Wait(kLongWait) == OS::WaitResult::Signalled)
                through.fetch_add(1);
        });
    // No need to wait for the threads to block first: units released early stay in the count for
    // whoever arrives later.
    EXPECT_TRUE(semaphore.Release(4));
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(through.load(), 4);
    EXPECT_EQ(semaphore.GetCount(), 0);
}

TEST(OsEvent, StaysSetForEveryWaiterUntilReset)
{
    OsEvent event;
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(0), OS::WaitResult::TimedOut);

    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(OS::kWaitInfinite) == OS::WaitResult::Signalled)
                woken.fetch_add(1);
        });
    // One Set frees all three, including a thread that starts waiting only afterwards.
    event.Set();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), 3);
    // A successful wait does not consume the signal, so a second poll succeeds as well.
    EXPECT_EQ(event.Wait(0), OS::WaitResult::Signalled);
    EXPECT_EQ(event.Wait(0), OS::WaitResult::Signalled);

    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(0), OS::WaitResult::TimedOut);
    EXPECT_TRUE(OsEvent(true).IsSet());
}
