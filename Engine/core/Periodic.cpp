#include "core/Periodic.h"

constinit LinkedList<Periodic, 0> Periodic::PeriodicList;

Periodic::Periodic()
{
    PeriodicList.Insert(PeriodicList.GetHead(), this);
}

Periodic::Periodic(const Periodic&) : Periodic() {}

Periodic::~Periodic()
{
    // An object that is not in the list is left alone.
    PeriodicList.Remove(this);
}

void Periodic::UpdateAll()
{
    for (Periodic* object = PeriodicList.GetHead(); object != nullptr;) {
        object->Update();
        object = LinkedList<Periodic, 0>::GetNext(object);
    }
}
