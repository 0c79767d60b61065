// Unique ids within one container: the container derives from UID::Generator
// and hands out ids, each element carries a UID::Owner with the id it got.
// Ids run from 1 to 0x7FFFFFFE; -1 means no id. Both are reflected, so a
// loaded container goes on numbering where it stopped.
#pragma once

#include "core/MetaClassDescriptionFwd.h"

#include <cstdint>

namespace UID {

class Generator {
public:
    static constexpr int32_t kWrapValue = 0x7FFFFFFF;

    Generator() = default;
    Generator(const Generator&) = default;
    Generator& operator=(const Generator&) = default;
    virtual ~Generator() = default;

    // Derived classes that do not override these answer the generator's.
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetThisPointer() { return this; }

    static int32_t UninitUID() { return -1; }

    void Reset() { miNextUniqueID = 1; }
    // The next id, after the wrap check; advance moves the generator on.
    int32_t GetNextUniqueID(bool advance);

    int32_t miNextUniqueID = 1;
};

class Owner {
public:
    Owner() = default;
    // Takes the generator's next id and advances it.
    explicit Owner(Generator& generator) : miUniqueID(generator.GetNextUniqueID(true)) {}
    Owner(const Owner&) = default;
    Owner& operator=(const Owner&) = default;
    virtual ~Owner() = default;

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetThisPointer() { return this; }

    int32_t miUniqueID = -1;
};

} // namespace UID
