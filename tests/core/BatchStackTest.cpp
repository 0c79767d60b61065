// The string pool's lock-free stack of batches: order and links on one
// thread; on many, no batch lost or held twice, none changed while on the
// stack, and none read by a thread that does not hold it (the threads write
// over the batches they hold, as the pool's texts and range heap do: a
// ThreadSanitizer run reports a pop that reads one).
#include "core/BatchStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <random>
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
