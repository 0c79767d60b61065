/*
 * Tests raw inflation and the job manager whose workers run it. MakePlain makes seeded text,
 * DeflateRaw packs it, and jobs submitted through a JobSet must restore the same bytes in their
 * destinations. A batch starts with Begin and the number of jobs, each of which is then submitted
 * or skipped, and Wait may be called before all have been issued. Jobs work on the caller's
 * buffers, so these must stay in place until Wait returns. Calls that could block for ever run
 * inside FinishesInTime, whose result is asserted.
 */
#include "ConcurrencyTestUtil.h"

#include "core/Blowfish.h"
#include "core/GlobalHeap.h"
#include "core/Inflate.h"
#include "core/JobManager.h"
#include "platform/os/OsThread.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Raw deflate (window bits -15) at level 9, as archives store their chunks.
Bytes DeflateRaw(const Bytes& plain)
{
    // Zeroed allocator fields make zlib use its default allocation functions.
    z_stream stream = {};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives an upper limit for the packed size with these settings, so one deflate
    // call with Z_FINISH can reach the end of the stream.
    Bytes packed(deflateBound(&stream, plain.size()));
    // zlib declares next_in without const by default, but deflate only reads from it.
    stream.next_in = const_cast<Bytef*>(plain.data());
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // The bound is usually too large; total_out is the real length, and the slack must not be
    // handed on as input.
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

// Compressible text of its own for every seed: words of a small vocabulary
// with numbers and the odd random byte.
Bytes MakePlain(uint32_t seed, size_t size)
{
    static const char* const kWords[] = {"chore ", "agent ", "scene ", "dialog ", "walk ", "idle ", "\n", "prop "};
    Bytes plain;
    plain.reserve(size);
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every platform and
    // a failing chunk can be made again.
    uint32_t state = seed * 2654435761u + 12345u;
    while (plain.size() < size) {
        state = state * 1664525u + 1013904223u;
        // The top byte decides, because the low bits of such a generator repeat after short
        // periods. Of its 256 values, 16 give a raw byte, 48 a number and 192 a word.
        uint32_t pick = state >> 24;
        if (pick < 16) {
            plain.push_back(static_cast<uint8_t>(state >> 8));
        } else if (pick < 64) {
            for (char c : std::to_string(state % 100000))
                plain.push_back(static_cast<uint8_t>(c));
        } else {
            for (const char* c = kWords[pick % 8]; *c; ++c)
                plain.push_back(static_cast<uint8_t>(*c));
        }
    }
    // The last number or word may run past size, so the surplus is cut off.
    plain.resize(size);
    return plain;
}

// mPlain is the expected result and mPacked the input of a job.
struct Chunk {
    Bytes mPlain;
    Bytes mPacked;
};

// Consecutive seeds give each chunk its own content and length. Seed 1 with the default minimum
// gives 512 + 7919 = 8431 bytes; the varying part stays below 131072.
std::vector<Chunk> MakeChunks(int count, uint32_t firstSeed, size_t minSize = 512)
{
    std::vector<Chunk> chunks(count);
    for (int i = 0; i < count; ++i) {
        uint32_t seed = firstSeed + static_cast<uint32_t>(i);
        chunks[i].mPlain = MakePlain(seed, minSize + (seed * 7919u) % 131072u);
        chunks[i].mPacked = DeflateRaw(chunks[i].mPlain);
    }
    return chunks;
}

// Destinations start filled with a pattern no chunk inflates to.
std::vector<Bytes> MakeDestinations(const std::vector<Chunk>& chunks)
{
    // Each destination has exactly the plain size, because a job has to fill it completely.
    std::vector<Bytes> destinations;
    for (const Chunk& chunk : chunks)
        destinations.emplace_back(chunk.mPlain.size(), 0xCD);
    return destinations;
}

// Passes bare pointers, so neither the chunk nor the destination may be moved or resized before
// the batch has been waited for.
void Submit(JobSet& set, const Chunk& chunk, Bytes& destination)
{
    set.SubmitJob(chunk.mPacked.data(), static_cast<uint32_t>(chunk.mPacked.size()), destination.data(),
                  static_cast<uint32_t>(destination.size()));
}

} // namespace

