// The stored form of property sets, against bodies made by hand: the empty
// set, key groups, version 0 with type names as texts, an embedded set, an
// unknown value type, and what the writer leaves out.
#include "meta/MetaTestSupport.h"

#include "meta/PropertySet.h"
#include "meta/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A value type under the current name of a type that old files spell
// differently.
struct TextureValue {
    int mWidth;
};

} // namespace

// The version 0 test stores this type as "class D3DTexture" and still expects a TextureValue back,
// so the name given here has to be the one that the legacy text is mapped to.
META_TYPE_NAME(TextureValue, "class Z4Texture");
META_DECLARE_BUILDER(TextureValue);
META_DEFINE_BUILDER(TextureValue)
{
    description.mpVTable = MetaPlainValueFunctions<TextureValue>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, TextureValue, mWidth, 0);
}

namespace {

using MetaTest::Bytes;
using MetaTest::PutText;
using MetaTest::PutU32;
using MetaTest::PutU64;

MetaClassDescription* SetType()
{
    return MetaClassDescriptionStore<PropertySet>::Get();
}

// Pairs a type's hash with the CRC of its current layout. Streams opened for reading take a list
// of these, so hand-made bodies are declared as written with the type versions of this program.
template <class T>
MetaStream::ClassEntry EntryOf()
{
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    return {type->mHash, type->GetSerializedVersionInfo()->mVersionCrc};
}

// A Symbol as stored: its 8 bytes and an empty debug text.
void PutSymbol(Bytes& out, uint64_t crc)
{
    // Twelve bytes in all: the hash, then a zero length for the text. Size calculations for
    // hand-made blocks depend on this.
    PutU64(out, crc);
    PutU32(out, 0);
}

template <class T>
uint64_t TypeCrc()
{
    return MetaClassDescriptionStore<T>::Get()->GetDescriptionSymbol().mCrc64;
}

// Fills in the u32 size at offset, counting its own 4 bytes.
void CloseBlock(Bytes& out, size_t at)
{
    // The offset is that of the size field itself, which is why its 4 bytes count: a block holding
    // one u32 gives 8. Everything appended since then is included, so close a block after its last
    // byte and before adding what follows it.
    uint32_t size = static_cast<uint32_t>(out.size() - at);
    // Low byte first, whatever the host's own byte order: 96 becomes 60 00 00 00 in hex.
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(size >> (8 * i));
}

// Builds the part before the key groups: version, flags and the block of parent names. Without
// parents it is 16 bytes long, and its block size is 8. The caller must append a key-group block,
// since even an empty set has one.
Bytes Header(uint32_t version, uint32_t flags, const std::vector<std::string>& parents)
{
    Bytes out;
    PutU32(out, version);
    PutU32(out, flags);
    size_t at = out.size();
    // Holds the place of the block size, which is known only once the names are in; CloseBlock
    // writes over it.
    PutU32(out, 0);
    PutU32(out, static_cast<uint32_t>(parents.size()));
    for (const std::string& parent : parents)
        PutText(out, parent);
    CloseBlock(out, at);
    return out;
}

class PropertySetSerializeTest : public MetaTest::Fixture {
protected:
    // Runs once the test's local sets are gone, so update work still waiting is finished before
    // the next test starts.
    void TearDown() override { PropertySet::UpdateAll(); }

    // Checks the result here but returns the bytes in either case, so a test of a refused write
    // can also look at what reached the stream.
    static Bytes Write(PropertySet& set, MetaOpResult expected = eMetaOpSuccess)
    {
        MetaStream out;
        out.OpenMemory("out.prop", eMetaStream_Write);
        EXPECT_EQ(Meta::PerformOperation(&set, SetType(), nullptr, eMetaOpSerialize, &out), expected);
        return MetaTest::WrittenBytes(out);
    }

