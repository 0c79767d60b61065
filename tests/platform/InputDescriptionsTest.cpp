// The descriptions of the input records: the queued raw event with its
// filter of mappers, and the platform mapper's code pairs.
#include "meta/DescriptionTable.h"
#include "platform/InputDescriptions.h"
#include "platform/os/OsWarnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using InputDescriptionTest = MetaTest::Fixture;
using DescriptionTable::Row;
using DescriptionTable::Serialize;
using DescriptionTable::TypeOf;
using DescriptionTable::Written;
using MetaTest::Bytes;

TEST_F(InputDescriptionTest, EachRecordDescribesItself)
{
    using RawEvent = InputMapper::RawEvent;
    using DescriptionTable::kArrayOperations;
    using DescriptionTable::kCapacity;
    using DescriptionTable::kContainerBase;
    using DescriptionTable::kSize;
    const Row kRows[] = {
        {&TypeOf<RawEvent>, "InputMapper::RawEvent", 0, nullptr, sizeof(RawEvent),
         {{"mKey", &TypeOf<int>, eMemberFlag_EnumValue},
          {"mType", &TypeOf<int>, eMemberFlag_EnumValue},
          {"mX", &TypeOf<float>, 0},
          {"mY", &TypeOf<float>, 0},
          {"mController", &TypeOf<int>, 0},
          {"mIMAPFilter", &TypeOf<DArray<InputMapper*>>, 0}},
         {}},
        {&TypeOf<DArray<InputMapper*>>, "DArray<InputMapper*>", 0, nullptr, sizeof(DArray<InputMapper*>),
         {kSize, kCapacity}, {eMetaOpSerialize, eMetaOpObjectState}},
        {&TypeOf<InputMapper*>, "InputMapper*", 0, nullptr, sizeof(void*), {}, {}},
        {&TypeOf<PlatformInputMapper::EventMapping>, "PlatformInputMapper::EventMapping", 0, nullptr, 8,
         {{"mPlatformInputCode", &TypeOf<int>, 0}, {"mInputCode", &TypeOf<int>, 0}}, {}},
        {&TypeOf<DCArray<RawEvent>>, "DCArray<InputMapper::RawEvent>", eMetaFlag_Container, nullptr,
         sizeof(DCArray<RawEvent>), {kContainerBase, kSize, kCapacity}, kArrayOperations},
    };
    for (const Row& row : kRows)
        DescriptionTable::Check(row);
}

// The event's filter stores only its count: mapper pointers mean nothing in
// a file, and read back as null.
TEST_F(InputDescriptionTest, RawEventStreamForm)
{
    InputMapper::RawEvent event;
    event.mKey = 768;
    event.mType = 1;
    event.mX = 0.5f;
    event.mY = 0.25f;
    event.mController = -1;
    InputMapper* mapper = reinterpret_cast<InputMapper*>(uintptr_t(0x1000));
    event.mIMAPFilter.Add(mapper);
    event.mIMAPFilter.Add(mapper);

    Bytes expected;
    MetaTest::PutU32(expected, 768);        // mKey
    MetaTest::PutU32(expected, 1);          // mType
    MetaTest::PutU32(expected, 0x3F000000); // mX
    MetaTest::PutU32(expected, 0x3E800000); // mY
    MetaTest::PutU32(expected, 0xFFFFFFFF); // mController
    MetaTest::PutU32(expected, 8);          // block of mIMAPFilter
    MetaTest::PutU32(expected, 2);          //   its count
    MetaStream out;
    EXPECT_EQ(Written(event, out), expected);

    // Read into an event whose filter holds one mapper already: appended.
    InputMapper::RawEvent back;
    back.mIMAPFilter.Add(mapper);
    MetaStream in;
    MetaTest::OpenReadBack(in, out);
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    EXPECT_EQ(back.mKey, 768);
    EXPECT_EQ(back.mType, 1);
    EXPECT_EQ(back.mX, 0.5f);
    EXPECT_EQ(back.mY, 0.25f);
    EXPECT_EQ(back.mController, -1);
    ASSERT_EQ(back.mIMAPFilter.GetSize(), 3);
    EXPECT_EQ(back.mIMAPFilter[0], mapper);
    EXPECT_EQ(back.mIMAPFilter[1], nullptr);
    EXPECT_EQ(back.mIMAPFilter[2], nullptr);
}

