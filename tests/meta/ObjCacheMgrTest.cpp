// The object cache's table: lookups by lower-cased name, registration,
// names from outside, flushing, renaming, the walk, and the frame counters.
#include "CacheTestSupport.h"

#include "core/CRC32.h"

#include <set>
#include <string>

using namespace CacheTest;

namespace {

class ObjCacheMgrTest : public CacheFixture {};

// Looking up a name creates its record without loading anything. Failure is reported by the
// cache's null record and not by nullptr, so results are compared with GetNullRecord().
TEST_F(ObjCacheMgrTest, FindOrAddCachedObject)
{
    HandleObjectInfo* lower = mCache->FindOrAddCachedObject("box.tres", ResourceType());
    ASSERT_NE(lower, mCache->GetNullRecord());
    EXPECT_TRUE(lower->HasFlags(HandleObjectInfo::eCached | HandleObjectInfo::eLoadNeeded));
    // No Handle exists yet, so the one reference is the table's own.
    EXPECT_EQ(lower->GetHandleCount(), 1) << "the cache's own reference";
    EXPECT_EQ(mCache->GetEntryCount(), 1);

    struct Case {
        const char* mName;
        MetaClassDescription* mpType;
        bool mbSameAsBox; // else the null record
    };
    // A null type asks the cache to go by the name alone: an existing record's type is taken as it
    // is, and for a new name the extension decides.
    const Case cases[] = {
        {"Box.TRES", nullptr, true},       // found by its lower-cased name
        {"BOX.tres", ResourceType(), true},
        {"box.tres", OtherType(), false},  // another type than the record's
        {"", ResourceType(), false},       // no name
        {"box.nosuchext", nullptr, false}, // no type claims the extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        HandleObjectInfo* found = mCache->FindOrAddCachedObject(c.mName, c.mpType);
        EXPECT_EQ(found == lower, c.mbSameAsBox);
        if (!c.mbSameAsBox) {
            EXPECT_EQ(found, mCache->GetNullRecord());
        }
    }
    // None of the five lookups added a record, the refused ones included.
    EXPECT_EQ(mCache->GetEntryCount(), 1);

    HandleObjectInfo* byExtension = mCache->FindOrAddCachedObject("Crate.TOTH", nullptr);
    EXPECT_EQ(byExtension->GetObjectDescription(), OtherType()) << "the extension's case does not matter";
    EXPECT_EQ(byExtension->GetObjectName(), "crate.toth");
    EXPECT_TRUE(mCache->HasCachedObject("CRATE.toth"));
    EXPECT_EQ(mCache->FindCachedObject("crate.TOTH"), byExtension);
    // Unlike FindOrAddCachedObject, a plain find must not create the record; the check after it
    // would see one.
    EXPECT_EQ(mCache->FindCachedObject("nothing.tres"), mCache->GetNullRecord());
    EXPECT_FALSE(mCache->HasCachedObject("nothing.tres"));
}

// A name from scripts or data is a name inside the file system's directories.
TEST_F(ObjCacheMgrTest, NamesOutsideTheirDirectoryAreRefused)
{
    struct Case {
        const char* mName;
        bool mbAccepted;
    };
    const Case cases[] = {
        {"..\\up.tres", false},
        {"../up.tres", false},
        {"sub\\..\\..\\up.tres", false},
        {"sub/..", false},
        {"\\root.tres", false},
        {"/etc/root.tres", false},
        {"C:up.tres", false},
        {"c:\\up.tres", false},
        {"sub\\inside.tres", true},
        {"sub/inside.tres", true},
        {"two..dots.tres", true},
        {"...\\dots.tres", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Cleared for each row, so the count below covers this row's lookup alone.
        mLog->Clear();
        HandleObjectInfo* found = mCache->FindOrAddCachedObject(c.mName, ResourceType());
        EXPECT_EQ(found != mCache->GetNullRecord(), c.mbAccepted);
        EXPECT_EQ(mLog->Count("ObjCacheMgr::AddCachedObject: Refused a resource name outside its directory"),
                  c.mbAccepted ? 0 : 1);
        // Direct registration applies the same rule. It comes after the count because it may log a
        // refusal of its own; the next row's Clear drops that.
        if (!c.mbAccepted) {
            EXPECT_EQ(mCache->AddCachedObject(c.mName, ResourceType(), nullptr), mCache->GetNullRecord());
        }
    }
    TestResource object;
    // The object lives on the stack, which works only because the cache refuses it: an accepted
    // object would be deleted by the cache.
    EXPECT_EQ(mCache->AddCachedObject<TestResource>("..\\mem.tres", &object), mCache->GetNullRecord());
    EXPECT_EQ(object.mpRecord, nullptr) << "a refused object stays the caller's";
}

TEST_F(ObjCacheMgrTest, RegisteredObjectsAreOwnedByTheCache)
{
    // Allocated with new because the cache takes it over and deletes it later.
    TestResource* object = new TestResource();
    object->mValue = 9;
    HandleObjectInfo* record = mCache->AddCachedObject<TestResource>("Made.tres", object);
    ASSERT_NE(record, mCache->GetNullRecord());
    EXPECT_EQ(record->GetObjectName(), "made.tres");
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_EQ(object->mpRecord, record);
    Handle<TestResource> handle(String("made.tres"));
    EXPECT_EQ(handle.Get(), object);
    // The object was registered as loaded, so dereferencing the handle had nothing to request.
    EXPECT_TRUE(LoadRequests().empty());

    // A second registration of the name would split the resource's handles.
    TestResource duplicate;
    // The first object stays in place, and the refused one gets no record, so it remains the
    // caller's to destroy.
    EXPECT_EQ(mCache->AddCachedObject<TestResource>("made.tres", &duplicate), mCache->GetNullRecord());
    EXPECT_EQ(duplicate.mpRecord, nullptr);
    EXPECT_EQ(mCache->FindCachedObject("made.tres")->GetObject(), object);
    // The cache deletes the object when it lets the record go (TearDown
    // checks that none is left).
}

TEST_F(ObjCacheMgrTest, FlushAndRemove)
{
    Put("f.tres", 1);
    Handle<TestResource> handle(String("f.tres"));
    // Dereferencing loads the object, so the flush below has something to unload.
    ASSERT_NE(handle.Get(), nullptr);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // Before the flush the cache and the handle hold one reference each; afterwards only the
    // handle's is left, so the record stays valid though the table no longer finds it.
    EXPECT_TRUE(mCache->FlushCachedObject(record));
    EXPECT_FALSE(record->HasFlags(HandleObjectInfo::eCached));
    EXPECT_EQ(record->GetObject(), nullptr) << "a loaded record is unloaded";
    EXPECT_FALSE(mCache->HasCachedObject("f.tres"));
    EXPECT_EQ(mCache->GetEntryCount(), 0);
    EXPECT_EQ(record->GetHandleCount(), 1) << "the cache dropped its reference";
    auto lines = mLog->StartingWith("ObjCacheMgr::FlushCachedObject");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].mText, "ObjCacheMgr::FlushCachedObject: Flushing \"f.tres\"");
    EXPECT_EQ(lines[0].mLevel, 2);
    EXPECT_TRUE(mCache->FlushCachedObject(record)) << "a second flush changes nothing";
    // If the second flush released a reference again, the count would fall to 0 and the handle
    // would point to a freed record.
    EXPECT_EQ(record->GetHandleCount(), 1);