    // Returns the result unchecked because some bodies are meant to fail. The entries cover the
    // types used by the bodies passed here. Tests that need the stream afterwards, or a file name
    // of their own, open it themselves.
    static MetaOpResult Read(PropertySet& set, const Bytes& body)
    {
        MetaStream in;
        MetaTest::OpenRead(in, body,
                           {EntryOf<PropertySet>(), EntryOf<Flags>(), EntryOf<TextureValue>(), EntryOf<int>(),
                            EntryOf<String>(), EntryOf<Symbol>(), EntryOf<List<Handle<PropertySet>>>()},
                           "in.prop");
        return Meta::PerformOperation(&set, SetType(), nullptr, eMetaOpSerialize, &in);
    }
};

TEST_F(PropertySetSerializeTest, AnEmptySetIsTwentyFourBytes)
{
    PropertySet set;
    // Two plain words and two blocks of 8 bytes each: 4 + 4 + 8 + 8 = 24.
    const Bytes expected = {
        1, 0, 0, 0,  // version
        0, 0, 0, 0,  // flags
        8, 0, 0, 0,  // parent block
        0, 0, 0, 0,  //   no parents
        8, 0, 0, 0,  // key-group block
        0, 0, 0, 0,  //   no groups
    };
    EXPECT_EQ(Write(set), expected);
    EXPECT_EQ(set.mPropVersion, 1);
}

TEST_F(PropertySetSerializeTest, KeysAreWrittenInOneGroupPerTypeAndReadBack)
{
    PropertySet set;
    int a = 1, b = 2;
    String c("sea");
    set.SetKeyValue<int>(Symbol("a"), &a, true);
    set.SetKeyValue<int>(Symbol("b"), &b, true);
    set.SetKeyValue<String>(Symbol("c"), &c, true);
    const Bytes written = Write(set);

    // Key order within the int group is the CRC order of the keys.
    Symbol first("a"), second("b");
    if (second < first)
        std::swap(first, second);
    Bytes intGroup;
    PutSymbol(intGroup, TypeCrc<int>());
    PutU32(intGroup, 2);
    PutSymbol(intGroup, first.mCrc64);
    // The values must follow their keys through the swap above: a is 1 and b is 2, whichever key
    // comes first.
    PutU32(intGroup, first == Symbol("a") ? 1 : 2);
    PutSymbol(intGroup, second.mCrc64);
    PutU32(intGroup, second == Symbol("a") ? 1 : 2);
    Bytes stringGroup;
    PutSymbol(stringGroup, TypeCrc<String>());
    PutU32(stringGroup, 1);
    PutSymbol(stringGroup, Symbol("c").mCrc64);
    PutText(stringGroup, "sea");

    // The writer's group order is free: accept either.
    auto body = [&](const Bytes& g1, const Bytes& g2) {
        Bytes out = Header(1, 0, {});
        size_t at = out.size();
        PutU32(out, 0);
        PutU32(out, 2);
        out.insert(out.end(), g1.begin(), g1.end());
        out.insert(out.end(), g2.begin(), g2.end());
        CloseBlock(out, at);
        return out;
    };
    EXPECT_TRUE(written == body(intGroup, stringGroup) || written == body(stringGroup, intGroup));

    // Reads the writer's own bytes rather than the hand-made ones, so the round trip holds for
    // whichever group order was written.
    PropertySet back;
    ASSERT_EQ(Read(back, written), eMetaOpSuccess);
    int out = 0;
    String text;
    EXPECT_TRUE(back.GetKeyValue<int>(Symbol("a"), &out, false));
    EXPECT_EQ(out, 1);
    EXPECT_TRUE(back.GetKeyValue<int>(Symbol("b"), &out, false));
    EXPECT_EQ(out, 2);
    EXPECT_TRUE(back.GetKeyValue<String>(Symbol("c"), &text, false));
    EXPECT_EQ(std::string(text.c_str()), "sea");
    EXPECT_EQ(back.mPropVersion, 1);
}

TEST_F(PropertySetSerializeTest, VersionZeroNamesTypesAndKeysByText)
{
    // In version 0 a type or key is a length-prefixed text where version 1 has a 12-byte symbol.
    // The block sizes and counts are the same in both.
    Bytes body = Header(0, 0, {});
    size_t at = body.size();
    PutU32(body, 0);
    PutU32(body, 2);
    PutText(body, "class D3DTexture");  // the legacy name
    PutU32(body, 1);
    // Stored with a capital and looked up below as "diffuse": the case of a key's text must make
    // no difference to finding it.
    PutText(body, "Diffuse");
    // The value of a TextureValue is its one member, stored bare with no size before it, so 256 is
    // the width.
    PutU32(body, 256);
    PutText(body, "int");
    PutU32(body, 1);
    PutText(body, "count");
    PutU32(body, 7);
    CloseBlock(body, at);

    PropertySet set;
    ASSERT_EQ(Read(set, body), eMetaOpSuccess);
    // The set keeps the version it was read with instead of being raised to 1.
    EXPECT_EQ(set.mPropVersion, 0);
    TextureValue* texture = set.GetKeyValuePtr<TextureValue>(Symbol("diffuse"), false);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mWidth, 256);
    int count = 0;
    EXPECT_TRUE(set.GetKeyValue<int>(Symbol("count"), &count, false));
    EXPECT_EQ(count, 7);
}

