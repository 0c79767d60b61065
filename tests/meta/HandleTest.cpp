// Handles: their states, reference counting, load on first dereference, and
// their meta operations.
#include "CacheTestSupport.h"

#include "MetaTestSupport.h"
#include "core/CRC32.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"

using namespace CacheTest;

namespace {

class HandleTest : public CacheFixture {};

// Takes one resource through the three states a handle passes: empty, named and loaded. The order
// of the checks matters, because the first Get on the named handle changes what the later queries
// return.
TEST_F(HandleTest, StatesFromEmptyToLoaded)
{
    Put("rock.tres", 7);
    Handle<TestResource> empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_FALSE(empty.IsLoaded());
    // False here as well, so a false result does not promise that there is something to load.
    EXPECT_FALSE(empty.IsLoadNotNeeded());
    EXPECT_EQ(empty.GetObjectName(), "");
    EXPECT_EQ(empty.GetHandleMetaClassDescription(), nullptr);

    // The capital R differs from the stored key "rock.tres". The load further down finds the
    // resource because the handle carries the lower-cased name.
    Handle<TestResource> named(String("Rock.tres"));
    ASSERT_FALSE(named.IsEmpty());
    EXPECT_EQ(named.GetObjectName(), "rock.tres");
    EXPECT_EQ(named.GetHandleMetaClassDescription(), ResourceType());
    EXPECT_TRUE(named.IsCached());
    EXPECT_FALSE(named.IsLoaded());
    EXPECT_FALSE(named.IsLoadNotNeeded());
    // Has to stand before the first Get, which is what sends the request.
    EXPECT_TRUE(LoadRequests().empty()) << "naming a resource loads nothing";

    TestResource* rock = named.Get();
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->mValue, 7);
    EXPECT_TRUE(named.IsLoaded());
    EXPECT_TRUE(named.IsLoadNotNeeded());
    EXPECT_EQ(rock->mpRecord, named.GetHandleObjectInfo()) << "the cache attaches the record to the object";
    // One request, under the lower-cased name; the second Get below must not add another.
    EXPECT_EQ(LoadRequests(), std::vector<std::string>{"rock.tres"});
    EXPECT_EQ(named.Get(), rock) << "a loaded resource is not read again";
    EXPECT_EQ(LoadRequests().size(), 1u);

    // Taken after two calls to Get, so a single message shows that loading is logged once per load
    // and not once per access.
    auto loaded = mLog->StartingWith("Loaded: ");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].mText, "Loaded: rock.tres");
    EXPECT_EQ(loaded[0].mLevel, 2);
    EXPECT_EQ(loaded[0].mChannel, "Cache");
}

// Nothing is stored under the name at first, so the load fails. The failure is then remembered in
// the record until Reload is called.
TEST_F(HandleTest, FailedLoadIsNotTriedAgain)
{
    Handle<TestResource> missing(String("missing.tres"));
    EXPECT_EQ(missing.Get(), nullptr);
    EXPECT_TRUE(missing.IsLoadFailed());
    EXPECT_FALSE(missing.IsLoaded());
    auto failed = mLog->StartingWith("Failed to load: ");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].mText, "Failed to load: missing.tres");
    EXPECT_EQ(failed[0].mLevel, 1);
    EXPECT_EQ(failed[0].mChannel, "Cache");

    // From here on a load would succeed, so the null result below can only come from the
    // remembered failure. The request count staying at 1 shows that the store was not even asked.
    Put("missing.tres", 3);
    EXPECT_EQ(missing.Get(), nullptr);
    EXPECT_EQ(LoadRequests().size(), 1u) << "a failed record stays failed";
    EXPECT_EQ(mLog->Count("Failed to load: "), 1);

    // Reload is the way out of the failed state: it tries again, finds the value 3 stored above
    // and returns true.
    EXPECT_TRUE(missing.Reload());
    ASSERT_NE(missing.Get(), nullptr);
    EXPECT_EQ(missing->mValue, 3);
}

