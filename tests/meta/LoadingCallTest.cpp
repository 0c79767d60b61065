// The object cache's loading service: the script loading call run while
// resources load, at most every 0.15 s, and the render driver's pending
// changes of it.
#include "CacheTestSupport.h"

#include "core/TempArena.h"

#include <string>
#include <vector>

using namespace CacheTest;

namespace {

// The hook lambdas capture nothing, so they record through this shared list. SetUp empties it,
// since it outlives each test.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> sCalls;
    return sCalls;
}

class LoadingCallTest : public CacheFixture {
protected:
    void SetUp() override
    {
        CacheFixture::SetUp();
        Calls().clear();
        ObjCacheMgr::GetHooks().mpRunLoadingCall = [](const String& text) { Calls().push_back(text.c_str()); };
    }

    void TearDown() override
    {
        // Enabling the call is counted in static state, so each enable needs its own disable or it
        // would carry over into the next test.
        while (mEnabled-- > 0)
            ObjCacheMgr::EnableLoadingCall(false);
        ObjCacheMgr::EnableLoadingService(false);
        CacheFixture::TearDown();
    }

    // A loading call that the next service may run.
    void Ready(const char* text)
    {
        ObjCacheMgr::EnableLoadingService(true);
        ObjCacheMgr::EnableLoadingCall(true);
        ++mEnabled;
        ObjCacheMgr::SetLoadingCall(text);
        // More than the 0.15 s interval, so time does not hold back the next service.
        sNow += 0.2;
    }

    // Enables still to be undone. A test that calls EnableLoadingCall itself must raise this too.
    int mEnabled = 0;
};

// Adds one condition at a time and services after each. The text and the elapsed time are in place
// from the start, so each refusal has the one cause named in its message.
TEST_F(LoadingCallTest, NothingRunsUntilEveryConditionHolds)
{
    ObjCacheMgr::SetLoadingCall("DrawLoading()");
    sNow += 0.2;
    ObjCacheMgr::ServiceWhileLoading();
    EXPECT_TRUE(Calls().empty()) << "the renderer has not enabled the service";
    ObjCacheMgr::EnableLoadingService(true);
    ObjCacheMgr::ServiceWhileLoading();
    EXPECT_TRUE(Calls().empty()) << "nobody enabled the call";
    ObjCacheMgr::EnableLoadingCall(true);
    ++mEnabled;
    Z4FastTempAllocator::BeginOpenAlloc();
    ObjCacheMgr::ServiceWhileLoading();
    Z4FastTempAllocator::EndOpenAlloc();
    EXPECT_TRUE(Calls().empty()) << "an open allocation of the temporary arena is in progress";
    // The clock has not moved since the refused services, so a refusal does not use up the
    // interval.
    ObjCacheMgr::ServiceWhileLoading();
    EXPECT_EQ(Calls(), std::vector<std::string>{"DrawLoading()"});
}

// The clock moves only by hand. After the first call, services at 0.05 s and 0.10 s are too early;
// the one at 0.20 s is past 0.15 s and runs.
TEST_F(LoadingCallTest, AtMostOneCallPerFifteenHundredthsOfASecond)
{
    Ready("Tick()");
    ObjCacheMgr::ServiceWhileLoading();
    sNow += 0.05;
    ObjCacheMgr::ServiceWhileLoading();
    sNow += 0.05;
    ObjCacheMgr::ServiceWhileLoading();
    EXPECT_EQ(Calls().size(), 1u);
    sNow += 0.1;
    ObjCacheMgr::ServiceWhileLoading();
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_GE(ObjCacheMgr::GetRenderSkipFrames(), 4) << "the frames right after a loading call are not drawn";
}

TEST_F(LoadingCallTest, LongAfterTheEngineTimerResetAFreshCallWaitsThreeSeconds)
{
    sNow += 11.0; // timer A: the engine's reset lies 11 s back
    Ready("Late()");
    ObjCacheMgr::ServiceWhileLoading();
    EXPECT_TRUE(Calls().empty());
    sNow += 3.0;
    // The refused service came 11.2 s after the start, this one at 14.2 s.
    ObjCacheMgr::ServiceWhileLoading();
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(LoadingCallTest, LoadsServiceTheCacheAndTheCallDoesNotNest)
{
    Put("slow.tres", 1);
    Put("nested.tres", 2);
    // Static because the hook lambda cannot capture. It points at a local handle, so it is reset
    // before the test ends.
    static Handle<TestResource>* spNested = nullptr;
    Handle<TestResource> nested(String("nested.tres"));
    spNested = &nested;
    // The loading call loads a resource itself, which services the cache again.
    ObjCacheMgr::GetHooks().mpRunLoadingCall = [](const String& text) {
        Calls().push_back(text.c_str());
        spNested->Get();
    };
    Ready("Spin()");
    Handle<TestResource> slow(String("slow.tres"));
    ASSERT_NE(slow.Get(), nullptr);
    // Loading nested.tres inside the call services the cache again, yet "Spin()" is recorded once.
    EXPECT_EQ(Calls(), std::vector<std::string>{"Spin()"});
    EXPECT_TRUE(nested.IsLoaded());
    spNested = nullptr;
}

// Callbacks need only the service enabled: no loading call is set or enabled here.
TEST_F(LoadingCallTest, LoadingCallbacksAreCalledWithZero)
{
    static std::vector<int> sArguments;
    sArguments.clear();
    mCache->AddLoadingCallback(new Function1<int>([](int value) { sArguments.push_back(value); }));
    ObjCacheMgr::ServiceWhileLoading();
    EXPECT_TRUE(sArguments.empty());
    ObjCacheMgr::EnableLoadingService(true);
    ObjCacheMgr::ServiceWhileLoading();
    EXPECT_EQ(sArguments, std::vector<int>{0});
}

TEST_F(LoadingCallTest, PendingChangesTakeEffectOnRenderedFrames)
{
    ObjCacheMgr::SetLoadingCall("A()");
    EXPECT_EQ(ObjCacheMgr::GetLoadingCall(), "A()") << "a first call takes effect at once";
    EXPECT_GE(ObjCacheMgr::GetRenderSkipFrames(), 4);

    // Clearing waits for the third rendered frame.
    ObjCacheMgr::SetLoadingCall("");
    EXPECT_TRUE(ObjCacheMgr::IsLoadingCallPending());
    // Two frames leave the old text in force; the third, after the loop, removes it.
    for (int frame = 1; frame <= 2; ++frame) {
        ObjCacheMgr::AdvanceLoadingCall();
        EXPECT_EQ(ObjCacheMgr::GetLoadingCall(), "A()") << "rendered frame " << frame;
    }
    ObjCacheMgr::AdvanceLoadingCall();
    EXPECT_EQ(ObjCacheMgr::GetLoadingCall(), "");
    EXPECT_FALSE(ObjCacheMgr::IsLoadingCallPending());

    // A new text while a clear is pending replaces it on the next frame.
    ObjCacheMgr::SetLoadingCall("B()");
    ObjCacheMgr::SetLoadingCall("");
    ObjCacheMgr::SetLoadingCall("C()");
    EXPECT_EQ(ObjCacheMgr::GetLoadingCall(), "B()");
    ObjCacheMgr::AdvanceLoadingCall();
    EXPECT_EQ(ObjCacheMgr::GetLoadingCall(), "C()");

    // Unlike setting an empty text, this clears at once and needs no rendered frames.
    ObjCacheMgr::ClearLoadingCall();
    EXPECT_EQ(ObjCacheMgr::GetLoadingCall(), "");
    EXPECT_FALSE(ObjCacheMgr::IsLoadingCallPending());
}

} // namespace
