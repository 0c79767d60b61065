// Asynchronous file requests: reads of a byte range of a file, queued by
// priority and completed later by their owner (one request, or all requests
// of an owner key) on the owner's thread. A completed or cancelled request
// waits in the completed list until the next dispatch, which hands its
// result to its callbacks and destroys it.
//
// The queue itself lives in FileSysBase (QueueAsyncFileRequest and the other
// request operations, defined in AsyncFileRequest.cpp).
#pragma once

#include "core/Callback.h"
#include "core/LinkedList.h"
#include "core/String.h"

#include <cstdint>

// The description of a request when it is queued, and the result handed to
// its callbacks (with its type description).
class AsyncFileResult {
public:
    static constexpr int kUserDataSize = 32;

    AsyncFileResult() = default;

    // The owner of the request; requests are completed and cancelled by key.
    void* mpKey = nullptr;
    // Higher is served first.
    int32_t mPriority = 1;
    // Looked up through the file system's search.
    String mFileName;
    uint32_t mOffset = 0;
    uint32_t mSize = 0;
    // Null in a description: the queue allocates the buffer, and it lives
    // only until the callbacks have returned.
    void* mpBuffer = nullptr;
    // Carried unchanged from the description to the result.
    uint8_t mUserData[kUserDataSize] = {};
    // True when the read ran: the file was found and opened (and the seek to
    // the offset succeeded); false when cancelled or the file could not be
    // opened. A short read is not detected.
    bool mbDone = false;
};

// A queued request: a block of the block pool that serves its size.
class AsyncFileRequest : public ListNode<AsyncFileRequest, 0> {
public:
    AsyncFileRequest() = default;
    ~AsyncFileRequest();
    AsyncFileRequest(const AsyncFileRequest&) = delete;
    AsyncFileRequest& operator=(const AsyncFileRequest&) = delete;

    // The request owns its callbacks: they are deleted with it. Appended at
    // the end; called in that order.
    void AddCallback(FunctionBase* callback) { mCallbacks.Insert(nullptr, callback); }

    // Not used by the file system: the owner keeps its own count of
    // references to the request here.
    uint32_t mCallerCount = 0;
    void* mpKey = nullptr;
    int32_t mPriority = 1;
    String mFileName;
    uint32_t mOffset = 0;
    uint32_t mSize = 0;
    void* mpBuffer = nullptr;
    uint8_t mUserData[AsyncFileResult::kUserDataSize] = {};
    // priority x 1000, set when the request goes into the pending list. Kept
    // in 64 bits so that no priority overflows it.
    int64_t mSortKey = 0;
    LinkedList<FunctionBase, 0> mCallbacks;
    bool mbDone = false;
    bool mbOwnsBuffer = false;
};
