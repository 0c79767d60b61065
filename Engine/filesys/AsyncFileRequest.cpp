/*
 * Keeps file reads in a pending list ordered by priority, carries them out when a caller asks for
 * completion, and reports each through its callbacks. A description is copied into a request,
 * which then moves from the pending list to the completed list, and dispatch turns it into a
 * result, calls the callbacks and destroys it. Cancelled requests take the same way without being
 * read. mRequestLock guards both lists but is released during reads, so a request being read sits
 * in neither list.
 */
#include "filesys/AsyncFileRequest.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "core/GPool.h"
#include "core/GlobalHeap.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "filesys/FileSys_Directory.h"
#include "meta/MetaDescribe.h"
#include "platform/os/CriticalSection.h"

#include <cstring>
#include <new>

META_CLASS_NAME(AsyncFileResult);
META_DECLARE_BUILDER(AsyncFileResult);

// Callbacks get the result as an untyped pointer together with this description.
META_DEFINE_BUILDER(AsyncFileResult)
{
    description.mpVTable = MetaObjectFunctions<AsyncFileResult>::Table();
}

namespace {

using RequestList = LinkedList<AsyncFileRequest, 0>;

// Looked up once, by the size of a request; it can be null, and allocation and release then both
// use the global heap.
GPool* RequestPool()
{
    static GPool* sPool = GPool::FindPool(sizeof(AsyncFileRequest));
    return sPool;
}

AsyncFileRequest* NewRequest()
{
    GPool* pool = RequestPool();
    void* block = pool != nullptr ? pool->Alloc(sizeof(AsyncFileRequest), "AsyncFileRequest")
                                  : GlobalHeap::Alloc(sizeof(AsyncFileRequest), "AsyncFileRequest");
    return block != nullptr ? new (block) AsyncFileRequest : nullptr;
}

void DestroyRequest(AsyncFileRequest* request)
{
    // The storage came from a raw block through placement new, so the destructor is called by hand
    // before the block is released.
    request->~AsyncFileRequest();
    GPool* pool = RequestPool();
    // A block the pool does not take back is released to the global heap, the other source
    // NewRequest has.
    if (pool == nullptr || !pool->Free(request))
        GlobalHeap::Free(request);
}

// Before the first request whose sort key is not above the new one's: higher
// priorities first, and among equal ones the request queued last first.
void InsertPending(RequestList& pending, AsyncFileRequest* request)
{
    // Widened before the multiplication, so large priorities do not overflow: 3,000,000 gives
    // 3,000,000,000, which 32 signed bits cannot hold.
    request->mSortKey = static_cast<int64_t>(request->mPriority) * 1000;
    AsyncFileRequest* at = pending.GetHead();
    // The strict comparison stops at the first equal key: with 5000, 3000 and 3000 pending, a new
    // 3000 goes in second place. Callers hold the request lock.
    while (at != nullptr && at->mSortKey > request->mSortKey)
        at = RequestList::GetNext(at);
    pending.Insert(at, request);
}

// Moves every pending request of the key, in pending order, to the end of out.
void TakeRequestsOfKey(RequestList& pending, void* key, RequestList& out)
{
    AsyncFileRequest* request = pending.GetHead();
    while (request != nullptr) {
        // Read first, because removal and insertion into the other list relink the request.
        AsyncFileRequest* next = RequestList::GetNext(request);
        if (request->mpKey == key) {
            pending.Remove(request);
            out.Insert(nullptr, request);
        }
        request = next;
    }
}

} // namespace

AsyncFileRequest::~AsyncFileRequest()
{
    // Only a buffer allocated by the queue is freed here; one supplied in the description stays
    // with the caller.
    if (mbOwnsBuffer && mpBuffer != nullptr)
        GlobalHeap::Free(mpBuffer);
    mpBuffer = nullptr;
    while (FunctionBase* callback = mCallbacks.GetHead()) {
        mCallbacks.Remove(callback);
        delete callback;
    }
}

// Copies the description into a new pending request and returns it, or null when there is no
// memory for it. The pointer is good only until the request is dispatched or destroyed.
AsyncFileRequest* FileSysBase::QueueAsyncFileRequest(const AsyncFileResult& description)
{
    AsyncFileRequest* request = NewRequest();
    if (request == nullptr) {
        ConsoleLog(1, "FileSystem") << "FileSysBase::QueueAsyncFileRequest: No memory for a request of \""
                                    << ShownPath(description.mFileName) << "\"\n";
        return nullptr;
    }
    request->mpKey = description.mpKey;
    request->mPriority = description.mPriority;
    request->mFileName = description.mFileName;
    request->mOffset = description.mOffset;
    request->mSize = description.mSize;
    request->mpBuffer = description.mpBuffer;
    std::memcpy(request->mUserData, description.mUserData, sizeof(request->mUserData));
    // Without a caller's buffer the queue allocates one of the requested size. If that fails the
    // request is still queued, and a read of nonzero size then ends as not done.
    if (request->mpBuffer == nullptr) {
        request->mpBuffer = GlobalHeap::Alloc(request->mSize, "AsyncFileRequest");
        request->mbOwnsBuffer = request->mpBuffer != nullptr;
    }

    CriticalSectionLock lock(mRequestLock);
    InsertPending(mPendingRequests, request);
    return request;
}

void FileSysBase::SetRequestPriority(AsyncFileRequest* request, int32_t priority)
{
    if (request == nullptr || request->mPriority == priority)
        return;
    CriticalSectionLock lock(mRequestLock);
    // Only a pending request changes priority. It is taken out and inserted again because its
    // place in the list depends on the sort key.
    if (mPendingRequests.Remove(request)) {
        request->mPriority = priority;
        InsertPending(mPendingRequests, request);
    }
}

