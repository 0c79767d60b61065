// The counters' descriptions: reflection makes no counter, makes child-call
// records as the engine does, and the child-call map works as a container.
#include "MetaTestSupport.h"

#include "core/PerfCounter.h"
#include "meta/ContainerDescriptions.h"
#include "meta/PerfCounterDescription.h"
#include "platform/os/OsTime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ChildCallMap = Map<PerfCounter*, PerfCounter::ChildCallInfo>;

uint64_t FakeTicks() { return 4242; }

// Asking the getters by name links the descriptions into this program, as
// the type registry does for the engine.
void Describe()
{
    MetaClassDescriptionStore<PerfCounter>::Get();
    MetaClassDescriptionStore<PerfCounter::ChildCallInfo>::Get();
    MetaClassDescriptionStore<ChildCallMap>::Get();
}

class PerfCounterDescriptionTest : public MetaTest::Fixture {
protected:
    void SetUp() override
    {
        MetaTest::Fixture::SetUp();
        Describe();
    }
};

} // namespace

TEST_F(PerfCounterDescriptionTest, ReflectionCannotCreateACounter)
{
    MetaClassDescription* type = GetMetaClassDescription<PerfCounter>();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->New(), nullptr);
    EXPECT_EQ(type->GetCleanTypeName(), String("PerfCounter"));

    // Deleting frees a counter made by engine code and takes it off the list.
    const int32_t before = PerfCounter::GetList().GetCount();
    PerfCounter* counter = new PerfCounter(String("reflected"));
    EXPECT_EQ(PerfCounter::GetList().GetCount(), before + 1);
    type->Delete(counter);
    EXPECT_EQ(PerfCounter::GetList().GetCount(), before);
}

TEST_F(PerfCounterDescriptionTest, ChildCallRecordsAreMadeLikeTheEngineMakesThem)
{
    MetaClassDescription* type = GetMetaClassDescription<PerfCounter::ChildCallInfo>();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->mClassSize, sizeof(PerfCounter::ChildCallInfo));
    OS::TimeSource source;
    source.ticks = &FakeTicks;
    OS::SetTimeSource(&source);
    auto* info = static_cast<PerfCounter::ChildCallInfo*>(type->New());
    OS::SetTimeSource(nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mStart, 4242u);
    EXPECT_EQ(info->mCalls, 0);
    EXPECT_EQ(info->mTime, 0.0f);
    type->Delete(info);
}

TEST_F(PerfCounterDescriptionTest, ChildCallMapIsAReflectedContainer)
{
    PerfCounter caller(String("caller"));
    PerfCounter callee(String("callee"));
    caller.mChildCalls[&callee].mCalls = 3;

    ContainerInterface& container = caller.mChildCalls;
    EXPECT_EQ(container.GetContainerDataClassDescription(), GetMetaClassDescription<PerfCounter::ChildCallInfo>());
    EXPECT_EQ(container.GetContainerKeyClassDescription(), GetMetaClassDescription<PerfCounter*>());
    EXPECT_NE(GetMetaClassDescription<ChildCallMap>(), nullptr);
    ASSERT_EQ(container.GetSize(), 1);
    EXPECT_EQ(*static_cast<PerfCounter**>(container.GetKey(0)), &callee);
    EXPECT_EQ(static_cast<PerfCounter::ChildCallInfo*>(container.GetElement(0))->mCalls, 3);
    // The key has no text operation of its own; asking for one is harmless.
    static_cast<void>(container.GetElementName(0));
}
