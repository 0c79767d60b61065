// The descriptions of the containers: what each kind holds, the one shared
// description of Ptr elements, the registered instantiations that core code
// reaches, and the key texts of maps.
#include "ContainerTestTypes.h"
#include "MetaTestSupport.h"

#include "meta/MetaClassDescription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ContainerDescriptionTest = MetaTest::Fixture;

// One expected entry of a description's member list. It holds a getter function, not a description
// pointer, so a namespace-scope constant such as kBase looks nothing up before main; the
// description is fetched when the test calls mType().
struct MemberExpect {
    const char* mName;
    MetaClassDescription* (*mType)();
    uint32_t mFlags;
};

// One row of the table in EachKindDescribesItself. The member list must be complete and in
// declaration order, because the test walks the description's linked list beside it and then
// demands the end of that list.
struct DescriptionCase {
    MetaClassDescription* (*mType)();
    const char* mCleanName;
    uint32_t mFlags; // besides the initialised flag
    uint32_t mSize;
    std::vector<MemberExpect> mMembers;
    // Complete in both directions: an id listed here must be installed, and an id of kOtherIds
    // that is not listed must be absent.
    std::vector<int32_t> mOperations;
};

template <class T>
MetaClassDescription* TypeOf()
{
    return MetaClassDescriptionStore<T>::Get();
}

// The first expected member of the containers that derive from ContainerInterface. List and
// IntrusiveSet rows leave it out, which records that their descriptions show no such base.
const MemberExpect kBase{"Baseclass_ContainerInterface", &TypeOf<ContainerInterface>, eMemberFlag_BaseClass};

TEST_F(ContainerDescriptionTest, EachKindDescribesItself)
{
    const DescriptionCase kCases[] = {
        {&TypeOf<DCArray<String>>, "DCArray<String>", eMetaFlag_Container, sizeof(DCArray<String>),
         {kBase, {"mSize", &TypeOf<int>, 0}, {"mCapacity", &TypeOf<int>, 0}},
         {eMetaOpSerialize, eMetaOpObjectState, eMetaOpEquivalence, eMetaOpFromString, eMetaOpToString}},
        {&TypeOf<DCArray<Ptr<TestTarget>>>, "DCArray<Ptr<TestTarget>>", eMetaFlag_Container,
         sizeof(DCArray<Ptr<TestTarget>>),
         {kBase, {"mSize", &TypeOf<int>, 0}, {"mCapacity", &TypeOf<int>, 0}},
         {eMetaOpSerialize, eMetaOpObjectState, eMetaOpEquivalence, eMetaOpFromString, eMetaOpToString}},
        {&TypeOf<Map<String, String>>, "Map<String,String,less<String>>", eMetaFlag_Container,
         sizeof(Map<String, String>), {kBase}, {eMetaOpSerialize, eMetaOpObjectState, eMetaOpEquivalence}},
        {&TypeOf<Set<String>>, "Set<String,less<String>>", eMetaFlag_Container, sizeof(Set<String>), {kBase},
         {eMetaOpSerialize, eMetaOpObjectState, eMetaOpEquivalence}},
        {&TypeOf<Deque<String>>, "Deque<String>", eMetaFlag_Container, sizeof(Deque<String>), {kBase},
         {eMetaOpSerialize, eMetaOpObjectState, eMetaOpEquivalence}},
        {&TypeOf<List<String>>, "List<String>", 0, sizeof(List<String>), {}, {eMetaOpSerialize, eMetaOpObjectState}},
        {&TypeOf<TestKeyedSet>, "IntrusiveSet<int,TestKeyed,TestKeyTag,less<int>>", eMetaFlag_NotSerialized,
         sizeof(TestKeyedSet), {}, {eMetaOpObjectState}},
        {&TypeOf<ContainerInterface>, "ContainerInterface", 0, sizeof(ContainerInterface), {},
         {eMetaOpScriptLock, eMetaOpScriptUnlock, eMetaOpCollectTyped, eMetaOpObjectState}},
        {&TypeOf<Ptr<PtrBase>>, "Ptr<PtrBase>", eMetaFlag_NotSerialized, sizeof(void*), {}, {}},
    };
    // Only ids in this list are checked, so a new operation has to be added here as well as to the
    // rows that have it. eMetaOpConvertFrom is in no row, which pins that conversion between
    // containers is left to the default.
    const int32_t kOtherIds[] = {eMetaOpSerialize, eMetaOpObjectState, eMetaOpEquivalence, eMetaOpFromString,
                                 eMetaOpToString,  eMetaOpScriptLock,  eMetaOpScriptUnlock, eMetaOpCollectTyped,
                                 eMetaOpConvertFrom};
    for (const DescriptionCase& c : kCases) {
        MetaClassDescription* type = c.mType();
        SCOPED_TRACE(c.mCleanName);
        EXPECT_EQ(std::string(type->GetCleanTypeName().c_str()), c.mCleanName);
        // The initialised flag is masked out, so a row states just the flags that tell the kinds
        // apart.
        EXPECT_EQ(type->mFlags & ~uint32_t(eMetaFlag_Initialized), c.mFlags);
        EXPECT_EQ(type->mClassSize, c.mSize);

        MetaMemberDescription* member = type->mpFirstMember;
        for (const MemberExpect& e : c.mMembers) {
            // A member list that is too short ends the test here, before the null member is
            // dereferenced below. Being an ASSERT, it also skips the remaining rows.
            ASSERT_NE(member, nullptr) << e.mName;
            EXPECT_STREQ(member->mpName, e.mName);
            EXPECT_EQ(member->GetMemberTypeDescription(), e.mType());
            // Whether a member's type has been resolved yet is state, not description, so that bit
            // is masked out of the comparison.
            EXPECT_EQ(member->mFlags & ~uint32_t(eMemberFlag_TypeResolved), e.mFlags);
            member = member->mpNextMember;
        }
        // After the expected members the list must be at its end; an additional member in the
        // description would show up here.
        EXPECT_EQ(member, nullptr);

        // For List<String>, for example, two ids are listed, so GetOperation must return null for
        // the other seven of the nine.
        for (int32_t id : kOtherIds) {
            bool installed = std::find(c.mOperations.begin(), c.mOperations.end(), id) != c.mOperations.end();
            EXPECT_EQ(type->GetOperation(id) != nullptr, installed) << "operation " << id;
        }
    }
}