void FileSysBase::SetKeyPriority(void* key, int32_t priority)
{
    CriticalSectionLock lock(mRequestLock);
    RequestList ofKey;
    // All requests of the key are taken out before the first goes back, so none is met twice. Each
    // is inserted ahead of its equals, so two taken as A, B end up pending as B, A.
    TakeRequestsOfKey(mPendingRequests, key, ofKey);
    while (AsyncFileRequest* request = ofKey.GetHead()) {
        ofKey.Remove(request);
        request->mPriority = priority;
        InsertPending(mPendingRequests, request);
    }
}

namespace {

// Reads one request now, on the calling thread, without the request lock.
void ReadRequest(FileSysBase& fileSys, AsyncFileRequest* request)
{
    // Cleared first, so that every early return below reports the request as not done.
    request->mbDone = false;
    // A buffer the queue could not allocate is not read into.
    if (request->mpBuffer == nullptr && request->mSize != 0)
        return;
    FileSys_Directory* directory = fileSys.FindDirectoryFor(request->mFileName);
    if (directory == nullptr)
        return;
    FileInterface* file = directory->OpenFile(request->mFileName, FileInterface::eModeRead);
    if (file == nullptr)
        return;
    // A seek that does not reach the offset would read the wrong bytes.
    if (file->Seek(request->mOffset, FileInterface::eSeekBegin) == static_cast<int64_t>(request->mOffset)) {
        file->Read(request->mpBuffer, request->mSize);
        request->mbDone = true;
    }
    // Reached after a failed seek too, so an opened file is closed on both paths.
    directory->CloseFile(file);
}

} // namespace

// Reads a still pending request on the calling thread, then dispatches everything completed, not
// just this request. A request that was pending is destroyed by the time this returns, so the
// caller must not use it afterwards.
void FileSysBase::CompleteRequest(AsyncFileRequest* request)
{
    if (request == nullptr)
        return;
    bool wasPending;
    {
        CriticalSectionLock lock(mRequestLock);
        // Removal decides who reads: of two threads completing the same pending request, only one
        // finds it in the list.
        wasPending = mPendingRequests.Remove(request);
    }
    if (wasPending) {
        ReadRequest(*this, request);
        CriticalSectionLock lock(mRequestLock);
        mCompletedRequests.Insert(nullptr, request);
    }
    DispatchCompletedAsyncRequests();
}

void FileSysBase::CompleteRequestsForKey(void* key)
{
    RequestList ofKey;
    {
        CriticalSectionLock lock(mRequestLock);
        TakeRequestsOfKey(mPendingRequests, key, ofKey);
    }
    // The requests are now only in the local list, so reading them needs no lock and other threads
    // can go on queueing.
    for (AsyncFileRequest* request = ofKey.GetHead(); request != nullptr; request = RequestList::GetNext(request))
        ReadRequest(*this, request);
    {
        CriticalSectionLock lock(mRequestLock);
        while (AsyncFileRequest* request = ofKey.GetHead()) {
            ofKey.Remove(request);
            // Appended from the head on, so the callbacks run in the order the requests had while
            // pending.
            mCompletedRequests.Insert(nullptr, request);
        }
    }
    DispatchCompletedAsyncRequests();
}

void FileSysBase::CancelRequestsForKey(void* key)
{
    {
        CriticalSectionLock lock(mRequestLock);
        RequestList ofKey;
        TakeRequestsOfKey(mPendingRequests, key, ofKey);
        while (AsyncFileRequest* request = ofKey.GetHead()) {
            ofKey.Remove(request);
            // A cancelled request still reaches its callbacks, with the done flag clear and
            // nothing read, so its owner can release what it holds.
            request->mbDone = false;
            mCompletedRequests.Insert(nullptr, request);
        }
    }
    DispatchCompletedAsyncRequests();
}

// Runs until the completed list is empty. The lock is held through the callbacks, so other threads
// wait to queue or complete requests until they return.
void FileSysBase::DispatchCompletedAsyncRequests()
{
    CriticalSectionLock lock(mRequestLock);
    while (AsyncFileRequest* request = mCompletedRequests.GetHead()) {
        // Unlinked before its callbacks run, so a dispatch started from within one does not meet
        // this request again.
        mCompletedRequests.Remove(request);

        // The result lasts only for the calls below. Destroying the request frees a buffer the
        // queue allocated, so callbacks must copy data they need from it.
        AsyncFileResult result;
        result.mpKey = request->mpKey;
        result.mPriority = request->mPriority;
        result.mFileName = request->mFileName;
        result.mOffset = request->mOffset;
        result.mSize = request->mSize;
        result.mpBuffer = request->mpBuffer;
        std::memcpy(result.mUserData, request->mUserData, sizeof(result.mUserData));
        result.mbDone = request->mbDone;

        MetaClassDescription* type = GetMetaClassDescription<AsyncFileResult>();
        for (FunctionBase* callback = request->mCallbacks.GetHead(); callback != nullptr;
             callback = LinkedList<FunctionBase, 0>::GetNext(callback))
            callback->Call(&result, type);
        DestroyRequest(request);
    }
}

// Drops pending and completed requests alike without calling their callbacks; buffers the queue
// allocated are freed with them.
void FileSysBase::DestroyAllAsyncRequests()
{
    CriticalSectionLock lock(mRequestLock);
    for (RequestList* list : {&mPendingRequests, &mCompletedRequests}) {
        while (AsyncFileRequest* request = list->GetHead()) {
            list->Remove(request);
            DestroyRequest(request);
        }
    }
}