TEST(InflateRaw, ResultsAndLengths)
{
    const Bytes plain = MakePlain(1, 5000);
    const Bytes packed = DeflateRaw(plain);
    // Packing nothing still gives a stream with an end marker, so the "no input" case succeeds
    // with length 0, unlike an input of zero bytes.
    const Bytes emptyPacked = DeflateRaw({});
    const Bytes truncated(packed.begin(), packed.begin() + packed.size() / 2);
    const Bytes garbage = {0xFF, 0xFF, 0xFF, 0xFF}; // a final block of the reserved type

    struct Case {
        const char* mName;
        const Bytes* mpInput;
        // The length argument works both ways: capacity going in, bytes written coming out on
        // success. In the failing cases below it comes back unchanged, even where output had
        // begun.
        uint32_t mCapacity;
        int mResult;
        uint32_t mLength; // after the call
    };
    const uint32_t size = static_cast<uint32_t>(plain.size());
    const Case cases[] = {
        {"whole stream, room to spare", &packed, size + 100, Z_OK, size},
        {"whole stream, exact room", &packed, size, Z_OK, size},
        {"output does not fit", &packed, size - 1, Z_BUF_ERROR, size - 1},
        {"truncated stream", &truncated, size, Z_DATA_ERROR, size},
        {"no input", &emptyPacked, 0, Z_OK, 0},
        {"reserved block type", &garbage, size, Z_DATA_ERROR, size},
    };
    for (const Case& c : cases) {
        // The buffer is always larger than the stated capacity, so the limit has to come from the
        // length argument.
        Bytes out(size + 100, 0xCD);
        uint32_t length = c.mCapacity;
        EXPECT_EQ(InflateRaw(out.data(), &length, c.mpInput->data(), static_cast<uint32_t>(c.mpInput->size())),
                  c.mResult)
            << c.mName;
        EXPECT_EQ(length, c.mLength) << c.mName;
        if (c.mResult == Z_OK) {
            EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + c.mLength, out.begin())) << c.mName;
        }
    }

    Bytes out(size);
    uint32_t length = size;
    // Empty input is an error in the data, while a missing length or destination is an error in
    // the call. None of these calls changes length.
    EXPECT_EQ(InflateRaw(out.data(), &length, nullptr, 0), Z_DATA_ERROR);
    EXPECT_EQ(InflateRaw(out.data(), nullptr, packed.data(), static_cast<uint32_t>(packed.size())), Z_STREAM_ERROR);
    EXPECT_EQ(InflateRaw(nullptr, &length, packed.data(), static_cast<uint32_t>(packed.size())), Z_STREAM_ERROR);
    EXPECT_EQ(length, size);
}

TEST(JobManager, StartsOneWorkerPerProcessorAndAtLeastOne)
{
    struct Case {
        int32_t mProcessors;
        int32_t mWorkers;
    };
    // Counts of zero and below are raised to one worker.
    for (Case c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{4, 4}}) {
        JobManager_Async manager(c.mProcessors);
        EXPECT_EQ(manager.GetWorkerCount(), c.mWorkers) << c.mProcessors;
    }
    // Without an argument the manager takes the processor count itself.
    JobManager_Async manager;
    EXPECT_EQ(manager.GetWorkerCount(), OS::GetProcessorCount());
}

TEST(JobManager, DestroyingAnIdleManagerEndsItsWorkers)
{
    // Destroyed at once, so the stop request may arrive before a worker has begun to wait; the
    // second case covers workers already waiting.
    EXPECT_TRUE(FinishesInTime([] { JobManager_Async manager(3); }));
    EXPECT_TRUE(FinishesInTime([] {
        JobManager_Async manager(2);
        Thread::Sleep(20); // let the workers reach their wait
    }));
}