// A loader that made its object and then failed leaves no object behind.
TEST_F(HandleTest, CorruptResourceLeavesNoObject)
{
    Store()["broken.tres"] = StoredResource{5, 0, true};
    Handle<TestResource> broken(String("broken.tres"));
    EXPECT_EQ(broken.Get(), nullptr);
    EXPECT_TRUE(broken.IsLoadFailed());
    // The failed state alone would not show a leak, so the count of live objects is checked too.
    EXPECT_EQ(TestResource::sLive, 0);
}

// The handle is resolved first, whatever the flag (the first rock case, with
// a false flag, finds the resource not loaded yet); true needs both an object
// and a true flag.
TEST_F(HandleTest, IsLoadedAndTrueLoadsAndThenTestsTheFlag)
{
    Put("rock.tres", 7);
    const bool yes = true;
    const bool no = false;
    // mLoadsRock is the expected IsLoaded afterwards. It is kept apart from mExpected because the
    // two differ: a false or null flag gives false but still leaves the rock loaded.
    struct Case {
        const char* mName;
        const bool* mpFlag;
        bool mExpected;
        bool mLoadsRock;
    };
    // The order of the rows counts. The rock rows name the same cached record, so only the first
    // of them starts with an unloaded resource; the null and true rows find it loaded.
    const Case cases[] = {
        {"", &yes, false, false},         {"missing.tres", &yes, false, false},
        {"rock.tres", &no, false, true},  {"rock.tres", nullptr, false, true},
        {"rock.tres", &yes, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mName) + (c.mpFlag == nullptr ? " null" : *c.mpFlag ? " true" : " false"));
        Handle<TestResource> handle;
        // The empty name stands for a handle that was never given a target, so the
        // default-constructed handle is left as it is.
        if (*c.mName != '\0')
            handle = Handle<TestResource>(String(c.mName));
        // Must run before IsLoaded, since this call does the loading that the next line observes.
        EXPECT_EQ(handle.IsLoadedAndTrue(c.mpFlag), c.mExpected);
        EXPECT_EQ(handle.IsLoaded(), c.mLoadsRock);
    }
}

// Counts references through copying, assignment, clearing and destruction. The cache holds one
// reference of its own, so the lowest count seen here is 2 and not 1.
TEST_F(HandleTest, CopiesShareTheRecordAndCountReferences)
{
    Handle<TestResource> a(String("shared.tres"));
    HandleObjectInfo* record = a.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetHandleCount(), 2) << "the cache's reference and this handle's";
    {
        Handle<TestResource> b = a;
        Handle<TestResource> c;
        c = b;
        EXPECT_EQ(c.GetHandleObjectInfo(), record);
        // The cache, a, b and c make 4. Assigning to c, which was empty, adds one reference and
        // has none to give back.
        EXPECT_EQ(record->GetHandleCount(), 4);
        // A self-assignment on purpose, through a reference so that clang does not flag it.
        const auto& same = c;
        // The count would drift if the assignment released or added a reference without the
        // matching other half.
        c = same;
        EXPECT_EQ(record->GetHandleCount(), 4) << "self-assignment keeps the count";
        c.Clear();
        EXPECT_TRUE(c.IsEmpty());
        // The cache, a and b remain.
        EXPECT_EQ(record->GetHandleCount(), 3);
    }
    // Leaving the block destroys b and c. Only b gives a reference back, as c was already empty: 3
    // becomes 2.
    EXPECT_EQ(record->GetHandleCount(), 2);

    // The same record for another spelling means that there is one object and one state however
    // the name is written.
    Handle<TestResource> same(String("SHARED.TRES"));
    EXPECT_EQ(same.GetHandleObjectInfo(), record) << "names are lower-cased";
}