    Handle<TestResource> kept(String("r.tres"));
    // Takes the record out of the table but leaves the handle attached; FlushHandle below empties
    // the handle as well.
    mCache->RemoveCachedObject(kept);
    EXPECT_FALSE(mCache->HasCachedObject("r.tres"));
    EXPECT_FALSE(kept.IsEmpty()) << "the handle keeps its record";
    EXPECT_EQ(kept.GetHandleObjectInfo()->GetHandleCount(), 1);

    Handle<TestResource> flushed(String("h.tres"));
    mCache->FlushHandle(flushed);
    EXPECT_TRUE(flushed.IsEmpty());
    EXPECT_FALSE(mCache->HasCachedObject("h.tres"));
}

TEST_F(ObjCacheMgrTest, Rename)
{
    Handle<TestResource> handle(String("old.tres"));
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // The old name is found in any case, and the new one is stored in lower case.
    mCache->RenameCachedObject("OLD.tres", "New.tres");
    EXPECT_FALSE(mCache->HasCachedObject("old.tres"));
    // It is the same record under another name, so handles made before the rename stay valid.
    EXPECT_EQ(mCache->FindCachedObject("new.tres"), record);
    EXPECT_EQ(record->GetObjectName(), "new.tres");
    // The bucket is the top byte of the lower-cased name's CRC-32, so it lies in 0 to 255: a CRC
    // of 0xAB123456 would give 0xAB, or 171. The 8 is the length of "new.tres". A rename has to
    // move the record to its new bucket, or lookups by the new name would search the wrong one.
    EXPECT_EQ(record->GetBucketIndex(), static_cast<int>(UpdateCRC32(0, "new.tres", 8) >> 24));

    Handle<TestResource> other(String("other.tres"));
    mCache->RenameCachedObject("new.tres", "other.tres");
    EXPECT_EQ(mCache->FindCachedObject("new.tres"), record) << "two records of one name are refused";
    // Renaming follows the same directory rule as adding, and a refused rename leaves the old name
    // working.
    mCache->RenameCachedObject("new.tres", "..\\away.tres");
    EXPECT_EQ(mCache->FindCachedObject("new.tres"), record);
}

