// Descriptions of the values that dialog runs keep in their instance property
// set ("all_dlg_state.prop"): the execution counts and the element records of
// Sequence and Parallel nodes. They are registered at start-up, so that a
// save made by a process that ran a dialog loads in one that has not.
#pragma once

#include "dialog/DlgObjIDDescriptions.h"
#include "dialog/graph/DlgNodeInstanceKinds.h"
#include "meta/ContainerDescriptions.h"

META_TYPE_NAME(DlgSequenceElemInstanceData, "struct DlgNodeInstanceSequence::ElemInstanceData");
META_TYPE_NAME(DlgParallelElemInstanceData, "struct DlgNodeInstanceParallel::ElemInstanceData");
META_DECLARE_BUILDER(DlgSequenceElemInstanceData);
META_DECLARE_BUILDER(DlgParallelElemInstanceData);

using DlgExecutionCountMap = Map<DlgObjID, int, DlgObjIDLess>;
