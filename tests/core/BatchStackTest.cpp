// The string pool's lock-free stack of batches: order and links on one
// thread; another thread's calls put between each two steps of a pop
// through the stack's hooks, so that no batch is lost, held twice or read
// by a thread that does not hold it in any of those interleavings, in every
// run; on many threads, no batch lost or held twice and none changed while
// on the stack (the threads write over the batches they hold, as the pool's
// texts and range heap do: a ThreadSanitizer run reports a pop that reads
// one).
#include "core/BatchStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// A batch of kBuffers buffers of four words, its buffers linked through
// their first word. Words 2 and 3 of each buffer say whose it is.
constexpr int kBuffers = 3;
constexpr int kWords = 4;

struct Batch {
    uintptr_t mBuffers[kBuffers][kWords];
};

class Batches {
public:
    explicit Batches(int count) : mBatches(count), mHeld(count)
    {
        for (int i = 0; i < count; ++i)
            Form(i);
    }

    int Count() const { return static_cast<int>(mBatches.size()); }
    void* At(int i) { return mBatches[i].mBuffers[0]; }

    // The batch's number, or -1 when the pointer is none of them.
    int IndexOf(const void* batch) const
    {
        for (int i = 0; i < Count(); ++i) {
            if (batch == mBatches[i].mBuffers[0])
                return i;
        }
        return -1;
    }

    // Links the batch's buffers and marks them; the stack's word is left.
    void Form(int i)
    {
        Batch& batch = mBatches[i];
        for (int b = 0; b < kBuffers; ++b) {
            batch.mBuffers[b][0] = b + 1 < kBuffers ? reinterpret_cast<uintptr_t>(batch.mBuffers[b + 1]) : 0;
            batch.mBuffers[b][2] = static_cast<uintptr_t>(i);
            batch.mBuffers[b][3] = static_cast<uintptr_t>(b);
        }
    }

    // True when the batch is as Form left it.
    bool Whole(int i) const
    {
        const Batch& batch = mBatches[i];
        for (int b = 0; b < kBuffers; ++b) {
            const uintptr_t next = b + 1 < kBuffers ? reinterpret_cast<uintptr_t>(batch.mBuffers[b + 1]) : 0;
            if (batch.mBuffers[b][0] != next || batch.mBuffers[b][2] != uintptr_t(i) ||
                batch.mBuffers[b][3] != uintptr_t(b))
                return false;
        }
        return true;
    }

    // A batch taken from the stack: false when another thread holds it too.
    bool Take(int i) { return !mHeld[i].exchange(true, std::memory_order_relaxed); }
    void Give(int i) { mHeld[i].store(false, std::memory_order_relaxed); }

    // Writes over every word of a held batch, the stack's link too.
    void Scribble(int i, uintptr_t pattern)
    {
        for (auto& buffer : mBatches[i].mBuffers) {
            for (uintptr_t& word : buffer)
                word = pattern;
        }
    }

private:
    std::vector<Batch> mBatches;
    std::vector<std::atomic<bool>> mHeld;
};

// Pops until empty; answers the batches' numbers in the order popped.
std::vector<int> PopAll(BatchStack& stack, const Batches& batches)
{
    std::vector<int> popped;
    while (void* batch = stack.Pop())
        popped.push_back(batches.IndexOf(batch));
    return popped;
}

} // namespace

TEST(BatchStack, PopsInReverseOrderOfPushesAndLeavesTheBuffersLinks)
{
    Batches batches(4);
    BatchStack stack;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.TakeAll(), nullptr);
    for (int i = 0; i < 4; ++i)
        stack.Push(batches.At(i));
    EXPECT_EQ(PopAll(stack, batches), (std::vector<int>{3, 2, 1, 0}));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(batches.Whole(i)) << i;

    // Pushes after pops, and pops between them.
    stack.Push(batches.At(0));
    stack.Push(batches.At(1));
    EXPECT_EQ(stack.Pop(), batches.At(1));
    stack.Push(batches.At(2));
    stack.Push(batches.At(3));
    EXPECT_EQ(PopAll(stack, batches), (std::vector<int>{3, 2, 0}));
}

