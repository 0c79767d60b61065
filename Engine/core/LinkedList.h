// The engine's intrusive doubly linked list. An element carries its own links
// by deriving from ListNode<T, N>; N tells apart the lists one element can be
// in at the same time (one ListNode base per N). The list allocates nothing
// and owns nothing: holders decide what happens to an element they remove.
#pragma once

#include <cstdint>

template <class T, int N>
class LinkedList;

template <class T, int N = 0>
class ListNode {
public:
    ListNode() = default;
    // A copy is a new element: it is in no list.
    ListNode(const ListNode&) {}
    ListNode& operator=(const ListNode&) { return *this; }

protected:
    ~ListNode() = default;

private:
    friend class LinkedList<T, N>;

    T* mpPrev = nullptr;
    T* mpNext = nullptr;
};

template <class T, int N = 0>
class LinkedList {
public:
    LinkedList() = default;
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;

    int32_t GetCount() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }
    T* GetHead() const { return mpHead; }
    T* GetTail() const { return mpTail; }
    static T* GetNext(const T* element) { return Node(element)->mpNext; }
    static T* GetPrev(const T* element) { return Node(element)->mpPrev; }

    // Puts element before position; a null position appends it at the tail.
    // Refused (false) for a null element, an element that is already linked
    // (it would be torn out of its list), or a position that is not in this
    // list.
    bool Insert(T* position, T* element)
    {
        if (element == nullptr || IsLinked(element))
            return false;
        if (position != nullptr && !IsInThisList(position))
            return false;
        ListNode<T, N>* node = Node(element);
        if (position == nullptr) {
            node->mpPrev = mpTail;
            node->mpNext = nullptr;
            if (mpTail != nullptr)
                Node(mpTail)->mpNext = element;
            else
                mpHead = element;
            mpTail = element;
        } else {
            ListNode<T, N>* at = Node(position);
            node->mpPrev = at->mpPrev;
            node->mpNext = position;
            if (at->mpPrev != nullptr)
                Node(at->mpPrev)->mpNext = element;
            else
                mpHead = element;
            at->mpPrev = element;
        }
        ++mCount;
        return true;
    }

    // False, and nothing changes, when element is not in this list. The test
    // looks at the element's neighbours only, so an element in the middle of
    // another list of the same kind is the caller's mistake to avoid.
    bool Remove(T* element)
    {
        if (element == nullptr || !IsInThisList(element))
            return false;
        ListNode<T, N>* node = Node(element);
        if (node->mpPrev != nullptr)
            Node(node->mpPrev)->mpNext = node->mpNext;
        else
            mpHead = node->mpNext;
        if (node->mpNext != nullptr)
            Node(node->mpNext)->mpPrev = node->mpPrev;
        else
            mpTail = node->mpPrev;
        node->mpPrev = nullptr;
        node->mpNext = nullptr;
        --mCount;
        return true;
    }

private:
    static ListNode<T, N>* Node(T* element) { return static_cast<ListNode<T, N>*>(element); }
    static const ListNode<T, N>* Node(const T* element) { return static_cast<const ListNode<T, N>*>(element); }

    static bool IsLinked(const T* element)
    {
        const ListNode<T, N>* node = Node(element);
        return node->mpPrev != nullptr || node->mpNext != nullptr;
    }

    bool IsInThisList(const T* element) const
    {
        const ListNode<T, N>* node = Node(element);
        bool prevOk = node->mpPrev != nullptr ? Node(node->mpPrev)->mpNext == element : mpHead == element;
        bool nextOk = node->mpNext != nullptr ? Node(node->mpNext)->mpPrev == element : mpTail == element;
        return prevOk && nextOk;
    }

    int32_t mCount = 0;
    T* mpHead = nullptr;
    T* mpTail = nullptr;
};
