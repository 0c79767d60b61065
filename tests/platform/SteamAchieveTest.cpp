// Storefront statistics: the single attempt to load the client library, the
// callbacks that make the statistics valid, the store retried until it
// succeeds, and the operations answering false without a valid client.
#include "platform/SteamAchieve.h"

#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A stand-in client library that records the calls it gets.
struct FakeService {
    bool mbInitSucceeds = true;
    bool mbLoggedOn = true;
    bool mbStoreSucceeds = true;
    uint32_t mAppId = 0x12345678;
    int mLoads = 0;
    int mUnloads = 0;
    int mRequests = 0;
    int mStores = 0;
    std::vector<std::string> mAchievements;
    std::vector<std::vector<unsigned char>> mPending; // id in the first 4 bytes
};
FakeService* spFake = nullptr;
int sUserObject = 0;

// Builds one queued callback: 4 bytes of callback id, then the data, with the game id at offset 0
// and the result at offset 8. The size counts the data alone. The buffer starts with room for at
// least 12 data bytes so that both copies fit, and is cut afterwards: a size of 8 leaves the game
// id and drops the result.
std::vector<unsigned char> Callback(int32_t id, uint64_t gameId, int32_t result, size_t size)
{
    std::vector<unsigned char> bytes(4 + std::max<size_t>(size, 12), 0);
    std::memcpy(bytes.data(), &id, 4);
    std::memcpy(bytes.data() + 4, &gameId, 8);   // game id
    std::memcpy(bytes.data() + 12, &result, 4);  // result
    bytes.resize(4 + size);
    return bytes;
}

bool FakeLoad(SteamAchieve::Api& api)
{
    ++spFake->mLoads;
    api.mpInit = [] { return spFake->mbInitSucceeds; };
    api.mpRunCallbacks = [](void (*deliver)(int32_t, const void*, int32_t)) {
        std::vector<std::vector<unsigned char>> pending;
        // Taking the whole queue out first means each callback is delivered once, and one queued
        // during a delivery waits for the next run.
        pending.swap(spFake->mPending);
        for (const auto& bytes : pending) {
            int32_t id = 0;
            std::memcpy(&id, bytes.data(), 4);
            // The id travels as its own argument, so the data starts 4 bytes in and its size is 4
            // less than the stored bytes.
            deliver(id, bytes.data() + 4, static_cast<int32_t>(bytes.size() - 4));
        }
    };
    // User and statistics share one dummy address. It only has to be non-null, since the functions
    // below ignore the pointer they are given.
    api.mpUser = [] { return static_cast<void*>(&sUserObject); };
    api.mpUserStats = [] { return static_cast<void*>(&sUserObject); };
    api.mpLoggedOn = [](void*) { return spFake->mbLoggedOn; };
    // The comma operator counts the call and then yields the result; the lambdas for achievements
    // and stores work the same way.
    api.mpRequestCurrentStats = [](void*) { return ++spFake->mRequests, true; };
    api.mpSetStatInt = [](void*, const char*, int32_t) { return true; };
    api.mpSetStatFloat = [](void*, const char*, float) { return true; };
    api.mpSetAchievement = [](void*, const char* name) { return spFake->mAchievements.push_back(name), true; };
    api.mpStoreStats = [](void*) { return ++spFake->mStores, spFake->mbStoreSucceeds; };
    api.mpResetAllStats = [](void*, bool) { return true; };
    api.mpGetAppID = [] { return spFake->mAppId; };
    return true;
}

// Counts the attempt before refusing, so a test can tell a single failed load from one repeated at
// each update.
bool MissingLoad(SteamAchieve::Api&)
{
    ++spFake->mLoads;
    return false;
}

class SteamAchieveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        spFake = &mFake;
        SteamAchieve::Library library;
        library.mpLoad = &FakeLoad;
        library.mpUnload = [] { ++spFake->mUnloads; };
        SteamAchieve::SetLibrary(library);
        // The load is attempted once for the process, so without this the first test's outcome
        // would decide all the later ones.
        SteamAchieve::ForgetAttemptForTesting();
    }
    void TearDown() override
    {
        // Shutdown comes first, while the fake library is still installed and spFake still points
        // at the fake, because the unload function counts through that pointer.
        SteamAchieve::Shutdown();
        SteamAchieve::SetLibrary(SteamAchieve::GetSharedLibrary());
        SteamAchieve::ForgetAttemptForTesting();
        spFake = nullptr;
    }
    static constexpr uint64_t kGameId = 0x345678; // the app id's low 24 bits

    FakeService mFake;
    ConsoleCaptureBase mConsole;
};

TEST_F(SteamAchieveTest, WithoutTheStartNothingIsLoaded)
{
    SteamAchieve::Update();
    EXPECT_EQ(mFake.mLoads, 0);
    EXPECT_FALSE(SteamAchieve::UnlockAchievement("A"));
}

TEST_F(SteamAchieveTest, MissingLibrarySaysSoOnceAndStaysInert)
{
    SteamAchieve::Library library;
    library.mpLoad = &MissingLoad;
    SteamAchieve::SetLibrary(library);
    SteamAchieve::Start();
    for (int frame = 0; frame < 3; ++frame)
        SteamAchieve::Update();
    // Three updates after the start make one attempt and one line, so a missing client costs
    // nothing per frame.
    EXPECT_EQ(mFake.mLoads, 1);
    ASSERT_EQ(mConsole.Texts(), std::vector<std::string>{"Steam not running. "});
    EXPECT_EQ(mConsole.Captured()[0].mLevel, 3);
    EXPECT_FALSE(SteamAchieve::UnlockAchievement("A"));
    EXPECT_FALSE(SteamAchieve::SetStatInt("S", 1));
    EXPECT_FALSE(SteamAchieve::ResetStats(true));

    // The attempt lasts for the process: a new start tries nothing.
    SteamAchieve::Shutdown();
    SteamAchieve::Start();
    SteamAchieve::Update();
    EXPECT_EQ(mFake.mLoads, 1);
}

