// Memory management of the object cache. Free memory is set through the
// video-memory figure, which counts against the heap budget: no test
// allocates what it pretends to use. Test resources hold 20 MB of video
// memory each while loaded.
#include "CacheTestSupport.h"

#include <string>
#include <vector>

using namespace CacheTest;

namespace {

constexpr int64_t kMB = 1 << 20;

// The hook lambdas capture nothing, so what they record goes to state outside the fixture, which
// SetUp has to empty before each test.
std::vector<int>& Collections()
{
    static std::vector<int> sModes;
    return sModes;
}

int sMoviesReleased = 0;

class CacheMemoryTest : public CacheFixture {
protected:
    void SetUp() override
    {
        // The base SetUp replaces all hooks with a fresh set, so the hooks below must be installed
        // after it.
        CacheFixture::SetUp();
        Collections().clear();
        sMoviesReleased = 0;
        ObjCacheMgr::GetHooks().mpCollectGarbage = [](int mode) { Collections().push_back(mode); };
        ObjCacheMgr::GetHooks().mpReleaseIdleMovies = [] { ++sMoviesReleased; };
    }

    void TearDown() override
    {
        // The handles go before the base TearDown, which destroys the cache and then expects no
        // live resource. As a member, the vector would otherwise outlive that check.
        mHandles.clear();
        ResetFree();
        CacheFixture::TearDown();
    }

    // Pads the video-memory figure until exactly freeBytes are left.
    void SetFree(int64_t freeBytes)
    {
        // Measured from what is free now, with earlier padding included, so repeated calls correct
        // in either direction. With 500 MB free and 20 MB wanted the pad grows by 480 MB; a later
        // call for 40 MB takes 20 MB of it back.
        int64_t delta = ObjCacheMgr::GetFreeMemory() - freeBytes;
        VideoMemory::Add(delta);
        mPad += delta;
    }
    void ResetFree()
    {
        // mPad is the sum of all deltas, so one subtraction undoes every SetFree. Zeroing it makes
        // a second call, such as the one in TearDown, change nothing.
        VideoMemory::Add(-mPad);
        mPad = 0;
    }

    // Loads count resources named prefix0.tres, prefix1.tres ... one frame
    // apart, oldest first.
    void LoadResources(const std::string& prefix, int count, int64_t videoBytes = 20 * kMB)
    {
        for (int i = 0; i < count; ++i) {
            std::string name = prefix + std::to_string(i) + ".tres";
            Put(name, i, videoBytes);
            // Handles are appended, so index i of mHandles matches prefix i only if the vector was
            // empty before the call.
            mHandles.emplace_back(String(name.c_str()));
            // A failed ASSERT leaves this helper, not the calling test.
            ASSERT_NE(mHandles.back().Get(), nullptr);
            Frames(1);
        }
    }

    // Asks IsLoaded rather than Get, because Get would load an unloaded resource again and count
    // as a use.
    std::vector<bool> LoadedStates() const
    {
        std::vector<bool> states;
        for (const Handle<TestResource>& handle : mHandles)
            states.push_back(handle.IsLoaded());
        return states;
    }

    // Past the cache's ten seconds between two attempts.
    static void WaitForNextAttempt() { sNow += 11.0; }