// A name whose extension belongs to another type is not an empty handle: it points at the cache's
// shared null record. That record has an empty name and no object, and it reports a failed load,
// so callers that test for failure see one.
TEST_F(HandleTest, NamesWithoutTypeOrOfAnotherTypeGiveTheNullRecord)
{
    // Puts a record for "thing.tres" into the cache first, so the second handle is refused for its
    // type although the name is already known there.
    Handle<TestResource> resource(String("thing.tres"));
    Handle<TestOther> otherType(String("thing.tres"));
    EXPECT_EQ(otherType.GetHandleObjectInfo(), mCache->GetNullRecord());
    EXPECT_EQ(otherType.Get(), nullptr);
    EXPECT_EQ(otherType.GetObjectName(), "");
    EXPECT_FALSE(otherType.IsLoaded());
    EXPECT_TRUE(otherType.IsLoadFailed());
}

// Compares handles in each state: empty, unloaded and loaded. Two loaded handles are equal when
// they give the same object, even through different records.
TEST_F(HandleTest, EqualityGoesByObjectsWhenBothAreLoaded)
{
    Put("a.tres", 1);
    Handle<TestResource> a(String("a.tres"));
    Handle<TestResource> b(String("b.tres"));
    Handle<TestResource> empty1;
    Handle<TestResource> empty2;
    EXPECT_TRUE(empty1 == empty2);
    EXPECT_FALSE(empty1 == a);
    EXPECT_FALSE(a == b) << "not loaded: records compared";
    // A copy shares the record, so it is equal without any load.
    EXPECT_TRUE(a == Handle<TestResource>(a));

    // A record outside the cache that holds the same object as a loaded one.
    ASSERT_NE(a.Get(), nullptr);
    // The alias has its own name and its own record; only the object is shared. Comparing records
    // would call the two handles different, so the equality below has to come from the objects.
    Ptr<HandleObjectInfo> alias = HandleObjectInfo::Create("alias", ResourceType(), a.Get());
    Handle<TestResource> viaAlias(alias);
    EXPECT_TRUE(viaAlias == a);
    EXPECT_TRUE(viaAlias.IsLoaded()) << "a record outside the cache counts as loaded";
    EXPECT_FALSE(viaAlias.IsCached());
    // Asks about the object and not about a handle: a's cached record holds it, although the alias
    // record does not belong to the cache.
    EXPECT_TRUE(HandleBase::IsObjectCached(a.Get()));
    viaAlias.Clear();
    EXPECT_EQ(TestResource::sLive, 1) << "freeing a record outside the cache leaves its object alone";
}

// None of these resources is stored or loaded, so the order rests on the names alone. It can be
// tested against another handle or directly against a String.
TEST_F(HandleTest, OrderingGoesByName)
{
    Handle<TestResource> apple(String("apple.tres"));
    Handle<TestResource> pear(String("pear.tres"));
    Handle<TestResource> empty;
    EXPECT_TRUE(apple < pear);
    EXPECT_FALSE(pear < apple);
    EXPECT_TRUE(pear >= apple);
    // An empty handle has the name "", which sorts before any other text.
    EXPECT_TRUE(empty < apple);
    // "apple.tres" comes before "banana" and "pear.tres" after it, decided by the first letter.
    EXPECT_TRUE(apple < String("banana"));
    EXPECT_TRUE(pear >= String("banana"));
}

