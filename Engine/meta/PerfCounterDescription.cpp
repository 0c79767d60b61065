/*
 * Describes performance counters, their child-call records and the map between them to reflection.
 * Counters fill their function table by hand with delete and destroy but no working way to create
 * one; the other types take ready-made tables.
 */
#include "meta/PerfCounterDescription.h"

#include "meta/ContainerDescriptions.h"

namespace {

// Counters are named once, by the code that owns them: reflection makes none.
void* NewPerfCounter() { return nullptr; }
void DeletePerfCounter(void* object) { delete static_cast<PerfCounter*>(object); }
void DestroyPerfCounter(void* object) { static_cast<PerfCounter*>(object)->~PerfCounter(); }

} // namespace

META_DEFINE_BUILDER(PerfCounter)
{
    // The null third and fourth slots are construct and copy-construct.
    static MetaClassDescription::FunctionTable sTable = {&NewPerfCounter, &DeletePerfCounter, nullptr, nullptr,
                                                         &DestroyPerfCounter, nullptr};
    description.mpVTable = &sTable;
}

META_DEFINE_BUILDER(PerfCounter::ChildCallInfo)
{
    description.mpVTable = MetaObjectFunctions<PerfCounter::ChildCallInfo>::Table();
}

META_DEFINE_BUILDER(PerfCounter*)
{
    description.mpVTable = MetaPlainValueFunctions<PerfCounter*>::Table();
}

META_DEFINE_CONTAINER(Map<PerfCounter*, PerfCounter::ChildCallInfo>);