    std::vector<Handle<TestResource>> mHandles;
    int64_t mPad = 0;
};

TEST_F(CacheMemoryTest, UnloadsTheLeastRecentlyUsedUntilEnoughIsFree)
{
    LoadResources("r", 8);
    // Moves the newest resource, too, out of the two-frame window in which recent use protects it,
    // so that age order alone decides.
    Frames(3);
    std::vector<int32_t> lastUsed;
    for (const Handle<TestResource>& handle : mHandles)
        lastUsed.push_back(handle.GetHandleObjectInfo()->GetLastUsedFrame());
    SetFree(20 * kMB);
    WaitForNextAttempt();
    // Drops earlier messages so that the fixed line indexes below start at the attempt itself.
    mLog->Clear();

    mCache->PerFrame();

    // 64 MB are asked for: four resources of 20 MB, the oldest ones.
    EXPECT_EQ(LoadedStates(), (std::vector<bool>{false, false, false, false, true, true, true, true}));
    // Three resources would give 60 MB, short of the 64 MB asked for, so a fourth goes: 80 MB
    // freed on top of the 20 MB left.
    EXPECT_GE(ObjCacheMgr::GetFreeMemory(), 64 * kMB);
    EXPECT_EQ(Collections(), std::vector<int>{1}) << "a full script collection first";
    EXPECT_GE(sMoviesReleased, 1);

    const std::vector<LogLine>& lines = mLog->Lines();
    // One opening line, four unload lines and the summary; the ASSERT guards the indexing that
    // follows.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].mText,
              "ObjCacheMgr::ManageMemory: Freeing memory on frame " + std::to_string(ObjCacheMgr::GetUpdateFrame()) +
                  "...");
    EXPECT_EQ(lines[0].mLevel, 0);
    for (int i = 0; i < 4; ++i) {
        // Loaded one frame apart, the resources show ages that fall by one from line to line.
        int age = ObjCacheMgr::GetUpdateFrame() - lastUsed[i];
        EXPECT_EQ(lines[1 + i].mText, "HandleObjectInfo::Unload : Unloading: r" + std::to_string(i) + ".tres (" +
                                          std::to_string(age) + " frames old.)");
    }
    auto reclaimed = mLog->StartingWith("Reclaimed ");
    ASSERT_EQ(reclaimed.size(), 1u);
    // 67108864 is 64 * 1048576. The byte count before this tail varies, so the end of the line is
    // compared separately.
    const std::string tail = " bytes from heap -1 (67108864 bytes requested) : ";
    EXPECT_EQ(reclaimed[0].mText.substr(reclaimed[0].mText.size() - tail.size()), tail);
    // "Reclaimed " is ten characters long, and stoll stops at the blank after the digits. The
    // figure may be up to 1 MB short of 80 MB.
    EXPECT_GE(std::stoll(reclaimed[0].mText.substr(10)), 80 * kMB - kMB);
    EXPECT_EQ(mLog->Count("Failed"), 0);

    // The handles keep their records; the next use loads again.
    EXPECT_TRUE(mCache->HasCachedObject("r0.tres"));
    ASSERT_NE(mHandles[0].Get(), nullptr);
    EXPECT_EQ(mHandles[0]->mValue, 0);
}

TEST_F(CacheMemoryTest, AttemptsAreTenSecondsApart)
{
    LoadResources("r", 8);
    Frames(3);
    SetFree(20 * kMB);
    // Nine seconds after the first call is too early; the two added below make eleven. The attempt
    // then starts a new interval, so the same steps repeat.
    sNow += 9.0;
    mCache->PerFrame();
    EXPECT_EQ(mLog->Count("ObjCacheMgr::ManageMemory: Freeing memory"), 0) << "not within 10 s of the first call";
    sNow += 2.0;
    mCache->PerFrame();
    EXPECT_EQ(mLog->Count("ObjCacheMgr::ManageMemory: Freeing memory"), 1);

    // The first attempt took four resources and raised the free figure, so it is lowered again.
    // The second attempt needs the other four, since three give just 60 MB.
    SetFree(20 * kMB);
    sNow += 9.0;
    mCache->PerFrame();
    EXPECT_EQ(mLog->Count("ObjCacheMgr::ManageMemory: Freeing memory"), 1);
    sNow += 2.0;
    mCache->PerFrame();
    EXPECT_EQ(mLog->Count("ObjCacheMgr::ManageMemory: Freeing memory"), 2);
    EXPECT_EQ(LoadedStates(), (std::vector<bool>(8, false)));
}

TEST_F(CacheMemoryTest, NothingHappensWithFortyMegabytesFree)
{
    LoadResources("r", 4);
    Frames(3);
    SetFree(40 * kMB);
    WaitForNextAttempt();
    mCache->PerFrame();
    EXPECT_EQ(LoadedStates(), std::vector<bool>(4, true));
    // With enough memory free not even the script collection runs, whereas 20 MB free starts an
    // attempt in the tests above.
    EXPECT_TRUE(Collections().empty());
    EXPECT_EQ(mLog->Count("Reclaimed "), 0);
}