TEST_F(ObjCacheMgrTest, WalkVisitsEveryRecordAlsoWhenItFlushesThem)
{
    // The handles keep the 40 records referenced until the walk flushes them one by one.
    std::vector<Handle<TestResource>> handles;
    std::set<std::string> names;
    for (int i = 0; i < 40; ++i) {
        std::string name = "walk" + std::to_string(i) + ".tres";
        names.insert(name);
        handles.emplace_back(String(name.c_str()));
    }
    std::set<std::string> seen;
    // NextCachedObject takes no argument: the cache keeps the cursor itself, so it must be able to
    // go on after the record it just returned has left the table.
    for (HandleObjectInfo* record = mCache->FirstCachedObject(); record != mCache->GetNullRecord();
         record = mCache->NextCachedObject()) {
        // The name is read before the flush, since the record may be freed with its last
        // reference. After that, record is used only as a pointer value to compare.
        EXPECT_TRUE(seen.insert(record->GetObjectName().c_str()).second) << "visited twice";
        // As the save-game code does: flush the record under the cursor.
        for (Handle<TestResource>& handle : handles) {
            if (handle.GetHandleObjectInfo() == record)
                mCache->FlushHandle(handle);
        }
    }
    EXPECT_EQ(seen, names);
    EXPECT_EQ(mCache->GetEntryCount(), 0);
    EXPECT_EQ(mCache->FirstCachedObject(), mCache->GetNullRecord());
    EXPECT_EQ(mCache->NextCachedObject(), mCache->GetNullRecord());
}

TEST_F(ObjCacheMgrTest, CollectCachedNames)
{
    Handle<TestResource> a(String("Alpha.tres"));
    Handle<TestResource> b(String("beta.tres"));
    Handle<TestOther> c(String("gamma.toth"));
    Set<String> all;
    // A default-constructed mask selects every name.
    mCache->CollectCachedNames(all, String());
    EXPECT_EQ(all.size(), 3u);
    Set<String> matching;
    // The stored names are lower case and the mask is not, so matching has to ignore case;
    // gamma.toth is left out by its extension.
    mCache->CollectCachedNames(matching, "*.TRES");
    EXPECT_EQ(matching.size(), 2u);
    EXPECT_EQ(matching.count("alpha.tres"), 1u);
    EXPECT_EQ(matching.count("beta.tres"), 1u);
}

