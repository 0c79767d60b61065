// The container and handle instantiations of the type registry in their
// stored forms, by hand-written bytes: arrays are a count and the elements,
// maps and sets merge what they read, handles are the resource's name; and
// each reads back into an equal value.
#include "DescriptionTable.h"
#include "MetaTestSupport.h"

#include "core/Color.h"
#include "meta/ContainerDescriptions.h"
#include "meta/Handle.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A record with a colour member.
struct TestTinted {
    // Stored as its four floats with nothing before them, 16 bytes in all, so a record of this
    // type is 20 bytes long with the index.
    Color mTint;
    int mIndex = 0;
};

META_STRUCT_NAME(TestTinted);
META_DECLARE_BUILDER(TestTinted);

META_DEFINE_BUILDER(TestTinted)
{
    description.mpVTable = MetaObjectFunctions<TestTinted>::Table();
    MetaMemberList members(description);
    // The order of these two lines is the stored order: ColourElementsAreTheirFourFloats expects
    // the floats first and the index after them.
    META_MEMBER(members, TestTinted, mTint, 0);
    META_MEMBER(members, TestTinted, mIndex, 0);
}

namespace {

using DescriptionTable::Serialize;
using DescriptionTable::TypeOf;
using DescriptionTable::Written;
using MetaTest::Bytes;

using RegisteredInstantiationsTest = MetaTest::Fixture;

// A read stream on the fixture, read into the object.
template <class T>
MetaOpResult Read(T& object, const Bytes& bytes, MetaStream& in)
{
    // The stream belongs to the caller, so a test can still ask it about failure after the read.
    MetaTest::OpenRead(in, bytes);
    return Serialize(object, in);
}

// Asks the type's own equivalence operation, not operator==. The result starts as false, so an
// operation that succeeds without setting it counts as unequal.
template <class T>
bool Equivalent(T& a, const T& b)
{
    MetaEquivalenceInfo info{false, &b};
    EXPECT_EQ(Meta::PerformOperation(&a, TypeOf<T>(), nullptr, eMetaOpEquivalence, &info), eMetaOpSuccess);
    return info.mbEqual;
}

TEST_F(RegisteredInstantiationsTest, ArrayIsItsCountThenItsElements)
{
    DCArray<unsigned short> numbers;
    for (unsigned short n : {1, 2, 3})
        numbers.Add(n);
    // The count takes four bytes and each unsigned short two, least significant byte first: 4 + 3
    // * 2 = 10 bytes.
    const Bytes expected = {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00};
    MetaStream out;
    EXPECT_EQ(Written(numbers, out), expected);

    DCArray<unsigned short> back;
    MetaStream in;
    EXPECT_EQ(Read(back, expected, in), eMetaOpSuccess);
    EXPECT_FALSE(in.IsFailed());
    ASSERT_EQ(back.GetSize(), 3);
    EXPECT_EQ(back[2], 3);
    EXPECT_TRUE(Equivalent(back, numbers));

    // A negative count reads as nothing, and consumes nothing more.
    Bytes negative;
    // As an unsigned value -5 is 0xFFFFFFFB, so a reader that took the count as unsigned would try
    // to read over four billion elements.
    MetaTest::PutU32(negative, uint32_t(-5));
    DCArray<unsigned short> none;
    MetaStream inNegative;
    EXPECT_EQ(Read(none, negative, inNegative), eMetaOpSuccess);
    EXPECT_EQ(none.GetSize(), 0);
}

// Colours are fixed-size: an element is its four raw floats.
TEST_F(RegisteredInstantiationsTest, ColourElementsAreTheirFourFloats)
{
    // One count and one colour, 4 + 16 = 20 bytes. The floats are given as bit patterns, so the
    // test fixes the stored form itself and not a conversion.
    Bytes bytes;
    MetaTest::PutU32(bytes, 1);
    for (uint32_t bits : {0x3F800000u, 0x3F000000u, 0u, 0x3E800000u}) // 1, 0.5, 0, 0.25
        MetaTest::PutU32(bytes, bits);
    DCArray<Color> colours;
    MetaStream in;
    EXPECT_EQ(Read(colours, bytes, in), eMetaOpSuccess);
    ASSERT_EQ(colours.GetSize(), 1);
    EXPECT_EQ(colours[0], Color(1.0f, 0.5f, 0.0f, 0.25f));


    // As a member too: no size block before the four floats.
    TestTinted tinted;
    tinted.mTint = Color(1.0f, 0.5f, 0.0f, 0.25f);
    tinted.mIndex = 7;
    // Skips the four bytes of the array count and keeps the 16 bytes of the colour. With the index
    // added below, this is the whole stored record.
    Bytes member(bytes.begin() + 4, bytes.end());
    MetaTest::PutU32(member, 7);
    MetaStream out;
    EXPECT_EQ(Written(tinted, out), member);
    TestTinted back;
    MetaStream inMember;
    // Reads from the stream just written, so Written must have run on it first.
    MetaTest::OpenReadBack(inMember, out);
    EXPECT_EQ(Serialize(back, inMember), eMetaOpSuccess);
    EXPECT_EQ(back.mTint, tinted.mTint);
    EXPECT_EQ(back.mIndex, 7);
}

TEST_F(RegisteredInstantiationsTest, MapReadKeepsTheLaterValueOfARepeatedKey)
{
    Bytes bytes;
    // This is the number of stored entries, not of distinct keys: two are read and one remains.
    // Each entry is the key's text followed by the bool as the character '1' or '0'.
    MetaTest::PutU32(bytes, 2);
    MetaTest::PutText(bytes, "Alpha");
    bytes.push_back('1');
    MetaTest::PutText(bytes, "Alpha");
    bytes.push_back('0');
    Map<String, bool> flags;
    MetaStream in;
    EXPECT_EQ(Read(flags, bytes, in), eMetaOpSuccess);
    // The size is checked before the lookup because operator[] adds a key that is missing, as the
    // line for "beta" below relies on.
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_FALSE(flags[String("Alpha")]);

    // Written back in byte order of the keys: upper case first.
    flags[String("beta")] = true;
    Bytes expected;
    MetaTest::PutU32(expected, 2);
    MetaTest::PutText(expected, "Alpha");
    expected.push_back('0');
    MetaTest::PutText(expected, "beta");
    expected.push_back('1');
    MetaStream out;
    EXPECT_EQ(Written(flags, out), expected);
    Map<String, bool> back;
    MetaStream inBack;
    EXPECT_EQ(Read(back, expected, inBack), eMetaOpSuccess);
    EXPECT_TRUE(Equivalent(back, flags));
}

// A value read twice for one key is read on top of the first: an array
// value appends.
TEST_F(RegisteredInstantiationsTest, RepeatedKeyWithAnArrayValueAppends)
{
    // Both entries have the key "k" and a list of one string. The first read leaves {"x"}, and the
    // second adds "y" to that same list instead of replacing it.
    Bytes bytes;
    MetaTest::PutU32(bytes, 2);
    for (const char* text : {"x", "y"}) {
        MetaTest::PutText(bytes, "k");
        MetaTest::PutU32(bytes, 1);
        MetaTest::PutText(bytes, text);
    }
    Map<String, DCArray<String>> lists;
    MetaStream in;
    EXPECT_EQ(Read(lists, bytes, in), eMetaOpSuccess);
    ASSERT_EQ(lists.size(), 1u);
    const DCArray<String>& values = lists[String("k")];
    ASSERT_EQ(values.GetSize(), 2);
    EXPECT_EQ(values[0], String("x"));
    EXPECT_EQ(values[1], String("y"));
}

TEST_F(RegisteredInstantiationsTest, SetReadDropsRepeatedValues)
{
    Bytes bytes;
    MetaTest::PutU32(bytes, 3);
    for (uint32_t n : {3u, 1u, 3u})
        MetaTest::PutU32(bytes, n);
    Set<int> numbers;
    MetaStream in;
    EXPECT_EQ(Read(numbers, bytes, in), eMetaOpSuccess);
    EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.end()), (std::vector<int>{1, 3}));

    // The count written is that of the values kept, so the 16 bytes read above come back as 12:
    // the count 2, then 1 and 3 in ascending order.
    Bytes expected;
    MetaTest::PutU32(expected, 2);
    MetaTest::PutU32(expected, 1);
    MetaTest::PutU32(expected, 3);
    MetaStream out;
    EXPECT_EQ(Written(numbers, out), expected);
    Set<int> back;
    MetaStream inBack;
    EXPECT_EQ(Read(back, expected, inBack), eMetaOpSuccess);
    EXPECT_EQ(std::vector<int>(back.begin(), back.end()), (std::vector<int>{1, 3}));
}

