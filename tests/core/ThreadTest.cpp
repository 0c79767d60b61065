/*
 * Tests thread objects, a counting semaphore, the main thread's identity and per-thread values
 * against real threads. Routines take a pointer to data on the test's stack and usually block on
 * an event there, so a test can look at the running state before letting them go on. That data has
 * to outlive the routine, so tests wait for the thread's end before they return. Waits return 1
 * when nothing is left to wait for and 0 when time ran out. Atomic counters show how often
 * routines ran and which per-thread objects are still alive.
 */
#include "ConcurrencyTestUtil.h"

#include "core/EventWin32.h"
#include "core/Semaphore.h"
#include "core/TempArena.h"
#include "core/Thread.h"
#include "core/TlsPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Long enough for a slow machine, yet finite, so a thread that never ends fails the expectation
// instead of hanging the test.
constexpr uint32_t kLongWait = 120000;

// Routine data of a thread that runs until its gate is set.
struct Gate {
    // One Set must let several routines through: the WaitForThreads test has three threads waiting
    // on the same gate and opens it once.
    EventWin32 mOpen;
    std::atomic<int> mRuns{0};

    Gate() { mOpen.Create(); }

    static int Routine(void* datum)
    {
        Gate* gate = static_cast<Gate*>(datum);
        gate->mOpen.Wait();
        // Counted after the wait, so mRuns stays 0 while the gate is closed.
        gate->mRuns.fetch_add(1);
        return 0;
    }
};

int Nothing(void*)
{
    return 0;
}

// Takes indices from temporaries that are never started and die before the next one is made. The
// count therefore goes on with construction alone, and destroying a Thread does not free its
// index. The result is right only if no Thread was made earlier in the process.
bool FirstIndicesOfAProcessAreRight()
{
    static const int kExpected[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                    19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 0,  1,  2};
    for (int expected : kExpected)
        if (Thread(Nothing, nullptr).GetIndex() != expected)
            return false;
    return true;
}

} // namespace

TEST(Thread, IndicesCountOnModulo32)
{
    // All 33 stay alive together, so the last one shares its index with the first even though both
    // exist. The start depends on earlier tests, so the check is relative: from 5, the 27th after
    // it gets (5 + 27) % 32 = 0.
    std::vector<std::unique_ptr<Thread>> threads;
    for (int i = 0; i < 33; ++i)
        threads.push_back(std::make_unique<Thread>(Nothing, nullptr));
    for (int i = 1; i < 33; ++i)
        EXPECT_EQ(threads[i]->GetIndex(), (threads[0]->GetIndex() + i) % 32) << i;
    EXPECT_EQ(threads[32]->GetIndex(), threads[0]->GetIndex());
}

// The child process runs this test alone, so its Threads are the first.
TEST(Thread, IndicesOfAFreshProcessStartAtTwo)
{
    // The flag is global to the test program, so the old style is put back afterwards. The
    // threadsafe style starts the binary anew for the child, whereas a plain fork would inherit
    // the index count already reached here.
    std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 2 .. 31, 0, 1, 2.
    EXPECT_EXIT(std::exit(FirstIndicesOfAProcessAreRight() ? 0 : 1), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(Thread, StartsOnceAndWaitsForTheRoutine)
{
    Gate gate;
    Thread thread(Gate::Routine, &gate);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Wait(0), 1); // never started
    EXPECT_EQ(thread.Wait(kThreadWaitInfinite), 1);

    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.Start());
    // A time-out of 0 only asks: the routine is still held by the gate, so the answer is 0.
    EXPECT_EQ(thread.Wait(0), 0);

    gate.mOpen.Set();
    EXPECT_EQ(thread.Wait(kLongWait), 1);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(gate.mRuns.load(), 1);
    EXPECT_FALSE(thread.Start()); // finished threads do not start again
    EXPECT_EQ(gate.mRuns.load(), 1);
}

TEST(Thread, CanBeDestroyedWhileItsRoutineRuns)
{
    // Taken before the new thread starts, as the number the process must come back to at the end.
    const int threads = ThreadsOfTheProcess();
    Gate gate;
    EventWin32 finished;
    finished.Create();
    // Two events, since the Thread object will be gone: one holds the routine back, the other
    // reports its end. All of this lies on the test's stack, so the test may not return before the
    // routine is done with it.
    struct Data {
        Gate* mpGate;
        EventWin32* mpFinished;
    } data{&gate, &finished};
    {
        auto thread = std::make_unique<Thread>(
            [](void* datum) {
                Data* d = static_cast<Data*>(datum);
                Gate::Routine(d->mpGate);
                d->mpFinished->Set();
                return 0;
            },
            &data);
        ASSERT_TRUE(thread->Start());
    }
    // The routine goes on and ends without the Thread object.
    gate.mOpen.Set();
    EXPECT_TRUE(FinishesInTime([&] { finished.Wait(); }));
    EXPECT_EQ(gate.mRuns.load(), 1);
    EXPECT_TRUE(ThreadsEndUntil(threads)) << "the thread is gone";
}

