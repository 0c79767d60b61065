// Resource records: sizes, counts and their counters, loading, unloading and
// reloading, and the guards that keep objects others hold from being deleted.
#include "CacheTestSupport.h"

#include "core/CRC32.h"

using namespace CacheTest;

namespace {

class HandleObjectInfoTest : public CacheFixture {};

TEST(HandleObjectInfoSize, KilobytesRoundUpAndSaturate)
{
    struct Case {
        uint64_t mBytes;
        uint16_t mKB;
    };
    // 1025 bytes just pass 1 KB and give 2. 70000000 bytes are 68359.4 KB, which rounds up to
    // 68360 and exceeds the 16-bit maximum of 65535, so the result stays at 0xFFFF instead of
    // wrapping round.
    const Case cases[] = {
        {0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {0xFFFEull * 1024, 0xFFFE}, {0xFFFFull * 1024, 0xFFFF}, {70000000, 0xFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HandleObjectInfo::SizeInKB(c.mBytes), c.mKB) << c.mBytes;
}

TEST_F(HandleObjectInfoTest, CreateComputesTheBucketFromTheName)
{
    Ptr<HandleObjectInfo> record = HandleObjectInfo::Create("Abc.tres", ResourceType(), nullptr);
    // The length 8 leaves out the terminator. The bucket is the top byte of the CRC, so it lies
    // between 0 and 255.
    uint32_t crc = UpdateCRC32(0, "Abc.tres", 8);
    EXPECT_EQ(record->GetBucketIndex(), static_cast<int>(crc >> 24)) << "case-sensitive CRC of the name";
    EXPECT_EQ(record->GetFlags() & ~HandleObjectInfo::kBucketMask, 0u);
    EXPECT_EQ(record->GetLastUsedFrame(), -1);
    EXPECT_EQ(record->GetHandleCount(), 0);
    // Renaming must compute the bucket again, or the record would keep the one of its old name.
    record->SetName("other");
    EXPECT_EQ(record->GetBucketIndex(), static_cast<int>(UpdateCRC32(0, "other", 5) >> 24));
    HandleBase hold(record); // let the cache free it
}

TEST_F(HandleObjectInfoTest, HandleCountFeedsTheCounters)
{
    // The cache's own reference counts too: the record stands at 2 with this handle, 3 while b
    // lives, 2 after the block and 1 once a is cleared.
    Handle<TestResource> a(String("count.tres"));
    int flushBefore = HandleObjectInfo::GetFlushCandidateCount();
    {
        Handle<TestResource> b = a;
    }
    EXPECT_EQ(HandleObjectInfo::GetFlushCandidateCount(), flushBefore) << "3 -> 2 raises nothing";
    a.Clear();
    EXPECT_EQ(HandleObjectInfo::GetFlushCandidateCount(), flushBefore + 1)
        << "2 -> 1 on a cached, purgeable record that is not loaded";

    Ptr<HandleObjectInfo> loose = HandleObjectInfo::Create("loose", nullptr, nullptr);
    int releasedBefore = HandleObjectInfo::GetReleasedRecordCount();
    // Going up by one and back down counts as one release, even for a record that was not put into
    // the cache.
    loose->ModifyRefCount(1);
    loose->ModifyRefCount(-1);
    EXPECT_EQ(HandleObjectInfo::GetReleasedRecordCount(), releasedBefore + 1);

    // The flush happens here and not when the last outside handle goes: clearing a merely made the
    // record a candidate.
    mCache->PerFrame();
    EXPECT_FALSE(mCache->HasCachedObject("count.tres")) << "the cache flushed the record only it held";
    EXPECT_EQ(mLog->Count("ObjCacheMgr::FlushCachedObject: Flushing \"count.tres\""), 1);
}

TEST_F(HandleObjectInfoTest, LoadOfARecordOutsideTheCacheChangesNothing)
{
    Ptr<HandleObjectInfo> record = HandleObjectInfo::Create("free.tres", ResourceType(), nullptr);
    HandleBase hold(record);
    // Load reports true although no object exists afterwards and no request was made, so a caller
    // must not take true as proof of an object.
    EXPECT_TRUE(record->Load());
    EXPECT_EQ(record->GetObject(), nullptr);
    EXPECT_TRUE(LoadRequests().empty());
}

TEST_F(HandleObjectInfoTest, OverrideNameReadsAnotherResource)
{
    Put("b.tres", 22);
    Handle<TestResource> a(String("a.tres"));
    HandleObjectInfo* record = a.GetHandleObjectInfo();
    // The override changes where the data is read from and nothing else: the object's name and the
    // log line keep a.tres. The Get below finds the object in place, hence the single request.
    EXPECT_TRUE(record->Load("b.tres"));
    ASSERT_NE(a.Get(), nullptr);
    EXPECT_EQ(a->mValue, 22);
    EXPECT_EQ(a->mSetName, "a.tres") << "the object is named after its record";
    EXPECT_EQ(LoadRequests(), std::vector<std::string>{"b.tres"});
    EXPECT_EQ(mLog->Count("Loaded: a.tres"), 1);
    // 3000 / 1024 is 2.93, rounded up to 3.
    EXPECT_EQ(record->GetHeapSizeKB(), 3) << "3000 bytes read";
}

TEST_F(HandleObjectInfoTest, UnloadKeepsTheRecordAndReloadsOnUse)
{
    Put("u.tres", 5, 1000);
    Handle<TestResource> handle(String("u.tres"));
    ASSERT_NE(handle.Get(), nullptr);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // These frames pass without a use of the handle and are the age that the unload message
    // reports.
    Frames(3);
    EXPECT_TRUE(record->Unload());
    EXPECT_EQ(record->GetObject(), nullptr);
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eUnloaded));
    // The handle stays bound to the emptied record, and this flag is what lets its next Get load
    // the resource again.
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eLoadNeeded));
    EXPECT_FALSE(record->HasFlags(HandleObjectInfo::eLoaded));
    auto lines = mLog->StartingWith("HandleObjectInfo::Unload");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].mText, "HandleObjectInfo::Unload : Unloading: u.tres (3 frames old.)");
    EXPECT_EQ(lines[0].mLevel, 2);
    EXPECT_EQ(TestResource::sLive, 0);

    EXPECT_FALSE(record->Unload()) << "nothing to unload";
    ASSERT_NE(handle.Get(), nullptr) << "the next use loads it again";
    // One request from the first Get and one from the Get after the unload; the refused second
    // Unload adds none.
    EXPECT_EQ(LoadRequests().size(), 2u);
}