TEST_F(InputDescriptionTest, EmptyDArrayWritesOnlyItsCount)
{
    DArray<InputMapper*> empty;
    MetaStream out;
    const Bytes expected = {0, 0, 0, 0};
    EXPECT_EQ(Written(empty, out), expected);

    // A corrupt count larger than the data fails the stream instead of
    // appending for ever.
    MetaTest::ConsoleCapture console;
    Bytes corrupt;
    MetaTest::PutU32(corrupt, 0x7FFFFFFF);
    DArray<int> numbers;
    MetaStream bad;
    MetaTest::OpenRead(bad, corrupt);
    EXPECT_EQ(Serialize(numbers, bad), eMetaOpFail);
    EXPECT_TRUE(bad.IsFailed());
    EXPECT_EQ(numbers.GetSize(), 0);
}

TEST_F(InputDescriptionTest, RawEventCopiesOwnTheirFilter)
{
    MetaClassDescription* type = TypeOf<InputMapper::RawEvent>();
    InputMapper* mapper = reinterpret_cast<InputMapper*>(uintptr_t(0x2000));
    InputMapper::RawEvent source;
    source.mKey = 5;
    source.mIMAPFilter.Add(mapper);
    source.mIMAPFilter.Add(mapper);
    ASSERT_EQ(source.mIMAPFilter.GetCapacity(), 8);

    alignas(InputMapper::RawEvent) unsigned char storage[sizeof(InputMapper::RawEvent)];
    type->CopyConstruct(storage, &source);
    auto* copy = reinterpret_cast<InputMapper::RawEvent*>(storage);
    EXPECT_EQ(copy->mKey, 5);
    EXPECT_EQ(copy->mIMAPFilter.GetSize(), 2);
    EXPECT_EQ(copy->mIMAPFilter.GetCapacity(), 8);
    EXPECT_NE(copy->mIMAPFilter.GetData(), source.mIMAPFilter.GetData());
    EXPECT_EQ(copy->mIMAPFilter[1], mapper);
    type->Destroy(copy);

    // Assigning a smaller filter keeps the target's storage.
    InputMapper::RawEvent small;
    ASSERT_TRUE(small.mIMAPFilter.Reserve(4));
    small.mIMAPFilter.Add(nullptr);
    InputMapper::RawEvent target = source;
    InputMapper** kept = target.mIMAPFilter.GetData();
    target = small;
    EXPECT_EQ(target.mIMAPFilter.GetData(), kept);
    EXPECT_EQ(target.mIMAPFilter.GetCapacity(), 8);
    EXPECT_EQ(target.mIMAPFilter.GetSize(), 1);

    auto* made = static_cast<InputMapper::RawEvent*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mIMAPFilter.GetSize(), 0);
    EXPECT_EQ(made->mIMAPFilter.GetData(), nullptr);
    EXPECT_EQ(made->mpAgent.GetSlot(), nullptr);
    type->Delete(made);
}

TEST_F(InputDescriptionTest, EventMappingsRoundTripInTheirArray)
{
    DCArray<PlatformInputMapper::EventMapping> mappings;
    mappings.Add({4352, 512});
    mappings.Add({4353, 513});
    Bytes expected;
    MetaTest::PutU32(expected, 2);
    for (uint32_t v : {4352u, 512u, 4353u, 513u})
        MetaTest::PutU32(expected, v);
    MetaStream out;
    EXPECT_EQ(Written(mappings, out), expected);

    DCArray<PlatformInputMapper::EventMapping> back;
    MetaStream in;
    MetaTest::OpenReadBack(in, out);
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_EQ(back[1].mPlatformInputCode, 4353);
    EXPECT_EQ(back[1].mInputCode, 513);
}

// GCC inlines the release of the inner pointer's count and then reports the
// counts read after the path on which it reached 0: it cannot see that the
// outer pointer keeps the count above 0 there.
GCC_WRONG_WARNING_BEGIN("-Wuse-after-free")
TEST_F(InputDescriptionTest, PlatformInputMapperGoesWithItsLastPointer)
{
    auto* mapper = new PlatformInputMapper();
    mapper->mName = "pad";
    mapper->mEventMappings.Add({1, 2});
    Ptr<PlatformInputMapper> first(mapper);
    {
        Ptr<PlatformInputMapper> second(first);
        EXPECT_EQ(mapper->GetRefCount(), 2);
    }
    EXPECT_EQ(mapper->GetRefCount(), 1);
    first = nullptr; // deletes it: the sanitizer build would report a leak otherwise
    EXPECT_EQ(first.Get(), nullptr);
}
GCC_WRONG_WARNING_END

} // namespace