// The members sit where the array keeps them: reading them through the
// description reads the array's own size and capacity.
TEST_F(ContainerDescriptionTest, ArrayMembersAreTheSizeAndCapacity)
{
    // Five elements make the two numbers differ, size 5 against capacity 8, so exchanged member
    // offsets would be noticed.
    DCArray<String> texts;
    for (const char* text : {"a", "b", "c", "d", "e"})
        texts.Add(text);
    MetaClassDescription* type = TypeOf<DCArray<String>>();
    // Reads an int at the member's offset from the start of the whole DCArray. The name has to
    // exist in the description, since the member found is dereferenced directly.
    auto at = [&](const char* name) {
        MetaMemberDescription* member = type->GetMemberDescription(name);
        return *reinterpret_cast<int*>(reinterpret_cast<char*>(&texts) + member->mOffset);
    };
    EXPECT_EQ(at("mSize"), 5);
    EXPECT_EQ(at("mCapacity"), 8);
    // The cast done through the description must arrive at the same address as the compiler's own
    // upcast.
    EXPECT_EQ(type->CastToBase(&texts, TypeOf<ContainerInterface>()), static_cast<ContainerInterface*>(&texts));
}

// New gives an empty container, CopyConstruct a copy of every element (an
// array also keeps the capacity), Delete and Destroy run the destructor.
TEST_F(ContainerDescriptionTest, FunctionTablesMakeAndCopyContainers)
{
    MetaClassDescription* arrayType = TypeOf<DCArray<String>>();
    auto* made = static_cast<DCArray<String>*>(arrayType->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetSize(), 0);
    EXPECT_EQ(made->GetCapacity(), 0);
    // Five elements leave spare capacity, so the comparison of capacities below can tell a copy
    // that keeps the capacity from one that shrinks to its size.
    for (const char* text : {"x", "y", "z", "w", "v"})
        made->Add(text);

    // Raw aligned memory, because CopyConstruct builds the object in place. Such an object is
    // ended with Destroy, which leaves the memory alone, whereas the one from New is ended with
    // Delete.
    alignas(DCArray<String>) unsigned char storage[sizeof(DCArray<String>)];
    arrayType->CopyConstruct(storage, made);
    auto* copy = reinterpret_cast<DCArray<String>*>(storage);
    EXPECT_EQ(copy->GetSize(), 5);
    EXPECT_EQ(copy->GetCapacity(), made->GetCapacity());
    EXPECT_EQ((*copy)[4], "v");
    arrayType->Destroy(copy);
    arrayType->Delete(made);

    MetaClassDescription* mapType = TypeOf<Map<String, String>>();
    Map<String, String> source;
    source["k"] = "v";
    alignas(Map<String, String>) unsigned char mapStorage[sizeof(Map<String, String>)];
    mapType->CopyConstruct(mapStorage, &source);
    auto* mapCopy = reinterpret_cast<Map<String, String>*>(mapStorage);
    EXPECT_EQ((*mapCopy)["k"], "v");
    mapType->Destroy(mapCopy);

    // The storage can be used again because the map copied into it was destroyed just before.
    // Constructing over a live map would lose what it owns.
    mapType->Construct(mapStorage);
    using TextMap = Map<String, String>;
    EXPECT_EQ(reinterpret_cast<TextMap*>(mapStorage)->GetSize(), 0);
    mapType->Destroy(mapStorage);

    // The interface alone makes nothing.
    EXPECT_EQ(TypeOf<ContainerInterface>()->New(), nullptr);
}