// ---- The container interface of the instantiations -------------------------

TEST_F(RegisteredInstantiationsTest, ArrayGrowsByAtLeastFourAndShiftsInPlace)
{
    DCArray<int> numbers;
    ContainerInterface& container = numbers;
    const int one = 1;
    container.AddElement(0, nullptr, &one, nullptr);
    EXPECT_EQ(numbers.GetSize(), 1);
    EXPECT_EQ(numbers.GetCapacity(), 4);
    // Starts at 1 because one element is already in. The fifth element (i == 4) no longer fits in
    // 4 and takes the capacity to 8; the ninth (i == 8) takes it to 16.
    for (int i = 1; i < 9; ++i) {
        container.AddElement(container.GetSize(), nullptr, &i, nullptr);
        if (i == 4) {
            EXPECT_EQ(numbers.GetCapacity(), 8);
        }
    }
    EXPECT_EQ(numbers.GetCapacity(), 16);

    DCArray<int> abc;
    for (int n : {10, 20, 30})
        abc.Add(n);
    const int x = 99;
    // Inserting at index 1 moves 20 and 30 up by one place; nothing is overwritten.
    static_cast<ContainerInterface&>(abc).AddElement(1, nullptr, &x, nullptr);
    EXPECT_EQ(std::vector<int>(abc.begin(), abc.end()), (std::vector<int>{10, 99, 20, 30}));
    // Past the last removes the last.
    static_cast<ContainerInterface&>(abc).RemoveElement(7);
    EXPECT_EQ(std::vector<int>(abc.begin(), abc.end()), (std::vector<int>{10, 99, 20}));
    DCArray<int> empty;
    static_cast<ContainerInterface&>(empty).RemoveElement(0);
    EXPECT_EQ(empty.GetSize(), 0);

    // A copy through the function table keeps the spare capacity.
    DCArray<int> spare;
    // Room for eight with two used, so a copy sized by its elements alone would show a smaller
    // capacity below.
    spare.Reallocate(8);
    spare.Add(1);
    spare.Add(2);
    MetaClassDescription* type = TypeOf<DCArray<int>>();
    // Raw storage with the array's alignment: CopyConstruct builds the object in place, so no
    // constructor has run here before it.
    alignas(DCArray<int>) unsigned char storage[sizeof(DCArray<int>)];
    type->CopyConstruct(storage, &spare);
    auto* copy = reinterpret_cast<DCArray<int>*>(storage);
    EXPECT_EQ(copy->GetSize(), 2);
    EXPECT_EQ(copy->GetCapacity(), 8);
    // The storage is on the stack, so the copy is destroyed in place and not deleted. Without this
    // call its element buffer would never be released.
    type->Destroy(copy);
}