// The record counts its locks, and the object is told only when that count leaves 0 or returns to
// 0. The steps follow the count through copies, assignment and the end of a scope.
TEST_F(HandleTest, HandleLockKeepsTheObjectLocked)
{
    Put("locked.tres", 1);
    Handle<TestResource> plain(String("locked.tres"));
    TestResource* object = plain.Get();
    ASSERT_NE(object, nullptr);
    HandleObjectInfo* record = plain.GetHandleObjectInfo();
    {
        HandleLock<TestResource> lock(plain);
        EXPECT_EQ(record->GetLockCount(), 1);
        EXPECT_EQ(object->mLocks, 1) << "eMetaOpLock when the count leaves 0";
        // Copying a lock takes a lock of its own: the count goes from 1 to 2, and the object hears
        // nothing because the count did not start from 0.
        HandleLock<TestResource> second(lock);
        EXPECT_EQ(record->GetLockCount(), 2);
        EXPECT_EQ(object->mLocks, 1);
        second = lock;
        EXPECT_EQ(record->GetLockCount(), 2) << "reassigning the same record keeps one lock";
        // Unload refuses while locks are held, and the next line checks that the object is still
        // the same one.
        EXPECT_FALSE(record->Unload());
        EXPECT_EQ(plain.Get(), object);
    }
    // Both locks end with the block, taking the count from 2 through 1 to 0. Only the last step
    // reaches the object, hence one unlock.
    EXPECT_EQ(record->GetLockCount(), 0);
    EXPECT_EQ(object->mUnlocks, 1) << "eMetaOpUnlock when the count returns to 0";

    // Nothing is stored under this name, yet its record can be locked: the count is kept in the
    // record and does not need an object.
    Handle<TestResource> other(String("other.tres"));
    HandleLock<TestResource> moving(plain);
    // Assignment across records gives up the lock on the old record and takes one on the new, so
    // the counts change from 1 and 0 to 0 and 1.
    moving = other;
    EXPECT_EQ(record->GetLockCount(), 0);
    EXPECT_EQ(other.GetHandleObjectInfo()->GetLockCount(), 1);
    moving.Clear();
    EXPECT_EQ(other.GetHandleObjectInfo()->GetLockCount(), 0);
}

// ---- Meta operations -----------------------------------------------------------

// Moving a lock onto the record it already holds (lock count 1): from a name
// the new lock is taken before the old one goes, so the object sees nothing;
// from a handle the old one goes first, so the object is unlocked and locked.
TEST_F(HandleTest, HandleLockConvertsFromANameOrAHandleOfTheSameRecord)
{
    Put("held.tres", 1);
    Handle<TestResource> plain(String("held.tres"));
    TestResource* object = plain.Get();
    ASSERT_NE(object, nullptr);
    HandleObjectInfo* record = plain.GetHandleObjectInfo();
    MetaClassDescription* lockType = MetaClassDescriptionStore<HandleLock<TestResource>>::Get();
    HandleLock<TestResource> lock(plain);
    // The baseline for the counts below: the constructor took the first lock, so the object has
    // seen one lock and no unlock.
    ASSERT_EQ(object->mLocks, 1);

    String name("held.tres");
    // The info pairs the address of the source with its type description, and the operation
    // chooses its conversion by that type.
    MetaConvertFromInfo fromName{&name, MetaClassDescriptionStore<String>::Get()};
    EXPECT_EQ(Meta::PerformOperation(&lock, lockType, nullptr, eMetaOpConvertFrom, &fromName), eMetaOpSuccess);
    EXPECT_EQ(lock.GetHandleObjectInfo(), record);
    EXPECT_EQ(record->GetLockCount(), 1);
    // The count went 1, 2, 1 and never touched 0, so the object received neither operation.
    EXPECT_EQ(object->mUnlocks, 0);
    EXPECT_EQ(object->mLocks, 1);

    MetaConvertFromInfo fromHandle{&plain, MetaClassDescriptionStore<Handle<TestResource>>::Get()};
    EXPECT_EQ(Meta::PerformOperation(&lock, lockType, nullptr, eMetaOpConvertFrom, &fromHandle), eMetaOpSuccess);
    EXPECT_EQ(lock.GetHandleObjectInfo(), record);
    EXPECT_EQ(record->GetLockCount(), 1);
    // Here the count went 1, 0, 1. Each change to or from 0 reaches the object, which adds one
    // unlock and a second lock.
    EXPECT_EQ(object->mUnlocks, 1) << "the count fell to 0 on the way";
    EXPECT_EQ(object->mLocks, 2);

    // Onto another record the lock moves whole.
    Handle<TestResource> other(String("other.tres"));
    MetaConvertFromInfo fromOther{&other, MetaClassDescriptionStore<Handle<TestResource>>::Get()};
    Meta::PerformOperation(&lock, lockType, nullptr, eMetaOpConvertFrom, &fromOther);
    EXPECT_EQ(record->GetLockCount(), 0);
    EXPECT_EQ(other.GetHandleObjectInfo()->GetLockCount(), 1);
}


