// The asynchronous job manager: archive chunks are deciphered if need be and
// raw-inflated on worker threads, one per processor, while the reading thread
// goes on. The reader opens a batch with JobSet::Begin, submits every chunk
// to inflate, counts
// every chunk it serves itself with SkipJob, and calls Wait before it uses the
// results.
#pragma once

#include "core/Blowfish.h"
#include "core/DCArray.h"
#include "core/EventWin32.h"
#include "core/Ptr.h"
#include "core/Semaphore.h"
#include "core/Thread.h"
#include "platform/os/CriticalSection.h"

#include <atomic>
#include <cstdint>

class JobSet {
public:
    virtual ~JobSet() = default;
    virtual void Begin(uint32_t expectedCount) = 0;
    // False when a job of the batch did not inflate to exactly its
    // destination's capacity.
    virtual bool Wait() = 0;
    virtual void SkipJob() = 0;
    // With a keyed cipher, the job first deciphers the largest multiple-of-8
    // prefix of the compressed bytes in place (so they must be writable and
    // not read by anyone else until Wait), using a copy of that keyed state;
    // the cipher must outlive the job. A trailing parameter rather than an
    // overload keeps the virtual slots as they were.
    virtual void SubmitJob(const void* compressed, uint32_t compressedSize, void* destination,
                           uint32_t destinationCapacity, const Blowfish* keyedCipher = nullptr) = 0;
    // After a failed Wait: the destination of a job that did not inflate.
    virtual const void* GetFailedDestination() const { return nullptr; }
};

class JobManager {
public:
    virtual ~JobManager() = default;
    virtual JobSet* CreateJobSet() = 0;
};

class JobManager_Async;

class JobSet_Async final : public JobSet {
public:
    explicit JobSet_Async(JobManager_Async* manager);
    ~JobSet_Async() override;

    void Begin(uint32_t expectedCount) override;
    // While the batch is still being filled, returns once every job issued
    // so far is done, checking every 5 ms; once all expected jobs are issued,
    // waits for the done event.
    bool Wait() override;
    void SkipJob() override;
    void SubmitJob(const void* compressed, uint32_t compressedSize, void* destination,
                   uint32_t destinationCapacity, const Blowfish* keyedCipher = nullptr) override;
    const void* GetFailedDestination() const override { return mpFailedDestination.load(); }

private:
    friend class JobManager_Async;

    // One job finished or skipped.
    void CompleteJob();

    JobManager_Async* mpManager;
    EventWin32 mDoneEvent;
    uint32_t mExpectedCount = 0;
    std::atomic<uint32_t> mPendingCount{0};
    uint32_t mIssuedCount = 0;
    // The first job of the batch that did not inflate; null while all did.
    std::atomic<const void*> mpFailedDestination{nullptr};
};

class JobManager_Async final : public JobManager {
public:
    // A queued job; the last five words are those of SubmitJob.
    struct Job {
        Job* mpPrev;
        Job* mpNext;
        bool mbSkip;
        JobSet_Async* mpJobSet;
        const void* mpCompressed;
        uint32_t mCompressedSize;
        void* mpDestination;
        uint32_t mDestinationCapacity;
        const Blowfish* mpKeyedCipher;
    };

    // One worker per processor the system reports.
    JobManager_Async();
    // One worker per processor given; below 1 counts as 1.
    explicit JobManager_Async(int32_t processorCount);
    // Ends every worker (one inside a job finishes it first); jobs still
    // queued are dropped. No job set may wait on it meanwhile.
    ~JobManager_Async() override;

    // A new job set on the global heap; the caller deletes it, not while jobs
    // of it are queued or running.
    JobSet_Async* CreateJobSet() override;

    int32_t GetWorkerCount() const { return mWorkers.GetSize(); }
    // Workers whose thread the system started; with none, jobs run on the
    // submitting thread.
    int32_t GetStartedWorkerCount() const { return mStartedWorkerCount; }

    static int WorkerRoutine(void* manager);

private:
    friend class JobSet_Async;

    void Enqueue(Job* job);
    // Deciphers (with a keyed cipher) and inflates; a job that does not fill
    // its destination exactly is its set's failed destination.
    static void RunJob(const Job& job);

    std::atomic<bool> mbRunning{false};
    DCArray<Ptr<Thread>> mWorkers;
    int32_t mStartedWorkerCount = 0;
    CriticalSection mQueueLock{4000};
    int32_t mQueuedCount = 0;
    Job* mpQueueHead = nullptr;
    Job* mpQueueTail = nullptr;
    Semaphore mWorkSemaphore{0};
};