TEST(JobManager, DestroyingABusyManagerDropsTheQueuedJobs)
{
    const std::vector<Chunk> chunks = MakeChunks(8, 500);
    std::vector<Bytes> destinations = MakeDestinations(chunks);
    // A single worker for 400 jobs makes it likely that many are still queued at destruction. It
    // also keeps jobs that share one of the eight destinations from writing to it at the same
    // time.
    auto manager = std::make_unique<JobManager_Async>(1);
    std::unique_ptr<JobSet> set(manager->CreateJobSet());
    set->Begin(400);
    for (int i = 0; i < 400; ++i)
        Submit(*set, chunks[i % 8], destinations[i % 8]);
    // Jobs still queued are not run; their nodes must not leak.
    EXPECT_TRUE(FinishesInTime([&] { manager.reset(); }));
}

TEST(JobSet, EmptyAndAllSkippedBatchesCompleteAtOnce)
{
    JobManager_Async manager(1);
    std::unique_ptr<JobSet> set(manager.CreateJobSet());
    EXPECT_TRUE(FinishesInTime([&] {
        // With no jobs to wait for, Wait must return true without any worker signalling it.
        set->Begin(0);
        EXPECT_TRUE(set->Wait());
    }));
    EXPECT_TRUE(FinishesInTime([&] {
        // A skipped job counts towards the batch but reaches no worker, so five skips alone must
        // complete it.
        set->Begin(5);
        for (int i = 0; i < 5; ++i)
            set->SkipJob();
        EXPECT_TRUE(set->Wait());
        // Waiting again on a finished batch returns the same result without blocking.
        EXPECT_TRUE(set->Wait());
    }));
}

TEST(JobSet, WaitInAnIncompleteBatchWaitsForTheJobsIssuedSoFar)
{
    // The first three large, so that a Wait returning too early finds work
    // unfinished.
    std::vector<Chunk> chunks = MakeChunks(3, 900, 1 << 20);
    // Seeds 903 to 907 follow the 900 to 902 of the large chunks, so all eight differ.
    for (Chunk& chunk : MakeChunks(5, 903))
        chunks.push_back(std::move(chunk));
    std::vector<Bytes> destinations = MakeDestinations(chunks);
    JobManager_Async manager(2);
    std::unique_ptr<JobSet> set(manager.CreateJobSet());

    // Later rounds reuse the set, so counts left over from an earlier batch would show here.
    for (int round = 0; round < 3; ++round) {
        for (Bytes& destination : destinations)
            std::fill(destination.begin(), destination.end(), 0xCD);
        // Eight jobs are announced but only three are issued before the first Wait.
        set->Begin(8);
        for (int i = 0; i < 3; ++i)
            Submit(*set, chunks[i], destinations[i]);
        // Waiting for the whole batch here would never end.
        ASSERT_TRUE(FinishesInTime([&] { EXPECT_TRUE(set->Wait()); }));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(destinations[i] == chunks[i].mPlain) << "round " << round << ", job " << i;

        // Jobs 3, 5 and 7 are skipped while 4 and 6 are submitted, which brings the batch to its
        // eight. Only the even ones are checked afterwards.
        for (int i = 3; i < 8; ++i) {
            if (i % 2)
                set->SkipJob();
            else
                Submit(*set, chunks[i], destinations[i]);
        }
        ASSERT_TRUE(FinishesInTime([&] { EXPECT_TRUE(set->Wait()); }));
        for (int i = 4; i < 8; i += 2)
            EXPECT_TRUE(destinations[i] == chunks[i].mPlain) << "round " << round << ", job " << i;
    }
}