TEST_F(PropertySetSerializeTest, AnEmbeddedSetIsReadPastAndDropped)
{
    // Returns a one-key group block still open, along with the offset of its size field. It is
    // left open because the outer block must also cover the embedded set, which is appended later.
    // Each result is 40 bytes: size 4, group count 4, type 12, key count 4, key 12, value 4.
    auto keyGroups = [](const char* key, int value) {
        Bytes out;
        size_t at = out.size();
        PutU32(out, 0);
        PutU32(out, 1);
        PutSymbol(out, TypeCrc<int>());
        PutU32(out, 1);
        PutSymbol(out, Symbol(key).mCrc64);
        PutU32(out, static_cast<uint32_t>(value));
        return std::make_pair(out, at);
    };
    Bytes body = Header(1, PropertySet::eEmbeddedSetFollows, {});
    auto [outer, outerAt] = keyGroups("outer", 1);
    // The offset was relative to the block alone, so it moves by the 16 header bytes already in
    // the body. This has to come before the insert, which changes body.size().
    outerAt += body.size();
    body.insert(body.end(), outer.begin(), outer.end());
    // The embedded set: a whole body inside the outer key-group block.
    Bytes embedded = Header(1, 0, {});
    auto [inner, innerAt] = keyGroups("inner", 2);
    CloseBlock(inner, innerAt);
    embedded.insert(embedded.end(), inner.begin(), inner.end());
    body.insert(body.end(), embedded.begin(), embedded.end());
    // Closed only now, so the size is 96: the 40 bytes of the outer group and 56 of the embedded
    // set (16 of header and 40 of keys).
    CloseBlock(body, outerAt);
    PutU32(body, 0xCAFE);  // whatever follows the set

    // Opened here instead of through Read, because the stream is needed after the set to see where
    // reading stopped.
    MetaStream in;
    MetaTest::OpenRead(in, body, {EntryOf<PropertySet>(), EntryOf<Flags>()}, "in.prop");
    PropertySet set;
    ASSERT_EQ(Meta::PerformOperation(&set, SetType(), nullptr, eMetaOpSerialize, &in), eMetaOpSuccess);
    EXPECT_TRUE(set.ExistKey(Symbol("outer"), false));
    EXPECT_FALSE(set.ExistKey(Symbol("inner"), false));
    uint32_t after = 0;
    // Getting the marker back proves that the reader moved to the end of the outer block, past the
    // embedded set, and no further.
    in.ReadBytes(&after, 4);
    EXPECT_EQ(after, 0xCAFEu);

    // Written back without the flag, since no embedded set follows.
    const Bytes written = Write(set);
    EXPECT_TRUE(set.mPropertyFlags.Has(PropertySet::eEmbeddedSetFollows)) << "the set in memory keeps it";
    PropertySet back;
    ASSERT_EQ(Read(back, written), eMetaOpSuccess);
    EXPECT_FALSE(back.mPropertyFlags.Has(PropertySet::eEmbeddedSetFollows));
    EXPECT_TRUE(back.ExistKey(Symbol("outer"), false));
}