// Each case protects the oldest resource in one way; reclaiming then takes
// the four after it.
TEST_F(CacheMemoryTest, ProtectedResourcesAreNeverUnloaded)
{
    struct Case {
        const char* mWhat;
        // The lock belongs to the loop and is passed in, so that it still holds when PerFrame runs
        // after this function has returned.
        void (*mProtect)(Handle<TestResource>& oldest, HandleLock<TestResource>& lock);
    };
    const Case cases[] = {
        {"locked", [](Handle<TestResource>& h, HandleLock<TestResource>& lock) { lock = h; }},
        {"never purged", [](Handle<TestResource>& h, HandleLock<TestResource>&) {
             h.GetHandleObjectInfo()->SetNonPurgeable(true);
         }},
        {"drawn in the current render frame", [](Handle<TestResource>& h, HandleLock<TestResource>&) {
             h.GetHandleObjectInfo()->UpdateLastRenderedFrame();
             // Lets the last use grow old, so that being drawn in the current render frame is what
             // saves the resource.
             Frames(3);
         }},
        {"used in the current frame", [](Handle<TestResource>& h, HandleLock<TestResource>&) { h.Get(); }},
        {"used in the previous frame", [](Handle<TestResource>& h, HandleLock<TestResource>&) {
             h.Get();
             Frames(1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        LoadResources("p", 6);
        Frames(5);
        HandleLock<TestResource> lock;
        c.mProtect(mHandles[0], lock);
        SetFree(20 * kMB);
        WaitForNextAttempt();
        mCache->PerFrame();
        // p1 to p3 give 60 MB, so p4 goes as well and p5 stays.
        EXPECT_EQ(LoadedStates(), (std::vector<bool>{true, false, false, false, false, true}));

        // Lifts each kind of protection, whichever case is running; otherwise UnloadAll could
        // leave p0 behind for the next case, which loads the same names.
        lock.Clear();
        mHandles[0].GetHandleObjectInfo()->SetNonPurgeable(false);
        ObjCacheMgr::IncrementRenderFrame();
        ResetFree();
        // The next LoadResources appends, and mHandles[0] must again be its oldest resource.
        mHandles.clear();
        mCache->UnloadAll();
        ASSERT_EQ(TestResource::sLive, 0);
    }
}

// Records used in this frame or the previous one stay; two frames back is old.
TEST_F(CacheMemoryTest, AgeBoundary)
{
    LoadResources("a", 2);
    // Used at frame N, while the second is used at N + 1. Reclaiming happens at N + 2, so their
    // ages are two and one.
    mHandles[0].Get();
    Frames(1);
    mHandles[1].Get();
    Frames(1);
    // The arguments are the bytes wanted, the heap number for the log, a type to restrict to (null
    // for no restriction) and whether to ignore age.
    mCache->ReclaimMemory(0xFFFFFFFFu, -1, nullptr, false);
    EXPECT_EQ(LoadedStates(), (std::vector<bool>{false, true}));
}

TEST_F(CacheMemoryTest, AtEqualAgeTheLargerGoesFirst)
{
    Put("small.tres", 1, 10 * kMB);
    Put("large.tres", 2, 30 * kMB);
    Handle<TestResource> small(String("small.tres"));
    Handle<TestResource> large(String("large.tres"));
    // Both are loaded with no frame between them, so their ages are equal and size has to decide.
    ASSERT_NE(small.Get(), nullptr);
    ASSERT_NE(large.Get(), nullptr);
    // The renderer records what a resource holds in video memory.
    small.GetHandleObjectInfo()->SetVramSizeKB(10 * kMB);
    large.GetHandleObjectInfo()->SetVramSizeKB(30 * kMB);
    Frames(3);

    // One byte is met by a single unload, so the resource that goes is the first in the order.
    EXPECT_TRUE(mCache->ReclaimMemory(1, 7, nullptr, false));
    EXPECT_TRUE(small.IsLoaded());
    EXPECT_FALSE(large.IsLoaded());
    auto reclaimed = mLog->StartingWith("Reclaimed ");
    ASSERT_EQ(reclaimed.size(), 1u);
    const std::string tail = " bytes from heap 7 (1 bytes requested) : ";
    EXPECT_EQ(reclaimed[0].mText.substr(reclaimed[0].mText.size() - tail.size()), tail);
}

TEST_F(CacheMemoryTest, ARequestLargerThanTheUseAimsAtZero)
{
    LoadResources("z", 3);
    Frames(3);
    // False says that the goal was missed, not that nothing was freed: all three resources are
    // unloaded.
    EXPECT_FALSE(mCache->ReclaimMemory(0xFFFFFFFFu, -1, nullptr, false));
    EXPECT_EQ(LoadedStates(), std::vector<bool>(3, false));
    auto failed = mLog->StartingWith("Failed to reclaim requested memory!");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].mLevel, 0);
}

TEST_F(CacheMemoryTest, TypeAndAgeFilters)
{
    Put("o.toth", 5);
    Handle<TestOther> other(String("o.toth"));
    ASSERT_NE(other.Get(), nullptr);
    LoadResources("t", 2);
    // The two loads moved on two frames, enough to make the first objects old. Using all three
    // again puts them in the current frame.
    other.Get();
    mHandles[0].Get();
    mHandles[1].Get();
    // Everything was used in this frame.
    EXPECT_FALSE(mCache->ReclaimMemory(0xFFFFFFFFu, -1, nullptr, false));
    EXPECT_TRUE(other.IsLoaded());
    EXPECT_EQ(LoadedStates(), (std::vector<bool>{true, true}));

    // With age ignored, it is the type filter that keeps the two test resources loaded.
    mCache->ReclaimMemory(0xFFFFFFFFu, -1, OtherType(), true);
    EXPECT_FALSE(other.IsLoaded()) << "ignoring age, of the given type";
    EXPECT_EQ(LoadedStates(), (std::vector<bool>{true, true}));
}

TEST_F(CacheMemoryTest, ReclaimToCeiling)
{
    LoadResources("c", 2);
    Frames(3);
    // Use is already 10 MB under this ceiling, so the call succeeds without reclaiming.
    EXPECT_TRUE(mCache->ReclaimToCeiling(ObjCacheMgr::GetHeapUse() + 10 * kMB, 0, nullptr));
    EXPECT_EQ(mLog->Count("Reclaimed "), 0);
    // Use is now 10 MB over the ceiling; the older resource's 20 MB covers that, so the second one
    // stays.
    EXPECT_TRUE(mCache->ReclaimToCeiling(ObjCacheMgr::GetHeapUse() - 10 * kMB, 0, nullptr));
    EXPECT_EQ(LoadedStates(), (std::vector<bool>{false, true}));
}

TEST_F(CacheMemoryTest, FailureToReclaimIsReportedAndTheEngineGoesOn)
{
    LoadResources("l", 2);
    Frames(3);
    std::vector<HandleLock<TestResource>> locks(mHandles.begin(), mHandles.end());
    SetFree(20 * kMB);
    WaitForNextAttempt();
    mCache->PerFrame();
    EXPECT_EQ(LoadedStates(), (std::vector<bool>{true, true}));
    auto failed = mLog->StartingWith("Failed in attempt to reclaim memory.");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].mLevel, 0);
    EXPECT_EQ(mLog->Count("Reclaimed "), 1) << "a round that frees nothing ends the attempt";
}

