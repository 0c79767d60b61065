// Descriptions of the dialog-graph classes: nodes, children, child sets,
// folders, links, criteria and the graph resource.
#pragma once

#include "dialog/graph/DlgGraph.h"
#include "meta/MetaDescribe.h"

// Gives the types of the dialog graph their reflection names and then declares a builder for each
// of them. The work is done by macros in two passes: the naming macros come first, and
// META_DECLARE_BUILDER follows for the same types in the same order. Nothing here lists members or
// holds run-time logic. A type added to one pass belongs in the other as well, and keeping both in
// the same order makes a gap easy to spot.
META_CLASS_NAME(DlgNodeLink);
META_CLASS_NAME(DlgChainHead);
META_CLASS_NAME(DlgChild);
META_CLASS_NAME(DlgChildSet);
META_CLASS_NAME(DlgFolderChild);
META_CLASS_NAME(DlgFolder);
META_CLASS_NAME(DlgNode);
META_CLASS_NAME(DlgNodeCriteria);
META_CLASS_NAME(DlgChoice);
META_CLASS_NAME(DlgChoicesChildPre);
META_CLASS_NAME(DlgChoicesChildPost);
META_CLASS_NAME(DlgConditionalCase);
// A nested type can be named only where its enclosing class is fully defined, so forward
// declarations could not replace the include of DlgGraph.h.
META_CLASS_NAME(DlgNodeSequence::Element);
META_CLASS_NAME(DlgNodeParallel::PElement);
// From here to the parallel node's child set the name is a hand-written string, \"class \" prefix
// included. It does not follow a rename of the type, so both arguments have to be changed
// together.
META_TYPE_NAME(DlgChildSetChoice, "class DlgChildSetChoice");
META_TYPE_NAME(DlgChildSetChoicesChildPre, "class DlgChildSetChoicesChildPre");
META_TYPE_NAME(DlgChildSetChoicesChildPost, "class DlgChildSetChoicesChildPost");
META_TYPE_NAME(DlgChildSetConditionalCase, "class DlgChildSetConditionalCase");
// Sequence and parallel nodes each nest a type called DlgChildSetElement; the outer class in the
// string keeps the two names apart.
META_TYPE_NAME(DlgNodeSequence::DlgChildSetElement, "class DlgNodeSequence::DlgChildSetElement");
META_TYPE_NAME(DlgNodeParallel::DlgChildSetElement, "class DlgNodeParallel::DlgChildSetElement");
META_CLASS_NAME(DlgNodeCancelChoices);
META_CLASS_NAME(DlgNodeChoices);
META_CLASS_NAME(DlgNodeConditional);
META_CLASS_NAME(DlgNodeChore);
META_CLASS_NAME(DlgNodeExchange);
META_STRUCT_NAME(DlgNodeExchange::Entry);
META_CLASS_NAME(DlgNodeExit);
META_CLASS_NAME(DlgNodeIdle);
META_CLASS_NAME(DlgNodeJump);
META_CLASS_NAME(DlgNodeLogic);
META_CLASS_NAME(DlgNodeNotes);
META_CLASS_NAME(DlgNodeMarker);
META_CLASS_NAME(DlgNodeScript);
META_CLASS_NAME(DlgNodeSequence);
META_CLASS_NAME(DlgNodeParallel);
META_CLASS_NAME(DlgNodeStart);
META_CLASS_NAME(DlgNodeText);
META_CLASS_NAME(DlgNodeWait);
META_CLASS_NAME(DlgLine);
META_CLASS_NAME(DlgLineCollection);

META_DECLARE_BUILDER(DlgNodeLink);
META_DECLARE_BUILDER(DlgChainHead);
META_DECLARE_BUILDER(DlgChild);
META_DECLARE_BUILDER(DlgChildSet);
META_DECLARE_BUILDER(DlgFolderChild);
META_DECLARE_BUILDER(DlgFolder);
META_DECLARE_BUILDER(DlgNode);
META_DECLARE_BUILDER(DlgNodeCriteria);
META_DECLARE_BUILDER(DlgChoice);
META_DECLARE_BUILDER(DlgChoicesChildPre);
META_DECLARE_BUILDER(DlgChoicesChildPost);
META_DECLARE_BUILDER(DlgConditionalCase);
META_DECLARE_BUILDER(DlgNodeSequence::Element);
META_DECLARE_BUILDER(DlgNodeParallel::PElement);
META_DECLARE_BUILDER(DlgChildSetChoice);
META_DECLARE_BUILDER(DlgChildSetChoicesChildPre);
META_DECLARE_BUILDER(DlgChildSetChoicesChildPost);
META_DECLARE_BUILDER(DlgChildSetConditionalCase);
META_DECLARE_BUILDER(DlgNodeSequence::DlgChildSetElement);
META_DECLARE_BUILDER(DlgNodeParallel::DlgChildSetElement);
META_DECLARE_BUILDER(DlgNodeCancelChoices);
META_DECLARE_BUILDER(DlgNodeChoices);
META_DECLARE_BUILDER(DlgNodeConditional);
META_DECLARE_BUILDER(DlgNodeChore);
META_DECLARE_BUILDER(DlgNodeExchange);
META_DECLARE_BUILDER(DlgNodeExchange::Entry);
META_DECLARE_BUILDER(DlgNodeExit);
META_DECLARE_BUILDER(DlgNodeIdle);
META_DECLARE_BUILDER(DlgNodeJump);
META_DECLARE_BUILDER(DlgNodeLogic);
META_DECLARE_BUILDER(DlgNodeNotes);
META_DECLARE_BUILDER(DlgNodeMarker);
META_DECLARE_BUILDER(DlgNodeScript);
META_DECLARE_BUILDER(DlgNodeSequence);
META_DECLARE_BUILDER(DlgNodeParallel);
META_DECLARE_BUILDER(DlgNodeStart);
META_DECLARE_BUILDER(DlgNodeText);
META_DECLARE_BUILDER(DlgNodeWait);
META_DECLARE_BUILDER(DlgLine);
META_DECLARE_BUILDER(DlgLineCollection);
