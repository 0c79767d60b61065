/*
 * Worker threads take jobs from a locked, linked queue, one semaphore count per queued job, and
 * decipher and inflate them off the submitting thread. A job set counts its batch down: Begin
 * fixes the count, SubmitJob and SkipJob each account for one of it, and the completion that
 * brings it to zero sets the event Wait blocks on. Failures travel through the set's atomic
 * pointer, written before the job is counted as done.
 */
#include "core/JobManager.h"

#include "core/Inflate.h"
#include "platform/os/OsThread.h"

#include <new>

JobManager_Async::JobManager_Async() : JobManager_Async(OS::GetProcessorCount())
{
}

JobManager_Async::JobManager_Async(int32_t processorCount)
{
    if (processorCount < 1)
        processorCount = 1;
    // Set before any Start, as a worker that found it false would leave its loop at once.
    mbRunning.store(true);
    for (int32_t i = 0; i < processorCount; ++i) {
        Thread* worker = new (std::nothrow) Thread(WorkerRoutine, this);
        if (worker == nullptr)
            continue;
        mWorkers.Add(Ptr<Thread>(worker));
        if (worker->Start())
            ++mStartedWorkerCount;
    }
}

JobManager_Async::~JobManager_Async()
{
    mbRunning.store(false);
    // One count per worker wakes those blocked on the semaphore; they then see the cleared flag
    // and leave, whatever is still queued.
    mWorkSemaphore.Release(mWorkers.GetSize());
    WaitForThreads(mWorkers, kThreadWaitInfinite);
    for (Ptr<Thread>& worker : mWorkers) {
        Thread* thread = worker.Get();
        worker = nullptr;
        delete thread;
    }
    mWorkers.ClearElements();

    // Dropped jobs are never run; their nodes go back to the heap.
    {
        CriticalSectionLock lock(mQueueLock);
        while (Job* job = mpQueueHead) {
            mpQueueHead = job->mpNext;
            delete job;
        }
        mpQueueTail = nullptr;
        mQueuedCount = 0;
    }
    mWorkSemaphore.Close();
}

JobSet_Async* JobManager_Async::CreateJobSet()
{
    return new (std::nothrow) JobSet_Async(this);
}

void JobManager_Async::Enqueue(Job* job)
{
    {
        CriticalSectionLock lock(mQueueLock);
        job->mpPrev = mpQueueTail;
        job->mpNext = nullptr;
        if (mpQueueTail)
            mpQueueTail->mpNext = job;
        else
            mpQueueHead = job;
        mpQueueTail = job;
        ++mQueuedCount;
    }
    mWorkSemaphore.Release(1);
}

int JobManager_Async::WorkerRoutine(void* data)
{
    JobManager_Async* manager = static_cast<JobManager_Async*>(data);
    while (manager->mbRunning.load()) {
        manager->mWorkSemaphore.Wait();
        if (!manager->mbRunning.load())
            break;

        Job job;
        {
            CriticalSectionLock lock(manager->mQueueLock);
            Job* head = manager->mpQueueHead;
            if (head == nullptr)
                continue;
            manager->mpQueueHead = head->mpNext;
            if (manager->mpQueueHead)
                manager->mpQueueHead->mpPrev = nullptr;
            else
                manager->mpQueueTail = nullptr;
            --manager->mQueuedCount;
            // Copied out so that the node can be freed and the lock released before the slow work.
            job = *head;
            delete head;
        }

        if (!job.mbSkip)
            RunJob(job);
        // Comes after RunJob, so a Wait released by this already sees the failure.
        job.mpJobSet->CompleteJob();
    }
    return 0;
}

void JobManager_Async::RunJob(const Job& job)
{
    if (job.mpKeyedCipher != nullptr) {
        // A copy of the keyed state, not a fresh keying: keying costs far
        // more than deciphering one chunk.
        Blowfish cipher = *job.mpKeyedCipher;
        // Whole 8-byte blocks only: of 1003 bytes the first 1000 are deciphered and the last 3 are
        // inflated as they stand.
        cipher.Decrypt(const_cast<void*>(job.mpCompressed), job.mCompressedSize - job.mCompressedSize % 8);
    }
    uint32_t capacity = job.mDestinationCapacity;
    const int result = InflateRaw(job.mpDestination, &capacity, job.mpCompressed, job.mCompressedSize);
    // Output shorter than the capacity is a failure too, even when zlib reports success.
    if (result != 0 || capacity != job.mDestinationCapacity) {
        const void* none = nullptr;
        job.mpJobSet->mpFailedDestination.compare_exchange_strong(none, job.mpDestination);
    }
}

JobSet_Async::JobSet_Async(JobManager_Async* manager) : mpManager(manager)
{
    mDoneEvent.Create();
}

JobSet_Async::~JobSet_Async()
{
    mDoneEvent.Close();
}

void JobSet_Async::Begin(uint32_t expectedCount)
{
    mDoneEvent.Reset();
    mExpectedCount = expectedCount;
    // Starts at the full expected count, not at the jobs issued, so it cannot reach zero while the
    // batch is being filled: with 3 expected, one early finish leaves 2.
    mPendingCount.store(expectedCount);
    mIssuedCount = 0;
    mpFailedDestination.store(nullptr);
}

bool JobSet_Async::Wait()
{
    // With 10 expected, 4 issued and 7 pending, 3 are done and the loop sleeps; at 6 pending it
    // ends, with the done event still unset.
    if (mIssuedCount < mExpectedCount) {
        // The batch is still being filled: only the jobs issued so far count.
        while (mExpectedCount - mPendingCount.load() < mIssuedCount)
            Thread::Sleep(5);
        return mpFailedDestination.load() == nullptr;
    }
    // An empty batch has no completion to set the event, so waiting for it would never end.
    if (mExpectedCount == 0)
        return true;
    mDoneEvent.Wait();
    return mpFailedDestination.load() == nullptr;
}

void JobSet_Async::SkipJob()
{
    ++mIssuedCount;
    CompleteJob();
}

void JobSet_Async::SubmitJob(const void* compressed, uint32_t compressedSize, void* destination,
                             uint32_t destinationCapacity, const Blowfish* keyedCipher)
{
    ++mIssuedCount;
    const JobManager_Async::Job words{
        nullptr, nullptr, false, this, compressed, compressedSize, destination, destinationCapacity, keyedCipher};
    // Without a worker, or without a node to queue, the job runs here: a
    // queued job nobody takes would leave Wait blocked for ever, and a job
    // dropped would leave its destination unfilled behind a successful Wait.
    JobManager_Async::Job* job =
        mpManager->mStartedWorkerCount > 0 ? new (std::nothrow) JobManager_Async::Job(words) : nullptr;
    if (job == nullptr) {
        JobManager_Async::RunJob(words);
        CompleteJob();
        return;
    }
    mpManager->Enqueue(job);
}

void JobSet_Async::CompleteJob()
{
    // fetch_sub returns the count before the decrement, so just the last completion sees 1.
    if (mPendingCount.fetch_sub(1) == 1)
        mDoneEvent.Set();
}
