// Deferred system calls run once, in posting order, in the pass that follows
// their posting (including those posted while the pass runs); a collection
// of system messages shows one at a time and dismisses what it replaces.
#include "platform/PendingSystemMessages.h"
#include "platform/SystemMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lives outside the test because the posted lambdas capture nothing.
std::vector<std::string> sRan;

TEST(PendingSystemMessagesTest, PostedCallsRunOnceInOrderWithLatePostsInTheSamePass)
{
    PendingSystemMessages& pending = PendingSystemMessages::Get();
    // The queue is shared by the process, so whatever is still waiting runs now, before the record
    // is cleared.
    pending.ProcessPending();
    sRan.clear();
    // This call posts another while the pass is running. That one lands behind "second", which was
    // posted earlier, and still runs in the same pass.
    const int32_t first = pending.Post([] {
        sRan.push_back("first");
        PendingSystemMessages::Get().Post([] { sRan.push_back("posted while running"); });
    });
    const int32_t second = pending.Post([] { sRan.push_back("second"); });
    // Identifiers are handed out one after another, so two posts in a row differ by 1.
    EXPECT_EQ(second, first + 1);
    pending.ProcessPending();
    EXPECT_EQ(sRan, (std::vector<std::string>{"first", "second", "posted while running"}));
    EXPECT_EQ(pending.GetPendingCount(), 0);
    pending.ProcessPending();
    EXPECT_EQ(sRan.size(), 3u) << "each ran once";
}

std::vector<int32_t> sDismissed;

class TestMessage : public SystemMessageBase {
public:
    void Prepare() override {}
    void Present() override {}
    void Update() override {}
    // Dismissal is the one event recorded, by id, so a test can see which message was replaced and
    // when.
    void Dismiss() override { sDismissed.push_back(mId); }
    bool IsDone() override { return false; }
};

class TestCollection : public SystemMessageCollectionBase {
public:
    void Initialize() override {}
    void Shutdown() override {}
    void Update() override {}
    void Render() override {}
    SystemMessageBase* CreateMessage() override { return new TestMessage(); }
    bool IsBlocking() override { return false; }
    void OnShown(int32_t) override {}
};

TEST(SystemMessageCollectionTest, ShowingAnotherMessageDismissesTheShownOnes)
{
    sDismissed.clear();
    TestCollection collection;
    EXPECT_EQ(collection.GetShown(), -1);
    SystemMessageBase* message = collection.GetOrCreate(7);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->mId, 7);
    // Asking again for a known id returns the same object instead of a second message.
    EXPECT_EQ(collection.GetOrCreate(7), message);
    EXPECT_TRUE(collection.Contains(7));
    collection.GetOrCreate(8);

    EXPECT_EQ(collection.Show(7), 0);
    EXPECT_EQ(collection.Show(7), 0) << "already on screen: nothing changes";
    // Neither the first showing nor the repeated one dismisses anything; only showing 8 dismisses
    // 7.
    EXPECT_TRUE(sDismissed.empty());
    EXPECT_EQ(collection.Show(8), 0);
    EXPECT_EQ(sDismissed, std::vector<int32_t>{7});
    EXPECT_EQ(collection.GetShown(), 8);
    collection.Hide(8);
    EXPECT_EQ(collection.GetShown(), -1);
    EXPECT_TRUE(collection.Contains(8)) << "hiding keeps the message";

    // Message 7 was dismissed but is still in the collection, so the pointer from the start of the
    // test remains usable. Clearing the texts leaves a null pointer, not an empty string.
    message->SetText("Disc removed");
    EXPECT_STREQ(message->GetText(), "Disc removed");
    collection.ClearTexts();
    EXPECT_EQ(message->GetText(), nullptr);
}

} // namespace