TEST_F(RegisteredInstantiationsTest, ColourMadeFromNothingIsOpaqueBlack)
{
    DCArray<Color> colours;
    for (int i = 0; i < 3; ++i)
        colours.Add(Color(0.5f, 0.5f, 0.5f, 0.5f));
    ContainerInterface& container = colours;
    // A null value pointer asks for a default-made element. The old colour at index 2 is half
    // grey, so black with alpha 1 shows that it was really replaced.
    container.SetElement(2, nullptr, nullptr, nullptr);
    EXPECT_EQ(colours[2], Color(0.0f, 0.0f, 0.0f, 1.0f));
    // Index 3 equals the size, so this appends. The check on index 1 afterwards shows that the
    // neighbours were left alone.
    container.AddElement(3, nullptr, nullptr, nullptr);
    EXPECT_EQ(colours[3], Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(colours[1], Color(0.5f, 0.5f, 0.5f, 0.5f));
}

TEST_F(RegisteredInstantiationsTest, KeyedContainersFindByKeyNotByIndex)
{
    Map<String, bool> flags;
    ContainerInterface& map = flags;
    // Nothing at an index past the end, an empty map included.
    EXPECT_EQ(map.GetElement(0), nullptr);
    EXPECT_TRUE(map.GetElementName(0).empty());
    map.RemoveElement(0);

    const String key("b");
    const bool on = true;
    const bool off = false;
    // The map is empty and the index is 5, yet the entry is made: the key decides and the index
    // plays no part. The next call, with index 0 and the same key, overwrites that entry.
    map.SetElement(5, &key, &on, nullptr);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_TRUE(flags[key]);
    map.SetElement(0, &key, &off, nullptr);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_FALSE(flags[key]);
    const String upper("B");
    map.AddElement(9, &upper, &on, nullptr);
    // "B" is 0x42 and "b" is 0x62, so the key added second, with index 9, comes first. Lookup by
    // index follows the key order.
    EXPECT_EQ(map.GetElementName(0), String("B"));
    EXPECT_EQ(map.GetElement(2), nullptr);
    EXPECT_TRUE(map.GetElementName(2).empty());
    // Resize leaves a map as it is, since there are no keys to make new entries from; the two
    // entries stay.
    map.Resize(5);
    EXPECT_EQ(flags.size(), 2u);

    Set<int> numbers;
    ContainerInterface& set = numbers;
    const int three = 3;
    set.AddElement(0, nullptr, &three, nullptr);
    set.AddElement(0, nullptr, &three, nullptr);
    EXPECT_EQ(numbers.size(), 1u);
    const int four = 4;
    // Setting an element does not add the 4 or replace the 3, and Resize does not change the set
    // either.
    set.SetElement(0, nullptr, &four, nullptr);
    set.Resize(3);
    EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.end()), (std::vector<int>{3}));
}

