// The queue of asynchronous file requests: pending order by priority,
// completion by request and by owner key, cancellation, delivery to the
// callbacks at the dispatch, and destruction of every request.

#include "ZipFolderSupport.h"
#include "ZipTestSupport.h"

#include "core/Callback.h"
#include "filesys/AsyncFileRequest.h"
#include "filesys/FileSysBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <set>
#include <vector>

using namespace ziptest;

namespace {

// What one callback saw.
struct Delivery {
    std::string mLabel;
    void* mpKey;
    int32_t mPriority;
    std::string mFileName;
    uint32_t mOffset;
    uint32_t mSize;
    // The address is kept only for comparison. When the queue supplied the buffer it is gone after
    // the dispatch, so tests read mBytes instead.
    void* mpBuffer;
    Bytes mBytes;
    uint8_t mUserData[AsyncFileResult::kUserDataSize];
    bool mbDone;
    MetaClassDescription* mpType;
};

// Filled by Call in the order the callbacks run, so its order is the delivery order the tests
// check. It is global because the callbacks are destroyed along with their requests, and SetUp has
// to clear it for each test.
std::vector<Delivery> gDeliveries;
// Counted in the destructor, so a test can tell a callback that was called and destroyed from one
// that was destroyed without a call.
int gCallbacksDestroyed = 0;

// A callback that records the result it gets, with the buffer's bytes
// (a buffer the queue owns is gone after the dispatch).
class RecordingCallback : public FunctionBase {
public:
    explicit RecordingCallback(std::string label) : FunctionBase(eFirstCallByAddress), mLabel(std::move(label)) {}
    ~RecordingCallback() override { ++gCallbacksDestroyed; }

    // Identity, not label: two callbacks with the same label count as different.
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    // The cast is unchecked, so the argument has to be an AsyncFileResult. The type is only
    // recorded and plays no part in choosing the cast.
    void Call(void* argument, MetaClassDescription* type) override
    {
        const auto* result = static_cast<const AsyncFileResult*>(argument);
        Delivery delivery;
        delivery.mLabel = mLabel;
        delivery.mpKey = result->mpKey;
        delivery.mPriority = result->mPriority;
        delivery.mFileName = result->mFileName.c_str();
        delivery.mOffset = result->mOffset;
        delivery.mSize = result->mSize;
        delivery.mpBuffer = result->mpBuffer;
        // Copies mSize bytes, the size that was asked for, so a caller's buffer has to be at least
        // that long. Without a buffer mBytes stays empty.
        if (result->mpBuffer != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(result->mpBuffer);
            delivery.mBytes.assign(bytes, bytes + result->mSize);
        }
        std::memcpy(delivery.mUserData, result->mUserData, sizeof(delivery.mUserData));
        delivery.mbDone = result->mbDone;
        delivery.mpType = type;
        gDeliveries.push_back(std::move(delivery));
    }

private:
    std::string mLabel;
};

// Only the addresses of these two integers matter: they serve as two distinct owner keys, and
// their values are never read.
int gKeyA = 0;
int gKeyB = 0;
void* const kKeyA = &gKeyA;
void* const kKeyB = &gKeyB;

// A folder with a loose file and a zip that holds another; both are read by
// requests at an offset.
class AsyncRequestTest : public ::testing::Test {
protected:
    // Both files are written before the folder is mounted, and the assertion stops a test early if
    // the zip was not picked up. The entry lies under mips/, yet the tests ask for it as plain
    // zipped.bin.
    void SetUp() override
    {
        gDeliveries.clear();
        gCallbacksDestroyed = 0;
        WriteDiskFile(mTemp.Path() / "stream.bin", mLoose);
        WriteDiskFile(mTemp.Path() / "pack.zip", ZipBytes::Build({{"mips/zipped.bin", mZipped, {}, {}, ""}}));
        mpFolder = std::make_unique<MountedFolder>(mFileSys, mTemp.DirectoryName());
        ASSERT_NE(mpFolder->Zip(), nullptr);
    }

