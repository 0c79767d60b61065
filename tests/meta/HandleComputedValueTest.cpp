// Computed values of handles: created through the handle description's
// operation, they hold a handle reference and hand the handle on whatever
// the weight.
#include "CacheTestSupport.h"

#include "core/ComputedValue.h"
#include "meta/Handle.h"

using namespace CacheTest;

namespace {

class HandleComputedValueTest : public CacheFixture {
protected:
    // Returns a new value that the caller must delete.
    static ComputedValueBase* Create()
    {
        MetaClassDescription* type = GetMetaClassDescription<Handle<TestResource>>();
        MetaOperation create = type->GetOperation(eMetaOpCreateComputedValue);
        EXPECT_NE(create, nullptr);
        // Starts as a non-null junk address, so a null seen by the callers can come only from the
        // operation itself.
        ComputedValueBase* value = reinterpret_cast<ComputedValueBase*>(0x1);
        EXPECT_EQ(create(nullptr, type, nullptr, &value), eMetaOpSuccess);
        return value;
    }
};

TEST_F(HandleComputedValueTest, FreshValueIsEmptyWithoutContribution)
{
    ComputedValueBase* value = Create();
    ASSERT_NE(value, nullptr);
    auto* data = static_cast<ComputedValue<Handle<TestResource>>*>(value);
    EXPECT_EQ(value->GetValue(), &data->mValue);
    EXPECT_EQ(value->GetValueConst(), &data->mValue);
    EXPECT_TRUE(data->mValue.IsEmpty());
    EXPECT_TRUE(data->mAdditiveValue.IsEmpty());
    EXPECT_EQ(data->mAdditiveMix, 1.0f);
    EXPECT_FALSE(value->HasContribution());
    // The handles stay empty from here on, so the later change to true comes from mContribution
    // alone.
    data->mContribution = 1e-6f;
    EXPECT_FALSE(value->HasContribution()) << "the threshold itself is no contribution";
    data->mContribution = 0.5f;
    EXPECT_TRUE(value->HasContribution());
    delete value;
}

TEST_F(HandleComputedValueTest, ComputeCopiesTheHandleWhateverTheWeightAndReleasesOnDelete)
{
    Handle<TestResource> source(String("computed.tres"));
    HandleObjectInfo* record = source.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // Taken while source and the record's other holders are already counted, so the checks below
    // compare differences and not absolute counts.
    const int32_t base = record->GetHandleCount();

    ComputedValueBase* value = Create();
    ASSERT_NE(value, nullptr);
    *static_cast<Handle<TestResource>*>(value->GetValue()) = source;
    // The value holds two handles, mValue (reached through GetValue) and mAdditiveValue, and each
    // adds one to the record's count.
    static_cast<ComputedValue<Handle<TestResource>>*>(value)->mAdditiveValue = source;
    EXPECT_EQ(record->GetHandleCount(), base + 2);

    for (float weight : {0.0f, 0.25f, 1.0f}) {
        // Declared inside the loop so that its reference goes away with each pass; that is why the
        // count is back at base + 2 after three copies.
        Handle<TestResource> target;
        value->ComputeValue(&target, weight);
        EXPECT_EQ(target.GetHandleObjectInfo(), record) << "weight " << weight;
    }
    EXPECT_EQ(record->GetHandleCount(), base + 2);
    // Deleted through the base pointer, so the count returns to base only if the derived
    // destructor runs and drops both handles.
    delete value;
    EXPECT_EQ(record->GetHandleCount(), base) << "both held handles are released";
}

} // namespace
