// Property files loaded from a game folder through handles: a chain of three
// parents in different stream kinds and versions, the post-load queue, a
// cycle of parents, and a set saved and read back.
#include "FileSysTestUtil.h"
#include "meta/MetaStreamFixtures.h"
#include "meta/MetaTestSupport.h"

#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace FileSysTest;
namespace Fixture = MetaStreamFixture;
using Fixture::Bytes;

namespace {

// The hash and version CRC come from the registered type rather than from constants, so the entry
// matches what the loader compares against even after the type's members change. Only the name is
// supplied by hand.
template <class T>
Fixture::Entry EntryOf(const char* name)
{
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    return {name, type->mHash, type->GetSerializedVersionInfo()->mVersionCrc};
}

std::vector<Fixture::Entry> Entries()
{
    return {EntryOf<PropertySet>("class PropertySet"), EntryOf<Flags>("class Flags")};
}

// Writes the block's length over the four-byte placeholder at `at`, low byte first. The length
// counts the placeholder itself: a parent block without parents is 4 + 4 = 8. Call it after the
// last byte of the block, or the length comes out short.
void CloseBlock(Bytes& out, size_t at)
{
    uint32_t size = static_cast<uint32_t>(out.size() - at);
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(size >> (8 * i));
}

struct IntKey {
    std::string mName;
    int mValue;
};

// One property set body with int keys: version 0 names the type and keys by
// text, later versions by Symbol.
Bytes SetBody(uint32_t version, const std::vector<std::string>& parents, const std::vector<IntKey>& keys)
{
    // Two blocks follow the version and a zero word: the parents, then the keys grouped by type.
    // For version 1 with one key the second block is 4 (size) + 4 (groups) + 12 (type) + 4 (key
    // count) + 12 (key) + 4 (value) = 40 bytes.
    Bytes out;
    Fixture::PutU32(out, version);
    Fixture::PutU32(out, 0);
    size_t at = out.size();
    Fixture::PutU32(out, 0);
    Fixture::PutU32(out, static_cast<uint32_t>(parents.size()));
    // Parent names are text in both versions; only the type and key names change form.
    for (const std::string& parent : parents)
        Fixture::PutText(out, parent);
    CloseBlock(out, at);
    at = out.size();
    Fixture::PutU32(out, 0);
    // There is one group at most, because int is the only type written. Without keys the count is
    // 0 and the block must end here, with no type name after it.
    Fixture::PutU32(out, keys.empty() ? 0 : 1);
    if (!keys.empty()) {
        if (version == 0) {
            Fixture::PutText(out, "int");
        } else {
            Fixture::PutU64(out, Symbol("int").mCrc64);
            Fixture::PutU32(out, 0);
        }
        Fixture::PutU32(out, static_cast<uint32_t>(keys.size()));
        for (const IntKey& key : keys) {
            if (version == 0) {
                Fixture::PutText(out, key.mName);
            } else {
                Fixture::PutU64(out, Symbol(key.mName.c_str()).mCrc64);
                Fixture::PutU32(out, 0);
            }
            Fixture::PutU32(out, static_cast<uint32_t>(key.mValue));
        }
    }
    CloseBlock(out, at);
    return out;
}

std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The last argument extends the lookup to the parents. A key found nowhere leaves the preset -1,
// so the test files must not use -1 as a real value.
int IntOf(PropertySet& set, const char* key)
{
    int value = -1;
    set.GetKeyValue<int>(Symbol(key), &value, true);
    return value;
}

class PropertySetLoadTest : public GameDataFixture {
protected:
    // Pending key changes are delivered while the sets still exist; only then is the cache
    // emptied, so the next test loads its own files.
    void TearDown() override
    {
        PropertySet::UpdateAll();
        mCache->UnloadAll();
    }

    void WriteSet(const std::string& name, const Fixture::Kind& kind, const Bytes& body)
    {
        mScratch.Write("Data/" + name, Text(Fixture::File(kind, Entries(), body)));
    }