TEST_F(ObjCacheMgrTest, FrameCounters)
{
    // The counters are static and carry over between tests, so the test compares with their
    // starting values and never with fixed numbers.
    int32_t update = ObjCacheMgr::GetUpdateFrame();
    int32_t render = ObjCacheMgr::GetRenderFrame();
    ObjCacheMgr::IncrementUpdateFrame();
    ObjCacheMgr::IncrementRenderFrame();
    EXPECT_EQ(ObjCacheMgr::GetUpdateFrame(), update + 1);
    EXPECT_EQ(ObjCacheMgr::GetRenderFrame(), render + 1);

    Put("stamp.tres", 1);
    Handle<TestResource> handle(String("stamp.tres"));
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // Making a handle does not count as use; the stamp stays at -1 until the first dereference.
    EXPECT_EQ(record->GetLastUsedFrame(), -1);
    Frames(2);
    handle.Get();
    EXPECT_EQ(record->GetLastUsedFrame(), ObjCacheMgr::GetUpdateFrame()) << "every dereference stamps";
    EXPECT_EQ(record->GetLastRenderedFrame(), 0);
    ObjCacheMgr::IncrementRenderFrame();
    Frames(1);
    // Moves both stamps: the handle is not dereferenced after Frames(1), yet the last-used frame
    // is expected to be current as well.
    record->UpdateLastRenderedFrame();
    EXPECT_EQ(record->GetLastRenderedFrame(), ObjCacheMgr::GetRenderFrame());
    EXPECT_EQ(record->GetLastUsedFrame(), ObjCacheMgr::GetUpdateFrame());

    // From a count of 10, ClearNonPurgeableFlags brings it to 11 and the destructor to 13, hence
    // render + 3 below.
    render = ObjCacheMgr::GetRenderFrame();
    mCache->ClearNonPurgeableFlags();
    EXPECT_EQ(ObjCacheMgr::GetRenderFrame(), render + 1);
    // Let go before the cache is destroyed, so that no handle holds the record past it.
    handle.Clear();
    mCache.reset();
    EXPECT_EQ(ObjCacheMgr::GetRenderFrame(), render + 3) << "the destructor counts two render frames";
    // Gives the fixture a cache again after the test has destroyed its own.
    mCache = std::make_unique<ObjCacheMgr>();
}

TEST_F(ObjCacheMgrTest, ClearNonPurgeableFlagsLetsShutdownUnloadEverything)
{
    Put("prefs.tres", 1);
    Handle<TestResource> handle(String("prefs.tres"));
    ASSERT_NE(handle.Get(), nullptr);
    handle.GetHandleObjectInfo()->SetNonPurgeable(true);
    // Passes over the record because of its flag. Once the flag is cleared, the same call unloads
    // the object although the handle still refers to it: a handle alone keeps the record, not the
    // loaded object.
    mCache->UnloadAll();
    EXPECT_TRUE(handle.IsLoaded());
    mCache->ClearNonPurgeableFlags();
    mCache->UnloadAll();
    EXPECT_FALSE(handle.IsLoaded());
    EXPECT_EQ(TestResource::sLive, 0);
}

// Records that handles still hold when the cache goes are freed by the last
// handle that lets go, with the objects the cache owned.
TEST_F(ObjCacheMgrTest, RecordsOutliveTheCacheUntilTheirLastHandle)
{
    Put("late.tres", 1);
    // Held by pointer so that the test can destroy the handle at a chosen moment, after the cache.
    auto handle = std::make_unique<Handle<TestResource>>(String("late.tres"));
    ASSERT_NE(handle->Get(), nullptr);
    // The lock keeps the object loaded while the cache is torn down; the handle alone would keep
    // only its record.
    HandleLock<TestResource> lock(*handle);
    int32_t records = HandleObjectInfo::GetRecordCount();
    mCache.reset();
    EXPECT_FALSE(handle->IsCached());
    EXPECT_EQ((*handle)->mValue, 1) << "a locked object survives the cache";
    EXPECT_EQ(HandleObjectInfo::GetRecordCount(), 1) << "of " << records << " records only the held one is left";
    // The lock goes before the handle it was made from. Resetting the handle then drops the last
    // reference, which frees the record, and sLive shows that the object went too.
    lock.Clear();
    handle.reset();
    EXPECT_EQ(HandleObjectInfo::GetRecordCount(), 0);
    EXPECT_EQ(TestResource::sLive, 0);
    mCache = std::make_unique<ObjCacheMgr>();
}

} // namespace