TEST_F(SteamAchieveTest, FailedInitUnloadsTheLibrary)
{
    mFake.mbInitSucceeds = false;
    SteamAchieve::Start();
    SteamAchieve::Update();
    // Here the load itself worked and only the initialization failed, so the library has to be
    // released again. The player sees the same line as for a missing library.
    EXPECT_EQ(mFake.mUnloads, 1);
    EXPECT_EQ(mConsole.Texts(), std::vector<std::string>{"Steam not running. "});
}

TEST_F(SteamAchieveTest, OperationsWaitForTheStatistics)
{
    SteamAchieve::Start();
    SteamAchieve::Update();
    EXPECT_EQ(mFake.mRequests, 1);
    EXPECT_FALSE(SteamAchieve::UnlockAchievement("A"));
    EXPECT_TRUE(mFake.mAchievements.empty());

    // Another game's statistics change nothing; a failed receipt neither.
    mFake.mPending.push_back(Callback(SteamAchieve::eUserStatsReceived, kGameId + 1, 1, 20));
    // Of the two receipts queued here, the first has the right result but the wrong game, and the
    // second the right game but result 2. Both are delivered by the same update, and neither may
    // make the statistics valid.
    mFake.mPending.push_back(Callback(SteamAchieve::eUserStatsReceived, kGameId, 2, 20));
    SteamAchieve::Update();
    EXPECT_FALSE(SteamAchieve::AreStatsValid());

    mFake.mPending.push_back(Callback(SteamAchieve::eUserStatsReceived, kGameId, 1, 20));
    SteamAchieve::Update();
    EXPECT_TRUE(SteamAchieve::AreStatsValid());
    EXPECT_TRUE(SteamAchieve::SetStatFloat("S", 1.5f));
    EXPECT_TRUE(SteamAchieve::UnlockAchievement("A"));
    EXPECT_EQ(mFake.mAchievements, std::vector<std::string>{"A"});
    EXPECT_TRUE(mConsole.Texts().empty());
}

TEST_F(SteamAchieveTest, StoredWithRevertedValueMakesStatisticsValid)
{
    SteamAchieve::Start();
    SteamAchieve::Update();
    mFake.mPending.push_back(Callback(SteamAchieve::eUserStatsStored, kGameId, 2, 12));
    SteamAchieve::Update();
    EXPECT_FALSE(SteamAchieve::AreStatsValid());
    // Result 8 on a store is accepted as an answer with valid statistics, while result 2 above is
    // not. The size of 12 is the smallest that still holds the game id and the result.
    mFake.mPending.push_back(Callback(SteamAchieve::eUserStatsStored, kGameId, 8, 12));
    SteamAchieve::Update();
    EXPECT_TRUE(SteamAchieve::AreStatsValid());
}

TEST_F(SteamAchieveTest, ShortCallbackDataIsIgnored)
{
    SteamAchieve::Start();
    SteamAchieve::Update();
    // The result is cut off.
    mFake.mPending.push_back(Callback(SteamAchieve::eUserStatsReceived, kGameId, 1, 8));
    SteamAchieve::Update();
    EXPECT_FALSE(SteamAchieve::AreStatsValid());
}

TEST_F(SteamAchieveTest, RefusedStoreIsRetriedUntilItSucceeds)
{
    SteamAchieve::Start();
    SteamAchieve::Update();
    mFake.mPending.push_back(Callback(SteamAchieve::eUserStatsReceived, kGameId, 1, 20));
    SteamAchieve::Update();
    EXPECT_EQ(mFake.mStores, 0); // nothing to store yet

    mFake.mbStoreSucceeds = false;
    ASSERT_TRUE(SteamAchieve::UnlockAchievement("A"));
    SteamAchieve::Update();
    SteamAchieve::Update();
    // Each of the two updates tries the refused store once. The third try succeeds and clears the
    // request, so the fourth update adds none and the count ends at 3.
    EXPECT_EQ(mFake.mStores, 2);
    mFake.mbStoreSucceeds = true;
    SteamAchieve::Update();
    SteamAchieve::Update();
    EXPECT_EQ(mFake.mStores, 3);
}

TEST_F(SteamAchieveTest, NotLoggedOnRequestsNothing)
{
    mFake.mbLoggedOn = false;
    SteamAchieve::Start();
    SteamAchieve::Update();
    // Without a logged-on user the statistics are never requested, so they cannot become valid and
    // the unlock is refused.
    EXPECT_EQ(mFake.mRequests, 0);
    EXPECT_FALSE(SteamAchieve::UnlockAchievement("A"));
}

TEST_F(SteamAchieveTest, ShutdownUnloadsTheLibrary)
{
    SteamAchieve::Start();
    SteamAchieve::Update();
    SteamAchieve::Shutdown();
    EXPECT_EQ(mFake.mUnloads, 1);
    // After the unload an operation has to answer false without calling into the library.
    EXPECT_FALSE(SteamAchieve::UnlockAchievement("A"));
}

} // namespace