TEST(Thread, WaitForThreads)
{
    DCArray<Ptr<Thread>> threads;
    // An empty list has nothing to wait for, and neither an unstarted Thread nor a null Ptr
    // changes that.
    EXPECT_EQ(WaitForThreads(threads, 0), 1);

    Gate gate;
    Thread unstarted(Gate::Routine, &gate);
    threads.Add(Ptr<Thread>(&unstarted));
    threads.Add(Ptr<Thread>());
    EXPECT_EQ(WaitForThreads(threads, 0), 1);

    std::vector<std::unique_ptr<Thread>> running;
    for (int i = 0; i < 3; ++i) {
        running.push_back(std::make_unique<Thread>(Gate::Routine, &gate));
        ASSERT_TRUE(running.back()->Start());
        threads.Add(Ptr<Thread>(running.back().get()));
    }
    EXPECT_EQ(WaitForThreads(threads, 0), 0);
    gate.mOpen.Set();
    EXPECT_EQ(WaitForThreads(threads, kThreadWaitInfinite), 1);
    EXPECT_EQ(gate.mRuns.load(), 3);
    // All finished: nothing to wait for.
    EXPECT_EQ(WaitForThreads(threads, 0), 1);
    // The array was declared first and would be destroyed last. Clearing it now drops its Ptrs
    // while the Threads they point to still exist.
    threads.ClearElements();
}

// After a wait that returns 1 the thread is gone: what it frees on its way out
// (a slow per-thread object here) is freed, however the wait came: a wait
// after the routine was seen to end, a wait with a time-out, a wait for all.
TEST(Thread, AWaitReturnsOnceTheThreadIsGone)
{
    // Static because a local struct and a lambda without captures cannot use the test's automatic
    // variables.
    static std::atomic<int> sGone{0};
    struct SlowToGo {
        ~SlowToGo()
        {
            Thread::Sleep(30);
            sGone.fetch_add(1);
        }
    };
    auto routine = [](void*) {
        // Built when the routine first gets here and destroyed after the routine has returned, as
        // the thread exits. Its 30 unit sleep widens the gap between the routine's end and the
        // thread's end, so a wait that returned too early would find sGone still 0.
        static thread_local SlowToGo slow;
        (void)slow;
        return 0;
    };
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        sGone = 0;
        Thread thread(routine, nullptr);
        ASSERT_TRUE(thread.Start());
        if (way == 0) {
            // IsRunning turns false once the routine has ended, possibly while the slow destructor
            // still runs. Even a wait with time-out 0 must then stay until the thread is gone.
            while (thread.IsRunning())
                Thread::Sleep(1);
            EXPECT_EQ(thread.Wait(0), 1);
        } else if (way == 1) {
            EXPECT_EQ(thread.Wait(kLongWait), 1);
        } else {
            DCArray<Ptr<Thread>> threads;
            threads.Add(Ptr<Thread>(&thread));
            EXPECT_EQ(WaitForThreads(threads, kLongWait), 1);
            threads.ClearElements();
        }
        EXPECT_EQ(sGone.load(), 1);
    }
}

TEST(Semaphore, LetsThroughAsManyWaitsAsReleases)
{
    Semaphore semaphore(0);
    EXPECT_FALSE(semaphore.TryWait());
    // Releases made while nobody waits are kept, so the three waits below pass without blocking.
    EXPECT_TRUE(semaphore.Release(1));
    EXPECT_TRUE(semaphore.Release(1));
    EXPECT_TRUE(semaphore.Release(1));
    semaphore.Wait();
    semaphore.Wait();
    semaphore.Wait();
    EXPECT_FALSE(semaphore.TryWait());

    EXPECT_TRUE(semaphore.Release(3));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(semaphore.TryWait()) << i;
    EXPECT_FALSE(semaphore.TryWait());
    semaphore.Close();
}