// Every Ptr, whatever its target, answers the one description of Ptr<PtrBase>.
TEST_F(ContainerDescriptionTest, PtrElementsShareOneDescription)
{
    // The comparisons below are between addresses, so a second description with equal contents
    // would not pass.
    MetaClassDescription* shared = TypeOf<Ptr<PtrBase>>();
    EXPECT_EQ(TypeOf<Ptr<TestTarget>>(), shared);
    EXPECT_EQ(TypeOf<Ptr<TestOtherTarget>>(), shared);
    EXPECT_EQ(GetMetaClassDescription<Ptr<TestOtherTarget>>(), shared);
    // The containers have to report the shared description too, here as the element type and below
    // as the key type of a map whose values are plain ints.
    EXPECT_EQ(DCArray<Ptr<TestTarget>>().GetContainerDataClassDescription(), shared);
    using PtrKeyed = Map<Ptr<TestOtherTarget>, int>;
    EXPECT_EQ(PtrKeyed().GetContainerKeyClassDescription(), shared);

    // The shared description must also work for making objects: New gives a Ptr that points at
    // nothing, and Delete takes it back.
    void* made = shared->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<Ptr<PtrBase>*>(made)->Get(), nullptr);
    shared->Delete(made);
}

// DCArray<float> is registered by the reflection layer and used nowhere in
// these tests through its getter: its hook is set before main, and core
// template code asking for it gets the one description.
TEST_F(ContainerDescriptionTest, RegisteredInstantiationsReachCoreCallers)
{
    ASSERT_NE(MetaClassDescriptionHook<DCArray<float>>::spGetter, nullptr);
    // The outer array is a temporary that exists just to be asked for its element type, which
    // makes the template code look up DCArray<float>.
    MetaClassDescription* fromCore = DCArray<DCArray<float>>().GetContainerDataClassDescription();
    ASSERT_NE(fromCore, nullptr);
    EXPECT_EQ(std::string(fromCore->GetCleanTypeName().c_str()), "DCArray<float>");
    EXPECT_NE(fromCore->mFlags & eMetaFlag_Container, 0u);
    // The direct getter and the lookup by name must both end at the description the container
    // reported, so there is one object however it is reached.
    EXPECT_EQ(GetMetaClassDescription<DCArray<float>>(), fromCore);
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("DCArray<float>")), fromCore);

    DCArray<DCArray<String>> nested;
    EXPECT_EQ(nested.GetContainerDataClassDescription(), TypeOf<DCArray<String>>());
}

