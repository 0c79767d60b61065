// The registry's start-up registration: the steps of the built-in list and
// of the registrations made next to other descriptions run merged in step
// order, each type once, and all again after a shutdown.
#include "MetaTestSupport.h"

#include "meta/ContainerDescriptions.h"
#include "meta/Handle.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Three types used as markers: each is registered at a step of its own, and the order test looks
// for it between built-in types.
struct TestRegisteredFirst {
    int mValue = 0;
};
struct TestRegisteredBetween {
    int mValue = 0;
};
struct TestRegisteredLast {
    int mValue = 0;
};

META_STRUCT_NAME(TestRegisteredFirst);
META_STRUCT_NAME(TestRegisteredBetween);
META_STRUCT_NAME(TestRegisteredLast);
META_DECLARE_BUILDER(TestRegisteredFirst);
META_DECLARE_BUILDER(TestRegisteredBetween);
META_DECLARE_BUILDER(TestRegisteredLast);

META_DEFINE_BUILDER(TestRegisteredFirst)
{
    // Only the function table is set. mValue stays undescribed, since these tests look at a
    // description's place and not at its members.
    description.mpVTable = MetaObjectFunctions<TestRegisteredFirst>::Table();
}

META_DEFINE_BUILDER(TestRegisteredBetween)
{
    description.mpVTable = MetaObjectFunctions<TestRegisteredBetween>::Table();
}

META_DEFINE_BUILDER(TestRegisteredLast)
{
    description.mpVTable = MetaObjectFunctions<TestRegisteredLast>::Table();
}

// Out of line order on purpose: the list sorts them.
META_REGISTER_AT_STARTUP(MetaStartupStep(500), TestRegisteredLast);
// Expected after DCArray<Color> and before DCArray<DCArray<String>>, that is, in the middle of the
// built-in steps and not at either end.
META_REGISTER_AT_STARTUP(MetaStartupStep(23, 1), TestRegisteredBetween);
// Declared last but expected near the front, between int and Vector3.
META_REGISTER_AT_STARTUP(MetaStartupStep(1), TestRegisteredFirst);

namespace {

// Registration order: the global list holds the newest first.
std::vector<MetaClassDescription*> InRegistrationOrder()
{
    std::vector<MetaClassDescription*> types;
    for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d != nullptr; d = d->mpNext)
        types.push_back(d);
    // Registering A, B, C leaves the list as C, B, A; reversing restores A, B, C.
    std::reverse(types.begin(), types.end());
    return types;
}

// Gives the index of the type, or types.size() if it is absent. An absent type thus compares as
// later than every present one, so callers check for presence first.
size_t PlaceOf(const std::vector<MetaClassDescription*>& types, MetaClassDescription* type)
{
    return static_cast<size_t>(std::find(types.begin(), types.end(), type) - types.begin());
}

class MetaTypeRegistryTest : public ::testing::Test {
protected:
    // Starts from an empty registry, whatever earlier tests in the process have registered.
    void SetUp() override { Meta::Shutdown(); }
    void TearDown() override
    {
        Meta::Shutdown();
        // Puts the built-in operations back for the tests that run after this one in the same
        // process.
        MetaTest::RegisterIntrinsics();
    }
};