TEST(Semaphore, NeverCountsBeyond65535)
{
    Semaphore semaphore(2);
    // With 2 already counted, kMaxCount - 1 more would make 65536. The release is refused as a
    // whole and adds nothing, so the later one of kMaxCount - 2 reaches exactly 65535.
    EXPECT_FALSE(semaphore.Release(Semaphore::kMaxCount - 1));
    // Releasing 0 is refused too, though it could not overflow the count.
    EXPECT_FALSE(semaphore.Release(0));
    EXPECT_TRUE(semaphore.Release(Semaphore::kMaxCount - 2));
    EXPECT_FALSE(semaphore.Release(1));
    int through = 0;
    while (semaphore.TryWait())
        ++through;
    EXPECT_EQ(through, 65535);

    semaphore.Close();
    EXPECT_FALSE(semaphore.Release(1));
    EXPECT_FALSE(semaphore.TryWait());
    semaphore.Wait(); // closed: returns at once
}

TEST(Semaphore, WakesAWaitingThread)
{
    struct Data {
        Semaphore mSemaphore{0};
        std::atomic<int> mThrough{0};
    } data;
    Thread waiter(
        [](void* datum) {
            Data* d = static_cast<Data*>(datum);
            for (int i = 0; i < 2; ++i) {
                d->mSemaphore.Wait();
                d->mThrough.fetch_add(1);
            }
            return 0;
        },
        &data);
    ASSERT_TRUE(waiter.Start());
    // It does not matter whether the waiter is already blocked: a release that comes first is
    // counted, and both passes go through either way.
    EXPECT_TRUE(data.mSemaphore.Release(2));
    EXPECT_EQ(waiter.Wait(kLongWait), 1);
    EXPECT_EQ(data.mThrough.load(), 2);
}

TEST(MainThread, InitRecordsTheCallerAndTheTempArena)
{
    InitMainThread();
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(GetCurrentTempArenaRecord(), GetMainThreadTempArenaRecord());
    EXPECT_TRUE(Z4FastTempAllocator::IsArenaAllocated());
    EXPECT_FALSE(Z4FastTempAllocator::IsOpenAllocInProgress());

    // Starts as true so that the false expected below can only come from the thread's own store.
    std::atomic<bool> elsewhere{true};
    Thread thread(
        [](void* datum) {
            static_cast<std::atomic<bool>*>(datum)->store(IsMainThread());
            return 0;
        },
        &elsewhere);
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(thread.Wait(kLongWait), 1);
    EXPECT_FALSE(elsewhere.load());
    EXPECT_TRUE(IsMainThread());
}

namespace {

// Counts the values alive, so tests see when they are destroyed.
struct Counted {
    // Atomic because values are made and destroyed on worker threads. Tests compare it with the
    // number they found at their start, not with 0.
    static std::atomic<int> sAlive;
    Counted() { sAlive.fetch_add(1); }
    ~Counted() { sAlive.fetch_sub(1); }
    int mValue = 0;
};
std::atomic<int> Counted::sAlive{0};

struct WorkerValues {
    TlsPtr<Counted>* mpTls;
    // Only the address may be used once the thread has ended, since the value is destroyed with
    // it. What the value held is therefore copied to mSeenValue while it is alive.
    Counted* mpSeen = nullptr;
    int mSeenValue = -1;
    // Both events are optional: with null the routine runs straight through, with both it stops
    // after using its value until the test opens the gate.
    EventWin32* mpTaken = nullptr;
    EventWin32* mpGate = nullptr;
};

int TakeValue(void* datum)
{
    WorkerValues* values = static_cast<WorkerValues*>(datum);
    values->mpSeen = values->mpTls->Get();
    values->mSeenValue = values->mpSeen->mValue;
    // Leaves a mark behind: a later thread that was handed this old value would see 9 instead of
    // the fresh 0.
    values->mpSeen->mValue = 9;
    // Signalled after the last access to the value, so the test may destroy the TlsPtr while the
    // routine waits at the gate.
    if (values->mpTaken)
        values->mpTaken->Set();
    if (values->mpGate)
        values->mpGate->Wait();
    return 0;
}

} // namespace