    // Queues one request and hangs a labelled callback on it; the request takes over the callback
    // and destroys it. The returned pointer is good only until the request has been delivered,
    // cancelled or shut down.
    AsyncFileRequest* Queue(const std::string& label, void* key, int32_t priority, const char* file = "stream.bin",
                            uint32_t offset = 0, uint32_t size = 16, void* buffer = nullptr)
    {
        AsyncFileResult description;
        description.mpKey = key;
        description.mPriority = priority;
        description.mFileName = file;
        description.mOffset = offset;
        description.mSize = size;
        description.mpBuffer = buffer;
        // Gives each request its own byte pattern, so user data mixed up between requests would
        // show. Label "a" (97) yields 97, 98, 99 and so on, wrapping at 256.
        for (int i = 0; i < AsyncFileResult::kUserDataSize; ++i)
            description.mUserData[i] = static_cast<uint8_t>(label[0] + i);
        AsyncFileRequest* request = mFileSys.QueueAsyncFileRequest(description);
        if (request != nullptr) {
            request->AddCallback(new RecordingCallback(label));
            // Entries are not removed when a request dies. That does no harm here, since
            // PendingOrder looks up live requests only and a reused address gets its new label on
            // this line.
            mLabels[request] = label;
        }
        return request;
    }

    // Walks the intrusive list from its head and translates each request to its label. A request
    // that did not come from Queue would show up as an empty label.
    std::vector<std::string> PendingOrder()
    {
        std::vector<std::string> order;
        LinkedList<AsyncFileRequest, 0>& pending = mFileSys.GetPendingRequests();
        for (AsyncFileRequest* r = pending.GetHead(); r != nullptr; r = LinkedList<AsyncFileRequest, 0>::GetNext(r))
            order.push_back(mLabels[r]);
        return order;
    }

    static std::vector<std::string> DeliveredLabels()
    {
        std::vector<std::string> labels;
        for (const Delivery& d : gDeliveries)
            labels.push_back(d.mLabel);
        return labels;
    }

