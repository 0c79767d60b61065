/*
 * Exercises the containers both through their typed methods and through ContainerInterface, where
 * keys and values travel as untyped pointers and element types are named by description pointers.
 * Heap use is checked by comparing GlobalHeap::GetBytesInUse before and after an operation. The
 * intrusive sets link elements that the tests own, through hooks inside those elements, so
 * destroying either the set or an element has to undo the links.
 */
#include "ContainerTestUtil.h"

#include "core/DCArray.h"
#include "core/Deque.h"
#include "core/GlobalHeap.h"
#include "core/IntrusiveSet.h"
#include "core/List.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct KeyType {
    int mValue = 0;
    // The ordered containers need no more than this: two keys are equal when neither is less than
    // the other.
    bool operator<(const KeyType& other) const { return mValue < other.mValue; }
};
struct ValueType {
    int mValue = 0;
};

// Just the addresses of these two variables are used, as distinct non-null markers. The tests
// compare the resulting pointers and never read through them.
char gKeyDescription;
char gValueDescription;

} // namespace

// Stand-ins for the descriptions the reflection layer will give these types.
template <>
MetaClassDescription* GetMetaClassDescription<KeyType>()
{
    return reinterpret_cast<MetaClassDescription*>(&gKeyDescription);
}
template <>
MetaClassDescription* GetMetaClassDescription<ValueType>()
{
    return reinterpret_cast<MetaClassDescription*>(&gValueDescription);
}

TEST(Container, DescriptionsNameTheElementAndKeyTypes)
{
    auto* key = GetMetaClassDescription<KeyType>();
    auto* value = GetMetaClassDescription<ValueType>();
    Map<KeyType, ValueType> map;
    DCArray<ValueType> array;
    Set<KeyType> set;
    Deque<ValueType> deque;

    EXPECT_EQ(map.GetContainerDataClassDescription(), value);
    EXPECT_EQ(map.GetContainerKeyClassDescription(), key);
    EXPECT_TRUE(map.IsKeyed());

    // The interface pointers send these calls through the base class, the way code that does not
    // know the element type would make them.
    const ContainerInterface* unkeyed[] = {&array, &set, &deque};
    for (const ContainerInterface* c : unkeyed) {
        EXPECT_EQ(c->GetContainerKeyClassDescription(), nullptr);
        EXPECT_FALSE(c->IsKeyed());
    }
    EXPECT_EQ(array.GetContainerDataClassDescription(), value);
    EXPECT_EQ(set.GetContainerDataClassDescription(), key);
    EXPECT_EQ(deque.GetContainerDataClassDescription(), value);
    // Types the reflection layer has not described yet answer null.
    EXPECT_EQ(DCArray<int>().GetContainerDataClassDescription(), nullptr);
}

TEST(Map, ElementNamesAreTheKeysTexts)
{
    Map<int, String> byInt;
    // Elements are indexed in ascending key order, so -3 is element 0 and 12 is element 1.
    byInt[-3] = "x";
    byInt[12] = "y";
    // Without the reflection layer no key type has a text.
    EXPECT_EQ(byInt.GetElementName(0), "");

    // Key texts are available once this object exists, so the check for an empty name has to come
    // before it.
    ContainerTest::KeyTextStandIn keyTexts;
    EXPECT_EQ(byInt.GetElementName(0), "-3");
    EXPECT_EQ(byInt.GetElementName(1), "12");

    Map<float, int> byFloat;
    byFloat[1.5f] = 1;
    EXPECT_EQ(byFloat.GetElementName(0), "1.500000");

    int objects[2];
    Map<void*, int> byAddress;
    byAddress[&objects[1]] = 1;
    byAddress[&objects[0]] = 0;
    EXPECT_EQ(byAddress.GetElementName(0), "");
    EXPECT_EQ(*static_cast<void**>(byAddress.GetKey(0)), &objects[0]);
}