// Round trip of a typed handle: the stream holds only the name as text, and reading looks the
// record up again by that name.
TEST_F(HandleTest, TypedHandleSerializesItsName)
{
    MetaTest::RegisterIntrinsics();
    MetaClassDescription* handleType = MetaClassDescriptionStore<Handle<TestResource>>::Get();
    EXPECT_NE(handleType->mFlags & eMetaFlag_Handle, 0u);
    ASSERT_NE(handleType->mpFirstMember, nullptr);
    // The base class stands as the first member in the description of the typed handle.
    EXPECT_STREQ(handleType->mpFirstMember->mpName, "Baseclass_HandleBase");

    Handle<TestResource> written(String("Stone.tres"));
    MetaStream out;
    out.OpenMemory("out", eMetaStream_Write);
    EXPECT_EQ(Meta::PerformOperation(&written, handleType, nullptr, eMetaOpSerialize, &out), eMetaOpSuccess);
    MetaTest::Bytes expected;
    // The written handle was made from "Stone.tres", so the bytes also show that the lower-cased
    // name is what gets stored.
    MetaTest::PutText(expected, "stone.tres");
    out.Close();
    EXPECT_EQ(MetaTest::WrittenBytes(out), expected);

    Handle<TestResource> read;
    MetaStream in;
    MetaTest::OpenRead(in, expected);
    EXPECT_EQ(Meta::PerformOperation(&read, handleType, nullptr, eMetaOpSerialize, &in), eMetaOpSuccess);
    // Comparing record pointers is stronger than comparing names: the handle read back shares the
    // cache's record and has not made a second one.
    EXPECT_EQ(read.GetHandleObjectInfo(), written.GetHandleObjectInfo());

    // An empty name read back keeps the handle's target.
    MetaTest::Bytes emptyName;
    MetaTest::PutText(emptyName, "");
    MetaStream inEmpty;
    MetaTest::OpenRead(inEmpty, emptyName);
    Meta::PerformOperation(&read, handleType, nullptr, eMetaOpSerialize, &inEmpty);
    EXPECT_EQ(read.GetHandleObjectInfo(), written.GetHandleObjectInfo());
}

// eMetaOpSerialize reading a stored String of that text into the object.
MetaOpResult ReadStoredName(void* object, MetaClassDescription* type, const char* text)
{
    MetaTest::Bytes bytes;
    MetaTest::PutText(bytes, text);
    MetaStream in;
    MetaTest::OpenRead(in, bytes);
    // The type decides which serialization runs, so the same stored text can be read into a plain
    // base handle or into a lock.
    return Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &in);
}

// A base handle has no resource type of its own, so reading must find one from the extension of
// the stored name. Names that cannot be resolved still return success; the null record is the only
// sign of the failure.
TEST_F(HandleTest, BaseHandleSerializesOnlyCachedNames)
{
    MetaClassDescription* baseType = MetaClassDescriptionStore<HandleBase>::Get();
    ResourceType(); // known by its extension from here on
    struct Case {
        const char* mStoredName;
        bool mbNull;     // the handle gets the null record
        const char* mName;
    };
    // The last row has a known extension and is still refused, because its path leads out of the
    // resource folder. So a known extension alone is not enough.
    const Case cases[] = {
        {"Gem.TRES", false, "gem.tres"},
        {"gem.unknownext", true, ""},
        {"..\\outside.tres", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mStoredName);
        // A fresh handle for each row, so that no row can pass on a target left by the one before.
        HandleBase handle;
        EXPECT_EQ(ReadStoredName(&handle, baseType, c.mStoredName), eMetaOpSuccess);
        EXPECT_EQ(handle.GetHandleObjectInfo() == mCache->GetNullRecord(), c.mbNull);
        EXPECT_EQ(handle.GetObjectName(), c.mName);
    }

    // A record outside the cache has no resource name to write.
    Ptr<HandleObjectInfo> memory = HandleObjectInfo::Create("memory.tres", ResourceType(), nullptr);
    HandleBase fromMemory(memory);
    MetaStream out;
    out.OpenMemory("out", eMetaStream_Write);
    Meta::PerformOperation(&fromMemory, baseType, nullptr, eMetaOpSerialize, &out);
    out.Close();
    MetaTest::Bytes emptyText;
    MetaTest::PutText(emptyText, "");
    // The name "memory.tres" is dropped and an empty text written in its place. A handle that
    // reads this text back keeps whatever target it has.
    EXPECT_EQ(MetaTest::WrittenBytes(out), emptyText);
}