// Each case is a reason for Unload to refuse; the object stays.
TEST_F(HandleObjectInfoTest, UnloadRefusals)
{
    struct Case {
        const char* mWhat;
        void (*mPrepare)(HandleObjectInfo* record);
    };
    // The third case has an object but no longer the loaded state, so Unload must refuse on the
    // state even though there is something to delete.
    const Case cases[] = {
        {"locked", [](HandleObjectInfo* r) { r->ModifyLockCount(1); }},
        {"never purged", [](HandleObjectInfo* r) { r->SetNonPurgeable(true); }},
        {"load state reset", [](HandleObjectInfo* r) { r->ResetLoadState(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        Put("r.tres", 1);
        Handle<TestResource> handle(String("r.tres"));
        TestResource* object = handle.Get();
        ASSERT_NE(object, nullptr);
        HandleObjectInfo* record = handle.GetHandleObjectInfo();
        c.mPrepare(record);
        EXPECT_FALSE(record->Unload());
        EXPECT_EQ(record->GetObject(), object);
        // Undo, and let the cache drop the record for the next case.
        if (record->GetLockCount() > 0)
            record->ModifyLockCount(-1);
        // Harmless for the cases that did not set it. Lock and flag are undone before the flush
        // because both are reasons to keep the object.
        record->SetNonPurgeable(false);
        mCache->FlushHandle(handle);
        mCache->UnloadAll();
        // No object may survive into the next case, which uses the same name and must load its
        // own.
        EXPECT_EQ(TestResource::sLive, 0);
    }
}

// Reloading replaces the object: while someone holds its address (a lock) or
// it is being loaded, a reload is refused and the object stays.
TEST_F(HandleObjectInfoTest, ReloadOfALockedResourceIsRefused)
{
    Put("lockme.tres", 1);
    HandleLock<TestResource> locked(Handle<TestResource>(String("lockme.tres")));
    TestResource* object = locked.Get();
    ASSERT_NE(object, nullptr);
    HandleObjectInfo* record = locked.GetHandleObjectInfo();
    // Replaces the stored data while the loaded object still has 1, so mValue tells which of the
    // two was read.
    Put("lockme.tres", 2);

    EXPECT_FALSE(record->Reload());
    EXPECT_EQ(record->GetObject(), object);
    EXPECT_EQ(locked->mValue, 1);
    EXPECT_TRUE(record->HasFlags(HandleObjectInfo::eLoaded)) << "the refused reload changes no state";
    EXPECT_EQ(mLog->Count("HandleObjectInfo::Reload: Refused"), 1);

    // A reset load state does not open the way either.
    record->ResetLoadState();
    // After the reset the record asks for a load, which would replace the object under the lock
    // just as a reload does, so Load has to check the lock as well.
    EXPECT_FALSE(record->Load());
    EXPECT_EQ(record->GetObject(), object);
    EXPECT_EQ(mLog->Count("HandleObjectInfo::Load: Refused"), 1);

    // The record pointer stays usable after this because the cache holds its own reference to the
    // record.
    locked.Clear();
    EXPECT_TRUE(record->Reload());
    Handle<TestResource> again(String("lockme.tres"));
    ASSERT_NE(again.Get(), nullptr);
    EXPECT_EQ(again->mValue, 2);
}

TEST_F(HandleObjectInfoTest, LoadWithAnOverrideOutsideItsDirectoryIsRefused)
{
    Put("inside.tres", 1);
    Handle<TestResource> handle(String("inside.tres"));
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    // Covers a parent step with a backslash, a path whose two parent steps outweigh its one
    // subdirectory, a rooted path and a drive path.
    const char* const names[] = {"..\\secret.tres", "sub/../../secret.tres", "/etc/secret.tres", "C:\\secret.tres"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(record->Load(name));
        // A failed mark here would stop the plain load at the end of the test, which must still
        // succeed under the record's own name.
        EXPECT_FALSE(record->HasFlags(HandleObjectInfo::eLoadFailed)) << "the record itself is untouched";
    }
    EXPECT_TRUE(LoadRequests().empty()) << "the loader never saw the names";
    EXPECT_EQ(mLog->Count("HandleObjectInfo::Load: Refused a resource name outside its directory"), 4);
    ASSERT_NE(handle.Get(), nullptr);
    EXPECT_EQ(LoadRequests(), std::vector<std::string>{"inside.tres"});
}

TEST_F(HandleObjectInfoTest, CheckExtensionMarksAMismatchFailed)
{
    struct Case {
        const char* mName;
        bool mbOk;
    };
    // Extensions of up to 5 characters must match the type's exactly; longext has 7, so it counts
    // as part of the name and passes like a name with none.
    const Case cases[] = {
        {"rock.tres", true},       // the type's own extension
        {"rock", true},            // none
        {"rock.TRES", false},      // compared with case
        {"rock.toth", false},      // another type's
        {"rock.longext", true},    // more than 5 characters: not an extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Ptr<HandleObjectInfo> record = HandleObjectInfo::Create(c.mName, ResourceType(), nullptr);
        HandleBase hold(record);
        EXPECT_EQ(record->CheckExtension(), c.mbOk);
        EXPECT_EQ(record->HasFlags(HandleObjectInfo::eLoadFailed), !c.mbOk);
    }
}

TEST_F(HandleObjectInfoTest, ResetLoadStateKeepsTheObject)
{
    Put("keep.tres", 1);
    Handle<TestResource> handle(String("keep.tres"));
    TestResource* object = handle.Get();
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    record->ResetLoadState();
    // Masking the load state bits and comparing for equality shows that load needed is the one
    // state left, with loaded gone.
    EXPECT_EQ(record->GetFlags() & HandleObjectInfo::eLoadStateMask, uint32_t(HandleObjectInfo::eLoadNeeded));
    // Get returns the existing object although a load is marked as needed, so pointers taken
    // before the reset stay valid.
    EXPECT_EQ(handle.Get(), object) << "handles go on handing out the object";
}

TEST_F(HandleObjectInfoTest, RecordDescriptionOperations)
{
    MetaClassDescription* type = MetaClassDescriptionStore<HandleObjectInfo>::Get();
    Handle<TestResource> handle(String("described.tres"));
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    String text;
    Meta::PerformOperation(record, type, nullptr, eMetaOpToString, &text);
    EXPECT_EQ(text, "described.tres");
    // The same string is passed again: the operation replaces its content and does not append to
    // it.
    Meta::PerformOperation(record, type, nullptr, eMetaOpGetObjectName, &text);
    EXPECT_EQ(text, "Cached Object: described.tres");
    // The script lock shows up in the handle count: 2 from the cache and this handle, then 3, and
    // back to 2 on unlock.
    Meta::PerformOperation(record, type, nullptr, eMetaOpScriptLock, nullptr);
    EXPECT_EQ(record->GetHandleCount(), 3);
    Meta::PerformOperation(record, type, nullptr, eMetaOpScriptUnlock, nullptr);
    EXPECT_EQ(record->GetHandleCount(), 2);
    std::vector<std::string> members;
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember)
        members.push_back(std::string(m->mpName) + ":" + m->GetMemberTypeDescription()->GetCleanTypeName().c_str());
    EXPECT_EQ(members, (std::vector<std::string>{"mObjectName:String", "mFlags:Flags", "mHandleCount:int",
                                                 "mLockCount:int"}));
    EXPECT_EQ(type->New(), nullptr) << "records are made by the object cache only";
}

} // namespace

namespace {

// Released for purge: purgeable and oldest of all; released and flushed:
// out of the cache with the handle cleared.
TEST_F(HandleObjectInfoTest, ReleasingForPurgeAndFlushing)
{
    Put("p.tres", 1);
    Put("f.tres", 2);
    Handle<TestResource> purge(String("p.tres"));
    Handle<TestResource> flush(String("f.tres"));
    ASSERT_NE(purge.Get(), nullptr);
    ASSERT_NE(flush.Get(), nullptr);
    Frames(4);
    purge.GetHandleObjectInfo()->SetNonPurgeable(true);
    // Stamps the record with the current frame, which Frames(4) has moved on, so the 0 checked
    // below must come from ReleaseForPurge.
    purge.GetHandleObjectInfo()->UpdateLastUsedFrame();
    HandleObjectInfo::ReleaseForPurge(purge);
    EXPECT_FALSE(purge.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNeverPurged));
    EXPECT_EQ(purge.GetHandleObjectInfo()->GetLastUsedFrame(), 0);
    EXPECT_TRUE(mCache->HasCachedObject(String("p.tres")));

    // Marked as not purgeable first, to show that ReleaseAndFlush removes the record from the
    // cache all the same.
    flush.GetHandleObjectInfo()->SetNonPurgeable(true);
    HandleObjectInfo::ReleaseAndFlush(flush);
    EXPECT_TRUE(flush.IsEmpty());
    EXPECT_FALSE(mCache->HasCachedObject(String("f.tres")));
}

} // namespace
