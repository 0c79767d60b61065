// DependencyLoader<N>: the names of the resources an object depends on (a
// chore's animations, sounds, ...), held in a heap container that derives
// from DCArray<String>, or nothing. Reading one registers the names with the
// object cache through the registration the animation code sets.
#pragma once

#include "core/DCArray.h"
#include "core/String.h"

template <int N>
class DependencyLoader {
public:
    // Called after a loader's names were read.
    using Registration = void (*)(DependencyLoader& loader);

    DependencyLoader() = default;
    // A copy holds its own array of the same names.
    DependencyLoader(const DependencyLoader& other)
        : mpResourceNames(other.mpResourceNames != nullptr ? new DCArray<String>(*other.mpResourceNames) : nullptr)
    {
    }
    DependencyLoader& operator=(const DependencyLoader& other)
    {
        if (this != &other) {
            DCArray<String>* names =
                other.mpResourceNames != nullptr ? new DCArray<String>(*other.mpResourceNames) : nullptr;
            delete mpResourceNames;
            mpResourceNames = names;
        }
        return *this;
    }
    ~DependencyLoader() { Clear(); }

    // Deletes the held container through its virtual destructor.
    void Clear()
    {
        delete mpResourceNames;
        mpResourceNames = nullptr;
    }

    static void SetRegistration(Registration registration) { spRegistration = registration; }
    static Registration GetRegistration() { return spRegistration; }

    DCArray<String>* mpResourceNames = nullptr;

private:
    static inline Registration spRegistration = nullptr;
};