    // Parent chain a -> b -> c: a in the scrambled CRC form, b in the plain
    // CRC form, c a version-0 file in the plain name form.
    void WriteChain()
    {
        // Each file has a key of its own, so a value proves that its link exists. "shared" is in
        // both b and c with different values, which makes the search order visible, and "deep" is
        // only in the root.
        WriteSet("a.prop", Fixture::kScrambledMTRE, SetBody(1, {"b.prop"}, {{"a", 1}}));
        WriteSet("b.prop", Fixture::kMTRE, SetBody(1, {"c.prop"}, {{"b", 2}, {"shared", 20}}));
        WriteSet("c.prop", Fixture::kMBIN, SetBody(0, {}, {{"c", 3}, {"shared", 30}, {"deep", 4}}));
    }
};

TEST_F(PropertySetLoadTest, AChainOfThreeFilesLoadsAndLinksItsParents)
{
    WriteChain();
    // Only a is asked for here. That b and c are found loaded further down is the work of parent
    // linking.
    Handle<PropertySet> a{String("a.prop")};
    PropertySet* set = a.Get();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(IntOf(*set, "a"), 1);
    EXPECT_EQ(IntOf(*set, "b"), 2);
    EXPECT_EQ(IntOf(*set, "c"), 3);
    EXPECT_EQ(IntOf(*set, "shared"), 20) << "the nearer parent wins";
    EXPECT_FALSE(set->ExistKey(Symbol("missing"), true));

    Handle<PropertySet> b{String("b.prop")};
    Handle<PropertySet> c{String("c.prop")};
    ASSERT_TRUE(b.IsLoaded() && c.IsLoaded());
    EXPECT_EQ(b->mPropVersion, 1);
    EXPECT_EQ(c->mPropVersion, 0);
    EXPECT_TRUE(b->HasChild(set));
    EXPECT_TRUE(c->HasChild(b.Get()));
    // One lock per parent with children; the post-load locks are gone.
    EXPECT_EQ(a.GetHandleObjectInfo()->GetLockCount(), 0);
    EXPECT_EQ(b.GetHandleObjectInfo()->GetLockCount(), 1);
    EXPECT_EQ(c.GetHandleObjectInfo()->GetLockCount(), 1);
    EXPECT_FALSE(set->mPropertyFlags.Has(PropertySet::eQueuedForPostLoad | PropertySet::eLockedForPostLoad));
    EXPECT_TRUE(PropertySetPostLoadQueue::Get().mSets.empty());

    // The two lookups stop at opposite ends of the chain: the definer is the farthest ancestor
    // holding the key, c with 30, while the value owner is the nearest one, b with 20.
    EXPECT_TRUE(set->FindKeyDefiner(Symbol("shared")) == c);
    EXPECT_TRUE(set->FindValueOwner(Symbol("shared")) == b);
    Set<Handle<PropertySet>> parents;
    // a names only b itself, so a count of 2 needs the recursive walk to c.
    set->GetParents(parents, true);
    EXPECT_EQ(parents.size(), 2u);

    // A change in the root reaches the callbacks of the leaf.
    std::vector<int> calls;
    // Copies each delivered value into the caller's vector. The cast to int is valid only for a
    // callback on an int key, and equality is by identity, so no two recorders count as the same
    // callback.
    struct Recorder : FunctionBase {
        std::vector<int>* mpCalls;
        explicit Recorder(std::vector<int>* calls) : FunctionBase(2), mpCalls(calls) {}
        bool IsEqual(const FunctionBase* other) const override { return other == this; }
        void Call(void* argument, MetaClassDescription*) override { mpCalls->push_back(*static_cast<int*>(argument)); }
    };
    set->AddKeyCallback(Symbol("deep"), new Recorder(&calls));
    // Neither a nor b overrides "deep", so the change from 4 to 40 has to pass through b to arrive
    // at a.
    int deep = 40;
    c->SetKeyValue<int>(Symbol("deep"), &deep, true);
    PropertySet::UpdateAll();
    EXPECT_EQ(calls, std::vector<int>({40}));
}

TEST_F(PropertySetLoadTest, AnOuterLoadDefersLinkingUntilItEnds)
{
    WriteChain();
    // Keeps the load depth above zero, so the load made by the handle below is a nested one and
    // leaves its set in the queue. It must be paired with EndLoad.
    PropertySet::BeginLoad();
    Handle<PropertySet> a{String("a.prop")};
    PropertySet* set = a.Get();
    ASSERT_NE(set, nullptr);
    // Check this handle with IsLoaded only: calling Get on it could load b by itself and hide
    // whether the linking was deferred.
    Handle<PropertySet> b{String("b.prop")};
    EXPECT_FALSE(b.IsLoaded()) << "the parent is not linked yet";
    EXPECT_TRUE(set->mPropertyFlags.Has(PropertySet::eQueuedForPostLoad));
    EXPECT_EQ(a.GetHandleObjectInfo()->GetLockCount(), 1) << "held while the set waits";

    PropertySet::EndLoad();
    EXPECT_TRUE(b.IsLoaded());
    EXPECT_TRUE(b->HasChild(set));
    EXPECT_EQ(a.GetHandleObjectInfo()->GetLockCount(), 0);
    EXPECT_FALSE(set->mPropertyFlags.Has(PropertySet::eQueuedForPostLoad | PropertySet::eLockedForPostLoad));
    EXPECT_EQ(PropertySetPostLoadQueue::Get().mDepth, 0);
}

TEST_F(PropertySetLoadTest, ACycleOfParentsIsRefusedWithAWarning)
{
    // x -> y -> z -> x, and a set that names itself.
    WriteSet("x.prop", Fixture::kMTRE, SetBody(1, {"y.prop"}, {{"x", 1}}));
    WriteSet("y.prop", Fixture::kMTRE, SetBody(1, {"z.prop"}, {{"y", 2}}));
    WriteSet("z.prop", Fixture::kMTRE, SetBody(1, {"x.prop"}, {{"z", 3}}));
    WriteSet("self.prop", Fixture::kMTRE, SetBody(1, {"self.prop"}, {{"s", 4}}));

    Handle<PropertySet> x{String("x.prop")};
    ASSERT_NE(x.Get(), nullptr);
    // Key z is two links away, so x to y and y to z must both have survived the refusal of the
    // third link.
    EXPECT_EQ(IntOf(*x, "z"), 3);
    EXPECT_FALSE(x->ExistKey(Symbol("missing"), true)) << "the search ends";
    Handle<PropertySet> z{String("z.prop")};
    ASSERT_NE(z.Get(), nullptr);
    EXPECT_FALSE(z->ExistKey(Symbol("missing"), true));
    EXPECT_TRUE(z->mParentList.empty()) << "the link that closes the cycle is dropped";
    // One warning covers the whole cycle, since dropping a single link opens it. The count runs on
    // through the test, so the self-parent below brings it to 2.
    EXPECT_EQ(mCapture->Count("would make the set its own ancestor"), 1);

    Handle<PropertySet> self{String("self.prop")};
    ASSERT_NE(self.Get(), nullptr);
    EXPECT_EQ(IntOf(*self, "s"), 4);
    EXPECT_FALSE(self->ExistKey(Symbol("missing"), true));
    EXPECT_TRUE(self->mParentList.empty());
    EXPECT_EQ(mCapture->Count("would make the set its own ancestor"), 2);
}

TEST_F(PropertySetLoadTest, ASavedSetReadsBackEqual)
{
    WriteChain();
    Handle<PropertySet> b{String("b.prop")};
    ASSERT_NE(b.Get(), nullptr);
    int value = 77;
    String text("words");
    b->SetKeyValue<int>(Symbol("b"), &value, true);
    b->SetKeyValue<String>(Symbol("label"), &text, true);
    ASSERT_TRUE(b.QuickSave());
    // Emptying the set in memory first means the values checked below can only have come from the
    // file.
    b->ClearKeys(false);
    ASSERT_TRUE(b.Reload());
    ASSERT_NE(b.Get(), nullptr);
    EXPECT_EQ(IntOf(*b, "b"), 77);
    // A lost key would not go unnoticed here: the lookup would fall through to c and give 30.
    EXPECT_EQ(IntOf(*b, "shared"), 20);
    String back;
    // The parents are left out of this lookup, so the label must be in b's own keys.
    EXPECT_TRUE(b->GetKeyValue<String>(Symbol("label"), &back, false));
    EXPECT_EQ(ToStd(back), "words");
    EXPECT_EQ(IntOf(*b, "c"), 3) << "the parent is linked again";
}

} // namespace