TEST_F(CacheMemoryTest, UnloadAllOfTypeAndUnloadAllUnloadable)
{
    Put("x.toth", 1);
    Handle<TestOther> other(String("x.toth"));
    ASSERT_NE(other.Get(), nullptr);
    LoadResources("u", 2);
    mHandles[1].Clear(); // held by the cache alone: flushed instead of unloaded

    // u1 was used in the previous frame, which would protect it from ReclaimMemory; unloading by
    // type disregards age. Both the unloaded and the flushed resource count.
    EXPECT_EQ(mCache->UnloadAllOfType(ResourceType()), 2);
    EXPECT_TRUE(other.IsLoaded());
    EXPECT_FALSE(mHandles[0].IsLoaded());
    EXPECT_FALSE(mCache->HasCachedObject("u1.tres"));
    EXPECT_TRUE(mCache->HasCachedObject("u0.tres"));
    auto lines = mLog->StartingWith("ObjCacheMgr::UnloadAllOfType");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].mText, "ObjCacheMgr::UnloadAllOfType : Unloaded 2 objects");
    EXPECT_EQ(lines[0].mLevel, 2);

    // u0 is unloaded already and is not counted again, which leaves the other object.
    EXPECT_EQ(mCache->UnloadAllUnloadable(), 1);
    EXPECT_EQ(mLog->Count("ObjCacheMgr::UnloadAllUnloadable : Unloaded 1 objects"), 1);
    EXPECT_FALSE(other.IsLoaded());
}

TEST_F(CacheMemoryTest, UnloadAllEndsOnObjectsItCannotUnload)
{
    LoadResources("s", 3);
    // Reset with its object still there: not unloaded, and not counted.
    mHandles[0].GetHandleObjectInfo()->ResetLoadState();
    // Reset, drawn in this render frame and held by the cache alone: every
    // walk over the table finds it, and none may flush it.
    HandleObjectInfo* drawn = mHandles[1].GetHandleObjectInfo();
    drawn->ResetLoadState();
    drawn->UpdateLastRenderedFrame();
    // Cleared last, because the record is reached through this handle and changed while the handle
    // still holds it.
    mHandles[1].Clear();

    // Must return although two objects stay in the table; a loop waiting for an empty table would
    // never end here.
    mCache->UnloadAll();
    EXPECT_EQ(TestResource::sLive, 2);
    EXPECT_NE(mHandles[0].GetHandleObjectInfo()->GetObject(), nullptr);
    EXPECT_TRUE(mCache->HasCachedObject("s1.tres"));
    EXPECT_FALSE(mHandles[2].IsLoaded());

    // Ends the protection of s1 as drawn. With the handles gone too, the cache alone holds the
    // records and can let them go.
    ObjCacheMgr::IncrementRenderFrame();
    mHandles.clear();
    mCache->UnloadAll();
    EXPECT_EQ(TestResource::sLive, 0) << "records the cache lets go take their objects with them";
    EXPECT_EQ(mCache->GetEntryCount(), 0);
}

} // namespace