class RegisteredHandleTest : public MetaTest::Fixture {
protected:
    void SetUp() override
    {
        MetaTest::Fixture::SetUp();
        // Made afresh for each test, after the base fixture's own set-up.
        mCache = std::make_unique<ObjCacheMgr>();
    }
    // Handles local to a test body are already destroyed when this runs; the manager itself goes
    // later, with the fixture.
    void TearDown() override { mCache->UnloadAll(); }

    std::unique_ptr<ObjCacheMgr> mCache;
};

TEST_F(RegisteredHandleTest, HandleIsStoredAsItsResourceName)
{
    Handle<PropertySet> named(String("hero.prop"));
    // Must hold before going on: with a null record here, the comparison after the read would also
    // pass for a handle that found nothing.
    ASSERT_NE(named.GetHandleObjectInfo(), nullptr);
    Bytes expected;
    MetaTest::PutText(expected, "hero.prop");
    MetaStream out;
    EXPECT_EQ(Written(named, out), expected);

    Handle<PropertySet> back;
    MetaStream in;
    EXPECT_EQ(Read(back, expected, in), eMetaOpSuccess);
    // The same record, not merely an equal name: both handles lead to one shared entry for
    // "hero.prop".
    EXPECT_EQ(back.GetHandleObjectInfo(), named.GetHandleObjectInfo());
    EXPECT_FALSE(back.IsLoaded()) << "reading a handle loads nothing";

    // The handles of an array, each by name.
    DCArray<Handle<PropertySet>> sets;
    sets.Add(named);
    sets.Add(Handle<PropertySet>());
    Bytes arrayBytes;
    MetaTest::PutU32(arrayBytes, 2);
    MetaTest::PutText(arrayBytes, "hero.prop");
    // An empty handle still takes its place as a zero length, which keeps the elements in step
    // with the count: 4 + (4 + 9) + 4 = 21 bytes.
    MetaTest::PutText(arrayBytes, "");
    MetaStream outArray;
    EXPECT_EQ(Written(sets, outArray), arrayBytes);
    DCArray<Handle<PropertySet>> backArray;
    MetaStream inArray;
    EXPECT_EQ(Read(backArray, arrayBytes, inArray), eMetaOpSuccess);
    ASSERT_EQ(backArray.GetSize(), 2);
    EXPECT_EQ(backArray[0].GetHandleObjectInfo(), named.GetHandleObjectInfo());
    EXPECT_TRUE(backArray[1].IsEmpty());
    EXPECT_TRUE(Equivalent(backArray, sets));
}

TEST_F(RegisteredHandleTest, EmptyHandleIsTheLengthZeroAndReadingItKeepsTheTarget)
{
    Handle<PropertySet> empty;
    const Bytes zero = {0, 0, 0, 0};
    MetaStream out;
    EXPECT_EQ(Written(empty, out), zero);

    Handle<PropertySet> named(String("kept.prop"));
    // Kept to compare by address after the read. Since a stored empty name does not clear a
    // handle, code that reads into a used handle and expects it empty must clear it first.
    HandleObjectInfo* record = named.GetHandleObjectInfo();
    MetaStream in;
    EXPECT_EQ(Read(named, zero, in), eMetaOpSuccess);
    EXPECT_EQ(named.GetHandleObjectInfo(), record);

    // The object name of an empty handle is the empty text.
    String name("not cleared");
    EXPECT_EQ(Meta::PerformOperation(&empty, TypeOf<Handle<PropertySet>>(), nullptr, eMetaOpGetObjectName, &name),
              eMetaOpSuccess);
    EXPECT_TRUE(name.empty());
}

} // namespace
