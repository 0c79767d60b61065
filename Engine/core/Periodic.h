// Periodic: base of objects that want one update per frame. Every instance
// links itself at the front of one global list for exactly the span between
// its construction and its destruction; the frame walks that list after the
// fixed updates. The list is main-thread only and not locked.
#pragma once

#include "core/LinkedList.h"

class Periodic : public ListNode<Periodic, 0> {
public:
    Periodic();
    // A copy is a new object of its own in the list.
    Periodic(const Periodic&);
    Periodic& operator=(const Periodic&) { return *this; }
    virtual ~Periodic();

    virtual void Update() = 0;

    // One pass over the list from the head. The next link is read after each
    // call, so objects created during the walk (at the front) wait for the
    // next frame. An Update must not destroy linked objects.
    static void UpdateAll();

    static LinkedList<Periodic, 0> PeriodicList;
};