// A map names an entry with its key's eMetaOpToString text; a key type without
// one (or without a description) gives the empty String.
TEST_F(ContainerDescriptionTest, MapElementNamesComeFromTheKeyType)
{
    // The keys go in as 12 then -3, while the expected names are in key order, so names in order
    // of insertion would fail.
    Map<int, String> byInt;
    byInt[12] = "y";
    byInt[-3] = "x";
    Map<float, int> byFloat;
    byFloat[1.5f] = 1;
    Map<String, String> byText;
    byText["b"] = "2";
    byText["a"] = "1";
    Map<Symbol, int> bySymbol;
    bySymbol[Symbol("name")] = 1;
    Map<Ptr<TestTarget>, int> byPtr;
    TestTarget target;
    byPtr[Ptr<TestTarget>(&target)] = 1;
    Map<void*, int> byAddress;
    byAddress[&target] = 1;

    // mNames lists one text per entry in key order. An entry whose key has no text still takes its
    // place as an empty string, so the count of names equals the size of the map.
    struct NameCase {
        const char* mWhat;
        ContainerInterface* mpMap;
        std::vector<std::string> mNames;
    };
    const NameCase kCases[] = {
        {"int keys", &byInt, {"-3", "12"}},
        {"float keys", &byFloat, {"1.500000"}},
        {"String keys", &byText, {"a", "b"}},
        {"Symbol keys: a Symbol keeps no text", &bySymbol, {""}},
        {"Ptr keys: no text conversion", &byPtr, {""}},
        {"pointer keys: no description", &byAddress, {""}},
    };
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(c.mWhat);
        std::vector<std::string> names, cursorNames;
        // The names are collected twice, once by index and once by cursor, and both ways must
        // agree with the table.
        for (int i = 0; i < c.mpMap->GetSize(); ++i)
            names.push_back(c.mpMap->GetElementName(i).c_str());
        void* cursor = c.mpMap->AllocateIterator();
        // The body runs before the first IteratorNext, so each map in the table needs at least one
        // entry.
        do {
            cursorNames.push_back(c.mpMap->GetElementNameAtIterator(cursor).c_str());
        } while (c.mpMap->IteratorNext(cursor));
        EXPECT_EQ(names, c.mNames);
        EXPECT_EQ(cursorNames, c.mNames);
        // An index equal to the size is one past the last entry and must give an empty text. For
        // the int map that is index 2.
        EXPECT_EQ(std::string(c.mpMap->GetElementName(c.mpMap->GetSize()).c_str()), "");
    }
}

TEST_F(ContainerDescriptionTest, InterfaceScriptLocksSucceed)
{
    DCArray<int> ints;
    // PerformOperation receives an untyped pointer, so the array is converted to its interface
    // first; the pointer then matches the ContainerInterface description passed with it.
    ContainerInterface* base = &ints;
    EXPECT_EQ(Meta::PerformOperation(base, TypeOf<ContainerInterface>(), nullptr, eMetaOpScriptLock, nullptr),
              eMetaOpSuccess);
    EXPECT_EQ(Meta::PerformOperation(base, TypeOf<ContainerInterface>(), nullptr, eMetaOpScriptUnlock, nullptr),
              eMetaOpSuccess);
}

// The intrusive set: its elements' states in key order; a copy starts empty;
// deleting the set unlinks the elements, which live on.
TEST_F(ContainerDescriptionTest, IntrusiveSetStateAndLifetime)
{
    MetaClassDescription* type = TypeOf<TestKeyedSet>();
    // The elements are locals that the set merely links together. The one with key 2 is inserted
    // first, so the checksum below shows whether the walk goes by key or by insertion.
    TestKeyed second, first;
    second.mKey = 2;
    second.mName = "b";
    first.mKey = 1;
    first.mName = "a";

    auto* set = static_cast<TestKeyedSet*>(type->New());
    ASSERT_NE(set, nullptr);
    set->insert(second);
    set->insert(first);

    MetaObjectStateInfo state{0, false};
    EXPECT_EQ(Meta::PerformOperation(set, type, nullptr, eMetaOpObjectState, &state), eMetaOpSuccess);
    // The bytes expected in the checksum are 10: key 1 as four bytes, 'a', key 2 as four bytes,
    // 'b'. The names enter without their lengths.
    MetaTest::Bytes leaves;
    MetaTest::PutU32(leaves, 1);
    leaves.push_back('a');
    MetaTest::PutU32(leaves, 2);
    leaves.push_back('b');
    EXPECT_EQ(state.mChecksum, MetaTest::ReferenceCrc32(0, leaves.data(), leaves.size()));

    // An element's link for this tag can belong to one set at a time, so a copy cannot hold the
    // same elements and has to start empty.
    alignas(TestKeyedSet) unsigned char storage[sizeof(TestKeyedSet)];
    type->CopyConstruct(storage, set);
    EXPECT_TRUE(reinterpret_cast<TestKeyedSet*>(storage)->empty());
    type->Destroy(storage);

    // The set goes before its elements do, and both are then asked for their link state, which is
    // valid because deleting the set leaves the objects themselves alive.
    type->Delete(set);
    EXPECT_FALSE(first.is_linked());
    EXPECT_FALSE(second.is_linked());
}

} // namespace