// A locked handle is stored as the base handle is; reading moves its lock.
TEST_F(HandleTest, HandleLockSerializesAsTheBaseHandle)
{
    MetaClassDescription* lockType = MetaClassDescriptionStore<HandleLock<TestResource>>::Get();
    ResourceType();
    MetaTest::Bytes emptyText;
    MetaTest::PutText(emptyText, "");

    Ptr<HandleObjectInfo> memory = HandleObjectInfo::Create("memory.tres", ResourceType(), nullptr);
    HandleLock<TestResource> fromMemory(memory.Get());
    MetaStream out;
    out.OpenMemory("out", eMetaStream_Write);
    EXPECT_EQ(Meta::PerformOperation(&fromMemory, lockType, nullptr, eMetaOpSerialize, &out), eMetaOpSuccess);
    out.Close();
    EXPECT_EQ(MetaTest::WrittenBytes(out), emptyText) << "a record outside the cache has no name to write";
    EXPECT_EQ(memory->GetLockCount(), 1) << "writing leaves the lock where it was";

    struct Case {
        const char* mStoredName;
        const char* mName; // of the record the lock then holds
        bool mbNull;       // the null record
    };
    // The rows build on each other, since one lock is used for them all: the second expects the
    // record that the first one left, and the third moves the lock away from it.
    const Case cases[] = {
        {"Gem.TRES", "gem.tres", false},
        {"", "gem.tres", false}, // an empty name keeps the record and its one lock
        {"gem.unknownext", "", true},
    };
    HandleLock<TestResource> lock;
    Handle<TestResource> gem(String("gem.tres"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mStoredName);
        EXPECT_EQ(ReadStoredName(&lock, lockType, c.mStoredName), eMetaOpSuccess);
        EXPECT_EQ(lock.GetObjectName(), c.mName);
        EXPECT_EQ(lock.GetHandleObjectInfo() == mCache->GetNullRecord(), c.mbNull);
        // Holds in each row, the last included: the null record is locked like any other.
        EXPECT_EQ(lock.GetHandleObjectInfo()->GetLockCount(), 1);
        // The plain handle watches the old record. Its count falls to 0 when the lock moves to the
        // null record, so no lock stays behind.
        EXPECT_EQ(gem.GetHandleObjectInfo()->GetLockCount(), c.mbNull ? 0 : 1);
    }
}