    ConsoleCapture mConsole;
    TempFolder mTemp;
    const Bytes mLoose = RandomBytes(4096, 7);
    const Bytes mZipped = RandomBytes(3000, 8);
    // Declared after mTemp and before mpFolder, so destruction unmounts the folder while the file
    // system still exists and removes the temporary folder's object later.
    FileSysBase mFileSys;
    std::unique_ptr<MountedFolder> mpFolder;
    std::map<AsyncFileRequest*, std::string> mLabels;
};

// ---- Pending order ---------------------------------------------------------------

struct QueueStep {
    std::string mLabel;
    int mKey;       // 0: key A, 1: key B
    int32_t mPriority;
};

enum class Change { kNone, kRequestPriority, kKeyPriority };

// One row: requests queued in the given order, at most one priority change, and the pending order
// expected afterwards. With kNone, mTarget and mNewPriority are not looked at.
struct OrderCase {
    const char* mName;
    std::vector<QueueStep> mQueued;
    Change mChange;
    // The request (kRequestPriority) or key "0"/"1" (kKeyPriority) changed.
    std::string mTarget;
    int32_t mNewPriority;
    std::vector<std::string> mExpected;
};

// A request is inserted ahead of those with an equal priority. In HigherFirst, A(1) gives A, B(2)
// gives B A, and C(1) gives B C A. The extreme row would catch a comparison by subtraction,
// because INT32_MAX minus INT32_MIN overflows. In UnchangedPriorityKeepsThePlace a needless
// reinsertion of A would move it ahead of B, so setting the same priority has to leave the list
// alone.
const OrderCase kOrderCases[] = {
    {"HigherFirst", {{"A", 0, 1}, {"B", 0, 2}, {"C", 0, 1}}, Change::kNone, "", 0, {"B", "C", "A"}},
    {"EqualPrioritiesLastQueuedFirst", {{"A", 0, 1}, {"B", 0, 1}, {"C", 0, 1}}, Change::kNone, "", 0,
     {"C", "B", "A"}},
    {"NegativeAndZero", {{"A", 0, 0}, {"B", 0, -1}, {"C", 0, 5}}, Change::kNone, "", 0, {"C", "A", "B"}},
    {"ExtremePrioritiesKeepTheirOrder", {{"A", 0, INT32_MIN}, {"B", 0, INT32_MAX}, {"C", 0, 0}}, Change::kNone, "", 0,
     {"B", "C", "A"}},
    {"RaisedRequestMovesUp", {{"A", 0, 1}, {"B", 0, 2}, {"C", 0, 1}}, Change::kRequestPriority, "A", 3,
     {"A", "B", "C"}},
    {"LoweredRequestMovesDown", {{"A", 0, 5}, {"B", 0, 2}, {"C", 0, 1}}, Change::kRequestPriority, "A", 0,
     {"B", "C", "A"}},
    {"UnchangedPriorityKeepsThePlace", {{"A", 0, 1}, {"B", 0, 1}}, Change::kRequestPriority, "A", 1, {"B", "A"}},
    // C and A of key A are taken out in pending order (C, A) and inserted
    // again one by one: A ends before C.
    {"KeyPriorityReinsertsInPendingOrder", {{"A", 0, 1}, {"B", 1, 3}, {"C", 0, 2}}, Change::kKeyPriority, "0", 5,
     {"A", "C", "B"}},
    {"KeyPriorityLeavesOtherKeys", {{"A", 0, 4}, {"B", 1, 3}, {"C", 1, 2}}, Change::kKeyPriority, "1", 1,
     {"A", "C", "B"}},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const OrderCase& c, std::ostream* out)
{
    *out << c.mName;
}

// The base fixture already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AsyncOrderTest : public AsyncRequestTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(AsyncOrderTest, PendingListFollowsPriorities)
{
    const OrderCase& c = GetParam();
    std::map<std::string, AsyncFileRequest*> byLabel;
    // The map is keyed by label, so the labels within one row have to be unique.
    for (const QueueStep& step : c.mQueued)
        byLabel[step.mLabel] = Queue(step.mLabel, step.mKey == 0 ? kKeyA : kKeyB, step.mPriority);
    if (c.mChange == Change::kRequestPriority)
        mFileSys.SetRequestPriority(byLabel[c.mTarget], c.mNewPriority);
    else if (c.mChange == Change::kKeyPriority)
        mFileSys.SetKeyPriority(c.mTarget == "0" ? kKeyA : kKeyB, c.mNewPriority);
    EXPECT_EQ(PendingOrder(), c.mExpected);
    // A change of priority takes requests out and puts them back; the count shows that none was
    // lost or linked twice on the way.
    EXPECT_EQ(mFileSys.GetPendingRequests().GetCount(), static_cast<int32_t>(c.mQueued.size()));

    // Nothing is delivered before its owner completes it.
    mFileSys.DispatchCompletedAsyncRequests();
    EXPECT_TRUE(gDeliveries.empty());

    // Completing the owners delivers in pending order.
    std::vector<std::string> expectedDelivery;
    // The expectation for a key is collected before that key is completed, because completion
    // destroys its requests and leaves their pointers in byLabel dangling. The second round reads
    // only requests that are still pending. For pending A C B with A under key A and the others
    // under key B, the delivery is A, then C, B.
    for (void* key : {kKeyA, kKeyB}) {
        for (const std::string& label : PendingOrder()) {
            if (byLabel[label]->mpKey == key)
                expectedDelivery.push_back(label);
        }
        mFileSys.CompleteRequestsForKey(key);
    }
    // No dispatch is called in between: CompleteRequestsForKey has already run the callbacks when
    // it returns.
    EXPECT_EQ(DeliveredLabels(), expectedDelivery);
}

// The row names become part of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AsyncOrders, AsyncOrderTest, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.mName; });

// ---- Completion and delivery --------------------------------------------------------

TEST_F(AsyncRequestTest, CompletedRequestsDeliverTheirBytesInPriorityOrder)
{
    // Exactly the 50 bytes that request b asks for, prefilled so that bytes left unread would
    // differ from the file's.
    Bytes callerBuffer(50, 0xEE);
    Queue("a", kKeyA, 1, "stream.bin", 0, 100);
    Queue("b", kKeyA, 3, "STREAM.BIN", 1000, 50, callerBuffer.data());
    // An entry of the zip, read from an offset.
    Queue("c", kKeyA, 2, "zipped.bin", 500, 200);
    // Same priority as c but queued later, so it is delivered before c. A file that does not exist
    // still takes its turn in the order.
    Queue("d", kKeyA, 2, "missing.bin", 0, 10);
    // The highest priority of all, but under the other key, so completing key A must not touch it.
    Queue("e", kKeyB, 9, "stream.bin", 0, 8);

    mFileSys.CompleteRequestsForKey(kKeyA);

    ASSERT_EQ(DeliveredLabels(), (std::vector<std::string>{"b", "d", "c", "a"}));
    // Holds pointers into gDeliveries, which stay valid only because no further delivery is
    // recorded in this test.
    std::map<std::string, const Delivery*> got;
    for (const Delivery& d : gDeliveries)
        got[d.mLabel] = &d;

    EXPECT_TRUE(got["b"]->mbDone);
    EXPECT_EQ(got["b"]->mpBuffer, callerBuffer.data());
    EXPECT_EQ(got["b"]->mBytes, Bytes(mLoose.begin() + 1000, mLoose.begin() + 1050));
    // The name comes back as the request spelled it, although the file on disk is in lower case.
    EXPECT_EQ(got["b"]->mFileName, "STREAM.BIN");
    EXPECT_EQ(got["b"]->mPriority, 3);
    EXPECT_EQ(got["b"]->mOffset, 1000u);
    EXPECT_EQ(got["b"]->mSize, 50u);
    EXPECT_EQ(got["b"]->mpKey, kKeyA);
    EXPECT_NE(got["b"]->mpType, nullptr);

    // A failed read is reported through the callback with mbDone false, not by leaving the
    // callback out.
    EXPECT_FALSE(got["d"]->mbDone);

    EXPECT_TRUE(got["c"]->mbDone);
    EXPECT_EQ(got["c"]->mBytes, Bytes(mZipped.begin() + 500, mZipped.begin() + 700));

    EXPECT_TRUE(got["a"]->mbDone);
    // Request a passed no buffer, so the queue provided one for the duration of the call.
    EXPECT_NE(got["a"]->mpBuffer, nullptr);
    EXPECT_EQ(got["a"]->mBytes, Bytes(mLoose.begin(), mLoose.begin() + 100));

    for (const Delivery& d : gDeliveries) {
        for (int i = 0; i < AsyncFileResult::kUserDataSize; ++i)
            EXPECT_EQ(d.mUserData[i], static_cast<uint8_t>(d.mLabel[0] + i)) << d.mLabel;
    }
    // Four requests of key A were delivered; the callback of e is still alive with its pending
    // request.
    EXPECT_EQ(gCallbacksDestroyed, 4);
    EXPECT_EQ(PendingOrder(), (std::vector<std::string>{"e"}));
    EXPECT_TRUE(mFileSys.GetCompletedRequests().IsEmpty());
}

// All three have priority 1, so the list is q, p, m. Completing p takes a request out of the
// middle, and completing m takes the tail.
TEST_F(AsyncRequestTest, CompleteRequestReadsOneAndLeavesTheOthersPending)
{
    AsyncFileRequest* missing = Queue("m", kKeyA, 1, "nowhere.bin", 0, 4);
    // Offset 2990 plus 10 ends exactly at the entry's 3000 bytes, the last range that can be read
    // in full.
    AsyncFileRequest* present = Queue("p", kKeyA, 1, "zipped.bin", 2990, 10);
    Queue("q", kKeyA, 1);

    mFileSys.CompleteRequest(present);
    ASSERT_EQ(DeliveredLabels(), (std::vector<std::string>{"p"}));
    EXPECT_TRUE(gDeliveries[0].mbDone);
    EXPECT_EQ(gDeliveries[0].mBytes, Bytes(mZipped.end() - 10, mZipped.end()));

    mFileSys.CompleteRequest(missing);
    ASSERT_EQ(DeliveredLabels(), (std::vector<std::string>{"p", "m"}));
    EXPECT_FALSE(gDeliveries[1].mbDone);
    EXPECT_EQ(PendingOrder(), (std::vector<std::string>{"q"}));

    // A null request is accepted and delivers nothing.
    mFileSys.CompleteRequest(nullptr);
    EXPECT_EQ(gDeliveries.size(), 2u);
}

TEST_F(AsyncRequestTest, CancelledRequestsAreNeverReadAndCallBackOnlyOnceAsNotDone)
{
    // Two different fill bytes: if either buffer had been read into, or the two confused, the
    // comparisons below would fail.
    Bytes first(16, 0xEE);
    Bytes second(16, 0xDD);
    Queue("x", kKeyA, 1, "stream.bin", 0, 16, first.data());
    Queue("y", kKeyA, 2, "stream.bin", 16, 16, second.data());
    Queue("z", kKeyB, 1);

    mFileSys.CancelRequestsForKey(kKeyA);
    // Cancelling runs the callbacks itself, in pending order: y has priority 2 and x has 1.
    ASSERT_EQ(DeliveredLabels(), (std::vector<std::string>{"y", "x"}));
    EXPECT_FALSE(gDeliveries[0].mbDone);
    EXPECT_FALSE(gDeliveries[1].mbDone);
    EXPECT_EQ(first, Bytes(16, 0xEE));
    EXPECT_EQ(second, Bytes(16, 0xDD));
    EXPECT_EQ(gCallbacksDestroyed, 2);

    // Gone for good: later completions and frames deliver nothing of them.
    mFileSys.CompleteRequestsForKey(kKeyA);
    mFileSys.DispatchCompletedAsyncRequests();
    EXPECT_EQ(DeliveredLabels(), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(first, Bytes(16, 0xEE));
    EXPECT_EQ(PendingOrder(), (std::vector<std::string>{"z"}));
}

TEST_F(AsyncRequestTest, EveryCallbackOfARequestIsCalledInTheOrderAdded)
{
    AsyncFileRequest* request = Queue("1", kKeyA, 1);
    request->AddCallback(new RecordingCallback("2"));
    request->AddCallback(new RecordingCallback("3"));
    // Checked before completion, since the request no longer exists afterwards. Callbacks are
    // appended, unlike requests of equal priority, where the latest goes first.
    EXPECT_EQ(request->mCallbacks.GetCount(), 3);
    mFileSys.CompleteRequest(request);
    EXPECT_EQ(DeliveredLabels(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(gCallbacksDestroyed, 3);
}

TEST_F(AsyncRequestTest, ShutdownDestroysPendingRequestsWithoutCallingBack)
{
    Queue("a", kKeyA, 1);
    Queue("b", kKeyB, 2, "missing.bin");
    mFileSys.Shutdown();
    EXPECT_TRUE(gDeliveries.empty());
    // Both callbacks were destroyed although no delivery was recorded, so shutdown frees them
    // without calling them.
    EXPECT_EQ(gCallbacksDestroyed, 2);
    EXPECT_TRUE(mFileSys.GetPendingRequests().IsEmpty());
    mFileSys.DispatchCompletedAsyncRequests();
    EXPECT_TRUE(gDeliveries.empty());
}

// Requests belong to their owner's thread (their blocks come from a pool
// that takes no lock), so many owners are many keys on one thread here.
TEST_F(AsyncRequestTest, ManyRequestsOfManyKeysStayOrderedAndAreDeliveredOnce)
{
    constexpr int kKeys = 4;
    constexpr int kPerKey = 40;
    static int sKeys[kKeys];
    for (int i = 0; i < kPerKey; ++i) {
        for (int k = 0; k < kKeys; ++k) {
            AsyncFileResult description;
            description.mpKey = &sKeys[k];
            // Spreads the priorities over -2 to 2 so that equal ones are common: for i = 1 and k =
            // 2, 13 % 5 - 2 = 1.
            description.mPriority = (i * 7 + k * 3) % 5 - 2;
            description.mFileName = "stream.bin";
            // A running number from 0 to 159 that identifies the request and tells its place in
            // the queueing order. The last read covers bytes 159 to 162, well inside the 4096-byte
            // file.
            description.mOffset = static_cast<uint32_t>(i * kKeys + k);
            description.mSize = 4;
            AsyncFileRequest* request = mFileSys.QueueAsyncFileRequest(description);
            ASSERT_NE(request, nullptr);
            request->AddCallback(new RecordingCallback(std::to_string(k)));
        }
    }

    using RequestList = LinkedList<AsyncFileRequest, 0>;
    // A reference to the live list, so the checks after the priority change and the completion see
    // its current state.
    RequestList& pending = mFileSys.GetPendingRequests();
    // The walk below reads the head's successor at once, so the list has to be known to be
    // non-empty.
    ASSERT_EQ(pending.GetCount(), kKeys * kPerKey);
    for (AsyncFileRequest* r = pending.GetHead(); RequestList::GetNext(r) != nullptr; r = RequestList::GetNext(r)) {
        AsyncFileRequest* next = RequestList::GetNext(r);
        ASSERT_GE(r->mPriority, next->mPriority);
        // Equal priorities: the one queued later (higher offset) first.
        if (r->mPriority == next->mPriority) {
            ASSERT_GT(r->mOffset, next->mOffset);
        }
    }

    // 100 lies above the whole range of -2 to 2 used while queueing.
    mFileSys.SetKeyPriority(&sKeys[2], 100);
    // The raised key's requests now lead the list.
    for (AsyncFileRequest* r = pending.GetHead(); r != nullptr; r = RequestList::GetNext(r)) {
        const AsyncFileRequest* previous = RequestList::GetPrev(r);
        if (r->mpKey == &sKeys[2]) {
            // Each raised request is either the head or directly behind another raised one, which
            // together means that they form one block at the front.
            ASSERT_TRUE(previous == nullptr || previous->mpKey == &sKeys[2]);
        }
    }

    for (int k = 0; k < kKeys; ++k)
        mFileSys.CompleteRequestsForKey(&sKeys[k]);
    ASSERT_EQ(gDeliveries.size(), static_cast<size_t>(kKeys * kPerKey));
    // 160 deliveries with 160 different offsets: no request was delivered twice and none was left
    // out.
    std::set<uint32_t> offsets;
    for (const Delivery& d : gDeliveries) {
        EXPECT_TRUE(d.mbDone);
        EXPECT_EQ(d.mBytes, Bytes(mLoose.begin() + d.mOffset, mLoose.begin() + d.mOffset + 4));
        offsets.insert(d.mOffset);
    }
    EXPECT_EQ(offsets.size(), static_cast<size_t>(kKeys * kPerKey));
    EXPECT_EQ(gCallbacksDestroyed, kKeys * kPerKey);
    EXPECT_TRUE(pending.IsEmpty());
}

} // namespace