TEST_F(PropertySetSerializeTest, AValueOfAnUnknownTypeIsSkippedWithAMessageAndTheStreamStaysInStep)
{
    // The unknown type last (nothing else lost), and first of two groups
    // (the group after it goes with it; the set still ends in step).
    const struct {
        const char* name;
        bool unknownFirst;
    } cases[] = {{"unknown type last", false}, {"unknown type first", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body = Header(1, 0, {});
        size_t at = body.size();
        PutU32(body, 0);
        PutU32(body, 2);
        // Both lambdas append straight to body, so the order in which they are called is the order
        // of the groups in the file.
        auto known = [&] {
            PutSymbol(body, TypeCrc<int>());
            PutU32(body, 1);
            PutSymbol(body, Symbol("kept").mCrc64);
            PutU32(body, 5);
        };
        auto unknown = [&] {
            PutSymbol(body, 0x1234567890ABCDEFull); // no such type
            PutU32(body, 1);
            PutSymbol(body, Symbol("lost").mCrc64);
            // Two words of value, for a type whose size the reader cannot know. Only the end of
            // the enclosing block tells it where to go on, which is why a group stored after this
            // one is lost too.
            PutU32(body, 6);
            PutU32(body, 7);
        };
        if (c.unknownFirst) {
            unknown();
            known();
        } else {
            known();
            unknown();
        }
        // The size is 76 in both orders: 8 for size and count, 32 for the known group and 36 for
        // the unknown one.
        CloseBlock(body, at);
        PutU32(body, 0xCAFEF00Du); // what the stream holds after the set

        // Must exist before the read, since the messages checked below are printed during it.
        ConsoleCaptureBase console;
        PropertySet set;
        MetaStream in;
        MetaTest::OpenRead(in, body, {EntryOf<PropertySet>(), EntryOf<Flags>(), EntryOf<int>(), EntryOf<Symbol>()},
                           "Slot 1.save");
        EXPECT_EQ(Meta::PerformOperation(&set, SetType(), nullptr, eMetaOpSerialize, &in), eMetaOpSuccess);
        EXPECT_EQ(set.ExistKey(Symbol("kept"), false), !c.unknownFirst);
        EXPECT_FALSE(set.ExistKey(Symbol("lost"), false));
        EXPECT_TRUE(console.Has("Slot 1.save")) << "the message names the file";
        char key[40];
        // Sixteen upper-case hex digits with 0x and quotes take 20 characters and a terminator,
        // which fits the buffer. The form has to match the message exactly.
        std::snprintf(key, sizeof(key), "\"0x%016llX\"", static_cast<unsigned long long>(Symbol("lost").mCrc64));
        EXPECT_TRUE(console.Has(key)) << "and the key, by its hash";
        // The message speaks of further lost keys only when a group does follow the unknown one.
        EXPECT_EQ(console.Has("with the keys stored after it"), c.unknownFirst);
        uint32_t after = 0;
        in.ReadBytes(&after, 4);
        EXPECT_FALSE(in.IsFailed());
        EXPECT_EQ(after, 0xCAFEF00Du);
    }
}

TEST_F(PropertySetSerializeTest, CountsBeyondTheDataFailWithoutCrashing)
{
    struct Case {
        const char* mName;
        uint32_t mGroups;
        uint32_t mKeys;
    };
    // Each body really holds one group with one key, so a reader that trusted the counts would run
    // past the data. The key count 0xFFFFFFFF must fail even though it would be negative as a
    // signed number; only a negative group count is read as none.
    const Case cases[] = {
        {"huge group count", 0x7FFFFFFF, 1},
        {"huge key count", 1, 0xFFFFFFFF},
        {"negative group count", 0x80000000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Bytes body = Header(1, 0, {});
        size_t at = body.size();
        PutU32(body, 0);
        PutU32(body, c.mGroups);
        PutSymbol(body, TypeCrc<int>());
        PutU32(body, c.mKeys);
        PutSymbol(body, Symbol("only").mCrc64);
        PutU32(body, 1);
        CloseBlock(body, at);
        PropertySet set;
        MetaOpResult result = Read(set, body);
        // The sign of the count picks the expectation: 0x80000000 is negative as an int32_t, while
        // 0x7FFFFFFF is the largest positive one and has to fail.
        if (static_cast<int32_t>(c.mGroups) < 0) {
            EXPECT_EQ(result, eMetaOpSuccess) << "a negative count means no groups";
            EXPECT_FALSE(set.ExistKey(Symbol("only"), false));
        } else {
            EXPECT_EQ(result, eMetaOpFail);
        }
    }
}

// The post-load bits describe the set in memory, never a stored one: stored
// bits (a damaged or foreign file) would keep the set out of the post-load
// queue, never linked to its parents, and hold a lock that nothing releases.
TEST_F(PropertySetSerializeTest, PostLoadBitsOfAStoredSetAreNotTaken)
{
    // eRuntimeSet is mixed in as a bit that must survive, which shows that the reader drops just
    // the post-load bits and not the whole flag word.
    const uint32_t stored = PropertySet::eQueuedForPostLoad | PropertySet::eLockedForPostLoad | PropertySet::eRuntimeSet;
    Bytes body = Header(1, stored, {});
    // An empty key-group block written out by hand: its size of 8, then no groups.
    PutU32(body, 8);
    PutU32(body, 0);
    for (bool inOuterLoad : {false, true}) {
        SCOPED_TRACE(inOuterLoad ? "inside an outer load" : "alone");
        PropertySet set;
        if (inOuterLoad)
            PropertySet::BeginLoad();
        // No ASSERT before EndLoad: the load depth is process-wide.
        EXPECT_EQ(Read(set, body), eMetaOpSuccess);
        EXPECT_TRUE(set.mPropertyFlags.Has(PropertySet::eRuntimeSet));
        EXPECT_FALSE(set.mPropertyFlags.Has(PropertySet::eLockedForPostLoad));
        // Alone, the set's post-load work is over when the read returns. Inside an outer load the
        // bit is set again, this time by the reader itself, and stays until EndLoad.
        EXPECT_EQ(set.mPropertyFlags.Has(PropertySet::eQueuedForPostLoad), inOuterLoad);
        if (inOuterLoad) {
            // The bit alone would not prove much, since the stored flags had it too; the set must
            // really be in the queue.
            const List<PropertySet*>& queued = PropertySetPostLoadQueue::Get().mSets;
            EXPECT_NE(std::find(queued.begin(), queued.end(), &set), queued.end()) << "queued for linking";
            PropertySet::EndLoad();
            EXPECT_FALSE(set.mPropertyFlags.Has(PropertySet::eQueuedForPostLoad));
        }
    }
}

TEST_F(PropertySetSerializeTest, TheWriterLeavesOutTransientParentsAndRefusesUnserializableSets)
{
    PropertySet transient, kept, set;
    Handle<PropertySet> keptHandle = kept.GetHandle();
    transient.mPropertyFlags.Set(PropertySet::eTransientSet);
    // Parents are stored by the name on their handle's record, and a new record's name is empty,
    // so the parent needs one before the write.
    keptHandle.GetHandleObjectInfo()->SetName("kept.prop");
    ASSERT_TRUE(set.AddParent(transient.GetHandle(), false));
    ASSERT_TRUE(set.AddParent(keptHandle, false));

    const Bytes written = Write(set);
    // Just the kept parent is expected, and the count in the block is 1, not 2: the writer has to
    // leave out transient parents before it writes the count.
    Bytes expected = Header(1, 0, {"kept.prop"});
    PutU32(expected, 8);
    PutU32(expected, 0);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(set.mParentList.size(), 2u) << "the set in memory keeps every parent";

    MetaTest::ConsoleCapture capture;
    set.mPropertyFlags.Set(PropertySet::eNotSerializable);
    // A refused set leaves no bytes at all, not even a header, so nothing half-written can be read
    // back later.
    EXPECT_TRUE(Write(set, eMetaOpNotApplicable).empty());
    bool found = false;
    for (const std::string& line : capture.Lines())
        found |= line.find("Cannot serialize \"\".") != std::string::npos;
    EXPECT_TRUE(found);
}

} // namespace