TEST_F(HandleTest, FromStringConvertFromAndObjectState)
{
    // A name finds its type by extension among the registered descriptions,
    // as the type registry leaves them at start-up.
    ResourceType();
    MetaClassDescription* handleType = MetaClassDescriptionStore<Handle<TestResource>>::Get();
    Handle<TestResource> handle;

    String text("Mixed.TRES");
    EXPECT_EQ(Meta::PerformOperation(&handle, handleType, nullptr, eMetaOpFromString, &text), eMetaOpSuccess);
    EXPECT_EQ(handle.GetObjectName(), "mixed.tres");
    // This text, leading space included, clears the handle. Serialization differs: an empty stored
    // name keeps the target.
    String empty(" (empty)");
    Meta::PerformOperation(&handle, handleType, nullptr, eMetaOpFromString, &empty);
    EXPECT_TRUE(handle.IsEmpty());

    String source("converted.tres");
    MetaConvertFromInfo fromString{&source, MetaClassDescriptionStore<String>::Get()};
    EXPECT_EQ(Meta::PerformOperation(&handle, handleType, nullptr, eMetaOpConvertFrom, &fromString),
              eMetaOpSuccess);
    EXPECT_EQ(handle.GetObjectName(), "converted.tres");

    // Another handle type converts by its resource name.
    Handle<TestOther> other(String("converted.toth"));
    Handle<TestResource> byName;
    MetaConvertFromInfo fromHandle{&other, MetaClassDescriptionStore<Handle<TestOther>>::Get()};
    EXPECT_EQ(Meta::PerformOperation(&byName, handleType, nullptr, eMetaOpConvertFrom, &fromHandle),
              eMetaOpSuccess);
    // The conversion itself succeeds, because a handle does supply a name. That name then resolves
    // to the null record, as its extension belongs to TestOther.
    EXPECT_EQ(byName.GetHandleObjectInfo(), mCache->GetNullRecord()) << "converted.toth is no TestResource";

    int number = 4;
    MetaConvertFromInfo fromInt{&number, MetaClassDescriptionStore<int>::Get()};
    // An int is neither a name nor a handle, so the operation fails instead of giving the null
    // record.
    EXPECT_EQ(Meta::PerformOperation(&byName, handleType, nullptr, eMetaOpConvertFrom, &fromInt), eMetaOpFail);

    MetaObjectStateInfo state{0x1234, false};
    Meta::PerformOperation(&handle, handleType, nullptr, eMetaOpObjectState, &state);
    // The checksum continues from the value passed in and runs over the 14 characters of the
    // lower-cased name, without a terminating zero.
    EXPECT_EQ(state.mChecksum, UpdateCRC32(0x1234, "converted.tres", 14));
    Handle<TestResource> none;
    MetaObjectStateInfo unchanged{0x1234, false};
    Meta::PerformOperation(&none, handleType, nullptr, eMetaOpObjectState, &unchanged);
    // An empty handle adds nothing, so the incoming checksum comes back as it was.
    EXPECT_EQ(unchanged.mChecksum, 0x1234u);

    String name;
    Meta::PerformOperation(&handle, handleType, nullptr, eMetaOpGetObjectName, &name);
    EXPECT_EQ(name, "converted.tres");
}

// The operation holds a lock only while it works: the object sees one lock and one unlock, and the
// record's count is back at 0 afterwards.
TEST_F(HandleTest, LoadDependentResourcesLoadsAndLeavesNoLock)
{
    Put("dep.tres", 2);
    MetaClassDescription* handleType = MetaClassDescriptionStore<Handle<TestResource>>::Get();
    Handle<TestResource> handle(String("dep.tres"));
    Meta::PerformOperation(&handle, handleType, nullptr, eMetaOpLoadDependentResources, nullptr);
    EXPECT_TRUE(handle.IsLoaded());
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetLockCount(), 0);
    // Dereferencing is harmless to the counts, as the resource is already loaded at this point.
    EXPECT_EQ(handle->mLocks, 1);
    EXPECT_EQ(handle->mUnlocks, 1);

    // A name with nothing stored and an empty handle both report failure, so a caller cannot tell
    // the two apart by the result.
    Handle<TestResource> missing(String("nothing.tres"));
    EXPECT_EQ(Meta::PerformOperation(&missing, handleType, nullptr, eMetaOpLoadDependentResources, nullptr),
              eMetaOpFail);
    Handle<TestResource> empty;
    EXPECT_EQ(Meta::PerformOperation(&empty, handleType, nullptr, eMetaOpLoadDependentResources, nullptr),
              eMetaOpFail);
}

} // namespace