// A reader's batch: 200 chunks inflated by one worker per processor, some
// served by the reader itself, with a Wait halfway as when the reader reuses
// its staging buffer; twice on the same job set.
TEST(JobSet, InflatesABatchOnEveryProcessorLikeOneThread)
{
    constexpr int kJobs = 200;
    const std::vector<Chunk> chunks = MakeChunks(kJobs, 1);

    // Reference output made on this thread alone, and checked against the plain text first, so a
    // later mismatch points to the jobs and not to InflateRaw.
    std::vector<Bytes> expected = MakeDestinations(chunks);
    for (int i = 0; i < kJobs; ++i) {
        uint32_t length = static_cast<uint32_t>(expected[i].size());
        ASSERT_EQ(InflateRaw(expected[i].data(), &length, chunks[i].mPacked.data(),
                             static_cast<uint32_t>(chunks[i].mPacked.size())),
                  Z_OK);
        ASSERT_TRUE(expected[i] == chunks[i].mPlain) << i;
    }

    JobManager_Async manager;
    ASSERT_EQ(manager.GetWorkerCount(), OS::GetProcessorCount());
    std::unique_ptr<JobSet> set(manager.CreateJobSet());
    for (int round = 0; round < 2; ++round) {
        std::vector<Bytes> destinations = MakeDestinations(chunks);
        set->Begin(kJobs);
        for (int i = 0; i < kJobs; ++i) {
            // Round 0 serves jobs 2, 11, 20 and so on here, and round 1 serves 3, 12, 21, so the
            // gaps in the queue differ between rounds.
            if (i % 9 == round + 2) {
                set->SkipJob();
                uint32_t length = static_cast<uint32_t>(destinations[i].size());
                InflateRaw(destinations[i].data(), &length, chunks[i].mPacked.data(),
                           static_cast<uint32_t>(chunks[i].mPacked.size()));
            } else {
                Submit(*set, chunks[i], destinations[i]);
            }
            // At i = 100 the batch is only partly issued, yet jobs 0 to 100 must all be complete
            // after this Wait.
            if (i == kJobs / 2) {
                ASSERT_TRUE(FinishesInTime([&] { set->Wait(); }));
                for (int k = 0; k <= i; ++k)
                    ASSERT_TRUE(destinations[k] == expected[k]) << "round " << round << ", job " << k;
            }
        }
        ASSERT_TRUE(FinishesInTime([&] { set->Wait(); }));
        for (int i = 0; i < kJobs; ++i)
            EXPECT_TRUE(destinations[i] == expected[i]) << "round " << round << ", job " << i;
    }
}

TEST(JobSet, SetsOfSeveralThreadsShareOneQueue)
{
    constexpr int kThreads = 4;
    constexpr int kJobs = 30;
    const std::vector<Chunk> chunks = MakeChunks(kJobs, 3000);
    JobManager_Async manager(3);

    // One row of destinations for each thread. The packed input is shared, since plain jobs only
    // read it.
    std::vector<std::vector<Bytes>> destinations(kThreads, MakeDestinations(chunks));
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t)
        readers.emplace_back([&, t] {
            // The set belongs to its thread; only the manager is shared. Each Wait has to follow
            // its own 30 jobs, whatever order the three workers take them in.
            std::unique_ptr<JobSet> set(manager.CreateJobSet());
            set->Begin(kJobs);
            for (int i = 0; i < kJobs; ++i)
                Submit(*set, chunks[i], destinations[t][i]);
            set->Wait();
        });
    for (std::thread& reader : readers)
        reader.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kJobs; ++i)
            EXPECT_TRUE(destinations[t][i] == chunks[i].mPlain) << "thread " << t << ", job " << i;
}