TEST(Map, KeyedInsertionThroughTheInterface)
{
    ContainerTest::KeyTextStandIn keyTexts;
    Map<int, String> map;
    int key = 9;
    // A null value pointer inserts a default value, here an empty string.
    map.SetElement(0, &key, nullptr, nullptr);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[9], "");

    String value("v");
    key = 4;
    // The index does not decide the position: key 4 becomes element 0 because it sorts before 9.
    map.AddElement(0, &key, &value, nullptr);
    EXPECT_EQ(map.GetElementName(0), "4");
    EXPECT_EQ(*static_cast<String*>(map.GetElement(0)), "v");

    // A later value for a key replaces the earlier one.
    String later("w");
    map.AddElement(0, &key, &later, nullptr);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map[4], "w");

    // The value may be one of the map's own.
    key = 9;
    // Element 0 is the "w" stored under key 4, so source and target live in the same map. The
    // source must still be intact when it is copied.
    map.SetElement(0, &key, map.GetElement(0), nullptr);
    EXPECT_EQ(map[9], "w");
}

TEST(Map, PtrKeysOrderByAddress)
{
    struct Object {};
    Object objects[3];
    Map<Ptr<Object>, float> map;
    // Inserted in the order 2, 0, 1, so the ascending result must come from comparing addresses.
    // Array elements have increasing addresses even when their type is empty.
    map[Ptr<Object>(&objects[2])] = 2.0f;
    map[Ptr<Object>(&objects[0])] = 0.0f;
    map[Ptr<Object>(&objects[1])] = 1.0f;
    std::vector<float> order;
    for (const auto& entry : map)
        order.push_back(entry.second);
    EXPECT_EQ(order, (std::vector<float>{0.0f, 1.0f, 2.0f}));
    EXPECT_EQ(map.GetElementName(0), "");
}

TEST(Map, CopyIsIndependent)
{
    Map<String, String> source;
    source["a"] = "1";
    // The copy has entries of its own: changing "a" and adding "b" leaves the source with one
    // entry.
    Map<String, String> copy(source);
    copy["a"] = "2";
    copy["b"] = "3";
    EXPECT_EQ(source.size(), 1u);
    EXPECT_EQ(source["a"], "1");
    EXPECT_EQ(copy.GetSize(), 2);
}

TEST(Container, ClearElementsEmptiesEveryReflectedKind)
{
    Map<int, int> map;
    map[1] = 1;
    Set<int> set{};
    set.insert(1);
    Deque<int> deque;
    deque.push_back(1);
    DCArray<int> array;
    array.Add(1);
    ContainerInterface* all[] = {&map, &set, &deque, &array};
    for (ContainerInterface* c : all) {
        c->ClearElements();
        EXPECT_EQ(c->GetSize(), 0);
    }
}

TEST(Container, StandardContainersTakeTheirNodesFromTheGlobalHeap)
{
    // Taken before any container exists, so the last check also covers whatever the containers
    // allocate when constructed.
    const uint32_t before = GlobalHeap::GetBytesInUse();
    {
        auto map = std::make_unique<Map<int, int>>();
        Set<int> set;
        Deque<int> deque;
        List<int> list;
        // Measured after construction, so that the next comparison counts growth from the
        // insertions alone.
        uint32_t empty = GlobalHeap::GetBytesInUse();
        for (int i = 0; i < 100; ++i) {
            (*map)[i] = i;
            set.insert(i);
            deque.push_back(i);
            list.push_back(i);
        }
        // A lower bound: four containers with 100 ints each hold at least 400 ints, and links and
        // map values come on top.
        EXPECT_GE(GlobalHeap::GetBytesInUse(), empty + 400 * sizeof(int));
    }
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), before);
}

namespace {

class Owned {
public:
    explicit Owned(int* deleted) : mpDeleted(deleted) {}
    virtual ~Owned() = default;

protected:
    // Points to a counter owned by the test, which must outlive the object.
    int* mpDeleted;
};

class OwnedDerived : public Owned {
public:
    using Owned::Owned;
    // The count rises in the derived destructor alone, so deleting through Owned* is counted only
    // if the call is virtual.
    ~OwnedDerived() override { ++*mpDeleted; }
};

} // namespace

TEST(List, DeleteElementsDeletesThroughTheVirtualDestructor)
{
    int deleted = 0;
    const uint32_t before = GlobalHeap::GetBytesInUse();
    List<Owned*> owned;
    owned.push_back(new OwnedDerived(&deleted));
    owned.push_back(new OwnedDerived(&deleted));
    owned.DeleteElements();
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(owned.empty());
    // The list is still in scope, so this holds only if an emptied list keeps no heap memory,
    // besides the two objects being freed.
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), before);
}

