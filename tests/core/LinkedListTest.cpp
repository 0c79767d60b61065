/*
 * Exercises a doubly linked list whose links live in ListNode bases of the elements themselves.
 * The tests insert and remove by element address, then ExpectOrder walks the list from both ends
 * and compares values and count, so a wrong link in either direction shows up after a change.
 * Refused calls return false and have to leave the lists as they were.
 */
#include "core/LinkedList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An element that sits in two lists at once, one per ListNode base.
struct Item : ListNode<Item, 0>, ListNode<Item, 1> {
    explicit Item(int v) : value(v) {}
    int value;
};

template <int N>
std::vector<int> Forward(const LinkedList<Item, N>& list)
{
    std::vector<int> out;
    for (Item* i = list.GetHead(); i; i = LinkedList<Item, N>::GetNext(i))
        out.push_back(i->value);
    return out;
}

template <int N>
std::vector<int> Backward(const LinkedList<Item, N>& list)
{
    std::vector<int> out;
    // Inserting at the front turns the tail-to-head walk into head-to-tail order, so one expected
    // vector serves both directions.
    for (Item* i = list.GetTail(); i; i = LinkedList<Item, N>::GetPrev(i))
        out.insert(out.begin(), i->value);
    return out;
}

// A forward walk alone would miss a wrong previous link or tail, so both walks and the separately
// kept count have to agree.
template <int N>
void ExpectOrder(const LinkedList<Item, N>& list, const std::vector<int>& expected)
{
    EXPECT_EQ(Forward(list), expected);
    EXPECT_EQ(Backward(list), expected);
    EXPECT_EQ(list.GetCount(), static_cast<int32_t>(expected.size()));
}

} // namespace

TEST(LinkedList, InsertBeforePositionNullAppends)
{
    // The elements are declared before the list, so the list is destroyed first, while the
    // elements it links still exist.
    Item a(1), b(2), c(3), d(4), e(5);
    LinkedList<Item, 0> list;
    ExpectOrder(list, {});
    EXPECT_TRUE(list.Insert(nullptr, &b));     // empty list
    EXPECT_TRUE(list.Insert(nullptr, &d));     // tail
    EXPECT_TRUE(list.Insert(list.GetHead(), &a)); // front
    EXPECT_TRUE(list.Insert(&d, &c));          // middle
    EXPECT_TRUE(list.Insert(nullptr, &e));
    ExpectOrder(list, {1, 2, 3, 4, 5});
}

TEST(LinkedList, RemoveHeadMiddleTailAndAbsent)
{
    Item a(1), b(2), c(3), d(4), stranger(9);
    LinkedList<Item, 0> list;
    for (Item* i : {&a, &b, &c, &d})
        list.Insert(nullptr, i);

    EXPECT_FALSE(list.Remove(&stranger));
    EXPECT_FALSE(list.Remove(nullptr));
    ExpectOrder(list, {1, 2, 3, 4});

    EXPECT_TRUE(list.Remove(&b));
    ExpectOrder(list, {1, 3, 4});
    EXPECT_FALSE(list.Remove(&b)); // already out
    EXPECT_TRUE(list.Remove(&a));
    EXPECT_TRUE(list.Remove(&d));
    ExpectOrder(list, {3});
    EXPECT_TRUE(list.Remove(&c));
    ExpectOrder(list, {});
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);

    // A removed element can go into a list again.
    EXPECT_TRUE(list.Insert(nullptr, &b));
    ExpectOrder(list, {2});
    list.Remove(&b);
}

TEST(LinkedList, RefusesInsertsThatWouldCorruptALink)
{
    Item a(1), b(2), c(3), stranger(9);
    LinkedList<Item, 0> list, other;
    list.Insert(nullptr, &a);
    list.Insert(nullptr, &b);
    other.Insert(nullptr, &c);

    EXPECT_FALSE(list.Insert(nullptr, nullptr));
    EXPECT_FALSE(other.Insert(nullptr, &a)); // a is linked in list
    EXPECT_FALSE(list.Insert(&c, &stranger)); // c is in another list
    // With no neighbours, c has the same null links as an unlinked element, so those links alone
    // cannot tell that it belongs to other.
    EXPECT_FALSE(list.Remove(&c));            // the only element of another list
    ExpectOrder(list, {1, 2});
    ExpectOrder(other, {3});
}

TEST(LinkedList, OneElementInTwoListsThroughItsTwoNodes)
{
    Item a(1), b(2), c(3);
    LinkedList<Item, 0> first;
    LinkedList<Item, 1> second;
    for (Item* i : {&a, &b, &c})
        first.Insert(nullptr, i);
    for (Item* i : {&c, &b, &a})
        second.Insert(nullptr, i);
    ExpectOrder(first, {1, 2, 3});
    ExpectOrder(second, {3, 2, 1});

    // Unlinks b through its second node only; its neighbours in first are held in the other base
    // and stay linked.
    EXPECT_TRUE(second.Remove(&b));
    ExpectOrder(first, {1, 2, 3});
    ExpectOrder(second, {3, 1});
}