// Enciphered chunks as archives store them (the largest multiple-of-8 prefix
// enciphered, the tail plain), mixed with plain ones in one batch: each
// cipher job deciphers exactly once with the state it is given, plain jobs
// are left alone. A second key shows the worker does not key its own copy.
TEST(JobSet, DeciphersThenInflatesEncipheredChunksOnEveryWorker)
{
    constexpr int kJobs = 120;
    std::vector<Chunk> chunks = MakeChunks(kJobs, 7000);
    // Requires every remainder from 0 to 7 among the packed sizes, so that both an empty tail and
    // each possible plain tail are tried.
    bool tails[8] = {};
    for (const Chunk& chunk : chunks)
        tails[chunk.mPacked.size() % 8] = true;
    for (int tail = 0; tail < 8; ++tail)
        ASSERT_TRUE(tails[tail]) << "no packed size leaving a tail of " << tail;

    struct Case {
        const char* mKey; // null: the built-in key alone
        int32_t mWorkers;
    };
    const int32_t everyProcessor = OS::GetProcessorCount();
    for (Case c : {Case{nullptr, 1}, Case{nullptr, everyProcessor}, Case{"second key", everyProcessor}}) {
        const std::string label = std::string(c.mKey ? c.mKey : "built-in key") + ", " + std::to_string(c.mWorkers) + " workers";
        Blowfish cipher;
        if (c.mKey)
            cipher.InitWithKey(c.mKey);
        else
            cipher.InitWithBuiltInKey();

        // Made afresh for each case, because the workers decipher these buffers in place.
        std::vector<Bytes> stored;
        for (int i = 0; i < kJobs; ++i) {
            stored.push_back(chunks[i].mPacked);
            Bytes& bytes = stored.back();
            // Every fifth chunk stays plain, 24 of the 120. For the rest only whole 8-byte blocks
            // are enciphered: of 1003 bytes, the first 1000.
            if (i % 5 != 0)
                cipher.Encrypt(bytes.data(), static_cast<uint32_t>(bytes.size() - bytes.size() % 8));
        }

        JobManager_Async manager(c.mWorkers);
        std::unique_ptr<JobSet> set(manager.CreateJobSet());
        std::vector<Bytes> destinations = MakeDestinations(chunks);
        set->Begin(kJobs);
        // One cipher object serves all jobs that need it, so it has to live until Wait returns;
        // null marks a plain job.
        for (int i = 0; i < kJobs; ++i)
            set->SubmitJob(stored[i].data(), static_cast<uint32_t>(stored[i].size()), destinations[i].data(),
                           static_cast<uint32_t>(destinations[i].size()), i % 5 != 0 ? &cipher : nullptr);
        ASSERT_TRUE(FinishesInTime([&] { EXPECT_TRUE(set->Wait()); })) << label;
        for (int i = 0; i < kJobs; ++i) {
            EXPECT_TRUE(destinations[i] == chunks[i].mPlain) << label << ", job " << i;
            // Deciphered in place, once, tail untouched.
            EXPECT_TRUE(stored[i] == chunks[i].mPacked) << label << ", job " << i;
        }
    }
}

// A job that does not inflate to exactly its destination's size fails the
// batch's Wait and names its destination; the next batch starts clean.
TEST(JobSet, WaitFailsForAJobThatDoesNotFillItsDestination)
{
    const std::vector<Chunk> chunks = MakeChunks(4, 950);
    JobManager_Async manager(2);
    std::unique_ptr<JobSet> set(manager.CreateJobSet());
    // All bits set reads as a final deflate block of the reserved type, so inflation fails at the
    // start.
    const Bytes garbage(64, 0xFF);
    struct Case {
        const char* mName;
        int mBad;          // the job that fails
        size_t mExtra;     // destination bytes beyond the plain size
        bool mbGarbage;
    };
    // The second case inflates without error but leaves 7 bytes of its destination unfilled, which
    // must count as a failure too.
    for (Case c : {Case{"not deflate", 1, 0, true}, Case{"shorter than its destination", 3, 7, false}}) {
        std::vector<Bytes> destinations = MakeDestinations(chunks);
        destinations[c.mBad].resize(destinations[c.mBad].size() + c.mExtra);
        set->Begin(4);
        for (int i = 0; i < 4; ++i) {
            if (i == c.mBad && c.mbGarbage)
                set->SubmitJob(garbage.data(), static_cast<uint32_t>(garbage.size()), destinations[i].data(),
                               static_cast<uint32_t>(destinations[i].size()));
            else
                Submit(*set, chunks[i], destinations[i]);
        }
        ASSERT_TRUE(FinishesInTime([&] { EXPECT_FALSE(set->Wait()) << c.mName; }));
        // The failed job is identified by the address of its destination.
        EXPECT_EQ(set->GetFailedDestination(), destinations[c.mBad].data()) << c.mName;

        // Begin clears the failure of the previous batch; without that, this Wait would fail as
        // well.
        set->Begin(1);
        Submit(*set, chunks[0], destinations[0]);
        ASSERT_TRUE(FinishesInTime([&] { EXPECT_TRUE(set->Wait()) << c.mName; }));
        EXPECT_EQ(set->GetFailedDestination(), nullptr);
    }
}