TEST_F(MetaTypeRegistryTest, StepsRunInOrderWithTheBuiltInTypes)
{
    Meta::RegisterMetaTypes();
    // The snapshot is taken before the getters below run. A getter can register its type itself,
    // so a type that start-up left out would otherwise slip into the list and pass.
    const std::vector<MetaClassDescription*> types = InRegistrationOrder();
    // Each built-in step, and each registration, between its neighbours.
    MetaClassDescription* const kOrder[] = {
        MetaClassDescriptionStore<int>::Get(),
        MetaClassDescriptionStore<TestRegisteredFirst>::Get(),
        MetaClassDescriptionStore<Vector3>::Get(),
        MetaClassDescriptionStore<DCArray<Color>>::Get(),
        MetaClassDescriptionStore<TestRegisteredBetween>::Get(),
        MetaClassDescriptionStore<DCArray<DCArray<String>>>::Get(),
        MetaClassDescriptionStore<Handle<PropertySet>>::Get(),
        MetaClassDescriptionStore<TestRegisteredLast>::Get(),
    };
    // Comparing neighbours is enough: if each entry comes after the one before it, the whole array
    // is in order.
    for (size_t i = 0; i < std::size(kOrder); ++i) {
        SCOPED_TRACE(kOrder[i]->GetCleanTypeName().c_str());
        // Without this check a missing entry would sit at types.size() and pass the comparison
        // with its predecessor.
        ASSERT_LT(PlaceOf(types, kOrder[i]), types.size()) << "not registered";
        if (i > 0) {
            EXPECT_LT(PlaceOf(types, kOrder[i - 1]), PlaceOf(types, kOrder[i]));
        }
    }
    // The resource type goes before its handle.
    EXPECT_LT(PlaceOf(types, MetaClassDescriptionStore<PropertySet>::Get()),
              PlaceOf(types, MetaClassDescriptionStore<Handle<PropertySet>>::Get()));
}

TEST_F(MetaTypeRegistryTest, EachTypeOnceHoweverOftenItIsListed)
{
    Meta::RegisterMetaTypes();
    const std::vector<MetaClassDescription*> first = InRegistrationOrder();
    std::vector<MetaClassDescription*> unique = first;
    // Sorted by address because std::unique finds only adjacent duplicates. The copy keeps the
    // registration order in first for the comparison below.
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << "a description listed twice";

    Meta::RegisterMetaTypes();
    // A repeated start-up must add nothing and move nothing: same descriptions, same order.
    EXPECT_EQ(InRegistrationOrder(), first);
}

// A type its getter registered before start-up keeps its place and what it
// got then.
TEST_F(MetaTypeRegistryTest, ATypeRegisteredEarlierKeepsWhatItGot)
{
    // The registry is empty after SetUp, so this getter makes Vector2 the first entry, ahead even
    // of the built-in int.
    MetaClassDescription* early = MetaClassDescriptionStore<Vector2>::Get();
    // A marker value: if start-up built the description afresh, it would be lost.
    early->mpExt = "early";
    Meta::RegisterMetaTypes();
    const std::vector<MetaClassDescription*> types = InRegistrationOrder();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), early);
    EXPECT_EQ(std::count(types.begin(), types.end(), early), 1);
    EXPECT_STREQ(early->mpExt, "early");
}

TEST_F(MetaTypeRegistryTest, AfterShutdownEverythingIsRegisteredAgain)
{
    Meta::RegisterMetaTypes();
    // Names are copied into std::string, so the comparison does not rest on anything that Shutdown
    // clears.
    std::vector<std::string> before;
    for (MetaClassDescription* type : InRegistrationOrder())
        before.push_back(type->GetCleanTypeName().c_str());

    Meta::Shutdown();
    EXPECT_EQ(MetaClassDescription::GetFirstDescription(), nullptr);
    // The extra parentheses keep the comma in Map<String, bool> from splitting the macro's
    // argument. The description object is static and outlives the shutdown, so its initialised
    // state has to be reset.
    EXPECT_FALSE((MetaClassDescriptionStore<Map<String, bool>>::sDescription.IsInitialized()));

    Meta::RegisterMetaTypes();
    std::vector<std::string> after;
    for (MetaClassDescription* type : InRegistrationOrder())
        after.push_back(type->GetCleanTypeName().c_str());
    EXPECT_EQ(after, before);
    // Operations are installed again too.
    MetaClassDescription* map = MetaClassDescription::FindByNameCrc(
        MetaTest::ReferenceNameCrc("Map<String,bool,less<String>>"));
    ASSERT_NE(map, nullptr);
    EXPECT_NE(map->GetOperation(eMetaOpSerialize), nullptr);
    EXPECT_NE(MetaClassDescription::FindByExtension("prop"), nullptr);
}

} // namespace