TEST(TlsPtr, EachThreadHasItsOwnValue)
{
    int alive = Counted::sAlive.load();
    {
        TlsPtr<Counted> tls;
        Counted* mine = tls.Get();
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(tls.Get(), mine);
        mine->mValue = 7;

        WorkerValues values{&tls};
        Thread thread(TakeValue, &values);
        ASSERT_TRUE(thread.Start());
        ASSERT_EQ(thread.Wait(kLongWait), 1);
        // The thread started empty and its value ended with it.
        EXPECT_NE(values.mpSeen, nullptr);
        EXPECT_NE(values.mpSeen, mine);
        EXPECT_EQ(values.mSeenValue, 0);
        // One more than at the start is the main thread's own value; the worker's has been
        // destroyed by the time the wait returns.
        EXPECT_EQ(Counted::sAlive.load(), alive + 1);
        // Starting the thread left the main thread's value alone.
        EXPECT_EQ(tls.Get(), mine);
        EXPECT_EQ(mine->mValue, 7);

        // A thread not started through Thread gives its value back at its end too.
        WorkerValues other{&tls};
        std::thread([&] { TakeValue(&other); }).join();
        EXPECT_NE(other.mpSeen, mine);
        EXPECT_EQ(other.mSeenValue, 0);
        EXPECT_EQ(Counted::sAlive.load(), alive + 1);
        EXPECT_EQ(mine->mValue, 7);
    }
    // The main thread's value goes with the TlsPtr.
    EXPECT_EQ(Counted::sAlive.load(), alive);
}

TEST(TlsPtr, DestroyingItDestroysTheValuesOfRunningThreads)
{
    int alive = Counted::sAlive.load();
    // Held by pointer so that it can be destroyed in mid-test, while the worker is still running.
    auto tls = std::make_unique<TlsPtr<Counted>>();
    tls->Get();
    EventWin32 taken, gate;
    taken.Create();
    gate.Create();
    WorkerValues values{tls.get()};
    values.mpTaken = &taken;
    values.mpGate = &gate;
    Thread thread(TakeValue, &values);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(FinishesInTime([&] { taken.Wait(); }));
    // Two values live now, one for this thread and one for the worker. The reset below must take
    // both, including the one that belongs to another thread.
    EXPECT_EQ(Counted::sAlive.load(), alive + 2);

    tls.reset();
    EXPECT_EQ(Counted::sAlive.load(), alive);
    // The thread ends without touching the destroyed pointer or its value.
    gate.Set();
    EXPECT_EQ(thread.Wait(kLongWait), 1);
    EXPECT_EQ(Counted::sAlive.load(), alive);
}

TEST(TlsPtr, ValuesAreDestroyedWithTheirThreadWhateverTheirNumber)
{
    int alive = Counted::sAlive.load();
    TlsPtr<Counted> first, second;
    std::vector<std::unique_ptr<Thread>> threads;
    struct Both {
        TlsPtr<Counted>* mpFirst;
        TlsPtr<Counted>* mpSecond;
    } both{&first, &second};
    for (int i = 0; i < 8; ++i) {
        threads.push_back(std::make_unique<Thread>(
            [](void* datum) {
                Both* b = static_cast<Both*>(datum);
                for (int n = 0; n < 100; ++n)
                    if (b->mpFirst->Get() == b->mpSecond->Get())
                        return 1;
                return 0;
            },
            &both));
        ASSERT_TRUE(threads.back()->Start());
    }
    for (auto& thread : threads)
        EXPECT_EQ(thread->Wait(kLongWait), 1);
    // Eight threads made two values each, and all 16 are gone while first and second still exist.
    // So it was the end of the threads that destroyed them, not the end of the pointers.
    EXPECT_EQ(Counted::sAlive.load(), alive);
}

TEST(TlsPtr, EveryPointerIsInTheGlobalListInOrderOfConstruction)
{
    const LinkedList<TlsPtrBase>& list = TlsPtrBase::GetList();
    // Pointers constructed elsewhere may already be listed, so the checks count from here instead
    // of from 0.
    int32_t count = list.GetCount();
    {
        TlsPtr<Counted> a;
        TlsPtr<int> b;
        EXPECT_EQ(list.GetCount(), count + 2);
        EXPECT_EQ(list.GetTail(), &b);
        // Pointers to different types share the one list, linked through their common base.
        EXPECT_EQ(LinkedList<TlsPtrBase>::GetPrev(&b), &a);
        {
            auto c = std::make_unique<TlsPtr<int>>();
            EXPECT_EQ(list.GetTail(), c.get());
        }
        // Destroying the last pointer unlinks it, and the one before it becomes the tail again.
        EXPECT_EQ(list.GetTail(), &b);
        EXPECT_EQ(list.GetCount(), count + 2);
    }
    EXPECT_EQ(list.GetCount(), count);
}