TEST(BatchStack, TakeAllAnswersTheBatchesLinkedFromTheTopAndEmptiesTheStack)
{
    Batches batches(3);
    BatchStack stack;
    for (int i = 0; i < 3; ++i)
        stack.Push(batches.At(i));
    std::vector<int> taken;
    for (void* batch = stack.TakeAll(); batch != nullptr; batch = BatchStack::Next(batch))
        taken.push_back(batches.IndexOf(batch));
    EXPECT_EQ(taken, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(stack.Pop(), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(batches.Whole(i)) << i;

    stack.Push(batches.At(1));
    stack.Clear();
    EXPECT_EQ(stack.Pop(), nullptr);
}

// Threads push, pop and take all from one stack, and write over what they
// hold before they push it again; half of them end holding batches while
// the others go on. Every batch is held by one thread at a time, comes off
// the stack as it went on, and none is lost.
TEST(BatchStack, ManyThreadsPushingAndPoppingLoseNoBatchAndShareNone)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 4;
    constexpr int kRounds = 3000;
    Batches batches(kThreads * kPerThread);
    BatchStack stack;
    std::atomic<int> failures{0};
    std::vector<std::vector<int>> keptAtEnd(kThreads);
    std::barrier start(kThreads);
    auto hold = [&](void* batch) {
        const int i = batches.IndexOf(batch);
        if (i < 0 || !batches.Take(i) || !batches.Whole(i)) {
            ++failures;
            return -1;
        }
        return i;
    };
    auto giveBack = [&](int i) {
        batches.Form(i);
        batches.Give(i);
        stack.Push(batches.At(i));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(1000 + t);
            std::vector<int> held;
            for (int k = 0; k < kPerThread; ++k) {
                const int i = t * kPerThread + k;
                batches.Take(i);
                held.push_back(i);
            }
            start.arrive_and_wait();
            // The first half end early, holding what they have.
            const int rounds = t < kThreads / 2 ? kRounds / 4 : kRounds;
            for (int round = 0; round < rounds; ++round) {
                const unsigned what = rng() % 8;
                if (what < 3 && !held.empty()) {
                    const int i = held.back();
                    held.pop_back();
                    giveBack(i);
                } else if (what < 7) {
                    if (void* batch = stack.Pop()) {
                        const int i = hold(batch);
                        if (i >= 0) {
                            batches.Scribble(i, 0xA0A0A0A0u + t);
                            held.push_back(i);
                        }
                    }
                } else {
                    for (void* batch = stack.TakeAll(); batch != nullptr;) {
                        void* next = BatchStack::Next(batch);
                        const int i = hold(batch);
                        if (i >= 0)
                            held.push_back(i);
                        batch = next;
                    }
                    for (int i : held)
                        batches.Scribble(i, 0x50505050u + t);
                    // Back one by one, all but a few.
                    while (held.size() > 2) {
                        giveBack(held.back());
                        held.pop_back();
                    }
                }
            }
            keptAtEnd[t] = held;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);

    std::vector<int> seen(batches.Count(), 0);
    for (const std::vector<int>& held : keptAtEnd) {
        for (int i : held)
            ++seen[i];
    }
    for (void* batch = stack.TakeAll(); batch != nullptr; batch = BatchStack::Next(batch)) {
        const int i = batches.IndexOf(batch);
        ASSERT_GE(i, 0);
        EXPECT_TRUE(batches.Whole(i)) << i;
        ++seen[i];
    }
    for (int i = 0; i < batches.Count(); ++i)
        EXPECT_EQ(seen[i], 1) << "batch " << i;
}

namespace {

// Another thread's calls, put between two steps of the call under test: the
// hooks number that call's steps (each access to the head, each link read or
// written) and run the other thread's calls before the step they are for.
// The other thread's own steps are not numbered. The call under test may
// touch no batch the other thread holds: the hooks stop it before it does.
struct Interleaving {
    Batches* mpBatches = nullptr;
    // The other thread's calls before the step numbered.
    std::function<void(int step)> mOther;
    int mSteps = 0;
    bool mInOther = false;
    std::vector<bool> mOtherHolds;
};

Interleaving* gInterleaving = nullptr;

// Thrown by the hooks to stop the call under test: before it touches a
// batch it does not hold (mBatch, its number; -1: no batch at all), or
// when it goes on past the steps a pop may take (-2).
struct Stopped {
    int mBatch;
};

struct InterleavingHooks {
    static void BeforeHead() { Step(nullptr); }
    static void BeforeLink(const void* batch) { Step(batch); }

    static void Step(const void* batch)
    {
        Interleaving* interleaving = gInterleaving;
        if (interleaving == nullptr || interleaving->mInOther)
            return;
        interleaving->mInOther = true;
        interleaving->mOther(interleaving->mSteps++);
        interleaving->mInOther = false;
        if (batch == nullptr)
            return;
        const int i = interleaving->mpBatches->IndexOf(batch);
        if (i < 0 || interleaving->mOtherHolds[i])
            throw Stopped{i};
    }
};

using InterleavedStack = BasicBatchStack<InterleavingHooks>;

int FailuresSoFar()
{
    return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// Batches 0 to 3 on the stack (3 on top); 4 to 6 the other thread's, not
// yet pushed. The other thread writes over what it takes.
constexpr int kStacked = 4;
constexpr int kBatches = 7;

class InterleavedPop {
public:
    InterleavedPop() : mBatches(kBatches)
    {
        for (int i = 0; i < kStacked; ++i)
            mStack.Push(mBatches.At(i));
        mInterleaving.mpBatches = &mBatches;
        mInterleaving.mOtherHolds.assign(kBatches, false);
        for (int i = kStacked; i < kBatches; ++i)
            mInterleaving.mOtherHolds[i] = true;
    }

    ~InterleavedPop() { gInterleaving = nullptr; }

    // The other thread's calls.
    int OtherPops()
    {
        const int i = Index(mStack.Pop());
        if (i >= 0)
            OtherTakes(i);
        return i;
    }
    void OtherTakesAll()
    {
        std::vector<int> taken;
        for (void* batch = mStack.TakeAll(); batch != nullptr; batch = InterleavedStack::Next(batch))
            taken.push_back(Index(batch));
        for (int i : taken)
            OtherTakes(i);
    }
    void OtherPushes(int i)
    {
        if (i < 0)
            return;
        mBatches.Form(i);
        mInterleaving.mOtherHolds[i] = false;
        mStack.Push(mBatches.At(i));
    }
    // The first of the other thread's own batches it still holds, or -1.
    int OtherOwn() const
    {
        for (int i = kStacked; i < kBatches; ++i) {
            if (mInterleaving.mOtherHolds[i])
                return i;
        }
        return -1;
    }

    // Pops with the other thread's calls before the steps. A pop that
    // touches a batch it does not hold, or goes on past kMaxSteps, fails
    // the test there; mPopped is then -1 too.
    struct Popped {
        int mPopped; // -1: none
        int mSteps;
        bool mEnded;
    };
    static constexpr int kMaxSteps = 64;
    Popped Pop(std::function<void(int step)> other)
    {
        mInterleaving.mOther = [&other](int step) {
            if (step >= kMaxSteps)
                throw Stopped{-2};
            other(step);
        };
        mInterleaving.mSteps = 0;
        gInterleaving = &mInterleaving;
        void* popped = nullptr;
        try {
            popped = mStack.Pop();
        } catch (const Stopped& stopped) {
            gInterleaving = nullptr;
            if (stopped.mBatch == -2)
                ADD_FAILURE() << "the pop goes on past " << kMaxSteps << " steps";
            else
                ADD_FAILURE() << "the pop touches " << (stopped.mBatch < 0 ? "no batch" : "a batch")
                              << " it does not hold: " << stopped.mBatch;
            return {-1, mInterleaving.mSteps, false};
        }
        gInterleaving = nullptr;
        const int i = popped == nullptr ? -1 : mBatches.IndexOf(popped);
        if (popped != nullptr && i < 0)
            ADD_FAILURE() << "the pop answers no batch";
        return {i, mInterleaving.mSteps, true};
    }

    // The batches left on the stack from the top, checked as they are
    // walked: a link that leads nowhere, a batch the other thread holds and
    // one met twice end the walk.
    std::vector<int> Stacked(int popped)
    {
        std::vector<int> stacked;
        std::vector<bool> seen(kBatches, false);
        if (popped >= 0)
            seen[popped] = true;
        for (void* batch = mStack.TakeAll(); batch != nullptr; batch = InterleavedStack::Next(batch)) {
            const int i = mBatches.IndexOf(batch);
            if (i < 0) {
                ADD_FAILURE() << "a link on the stack leads to no batch";
                break;
            }
            if (mInterleaving.mOtherHolds[i]) {
                ADD_FAILURE() << "batch " << i << " is on the stack and held by the other thread";
                break;
            }
            if (seen[i]) {
                ADD_FAILURE() << "batch " << i << " is held twice";
                break;
            }
            seen[i] = true;
            EXPECT_TRUE(mBatches.Whole(i)) << "batch " << i;
            stacked.push_back(i);
        }
        return stacked;
    }

    bool Whole(int i) const { return mBatches.Whole(i); }

    // Every batch is the pop's, the other thread's or on the stack, once.
    void ExpectEachBatchOnce(int popped, const std::vector<int>& stacked) const
    {
        std::vector<int> count(kBatches, 0);
        if (popped >= 0)
            ++count[popped];
        for (int i : stacked)
            ++count[i];
        for (int i = 0; i < kBatches; ++i) {
            count[i] += mInterleaving.mOtherHolds[i] ? 1 : 0;
            EXPECT_EQ(count[i], 1) << "batch " << i;
        }
    }

private:
    int Index(void* batch) const { return batch == nullptr ? -1 : mBatches.IndexOf(batch); }
    void OtherTakes(int i)
    {
        mInterleaving.mOtherHolds[i] = true;
        mBatches.Scribble(i, 0xA0A0A0A0u);
    }

    Batches mBatches;
    InterleavedStack mStack;
    Interleaving mInterleaving;
};

} // namespace

// Before each step of a pop, in turn, another thread takes the top batch,
// takes two and gives the first back (the same top again, over another
// below it), pushes one of its own, or takes everything. The pop ends
// holding a whole batch or none, touches no batch the other thread holds,
// and every batch is held once.
TEST(BatchStack, APopWithAnotherThreadsCallsBetweenAnyTwoStepsHoldsEachBatchOnce)
{
    struct Other {
        const char* mName;
        std::function<void(InterleavedPop&)> mCalls;
    };
    const Other others[] = {
        {"takes the top", [](InterleavedPop& pop) { pop.OtherPops(); }},
        {"takes two and gives the first back",
         [](InterleavedPop& pop) {
             const int first = pop.OtherPops();
             pop.OtherPops();
             if (first >= 0)
                 pop.OtherPushes(first);
         }},
        {"pushes one of its own", [](InterleavedPop& pop) { pop.OtherPushes(pop.OtherOwn()); }},
        {"takes everything", [](InterleavedPop& pop) { pop.OtherTakesAll(); }},
    };
    for (const Other& other : others) {
        for (int at = 0; at < InterleavedPop::kMaxSteps; ++at) {
            SCOPED_TRACE(std::string("the other thread ") + other.mName + " before step " + std::to_string(at));
            const int failuresBefore = FailuresSoFar();
            InterleavedPop pop;
            const InterleavedPop::Popped result = pop.Pop([&](int step) {
                if (step == at)
                    other.mCalls(pop);
            });
            if (!result.mEnded)
                break;
            const std::vector<int> stacked = pop.Stacked(result.mPopped);
            pop.ExpectEachBatchOnce(result.mPopped, stacked);
            if (result.mPopped >= 0) {
                EXPECT_TRUE(pop.Whole(result.mPopped)) << "the popped batch " << result.mPopped;
            }
            // The first failure tells enough; past the pop's last step
            // nothing comes between.
            if (FailuresSoFar() > failuresBefore || result.mSteps <= at)
                break;
        }
    }
}

// While a pop pushes the rest back, the other thread pushes its own batches,
// one before each step, until it has none left: the push-back finds the
// stack taken, walks to its last batch and links it below what came in,
// again for each push that beats its exchange. The rest lies on top, the
// other thread's batches below it in the order they came, and none is lost.
TEST(BatchStack, PushesDuringAPopsPushBackLandBelowTheRest)
{
    InterleavedPop pop;
    const InterleavedPop::Popped result = pop.Pop([&](int step) {
        // Step 0 takes the stack; the push-back follows.
        if (step > 0)
            pop.OtherPushes(pop.OtherOwn());
    });
    ASSERT_TRUE(result.mEnded);
    EXPECT_EQ(result.mPopped, 3);
    EXPECT_EQ(pop.Stacked(result.mPopped), (std::vector<int>{2, 1, 0, 6, 5, 4}));
}