namespace {

// The tags are never instantiated. They make the two hook bases different types, since a class
// cannot inherit directly from the same base twice.
struct TagTest {};
struct TagOther {};

struct Keyed : IntrusiveSetHook<TagTest>, IntrusiveSetHook<TagOther> {
    explicit Keyed(int key) : mKey(key) {}
    // Must not change while the element is linked, because the set would not move it and its order
    // would break.
    int mKey;
};

} // namespace

// Tells the set where the key lives for this tag. It has to be declared before the set type is
// first instantiated, and it returns a reference into the element, so no key is copied.
template <>
struct IntrusiveSetKeyOf<int, Keyed, TagTest> {
    static const int& Get(const Keyed& element) { return element.mKey; }
};
template <>
struct IntrusiveSetKeyOf<int, Keyed, TagOther> {
    static const int& Get(const Keyed& element) { return element.mKey; }
};

namespace {

using KeyedSet = IntrusiveSet<int, Keyed, TagTest>;
using ReverseSet = IntrusiveSet<int, Keyed, TagOther, std::greater<int>>;

std::vector<int> Keys(const KeyedSet& set)
{
    std::vector<int> out;
    for (const Keyed& element : set)
        out.push_back(element.mKey);
    return out;
}

} // namespace

TEST(IntrusiveSet, CompactLayout)
{
    // Fixes the size at three pointers, so a stored comparator or element count that enlarges the
    // set fails to compile.
    static_assert(sizeof(KeyedSet) == 3 * sizeof(void*));
    static_assert(sizeof(IntrusiveSetHook<TagTest>) == 3 * sizeof(void*));
}

TEST(IntrusiveSet, OrdersByKeyWithoutAllocating)
{
    Keyed a(3), b(1), c(2), duplicate(2);
    KeyedSet set;
    ReverseSet reverse;
    const uint32_t before = GlobalHeap::GetBytesInUse();
    // An element joins both sets at once, through a separate hook for each tag.
    for (Keyed* element : {&a, &b, &c, &duplicate}) {
        set.insert(*element);
        reverse.insert(*element);
    }
    EXPECT_EQ(GlobalHeap::GetBytesInUse(), before);
    EXPECT_EQ(Keys(set), (std::vector<int>{1, 2, 3}));
    // The second element with key 2 was refused and stays unlinked; find(2) below returns c, which
    // came first. The hook must be named, as is_linked exists in both bases.
    EXPECT_FALSE(duplicate.IntrusiveSetHook<TagTest>::is_linked());
    EXPECT_EQ(reverse.begin()->mKey, 3);

    auto found = set.find(2);
    ASSERT_NE(found, set.end());
    EXPECT_EQ(&*found, &c);
    EXPECT_EQ(set.find(7), set.end());
}

TEST(IntrusiveSet, DestroyedElementUnlinksItself)
{
    KeyedSet set;
    Keyed a(1), c(3);
    set.insert(a);
    {
        // Destroyed at the end of the block while still linked. Its hook has to take it out, or
        // the set would hold a dangling pointer between 1 and 3.
        Keyed b(2);
        set.insert(b);
        set.insert(c);
        EXPECT_EQ(Keys(set), (std::vector<int>{1, 2, 3}));
    }
    EXPECT_EQ(Keys(set), (std::vector<int>{1, 3}));
}

TEST(IntrusiveSet, DestroyedSetUnlinksItsElementsAndCopiesStartEmpty)
{
    Keyed a(1), b(2);
    {
        KeyedSet set;
        set.insert(a);
        set.insert(b);
        // An element has one hook per tag and so cannot be in two sets of that tag. The copy
        // therefore starts empty and the source keeps its elements.
        KeyedSet copy(set);
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(Keys(set), (std::vector<int>{1, 2}));
    }
    // The elements outlive the set, so its destructor has to reset their hooks, or they would
    // still point into a dead set.
    EXPECT_FALSE(a.IntrusiveSetHook<TagTest>::is_linked());
    EXPECT_FALSE(b.IntrusiveSetHook<TagTest>::is_linked());

    // Unlinked elements go into a new set as if fresh.
    KeyedSet again;
    // Inserted in the reverse of the key order, so links left over from the first set or missing
    // sorting would show.
    again.insert(b);
    again.insert(a);
    EXPECT_EQ(Keys(again), (std::vector<int>{1, 2}));
}