namespace {

// Refuses blocks of one size to one thread, so that other threads' work goes
// on while the test thread's allocation fails.
std::atomic<size_t> sRefusedSize{0};
std::atomic<uint32_t> sRefusedThread{0};

// Called for allocations on any thread while it is installed. Both values are atomic because other
// threads may be in here while the test thread changes them.
bool RefuseOnThread(size_t size)
{
    return size == sRefusedSize.load() && OS::GetCurrentThreadId() == sRefusedThread.load();
}

// Keeps the refusal in force for one scope. Two of these must not overlap, since the first to end
// removes the hook for both.
struct RefuseOnThisThread {
    // Size 0 refuses nothing.
    explicit RefuseOnThisThread(size_t size)
    {
        if (size == 0)
            return;
        // The size and the thread are stored before the hook is installed, so it never runs on
        // half-set values.
        sRefusedSize.store(size);
        sRefusedThread.store(OS::GetCurrentThreadId());
        GlobalHeap::SetRefuseHook(&RefuseOnThread);
    }
    ~RefuseOnThisThread()
    {
        // The hook goes first, so that no new refusals are decided on values being cleared.
        GlobalHeap::SetRefuseHook(nullptr);
        sRefusedThread.store(0);
    }
};

} // namespace

// A job that cannot be queued (no worker could be made, or no queue node)
// runs on the submitting thread: Wait neither blocks for ever on it nor
// reports success over an unfilled destination.
TEST(JobSet, AJobThatCannotBeQueuedRunsOnTheSubmittingThread)
{
    const std::vector<Chunk> chunks = MakeChunks(3, 1200);
    struct Case {
        const char* mName;
        size_t mRefusedWhileMade;      // while the manager is made
        size_t mRefusedWhileSubmitted; // while the jobs are submitted
        int32_t mStartedWorkers;
    };
    // The hook compares exact request sizes, so sizeof picks out a single kind of object. Refusing
    // Thread leaves the manager with no workers; refusing Job lets both start but leaves nothing
    // to queue.
    const Case cases[] = {
        {"no worker", sizeof(Thread), 0, 0},
        {"no queue node", 0, sizeof(JobManager_Async::Job), 2},
    };
    for (const Case& c : cases) {
        std::unique_ptr<JobManager_Async> manager;
        {
            // Ends with this block, so that making the job set afterwards is not affected.
            RefuseOnThisThread refuse(c.mRefusedWhileMade);
            manager = std::make_unique<JobManager_Async>(2);
        }
        // The manager was asked for two workers; this counts those that really started.
        ASSERT_EQ(manager->GetStartedWorkerCount(), c.mStartedWorkers) << c.mName;
        std::unique_ptr<JobSet> set(manager->CreateJobSet());
        std::vector<Bytes> destinations = MakeDestinations(chunks);
        const Bytes garbage(64, 0xFF);
        Bytes badDestination(100, 0xCD);
        ASSERT_TRUE(FinishesInTime([&] {
            {
                // Made inside the lambda because the refusal applies to the thread that constructs
                // the guard, which has to be the one submitting.
                RefuseOnThisThread refuse(c.mRefusedWhileSubmitted);
                set->Begin(4);
                for (int i = 0; i < 3; ++i)
                    Submit(*set, chunks[i], destinations[i]);
                EXPECT_TRUE(set->Wait()) << c.mName; // the batch still being filled
                // The skip is the fourth of the four announced jobs, so the Wait below sees a
                // complete batch.
                set->SkipJob();
            }
            EXPECT_TRUE(set->Wait()) << c.mName;
        })) << c.mName;
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(destinations[i] == chunks[i].mPlain) << c.mName << ", job " << i;

        // A failure is still reported.
        ASSERT_TRUE(FinishesInTime([&] {
            // A job run on the submitting thread must record its failure as a worker would, for
            // Wait and GetFailedDestination to report.
            RefuseOnThisThread refuse(c.mRefusedWhileSubmitted);
            set->Begin(1);
            set->SubmitJob(garbage.data(), static_cast<uint32_t>(garbage.size()), badDestination.data(),
                           static_cast<uint32_t>(badDestination.size()));
            EXPECT_FALSE(set->Wait()) << c.mName;
        })) << c.mName;
        EXPECT_EQ(set->GetFailedDestination(), badDestination.data()) << c.mName;
    }
}
