/*
 * Builds the descriptions of the container tests' element and holder types: each builder sets the
 * object function table, then adds members in the order a walk of the description meets them.
 * TestTally and TestPicky also install an operation of their own that counts its calls in a static
 * of the type, so a test can tell how often a container reached its elements. Nothing here sets
 * those counts back, so they carry over between tests.
 */
#include "ContainerTestTypes.h"

namespace {

MetaOpResult TallyEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaEquivalenceInfo* info = static_cast<MetaEquivalenceInfo*>(userData);
    ++TestTally::sCompared;
    info->mbEqual = static_cast<TestTally*>(object)->mValue == static_cast<const TestTally*>(info->mpOther)->mValue;
    return eMetaOpSuccess;
}

// The count rises before the test, so with sCalls at 0 and sFailAt at 3 the elements get 1, 2 and
// 3, and the third fails with its mValue already written. From a zero count, sFailAt 0 matches no
// call.
MetaOpResult PickySerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void*)
{
    static_cast<TestPicky*>(object)->mValue = ++TestPicky::sCalls;
    return TestPicky::sCalls == TestPicky::sFailAt ? eMetaOpFail : eMetaOpSuccess;
}

} // namespace

META_DEFINE_BUILDER(TestTally)
{
    description.mpVTable = MetaObjectFunctions<TestTally>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, TestTally, mValue, 0);
    // Static because its address is handed over and records are chained through their own mpNext;
    // a local could dangle after the builder returns.
    static MetaOperationRecord sEquivalence = {eMetaOpEquivalence, &TallyEquivalence, nullptr};
    description.InstallOperation(&sEquivalence);
}

META_DEFINE_BUILDER(TestPicky)
{
    description.mpVTable = MetaObjectFunctions<TestPicky>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, TestPicky, mValue, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &PickySerialize, nullptr};
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(TestHolder)
{
    description.mpVTable = MetaObjectFunctions<TestHolder>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, TestHolder, mArray, 0);
    META_MEMBER(members, TestHolder, mMap, 0);
    META_MEMBER(members, TestHolder, mDeque, 0);
}

META_DEFINE_BUILDER(TestWithArray)
{
    description.mpVTable = MetaObjectFunctions<TestWithArray>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, TestWithArray, mNames, 0);
    META_MEMBER(members, TestWithArray, mAfter, 0);
}

META_DEFINE_BUILDER(TestKeyed)
{
    description.mpVTable = MetaObjectFunctions<TestKeyed>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, TestKeyed, mKey, 0);
    META_MEMBER(members, TestKeyed, mName, 0);
}
