#include "core/UID.h"

#include "core/Console.h"

MetaClassDescription* UID::Generator::GetMetaClassDescription() const
{
    return ::GetMetaClassDescription<UID::Generator>();
}

int32_t UID::Generator::GetNextUniqueID(bool advance)
{
    // After the wrap, ids still in use are not checked for collisions.
    if (miNextUniqueID == kWrapValue) {
        ConsoleLog(0) << "Wrapping unique ID generator around to beginning...\n";
        miNextUniqueID = 1;
    }
    int32_t id = miNextUniqueID;
    if (advance)
        ++miNextUniqueID;
    return id;
}

MetaClassDescription* UID::Owner::GetMetaClassDescription() const
{
    return ::GetMetaClassDescription<UID::Owner>();
}
