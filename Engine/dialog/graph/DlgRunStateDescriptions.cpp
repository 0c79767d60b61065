/*
 * Builds the meta descriptions of the element records and registers them, with their arrays and
 * the execution count map, at numbered start-up steps. The builders expose the members by name,
 * and the container definitions build on the element types.
 */
#include "dialog/graph/DlgRunStateDescriptions.h"

#include "meta/MetaTypeRegistry.h"

META_DEFINE_BUILDER(DlgSequenceElemInstanceData)
{
    using Data = DlgSequenceElemInstanceData;
    description.mpVTable = MetaObjectFunctions<Data>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Data, mElemID, 0);
    META_MEMBER(members, Data, miCurNumUsesRemaining, 0);
}

META_DEFINE_BUILDER(DlgParallelElemInstanceData)
{
    using Data = DlgParallelElemInstanceData;
    description.mpVTable = MetaObjectFunctions<Data>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Data, mElemID, 0);
}

META_DEFINE_CONTAINER(DCArray<DlgSequenceElemInstanceData>);
META_DEFINE_CONTAINER(DCArray<DlgParallelElemInstanceData>);
META_DEFINE_CONTAINER(DlgExecutionCountMap);

// The steps put each element type before its container: the key type at 67 before the map at 71,
// the records at 72 and 74 before their arrays at 73 and 75.
META_REGISTER_AT_STARTUP(MetaStartupStep(67), DlgObjID);
META_REGISTER_AT_STARTUP(MetaStartupStep(71), DlgExecutionCountMap);
META_REGISTER_AT_STARTUP(MetaStartupStep(72), DlgSequenceElemInstanceData);
META_REGISTER_AT_STARTUP(MetaStartupStep(73), DCArray<DlgSequenceElemInstanceData>);
META_REGISTER_AT_STARTUP(MetaStartupStep(74), DlgParallelElemInstanceData);
META_REGISTER_AT_STARTUP(MetaStartupStep(75), DCArray<DlgParallelElemInstanceData>);
